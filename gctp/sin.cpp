// Sinusoidal (code 16) on the sphere, both directions, after Snyder
// chapter 30.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// The sphere needs nothing beyond the common frame, so r goes in for both axes and the centre
// latitude is 0.
void sin_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
               double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, SNSOID);
    radius(m, r);
    cenlonmer(m, center_long);
    offsetp(m, false_east, false_north);
}

long sin_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    // x grows in proportion to this difference, so it has to be adjusted before it is scaled, not
    // after.
    const double dlon = call.adjust_lon(lon - k.lon_center);
    *x = k.false_easting + k.r_major * dlon * std::cos(lat);
    *y = k.false_northing + k.r_major * lat;
    return 0;
}

long sin_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double phi = y / k.r_major;
    // y may reach a quarter of the circumference either way: with r = 6,000,000 m that is about
    // 9,424,778 m. Beyond it there is no latitude, so 164 is returned with *lat and *lon
    // unwritten.
    if (std::fabs(phi) > GCTP_HALF_PI) {
        call.failure("sinusoidal-inverse", "Input data error");
        return 164;
    }
    *lat = phi;
    // At a pole every longitude is the same point.
    if (std::fabs(std::fabs(phi) - GCTP_HALF_PI) > GCTP_EPSLN)
        *lon = call.adjust_lon(k.lon_center + x / (k.r_major * std::cos(phi)));
    else
        *lon = k.lon_center;
    return 0;
}

}  // namespace

long make_sin(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north) {
    ProjFrame k;
    sin_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<sin_for, sin_inv>(SNSOID, k);
    return 0;
}
