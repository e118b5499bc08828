// Hotine Oblique Mercator (code 20), both directions, after Snyder chapter 9
// (ellipsoidal formulas). The u axis starts at the natural origin, where the
// centre line crosses the equator of the aposphere; false easting and
// northing are added after the rotation to the rectified grid.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// The frame's centre is the azimuth form's.
struct OmerConstants : ProjFrame {
    double scale_factor = 0.0;
    double e = 0.0;
    double bl = 0.0;      // B of Snyder 9-11
    double al = 0.0;      // A of Snyder 9-12
    double el = 0.0;      // E of Snyder 9-16 / 9-36
    double lon_origin = 0.0;  // lambda0, where the centre line crosses the aposphere's equator
    double sin_g = 0.0, cos_g = 0.0;  // gamma0, azimuth of the centre line at the natural origin
    double sin_alpha = 0.0, cos_alpha = 0.0;  // alpha_c, rotation to the rectified grid
};

bool near_pole(double lat) { return std::fabs(std::fabs(lat) - GCTP_HALF_PI) <= GCTP_EPSLN; }

void omer_report(engine::Messages* m, const OmerConstants& k, double azimuth, double lon_orig,
                 double lat_orig, double lon1, double lat1, double lon2, double lat2, long mode) {
    report_title(m, HOM);
    radius2(m, k.r_major, k.r_minor);
    genrpt(m, k.scale_factor, "Scale Factor at C. Meridian:    ");
    if (mode != 0) {
        genrpt(m, azimuth * GCTP_R2D, "Azimuth of Central Line:    ");
        cenlon(m, lon_orig);
    } else {
        genrpt(m, lon1 * GCTP_R2D, "Longitude of First Point:    ");
        genrpt(m, lat1 * GCTP_R2D, "Latitude of First Point:    ");
        genrpt(m, lon2 * GCTP_R2D, "Longitude of Second Point:    ");
        genrpt(m, lat2 * GCTP_R2D, "Latitude of Second Point:    ");
    }
    origin(m, lat_orig);
    offsetp(m, k.false_easting, k.false_northing);
}

// The latitudes each form refuses.
bool azimuth_form_refused(double lat_orig) {
    return std::fabs(lat_orig) <= GCTP_EPSLN || near_pole(lat_orig);
}
bool two_point_form_refused(double lat_orig, double lat1, double lat2) {
    return std::fabs(lat1 - lat2) <= GCTP_EPSLN || std::fabs(lat1) <= GCTP_EPSLN ||
           near_pole(lat1) || near_pole(lat_orig);
}

// The aposphere at the latitude of origin (Snyder 9-11 to 9-16), which both
// forms start from.
struct Aposphere {
    double e = 0.0;
    double com = 0.0, con = 0.0;
    double bl = 0.0;  // B
    double d = 0.0;   // D
    double f0 = 0.0;  // F
    double el = 0.0;  // E
};

Aposphere aposphere(double r_maj, double r_min, double lat_orig) {
    Aposphere ap;
    const double ratio = r_min / r_maj;
    const double es = 1.0 - ratio * ratio;
    ap.e = std::sqrt(es);
    double sin_p0, cos_p0;
    gctpsincos(lat_orig, &sin_p0, &cos_p0);
    ap.con = 1.0 - es * sin_p0 * sin_p0;
    ap.com = std::sqrt(1.0 - es);
    ap.bl = std::sqrt(1.0 + es * std::pow(cos_p0, 4.0) / (1.0 - es));
    const double ts = tsfnz(ap.e, lat_orig, sin_p0);
    ap.d = std::fabs(cos_p0) > GCTP_EPSLN ? ap.bl * ap.com / (cos_p0 * std::sqrt(ap.con)) : 1.0;
    // D >= 1 in exact arithmetic; rounding near the equator may dip below.
    const double root = ap.d * ap.d > 1.0 ? std::sqrt(ap.d * ap.d - 1.0) : 0.0;
    ap.f0 = ap.d + (lat_orig < 0.0 ? -root : root);
    ap.el = ap.f0 * std::pow(ts, ap.bl);
    return ap;
}

