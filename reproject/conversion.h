// One chart's conversion into one output grid, and run(), which the
// conversion loop, the map tiles and the window all go through: every row
// resampled, stamped, clipped and handed to the sink.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reproject/coverage.h"
#include "reproject/grid.h"
#include "reproject/palette.h"
#include "reproject/reproject.h"

class Context;
class RasterSource;
class RasterSink;
class RowCache;
class RowPipeline;

// What the rows of one conversion keep from row to row: the chart's decoded
// rows, and the workers that compute row positions ahead. The source and
// the context must outlive it.
struct Conversion {
    Conversion(const Context& context, RasterSource& source, Grid out);
    ~Conversion();
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    const Context& context;
    RasterSource& source;
    Grid out;
    // The stamp's colour and place; rows at or beyond NONAV_HEIGHT from the
    // place's row are not stamped.
    int stamp_colour = 1;
    StampPlace stamp;
    // Outside the chart's outline every pixel 0, when set.
    std::optional<ChartCoverage> clip;

    // The row being built: its pixels and each pixel's input column and row.
    std::vector<unsigned char> row_buf;
    std::vector<int> col_index, row_index;
    int interp_step = 16;
    LinePoints points;  // a row's exact points, when computed here
    int cache_rows = 0;  // the most stored rows the cache holds; 0: the whole raster
    std::unique_ptr<RowCache> rows;         // made at the first row
    std::unique_ptr<RowPipeline> pipeline;  // made at row 0
};

// The output of a chart as a row format needs it: its grid (false after
// saying why none can be had), and its palettes with the stamp's index.
struct OutputPlan {
    Grid grid;
    bool units_forced = false;
    PalettePlan palette;
    ColourMap colours;  // the output's indices' colours
};
bool plan_output(const RasterSource& chart, const GridSystem& system, const Context& context,
                 OutputPlan* plan, double pixel_size = 0.0);
// Why an output grid is refused for its size; "" when it is not.
std::string output_size_refusal(const Grid& in, const Grid& out);

// Fills conversion.row_buf (and its positions) with output row `row`.
int do_row_proj(int row, Conversion& conversion);

struct RunHooks {
    // Before each row, and after the last one: the rows done and the rows.
    std::function<void(int done, int rows)> progress;
    // Asked before each row; true stops the run, the output abandoned.
    std::function<bool()> cancelled;
};

struct RunOutcome {
    enum class Status { written, cancelled, write_failed, finish_failed };
    Status status = Status::written;
    int row = 0;   // the rows done; for a failed write, the row that failed
    int error = 0;  // errno of the failed write, 0 when none was set
};

// Every row of the conversion into the sink (opened), then the sink
// finished; a cancelled or failed run abandons it.
RunOutcome run(Conversion& conversion, RasterSink& sink, const RunHooks& hooks = {});
