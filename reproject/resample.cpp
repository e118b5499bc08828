// Row resampling: nearest-neighbour mapping of each output pixel to an
// input pixel, exact every `step` pixels and interpolated between.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "reproject/context.h"
#include "reproject/conversion.h"
#include "reproject/engine.h"
#include "reproject/gather.h"
#include "reproject/interpolate.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"
#include "reproject/row_cache.h"
#include "reproject/row_pipeline.h"

// The step must be the one line_exact_points was given, or the points would be spread over the
// wrong pixels.
void line_from_points(int ncols, int step, const LinePoints& p, int* cols, int* rows) {
    if (ncols <= 0) return;
    if (step < 1) step = 1;
    interpolate_segments(step, p.xs.data(), p.xs.size(), cols);
    interpolate_segments(step, p.ys.data(), p.ys.size(), rows);
    // The last step pixels come ready rounded and are copied over whatever the segments left
    // there. With 100 columns and a step of 16 the tail starts at pixel 84; with 10 columns it
    // starts at 0 and covers the whole row.
    const int tail = std::max(0, ncols - step);
    std::copy(p.tail_cols.begin(), p.tail_cols.end(), cols + tail);
    std::copy(p.tail_rows.begin(), p.tail_rows.end(), rows + tail);
}

int do_line_interp(int row, int ncols, int* cols, int* rows, const Grid& out, const Grid& in,
                   int step) {
    LinePoints points;
    line_exact_points(row, ncols, step, out, in, &points);
    line_from_points(ncols, step, points, cols, rows);
    return 0;
}

int do_row_proj(int row, Conversion& conversion) {
    const Grid& out = conversion.out;
    const Grid& in = conversion.source.grid();
    const int width = in.stored_width();
    const int height = in.stored_height();
    const int ncols = out.ncols;
    // Index or row buffers shorter than the output row end the call here, with row_buf left as it
    // was.
    if (ncols <= 0 || conversion.col_index.size() < static_cast<size_t>(ncols) ||
        conversion.row_index.size() < static_cast<size_t>(ncols) ||
        conversion.row_buf.size() < static_cast<size_t>(ncols))
        return 0;
    // The cache is made at the first row and kept, so stored rows decoded for one output row serve
    // the following ones. A cache_rows of 0 or less leaves its room free to grow to the whole
    // raster.
    if (!conversion.rows) {
        conversion.rows = std::make_unique<RowCache>(conversion.source);
        if (conversion.cache_rows > 0) conversion.rows->limit(conversion.cache_rows);
    }
    // A conversion runs its rows from 0 in turn: from row 0 on, the positions
    // come from workers running ahead. Any other order computes them here.
    std::unique_ptr<RowPipeline>& pipeline = conversion.pipeline;
    // Row 0 starts the conversion over. The old pipeline goes first, which joins its workers
    // before new ones start.
    if (row == 0) {
        pipeline.reset();
        if (const int workers = row_pipeline_workers(out, in, conversion.context.options.row_workers);
            workers > 0)
            pipeline = std::make_unique<RowPipeline>(out, in, conversion.interp_step, workers);
    }
    // A row out of turn, such as 7 when 6 is due, makes take return false. The pipeline is then
    // dropped, and this and later rows are computed on the calling thread until row 0 comes again.
    if (!pipeline || !pipeline->take(row, conversion.col_index, conversion.row_index)) {
        pipeline.reset();
        line_exact_points(row, ncols, conversion.interp_step, out, in, &conversion.points);
        line_from_points(ncols, conversion.interp_step, conversion.points,
                         conversion.col_index.data(), conversion.row_index.data());
    }
    gather_row(ncols, conversion.col_index.data(), conversion.row_index.data(), width, height,
               *conversion.rows, conversion.row_buf.data());
    return 0;
}