// The centre line through two points (Snyder 9-15 to 9-24): where it
// crosses the aposphere's equator, its azimuth there, and the rotation to the
// rectified grid.
struct CentreLine {
    double lon_origin = 0.0;
    double gamma = 0.0;
    double alpha = 0.0;
};

CentreLine two_point_line(const Aposphere& ap, double lon1, double lat1, double lon2, double lat2,
                          bool wrap) {
    CentreLine line;
    const double h = std::pow(tsfnz(ap.e, lat1, std::sin(lat1)), ap.bl);
    const double l = std::pow(tsfnz(ap.e, lat2, std::sin(lat2)), ap.bl);
    const double f = ap.el / h;
    const double g = 0.5 * (f - 1.0 / f);
    const double j = (ap.el * ap.el - l * h) / (ap.el * ap.el + l * h);
    const double p = (l - h) / (l + h);
    // Keep the two longitudes on the same side of the 180th meridian.
    double lon2_adj = lon2;
    const double dlon = lon1 - lon2;
    if (dlon < -GCTP_PI) lon2_adj -= GCTP_TWO_PI;
    if (dlon > GCTP_PI) lon2_adj += GCTP_TWO_PI;
    const double half = 0.5 * (lon1 + lon2_adj);
    line.lon_origin =
        wrap_lon(half - std::atan(j * std::tan(0.5 * ap.bl * (lon1 - lon2_adj)) / p) / ap.bl, wrap);
    line.gamma = std::atan(std::sin(ap.bl * wrap_lon(lon1 - line.lon_origin, wrap)) / g);
    line.alpha = asinz(ap.d * std::sin(line.gamma));
    return line;
}

// Shared by both initialisers; returns the status (0, 201 or 202).
long omer_setup(OmerConstants& k, const Init& init, double r_maj, double r_min, double scale_fact,
                double azimuth, double lon_orig, double lat_orig, double false_east,
                double false_north, double lon1, double lat1, double lon2, double lat2, long mode) {
    engine::Messages* m = init.messages;
    set_frame(k, r_maj, r_min, lon_orig, lat_orig, false_east, false_north);
    k.scale_factor = scale_fact;

    // Validity first, so a bad set never reaches the divisions below.
    if (mode != 0) {
        if (azimuth_form_refused(lat_orig)) {
            if (m) m->failure("omer-init", "Input data error");
            return 201;
        }
    } else if (two_point_form_refused(lat_orig, lat1, lat2)) {
        if (m) m->failure("omer-init", "Input data error");
        return 202;
    }

    const Aposphere ap = aposphere(r_maj, r_min, lat_orig);
    k.e = ap.e;
    k.bl = ap.bl;
    k.al = r_maj * ap.bl * scale_fact * ap.com / ap.con;
    k.el = ap.el;

    double gamma, alpha;
    if (mode != 0) {
        // Azimuth form: the centre line passes through (lon_orig, lat_orig)
        // with the given azimuth (Snyder 9-35 to 9-38).
        const double g = 0.5 * (ap.f0 - 1.0 / ap.f0);
        gamma = asinz(std::sin(azimuth) / ap.d);
        k.lon_origin = wrap_lon(lon_orig - asinz(g * std::tan(gamma)) / k.bl, init.wrap);
        alpha = azimuth;
    } else {
        const CentreLine line = two_point_line(ap, lon1, lat1, lon2, lat2, init.wrap);
        k.lon_origin = line.lon_origin;
        gamma = line.gamma;
        alpha = line.alpha;
    }
    gctpsincos(gamma, &k.sin_g, &k.cos_g);
    gctpsincos(alpha, &k.sin_alpha, &k.cos_alpha);

    omer_report(m, k, azimuth, lon_orig, lat_orig, lon1, lat1, lon2, lat2, mode);
    return 0;
}

