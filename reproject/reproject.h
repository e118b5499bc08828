// Reprojection: the point mapping between two grids, the output grid of a
// chart, row resampling and the warning stamp.
#pragma once

#include <string>
#include <vector>

#include "reproject/grid.h"
#include "reproject/raster_source.h"

class Context;

// --- the point mapping -----------------------------------------------------------
// Pixel (col, row) of grid `from` as a fractional pixel position of grid
// `to` (the stored raster's frame when `to` is skewed). Returns 0.
int get_loc(int col, int row, const Grid& from, const Grid& to, double* x, double* y);
// get_loc rounded half away from zero.
int get_iloc(int col, int row, const Grid& from, const Grid& to, int* x, int* y);
// get_loc at a fractional position of `from`.
void get_loc_at(double col, double row, const Grid& from, const Grid& to, double* x, double* y);
// A position of grid `from` in the system of grid `to` (its coordinates, not
// its pixels), through the systems and datums get_loc uses; the engine's
// status.
long grid_position_in(const Grid& from, double col, double row, const Grid& to, double xy[2]);
// Rounds half away from zero; out-of-range and NaN positions become -1,
// which every caller treats as outside.
int round_away(double v);

// A position of a chart's grid (its frame when skewed) as longitude and
// latitude on WGS 84, in degrees.
void grid_to_wgs84(const Grid& grid, double col, double row, double* lon, double* lat);
// A position on the chart's own datum on WGS 84 (degrees).
void chart_geo_to_wgs84(const Grid& chart, double lat, double lon, double* out_lat,
                        double* out_lon);
// A position on WGS 84 on the datum of a grid (degrees), as the point
// mapping shifts it.
void wgs84_to_grid_datum(const Grid& grid, double lat, double lon, double* out_lat,
                         double* out_lon);
// A position on the chart's own datum (degrees) as a fractional pixel
// position of its stored raster.
void chart_pixel_of(double lat, double lon, const Grid& chart, double* x, double* y);
// The same with the engine's status.
long chart_pixel_at(double lat, double lon, const Grid& chart, double* x, double* y);
// Its inverse: a fractional pixel position of the chart's stored raster as
// a position on the chart's own datum (degrees); the engine's status.
long chart_position_of(double x, double y, const Grid& chart, double* lat, double* lon);

// --- the output grid -------------------------------------------------------------
// The grid of the chart in the system: its pixel size (pixel_size when
// given, else the chart's) and extent. False after saying why. A geographic
// system asked for in another unit is made in degrees (*units_forced then
// true, after a note).
bool output_grid(const RasterSource& chart, const GridSystem& system, const Context& context,
                 Grid* out, bool* units_forced, double pixel_size = 0.0);

// An output grid of more than 16 times the chart's pixels, or more than 2^31
// pixels, comes from a zone or projection far from the chart; converting it
// would fill the disk before anyone noticed.
constexpr double kMaxOutputGrowth = 16.0;
constexpr double kMaxOutputPixels = 2147483648.0;
bool output_too_large(const Grid& in, const Grid& out);

// --- row positions ---------------------------------------------------------------
// Input column and row of every pixel of output row `row`.
int do_line_interp(int row, int ncols, int* cols, int* rows, const Grid& out, const Grid& in,
                   int step);

// do_line_interp in two halves: the engine's exact points of a row (every
// `step` pixels from 0, and the last `step` pixels rounded), and the
// positions interpolated from them. Together they give do_line_interp's
// positions; another thread can compute the first and hand over far less.
struct LinePoints {
    std::vector<double> xs, ys;
    std::vector<int> tail_cols, tail_rows;
};
void line_exact_points(int row, int ncols, int step, const Grid& out, const Grid& in,
                       LinePoints* p);
void line_from_points(int ncols, int step, const LinePoints& p, int* cols, int* rows);
// Makes the engine's conversion the rows of `out` take to `in`, which `out`
// keeps from then on (a conversion's start does, before any row).
void prepare_line_points(const Grid& out, const Grid& in);

// --- the warning stamp -----------------------------------------------------------
// Palette index of the stamp colour.
int get_reddest(const ColourMap& colours);
// Stamps "Not For Navigational Use" into output row `row`.
int addnonav(int row, unsigned char* row_buf, int width, int colour);

// Where the stamp's upper-left pixel goes in an output: the raster's corner
// when the stamp lies wholly inside the chart's outline there, otherwise the
// upper-left-most place (least column + row) where it does; where nearly
// the most of it is inside, with a note, when it fits nowhere (a chart
// narrower than the stamp). A property of the output grid: found once per
// conversion.
struct StampPlace {
    int col = 0, row = 0;
};
StampPlace stamp_place(const RasterSource& chart, const Grid& out, const Context& context);
// addnonav with the stamp's upper-left pixel at place.
int addnonav_at(int row, unsigned char* row_buf, int width, int colour, StampPlace place);

// The warning bitmap: 89 rows of 1015 pixels, 254 hexadecimal digits a row,
// most significant bit first.
constexpr int NONAV_WIDTH = 1015;
constexpr int NONAV_HEIGHT = 89;
constexpr int NONAV_ROW_DIGITS = 254;
extern const char nonav_bitmap[];
