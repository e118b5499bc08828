// Chart geo-referencing: the chart's projection description for the engine
// and its pixel grid, read from an ARC record or fitted to the REF points.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"
#include "gctp/text.h"
#include "reproject/engine.h"

namespace {

// By default the least-squares grid replaces the header's only where the
// header's misses a REF point by more than this.
constexpr double kHeaderFitTolerancePx = 1.0;

// Scratch parameters for sphdz, whose code argument here is never negative.
const double kNoParams[GCTP_NPARMS] = {};

// Keeps, as one line, why the chart cannot be geo-referenced: the opening
// says it, or keeps the chart open without a grid. Returns -1.
__attribute__((format(printf, 2, 3))) int refuse(BSBimage* image, const char* format, ...) {
    va_list args;
    va_start(args, format);
    image->georef_error = text_vprintf(format, args);
    va_end(args);
    return -1;
}

// The comparison is case-sensitive, so callers pass text already in upper case. A string shorter
// than the prefix does not match.
bool starts_with(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// A field's value read as its longest leading number; a field without one is 0.
double number_of(const std::string& text) { return std::atof(text.c_str()); }

// The value of field `name` of the KNP (or another) record; false when absent.
bool record_field(const BSBimage* image, const char* key, const char* name, std::string* value) {
    const std::string* rec = get_key_record(image->hdr->lines, key);
    if (!rec) return false;
    return get_key_value(*rec, name, 1, value);
}

// The name charts of a projection carry in their KNP record (PR).
const char* chart_name(long code) { return gctp_projection(code)->header[0]; }

// Expects upper case. UTM names count as transverse Mercator here too: such a chart is fitted with
// its PP as central meridian and no zone number.
bool is_tm_name(const std::string& u) {
    return starts_with(u, "UNIVERSAL TRANS") || starts_with(u, "TRANSVERSE MERC") ||
           starts_with(u, chart_name(UTM)) || starts_with(u, "TM");
}

// P1, P5 and P6 of an Albers chart's KNP record, in degrees.
int albers_knp(BSBimage* image, double* p1, double* p5, double* p6) {
    if (!get_key_record(image->hdr->lines, "KNP")) return -1;
    std::string v;
    if (!record_field(image, "KNP", "P1", &v)) return refuse(image, "Failed to find P1 for Albers");
    *p1 = number_of(v);
    if (!record_field(image, "KNP", "P5", &v)) return refuse(image, "Failed to find P5 for Albers");
    *p5 = number_of(v);
    if (!record_field(image, "KNP", "P6", &v)) return refuse(image, "Failed to find P6 for Albers");
    *p6 = number_of(v);
    return 0;
}

void store_grid(BSBimage* image) {
    Grid& g = image->grid;
    g.ulx = image->ulx;
    g.uly = image->uly;
    g.xsize = image->xres;
    g.ysize = -image->yres;
    g.ncols = image->width;
    g.nrows = image->height;
}

// Compares whole strings, not prefixes, so a unit or datum name with extra text after it does not
// match.
bool equal_nocase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The projection description of a chart this program wrote (ARC record):
// code from PR, zone from ZO, parameters 2..7 from P3..P8, units from UN,
// datum from GD.
int arc_projection(BSBimage* image, const std::string& arc) {
    std::string pr;
    if (!record_field(image, "KNP", "PR", &pr)) {
        return refuse(image, "ARC chart without a KNP projection name (PR)");
    }
    pr = trim(pr);
    long special = -1;
    long code = proj_code_from_name(pr, &special);
    if (code < 0) {
        return refuse(image, "Unknown projection type '%s'", pr.c_str());
    }
    if (code == HOM || code == SOM || code == ISINUS) {
        // Their defining parameters lie beyond P8, which the ARC record lacks.
        return refuse(image, "The ARC record cannot describe a %s chart", pr.c_str());
    }

    double params[GCTP_NPARMS] = {};
    std::string v;
    long zone = 0;
    if (get_key_value(arc, "ZO", 1, &v)) zone = std::atol(v.c_str());
    static const char* const kParamNames[6] = {"P3", "P4", "P5", "P6", "P7", "P8"};
    for (int i = 0; i < 6; ++i) {
        if (get_key_value(arc, kParamNames[i], 1, &v)) params[2 + i] = number_of(v);
    }
    if (code == EQUIDC) params[8] = params[3] != 0.0 ? 1.0 : 0.0;  // two parallels given
    if (code == SPECIALS) {
        zone = special;
        params[0] = static_cast<double>(special);
    }

    if (!get_key_value(arc, "UN", 1, &v)) {
        return refuse(image, "ARC record without units (UN)");
    }
    std::string un = trim(v);
    long units = -1;
    for (long u = 0; u <= 5 && units < 0; ++u) {
        if (equal_nocase(un, gctp_unit_name(u))) units = u;
    }
    if (units < 0) {
        return refuse(image, "Unknown units '%s' in ARC record", un.c_str());
    }

    if (!record_field(image, "KNP", "GD", &v)) {
        return refuse(image, "ARC chart without a KNP datum name (GD)");
    }
    std::string gd = trim(v);
    long datum = -1;
    for (long d = 0; d < DATUM_COUNT && datum < 0; ++d) {
        if (gd == datum_name(d)) datum = d;
    }
    for (long d = 0; d < DATUM_COUNT && datum < 0; ++d) {
        if (equal_nocase(gd, datum_name(d))) datum = d;
    }
    if (datum < 0) {
        return refuse(image, "Unknown datum '%s'", gd.c_str());
    }
    init_BSB_proj(&image->grid, code, zone, params, units);
    image->grid.system.datum = datum;
    return 0;
}

// Residuals of the grid just fitted from REF pairs, the least-squares grid
// over all REF points and its residuals, and that grid in the header when it
// is wanted. x, y are stored pixels; lon, lat degrees as projected.
void fit_all_refs(BSBimage* image, const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& lon_deg, const std::vector<double>& lat_deg,
                  const std::vector<double>& X, const std::vector<double>& Y,
                  BSBForward forward, const ConversionOptions& options) {
    Grid& g = image->grid;
    GridFitReport& report = image->fit;
    const GridFit fit_mode = options.fit;
    report.fit_wanted = fit_mode;
    std::vector<double> lon(lon_deg.size()), lat(lat_deg.size());
    for (size_t i = 0; i < lon.size(); ++i) {
        lon[i] = lon_deg[i] * GCTP_D2R;
        lat[i] = lat_deg[i] * GCTP_D2R;
    }
    const std::vector<RefGround> ground = ref_ground_scales(lon, lat, X, Y, forward);
    report.prescribed_residual = grid_residual(grid_of_header(g), x, y, X, Y, ground);

    // Two points fix no angle: they keep the header's and fit exactly. A
    // chart read unturned (skew switch off) keeps its angle of 0.
    const bool angle_free = x.size() >= 3 && options.read_skewed;
    RefGridFit fit;
    const int status =
        fit_grid_to_refs(x, y, X, Y, g.skewed ? g.skew_angle : 0.0, angle_free, &fit);
    if (status != 0) {
        report.all_refs_state = status;
        return;
    }
    // A north-up chart stays north-up when the fitted turn moves no pixel by
    // a tenth of a pixel: reading it turned would cost time for nothing.
    if (!g.skewed && std::fabs(fit.angle) * std::hypot(image->width, image->height) < 0.1)
        fit_grid_to_refs(x, y, X, Y, 0.0, false, &fit);
    report.all_refs_state = 1;
    report.all_refs_angle = fit.angle * 180.0 / M_PI;
    report.all_refs_residual = grid_residual(fit, x, y, X, Y, ground);
    if (fit_mode == GridFit::header) return;
    if (fit_mode == GridFit::best) {
        // Within a pixel the header's grid stands: such charts keep their
        // outputs as they were.
        const GridResidual& header = report.prescribed_residual;
        if (header.points == 0 || !(header.worst_px > kHeaderFitTolerancePx) ||
            !(report.all_refs_residual.worst_px < header.worst_px))
            return;
        report.fit_all_chosen = 1;
    }

    // The rotated frame follows the fitted angle.
    const double current = g.skewed ? g.skew_angle : 0.0;
    if (fit.angle != current && g.skewed) {
        image->width = g.raw_width;
        image->height = g.raw_height;
    }
    if (fit.angle == current) {
        // Two REF points, or a chart read unturned: the frame stays.
    } else if (fit.angle != 0.0) {
        init_skew(image, report.all_refs_angle);
    } else {
        g.skewed = 0;
        g.skew_angle = 0.0;
        g.skew_sin = 0.0;
        g.skew_cos = 1.0;
        g.rot_xmin = g.rot_ymin = 0;
        image->hdr->skew_row.clear();
    }
    const double rxm = g.skewed ? g.rot_xmin : 0.0;
    const double rym = g.skewed ? g.rot_ymin : 0.0;
    image->xres = 1.0 / fit.p;
    image->yres = -1.0 / fit.r;
    image->ulx = (rxm - fit.q) / fit.p;
    image->uly = (rym - fit.t) / fit.r;
    store_grid(image);
    report.grid_fit_all = 1;
    report.all_refs_residual = grid_residual(grid_of_header(g), x, y, X, Y, ground);
}

}  // namespace

// ---------------------------------------------------------------------------

double deg2pak(double v) {
    double a = std::fabs(v);
    double d = std::trunc(a);
    double m = std::trunc((a - d) * 60.0);
    double s = (a - (d + m / 60.0)) * 3600.0;
    double p = d * 1000000.0 + m * 1000.0 + s;
    return v > 0 ? p : -p;
}

// The reverse of deg2pak: 75030000 gives 75 degrees and 30 minutes, so 75.5. Truncation goes
// towards zero, so for a negative value the degrees, minutes and seconds all come out negative or
// zero and simply add up.
double pak2deg(double p) {
    double d = std::trunc(p / 1000000.0);
    double q = p / 1000.0;
    double m = std::trunc(q - 1000.0 * d);
    double s = (q - std::trunc(q)) * 1000.0;
    return d + m / 60.0 + s / 3600.0;
}

long proj_code_from_name(const std::string& name, long* special_index) {
    // Cleared first, so the caller sees -1 for every result other than a special zone.
    if (special_index) *special_index = -1;
    const std::string u = BSB_upper(trim(name));
    if (u.empty()) return -1;
    // Names the console gives a chart, then the engine's (and the window's) names.
    for (const GctpProjection& proj : gctp_projections()) {
        for (const char* header : proj.header)
            if (header && u == header) return proj.code;
    }
    for (const GctpProjection& proj : gctp_projections()) {
        // The names of codes the engine does not know are passed over here, though their chart
        // names were still accepted in the loop above.
        if (!gctp_known_code(proj.code) || u != BSB_upper(proj.name)) continue;
        // The window's "Specials" entry names no zone of its own.
        return proj.code == SPECIALS ? -1 : proj.code;
    }
    for (long i = 0; i < GCTP_NUM_SPECIALS; ++i) {
        const GctpSpecial* sp = gctp_special(i);
        if (sp && u == BSB_upper(sp->name)) {
            if (special_index) *special_index = i;
            return SPECIALS;
        }
    }
    return -1;
}

int init_BSB_proj(Grid* grid, long projcode, long zone, const double params[15], long units) {
    GridSystem& sys = grid->system;
    sys.projcode = projcode;
    sys.zone = zone;
    for (int i = 0; i < GCTP_NPARMS; ++i) sys.params[i] = params[i];
    sys.units = units;
    return 0;
}

int init_std_BSB_proj(BSBimage* image, const std::string& name, double pp, float mercator_lts) {
    double P[GCTP_NPARMS] = {};
    double r = 0.0;
    sphdz(12, kNoParams, &P[0], &P[1], &r);
    image->grid.system.datum = 12;

    std::string u = name;
    BSB_strtoupper(u);
    long code;
    if (starts_with(u, chart_name(MERCAT))) {
        code = MERCAT;
        // The fit uses the reader's latitude of true scale; describe the same grid.
        if (mercator_lts != 0.0f) P[5] = deg2pak(static_cast<double>(mercator_lts) * GCTP_R2D);
    } else if (is_tm_name(u)) {
        code = TM;
        // The fit projects with this scale factor too, so resampling uses the fitted grid.
        P[2] = 0.9996;
        P[4] = deg2pak(pp);
        P[5] = 0.0;
    } else if (starts_with(u, chart_name(POLYC))) {
        code = POLYC;
        P[4] = deg2pak(pp);
    } else if (starts_with(u, "LAMBERT")) {
        code = LAMCC;
        P[2] = deg2pak(47.0 + 2.0 / 60.0);
        P[3] = deg2pak(48.0 + 3.0 / 60.0);
        P[4] = deg2pak(pp);
    } else if (starts_with(u, chart_name(ALBERS))) {
        code = ALBERS;
        if (starts_with(u, "ALBERS SPHERIC")) sphdz(19, kNoParams, &P[0], &P[1], &r);
        double p1 = 0, p5 = 0, p6 = 0;
        if (albers_knp(image, &p1, &p5, &p6) != 0) return -1;
        P[5] = deg2pak(p1);
        P[2] = deg2pak(p5);
        P[3] = deg2pak(p6);
        P[4] = deg2pak(pp);
    } else {
        return refuse(image, "Unknown projection type '%s'", u.c_str());
    }
    return init_BSB_proj(&image->grid, code, 0, P, METER);
}

BSBForward setup_chart_forward(const std::string& name, double pp, BSBimage* image,
                               float mercator_lts) {
    std::string u = name;
    BSB_strtoupper(u);
    double a = 0, b = 0, r = 0;
    sphdz(8, kNoParams, &a, &b, &r);
    const double cm = pp * GCTP_D2R;

    // The engine's parameters with the angles in radians.
    double p[GCTP_NPARMS] = {};
    long code;
    if (starts_with(u, chart_name(MERCAT))) {
        code = MERCAT;
        p[5] = static_cast<double>(mercator_lts);
    } else if (is_tm_name(u)) {
        code = TM;
        p[2] = 0.9996;
        p[4] = cm;
    } else if (starts_with(u, chart_name(POLYC))) {
        code = POLYC;
        p[4] = cm;
    } else if (starts_with(u, chart_name(LAMCC))) {
        code = LAMCC;
        p[2] = (47.0 + 2.0 / 60.0) * GCTP_D2R;
        p[3] = (48.0 + 3.0 / 60.0) * GCTP_D2R;
        p[4] = cm;
    } else if (starts_with(u, chart_name(ALBERS))) {
        code = ALBERS;
        if (starts_with(u, "ALBERS SPHERIC")) sphdz(19, kNoParams, &a, &b, &r);
        double p1 = 0, p5 = 0, p6 = 0;
        if (albers_knp(image, &p1, &p5, &p6) != 0) return nullptr;
        p[2] = p5 * GCTP_D2R;
        p[3] = p6 * GCTP_D2R;
        p[4] = cm;
        p[5] = p1 * GCTP_D2R;
    } else {
        refuse(image, "%s not supported yet.", u.c_str());
        return nullptr;
    }
    return engine_forward_setup(code, a, b, r, p);
}

double mean_scale(const double* p, const double* P, int n) {
    if (n < 2) return 1.0;
    double sum = 0.0;
    long used = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            double dP = P[i] - P[j];
            double dp = p[i] - p[j];
            // Pairs close together would turn small pixel errors into large scale errors. With
            // pixels at 0, 1000 and 1050, the pairs 0-1000 and 0-1050 can count, while 1000-1050
            // is just 50 apart and is left out.
            if (std::trunc(dP) != 0.0 && std::fabs(dp) > 100.0) {
                sum += dP / dp;
                ++used;
            }
        }
    }
    return used ? sum / static_cast<double>(used) : 0.0;
}

