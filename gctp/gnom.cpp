// Gnomonic (code 13) on the sphere, both directions, after Snyder chapter
// 22.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Builds and runs a perspective map in which a point at angular distance c from the centre lands
// at radius r tan c. gnom_setup fills the shared azimuthal frame and reports the parameters, then
// make_gnom copies that frame into the projection with the two transforms. Both directions leave
// the spherical trigonometry to the azimuthal helpers and supply just the radial law.
void gnom_setup(AzimuthalFrame& k, engine::Messages* m, double r, double center_long,
                double center_lat, double false_east, double false_north) {
    set_azimuthal_frame(k, r, center_long, center_lat, false_east, false_north);

    report_title(m, GNOMON);
    radius(m, r);
    cenlon(m, center_long);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

long gnom_for(const AzimuthalFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat, call);
    // Only the hemisphere around the centre has an image.
    if (t.cos_c <= 0.0) {
        call.failure("gnomfor-conv", "Point projects into infinity");
        return 133;
    }
    // With cos_c = 0.5, 60 degrees out, the factor is 2 and the radius is 2 sin 60 = 1.732 sphere
    // radii, which is tan 60.
    const double ksp = 1.0 / t.cos_c;
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long gnom_inv(const AzimuthalFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // The centre has no direction to invert, so its coordinates are returned directly.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    const double c = std::atan(rh / k.r_major);
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat, call);
    return 0;
}

}  // namespace

long make_gnom(const Init& init, ProjectionPtr* out, double r, double center_long,
               double center_lat, double false_east, double false_north) {
    AzimuthalFrame k;
    gnom_setup(k, init.messages, r, center_long, center_lat, false_east, false_north);
    *out = projection_of<gnom_for, gnom_inv>(GNOMON, k);
    return 0;
}
