// Lambert Azimuthal Equal Area (code 11) on the sphere, both directions,
// after Snyder chapter 24.
#include <cmath>
#include <cstdio>

#include "gctp/azimuthal.h"
#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct LamazState {
    double r = 0.0;
    AzimuthalCentre centre;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local LamazState lamaz_fwd;
thread_local LamazState lamaz_inv;

void lamaz_setup(LamazState& k, double r, double center_long, double center_lat, double false_east,
                 double false_north) {
    k.r = r;
    k.centre = azimuthal_centre(center_long, center_lat);
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("LAMBERT AZIMUTHAL EQUAL-AREA");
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
    const LamazState& k = lamaz_fwd;
    const AzimuthalTerms t = azimuthal_terms(k.centre, lon, lat);
    // Only the antipode itself has no single image: it is the whole
    // bounding circle.
    if (t.cos_c <= -1.0) {
        char mess[80];
        std::snprintf(mess, sizeof mess, "Point projects to a circle of radius = %f\n", 2.0 * k.r);
        p_error(mess, "lamaz-forward");
        return 113;
    }
    const double ksp = std::sqrt(2.0 / (1.0 + t.cos_c));
    *x = k.false_easting + k.r * ksp * t.east;
    *y = k.false_northing + k.r * ksp * t.north;
    return 0;
}

long lamazinv(double x, double y, double* lon, double* lat) {
    const LamazState& k = lamaz_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    const double half = rh / (2.0 * k.r);
    if (half > 1.0) {
        p_error("Input data error", "lamaz-inverse");
        return 115;
    }
    if (rh <= GCTP_EPSLN) {
        *lon = k.centre.lon;
        *lat = k.centre.lat;
        return 0;
    }
    const double c = 2.0 * asinz(half);
    azimuthal_inverse(k.centre, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
