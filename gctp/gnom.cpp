// Gnomonic (code 13) on the sphere, both directions, after Snyder chapter
// 22.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Each direction has its own record, and each thread its own pair. Initialising the inverse leaves
// the forward constants alone, and a thread must run the matching initialiser itself before it
// converts points.
thread_local AzimuthalFrame gnom_fwd;
thread_local AzimuthalFrame gnom_inv;

void gnom_setup(AzimuthalFrame& k, double r, double center_long, double center_lat,
                double false_east, double false_north) {
    set_azimuthal_frame(k, r, center_long, center_lat, false_east, false_north);

    report_title(GNOMON);
    radius(r);
    cenlon(center_long);
    cenlat(center_lat);
    offsetp(false_east, false_north);
}

}  // namespace

long gnomforint(double r, double center_long, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_FORWARD, GNOMON);
    gnom_setup(gnom_fwd, r, center_long, center_lat, false_east, false_north);
    return 0;
}

long gnominvint(double r, double center_long, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_INVERSE, GNOMON);
    gnom_setup(gnom_inv, r, center_long, center_lat, false_east, false_north);
    return 0;
}

long gnomfor(double lon, double lat, double* x, double* y) {
    const AzimuthalFrame& k = gnom_fwd;
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat);
    // Only the hemisphere around the centre has an image.
    if (t.cos_c <= 0.0) {
        p_error("Point projects into infinity", "gnomfor-conv");
        return 133;
    }
    // The factor is 2 at 60 degrees from the centre, where cos_c is 0.5, and grows without bound
    // towards 90 degrees, so the test above has to come first.
    const double ksp = 1.0 / t.cos_c;
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long gnominv(double x, double y, double* lon, double* lat) {
    const AzimuthalFrame& k = gnom_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // The centre has no direction to follow, so it is answered directly. The tolerance is in map
    // units, like rh.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // On the map tan c = rh / R, so rh equal to the radius means 45 degrees. The arctangent
    // accepts any ratio, which is why this direction has no error return.
    const double c = std::atan(rh / k.r_major);
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
