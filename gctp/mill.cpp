// Miller Cylindrical (code 18) on the sphere, both directions, after Snyder
// chapter 11.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Maps a sphere to a cylinder whose poles stay at a finite height, and back. Each direction has
// its own per-thread frame, which its initialiser must fill before the point function is called.
thread_local ProjFrame mill_fwd;
thread_local ProjFrame mill_inv;

void mill_setup(ProjFrame& k, double r, double center_long, double false_east, double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(MILLER);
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
    const ProjFrame& k = mill_fwd;
    // Wrapping keeps x within half the map's width of the central meridian. In y, the factor 0.4
    // holds the tangent's angle to 81 degrees at the pole, so y ends at log(6.314) / 0.8 = 2.303
    // R.
    const double dlon = adjust_lon(lon - k.lon_center);
    *x = k.false_easting + k.r_major * dlon;
    *y = k.false_northing + k.r_major * std::log(std::tan(0.25 * GCTP_PI + 0.4 * lat)) / 0.8;
    return 0;
}

long millinv(double x, double y, double* lon, double* lat) {
    const ProjFrame& k = mill_inv;
    x -= k.false_easting;
    // The latitude formula inverts the forward one: y = 0 gives 2.5 * 45 - 112.5 = 0 degrees, and
    // y = 2.303 R gives 2.5 * 81 - 112.5 = 90.
    y -= k.false_northing;
    *lon = adjust_lon(k.lon_center + x / k.r_major);
    *lat = 2.5 * std::atan(std::exp(0.8 * y / k.r_major)) - 0.625 * GCTP_PI;
    return 0;
}
