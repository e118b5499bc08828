// Row resampling: nearest-neighbour mapping of each output pixel to an
// input pixel, exact every `step` pixels and interpolated between.
#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "reproject/gather.h"
#include "reproject/interpolate.h"
#include "reproject/reproject.h"
#include "reproject/row_pipeline.h"

void line_exact_points(int row, int ncols, int step, BSBhdr* out, BSBhdr* in,
                       const engine::Transformer& t, LinePoints* p) {
    p->xs.clear();
    p->ys.clear();
    p->tail_cols.clear();
    p->tail_rows.clear();
    if (ncols <= 0) return;
    if (step < 1) step = 1;
    // The row's points share a northing, which the engine keeps between them.
    engine::Scratch scratch;
    double x = 0.0, y = 0.0;
    for (int k = 0; k < ncols; k += step) {
        get_loc_through(t, &scratch, k, row, out, in, &x, &y);
        p->xs.push_back(x);
        p->ys.push_back(y);
    }
    // The tail the steps do not reach, and a margin before it, exactly.
    for (int c = std::max(0, ncols - step); c < ncols; ++c) {
        int ic = 0, ir = 0;
        get_iloc_through(t, &scratch, c, row, out, in, &ic, &ir);
        p->tail_cols.push_back(ic);
        p->tail_rows.push_back(ir);
    }
}

void line_from_points(int ncols, int step, const LinePoints& p, int* cols, int* rows) {
    if (ncols <= 0) return;
    if (step < 1) step = 1;
    interpolate_segments(step, p.xs.data(), p.xs.size(), cols);
    interpolate_segments(step, p.ys.data(), p.ys.size(), rows);
    const int tail = std::max(0, ncols - step);
    std::copy(p.tail_cols.begin(), p.tail_cols.end(), cols + tail);
    std::copy(p.tail_rows.begin(), p.tail_rows.end(), rows + tail);
}

namespace {

int line_interp(int row, int ncols, int* cols, int* rows, BSBhdr* out, BSBhdr* in, int step,
                const engine::Transformer& t) {
    // Kept between rows so that a row allocates nothing.
    thread_local LinePoints points;
    line_exact_points(row, ncols, step, out, in, t, &points);
    line_from_points(ncols, step, points, cols, rows);
    return 0;
}

}  // namespace

int do_line_interp(int row, int ncols, int* cols, int* rows, BSBhdr* out, BSBhdr* in, int step) {
    return line_interp(row, ncols, cols, rows, out, in, step, loc_transformer(out, in));
}

Conversion::Conversion(BSBimage* image, BSBhdr* out) : image(image), out(out) {}

Conversion::~Conversion() = default;

int do_row_proj(int row, Conversion& conversion) {
    BSBimage* image = conversion.image;
    BSBhdr* out = conversion.out;
    BSBhdr* in = image->hdr;
    const int width = in->skewed ? in->raw_width : in->ncols;
    const int height = in->skewed ? in->raw_height : in->nrows;
    const int ncols = out->ncols;
    if (ncols <= 0 || out->col_index.size() < static_cast<size_t>(ncols) ||
        out->row_index.size() < static_cast<size_t>(ncols) ||
        out->row_buf.size() < static_cast<size_t>(ncols))
        return 0;
    // The reader decodes a stored row into this scratch row.
    if (width > 0 && in->row_buf.size() < static_cast<size_t>(width))
        in->row_buf.assign(static_cast<size_t>(width), 0);
    // A chart kept coded in memory (-c) decodes each row where it is read.
    if (!conversion.rows && !in->compressed) {
        conversion.rows = BSB_row_cache_new(image);
        // Without its rows the conversion would read the whole raster, unless
        // that is in memory already.
        if (!conversion.rows && !in->image_loaded) throw std::bad_alloc();
        if (conversion.cache_rows > 0) BSB_row_cache_limit(conversion.rows.get(), conversion.cache_rows);
    }
    // A conversion runs its rows from 0 in turn: from row 0 on, the positions
    // come from workers running ahead. Any other order computes them here.
    std::unique_ptr<RowPipeline>& pipeline = conversion.pipeline;
    if (row == 0) {
        pipeline.reset();
        conversion.positions = loc_transformer(out, in);
        if (const int workers = row_pipeline_workers(out, in); workers > 0)
            pipeline = std::make_unique<RowPipeline>(out, in, workers, conversion.positions);
    } else if (conversion.positions.status() == engine::GCTP_NOT_SET_UP) {
        conversion.positions = loc_transformer(out, in);
    }
    if (!pipeline || !pipeline->take(row, out->col_index, out->row_index)) {
        pipeline.reset();
        line_interp(row, ncols, out->col_index.data(), out->row_index.data(), out, in,
                    out->interp_step, conversion.positions);
    }
    gather_row(ncols, out->col_index.data(), out->row_index.data(), width, height, image,
               conversion.rows.get(), out->row_buf.data());
    return 0;
}
