// Mollweide (code 25) on the sphere, both directions, after Snyder chapter
// 31.
#include <cmath>

#include "gctp/gctp_internal.h"
#include "gctp/pseudocyl.h"

namespace {

// Both directions share these factors, so they must change together. They make the whole map 4
// sqrt(2) r wide and 2 sqrt(2) r high.
const double kXScale = 2.0 * std::sqrt(2.0) / GCTP_PI;
const double kYScale = std::sqrt(2.0);
constexpr int kMaxSteps = 50;
// Keeps cos(theta) away from 0 in the inverse at the pole lines.
constexpr double kMaxSinTheta = 0.999999999999;

void molw_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
                double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, MOLL);
    radius(m, r);
    cenlon(m, center_long);
    offsetp(m, false_east, false_north);
}

long molw_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    // aux.t is twice theta, where 2 theta + sin(2 theta) = pi sin(lat). The inverse evaluates that
    // relation directly, so only this direction iterates. For lat = 30 degrees the right side is
    // 1.5708, t is about 0.8317 and y about 0.571 r.
    const AuxiliaryAngle aux = auxiliary_angle(GCTP_PI * std::sin(lat), kMaxSteps);
    if (!aux.converged) {
        call.failure("Mollweide-forward", "Iteration failed to converge");
        return 241;
    }
    const double theta = 0.5 * aux.t;
    *x = k.false_easting + kXScale * k.r_major * dlon * std::cos(theta);
    *y = k.false_northing + kYScale * k.r_major * std::sin(theta);
    return 0;
}

long molw_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    double arg = y / (kYScale * k.r_major);
    // A y beyond the pole lines is pulled back to the nearer pole, so asin never sees an argument
    // outside its domain.
    if (std::fabs(arg) > kMaxSinTheta) arg = arg < 0.0 ? -kMaxSinTheta : kMaxSinTheta;
    const double theta = std::asin(arg);
    double lambda = call.adjust_lon(k.lon_center + x / (kXScale * k.r_major * std::cos(theta)));
    // Bounds the longitude to -pi..pi whatever adjust_lon returns, for an x outside the map's
    // outline.
    if (lambda < -GCTP_PI) lambda = -GCTP_PI;
    if (lambda > GCTP_PI) lambda = GCTP_PI;
    *lon = lambda;
    *lat = asinz((2.0 * theta + std::sin(2.0 * theta)) / GCTP_PI);
    return 0;
}

}  // namespace

long make_molw(const Init& init, ProjectionPtr* out, double r, double center_long,
               double false_east, double false_north) {
    ProjFrame k;
    molw_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<molw_for, molw_inv>(MOLL, k);
    return 0;
}
