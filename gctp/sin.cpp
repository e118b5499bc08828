// Sinusoidal (code 16) on the sphere, both directions, after Snyder
// chapter 30.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Separate records let a thread run both directions with different parameters; setting up one
// leaves the other untouched.
thread_local ProjFrame sin_fwd;
thread_local ProjFrame sin_inv;

void sin_setup(ProjFrame& k, double r, double center_long, double false_east, double false_north) {
    // The radius is passed for both axes because the figure is a sphere.
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(SNSOID);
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
    const ProjFrame& k = sin_fwd;
    // The difference is wrapped before scaling: centre 170 and longitude -170 degrees differ by
    // -340, which becomes 20, so the point lands just east of the centre.
    const double dlon = adjust_lon(lon - k.lon_center);
    *x = k.false_easting + k.r_major * dlon * std::cos(lat);
    *y = k.false_northing + k.r_major * lat;
    return 0;
}

long sininv(double x, double y, double* lon, double* lat) {
    const ProjFrame& k = sin_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double phi = y / k.r_major;
    // y alone fixes the latitude. With a radius of 6000000, y = 9500000 gives 1.583, beyond half
    // pi (1.571), so it is refused before lon or lat is written.
    if (std::fabs(phi) > GCTP_HALF_PI) {
        p_error("Input data error", "sinusoidal-inverse");
        return 164;
    }
    *lat = phi;
    // At a pole every longitude is the same point.
    if (std::fabs(std::fabs(phi) - GCTP_HALF_PI) > GCTP_EPSLN)
        *lon = adjust_lon(k.lon_center + x / (k.r_major * std::cos(phi)));
    else
        *lon = k.lon_center;
    return 0;
}
