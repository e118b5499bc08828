// What a chart covers: the outline its PLY records draw, placed on the
// stored raster as its REF points are (less the DTM offset, with the same
// date-line move); the whole raster when the chart has no usable outline.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "reproject/grid.h"

class Context;
class RasterSource;

// The chart's outline (its PLY records clipped to the stored raster, or the
// raster's edge without them) as fractional pixel positions of the output
// grid out, a point every few stored pixels along each edge.
std::vector<std::pair<double, double>> outline_in_output(const RasterSource& chart, const Grid& out);

class ChartCoverage {
public:
    // The whole raster of width x height.
    ChartCoverage(int width, int height);
    // The outline on the chart's stored raster (its own frame when the chart
    // is skewed); the whole raster without one. An outline that covers none
    // of the raster is said in one note when a context is given.
    static ChartCoverage of_chart(const RasterSource& chart, const Context* context = nullptr);

    bool whole_raster() const { return spans_.empty(); }
    // Whether the stored pixel (col, row) lies inside.
    bool covers(int col, int row) const;
    // Sets to 0 (the index the resampling gives positions outside the
    // raster) each of n output pixels whose source pixel (cols[i], rows[i])
    // lies outside.
    void clip_row(const int* cols, const int* rows, int n, unsigned char* pixels) const;

private:
    int width_ = 0, height_ = 0;
    // Per stored row, the inside runs of columns [first, last], in order.
    std::vector<std::vector<std::pair<int, int>>> spans_;
};
