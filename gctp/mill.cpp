// Miller Cylindrical (code 18) on the sphere, both directions, after Snyder
// chapter 11.
#include <cmath>

#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct MillState {
    double r = 0.0;
    double center_lon = 0.0;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local MillState mill_fwd;
thread_local MillState mill_inv;

void mill_setup(MillState& k, double r, double center_long, double false_east, double false_north) {
    k.r = r;
    k.center_lon = center_long;
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("MILLER CYLINDRICAL");
    radius(r);
    cenlonmer(center_long);
    offsetp(false_east, false_north);
}

}  // namespace

long millforint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_FORWARD, MILLER);
    mill_setup(mill_fwd, r, center_long, false_east, false_north);
    return 0;
}

long millinvint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_INVERSE, MILLER);
    mill_setup(mill_inv, r, center_long, false_east, false_north);
    return 0;
}

long millfor(double lon, double lat, double* x, double* y) {
    const MillState& k = mill_fwd;
    const double dlon = adjust_lon(lon - k.center_lon);
    *x = k.false_easting + k.r * dlon;
    *y = k.false_northing + k.r * std::log(std::tan(0.25 * GCTP_PI + 0.4 * lat)) / 0.8;
    return 0;
}

long millinv(double x, double y, double* lon, double* lat) {
    const MillState& k = mill_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    *lon = adjust_lon(k.center_lon + x / k.r);
    *lat = 2.5 * std::atan(std::exp(0.8 * y / k.r)) - 0.625 * GCTP_PI;
    return 0;
}
