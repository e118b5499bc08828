// Lambert Azimuthal Equal Area (code 11) on the sphere, both directions,
// after Snyder chapter 24.
#include <cmath>
#include <cstdio>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Maps a sphere to a plane with areas kept, and back. Each initialiser fills the frame of its own
// direction, and that direction's point function reads it, so the matching initialiser must run
// first. The frames are per thread, so an initialiser has to be called on every thread that
// projects points.
thread_local AzimuthalFrame lamaz_fwd;
thread_local AzimuthalFrame lamaz_inv;

void lamaz_setup(AzimuthalFrame& k, double r, double center_long, double center_lat,
                 double false_east, double false_north) {
    set_azimuthal_frame(k, r, center_long, center_lat, false_east, false_north);

    report_title(LAMAZ);
    radius(r);
    cenlon(center_long);
    cenlat(center_lat);
    offsetp(false_east, false_north);
}

}  // namespace

long lamazforint(double r, double center_long, double center_lat, double false_east,
                 double false_north) {
    gctp_note_init(GCTP_FORWARD, LAMAZ);
    lamaz_setup(lamaz_fwd, r, center_long, center_lat, false_east, false_north);
    return 0;
}

long lamazinvint(double r, double center_long, double center_lat, double false_east,
                 double false_north) {
    gctp_note_init(GCTP_INVERSE, LAMAZ);
    lamaz_setup(lamaz_inv, r, center_long, center_lat, false_east, false_north);
    return 0;
}

long lamazfor(double lon, double lat, double* x, double* y) {
    const AzimuthalFrame& k = lamaz_fwd;
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat);
    // Only the antipode itself has no single image: it is the whole
    // bounding circle.
    if (t.cos_c <= -1.0) {
        char mess[80];
        std::snprintf(mess, sizeof mess, "Point projects to a circle of radius = %f\n",
                      2.0 * k.r_major);
        p_error(mess, "lamaz-forward");
        return 113;
    }
    // Grows from 1 at the centre (cos_c = 1) to about 1.414 at 90 degrees (cos_c = 0) and without
    // bound towards the antipode, hence the earlier return there.
    const double ksp = std::sqrt(2.0 / (1.0 + t.cos_c));
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long lamazinv(double x, double y, double* lon, double* lat) {
    const AzimuthalFrame& k = lamaz_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // Since rh = 2R sin(c/2), this is the sine of half the angular distance c. For rh = 1.414 R it
    // is 0.707, giving c = 90 degrees; above 1 the point lies outside the bounding circle.
    const double half = rh / (2.0 * k.r_major);
    if (half > 1.0) {
        p_error("Input data error", "lamaz-inverse");
        return 115;
    }
    // The centre has no direction to resolve, so its own coordinates are the answer.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    const double c = 2.0 * asinz(half);
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
