// Mollweide (code 25) on the sphere, both directions, after Snyder chapter
// 31.
#include <cmath>

#include "gctp/gctp_internal.h"
#include "gctp/pseudocyl.h"

namespace {

// Maps the sphere to an ellipse with areas kept, and back. The forward direction finds an
// auxiliary angle by iteration, while the inverse gets it directly from y. Each uses its own
// per-thread frame, filled beforehand by its initialiser. The two scales make the ellipse twice as
// wide as high: the half width is pi * 0.9003 = 2.828 R and the half height 1.414 R.
const double kXScale = 2.0 * std::sqrt(2.0) / GCTP_PI;
const double kYScale = std::sqrt(2.0);
constexpr int kMaxSteps = 50;
// Keeps cos(theta) away from 0 in the inverse at the pole lines.
constexpr double kMaxSinTheta = 0.999999999999;

thread_local ProjFrame molw_fwd;
thread_local ProjFrame molw_inv;

void molw_setup(ProjFrame& k, double r, double center_long, double false_east, double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(MOLL);
    radius(r);
    cenlon(center_long);
    offsetp(false_east, false_north);
}

}  // namespace

long molwforint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_FORWARD, MOLL);
    molw_setup(molw_fwd, r, center_long, false_east, false_north);
    return 0;
}

long molwinvint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_INVERSE, MOLL);
    molw_setup(molw_inv, r, center_long, false_east, false_north);
    return 0;
}

long molwfor(double lon, double lat, double* x, double* y) {
    const ProjFrame& k = molw_fwd;
    const double dlon = adjust_lon(lon - k.lon_center);
    // Solves t + sin(t) = pi sin(lat), with t = 2 theta. At 30 degrees the right side is 1.571, so
    // t = 0.832, theta = 0.416 and y = 0.571 R.
    const AuxiliaryAngle aux = auxiliary_angle(GCTP_PI * std::sin(lat), kMaxSteps);
    if (!aux.converged) {
        p_error("Iteration failed to converge", "Mollweide-forward");
        return 241;
    }
    const double theta = 0.5 * aux.t;
    *x = k.false_easting + kXScale * k.r_major * dlon * std::cos(theta);
    *y = k.false_northing + kYScale * k.r_major * std::sin(theta);
    return 0;
}

long molwinv(double x, double y, double* lon, double* lat) {
    const ProjFrame& k = molw_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    double arg = y / (kYScale * k.r_major);
    // At the limit cos(theta) is about 1.4e-6, so the division for longitude stays finite. A y
    // beyond the outline is also pulled back to it.
    if (std::fabs(arg) > kMaxSinTheta) arg = arg < 0.0 ? -kMaxSinTheta : kMaxSinTheta;
    const double theta = std::asin(arg);
    double lambda = adjust_lon(k.lon_center + x / (kXScale * k.r_major * std::cos(theta)));
    // Holds the result within half a turn either way, whatever rounding the wrap leaves.
    if (lambda < -GCTP_PI) lambda = -GCTP_PI;
    if (lambda > GCTP_PI) lambda = GCTP_PI;
    *lon = lambda;
    *lat = asinz((2.0 * theta + std::sin(2.0 * theta)) / GCTP_PI);
    return 0;
}
