// Gnomonic (code 13) on the sphere, both directions, after Snyder chapter
// 22.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct GnomState {
    double r = 0.0;
    AzimuthalCentre centre;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local GnomState gnom_fwd;
thread_local GnomState gnom_inv;

void gnom_setup(GnomState& k, double r, double center_long, double center_lat, double false_east,
                double false_north) {
    k.r = r;
    k.centre = azimuthal_centre(center_long, center_lat);
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("GNOMONIC");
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
    const GnomState& k = gnom_fwd;
    const AzimuthalTerms t = azimuthal_terms(k.centre, lon, lat);
    // Only the hemisphere around the centre has an image.
    if (t.cos_c <= 0.0) {
        p_error("Point projects into infinity", "gnomfor-conv");
        return 133;
    }
    const double ksp = 1.0 / t.cos_c;
    *x = k.false_easting + k.r * ksp * t.east;
    *y = k.false_northing + k.r * ksp * t.north;
    return 0;
}

long gnominv(double x, double y, double* lon, double* lat) {
    const GnomState& k = gnom_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    if (rh <= GCTP_EPSLN) {
        *lon = k.centre.lon;
        *lat = k.centre.lat;
        return 0;
    }
    const double c = std::atan(rh / k.r);
    azimuthal_inverse(k.centre, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
