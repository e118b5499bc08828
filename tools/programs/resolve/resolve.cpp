#include "tools/programs/resolve/resolve.h"

#include <proj.h>
#include <proj_experimental.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

struct PjFree {
    void operator()(PJ* p) const { proj_destroy(p); }
};
using Pj = std::unique_ptr<PJ, PjFree>;
struct ContextFree {
    void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextFree>;

// Metres. Two figures are one when their axes differ by less than this.
constexpr double kSameAxis = 1e-3;
// The engine computes the system PROJ describes when they agree this well
// near its centre.
constexpr double kSamePoint = 1e-3;
// A named zone (UTM, State Plane) is the system when the engine puts points
// near the centre within this of where the system's own parameters put
// them: published scale factors rounded to nine decimals (EPSG's 0.999933333
// for the tables' 1 - 1/15000) move points by a few tenths of a millimetre
// at most; a false easting given in another unit (North Carolina's 2000000
// US feet for the tables' 609601.22 m) by 0.8 mm.
constexpr double kSameZone = 5e-4;
// Degrees and plain numbers that differ only in their last digits.
constexpr double kSameValue = 1e-9;

std::string text(const char* s) { return s ? s : ""; }

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

bool same(double a, double b) {
    return std::fabs(a - b) <= kSameValue * std::max(1.0, std::fabs(b));
}

bool same_name(const std::string& a, const char* b) {
    const std::string other = b;
    return a.size() == other.size() &&
           std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Packed DDDMMMSSS.SS of decimal degrees, to the hundred-millionth of a
// second of arc, so that 38.3 degrees packs to 38018000 as a user writes it.
double packed(double degrees) {
    const double seconds = std::round(std::fabs(degrees) * 3600.0 * 1e8) / 1e8;
    const double d = std::floor(seconds / 3600.0);
    const double m = std::floor((seconds - d * 3600.0) / 60.0);
    const double p = d * 1e6 + m * 1e3 + (seconds - d * 3600.0 - m * 60.0);
    return degrees < 0.0 ? -p : p;
}

double longitude(double degrees) {
    while (degrees > 180.0) degrees -= 360.0;
    while (degrees <= -180.0) degrees += 360.0;
    return degrees;
}

double rad(double degrees) { return degrees * GCTP_D2R; }
double deg(double radians) { return radians * GCTP_R2D; }

// One line of at most `limit` characters, white space and controls folded.
std::string one_line(const std::string& s, size_t limit) {
    std::string out;
    for (char c : s) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const bool space = std::isspace(static_cast<unsigned char>(c)) ||
                           std::iscntrl(static_cast<unsigned char>(c));
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------
// What PROJ says of the system
// ---------------------------------------------------------------------------

struct Figure {
    double a = 0.0, b = 0.0;
    bool sphere() const { return std::fabs(a - b) < kSameAxis; }
    bool same_as(const Figure& f) const {
        return std::fabs(a - f.a) < kSameAxis && std::fabs(b - f.b) < kSameAxis;
    }
    double e() const { return std::sqrt(1.0 - (b / a) * (b / a)); }
};

struct Geodetic {
    std::string crs_name;  // of the geodetic system (NZGD2000), shorter than its datum's
    std::string datum_name;
    int datum_epsg = 0;  // 0: the datum has no EPSG code
    std::string ellipsoid_name;
    Figure figure;
};

struct ListFree {
    void operator()(PJ_OBJ_LIST* l) const { proj_list_destroy(l); }
};

// The EPSG code of a datum: its own, or, where the text named it without
// (WKT2 gives codes only to the whole system), the one datum of PROJ's
// database with exactly that name; 0 for none.
int datum_code(PJ_CONTEXT* ctx, const PJ* datum) {
    if (text(proj_get_id_auth_name(datum, 0)) == "EPSG")
        return std::atoi(text(proj_get_id_code(datum, 0)).c_str());
    const PJ_TYPE types[] = {PJ_TYPE_GEODETIC_REFERENCE_FRAME,
                             PJ_TYPE_DYNAMIC_GEODETIC_REFERENCE_FRAME, PJ_TYPE_DATUM_ENSEMBLE};
    const std::unique_ptr<PJ_OBJ_LIST, ListFree> found(proj_create_from_name(
        ctx, "EPSG", proj_get_name(datum), types, std::size(types), 0, 2, nullptr));
    if (!found || proj_list_get_count(found.get()) != 1) return 0;
    const Pj match(proj_list_get(ctx, found.get(), 0));
    return match ? std::atoi(text(proj_get_id_code(match.get(), 0)).c_str()) : 0;
}

bool read_geodetic(PJ_CONTEXT* ctx, const PJ* crs, Geodetic* g, std::string* why) {
    const Pj base(proj_crs_get_geodetic_crs(ctx, crs));
    Pj datum(base ? proj_crs_get_datum(ctx, base.get()) : nullptr);
    if (!datum && base) datum.reset(proj_crs_get_datum_ensemble(ctx, base.get()));
    const Pj ellipsoid(base ? proj_get_ellipsoid(ctx, base.get()) : nullptr);
    const Pj meridian(base ? proj_get_prime_meridian(ctx, base.get()) : nullptr);
    if (!datum || !ellipsoid || !meridian) {
        *why = "it has no datum";
        return false;
    }
    g->crs_name = text(proj_get_name(base.get()));
    g->datum_name = text(proj_get_name(datum.get()));
    g->datum_epsg = datum_code(ctx, datum.get());
    g->ellipsoid_name = text(proj_get_name(ellipsoid.get()));
    int b_computed = 0;
    double inverse_flattening = 0.0;
    proj_ellipsoid_get_parameters(ctx, ellipsoid.get(), &g->figure.a, &g->figure.b, &b_computed,
                                  &inverse_flattening);
    double meridian_longitude = 0.0, factor = 0.0;
    const char* unit = nullptr;
    proj_prime_meridian_get_parameters(ctx, meridian.get(), &meridian_longitude, &factor, &unit);
    if (meridian_longitude != 0.0) {
        *why = "its prime meridian " + text(proj_get_name(meridian.get())) + " (" +
               num(meridian_longitude) + " " + text(unit) + ") is not Greenwich";
        return false;
    }
    return true;
}

// The engine unit of the given size (in the target unit), from the candidates.
bool engine_unit(double size, std::initializer_list<long> candidates, long target, long* unit) {
    for (long code : candidates) {
        double factor = 0.0;
        if (untfz(code, target, &factor) == 0 && std::fabs(factor - size) <= 1e-12 * size) {
            *unit = code;
            return true;
        }
    }
    return false;
}

// The engine unit of the system's first two axes.
bool axis_unit(PJ_CONTEXT* ctx, const PJ* crs, bool geographic, long* unit, std::string* why) {
    const Pj cs(proj_crs_get_coordinate_system(ctx, crs));
    if (!cs || proj_cs_get_axis_count(ctx, cs.get()) < 2) {
        *why = "it has no two-axis coordinate system";
        return false;
    }
    double size[2] = {0.0, 0.0};
    const char* name = nullptr;
    for (int i = 0; i < 2; ++i)
        proj_cs_get_axis_info(ctx, cs.get(), i, nullptr, nullptr, nullptr, &size[i], &name,
                              nullptr, nullptr);
    const bool known = size[0] == size[1] &&
                       (geographic ? engine_unit(size[0], {DEGREE}, RADIAN, unit)
                                   : engine_unit(size[0], {METER, FEET, INT_FEET}, METER, unit));
    if (!known) *why = "the engine has no unit " + text(name);
    return known;
}

struct Param {
    std::string name;
    int code = 0;        // EPSG parameter code, 0 without one
    double value = 0.0;  // degrees, metres or a plain number
    bool taken = false;
};

struct Conversion {
    std::string method;
    std::vector<Param> params;
};

Conversion read_conversion(PJ_CONTEXT* ctx, const PJ* crs) {
    Conversion c;
    const Pj op(proj_crs_get_coordoperation(ctx, crs));
    if (!op) return c;
    const char* method = nullptr;
    proj_coordoperation_get_method_info(ctx, op.get(), &method, nullptr, nullptr);
    c.method = text(method);
    double degree = 0.0;
    untfz(DEGREE, RADIAN, &degree);
    const int count = proj_coordoperation_get_param_count(ctx, op.get());
    for (int i = 0; i < count; ++i) {
        const char *name = nullptr, *auth = nullptr, *code = nullptr, *category = nullptr;
        double value = 0.0, factor = 1.0;
        proj_coordoperation_get_param(ctx, op.get(), i, &name, &auth, &code, &value, nullptr,
                                      &factor, nullptr, nullptr, nullptr, &category);
        Param p;
        p.name = text(name);
        if (text(auth) == "EPSG") p.code = std::atoi(text(code).c_str());
        // Degrees as given (converting them would only add rounding); other
        // angular units to degrees, lengths to metres.
        const bool angle = text(category) == "angular";
        p.value = angle && std::fabs(factor - degree) <= 1e-12 * degree ? value
                  : angle                                                ? value * factor / degree
                                                                         : value * factor;
        c.params.push_back(p);
    }
    return c;
}

// ---------------------------------------------------------------------------
// The engine's side: datum, figure, methods
// ---------------------------------------------------------------------------

// The figure the engine projects on for a datum code.
Figure engine_figure(long datum) {
    const double no_params[GCTP_NPARMS] = {};
    Figure f;
    double radius = 0.0;
    sphdz(datum, no_params, &f.a, &f.b, &radius);
    return f;
}

// The radius of the sphere the engine's spherical projections take.
double engine_sphere_radius() {
    const double no_params[GCTP_NPARMS] = {};
    double a = 0.0, b = 0.0, radius = 0.0;
    sphdz(DATUM_WGS84, no_params, &a, &b, &radius);
    return radius;
}

// Where several records carry one EPSG datum, the one the program's own
// choices take: WGS 84 is the dialogue's default record 12 (NADCON pairs it
// with NAD27; 137 would shift NAD27 charts by Molodensky), NAD27 is 100
// (North_America_1927_mean) as State Plane and NADCON have it, and ED50 the
// mean solution 60, which is also EPSG's first ED50 to WGS 84 shift.
struct PreferredDatum {
    int epsg;
    long code;
};
constexpr PreferredDatum kPreferred[] = {{6326, DATUM_WGS84}, {6267, DATUM_NAD27}, {6230, 60}};

// The datum table's record of the system's datum, by EPSG datum code and
// figure; -1 with the reason when the table has none.
long table_datum(const Geodetic& g, std::string* why) {
    const std::string datum = "the datum " + g.datum_name;
    if (g.datum_epsg == 0) {
        *why = datum + " has no EPSG code to look up in the datum table";
        return -1;
    }
    std::vector<long> candidates;
    for (const PreferredDatum& p : kPreferred)
        if (p.epsg == g.datum_epsg) candidates.push_back(p.code);
    if (candidates.empty())
        for (long code = 0; code < DATUM_COUNT; ++code)
            if (datum_record(code)->datum_id == g.datum_epsg) candidates.push_back(code);
    const std::string id = " (EPSG datum " + std::to_string(g.datum_epsg) + ")";
    if (candidates.empty()) {
        *why = datum + id + " is not in the datum table";
        return -1;
    }
    for (long code : candidates)
        if (engine_figure(code).same_as(g.figure)) return code;
    const Figure own = engine_figure(candidates.front());
    *why = datum + id + " is in the datum table (" + datum_name(candidates.front()) +
           ") on another figure (" + num(own.a) + " m / " + num(own.b) + " m) than " +
           g.ellipsoid_name + " (" + num(g.figure.a) + " m / " + num(g.figure.b) + " m)";
    return -1;
}

// A transformation's seven parameters in TOWGS84's convention; false for
// one that is no Helmert shift.
bool helmert_of(PJ_CONTEXT* ctx, const PJ* op, HelmertShift* h) {
    double v[7] = {};
    if (!proj_coordoperation_get_towgs84_values(ctx, op, v, 7, 0)) return false;
    *h = {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    return true;
}

// The shift PROJ applies from the geodetic system to WGS 84 at the point
// (degrees): the operation proj_trans picks there, without the axis swaps
// around it. Only its parameters are taken; the engine shifts the points.
bool proj_shift(PJ_CONTEXT* ctx, const PJ* geodetic, double lon, double lat, HelmertShift* h,
                std::string* op_name, std::string* why) {
    const Pj wgs84(proj_create(ctx, "EPSG:4326"));
    const Pj op(wgs84 ? proj_create_crs_to_crs_from_pj(ctx, geodetic, wgs84.get(), nullptr, nullptr)
                      : nullptr);
    const Pj normal(op ? proj_normalize_for_visualization(ctx, op.get()) : nullptr);
    if (!normal) {
        *why = "PROJ has no way from it to WGS 84";
        return false;
    }
    const PJ_COORD r = proj_trans(normal.get(), PJ_FWD, proj_coord(lon, lat, 0.0, 0.0));
    const Pj used(proj_trans_get_last_used_operation(normal.get()));
    if (!used || !std::isfinite(r.xy.x) || !std::isfinite(r.xy.y)) {
        *why = "PROJ cannot shift it to WGS 84 at " + num(lat) + ", " + num(lon);
        return false;
    }
    // The transformation among the steps; the others change the axis order.
    Pj step;
    if (proj_get_type(used.get()) == PJ_TYPE_CONCATENATED_OPERATION) {
        const int count = proj_concatoperation_get_step_count(ctx, used.get());
        for (int i = 0; i < count; ++i) {
            Pj candidate(proj_concatoperation_get_step(ctx, used.get(), i));
            if (!candidate || proj_get_type(candidate.get()) == PJ_TYPE_CONVERSION) continue;
            if (step) {
                *why = "PROJ shifts it to WGS 84 in several steps (" +
                       text(proj_get_name(used.get())) + ")";
                return false;
            }
            step = std::move(candidate);
        }
    } else {
        step.reset(proj_clone(ctx, used.get()));
    }
    if (!step) {
        *why = "PROJ has no shift of it to WGS 84";
        return false;
    }
    *op_name = text(proj_get_name(step.get()));
    if (proj_coordoperation_has_ballpark_transformation(ctx, step.get())) {
        *why = "PROJ knows no shift of it to WGS 84";
        return false;
    }
    if (!helmert_of(ctx, step.get(), h)) {
        *why = "PROJ shifts it to WGS 84 by " + *op_name + ", which is no Helmert shift";
        return false;
    }
    return true;
}

// A name for the output chart's GD field and the GeoTIFF keys: no comma,
// which would end the KAP field, and no longer than the datum record holds.
std::string datum_label(const Geodetic& g) {
    std::string name = g.crs_name.empty() || g.crs_name == "unknown" ? g.datum_name : g.crs_name;
    for (char& c : name)
        if (c == ',' || c == '|') c = ' ';
    name = one_line(name, name.size());
    // Too long: cut after the last whole word that fits.
    const size_t room = sizeof(DatumRecord::name) - 1;
    if (name.size() > room) {
        const size_t space = name.rfind(' ', room);
        name.resize(space != std::string::npos && space > 0 ? space : room);
    }
    return name;
}

// The system's datum for the engine: the table's record, or else a datum
// described by its shift to WGS 84 (the system's own TOWGS84, or PROJ's
// shift at the point), registered in this process. lon, lat: degrees.
bool system_datum(PJ_CONTEXT* ctx, const PJ* crs, const Geodetic& g,
                  const std::optional<HelmertShift>& towgs84, double lon, double lat,
                  ResolvedSystem* out, long* code, std::string* why) {
    std::string table_reason;
    *code = table_datum(g, &table_reason);
    if (*code >= 0) return true;
    HelmertShift shift;
    std::string source;
    if (towgs84) {
        shift = *towgs84;
        source = "the system's TOWGS84";
    } else if (g.datum_epsg == 0) {
        *why = "the datum " + g.datum_name +
               " has no EPSG code to look up in the datum table and "
               "the system gives no shift of it to WGS 84";
        return false;
    } else {
        const Pj geodetic(proj_crs_get_geodetic_crs(ctx, crs));
        std::string reason;
        if (!geodetic || !proj_shift(ctx, geodetic.get(), lon, lat, &shift, &source, &reason)) {
            *why = table_reason + ", and " + (geodetic ? reason : "it has no geodetic system");
            return false;
        }
        source = "PROJ's " + source;
    }
    RuntimeDatum d;
    d.name = datum_label(g);
    d.epsg = g.datum_epsg;
    d.a = g.figure.a;
    d.b = g.figure.b;
    d.to_wgs84 = shift;
    *code = datum_register(d);
    if (*code < 0) {
        *why = "the datum " + d.name + " cannot be described to the engine";
        return false;
    }
    out->datum = d;
    const bool seven =
        shift.rx != 0.0 || shift.ry != 0.0 || shift.rz != 0.0 || shift.scale_ppm != 0.0;
    out->datum_note = shift.is_zero()
                          ? "Datum " + d.name + " taken as WGS 84: " +
                                (towgs84 ? std::string("its TOWGS84 is zero")
                                         : std::string("PROJ gives it no shift"))
                          : "Datum " + d.name + " shifted to WGS 84 by the engine with the " +
                                (seven ? "seven" : "three") + " parameters of " + source;
    return true;
}

enum class Method {
    tm, lcc_1sp, lcc_2sp, albers, mercator_a, mercator_b, polar_a, polar_b, polyconic,
    equidistant_conic, hotine_a, hotine_b, stereographic, lambert_azimuthal,
    azimuthal_equidistant, gnomonic, orthographic, sinusoidal, equirectangular, miller,
    van_der_grinten, pseudo_mercator
};

// What the engine computes a method on: the datum's ellipsoid, its one
// sphere only, or either (on a sphere its spherical projection).
enum class Figures { ellipsoid, sphere, either };

struct MethodRow {
    const char* name;  // PROJ's name of the method
    Method method;
    Figures figures;
};

constexpr MethodRow kMethods[] = {
    {"Transverse Mercator", Method::tm, Figures::ellipsoid},
    {"Lambert Conic Conformal (1SP)", Method::lcc_1sp, Figures::ellipsoid},
    {"Lambert Conic Conformal (2SP)", Method::lcc_2sp, Figures::ellipsoid},
    {"Albers Equal Area", Method::albers, Figures::ellipsoid},
    {"Mercator (variant A)", Method::mercator_a, Figures::ellipsoid},
    {"Mercator (variant B)", Method::mercator_b, Figures::ellipsoid},
    {"Polar Stereographic (variant A)", Method::polar_a, Figures::either},
    {"Polar Stereographic (variant B)", Method::polar_b, Figures::either},
    {"American Polyconic", Method::polyconic, Figures::ellipsoid},
    {"Equidistant Conic", Method::equidistant_conic, Figures::ellipsoid},
    {"Hotine Oblique Mercator (variant A)", Method::hotine_a, Figures::ellipsoid},
    {"Hotine Oblique Mercator (variant B)", Method::hotine_b, Figures::ellipsoid},
    {"Popular Visualisation Pseudo Mercator", Method::pseudo_mercator, Figures::ellipsoid},
    {"Stereographic", Method::stereographic, Figures::sphere},
    {"Oblique Stereographic", Method::stereographic, Figures::sphere},
    {"Lambert Azimuthal Equal Area", Method::lambert_azimuthal, Figures::either},
    {"Lambert Azimuthal Equal Area (Spherical)", Method::lambert_azimuthal, Figures::sphere},
    {"Azimuthal Equidistant", Method::azimuthal_equidistant, Figures::sphere},
    {"Modified Azimuthal Equidistant", Method::azimuthal_equidistant, Figures::sphere},
    {"Gnomonic", Method::gnomonic, Figures::sphere},
    {"Orthographic", Method::orthographic, Figures::sphere},
    {"Sinusoidal", Method::sinusoidal, Figures::sphere},
    {"Equidistant Cylindrical", Method::equirectangular, Figures::sphere},
    {"Equidistant Cylindrical (Spherical)", Method::equirectangular, Figures::sphere},
    {"Miller Cylindrical", Method::miller, Figures::sphere},
    {"Van Der Grinten", Method::van_der_grinten, Figures::sphere},
};

// EPSG parameter codes.
enum : int {
    kLatOrigin = 8801, kLonOrigin = 8802, kScale = 8805, kFalseEasting = 8806,
    kFalseNorthing = 8807, kLatCentre = 8811, kLonCentre = 8812, kAzimuth = 8813,
    kRectifiedAngle = 8814, kScaleInitialLine = 8815, kEastingCentre = 8816,
    kNorthingCentre = 8817, kLatFalseOrigin = 8821, kLonFalseOrigin = 8822, kParallel1 = 8823,
    kParallel2 = 8824, kEastingFalseOrigin = 8826, kNorthingFalseOrigin = 8827,
    kStandardParallel = 8832, kLonOfOrigin = 8833
};

// The parameters of a conversion as the mapping reads them: each one read
// is marked, so that one the engine has no room for is not dropped unseen.
class Params {
public:
    Params(Conversion* c, const long* code, std::string* why) : c_(c), code_(code), why_(why) {}

    // The parameter with this EPSG code; false with the reason when missing.
    bool get(int code, double* v) {
        for (Param& p : c_->params) {
            if (p.code != code) continue;
            p.taken = true;
            *v = p.value;
            return true;
        }
        *why_ = "its method " + c_->method + " comes without the parameter EPSG " +
                std::to_string(code);
        return false;
    }
    // The first of two codes the system gives.
    bool get_either(int code, int other, double* v) {
        for (const Param& p : c_->params)
            if (p.code == other) return get(other, v);
        return get(code, v);
    }
    // A parameter the engine has no room for, at the value the engine assumes.
    bool fixed(int code, double expected) {
        double v = 0.0;
        return get(code, &v) && (same(v, expected) || refuse(code, v));
    }
    // Refuses the system for the value of a parameter; always false.
    bool refuse(int code, double v) {
        for (const Param& p : c_->params)
            if (p.code == code) return refuse(p.name, v);
        return refuse("EPSG parameter " + std::to_string(code), v);
    }
    // False naming the first parameter nothing read.
    bool all_taken() {
        for (const Param& p : c_->params)
            if (!p.taken) return refuse(p.name, p.value);
        return true;
    }

private:
    bool refuse(const std::string& name, double v) {
        *why_ = "the engine's " + std::string(gctp_proj_name(*code_)) + " has no " + name +
                " (the system gives " + num(v) + ")";
        return false;
    }

    Conversion* c_;
    const long* code_;
    std::string* why_;
};

// Latitude of true scale of a Mercator whose scale on the equator is k0.
bool mercator_true_scale(double e, double k0, double* lat) {
    if (!(k0 > 0.0 && k0 <= 1.0)) return false;
    *lat = deg(std::asin(std::sqrt((1.0 - k0 * k0) / (1.0 - e * e * k0 * k0))));
    return true;
}

// Latitude of true scale (positive) of a polar stereographic whose scale at
// the pole is k0.
bool polar_true_scale(double e, double k0, double* lat) {
    auto scale_at_pole = [e](double phi) {
        const double s = std::sin(phi);
        return msfnz(e, s, std::cos(phi)) * e4fn(e) / (2.0 * tsfnz(e, phi, s));
    };
    if (k0 == 1.0) {
        *lat = 90.0;
        return true;
    }
    double lo = 1e-9, hi = GCTP_HALF_PI - 1e-9;
    if (!(k0 > scale_at_pole(lo) && k0 < 1.0)) return false;
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (scale_at_pole(mid) < k0 ? lo : hi) = mid;
    }
    *lat = deg(0.5 * (lo + hi));
    return true;
}

// The two parallels of scale 1 of a one-parallel Lambert conic whose scale
// at lat0 (radians) is k0 < 1: the engine's two-parallel cone is the same.
bool lambert_parallels(double e, double lat0, double k0, double* lat1, double* lat2) {
    const double n = std::sin(lat0);
    // ln of the scale less ln k0: greatest at lat0, falling towards both poles.
    auto h = [&](double phi) {
        const double s = std::sin(phi);
        return std::log(msfnz(e, s, std::cos(phi))) - n * std::log(tsfnz(e, phi, s));
    };
    const double target = h(lat0) + std::log(k0);
    const double edge = GCTP_HALF_PI - 1e-9;
    if (!(k0 > 0.0 && k0 < 1.0 && h(edge) < target && h(-edge) < target)) return false;
    auto root = [&](double inside, double outside) {
        for (int i = 0; i < 100; ++i) {
            const double mid = 0.5 * (inside + outside);
            (h(mid) > target ? inside : outside) = mid;
        }
        return deg(0.5 * (inside + outside));
    };
    *lat1 = root(lat0, -edge);
    *lat2 = root(lat0, edge);
    return true;
}

// Hotine variant B puts the false easting and northing at the projection
// centre, the engine's Hotine (as variant A) at the natural origin: uc, the
// distance between them along the centre line (EPSG guidance note 7-2).
double hotine_centre_offset(const Figure& f, double lat_c, double azimuth, double k) {
    const double es = f.e() * f.e();
    const double s = std::sin(lat_c), c = std::cos(lat_c);
    const double b = std::sqrt(1.0 + es * std::pow(c, 4.0) / (1.0 - es));
    const double a = f.a * b * k * std::sqrt(1.0 - es) / (1.0 - es * s * s);
    const double d = std::max(1.0, b * std::sqrt(1.0 - es) / (c * std::sqrt(1.0 - es * s * s)));
    const double sign = lat_c < 0.0 ? -1.0 : 1.0;
    return std::fabs(a / b * std::atan(std::sqrt(d * d - 1.0) / std::cos(azimuth))) * sign;
}

// The engine projection and parameters of the conversion, and its centre
// (degrees). The figure is the one the engine will project on.
bool map_method(Method method, Conversion& c, const Figure& fig, transform::System* s,
                double* centre_lon, double* centre_lat, std::string* why) {
    Params m(&c, &s->code, why);
    double lat = 0.0, lon = 0.0, k = 1.0, v = 0.0;
    bool lat_of_origin = true;  // parameter 5 is the centre's latitude
    auto pack = [s](int index, double degrees) { s->parm[index] = packed(degrees); };
    auto offsets = [&](int east, int north) {
        return m.get(east, &s->parm[6]) && m.get(north, &s->parm[7]);
    };
    switch (method) {
        case Method::tm:
            s->code = TM;
            if (!m.get(kLatOrigin, &lat) || !m.get(kLonOrigin, &lon) ||
                !m.get(kScale, &s->parm[2]) || !offsets(kFalseEasting, kFalseNorthing))
                return false;
            break;
        case Method::lcc_2sp:
        case Method::albers: {
            s->code = method == Method::albers ? ALBERS : LAMCC;
            double lat1 = 0.0, lat2 = 0.0;
            if (!m.get(kLatFalseOrigin, &lat) || !m.get(kLonFalseOrigin, &lon) ||
                !m.get(kParallel1, &lat1) || !m.get(kParallel2, &lat2) ||
                !offsets(kEastingFalseOrigin, kNorthingFalseOrigin))
                return false;
            pack(2, lat1);
            pack(3, lat2);
            break;
        }
        case Method::lcc_1sp: {
            s->code = LAMCC;
            if (!m.get(kLatOrigin, &lat) || !m.get(kLonOrigin, &lon) || !m.get(kScale, &k) ||
                !offsets(kFalseEasting, kFalseNorthing))
                return false;
            double lat1 = lat, lat2 = lat;
            if (!same(k, 1.0) && !lambert_parallels(fig.e(), rad(lat), k, &lat1, &lat2))
                return m.refuse(kScale, k);
            pack(2, lat1);
            pack(3, lat2);
            break;
        }
        case Method::mercator_a:
        case Method::mercator_b:
            s->code = MERCAT;
            if (!m.get(kLonOrigin, &lon) || !offsets(kFalseEasting, kFalseNorthing)) return false;
            if (method == Method::mercator_b) {
                if (!m.get(kParallel1, &v)) return false;
            } else if (!m.fixed(kLatOrigin, 0.0) || !m.get(kScale, &k)) {
                return false;
            } else if (!mercator_true_scale(fig.e(), k, &v)) {
                return m.refuse(kScale, k);
            }
            pack(5, v);
            lat_of_origin = false;
            break;
        case Method::polar_a:
        case Method::polar_b: {
            // On the sphere the engine's stereographic, about the pole.
            const bool sphere = fig.sphere();
            s->code = sphere ? STEREO : PS;
            if (!offsets(kFalseEasting, kFalseNorthing)) return false;
            if (method == Method::polar_b) {
                if (!m.get(kStandardParallel, &v) || !m.get(kLonOfOrigin, &lon)) return false;
                lat = v < 0.0 ? -90.0 : 90.0;
                if (sphere && !same(v, lat)) return m.refuse(kStandardParallel, v);
            } else {
                if (!m.get(kLatOrigin, &lat) || !m.get(kLonOrigin, &lon) || !m.get(kScale, &k))
                    return false;
                if (!same(std::fabs(lat), 90.0)) return m.refuse(kLatOrigin, lat);
                if (sphere ? !same(k, 1.0) : !polar_true_scale(fig.e(), k, &v))
                    return m.refuse(kScale, k);
                if (lat < 0.0) v = -v;
            }
            pack(5, sphere ? lat : v);
            lat_of_origin = false;
            break;
        }
        case Method::polyconic:
            s->code = POLYC;
            if (!m.get(kLatOrigin, &lat) || !m.get(kLonOrigin, &lon) ||
                !offsets(kFalseEasting, kFalseNorthing))
                return false;
            break;
        case Method::equidistant_conic: {
            s->code = EQUIDC;
            double lat1 = 0.0, lat2 = 0.0;
            if (!m.get_either(kLatFalseOrigin, kLatOrigin, &lat) ||
                !m.get_either(kLonFalseOrigin, kLonOrigin, &lon) || !m.get(kParallel1, &lat1) ||
                !m.get(kParallel2, &lat2) ||
                !m.get_either(kEastingFalseOrigin, kFalseEasting, &s->parm[6]) ||
                !m.get_either(kNorthingFalseOrigin, kFalseNorthing, &s->parm[7]))
                return false;
            // One standard parallel is the engine's first form.
            pack(2, lat1);
            if (!same(lat1, lat2)) {
                pack(3, lat2);
                s->parm[8] = 1.0;
            }
            break;
        }
        case Method::hotine_a:
        case Method::hotine_b: {
            s->code = HOM;
            const bool b = method == Method::hotine_b;
            double azimuth = 0.0, gamma = 0.0;
            if (!m.get(kLatCentre, &lat) || !m.get(kLonCentre, &lon) ||
                !m.get(kAzimuth, &azimuth) || !m.get(kRectifiedAngle, &gamma) ||
                !m.get(kScaleInitialLine, &s->parm[2]) ||
                !offsets(b ? kEastingCentre : kFalseEasting, b ? kNorthingCentre : kFalseNorthing))
                return false;
            // The engine turns the grid by the azimuth itself.
            if (!same(gamma, azimuth)) return m.refuse(kRectifiedAngle, gamma);
            if (b) {
                const double uc = hotine_centre_offset(fig, rad(lat), rad(azimuth), s->parm[2]);
                s->parm[6] -= uc * std::sin(rad(gamma));
                s->parm[7] -= uc * std::cos(rad(gamma));
            }
            pack(3, azimuth);
            s->parm[12] = 1.0;  // the azimuth form
            break;
        }
        case Method::pseudo_mercator:
            s->code = WEBMERC;
            if (!m.fixed(kLatOrigin, 0.0) || !m.get(kLonOrigin, &lon) ||
                !offsets(kFalseEasting, kFalseNorthing))
                return false;
            lat_of_origin = false;
            break;
        case Method::stereographic:
        case Method::lambert_azimuthal:
        case Method::azimuthal_equidistant:
        case Method::gnomonic:
        case Method::orthographic:
            // Lambert's on an ellipsoid is a projection of its own.
            s->code = method == Method::stereographic           ? STEREO
                      : method == Method::lambert_azimuthal     ? (fig.sphere() ? LAMAZ : LAEA)
                      : method == Method::azimuthal_equidistant ? AZMEQD
                      : method == Method::gnomonic              ? GNOMON
                                                                : ORTHO;
            if (!m.get(kLatOrigin, &lat) || !m.get(kLonOrigin, &lon) ||
                !offsets(kFalseEasting, kFalseNorthing) ||
                (method == Method::stereographic && !m.fixed(kScale, 1.0)))
                return false;
            break;
        case Method::sinusoidal:
        case Method::miller:
        case Method::van_der_grinten:
            s->code = method == Method::sinusoidal ? SNSOID
                      : method == Method::miller   ? MILLER
                                                   : VGRINT;
            if (!m.get(kLonOrigin, &lon) || !offsets(kFalseEasting, kFalseNorthing)) return false;
            lat_of_origin = false;
            break;
        case Method::equirectangular:
            s->code = EQRECT;
            if (!m.get(kLonOrigin, &lon) || !m.get(kParallel1, &v) ||
                !offsets(kFalseEasting, kFalseNorthing))
                return false;
            // The engine measures y from the equator.
            for (const Param& p : c.params)
                if (p.code == kLatOrigin && !m.fixed(kLatOrigin, 0.0)) return false;
            pack(5, v);
            lat_of_origin = false;
            break;
    }
    if (!m.all_taken()) return false;
    lon = longitude(lon);
    pack(4, lon);  // the centre's longitude in every one of them
    if (lat_of_origin) pack(5, lat);
    *centre_lon = lon;
    *centre_lat = lat;
    return true;
}

// ---------------------------------------------------------------------------
// The engine against itself and against PROJ, near the centre
// ---------------------------------------------------------------------------

struct Point {
    double lon, lat;
};

// Nine points `step` degrees apart about the centre.
std::vector<Point> check_points(double lon, double lat, double step) {
    std::vector<Point> pts;
    for (double dlat : {0.0, -step, step})
        for (double dlon : {0.0, -step, step})
            pts.push_back({lon + dlon, std::clamp(lat + dlat, -89.0, 89.0)});
    return pts;
}

// The engine's coordinates of a geographic point (degrees on the system's
// own datum) in the system; false where the engine fails.
bool engine_point(const transform::System& s, const Point& p, double out[2]) {
    transform::System geo;
    geo.code = GEO;
    geo.unit = DEGREE;
    geo.datum = s.datum;
    const double in[2] = {p.lon, p.lat};
    return transform::transform_point(geo, s, in, out, 0) == 0;
}

// The named zone the engine has for the system, in its place: UTM for a
// Transverse Mercator in metres, else a State Plane zone of the datum's
// table: what a user answers the dialogue for the system.
void prefer_named_zone(transform::System* s, double lon, double lat) {
    const std::vector<Point> pts = check_points(lon, lat, 0.5);
    transform::System metric = *s;
    metric.unit = METER;
    auto is_same = [&](const transform::System& zone) {
        for (const Point& p : pts) {
            double a[2], b[2];
            if (!engine_point(zone, p, a) || !engine_point(metric, p, b) ||
                std::hypot(a[0] - b[0], a[1] - b[1]) > kSameZone)
                return false;
        }
        return true;
    };
    std::vector<transform::System> zones;
    long status = 0;
    const long z = calc_utm_zone(paksz(s->parm[4], &status));
    if (s->code == TM && s->unit == METER && z >= 1 && z <= 60) {
        for (long zone : {z, -z}) {
            transform::System utm;
            utm.code = UTM;
            utm.zone = zone;
            utm.unit = METER;
            utm.datum = s->datum;
            zones.push_back(utm);
        }
    }
    // State Plane zone types: 1 TM, 2 Lambert, 3 Polyconic, 4 Hotine.
    const long type = s->code == TM ? 1 : s->code == LAMCC ? 2 : s->code == POLYC ? 3
                      : s->code == HOM ? 4 : 0;
    const int nad = s->datum == DATUM_NAD83 ? 83 : s->datum == DATUM_NAD27 ? 27 : 0;
    int count = 0;
    const StplnRecord* table = type != 0 && nad != 0 ? stpln_table(nad, &count) : nullptr;
    for (int i = 0; i < count; ++i) {
        if (table[i].proj != type) continue;
        transform::System zone;
        zone.code = SPCS;
        zone.zone = table[i].zone;
        zone.unit = METER;
        zone.datum = s->datum;
        zones.push_back(zone);
    }
    for (transform::System& zone : zones) {
        if (!is_same(zone)) continue;
        zone.unit = s->unit;
        *s = zone;
        return;
    }
}

// PROJ's coordinates of the system against the engine's, near the centre.
bool agrees_with_proj(PJ_CONTEXT* ctx, const PJ* crs, const transform::System& s, double lon,
                      double lat, std::string* why) {
    const Pj base(proj_crs_get_geodetic_crs(ctx, crs));
    const Pj op(base ? proj_create_crs_to_crs_from_pj(ctx, base.get(), crs, nullptr, nullptr)
                     : nullptr);
    const Pj normal(op ? proj_normalize_for_visualization(ctx, op.get()) : nullptr);
    double metres = 1.0;
    untfz(s.unit, METER, &metres);
    const std::string engine = "the engine's " + std::string(gctp_proj_name(s.code));
    double worst = 0.0;
    int compared = 0;
    // Two degrees apart: close enough for every projection to be computed
    // well, far enough for PROJ's Van der Grinten, which loses a centimetre
    // within a degree of its centre near the equator.
    for (const Point& p : check_points(lon, lat, 2.0)) {
        if (!normal) break;
        const PJ_COORD r = proj_trans(normal.get(), PJ_FWD, proj_coord(p.lon, p.lat, 0.0, 0.0));
        double out[2];
        if (!std::isfinite(r.xy.x) || !std::isfinite(r.xy.y) || !engine_point(s, p, out)) continue;
        worst = std::max(worst, std::hypot(out[0] - r.xy.x, out[1] - r.xy.y) * metres);
        ++compared;
    }
    if (compared < 3) {
        *why = engine + " and PROJ do not both compute its points near " + num(lat) + ", " +
               num(lon);
        return false;
    }
    if (worst > kSamePoint) {
        *why = engine + " puts its points up to " + num(worst) + " m from PROJ's";
        return false;
    }
    return true;
}

// The system itself, without a bound transformation or a vertical part; a
// bound transformation to WGS 84 that is a Helmert shift (+towgs84) in
// *towgs84.
Pj horizontal(PJ_CONTEXT* ctx, Pj crs, std::optional<HelmertShift>* towgs84) {
    for (int depth = 0; crs && depth < 4; ++depth) {
        const PJ_TYPE type = proj_get_type(crs.get());
        if (type == PJ_TYPE_BOUND_CRS) {
            const Pj hub(proj_get_target_crs(ctx, crs.get()));
            const Pj hub_datum(hub ? proj_crs_get_datum(ctx, hub.get()) : nullptr);
            const Pj op(proj_crs_get_coordoperation(ctx, crs.get()));
            HelmertShift h;
            if (!*towgs84 && hub_datum && datum_code(ctx, hub_datum.get()) == 6326 && op &&
                helmert_of(ctx, op.get(), &h))
                *towgs84 = h;
            crs.reset(proj_get_source_crs(ctx, crs.get()));
        } else if (type == PJ_TYPE_COMPOUND_CRS)
            crs.reset(proj_crs_get_sub_crs(ctx, crs.get(), 0));
        else
            break;
    }
    return crs;
}

// The system's name as it is known, with its authority's code.
std::string label(const PJ* crs, const std::string& given) {
    std::string name = text(proj_get_name(crs));
    if (name.empty() || name == "unknown") {
        name = '"';
        name += one_line(given, 200);
        name += '"';
    }
    const std::string authority = text(proj_get_id_auth_name(crs, 0));
    if (!authority.empty()) name += " (" + authority + ":" + text(proj_get_id_code(crs, 0)) + ")";
    return one_line(name, 300);
}

}  // namespace

bool resolve_system(const std::string& given, ResolvedSystem* out, std::string* why) {
    const Context ctx(proj_context_create());
    if (!ctx) {
        *why = "PROJ cannot start";
        return false;
    }
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    if (!proj_context_get_database_path(ctx.get())) {
        *why = "PROJ's database proj.db was not found: install the package proj-data";
        return false;
    }
    std::string input = one_line(given, given.size());
    // A PROJ string names a coordinate system, as GIS tools read it.
    if ((input.rfind("+proj=", 0) == 0 || input.rfind("proj=", 0) == 0) &&
        input.find("type=crs") == std::string::npos)
        input += " +type=crs";
    Pj crs(proj_create(ctx.get(), input.c_str()));
    if (!crs) {
        *why = "Unknown output system \"" + one_line(given, 200) +
               "\": PROJ reads no coordinate system from it";
        return false;
    }
    const std::string name = label(crs.get(), given);
    auto refuse = [&](const std::string& reason) {
        *why = "Output system " + name + " refused: " + reason;
        return false;
    };
    std::optional<HelmertShift> towgs84;
    crs = horizontal(ctx.get(), std::move(crs), &towgs84);
    const PJ_TYPE type = crs ? proj_get_type(crs.get()) : PJ_TYPE_UNKNOWN;
    const bool geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
    if (!geographic && type != PJ_TYPE_PROJECTED_CRS)
        return refuse("it is neither a geographic nor a projected system");

    std::string reason;
    Geodetic g;
    transform::System s;
    if (!read_geodetic(ctx.get(), crs.get(), &g, &reason) ||
        !axis_unit(ctx.get(), crs.get(), geographic, &s.unit, &reason))
        return refuse(reason);
    out->name = name;
    // A deprecated code is read as its replacement by some readers.
    out->epsg =
        text(proj_get_id_auth_name(crs.get(), 0)) == "EPSG" && !proj_is_deprecated(crs.get())
            ? std::atoi(text(proj_get_id_code(crs.get(), 0)).c_str())
            : 0;
    // The middle of the system's area, where it has one: where the engine
    // is checked against PROJ and PROJ's shift of the datum is read.
    double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
    const bool area =
        proj_get_area_of_use(ctx.get(), crs.get(), &west, &south, &east, &north, nullptr) &&
        west > -1000.0;
    if (area && east < west) east += 360.0;
    const double area_lon = longitude(0.5 * (west + east)), area_lat = 0.5 * (south + north);
    if (geographic) {
        s.code = GEO;
        if (!system_datum(ctx.get(), crs.get(), g, towgs84, area_lon, area_lat, out, &s.datum,
                          &reason))
            return refuse(reason);
        out->system = s;
        return true;
    }

    Conversion c = read_conversion(ctx.get(), crs.get());
    const MethodRow* row = nullptr;
    for (const MethodRow& r : kMethods)
        if (same_name(c.method, r.name)) row = &r;
    if (!row) return refuse("the engine has no method " + c.method);
    // The engine computes its spherical projections on its one sphere and
    // takes their latitudes for WGS 84's, as PROJ takes those of a sphere
    // without a datum of its own.
    const bool spherical =
        row->figures == Figures::sphere || (row->figures == Figures::either && g.figure.sphere());
    Figure fig = g.figure;
    long table = -1;
    if (spherical) {
        const double r = engine_sphere_radius();
        if (!g.figure.sphere() || std::fabs(g.figure.a - r) >= kSameAxis)
            return refuse("the engine computes " + c.method + " on a sphere of radius " + num(r) +
                          " m, not on " + g.ellipsoid_name + " (" + num(g.figure.a) + " m / " +
                          num(g.figure.b) + " m)");
        s.datum = DATUM_WGS84;
    } else if ((table = table_datum(g, &reason)) >= 0) {
        s.datum = table;
        fig = engine_figure(s.datum);
    }
    double lon = 0.0, lat = 0.0;
    if (!map_method(row->method, c, fig, &s, &lon, &lat, &reason)) return refuse(reason);
    if (area) {
        lon = area_lon;
        lat = area_lat;
    }
    // A datum the table lacks, described on its own ellipsoid (the figure
    // the parameters were read on).
    if (!spherical && table < 0 &&
        !system_datum(ctx.get(), crs.get(), g, towgs84, lon, lat, out, &s.datum, &reason))
        return refuse(reason);
    if (!agrees_with_proj(ctx.get(), crs.get(), s, lon, lat, &reason)) return refuse(reason);
    prefer_named_zone(&s, lon, lat);
    out->system = s;
    return true;
}

// ---------------------------------------------------------------------------
// The EPSG system an engine system is
// ---------------------------------------------------------------------------

namespace {

constexpr double kDegree = 0.0174532925199433;
constexpr const char* kDegreeName = "degree";
constexpr const char* kMetreName = "metre";
// PROJ's identification: 50 is an equivalent system with other axes.
constexpr int kIdentified = 50;
// The most candidates read back.
constexpr int kCandidates = 12;

// The EPSG datum an engine datum stands for, as the resolver maps EPSG
// datums onto the table; 0 for none.
int epsg_datum_of(long datum) {
    if (const RuntimeDatum* d = runtime_datum(datum)) return d->epsg;
    for (const PreferredDatum& p : kPreferred)
        if (p.code == datum) return p.epsg;
    const DatumRecord* r = datum_record(datum);
    return r && r->datum_id != 32767 ? r->datum_id : 0;
}

// Two engine datums give the same coordinates: one EPSG datum on one
// figure, or the same description.
bool same_datum(long a, long b) {
    if (a == b) return true;
    const RuntimeDatum *ra = runtime_datum(a), *rb = runtime_datum(b);
    if (ra || rb)
        return ra && rb && ra->epsg == rb->epsg && ra->to_wgs84 == rb->to_wgs84 &&
               Figure{ra->a, ra->b}.same_as(Figure{rb->a, rb->b});
    const int ea = epsg_datum_of(a);
    return ea != 0 && ea == epsg_datum_of(b) && engine_figure(a).same_as(engine_figure(b));
}

// The EPSG geographic system of the datum, on the figure the engine has for
// it; nullptr for none.
Pj base_geographic(PJ_CONTEXT* ctx, int epsg_datum, const Figure& fig) {
    if (epsg_datum == 0) return nullptr;
    const std::unique_ptr<PJ_OBJ_LIST, ListFree> list(proj_query_geodetic_crs_from_datum(
        ctx, "EPSG", "EPSG", std::to_string(epsg_datum).c_str(), "geographic 2D"));
    const int count = list ? proj_list_get_count(list.get()) : 0;
    for (int i = 0; i < count; ++i) {
        Pj crs(proj_list_get(ctx, list.get(), i));
        if (!crs || proj_is_deprecated(crs.get())) continue;
        Geodetic g;
        std::string ignored;
        if (read_geodetic(ctx, crs.get(), &g, &ignored) && g.figure.same_as(fig)) return crs;
    }
    return nullptr;
}

double degrees_of(double packed_angle, bool* ok) {
    long status = 0;
    const double d = paksz(packed_angle, &status);
    if (status != 0 || !std::isfinite(d)) *ok = false;
    return d;
}

// Scale at the pole of a polar stereographic true to scale at lat (radians).
double polar_scale(double e, double lat) {
    const double phi = std::fabs(lat);
    if (std::fabs(phi - GCTP_HALF_PI) < 1e-12) return 1.0;
    const double sphi = std::sin(phi);
    return msfnz(e, sphi, std::cos(phi)) * e4fn(e) / (2.0 * tsfnz(e, phi, sphi));
}

// The conversions that describe the engine projection, each a form PROJ's
// identification may know the system by (a Mercator by its true-scale
// latitude or by its scale on the equator, and so on).
std::vector<Pj> conversions_of(PJ_CONTEXT* ctx, long code, const double* P, const Figure& fig) {
    std::vector<Pj> out;
    auto add = [&out](PJ* c) {
        if (c) out.emplace_back(c);
    };
    bool ok = true;
    const double lon = longitude(degrees_of(P[4], &ok)), lat = degrees_of(P[5], &ok);
    const double fe = P[6], fn = P[7];
    const char* d = kDegreeName;
    const char* m = kMetreName;
    switch (code) {
        case TM:
            add(proj_create_conversion_transverse_mercator(ctx, lat, lon, P[2], fe, fn, d, kDegree,
                                                           m, 1.0));
            break;
        case LAMCC: {
            const double lat1 = degrees_of(P[2], &ok), lat2 = degrees_of(P[3], &ok);
            add(proj_create_conversion_lambert_conic_conformal_2sp(ctx, lat, lon, lat1, lat2, fe,
                                                                   fn, d, kDegree, m, 1.0));
            if (P[2] == P[3] && P[2] == P[5])
                add(proj_create_conversion_lambert_conic_conformal_1sp(ctx, lat, lon, 1.0, fe, fn,
                                                                       d, kDegree, m, 1.0));
            break;
        }
        case ALBERS:
            add(proj_create_conversion_albers_equal_area(ctx, lat, lon, degrees_of(P[2], &ok),
                                                         degrees_of(P[3], &ok), fe, fn, d, kDegree,
                                                         m, 1.0));
            break;
        case MERCAT: {
            const double s = std::sin(rad(lat));
            const double k0 = std::cos(rad(lat)) / std::sqrt(1.0 - fig.e() * fig.e() * s * s);
            add(proj_create_conversion_mercator_variant_b(ctx, lat, lon, fe, fn, d, kDegree, m,
                                                          1.0));
            add(proj_create_conversion_mercator_variant_a(ctx, 0.0, lon, k0, fe, fn, d, kDegree, m,
                                                          1.0));
            break;
        }
        case PS:
            if (lat == 0.0) break;  // GeoTIFF and EPSG have no such case
            add(proj_create_conversion_polar_stereographic_variant_b(ctx, lat, lon, fe, fn, d,
                                                                     kDegree, m, 1.0));
            add(proj_create_conversion_polar_stereographic_variant_a(
                ctx, lat < 0.0 ? -90.0 : 90.0, lon, polar_scale(fig.e(), rad(lat)), fe, fn, d,
                kDegree, m, 1.0));
            break;
        case POLYC:
            add(proj_create_conversion_american_polyconic(ctx, lat, lon, fe, fn, d, kDegree, m,
                                                          1.0));
            break;
        case EQUIDC: {
            const double lat1 = degrees_of(P[2], &ok);
            const double lat2 = P[8] != 0.0 ? degrees_of(P[3], &ok) : lat1;
            add(proj_create_conversion_equidistant_conic(ctx, lat, lon, lat1, lat2, fe, fn, d,
                                                         kDegree, m, 1.0));
            break;
        }
        case HOM: {
            double lonc = lon, az = 0.0;
            if (P[12] != 0.0) {
                az = degrees_of(P[3], &ok);
            } else {
                double lonc_r = 0.0, az_r = 0.0;
                if (!gctp_hotine_centre(fig.a, fig.b, rad(lat), rad(degrees_of(P[8], &ok)),
                                        rad(degrees_of(P[9], &ok)), rad(degrees_of(P[10], &ok)),
                                        rad(degrees_of(P[11], &ok)), &lonc_r, &az_r))
                    break;
                lonc = longitude(deg(lonc_r));
                az = deg(az_r);
            }
            add(proj_create_conversion_hotine_oblique_mercator_variant_a(
                ctx, lat, lonc, az, az, P[2], fe, fn, d, kDegree, m, 1.0));
            // Variant B puts the false origin at the centre.
            const double uc = hotine_centre_offset(fig, rad(lat), rad(az), P[2]);
            add(proj_create_conversion_hotine_oblique_mercator_variant_b(
                ctx, lat, lonc, az, az, P[2], fe + uc * std::sin(rad(az)),
                fn + uc * std::cos(rad(az)), d, kDegree, m, 1.0));
            break;
        }
        case STEREO:
            add(proj_create_conversion_stereographic(ctx, lat, lon, 1.0, fe, fn, d, kDegree, m,
                                                     1.0));
            if (std::fabs(lat) == 90.0)
                add(proj_create_conversion_polar_stereographic_variant_a(ctx, lat, lon, 1.0, fe, fn,
                                                                         d, kDegree, m, 1.0));
            break;
        case LAMAZ:
        case LAEA:
            add(proj_create_conversion_lambert_azimuthal_equal_area(ctx, lat, lon, fe, fn, d,
                                                                    kDegree, m, 1.0));
            break;
        case AZMEQD:
            add(proj_create_conversion_azimuthal_equidistant(ctx, lat, lon, fe, fn, d, kDegree, m,
                                                             1.0));
            break;
        case GNOMON:
            add(proj_create_conversion_gnomonic(ctx, lat, lon, fe, fn, d, kDegree, m, 1.0));
            break;
        case ORTHO:
            add(proj_create_conversion_orthographic(ctx, lat, lon, fe, fn, d, kDegree, m, 1.0));
            break;
        case SNSOID:
            add(proj_create_conversion_sinusoidal(ctx, lon, fe, fn, d, kDegree, m, 1.0));
            break;
        case EQRECT:
            add(proj_create_conversion_equidistant_cylindrical(ctx, lat, lon, fe, fn, d, kDegree, m,
                                                               1.0));
            break;
        case MILLER:
            add(proj_create_conversion_miller_cylindrical(ctx, lon, fe, fn, d, kDegree, m, 1.0));
            break;
        case VGRINT:
            add(proj_create_conversion_van_der_grinten(ctx, lon, fe, fn, d, kDegree, m, 1.0));
            break;
        case WEBMERC:
            add(proj_create_conversion_popular_visualisation_pseudo_mercator(ctx, 0.0, lon, fe, fn,
                                                                             d, kDegree, m, 1.0));
            break;
        default:
            break;
    }
    if (!ok) out.clear();
    return out;
}

// The system's easting/northing axes in its unit; nullptr for an angular one.
Pj projected_cs(PJ_CONTEXT* ctx, long unit) {
    double metres = 0.0;
    if (untfz(unit, METER, &metres) != 0) return nullptr;
    const char* name = unit == METER ? "metre" : unit == FEET ? "US survey foot" : "foot";
    return Pj(proj_create_cartesian_2D_cs(ctx, PJ_CART2D_EASTING_NORTHING, name, metres));
}

// The codes PROJ identifies the system as, most confident first.
std::vector<int> identified(PJ_CONTEXT* ctx, const PJ* crs) {
    std::vector<int> codes;
    int* confidence = nullptr;
    const std::unique_ptr<PJ_OBJ_LIST, ListFree> list(
        proj_identify(ctx, crs, "EPSG", nullptr, &confidence));
    const int count = list ? proj_list_get_count(list.get()) : 0;
    for (int i = 0; i < count; ++i) {
        const Pj match(proj_list_get(ctx, list.get(), i));
        if (!match || confidence[i] < kIdentified || proj_is_deprecated(match.get())) continue;
        const int code = std::atoi(text(proj_get_id_code(match.get(), 0)).c_str());
        if (code > 0 && std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    }
    proj_int_list_destroy(confidence);
    return codes;
}

// The engine system of the candidate is ours: same unit and datum, and the
// same coordinates at points about the candidate's area.
bool is_the_system(PJ_CONTEXT* ctx, int code, const transform::System& ours, std::string* name) {
    ResolvedSystem r;
    std::string ignored;
    const std::string id = "EPSG:" + std::to_string(code);
    if (!resolve_system(id, &r, &ignored)) return false;
    const transform::System& theirs = r.system;
    if (theirs.unit != ours.unit || !same_datum(theirs.datum, ours.datum)) return false;
    if ((theirs.code == GEO) != (ours.code == GEO)) return false;
    if (ours.code != GEO) {
        const Pj crs(proj_create(ctx, id.c_str()));
        double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
        if (!crs || !proj_get_area_of_use(ctx, crs.get(), &west, &south, &east, &north, nullptr) ||
            west < -1000.0)
            return false;
        if (east < west) east += 360.0;
        double metres = 1.0;
        untfz(ours.unit, METER, &metres);
        for (const Point& p :
             check_points(longitude(0.5 * (west + east)), 0.5 * (south + north), 0.5)) {
            double a[2], b[2];
            if (!engine_point(ours, p, a) || !engine_point(theirs, p, b) ||
                std::hypot(a[0] - b[0], a[1] - b[1]) * metres > kSamePoint)
                return false;
        }
    }
    *name = r.name;
    return true;
}

}  // namespace

int identify_system(const transform::System& system, const RuntimeDatum* datum, std::string* name) {
    const Context ctx(proj_context_create());
    if (!ctx || !proj_context_get_database_path(ctx.get())) return 0;
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    if (datum && runtime_datum(system.datum) == nullptr) return 0;
    transform::System s = system;
    long code = s.code;
    double P[GCTP_NPARMS];
    std::copy(s.parm, s.parm + GCTP_NPARMS, P);
    long datum_code = s.datum;
    // State Plane and the special zones by the projection they compute.
    if (code == SPCS) {
        const int nad = s.datum == 0 || s.datum == DATUM_NAD27   ? 27
                        : s.datum == 8 || s.datum == DATUM_NAD83 ? 83
                                                                 : 0;
        int count = 0;
        const StplnRecord* table = nad ? stpln_table(nad, &count) : nullptr;
        const StplnRecord* zone = nullptr;
        for (int i = 0; table && i < count; ++i)
            if (table[i].zone == s.zone && table[i].proj != 0) zone = &table[i];
        if (!zone || s.unit == STPLN_TABLE) return 0;
        code = stpln_zone_system(*zone, P);
    } else if (code == SPECIALS) {
        const double index = s.parm[0];
        const GctpSpecial* sp = index > -1.0 && index < GCTP_NUM_SPECIALS
                                    ? gctp_special(static_cast<long>(index))
                                    : nullptr;
        if (!sp) return 0;
        code = sp->proj;
        std::copy(sp->parm, sp->parm + GCTP_NPARMS, P);
        datum_code = sp->datum;
    }
    const GctpProjection* proj = gctp_projection(code);
    if (!proj) return 0;
    // The spherical projections are named on the sphere they compute on.
    const bool sphere = proj->figure == GctpFigure::sphere;
    Figure fig = engine_figure(datum_code);
    Pj base;
    if (sphere) {
        fig.a = fig.b = engine_sphere_radius();
        if (datum_code == DATUM_WGS84) base.reset(proj_create(ctx.get(), "EPSG:4052"));
        Geodetic g;
        std::string ignored;
        if (base && (!read_geodetic(ctx.get(), base.get(), &g, &ignored) || !g.figure.same_as(fig)))
            base.reset();
    } else {
        base = base_geographic(ctx.get(), epsg_datum_of(datum_code), fig);
    }
    if (!base) return 0;

    std::vector<Pj> systems;
    if (code == GEO) {
        if (s.unit != DEGREE) return 0;
        systems.push_back(std::move(base));
    } else if (code == UTM) {
        const Pj cs(projected_cs(ctx.get(), s.unit));
        const Pj conversion(s.zone != 0 && std::labs(s.zone) <= 60
                                ? proj_create_conversion_utm(
                                      ctx.get(), static_cast<int>(std::labs(s.zone)), s.zone > 0)
                                : nullptr);
        if (cs && conversion)
            systems.emplace_back(proj_create_projected_crs(ctx.get(), "unknown", base.get(),
                                                           conversion.get(), cs.get()));
    } else {
        const Pj cs(projected_cs(ctx.get(), s.unit));
        for (const Pj& conversion : conversions_of(ctx.get(), code, P, fig))
            if (cs)
                systems.emplace_back(proj_create_projected_crs(ctx.get(), "unknown", base.get(),
                                                               conversion.get(), cs.get()));
    }
    std::vector<int> codes;
    for (const Pj& crs : systems) {
        if (!crs) continue;
        for (int c : identified(ctx.get(), crs.get()))
            if (std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
    }
    if (codes.size() > static_cast<size_t>(kCandidates)) codes.resize(kCandidates);
    for (int c : codes)
        if (is_the_system(ctx.get(), c, system, name)) return c;
    return 0;
}
