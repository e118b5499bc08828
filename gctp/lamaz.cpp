// Lambert Azimuthal Equal Area (code 11) on the sphere, both directions,
// after Snyder chapter 24.
#include <cmath>
#include <cstdio>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

void lamaz_setup(AzimuthalFrame& k, engine::Messages* m, double r, double center_long,
                 double center_lat, double false_east, double false_north) {
    // The report calls below print the same values that go into the frame, so each argument has to
    // reach both places.
    set_azimuthal_frame(k, r, center_long, center_lat, false_east, false_north);

    report_title(m, LAMAZ);
    radius(m, r);
    cenlon(m, center_long);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

long lamaz_for(const AzimuthalFrame& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat, call);
    // Only the antipode itself has no single image: it is the whole
    // bounding circle.
    if (t.cos_c <= -1.0) {
        char mess[80];
        // The distance from the centre is 2R sin(c/2), which reaches 2R at c = 180 degrees. That
        // is the circle reported here.
        std::snprintf(mess, sizeof mess, "Point projects to a circle of radius = %f\n",
                      2.0 * k.r_major);
        call.failure("lamaz-forward", mess);
        return 113;
    }
    // The antipode test above keeps the divisor positive. At the centre cos_c = 1 gives ksp = 1,
    // and at 90 degrees cos_c = 0 gives 1.4142.
    const double ksp = std::sqrt(2.0 / (1.0 + t.cos_c));
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long lamaz_inv(const AzimuthalFrame& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // This undoes rh = 2R sin(c/2), so half is sin(c/2). A value above 1 lies outside the bounding
    // circle and has no arcsine, while the rim itself, half = 1, passes.
    const double half = rh / (2.0 * k.r_major);
    if (half > 1.0) {
        call.failure("lamaz-inverse", "Input data error");
        return 115;
    }
    // At the centre x and y give no direction to work from, so the origin is returned directly.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // With rh = 1.4142 R, half is 0.7071 and c comes out as 90 degrees.
    const double c = 2.0 * asinz(half);
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat, call);
    return 0;
}

}  // namespace

long make_lamaz(const Init& init, ProjectionPtr* out, double r, double center_long,
                double center_lat, double false_east, double false_north) {
    AzimuthalFrame k;
    lamaz_setup(k, init.messages, r, center_long, center_lat, false_east, false_north);
    *out = projection_of<lamaz_for, lamaz_inv>(LAMAZ, k);
    return 0;
}
