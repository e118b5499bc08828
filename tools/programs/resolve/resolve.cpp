#include "tools/programs/resolve/resolve.h"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/gctp_internal.h"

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
long engine_datum(const Geodetic& g, std::string* why) {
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

enum class Method {
    tm, lcc_1sp, lcc_2sp, albers, mercator_a, mercator_b, polar_a, polar_b, polyconic,
    equidistant_conic, hotine_a, hotine_b, stereographic, lambert_azimuthal,
    azimuthal_equidistant, gnomonic, orthographic, sinusoidal, equirectangular, miller,
    van_der_grinten
};

struct MethodRow {
    const char* name;  // PROJ's name of the method
    Method method;
    bool spherical;  // the engine computes it on its sphere only
};

constexpr MethodRow kMethods[] = {
    {"Transverse Mercator", Method::tm, false},
    {"Lambert Conic Conformal (1SP)", Method::lcc_1sp, false},
    {"Lambert Conic Conformal (2SP)", Method::lcc_2sp, false},
    {"Albers Equal Area", Method::albers, false},
    {"Mercator (variant A)", Method::mercator_a, false},
    {"Mercator (variant B)", Method::mercator_b, false},
    {"Polar Stereographic (variant A)", Method::polar_a, false},
    {"Polar Stereographic (variant B)", Method::polar_b, false},
    {"American Polyconic", Method::polyconic, false},
    {"Equidistant Conic", Method::equidistant_conic, false},
    {"Hotine Oblique Mercator (variant A)", Method::hotine_a, false},
    {"Hotine Oblique Mercator (variant B)", Method::hotine_b, false},
    {"Stereographic", Method::stereographic, true},
    {"Oblique Stereographic", Method::stereographic, true},
    {"Lambert Azimuthal Equal Area", Method::lambert_azimuthal, true},
    {"Lambert Azimuthal Equal Area (Spherical)", Method::lambert_azimuthal, true},
    {"Azimuthal Equidistant", Method::azimuthal_equidistant, true},
    {"Modified Azimuthal Equidistant", Method::azimuthal_equidistant, true},
    {"Gnomonic", Method::gnomonic, true},
    {"Orthographic", Method::orthographic, true},
    {"Sinusoidal", Method::sinusoidal, true},
    {"Equidistant Cylindrical", Method::equirectangular, true},
    {"Equidistant Cylindrical (Spherical)", Method::equirectangular, true},
    {"Miller Cylindrical", Method::miller, true},
    {"Van Der Grinten", Method::van_der_grinten, true},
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
        case Method::stereographic:
        case Method::lambert_azimuthal:
        case Method::azimuthal_equidistant:
        case Method::gnomonic:
        case Method::orthographic:
            s->code = method == Method::stereographic           ? STEREO
                      : method == Method::lambert_azimuthal     ? LAMAZ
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

// The system itself, without a bound transformation or a vertical part.
Pj horizontal(PJ_CONTEXT* ctx, Pj crs) {
    for (int depth = 0; crs && depth < 4; ++depth) {
        const PJ_TYPE type = proj_get_type(crs.get());
        if (type == PJ_TYPE_BOUND_CRS)
            crs.reset(proj_get_source_crs(ctx, crs.get()));
        else if (type == PJ_TYPE_COMPOUND_CRS)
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
    crs = horizontal(ctx.get(), std::move(crs));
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
    if (geographic) {
        s.code = GEO;
        s.datum = engine_datum(g, &reason);
        if (s.datum < 0) return refuse(reason);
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
    const bool polar = row->method == Method::polar_a || row->method == Method::polar_b;
    Figure fig = g.figure;
    if (row->spherical || (polar && g.figure.sphere())) {
        const double r = engine_sphere_radius();
        if (!g.figure.sphere() || std::fabs(g.figure.a - r) >= kSameAxis)
            return refuse("the engine computes " + c.method + " on a sphere of radius " + num(r) +
                          " m, not on " + g.ellipsoid_name + " (" + num(g.figure.a) + " m / " +
                          num(g.figure.b) + " m)");
        s.datum = DATUM_WGS84;
    } else {
        s.datum = engine_datum(g, &reason);
        if (s.datum < 0) return refuse(reason);
        fig = engine_figure(s.datum);
    }
    double lon = 0.0, lat = 0.0;
    if (!map_method(row->method, c, fig, &s, &lon, &lat, &reason)) return refuse(reason);

    // Checked in the middle of the system's area where it has one.
    double west = 0.0, south = 0.0, east = 0.0, north = 0.0;
    if (proj_get_area_of_use(ctx.get(), crs.get(), &west, &south, &east, &north, nullptr) &&
        west > -1000.0) {
        if (east < west) east += 360.0;
        lon = longitude(0.5 * (west + east));
        lat = 0.5 * (south + north);
    }
    if (!agrees_with_proj(ctx.get(), crs.get(), s, lon, lat, &reason)) return refuse(reason);
    prefer_named_zone(&s, lon, lat);
    out->system = s;
    return true;
}

std::string format_system(const transform::System& s) {
    std::string line = std::to_string(s.code) + " " + std::to_string(s.zone) + " " +
                       std::to_string(s.unit) + " " + std::to_string(s.datum);
    char buf[40];
    for (double p : s.parm) {
        std::snprintf(buf, sizeof buf, " %.17g", p);
        line += buf;
    }
    return line;
}
