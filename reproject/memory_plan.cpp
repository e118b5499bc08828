#include "reproject/memory_plan.h"

#include <algorithm>
#include <cmath>

#include "gctp/text.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"
#include "reproject/row_cache.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Output rows and points per row whose positions are sampled for the band.
constexpr int kSampledRows = 17;
constexpr int kSampledColumns = 257;
// Rows the row cache starts with and grows by doubling; its room is held to
// twice the band found, and these many rows more.
constexpr int kBandMargin = 512;
// Rows a worker may compute ahead (the row pipeline's slots), and the taker's.
constexpr double kRowsAhead = 33;

// The most stored rows that one output row reaches across, from the rows and
// points sampled: rows outside the raster do not count.
int band_of_rows(const Grid& out, const Grid& in, int height) {
    if (out.ncols <= 0 || out.nrows <= 0 || height <= 0) return 0;
    int band = 0;
    for (int s = 0; s < kSampledRows; ++s) {
        const int row = static_cast<int>(static_cast<long long>(out.nrows - 1) * s / (kSampledRows - 1));
        double lowest = 1e300, highest = -1e300;
        for (int k = 0; k < kSampledColumns; ++k) {
            const int col = static_cast<int>(static_cast<long long>(out.ncols - 1) * k / (kSampledColumns - 1));
            double x = 0.0, y = 0.0;
            get_loc(col, row, out, in, &x, &y);
            if (!std::isfinite(y)) continue;
            lowest = std::min(lowest, std::clamp(y, 0.0, height - 1.0));
            highest = std::max(highest, std::clamp(y, 0.0, height - 1.0));
        }
        if (highest >= lowest) band = std::max(band, static_cast<int>(highest - lowest) + 1);
    }
    return band;
}

}  // namespace

void MemoryPlan::add(const std::string& what, double part_bytes) {
    bytes += part_bytes;
    if (part_bytes > largest_bytes) {
        largest_bytes = part_bytes;
        largest = what;
    }
}

std::string MemoryPlan::refusal(double limit) const {
    return text_printf("converting it would need %.0f MiB of memory (%s: %.0f MiB), more than %.0f MiB",
                       std::ceil(bytes / kMiB), largest.c_str(), std::ceil(largest_bytes / kMiB),
                       limit / kMiB);
}

double output_row_bytes(double ncols) {
    return std::max(ncols, 0.0) * (sizeof(unsigned char) + 2 * sizeof(int));
}

bool output_rows_fit(double ncols, double limit) { return output_row_bytes(ncols) <= limit; }

void plan_conversion(const RasterSource& chart, const Grid& out, int workers, MemoryPlan* plan,
                     int interp_step) {
    const Grid& in = chart.grid();
    const double ncols = std::max(out.ncols, 0);
    plan->add(text_printf("rows of %.0f pixels", ncols), output_row_bytes(ncols));
    plan->add("the output's row positions", static_cast<double>(out.row_y.size()) * sizeof(double));
    // The exact points of each row computed ahead, every interp_step pixels.
    if (workers > 0)
        plan->add("rows computed ahead",
                  kRowsAhead * (2.0 * sizeof(double) * (ncols / std::max(interp_step, 1) + 2) +
                                2.0 * sizeof(int) * interp_step));

    const int width = in.stored_width();
    const int height = in.stored_height();
    const double stride = static_cast<double>(width) + 1 + kCachedRowSlack;
    plan->add("the chart's row buffer", width);
    // The outline, as runs of columns per stored row.
    const double outline_points = static_cast<double>(chart.outline().size());
    plan->add("the chart's outline", height * (3.0 * sizeof(void*) + outline_points * sizeof(int)));
    const double coded = chart.coded_bytes();
    if (coded >= 0.0) {
        // The coded file in memory, decoded a row at a time.
        plan->add("the chart's coded raster", coded);
        plan->cache_rows = 0;
        return;
    }
    // Too wide an output is refused for its rows already; its band is not
    // worth the engine's time.
    const int band = plan->over() ? height : band_of_rows(out, in, height);
    plan->cache_rows = std::min(height, 2 * band + kBandMargin);
    plan->add(text_printf("a band of %d of the chart's rows of %d pixels", plan->cache_rows, width),
              plan->cache_rows * stride +
                  static_cast<double>(height) * (sizeof(void*) + sizeof(unsigned char)));
}
