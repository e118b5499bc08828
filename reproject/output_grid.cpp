// The output grid of a chart: its system, pixel size and extent.
#include <cmath>
#include <cstdlib>

#include "gctp/gctp.h"
#include "reproject/context.h"
#include "reproject/engine.h"
#include "reproject/extent.h"
#include "reproject/reproject.h"

namespace {

constexpr double kDegreesPerMetre = 9.00900900900901e-06;  // 1/111000
// An output whose pixel, at the chart's nominal size (KNP DX, DY), is as
// large on the ground at the chart's centre as the chart's own pixel there
// to within this part keeps the nominal size: such are the outputs at true
// scale near the chart (UTM, State Plane, a Mercator output at the chart's
// own true-scale latitude), whose sizes, and outputs, stay as they were.
// Beyond it the output takes the chart's own pixel at its centre, at the
// output's scale there: a World Mercator output at 48 degrees would
// otherwise have 1.5 times the chart's pixels along each side.
constexpr double kOwnPixelTolerance = 0.02;

// Three significant digits: the records that carry the size ("%g") and the
// world file then hold it exactly, so a reader finds the grid that was
// written. The rounding moves it by at most half a percent.
double round_to_3_digits(double v) {
    const int e = static_cast<int>(std::floor(std::log10(v))) - 2;
    // Multiplied or divided by a power of ten held exactly.
    const double p = std::pow(10.0, std::abs(e));
    return e < 0 ? std::round(v * p) / p : std::round(v / p) * p;
}

// The longitudes an output takes: the chart's, moved by whole turns to
// within half a turn of the output's central meridian, all by the same
// turns, so that a chart across the meridian opposite stays in one piece.
// Where the output has no central meridian, the chart's.
double output_lon_centre(const Grid& in, const Grid& out) {
    double meridian = 0.0;
    if (std::isnan(in.lon_centre) ||
        !engine_central_longitude(out.system, out.system.datum, &meridian))
        return in.lon_centre;
    const double off = in.lon_centre - meridian;
    return std::fabs(off) > 180.0 ? in.lon_centre - 360.0 * std::round(off / 360.0)
                                  : in.lon_centre;
}

// Output pixel size; false after saying why the unit cannot hold one.
bool output_pixel_size(const RasterSource& chart, double resolution, const Context& context,
                       Grid* out) {
    const Grid& in = chart.grid();
    if (resolution > 0.0) {
        out->xsize = resolution;
        out->ysize = resolution;
    } else {
        double factor = 0.0;
        if (untfz(out->system.units, METER, &factor) != 0 || !(factor > 0.0)) {
            context.error("illegal output units : %ld", out->system.units);
            return false;
        }
        const double dx = chart.facts().pixel_x_m / factor;
        const double dy = chart.facts().pixel_y_m / factor;
        out->xsize = dx != 0.0 ? dx : in.xsize;
        out->ysize = dy != 0.0 ? dy : -in.ysize;
        double own_x = 0.0, own_y = 0.0;
        if (own_pixel_size(in, *out, &own_x, &own_y) &&
            (std::fabs(own_x / out->xsize - 1.0) > kOwnPixelTolerance ||
             std::fabs(own_y / out->ysize - 1.0) > kOwnPixelTolerance)) {
            context.warning(
                "Output pixel %g x %g, the chart's own pixel at its centre at the output's scale "
                "there (the nominal %g x %g would be %.2f x %.2f of it)",
                round_to_3_digits(own_x), round_to_3_digits(own_y), out->xsize, out->ysize,
                out->xsize / own_x, out->ysize / own_y);
            out->xsize = round_to_3_digits(own_x);
            out->ysize = round_to_3_digits(own_y);
        }
    }
    out->ysize = -out->ysize;
    if (!(out->xsize > 0.0) || !std::isfinite(out->xsize) || out->ysize == 0.0 ||
        !std::isfinite(out->ysize)) {
        context.error("unusable output pixel size %g x %g", out->xsize, -out->ysize);
        return false;
    }
    return true;
}

}  // namespace

bool output_too_large(const Grid& in, const Grid& out) {
    const double in_pixels = static_cast<double>(in.ncols) * in.nrows;
    const double out_pixels = static_cast<double>(out.ncols) * out.nrows;
    return !(out_pixels <= kMaxOutputGrowth * in_pixels && out_pixels <= kMaxOutputPixels);
}

bool output_grid(const RasterSource& chart, const GridSystem& system, const Context& context,
                 Grid* out, bool* units_forced, double pixel_size) {
    *out = Grid{};
    out->system = system;
    *units_forced = false;
    double resolution = pixel_size;
    if (system.projcode == GEO) {
        double dx = chart.facts().pixel_x_m;
        if (dx == 0.0) dx = chart.grid().xsize;
        resolution = dx * kDegreesPerMetre;
        if (system.units != DEGREE) {
            context.note("Sorry, Forcing Geographic to use degrees");
            out->system.units = DEGREE;
            out->system.units_name = gctp_unit_name(DEGREE);
            *units_forced = true;
        }
        context.note("setup for geographic");
    }
    out->lon_centre = output_lon_centre(chart.grid(), *out);
    if (!output_pixel_size(chart, resolution, context, out)) return false;
    if (!output_extent(chart, out, context)) return false;
    context.note("allocating space needed for lines of data");
    return true;
}
