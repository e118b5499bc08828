// Every call the conversion and the chart reader make of the projection
// engine, in one place: the engine keeps its state per thread today, and
// these are the only functions that know it.
#pragma once

#include <limits>

#include "gctp/gctp.h"
#include "reproject/grid.h"

// Longitudes on the output side taken as they come.
constexpr double kAnyLongitude = std::numeric_limits<double>::quiet_NaN();

// A point of system `from` (on datum from_datum) in system `to` (on datum
// to_datum): the engine's status, out as the engine leaves it.
// print_mode: the engine's error and parameter print modes (3: silent).
// out_lon_centre (degrees): the output side's longitudes are moved by whole
// turns to within half a turn of it; NaN: as they come.
long engine_convert(const GridSystem& from, long from_datum, const double in[2],
                    const GridSystem& to, long to_datum, double out[2], long print_mode = 3,
                    double out_lon_centre = kAnyLongitude);

// Many points between the same two systems on one thread: the first goes
// through the engine's entry, the others skip its checks once nothing is
// left to set up. The results are engine_convert's.
class EnginePair {
public:
    EnginePair(const GridSystem& from, long from_datum, const GridSystem& to, long to_datum,
               double out_lon_centre = kAnyLongitude);
    long convert(const double in[2], double out[2]);

private:
    const GridSystem& from_;
    const GridSystem& to_;
    long from_datum_, to_datum_;
    double out_lon_centre_;
    bool tried_ = false;
    GctpPrepared prepared_;
};

// The forward transform of a chart's own projection set up directly, on
// axes a and b (sphere radius r), the parameters' angles in radians;
// nullptr when the engine refuses them.
GctpTransform engine_forward_setup(long code, double a, double b, double r, const double* params);
// Sets the engine's report modes to silent before such direct set-ups.
void engine_quiet();

// Whether longitudes are brought into -180..180 as the engine computes
// them. The chart reader turns it off; a conversion's rows on other
// threads take the value of the thread that opened its chart.
int engine_lon_wrap();
void engine_set_lon_wrap(int on);

// The longitude (degrees) a system centres on (its central meridian or a
// zone's); false where the engine cannot tell one.
bool engine_central_longitude(const GridSystem& system, long datum, double* degrees);
