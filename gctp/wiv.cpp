// Wagner IV (code 28) on the sphere, both directions: the Mollweide
// construction with the pole lines at theta = 60 degrees (Snyder, An Album
// of Map Projections).
#include <cmath>

#include "gctp/gctp_internal.h"
#include "gctp/pseudocyl.h"

namespace {

// The constants follow from the construction itself (Snyder prints them
// rounded as 0.86310 and 1.56548): pole lines at theta = 60 degrees,
// 2 theta + sin 2 theta = C sin(latitude) with C = 2 pi / 3 + sqrt(3) / 2,
// equal area (x scale times y scale = 4 / C) and an equator twice as long
// as the central meridian.
const double kAreaConstant = 2.0 * GCTP_PI / 3.0 + std::sqrt(3.0) / 2.0;
const double kYScale = std::sqrt(4.0 * GCTP_PI / (std::sqrt(3.0) * kAreaConstant));
const double kXScale = std::sqrt(3.0) * kYScale / GCTP_PI;
constexpr int kPatience = 30;
constexpr int kMaxSteps = 100;

void wiv_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
               double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, WAGIV);
    radius(m, r);
    cenlon(m, center_long);
    offsetp(m, false_east, false_north);
}

long wiv_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    const AuxiliaryAngle aux = auxiliary_angle(kAreaConstant * std::sin(lat), kMaxSteps);
    // A slow iteration is only reported; the point is projected regardless.
    for (int i = kPatience; i < aux.steps; ++i)
        call.failure("wagneriv-forward", "Iteration failed to converge");
    const double theta = 0.5 * aux.t;
    *x = k.false_easting + kXScale * k.r_major * dlon * std::cos(theta);
    *y = k.false_northing + kYScale * k.r_major * std::sin(theta);
    return 0;
}

long wiv_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double theta = asinz(y / (kYScale * k.r_major));
    *lon = call.adjust_lon(k.lon_center + x / (kXScale * k.r_major * std::cos(theta)));
    *lat = asinz((2.0 * theta + std::sin(2.0 * theta)) / kAreaConstant);
    return 0;
}

}  // namespace

long make_wiv(const Init& init, ProjectionPtr* out, double r, double center_long, double false_east,
              double false_north) {
    ProjFrame k;
    wiv_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<wiv_for, wiv_inv>(WAGIV, k);
    return 0;
}
