/*
 * Moves angles by whole turns into the range a caller needs, in radians or in degrees, and derives
 * UTM zones. The functions keep no state; wrapping and zone numbering share one saturating
 * truncation, so a huge quotient cannot overflow the int conversion.
 */
#include "datum/angles.h"

#include <cmath>

namespace {

constexpr double kMaxInt = 2147483647.0;

// Integer part of v, saturated at +-2147483647 so huge values never overflow.
double int_part_sat(double v) {
    if (std::isnan(v)) return 0.0;
    double t = std::trunc(v);
    if (t > kMaxInt) return kMaxInt;
    if (t < -kMaxInt) return -kMaxInt;
    return t;
}

}  // namespace

int sign(double x) { return x < 0.0 ? -1 : 1; }

// Small excesses lose one turn, larger ones their whole turns at once: 10 becomes 3.717, then
// -2.566 on the second pass.
double wrap_lon_far(double x) {
    for (int pass = 0; pass < 5; ++pass) {
        if (std::fabs(x) <= GCTP_PI) break;
        if (int_part_sat(std::fabs(x / GCTP_PI)) < 2.0) {
            x -= sign(x) * GCTP_TWO_PI;
        } else if (int_part_sat(std::fabs(x / GCTP_TWO_PI)) < kMaxInt) {
            x -= int_part_sat(x / GCTP_TWO_PI) * GCTP_TWO_PI;
        } else if (int_part_sat(std::fabs(x / (kMaxInt * GCTP_TWO_PI))) < kMaxInt) {
            x -= int_part_sat(x / 13493037698.238832) * 13493037698.238832;
        } else if (int_part_sat(std::fabs(x / (4.61168601e18 * GCTP_TWO_PI))) < kMaxInt) {
            x -= int_part_sat(x / 2.897607777935765e19) * 2.897607777935765e19;
        } else {
            x -= sign(x) * GCTP_TWO_PI;
        }
    }
    return x;
}

double lon_within_half_turn(double lon, double centre) {
    const double d = lon - centre;
    if (d > GCTP_PI || d < -GCTP_PI) lon -= GCTP_TWO_PI * std::round(d / GCTP_TWO_PI);
    return lon;
}

double adjust_lon_neg(double d) {
    // An infinity would never leave the loops below, since subtracting 360 does not change it.
    if (!std::isfinite(d)) return std::nan("");
    // Far-out values first come near the range in one step, so the loops stay short.
    if (std::fabs(d) > 1.0e6) d = std::fmod(d, 360.0);
    while (d > 0.0) d -= 360.0;
    while (d <= -360.0) d += 360.0;
    return d;
}

// Longitudes from -180 up to, not including, 180 give 1 to 60; -75 gives 18.5, cut to 18.
int calc_utm_zone(double lon) {
    return static_cast<int>(int_part_sat((lon + 180.0) / 6.0 + 1.0));
}
