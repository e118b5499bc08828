// Sinusoidal (code 16) on the sphere, both directions, after Snyder
// chapter 30.
#include <cmath>

#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct SinState {
    double r = 0.0;
    double center_lon = 0.0;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local SinState sin_fwd;
thread_local SinState sin_inv;

void sin_setup(SinState& k, double r, double center_long, double false_east, double false_north) {
    k.r = r;
    k.center_lon = center_long;
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("SINUSOIDAL");
    radius(r);
    cenlonmer(center_long);
    offsetp(false_east, false_north);
}

}  // namespace

long sinforint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_FORWARD, SNSOID);
    sin_setup(sin_fwd, r, center_long, false_east, false_north);
    return 0;
}

long sininvint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_INVERSE, SNSOID);
    sin_setup(sin_inv, r, center_long, false_east, false_north);
    return 0;
}

long sinfor(double lon, double lat, double* x, double* y) {
    const SinState& k = sin_fwd;
    const double dlon = adjust_lon(lon - k.center_lon);
    *x = k.false_easting + k.r * dlon * std::cos(lat);
    *y = k.false_northing + k.r * lat;
    return 0;
}

long sininv(double x, double y, double* lon, double* lat) {
    const SinState& k = sin_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double phi = y / k.r;
    if (std::fabs(phi) > GCTP_HALF_PI) {
        p_error("Input data error", "sinusoidal-inverse");
        return 164;
    }
    *lat = phi;
    // At a pole every longitude is the same point.
    if (std::fabs(std::fabs(phi) - GCTP_HALF_PI) > GCTP_EPSLN)
        *lon = adjust_lon(k.center_lon + x / (k.r * std::cos(phi)));
    else
        *lon = k.center_lon;
    return 0;
}
