// Orthographic (code 14) on the sphere, both directions, after Snyder
// chapter 20.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

void orth_setup(AzimuthalFrame& k, engine::Messages* m, double r_maj, double center_lon,
                double center_lat, double false_east, double false_north) {
    set_azimuthal_frame(k, r_maj, center_lon, center_lat, false_east, false_north);

    report_title(m, ORTHO);
    radius(m, r_maj);
    cenlon(m, center_lon);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

long orth_for(const AzimuthalFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    // The shared terms are for a unit sphere, so only the radius and the false offsets remain to
    // be applied; x and y stay untouched when the point is refused.
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat, call);
    // The far hemisphere is hidden; its edge still projects.
    if (t.cos_c < 0.0 && std::fabs(t.cos_c) > GCTP_EPSLN) {
        call.failure("orth-for", "Point can not be projected");
        return 143;
    }
    *x = k.false_easting + k.r_major * t.east;
    *y = k.false_northing + k.r_major * t.north;
    return 0;
}

long orth_inv(const AzimuthalFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // In this projection the whole visible hemisphere falls within one radius of the centre. The
    // 1.0e-7 slack admits rim points that rounding pushed slightly outside.
    if (rh > k.r_major + 1.0e-7) {
        call.failure("orth-inv", "Input data error");
        return 145;
    }
    // At the centre itself no direction is defined, so the answer is given directly and
    // azimuthal_inverse is not asked with a distance near zero.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // Plane distance is radius times sin(c): half a radius gives sin_c 0.5 and cos_c about 0.866.
    // Rim points let through by the slack are held at 1.0, otherwise the square root below would
    // turn into NaN.
    const double sin_c = rh >= k.r_major ? 1.0 : rh / k.r_major;
    const double cos_c = std::sqrt(1.0 - sin_c * sin_c);
    azimuthal_inverse(k, x, y, rh, sin_c, cos_c, lon, lat, call);
    return 0;
}

}  // namespace

long make_orth(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
               double center_lat, double false_east, double false_north) {
    AzimuthalFrame k;
    orth_setup(k, init.messages, r_maj, center_lon, center_lat, false_east, false_north);
    *out = projection_of<orth_for, orth_inv>(ORTHO, k);
    return 0;
}