int nearest_ref_to_origin(double** table, int n) {
    int best = 0;
    double best_d = 0.0;
    for (int i = 0; i < n; ++i) {
        // Squared distances are enough for a comparison. On a tie the point with the lower index
        // stays, and for no points the result is 0.
        double d = table[0][i] * table[0][i] + table[1][i] * table[1][i];
        if (i == 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

int apply_dateline(std::vector<double>& lon, int mode) {
    if (mode == 2 || lon.empty()) return 0;
    double lo = 180.0, hi = -180.0;
    for (double v : lon) {
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    // Requires both signs and a span above 200 degrees, so a chart from -90 to 90 is left alone.
    // Longitudes 179 and -179 span 358 and are moved: mode 0 turns 179 into -181, mode 1 turns
    // -179 into 181, and in both cases the points end up 2 degrees apart.
    if (!(lo < 0.0 && hi > 0.0 && hi - lo > 200.0)) return 0;
    for (double& v : lon) {
        if (mode == 1 && v < 0.0) v += 360.0;
        if (mode == 0 && v > 0.0) v -= 360.0;
    }
    return 1;
}

namespace {

// The longitude of an ARC chart's middle as its own system gives it,
// unwrapped as the reader's charts are: a grid across the date line keeps
// its longitudes on one side of it.
void arc_lon_centre(Grid* grid) {
    const double in[2] = {grid->ulx + 0.5 * grid->ncols * grid->xsize,
                          grid->uly + 0.5 * grid->nrows * grid->ysize};
    double out[2] = {0.0, 0.0};
    const GridSystem geo = system_grid(GEO, 62, nullptr, DEGREE, 12).system;
    const long datum = grid->system.datum;
    const long status = engine_convert(*grid, grid->system, datum, in, geo, datum, out);
    if (status == 0 && std::isfinite(out[0])) grid->lon_centre = out[0];
}

}  // namespace

int read_arc_record(BSBimage* image) {
    const std::string* arc = get_key_record(image->hdr->lines, "ARC");
    if (!arc) return 1;
    static const char* const kNames[4] = {"UX", "UY", "DX", "DY"};
    double val[4];
    std::string v;
    for (int i = 0; i < 4; ++i) {
        if (!get_key_value(*arc, kNames[i], 1, &v)) return 1;
        val[i] = number_of(v);
    }
    if (!(val[2] > 0.0) || !(val[3] > 0.0) || !std::isfinite(val[0]) || !std::isfinite(val[1]) ||
        !std::isfinite(val[2]) || !std::isfinite(val[3])) {
        return refuse(image, "ARC record with unusable grid values");
    }
    if (arc_projection(image, *arc) != 0) return -1;
    // The grid is that of the stored raster, not of a rotated frame.
    image->width = image->grid.raw_width;
    image->height = image->grid.raw_height;
    image->ulx = val[0];
    image->uly = val[1];
    image->xres = val[2];
    image->yres = val[3];
    store_grid(image);
    arc_lon_centre(&image->grid);
    return 0;
}

int read_ref_points(const std::vector<std::string>& lines, std::vector<std::vector<double>>* table,
                    int* n, std::string* why) {
    // Stores the reason when the caller asked for one and gives back the failure value, so each
    // check below fits in one return.
    auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return -1;
    };
    // The records are counted first because the count sets both the table's width and the highest
    // number a record may carry.
    int count = 0;
    for (const std::string& l : lines) {
        if (l.compare(0, 3, "REF") == 0) ++count;
    }
    *n = count;
    table->assign(4, std::vector<double>(static_cast<size_t>(count), 0.0));
    // Numbers must lie in 1 to count and may not repeat, so when the loop ends without failure
    // every column has been filled exactly once, in whatever order the records stood.
    std::vector<char> seen(static_cast<size_t>(count), 0);
    for (const std::string& l : lines) {
        if (l.compare(0, 3, "REF") != 0) continue;
        size_t slash = l.find('/');
        // Without a slash, s points at the end of the text, no number is read and the record is
        // refused as unreadable.
        const char* s = slash == std::string::npos ? l.c_str() + l.size() : l.c_str() + slash + 1;
        char* end = nullptr;
        long num = std::strtol(s, &end, 10);
        double v[4];
        bool ok = end != s;
        for (int k = 0; k < 4 && ok; ++k) {
            s = end;
            while (*s == ' ' || *s == '\t') ++s;
            if (*s != ',') {
                ok = false;
                break;
            }
            ++s;
            // For REF/1,100,200,40.5,-70.25 the four values go to rows 0 to 3 of column 0. Blanks
            // around the commas are accepted, and text after the fourth number is ignored.
            v[k] = std::strtod(s, &end);
            ok = end != s && std::isfinite(v[k]);
        }
        std::string shown = trim(l);
        if (!ok) return fail("Unreadable reference point '" + shown + "'");
        if (num < 1 || num > count)
            return fail("Reference point number " + std::to_string(num) + " outside 1 to " +
                        std::to_string(count) + " in '" + shown + "'");
        size_t col = static_cast<size_t>(num - 1);
        if (seen[col]) return fail("Reference point number " + std::to_string(num) + " given twice");
        seen[col] = 1;
        for (int k = 0; k < 4; ++k) (*table)[static_cast<size_t>(k)][col] = v[k];
    }
    return 0;
}

void chart_datum_offset(const std::vector<std::string>& lines, double* dlat, double* dlon) {
    *dlat = *dlon = 0.0;
    const std::string* dtm = get_key_record(lines, "DTM");
    if (!dtm) return;
    const size_t slash = dtm->find('/');
    if (slash == std::string::npos) return;
    const char* s = dtm->c_str() + slash + 1;
    char* end = nullptr;
    const double a = std::strtod(s, &end);
    if (end == s || !std::isfinite(a)) return;
    *dlat = a / 3600.0;
    s = end;
    while (*s == ' ') ++s;
    if (*s != ',') return;
    ++s;
    const double b = std::strtod(s, &end);
    if (end != s && std::isfinite(b)) *dlon = b / 3600.0;
}

int georef_from_header(BSBimage* image, const ConversionOptions& options) {
    KapHeader* hdr = image->hdr;
    if (!hdr) return -1;

    int arc = read_arc_record(image);
    if (arc <= 0) return arc;

    double dlat = 0.0, dlon = 0.0;
    chart_datum_offset(hdr->lines, &dlat, &dlon);

    std::vector<std::vector<double>> refs;
    int n = 0;
    if (read_ref_points(hdr->lines, &refs, &n, &image->georef_error) != 0) return -1;
    if (n < 2) return refuse(image, "The chart has %d reference points; at least 2 are needed", n);
    for (int i = 0; i < n; ++i) {
        refs[2][static_cast<size_t>(i)] -= dlat;
        refs[3][static_cast<size_t>(i)] -= dlon;
    }
    apply_dateline(refs[3], options.dateline);
    const auto [west, east] = std::minmax_element(refs[3].begin(), refs[3].end());
    image->grid.lon_centre = 0.5 * (*west + *east);

    std::string pr, ppv;
    if (!record_field(image, "KNP", "PR", &pr) || trim(pr).empty())
        return refuse(image, "The KNP record has no projection name (PR)");
    pr = trim(pr);
    // Writers that do not know the projection say so; the REF points alone
    // cannot tell how the pixels lie between them.
    if (BSB_upper(pr) == "UNKNOWN")
        return refuse(image, "The KNP record gives the projection (PR) as UNKNOWN; the chart "
                           "cannot be geo-referenced without it");
    const bool has_pp = record_field(image, "KNP", "PP", &ppv) && !trim(ppv).empty();
    if (!has_pp && !starts_with(BSB_upper(pr), chart_name(MERCAT)))
        return refuse(image, "The KNP record has no projection parameter (PP) for %s", pr.c_str());
    const double pp = has_pp ? number_of(ppv) : 0.0;
    if (init_std_BSB_proj(image, pr, pp, options.mercator_lts) != 0) return -1;
    BSBForward forward = setup_chart_forward(pr, pp, image, options.mercator_lts);
    if (!forward) return -1;

    std::vector<double> X(static_cast<size_t>(n)), Y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        size_t k = static_cast<size_t>(i);
        if (forward(refs[3][k] * GCTP_D2R, refs[2][k] * GCTP_D2R, &X[k], &Y[k]) != 0)
            return refuse(image, "failed to get projected coords for ref points");
    }

    // A skewed chart is fitted in its rotated frame.
    std::vector<std::vector<double>> pix = {refs[0], refs[1]};
    if (image->grid.skewed) {
        double* rows[2] = {pix[0].data(), pix[1].data()};
        BSB_rotate_refs(rows, n, image->grid);
    }

    double xres = std::fabs(mean_scale(pix[0].data(), X.data(), n));
    double yres = std::fabs(mean_scale(pix[1].data(), Y.data(), n));
    if (!(xres > 0.0) || !(yres > 0.0) || !std::isfinite(xres) || !std::isfinite(yres))
        return refuse(image, "No pair of reference points lies far enough apart to give the pixel size");

    double* rows[2] = {pix[0].data(), pix[1].data()};
    int k = nearest_ref_to_origin(rows, n);
    size_t kk = static_cast<size_t>(k);
    double X0 = 0, Y0 = 0;
    if (forward(refs[3][kk] * GCTP_D2R, refs[2][kk] * GCTP_D2R, &X0, &Y0) != 0)
        return refuse(image, "failed to get projected coords for ref points");
    image->xres = xres;
    image->yres = yres;
    image->ulx = X0 - pix[0][kk] * xres;
    image->uly = Y0 + pix[1][kk] * yres;
    store_grid(image);
    fit_all_refs(image, refs[0], refs[1], refs[3], refs[2], X, Y, forward, options);
    return 0;
}
