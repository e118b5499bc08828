// Wagner IV (code 28) on the sphere, both directions: the Mollweide
// construction with the pole lines at theta = 60 degrees (Snyder, An Album
// of Map Projections).
#include <cmath>

#include "gctp/gctp.h"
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

// Constants of one direction; each direction has its own record.
struct WivState {
    double r = 0.0;
    double center_lon = 0.0;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local WivState wiv_fwd;
thread_local WivState wiv_inv;

void wiv_setup(WivState& k, double r, double center_long, double false_east, double false_north) {
    k.r = r;
    k.center_lon = center_long;
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("WAGNER IV");
    radius(r);
    cenlon(center_long);
    offsetp(false_east, false_north);
}

}  // namespace

long wivforint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_FORWARD, WAGIV);
    wiv_setup(wiv_fwd, r, center_long, false_east, false_north);
    return 0;
}

long wivinvint(double r, double center_long, double false_east, double false_north) {
    gctp_note_init(GCTP_INVERSE, WAGIV);
    wiv_setup(wiv_inv, r, center_long, false_east, false_north);
    return 0;
}

long wivfor(double lon, double lat, double* x, double* y) {
    const WivState& k = wiv_fwd;
    const double dlon = adjust_lon(lon - k.center_lon);
    const AuxiliaryAngle aux = auxiliary_angle(kAreaConstant * std::sin(lat), kMaxSteps);
    // A slow iteration is only reported; the point is projected regardless.
    for (int i = kPatience; i < aux.steps; ++i)
        p_error("Iteration failed to converge", "wagneriv-forward");
    const double theta = 0.5 * aux.t;
    *x = k.false_easting + kXScale * k.r * dlon * std::cos(theta);
    *y = k.false_northing + kYScale * k.r * std::sin(theta);
    return 0;
}

long wivinv(double x, double y, double* lon, double* lat) {
    const WivState& k = wiv_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double theta = asinz(y / (kYScale * k.r));
    *lon = adjust_lon(k.center_lon + x / (kXScale * k.r * std::cos(theta)));
    *lat = asinz((2.0 * theta + std::sin(2.0 * theta)) / kAreaConstant);
    return 0;
}
