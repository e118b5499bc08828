// Reprojection: the output chart's grid and header records, the point
// mapping between two chart grids, row resampling and the warning stamp.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "reproject/job.h"
#include "gctp/engine.h"
#include "gctp/gctp.h"

// Diagnostic prints of the output construction (-D).
extern int debug;

// Output chart for `in` in the projection `proj`; nullptr on failure. A
// geographic output also rewrites proj->resolution and, if needed, units.
// An output grid the conversion refuses (output_too_large) gets no row
// buffers.
BSBhdr* mknew_BSBhdr(BSBhdr* in, ProjInfo* proj);

// An output grid of more than 16 times the chart's pixels, or more than 2^31
// pixels, comes from a zone or projection far from the chart; converting it
// would fill the disk before anyone noticed.
constexpr double kMaxOutputGrowth = 16.0;
constexpr double kMaxOutputPixels = 2147483648.0;
bool output_too_large(const BSBhdr* in, const BSBhdr* out);

// Pixel (col, row) of grid `from` as a fractional pixel position of grid
// `to` (the stored raster's frame when `to` is skewed). Returns 0.
int get_loc(int col, int row, BSBhdr* from, BSBhdr* to, double* x, double* y);
// get_loc rounded half away from zero.
int get_iloc(int col, int row, BSBhdr* from, BSBhdr* to, int* x, int* y);
// get_loc at a fractional position of `from`.
void get_loc_at(double col, double row, const BSBhdr* from, const BSBhdr* to, double* x,
                double* y);
// A position of grid `from` in the system of grid `to` (its coordinates, not
// its pixels), through the systems and datums get_loc uses; the engine's
// status.
long grid_position_in(const BSBhdr* from, double col, double row, const BSBhdr* to,
                      double xy[2]);

// A position of a chart's grid (its frame when skewed) as longitude and
// latitude on WGS 84, in degrees.
void grid_to_wgs84(const BSBhdr* hdr, double col, double row, double* lon, double* lat);
// A position on the chart's own datum on WGS 84 (degrees).
void chart_geo_to_wgs84(const BSBhdr* chart, double lat, double lon, double* out_lat,
                        double* out_lon);
// A position on WGS 84 on the datum of a grid (degrees), as the point
// mapping shifts it.
void wgs84_to_grid_datum(const BSBhdr* grid, double lat, double lon, double* out_lat,
                         double* out_lon);
// A position on the chart's own datum (degrees) as a fractional pixel
// position of its stored raster.
void chart_pixel_of(double lat, double lon, const BSBhdr* chart, double* x, double* y);

// get_loc and get_iloc for many points between the same two grids: the
// engine's conversion between them set up once (loc_transformer), which any
// number of threads may share, each with a scratch of its own. The results
// are get_loc's and get_iloc's (a transformer that does not convert sends
// the point through get_loc).
engine::Transformer loc_transformer(const BSBhdr* from, const BSBhdr* to);
int get_loc_through(const engine::Transformer& t, engine::Scratch* scratch, int col, int row,
                    BSBhdr* from, BSBhdr* to, double* x, double* y);
int get_iloc_through(const engine::Transformer& t, engine::Scratch* scratch, int col, int row,
                     BSBhdr* from, BSBhdr* to, int* x, int* y);

// Rewrites the REF records of `lines` in place for the output grid: each
// REF's pixel becomes the output pixel at its position (less the chart's
// DTM, on WGS 84), the pixel whose content the output's rows take from
// there. Records without a position are kept as they are.
std::vector<std::string>& ref_reproject(std::vector<std::string>& lines, BSBhdr* out, BSBhdr* in);

// The output's REF and PLY positions and DTM on the output's datum when it
// shifts them; its WPX, WPY, PWX and PWY polynomials (and ERR records)
// fitted anew in their own orders to the output grid over the chart, or left
// out, with a message, where they cannot follow it to kMaxPolynomialError
// output pixels. Runs on records whose REF pixels are already the output's.
constexpr double kMaxPolynomialError = 0.5;
void output_position_records(std::vector<std::string>& lines, BSBhdr* in, BSBhdr* out);

// Replaces the value of `key` (spanning `count` fields) in the first record
// whose first three characters are `record`; -1 when record or key is missing.
int replace_value(std::vector<std::string>& lines, const char* record, const char* key,
                  const std::string& text, int count);

// Geographic bounds of a chart's grid into west/east/north/south (degrees).
BSBhdr* get_bounds(BSBhdr* hdr);

// Input column and row of every pixel of output row `row`.
int do_line_interp(int row, int ncols, int* cols, int* rows, BSBhdr* out, BSBhdr* in, int step);

// do_line_interp in two halves: the engine's exact points of a row (every
// `step` pixels from 0, and the last `step` pixels rounded), and the
// positions interpolated from them. Together they give do_line_interp's
// positions; a worker thread can compute the first and hand over far less.
struct LinePoints {
    std::vector<double> xs, ys;
    std::vector<int> tail_cols, tail_rows;
};
// t is loc_transformer(out, in).
void line_exact_points(int row, int ncols, int step, BSBhdr* out, BSBhdr* in,
                       const engine::Transformer& t, LinePoints* p);
void line_from_points(int ncols, int step, const LinePoints& p, int* cols, int* rows);
class RowPipeline;

// One chart's conversion into one output grid, and what resampling its rows
// keeps from row to row: the chart's decoded rows and the workers that
// compute row positions ahead. It must go before the chart is closed or the
// output header freed (the workers stop first).
struct Conversion {
    Conversion(BSBimage* image, BSBhdr* out);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    BSBimage* image;
    BSBhdr* out;
    int cache_rows = 0;                     // the most rows the cache holds; 0: the whole raster
    BSBRowCachePtr rows;                    // made at the first row
    engine::Transformer positions;          // out to the chart, made at the first row
    std::unique_ptr<RowPipeline> pipeline;  // made at row 0
};

// Fills out->row_buf with output row `row` resampled from the open chart.
int do_row_proj(int row, Conversion& conversion);

// Palette index of the stamp colour.
int get_reddest(const BSBimage* image);
// Stamps "Not For Navigational Use" into output row `row`.
int addnonav(int row, unsigned char* row_buf, int width, int colour);

// Where the stamp's upper-left pixel goes in an output: the raster's corner
// when the stamp lies wholly inside the chart's outline there, otherwise the
// upper-left-most place (least column + row) where it does; where nearly
// the most of it is inside, with a message, when it fits nowhere (a chart
// narrower than the stamp). A property of the output grid: found once per
// conversion.
struct StampPlace {
    int col = 0, row = 0;
};
StampPlace stamp_place(BSBimage* image, BSBhdr* out);
// addnonav with the stamp's upper-left pixel at place.
int addnonav_at(int row, unsigned char* row_buf, int width, int colour, StampPlace place);

// The warning bitmap: 89 rows of 1015 pixels, 254 hexadecimal digits a row,
// most significant bit first.
constexpr int NONAV_WIDTH = 1015;
constexpr int NONAV_HEIGHT = 89;
constexpr int NONAV_ROW_DIGITS = 254;
extern const char nonav_bitmap[];
