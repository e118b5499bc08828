// Output chart construction: the output grid, its buffers and header
// records, and the point mapping between two chart grids.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gctp/gctp.h"
#include "gctp/text.h"
#include "reproject/extent.h"
#include "reproject/memory_plan.h"
#include "reproject/palette.h"
#include "reproject/reproject.h"

// Set by -D; lives here, with the prints it switches.
int debug = 0;

namespace {

constexpr double kDegreesPerMetre = 9.00900900900901e-06;  // 1/111000
// An output whose pixel, at the chart's nominal size (KNP DX, DY), is as
// large on the ground at the chart's centre as the chart's own pixel there
// to within this part keeps the nominal size: such are the outputs at true
// scale near the chart (UTM, State Plane, a Mercator output at the chart's
// own true-scale latitude), whose sizes, and outputs, stay as they were.
// Beyond it the output takes the chart's own pixel at its centre, at the
// output's scale there: a World Mercator output at 48 degrees would
// otherwise have 1.5 times the chart's pixels along each side.
constexpr double kOwnPixelTolerance = 0.02;

// Three significant digits: the records that carry the size ("%g") and the
// world file then hold it exactly, so a reader finds the grid that was
// written. The rounding moves it by at most half a percent.
double round_to_3_digits(double v) {
    const int e = static_cast<int>(std::floor(std::log10(v))) - 2;
    // Multiplied or divided by a power of ten held exactly.
    const double p = std::pow(10.0, std::abs(e));
    return e < 0 ? std::round(v * p) / p : std::round(v / p) * p;
}

// One engine conversion between two systems, the output side's longitudes
// within half a turn of out_lon_centre (degrees; NaN: as they come). The
// status is the caller's to ignore, as the grid arithmetic takes whatever
// comes back.
long convert(const double in[2], long insys, long inzone, const double* inparm, long inunit,
             long indatum, double out[2], long outsys, long outzone, const double* outparm,
             long outunit, long outdatum, long print_mode, double out_lon_centre) {
    const double centre = out_lon_centre * GCTP_D2R;
    return gctp_new(in, &insys, &inzone, inparm, &inunit, &indatum, &print_mode, "", &print_mode,
                    "", out, &outdatum, &outsys, &outzone, outparm, &outunit, 1,
                    std::isnan(centre) ? nullptr : &centre);
}

constexpr double kAnyLongitude = std::numeric_limits<double>::quiet_NaN();

// A KNP field as a number; 0 when the record or the field is missing.
double knp_number(const BSBhdr* hdr, const char* name) {
    // atof also gives 0 for text that doesn't start with a number, so callers treat 0 as "not
    // given" and fall back to the grid's own pixel size.
    const std::string* knp = get_key_record(hdr->lines, "KNP");
    std::string v;
    if (!knp || !get_key_value(*knp, name, 1, &v)) return 0.0;
    return std::atof(v.c_str());
}

// Rounds half away from zero; out-of-range and NaN positions become -1,
// which every caller treats as outside.
int round_away(double v) {
    // The test is negated so that NaN, which fails both comparisons, is caught too; casting such a
    // value to int would be undefined. The cast below truncates towards zero after the half is
    // added: 2.5 gives 3, -2.5 gives -3, and -0.4 gives 0, so it still counts as the first pixel.
    if (!(v > -1e9 && v < 1e9)) return -1;
    return static_cast<int>(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// The number a field begins with; false for a field that holds none.
bool leading_number(const std::string& text, double* v) {
    const char* s = text.c_str();
    char* end = nullptr;
    *v = std::strtod(s, &end);
    return end != s && std::isfinite(*v);
}

}  // namespace

int get_loc(int col, int row, BSBhdr* from, BSBhdr* to, double* x, double* y) {
    get_loc_at(col, row, from, to, x, y);
    return 0;
}

namespace {

// The datum the engine is asked for on the `to` side. An input chart's grid
// is set up on WGS 84, for which GRS 1980 stands in when the other side is
// on GRS 1980; any other grid keeps its own datum, so that REF points reach a
// State Plane or NAD27 output where its raster puts them.
long target_datum(const BSBhdr* from, const BSBhdr* to) {
    // Only the pair from 8, to 12 is changed, and gives 8. From 12 to 12 stays 12, and a `to` on
    // another datum keeps it whatever `from` is.
    return to->datum == 12 && from->datum == 8 ? 8 : to->datum;
}

// System coordinates of `from`'s pixel position, and the engine's answer as a
// pixel position of `to`.
void grid_to_system(double col, double row, const BSBhdr* from, double in[2]) {
    // With xsize 10 and ulx 500, column 3 lies at 530. ysize carries a sign: when it is negative,
    // y falls as the row number grows.
    in[0] = col * from->xsize + from->ulx;
    in[1] = row * from->ysize + from->uly;
    // row_y, when present, gives the y of each row in place of the even spacing; a row past its
    // end keeps the linear value computed above.
    if (!from->row_y.empty()) {
        // Rows of an uneven grid are only ever asked for whole.
        const auto r = static_cast<size_t>(row);
        if (row >= 0.0 && r < from->row_y.size()) in[1] = from->row_y[r];
    }
}
void system_to_grid(const double out[2], const BSBhdr* to, double* x, double* y) {
    // Undoes the even spacing only; row_y isn't consulted. A zero pixel size gives an infinity or
    // NaN here, which round_away later turns into -1.
    double px = (out[0] - to->ulx) / to->xsize;
    double py = (out[1] - to->uly) / to->ysize;
    // The position so far is in the upright frame the chart was turned into. Adding the frame's
    // minimum and then turning gives the stored raster's pixel. Each result needs both old values,
    // so px and py are replaced only after both are computed.
    if (to->skewed) {
        px += to->rot_xmin;
        py += to->rot_ymin;
        const double rx = to->skew_cos * px - to->skew_sin * py;
        const double ry = to->skew_sin * px + to->skew_cos * py;
        px = rx;
        py = ry;
    }
    *x = px;
    *y = py;
}

}  // namespace

long grid_position_in(const BSBhdr* from, double col, double row, const BSBhdr* to,
                      double xy[2]) {
    double in[2];
    grid_to_system(col, row, from, in);
    xy[0] = xy[1] = 0.0;
    return convert(in, from->projcode, from->zone, from->params, from->units, from->datum, xy,
                   to->projcode, to->zone, to->params, to->units, target_datum(from, to), 3,
                   to->lon_centre);
}

void get_loc_at(double col, double row, const BSBhdr* from, const BSBhdr* to, double* x,
                double* y) {
    double out[2];
    grid_position_in(from, col, row, to, out);
    system_to_grid(out, to, x, y);
}

engine::Transformer loc_transformer(const BSBhdr* from, const BSBhdr* to) {
    engine::System in, out;
    in.code = from->projcode;
    in.zone = from->zone;
    std::copy(from->params, from->params + GCTP_NPARMS, in.parm);
    in.unit = from->units;
    in.datum = from->datum;
    out.code = to->projcode;
    out.zone = to->zone;
    std::copy(to->params, to->params + GCTP_NPARMS, out.parm);
    out.unit = to->units;
    out.datum = target_datum(from, to);
    engine::Options options;
    // The conversions of get_loc run with the engine entry's longitude wrap.
    options.wrap = get_lon_adjust() != 0;
    // As get_loc's, the longitudes handed to `to` within half a turn of its centre.
    options.out_lon_centre = to->lon_centre * GCTP_D2R;
    return engine::Transformer(in, out, options);
}

int get_loc_through(const engine::Transformer& t, engine::Scratch* scratch, int col, int row,
                    BSBhdr* from, BSBhdr* to, double* x, double* y) {
    if (!t.ok()) return get_loc(col, row, from, to, x, y);
    double in[2];
    grid_to_system(col, row, from, in);
    double out[2] = {0.0, 0.0};
    t.convert(in, out, nullptr, scratch);
    system_to_grid(out, to, x, y);
    return 0;
}

int get_iloc_through(const engine::Transformer& t, engine::Scratch* scratch, int col, int row,
                     BSBhdr* from, BSBhdr* to, int* x, int* y) {
    double fx = 0.0, fy = 0.0;
    get_loc_through(t, scratch, col, row, from, to, &fx, &fy);
    *x = round_away(fx);
    *y = round_away(fy);
    return 0;
}

void grid_to_wgs84(const BSBhdr* hdr, double col, double row, double* lon, double* lat) {
    const double geo_params[GCTP_NPARMS] = {};
    double in[2];
    grid_to_system(col, row, hdr, in);
    double out[2] = {0.0, 0.0};
    convert(in, hdr->projcode, hdr->zone, hdr->params, hdr->units, hdr->datum, out, GEO, 62,
            geo_params, DEGREE, 12, 3, kAnyLongitude);
    *lon = out[0];
    *lat = out[1];
}

void chart_geo_to_wgs84(const BSBhdr* chart, double lat, double lon, double* out_lat,
                        double* out_lon) {
    const double geo_params[GCTP_NPARMS] = {};
    const double in[2] = {lon, lat};
    double out[2] = {lon, lat};
    convert(in, GEO, 62, geo_params, DEGREE, chart->datum, out, GEO, 62, geo_params, DEGREE, 12, 3,
            kAnyLongitude);
    *out_lat = out[1];
    *out_lon = out[0];
}

void wgs84_to_grid_datum(const BSBhdr* grid, double lat, double lon, double* out_lat,
                         double* out_lon) {
    const double geo_params[GCTP_NPARMS] = {};
    const double in[2] = {lon, lat};
    double out[2] = {lon, lat};
    convert(in, GEO, 62, geo_params, DEGREE, 12, out, GEO, 62, geo_params, DEGREE, grid->datum, 3,
            kAnyLongitude);
    *out_lat = out[1];
    *out_lon = out[0];
}

void chart_pixel_of(double lat, double lon, const BSBhdr* chart, double* x, double* y) {
    const double geo_params[GCTP_NPARMS] = {};
    const double in[2] = {lon, lat};
    double out[2] = {0.0, 0.0};
    convert(in, GEO, 62, geo_params, DEGREE, chart->datum, out, chart->projcode, chart->zone,
            chart->params, chart->units, chart->datum, 3, chart->lon_centre);
    system_to_grid(out, chart, x, y);
}

int get_iloc(int col, int row, BSBhdr* from, BSBhdr* to, int* x, int* y) {
    double fx = 0.0, fy = 0.0;
    get_loc(col, row, from, to, &fx, &fy);
    *x = round_away(fx);
    *y = round_away(fy);
    return 0;
}

// For "BSB/NA=X,RA=100,200,DU=254" with key RA, count 2 and text "50,60", the field NA=X is passed
// over, the value starts at 100 and is extended over 200, and the record becomes
// "BSB/NA=X,RA=50,60,DU=254".
int replace_value(std::vector<std::string>& lines, const char* record, const char* key,
                  const std::string& text, int count) {
    int index = -1;
    if (!get_key_recordi(lines, record, &index) || index < 0) return -1;
    std::string& rec = lines[static_cast<size_t>(index)];
    const size_t slash = rec.find('/');
    if (slash == std::string::npos) return -1;
    const size_t keylen = std::strlen(key);

    // Fields after the slash, empty ones skipped, as the value lookup sees them.
    size_t pos = slash + 1;
    size_t value_begin = std::string::npos;
    size_t value_end = 0;
    int remaining = 0;
    while (pos <= rec.size()) {
        size_t comma = rec.find(',', pos);
        size_t end = comma == std::string::npos ? rec.size() : comma;
        if (end > pos) {
            if (value_begin == std::string::npos) {
                // Only the start of the field is compared with the key.
                if (rec.compare(pos, keylen, key) == 0) {
                    // The 3 stands for a two-character key and its "="; keys of another length
                    // would cut in the wrong place. The min keeps a field shorter than that from
                    // reaching into the next one.
                    value_begin = std::min(pos + 3, end);
                    value_end = end;
                    remaining = count - 1;
                }
            } else if (remaining > 0) {
                // If the record ends before `count` fields are seen, the value is what was found
                // up to there.
                value_end = end;
                --remaining;
            }
            if (value_begin != std::string::npos && remaining <= 0) break;
        }
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (value_begin == std::string::npos) return -1;
    rec.replace(value_begin, value_end - value_begin, text);
    return 0;
}

std::vector<std::string>& ref_reproject(std::vector<std::string>& lines, BSBhdr* out, BSBhdr* in) {
    // The REF positions less DTM are on WGS 84, as the reader takes them.
    double dtm_lat = 0.0, dtm_lon = 0.0;
    chart_datum_offset(in, &dtm_lat, &dtm_lon);
    BSBhdr wgs84;
    wgs84.projcode = GEO;
    wgs84.zone = 62;
    wgs84.units = DEGREE;
    wgs84.datum = 12;
    wgs84.xsize = 1.0;
    wgs84.ysize = 1.0;
    for (std::string& rec : lines) {
        if (rec.compare(0, 3, "REF") != 0) continue;
        size_t c[4];
        size_t from = 0;
        bool five_fields = true;
        for (int i = 0; i < 4; ++i) {
            c[i] = rec.find(',', from);
            if (c[i] == std::string::npos) {
                five_fields = false;
                break;
            }
            from = c[i] + 1;
        }
        // A short REF record has nothing to map; it is copied as it is.
        if (!five_fields) continue;
        const std::string head = rec.substr(0, c[0]);
        const std::string lat = rec.substr(c[2] + 1, c[3] - c[2] - 1);
        const std::string lon = rec.substr(c[3] + 1);
        double wlat = 0.0, wlon = 0.0;
        // Without a position there is nothing to place; copied as it is.
        if (!leading_number(lat, &wlat) || !leading_number(lon, &wlon)) continue;
        wlat -= dtm_lat;
        wlon -= dtm_lon;
        // The output pixel that the output's grid maps from the REF's
        // position: REF, PLY, polynomials and raster then agree, and a
        // reader fitting the REF points places the output as its rows are.
        double x = 0.0, y = 0.0;
        get_loc_at(wlon, wlat, &wgs84, out, &x, &y);
        rec = text_printf("%s,%d,%d,%s,%s", head.c_str(), round_away(x), round_away(y),
                          lat.c_str(), lon.c_str());
    }
    return lines;
}

BSBhdr* get_bounds(BSBhdr* hdr) {
    const double pts[4][2] = {{0.0, 0.0},
                              {0.0, static_cast<double>(hdr->nrows)},
                              {static_cast<double>(hdr->ncols), static_cast<double>(hdr->nrows)},
                              {static_cast<double>(hdr->ncols), 0.0}};
    const double geo_params[GCTP_NPARMS] = {};
    for (int i = 0; i < 4; ++i) {
        const double in[2] = {pts[i][0] * hdr->xsize + hdr->ulx, pts[i][1] * hdr->ysize + hdr->uly};
        double out[2] = {0.0, 0.0};
        convert(in, hdr->projcode, hdr->zone, hdr->params, hdr->units, 12, out, GEO, 62,
                geo_params, DEGREE, 12, 0, kAnyLongitude);
        if (i == 0 || out[0] < hdr->west) hdr->west = out[0];
        if (i == 0 || out[0] > hdr->east) hdr->east = out[0];
        if (i == 0 || out[1] < hdr->south) hdr->south = out[1];
        if (i == 0 || out[1] > hdr->north) hdr->north = out[1];
    }
    return hdr;
}

namespace {

struct HdrDeleter {
    void operator()(BSBhdr* h) const { BSBhdr_free(h); }
};

// The longitudes an output takes: the chart's, moved by whole turns to
// within half a turn of the output's central meridian, all by the same
// turns, so that a chart across the meridian opposite stays in one piece.
// Where the output has no central meridian, the chart's.
double output_lon_centre(const BSBhdr* in, const BSBhdr* out) {
    double meridian = 0.0;
    if (std::isnan(in->lon_centre) ||
        !gctp_central_longitude(out->projcode, out->zone, out->params, out->datum, &meridian))
        return in->lon_centre;
    const double off = in->lon_centre - meridian * GCTP_R2D;
    return std::fabs(off) > 180.0 ? in->lon_centre - 360.0 * std::round(off / 360.0)
                                  : in->lon_centre;
}

// Output pixel size; false with a message when the unit cannot hold one.
bool output_pixel_size(const BSBhdr* in, ProjInfo* proj, BSBhdr* out) {
    if (proj->resolution > 0.0) {
        out->xsize = proj->resolution;
        out->ysize = proj->resolution;
    } else {
        double factor = 0.0;
        if (untfz(proj->units, METER, &factor) != 0 || !(factor > 0.0)) {
            std::fprintf(stderr, "illegal output units : %ld\n", proj->units);
            return false;
        }
        const double dx = knp_number(in, "DX") / factor;
        const double dy = knp_number(in, "DY") / factor;
        out->xsize = dx != 0.0 ? dx : in->xsize;
        out->ysize = dy != 0.0 ? dy : -in->ysize;
        double own_x = 0.0, own_y = 0.0;
        if (own_pixel_size(in, out, &own_x, &own_y) &&
            (std::fabs(own_x / out->xsize - 1.0) > kOwnPixelTolerance ||
             std::fabs(own_y / out->ysize - 1.0) > kOwnPixelTolerance)) {
            std::fprintf(stderr,
                         "Output pixel %g x %g, the chart's own pixel at its centre at the "
                         "output's scale there (the nominal %g x %g would be %.2f x %.2f of it)\n",
                         round_to_3_digits(own_x), round_to_3_digits(own_y), out->xsize,
                         out->ysize, out->xsize / own_x, out->ysize / own_y);
            out->xsize = round_to_3_digits(own_x);
            out->ysize = round_to_3_digits(own_y);
        }
    }
    out->ysize = -out->ysize;
    if (!(out->xsize > 0.0) || !std::isfinite(out->xsize) || out->ysize == 0.0 ||
        !std::isfinite(out->ysize)) {
        std::fprintf(stderr, "unusable output pixel size %g x %g\n", out->xsize, -out->ysize);
        return false;
    }
    return true;
}

std::vector<std::string> output_records(BSBhdr* in, BSBhdr* out, const ProjInfo* proj,
                                        bool units_forced, const PalettePlan& palette) {
    std::vector<std::string> lines = in->lines;
    apply_palette_plan(lines, palette);
    replace_value(lines, "BSB", "RA", text_printf("%d,%d", out->ncols, out->nrows), 2);
    replace_value(lines, "KNP", "DX", text_printf("%g", out->xsize), 1);
    replace_value(lines, "KNP", "DY", text_printf("%g", std::fabs(out->ysize)), 1);
    replace_value(lines, "KNP", "PR", BSB_upper(proj->proj_name), 1);
    replace_value(lines, "KNP", "SK", "0.0", 1);
    replace_value(lines, "KNP", "GD", proj->datum_name, 1);
    ref_reproject(lines, out, in);
    output_position_records(lines, in, out);

    std::string third;
    if (out->projcode == MERCAT) {
        third = "!ARC line left off for Mercator\r\n";
        replace_value(lines, "KNP", "PP", text_printf("%f", pak2deg(out->params[5])), 1);
    } else {
        third = text_printf(
            "ARC/UX=%f,UY=%f,DX=%g,DY=%g,ZO=%ld,P3=%f,P4=%f,P5=%f,P6=%f,P7=%f,P8=%f,UN=%s\r\n",
            out->ulx, out->uly, out->xsize, std::fabs(out->ysize), proj->zone, proj->params[2],
            proj->params[3], proj->params[4], proj->params[5], proj->params[6], proj->params[7],
            // A geographic output forced to degrees names the unit it has.
            units_forced ? gctp_unit_name(DEGREE) : proj->units_name.c_str());
    }
    lines.insert(lines.begin(), {"!BSB Vorenza info from Quorvel/Drumlane\r\n",
                                 text_printf("!Vorenza Version %s\r\n", VORENZA_VERSION), third});
    return lines;
}

}  // namespace

// The products are taken in double because two int sides could overflow. A 1000 x 1000 input
// allows 16,000,000 pixels: 4000 x 4000 passes, 4001 x 4000 is refused.
bool output_too_large(const BSBhdr* in, const BSBhdr* out) {
    const double in_pixels = static_cast<double>(in->ncols) * in->nrows;
    const double out_pixels = static_cast<double>(out->ncols) * out->nrows;
    return !(out_pixels <= kMaxOutputGrowth * in_pixels && out_pixels <= kMaxOutputPixels);
}

BSBhdr* mknew_BSBhdr(BSBhdr* in, ProjInfo* proj) {
    if (!in || !proj) return nullptr;
    try {
        bool units_forced = false;
        if (proj->projcode == GEO) {
            double dx = knp_number(in, "DX");
            if (dx == 0.0) dx = in->xsize;
            proj->resolution = dx * kDegreesPerMetre;
            if (proj->units != DEGREE) {
                note_printf("Sorry, Forcing Geographic to use degrees\n");
                proj->units = DEGREE;
                units_forced = true;
            }
            note_printf("setup for geographic\n");
        }

        std::unique_ptr<BSBhdr, HdrDeleter> out(bsb_header_new());
        if (!out) return nullptr;
        const PalettePlan palette = plan_output_palette(in->lines, in->mode);
        out->mode = palette.depth;
        out->stamp_colour = palette.stamp;
        init_BSB_proj(out.get(), proj->projcode, proj->zone, proj->params, proj->units);
        out->datum = proj->datum;
        out->lon_centre = output_lon_centre(in, out.get());
        out->skewed = 0;
        out->version = in->version;
        out->ost = 1;
        out->skew_sin = 0.0;

        if (!output_pixel_size(in, proj, out.get())) return nullptr;
        if (!output_extent(in, out.get())) return nullptr;

        note_printf("allocating space needed for lines of data\n");
        // A refused grid's buffers could take hundreds of megabytes: they are never
        // used, so they are not made.
        if (!output_too_large(in, out.get()) && output_rows_fit(out->ncols)) {
            const size_t ncols = static_cast<size_t>(out->ncols);
            out->row_buf.assign(ncols, 0);
            out->col_index.assign(ncols, 0);
            out->row_index.assign(ncols, 0);
        }
        out->interp_step = 16;

        size_t in_width = static_cast<size_t>(in->ncols > 0 ? in->ncols : 0);
        if (in->skewed && static_cast<size_t>(in->raw_width) > in_width)
            in_width = static_cast<size_t>(in->raw_width);
        in->row_buf.assign(in_width, 0);

        out->lines = output_records(in, out.get(), proj, units_forced, palette);
        return out.release();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Error allocating for new header!!\n");
        return nullptr;
    }
}
