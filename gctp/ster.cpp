// Stereographic (code 10) on the sphere, both directions, after Snyder
// chapter 21 and the general azimuthal inverse of chapter 20.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Each direction has its own frame, one per thread, so setting up one leaves the other unchanged.
// A thread must call sterforint before sterfor, and sterinvint before sterinv.
thread_local AzimuthalFrame ster_fwd;
thread_local AzimuthalFrame ster_inv;

void ster_setup(AzimuthalFrame& k, double r_maj, double center_lon, double center_lat,
                double false_east, double false_north) {
    set_azimuthal_frame(k, r_maj, center_lon, center_lat, false_east, false_north);

    report_title(STEREO);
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
    const AzimuthalFrame& k = ster_fwd;
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat);
    // The antipode of the centre goes to infinity.
    if (std::fabs(t.cos_c + 1.0) <= GCTP_EPSLN) {
        // This return leaves *x and *y unwritten, so callers must check the status before using
        // them.
        p_error("Point projects into infinity", "ster-for");
        return 103;
    }
    // The divisor is near zero only at the antipode, already excluded above. ksp is 1 at the
    // centre (cos_c = 1) and 2 at 90 degrees from it (cos_c = 0).
    const double ksp = 2.0 / (1.0 + t.cos_c);
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long sterinv(double x, double y, double* lon, double* lat) {
    const AzimuthalFrame& k = ster_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // At the centre itself the offset has no direction to work from, so the centre's coordinates
    // are returned directly.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // Inverts rh = 2 R tan(c / 2): rh = 2 R gives atan(1), 45 degrees, so c is 90 degrees.
    const double c = 2.0 * std::atan(rh / (2.0 * k.r_major));
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
