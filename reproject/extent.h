// The output grid from the chart's whole outline, the chart's own pixel on
// the ground, and the checks that an output grid holds the chart.
#pragma once

#include <string>
#include <vector>

#include "reproject/grid.h"

class Context;
class RasterSource;

// A position of a chart's grid, in pixels.
struct GridPoint {
    double col = 0.0, row = 0.0;
};

// The chart's edge is followed every this many stored pixels.
constexpr int kEdgeStep = 32;

// The edge of the chart's stored raster, positions 0 to its width and
// height, as positions of its grid (a skewed chart's rotated frame): the
// four corners first (upper-left, lower-right, upper-right, lower-left),
// then a point every `step` pixels along each side.
std::vector<GridPoint> chart_edge_points(const Grid& chart, int step = kEdgeStep);

// The chart's own pixel at the centre of its grid: the position on WGS 84
// (degrees) and the pixel's sides on the ground along its columns and its
// rows (metres). False where they cannot be had.
struct ChartCentre {
    double lon = 0.0, lat = 0.0;
    double col_m = 0.0, row_m = 0.0;
};
bool chart_centre(const Grid& chart, ChartCentre* centre);

// Ground distance on WGS 84 between two nearby positions (degrees).
double ground_metres(double lon0, double lat0, double lon1, double lat1);

// The output's upper-left corner, columns and rows from its pixel size and
// projection: the bounds of the chart's edge points and of its PLY outline
// inside the raster, mapped into the output system as the REF points are.
// False, after saying why, when they give no usable grid.
bool output_extent(const RasterSource& in, Grid* out, const Context& context);

// The output pixel (output units along x and y) that is as large on the
// ground at the chart's centre as the chart's own pixel there. False where
// it cannot be had.
bool own_pixel_size(const Grid& in, const Grid& out, double* xsize, double* ysize);

// Why an output grid of a usable size is refused: its system does not bring
// the chart's edge back onto the chart, or none of its pixels comes from the
// chart. "" when the grid holds the chart.
std::string output_chart_refusal(const Grid& in, const Grid& out, const Context& context);
