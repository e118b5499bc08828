/*
 * Plans an output, then produces it row by row. plan_output settles palette, grid and colours; a
 * Conversion holds the buffers that do_row_proj fills; run() stamps and clips each row in place
 * and passes it to the sink. A run ends in the sink's finish or, when cancelled or refused a row,
 * in its abandon.
 */
#include "reproject/conversion.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "gctp/text.h"
#include "reproject/context.h"
#include "reproject/engine.h"
#include "reproject/raster_sink.h"
#include "reproject/raster_source.h"
#include "reproject/row_cache.h"
#include "reproject/row_pipeline.h"

Conversion::Conversion(const Context& context, RasterSource& source, Grid out)
    : context(context), source(source), out(std::move(out)) {
    // Read through this->out, since the parameter of the same name has been moved from. A negative
    // width gives empty buffers instead of a huge size.
    const size_t ncols = static_cast<size_t>(std::max(this->out.ncols, 0));
    row_buf.assign(ncols, 0);
    col_index.assign(ncols, 0);
    row_index.assign(ncols, 0);
    // The conversion's output grid keeps the engine's conversion to the
    // chart that the rows and their workers share.
    prepare_line_points(this->out, source.grid());
}

Conversion::~Conversion() = default;

bool plan_output(const RasterSource& chart, const GridSystem& system, const Context& context,
                 OutputPlan* plan, double pixel_size) {
    plan->palette = plan_output_palette(chart.palettes(), chart.colours(), chart.depth());
    if (!output_grid(chart, system, context, &plan->grid, &plan->units_forced, pixel_size))
        return false;
    // Comes after the palette plan because the colour map is built from it.
    plan->colours = output_colour_map(chart.colours(), plan->palette);
    return true;
}

std::string output_size_refusal(const Grid& in, const Grid& out) {
    if (!output_too_large(in, out)) return "";
    // Widened to double before multiplying, as the product of two ints could overflow. A chart of
    // 1000 by 1000 and an output of 20000 by 10000 give 200 times.
    const double in_pixels = static_cast<double>(in.ncols) * in.nrows;
    const double out_pixels = static_cast<double>(out.ncols) * out.nrows;
    return text_printf("the output would be %d columns by %d rows, %.0f times the chart's %d by %d "
                       "pixels",
                       out.ncols, out.nrows, in_pixels > 0 ? out_pixels / in_pixels : 0.0,
                       in.ncols, in.nrows);
}

RunOutcome run(Conversion& conversion, RasterSink& sink, const RunHooks& hooks) {
    RunOutcome outcome;
    const Grid& out = conversion.out;
    const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
    int row = 0;
    // Cancelling is asked only while rows remain, so a request that comes after the last row no
    // longer drops the output. With no rows the loop is skipped and the sink is finished at once.
    for (; row < out.nrows && !cancelled(); ++row) {
        if (hooks.progress) hooks.progress(row, out.nrows);
        do_row_proj(row, conversion);
        // Stamped before clipping, so stamp pixels outside the outline are cleared too.
        addnonav_at(row, conversion.row_buf.data(), out.ncols, conversion.stamp_colour,
                    conversion.stamp);
        if (conversion.clip)
            conversion.clip->clip_row(conversion.col_index.data(), conversion.row_index.data(),
                                      out.ncols, conversion.row_buf.data());
        // Cleared so that an old errno is not reported for this write; it is copied before
        // abandon(), which could change it.
        errno = 0;
        if (sink.write_row(row, conversion.row_buf.data()) != 0) {
            outcome.status = RunOutcome::Status::write_failed;
            outcome.row = row;
            outcome.error = errno;
            sink.abandon();
            return outcome;
        }
    }
    if (hooks.progress) hooks.progress(row, out.nrows);
    outcome.row = row;
    // A part of a chart is no chart: a cancelled output is dropped whole.
    if (row < out.nrows) {
        sink.abandon();
        outcome.status = RunOutcome::Status::cancelled;
        return outcome;
    }
    errno = 0;
    if (sink.finish() != 0) {
        outcome.status = RunOutcome::Status::finish_failed;
        outcome.error = errno;
    }
    return outcome;
}
