// Every call the conversion and the chart reader make of the projection
// engine, in one place. The engine's objects are immutable and kept by the
// grids that use them (Grid::engines): a conversion owns its output grid
// and so the conversions from the output to the chart that its rows and
// their workers share; the chart's source owns the chart's grid and the
// conversions from it. Nothing here is shared between conversions, so
// conversions on several threads never wait for each other.
//
// These conversions run without the longitude wrap, as the chart reader
// has them run: a chart across the 180th meridian stays in one piece.
#pragma once

#include <functional>
#include <limits>
#include <memory>

#include "gctp/engine.h"
#include "reproject/grid.h"

// Longitudes on the output side taken as they come.
constexpr double kAnyLongitude = std::numeric_limits<double>::quiet_NaN();

// A point of system `from` (on datum from_datum) in system `to` (on datum
// to_datum): the engine's status, out as the engine leaves it. The
// conversion is the one `owner` keeps. out_lon_centre (degrees): the output
// side's longitudes are moved by whole turns to within half a turn of it;
// NaN: as they come.
long engine_convert(const Grid& owner, const GridSystem& from, long from_datum, const double in[2],
                    const GridSystem& to, long to_datum, double out[2],
                    double out_lon_centre = kAnyLongitude);

// Many points between the same two systems on one thread, through the
// conversion `owner` keeps; the results are engine_convert's. Points in
// turn on one row share the engine's scratch.
class EnginePair {
public:
    EnginePair(const Grid& owner, const GridSystem& from, long from_datum, const GridSystem& to,
               long to_datum, double out_lon_centre = kAnyLongitude);
    long convert(const double in[2], double out[2]);

private:
    std::shared_ptr<const engine::Transformer> transformer_;
    engine::Scratch scratch_;
    // A UTM output of zone 0 takes its zone from the first point the
    // engine's entry converts, which no transformer does: those go there.
    const GridSystem& from_;
    const GridSystem& to_;
    long from_datum_, to_datum_;
    double out_lon_centre_;
};

// The forward transform of a chart's own projection, on axes a and b
// (sphere radius r), the parameters' angles in radians: longitude and
// latitude in radians to x and y. Empty when the engine refuses them.
using ChartForward = std::function<long(double, double, double*, double*)>;
ChartForward engine_forward_setup(long code, double a, double b, double r, const double* params);

// The longitude (degrees) a system centres on (its central meridian or a
// zone's); false where the engine cannot tell one.
bool engine_central_longitude(const GridSystem& system, long datum, double* degrees);