long omer_forward(const OmerConstants& k, double lon, double lat, double* x, double* y,
                  const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_origin);
    double us, vs;
    if (!near_pole(lat)) {
        // Snyder 9-25 to 9-26, measured from the natural origin.
        const double q = k.el / std::pow(tsfnz(k.e, lat, std::sin(lat)), k.bl);
        const double s = 0.5 * (q - 1.0 / q);
        const double t = 0.5 * (q + 1.0 / q);
        const double v = std::sin(k.bl * dlon);
        const double u = (s * k.sin_g - v * k.cos_g) / t;
        if (std::fabs(std::fabs(u) - 1.0) <= GCTP_EPSLN) {
            call.failure("omer-for", "Point projects into infinity");
            return 205;
        }
        vs = 0.5 * k.al * std::log((1.0 - u) / (1.0 + u)) / k.bl;
        us = k.al / k.bl * std::atan2(s * k.cos_g + v * k.sin_g, std::cos(k.bl * dlon));
    } else {
        // Snyder 9-27: the poles map to finite points on the aposphere.
        const double g = lat >= 0.0 ? k.sin_g : -k.sin_g;
        vs = k.al / k.bl * std::log(std::tan(0.25 * GCTP_PI - 0.5 * std::asin(g)));
        us = k.al * lat / k.bl;
    }
    *x = vs * k.cos_alpha + us * k.sin_alpha + k.false_easting;
    *y = us * k.cos_alpha - vs * k.sin_alpha + k.false_northing;
    return 0;
}

long omer_inverse(const OmerConstants& k, double x, double y, double* lon, double* lat,
                  const engine::Call& call) {
    const double dx = x - k.false_easting;
    const double dy = y - k.false_northing;
    // Snyder 9-47 to 9-52.
    const double vs = dx * k.cos_alpha - dy * k.sin_alpha;
    const double us = dy * k.cos_alpha + dx * k.sin_alpha;
    const double q = std::exp(-k.bl * vs / k.al);
    const double s = 0.5 * (q - 1.0 / q);
    const double t = 0.5 * (q + 1.0 / q);
    const double v = std::sin(k.bl * us / k.al);
    const double u = (v * k.cos_g + s * k.sin_g) / t;
    if (std::fabs(std::fabs(u) - 1.0) <= GCTP_EPSLN) {
        *lon = k.lon_origin;
        *lat = u < 0.0 ? -GCTP_HALF_PI : GCTP_HALF_PI;
        return 0;
    }
    const double ts = std::pow(k.el / std::sqrt((1.0 + u) / (1.0 - u)), 1.0 / k.bl);
    long flag = 0;
    const double phi = phi2z(k.e, ts, &flag, call.messages);
    if (flag != 0) return flag;
    *lat = phi;
    *lon = call.adjust_lon(
        k.lon_origin - std::atan2(s * k.cos_g - v * k.sin_g, std::cos(k.bl * us / k.al)) / k.bl);
    return 0;
}

}  // namespace

long make_omer(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double scale_fact,
               double azimuth, double lon_orig, double lat_orig, double false_east,
               double false_north, double lon1, double lat1, double lon2, double lat2, long mode) {
    OmerConstants k;
    const long status = omer_setup(k, init, r_maj, r_min, scale_fact, azimuth, lon_orig, lat_orig,
                                   false_east, false_north, lon1, lat1, lon2, lat2, mode);
    if (status != 0) return status;
    *out = projection_of<omer_forward, omer_inverse>(HOM, k);
    return 0;
}

bool gctp_hotine_centre(double r_major, double r_minor, double lat_origin, double lon1,
                        double lat1, double lon2, double lat2, double* lon_centre,
                        double* azimuth) {
    if (two_point_form_refused(lat_origin, lat1, lat2)) return false;
    const Aposphere ap = aposphere(r_major, r_minor, lat_origin);
    // The engine's wrap, as the entry points set it up.
    const bool wrap = get_lon_adjust() != 0;
    const CentreLine line = two_point_line(ap, lon1, lat1, lon2, lat2, wrap);
    *azimuth = line.alpha;
    // The azimuth form's longitude of origin (Snyder 9-36) solved for the centre.
    const double g0 = 0.5 * (ap.f0 - 1.0 / ap.f0);
    *lon_centre = wrap_lon(line.lon_origin + asinz(g0 * std::tan(line.gamma)) / ap.bl, wrap);
    return std::isfinite(*lon_centre) && std::isfinite(*azimuth);
}
