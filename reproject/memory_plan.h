// The memory one conversion takes, worked out from the chart and the output
// grid before any of it is allocated: the output's row buffers, the band of
// the chart's decoded rows the resampling holds, the rows computed ahead, and
// whatever the output's writer says it holds. Everything is bounded by rows
// and bands, never by the whole output; a plan above the limit is refused.
#pragma once

#include <string>

#include "reproject/grid.h"

class RasterSource;

// What the buffers a conversion plans may add up to: about 1 GiB of memory
// with the program itself.
constexpr double kMemoryLimitBytes = 960.0 * 1024 * 1024;

struct MemoryPlan {
    double bytes = 0.0;
    // The largest part, said in a refusal: what it holds and its bytes.
    std::string largest;
    double largest_bytes = 0.0;
    // Stored rows of the chart the row cache may hold (its room's limit).
    int cache_rows = 0;

    void add(const std::string& what, double part_bytes);
    bool over(double limit = kMemoryLimitBytes) const { return bytes > limit; }
    // "converting it would need N MiB of memory (LARGEST: M MiB), more than
    // L MiB", for a refusal's line.
    std::string refusal(double limit = kMemoryLimitBytes) const;
};

// An output row's buffers: its pixels and the input position of each pixel.
double output_row_bytes(double ncols);
// Whether the row buffers of an output ncols wide could be had within the
// limit at all; the grid builders leave them out otherwise.
bool output_rows_fit(double ncols, double limit = kMemoryLimitBytes);

// The conversion's own part for the chart into the grid out (whose rows'
// positions are sampled to find the band of stored rows an output row
// reaches across), with `workers` threads computing rows ahead, each
// `interp_step` pixels exact.
void plan_conversion(const RasterSource& chart, const Grid& out, int workers, MemoryPlan* plan,
                     int interp_step = 16);
