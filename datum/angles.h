// Angle constants and longitude helpers shared by the datum shifts and the
// projection engine; they live here, below both, so that the datum shifts
// need nothing else of the engine.
#pragma once

constexpr double GCTP_PI = 3.141592653589793238;
constexpr double GCTP_HALF_PI = GCTP_PI * 0.5;
constexpr double GCTP_TWO_PI = GCTP_PI * 2.0;
constexpr double GCTP_EPSLN = 1.0e-10;
constexpr double GCTP_R2D = 57.2957795131;
constexpr double GCTP_D2R = 0.01745329251994328;
constexpr double GCTP_S2R = 4.848136811095359e-06;

int sign(double x);  // -1 below 0, else 1
// A longitude in radians brought into -pi..pi, unless the wrap switch is off
// (the chart reader turns it off for charts across the 180th meridian). The
// switch is per thread, like the rest of the engine; row workers take the
// value of the thread that starts them.
double adjust_lon(double x);
void set_lon_adjust(int flag);
int get_lon_adjust();
// A longitude in radians moved by whole turns to within half a turn of
// centre; one already there (or NaN) comes back to the bit.
double lon_within_half_turn(double lon, double centre);
// A longitude in degrees brought into -360..0 (NaN for one that is not finite).
double adjust_lon_neg(double d);
// The UTM zone of a longitude in degrees.
int calc_utm_zone(double lon);
