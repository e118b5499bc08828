// Hammer (code 27) on the sphere, both directions: the equatorial Lambert
// azimuthal equal-area map of the half longitude, doubled in x.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

void ham_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
               double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, HAMMER);
    radius(m, r);
    cenlon(m, center_long);
    offsetp(m, false_east, false_north);
}

long ham_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    double sin_phi, cos_phi;
    gctpsincos(lat, &sin_phi, &cos_phi);
    const double fac = k.r_major / std::sqrt(1.0 + cos_phi * std::cos(0.5 * dlon));
    *x = k.false_easting + fac * 2.0 * std::sqrt(2.0) * cos_phi * std::sin(0.5 * dlon);
    *y = k.false_northing + fac * std::sqrt(2.0) * sin_phi;
    return 0;
}

long ham_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    const double ux = (x - k.false_easting) / k.r_major;
    const double uy = (y - k.false_northing) / k.r_major;
    // z of the azimuthal map; outside the bounding ellipse it would be
    // imaginary, so such points go to the ellipse.
    const double zsq = 1.0 - ux * ux / 16.0 - uy * uy / 4.0;
    const double z = std::sqrt(zsq > 0.0 ? zsq : 0.0);
    *lon = call.adjust_lon(k.lon_center + 2.0 * std::atan2(z * ux, 2.0 * (2.0 * z * z - 1.0)));
    *lat = asinz(z * uy);
    return 0;
}

}  // namespace

long make_ham(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north) {
    ProjFrame k;
    ham_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<ham_for, ham_inv>(HAMMER, k);
    return 0;
}
