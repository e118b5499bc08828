// Polyconic (code 7), both directions, after Snyder chapter 18 for the
// ellipsoid.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Latitudes (and meridian distances) this close to 0 take the equator's
// limiting form, where the general one divides by sin(lat).
constexpr double EQUATOR_TOL = 1.0e-7;

struct PolyState : ProjFrame {
    double e = 0.0, es = 0.0;
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    double ml0 = 0.0;  // meridian distance of the origin on a unit semi-major axis
};

void poly_setup(PolyState& k, engine::Messages* m, double r_maj, double r_min, double center_lon,
                double center_lat, double false_east, double false_north) {
    set_frame(k, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    const double ratio = r_min / r_maj;
    k.es = 1.0 - ratio * ratio;
    k.e = std::sqrt(k.es);
    k.e0 = e0fn(k.es);
    k.e1 = e1fn(k.es);
    k.e2 = e2fn(k.es);
    k.e3 = e3fn(k.es);
    k.ml0 = mlfn(k.e0, k.e1, k.e2, k.e3, center_lat);

    report_title(m, POLYC);
    radius2(m, r_maj, r_min);
    cenlonmer(m, center_lon);
    origin(m, center_lat);
    offsetp(m, false_east, false_north);
}

long poly_for(const PolyState& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const double dl = call.adjust_lon(lon - k.lon_center);
    if (std::fabs(lat) <= EQUATOR_TOL) {
        *x = k.false_easting + k.r_major * dl;
        *y = k.false_northing - k.r_major * k.ml0;
        return 0;
    }
    double sin_phi, cos_phi;
    gctpsincos(lat, &sin_phi, &cos_phi);
    const double ml = mlfn(k.e0, k.e1, k.e2, k.e3, lat);
    const double ms = msfnz(k.e, sin_phi, cos_phi);
    const double con = dl * sin_phi;
    *x = k.false_easting + k.r_major * ms * std::sin(con) / sin_phi;
    *y = k.false_northing + k.r_major * (ml - k.ml0 + ms * (1.0 - std::cos(con)) / sin_phi);
    return 0;
}

long poly_inv(const PolyState& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double al = k.ml0 + y / k.r_major;
    if (std::fabs(al) <= EQUATOR_TOL) {
        // Deliberately not wrapped: the caller gets the longitude as computed.
        *lon = x / k.r_major + k.lon_center;
        *lat = 0.0;
        return 0;
    }
    const double xa = x / k.r_major;
    const double b = al * al + xa * xa;
    double c = 0.0;
    double phi = 0.0;
    if (phi4z(k.es, k.e0, k.e1, k.e2, k.e3, al, b, &c, &phi, call.messages) != 0) return 74;
    // The iteration's c belongs to the latitude before its last step; take it
    // at the converged latitude so the longitude is as precise as the latitude.
    const double sin_phi = std::sin(phi);
    c = std::tan(phi) * std::sqrt(1.0 - k.es * sin_phi * sin_phi);
    *lat = phi;
    *lon = call.adjust_lon(asinz(xa * c) / sin_phi + k.lon_center);
    return 0;
}

}  // namespace

long make_poly(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double center_lon,
               double center_lat, double false_east, double false_north) {
    PolyState k;
    poly_setup(k, init.messages, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    *out = projection_of<poly_for, poly_inv>(POLYC, k);
    return 0;
}
