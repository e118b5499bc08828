// Angle constants and longitude helpers shared by the datum shifts and the
// projection engine; they live here, below both, so that the datum shifts
// need nothing else of the engine.
#pragma once

#include <cmath>

constexpr double GCTP_PI = 3.141592653589793238;
constexpr double GCTP_HALF_PI = GCTP_PI * 0.5;
constexpr double GCTP_TWO_PI = GCTP_PI * 2.0;
constexpr double GCTP_EPSLN = 1.0e-10;
constexpr double GCTP_R2D = 57.2957795131;
constexpr double GCTP_D2R = 0.01745329251994328;
constexpr double GCTP_S2R = 4.848136811095359e-06;

int sign(double x);  // -1 below 0, else 1
// A longitude in radians beyond -pi..pi brought into it.
double wrap_lon_far(double x);
// A longitude in radians brought into -pi..pi; as it is when wrap is false
// (the chart reader's conversions run so, for charts across the 180th
// meridian).
inline double wrap_lon(double x, bool wrap) {
    return !wrap || std::fabs(x) <= GCTP_PI ? x : wrap_lon_far(x);
}
// A longitude in radians moved by whole turns to within half a turn of
// centre; one already there (or NaN) comes back to the bit.
double lon_within_half_turn(double lon, double centre);
// A longitude in degrees brought into -360..0 (NaN for one that is not finite).
double adjust_lon_neg(double d);
// The UTM zone of a longitude in degrees.
int calc_utm_zone(double lon);
