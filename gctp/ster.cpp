// Stereographic (code 10) on the sphere, both directions, after Snyder
// chapter 21 and the general azimuthal inverse of chapter 20.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct SterState {
    double r = 0.0;
    AzimuthalCentre centre;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local SterState ster_fwd;
thread_local SterState ster_inv;

void ster_setup(SterState& k, double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    k.r = r_maj;
    k.centre = azimuthal_centre(center_lon, center_lat);
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("STEREOGRAPHIC");
    radius(r_maj);
    cenlon(center_lon);
    cenlat(center_lat);
    offsetp(false_east, false_north);
}

}  // namespace

long sterforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_FORWARD, STEREO);
    ster_setup(ster_fwd, r_maj, center_lon, center_lat, false_east, false_north);
    return 0;
}

long sterinvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_INVERSE, STEREO);
    ster_setup(ster_inv, r_maj, center_lon, center_lat, false_east, false_north);
    return 0;
}

long sterfor(double lon, double lat, double* x, double* y) {
    const SterState& k = ster_fwd;
    const AzimuthalTerms t = azimuthal_terms(k.centre, lon, lat);
    // The antipode of the centre goes to infinity.
    if (std::fabs(t.cos_c + 1.0) <= GCTP_EPSLN) {
        p_error("Point projects into infinity", "ster-for");
        return 103;
    }
    const double ksp = 2.0 / (1.0 + t.cos_c);
    *x = k.false_easting + k.r * ksp * t.east;
    *y = k.false_northing + k.r * ksp * t.north;
    return 0;
}

long sterinv(double x, double y, double* lon, double* lat) {
    const SterState& k = ster_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    if (rh <= GCTP_EPSLN) {
        *lon = k.centre.lon;
        *lat = k.centre.lat;
        return 0;
    }
    const double c = 2.0 * std::atan(rh / (2.0 * k.r));
    azimuthal_inverse(k.centre, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
