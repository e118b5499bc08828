// Wagner VII (code 29) on the sphere, both directions: the equatorial
// Lambert azimuthal equal-area map of (longitude / 3, psi) with
// sin psi = sin 65 degrees sin latitude, stretched to an equal-area whole
// (Snyder, An Album of Map Projections).
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// sin 65 degrees exactly; Snyder prints it rounded as 0.90631.
const double kSinPsi = std::sin(65.0 * GCTP_D2R);
constexpr double kXScale = 2.66723;
constexpr double kYScale = 1.24104;

void wvii_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
                double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, WAGVII);
    radius(m, r);
    cenlon(m, center_long);
    offsetp(m, false_east, false_north);
}

long wvii_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    const double s = kSinPsi * std::sin(lat);
    const double c0 = std::sqrt(1.0 - s * s);
    const double c1 = std::sqrt(2.0 / (1.0 + c0 * std::cos(dlon / 3.0)));
    *x = k.false_easting + kXScale * k.r_major * c0 * c1 * std::sin(dlon / 3.0);
    *y = k.false_northing + kYScale * k.r_major * s * c1;
    return 0;
}

long wvii_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    // Back to the azimuthal map on the unit sphere.
    const double ux = (x - k.false_easting) / (kXScale * k.r_major);
    const double uy = (y - k.false_northing) / (kYScale * k.r_major);
    const double rho = std::sqrt(ux * ux + uy * uy);
    if (rho <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = 0.0;
        return 0;
    }
    const double c = 2.0 * asinz(0.5 * rho);
    const double sin_c = std::sin(c);
    *lat = asinz(uy * sin_c / (rho * kSinPsi));
    *lon = call.adjust_lon(k.lon_center + 3.0 * std::atan2(ux * sin_c, rho * std::cos(c)));
    return 0;
}

}  // namespace

long make_wvii(const Init& init, ProjectionPtr* out, double r, double center_long,
               double false_east, double false_north) {
    ProjFrame k;
    wvii_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<wvii_for, wvii_inv>(WAGVII, k);
    return 0;
}
