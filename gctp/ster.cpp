// Stereographic (code 10) on the sphere, both directions, after Snyder
// chapter 21 and the general azimuthal inverse of chapter 20.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Fills the frame first, then reports radius, centre and offsets from the same arguments.
// make_ster relies on that order, as it hands the finished frame on to the projection.
void ster_setup(AzimuthalFrame& k, engine::Messages* m, double r_maj, double center_lon,
                double center_lat, double false_east, double false_north) {
    set_azimuthal_frame(k, r_maj, center_lon, center_lat, false_east, false_north);

    report_title(m, STEREO);
    radius(m, r_maj);
    cenlon(m, center_lon);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

long ster_for(const AzimuthalFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat, call);
    // The antipode of the centre goes to infinity.
    if (std::fabs(t.cos_c + 1.0) <= GCTP_EPSLN) {
        call.failure("ster-for", "Point projects into infinity");
        return 103;
    }
    // This factor is 1 at the centre (cos_c = 1) and 2 at 90 degrees from it (cos_c = 0), and it
    // grows without bound towards the antipode, which is why the test above must come first.
    const double ksp = 2.0 / (1.0 + t.cos_c);
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long ster_inv(const AzimuthalFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // The centre has no direction from itself, so its own coordinates are returned directly.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // Inverts rh = 2 R tan(c / 2), the distance the forward formula gives. With rh = 2 R the
    // arctangent is 45 degrees and c is 90, matching the factor of 2 there.
    const double c = 2.0 * std::atan(rh / (2.0 * k.r_major));
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat, call);
    return 0;
}

}  // namespace

long make_ster(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
               double center_lat, double false_east, double false_north) {
    AzimuthalFrame k;
    ster_setup(k, init.messages, r_maj, center_lon, center_lat, false_east, false_north);
    *out = projection_of<ster_for, ster_inv>(STEREO, k);
    return 0;
}
