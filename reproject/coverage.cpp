/*
 * Turns a chart's outline into pixel coverage. outline_pixels places the outline on the stored
 * raster; from there outline_in_output clips it, divides its edges and maps the points to the
 * output grid, while of_chart scans it into runs of columns per row. covers and clip_row then
 * answer from those runs, and an empty spans_ stands for the whole raster.
 */
#include "reproject/coverage.h"

#include <algorithm>
#include <cmath>

#include "reproject/context.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

ChartCoverage::ChartCoverage(int width, int height) : width_(width), height_(height) {}

namespace {

// The PLY outline on the stored raster; fewer than 3 points for none.
std::vector<std::pair<double, double>> outline_pixels(const RasterSource& chart) {
    const Grid& g = chart.grid();
    std::vector<std::pair<double, double>> poly;
    for (OutlinePoint p : chart.outline()) {
        // The outline less DTM is on WGS 84; a chart whose grid is on
        // another datum (one this program wrote) has it moved there.
        if (g.system.datum != 12 && g.system.datum != 8)
            wgs84_to_grid_datum(g, p.lat, p.lon, &p.lat, &p.lon);
        double x = 0.0, y = 0.0;
        chart_pixel_of(p.lat, p.lon, g, &x, &y);
        // A point with no finite position is left out and its neighbours become joined directly,
        // so the polygon can shrink below the 3 points that the callers test for.
        if (std::isfinite(x) && std::isfinite(y)) poly.emplace_back(x, y);
    }
    return poly;
}

// The part of a polygon inside the rectangle [0, w] x [0, h], one side at a
// time.
std::vector<std::pair<double, double>> clip_to_raster(std::vector<std::pair<double, double>> poly,
                                                      double w, double h) {
    // Keeps the polygon's part on one side of a line: each inside corner is kept, and a crossing
    // is added where an edge changes side. The result replaces poly, so the next side cuts what
    // the last one left.
    const auto clip = [&poly](auto inside, auto cross) {
        std::vector<std::pair<double, double>> kept;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto a = poly[i], b = poly[(i + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) kept.push_back(a);
            if (ia != ib) kept.push_back(cross(a, b));
        }
        poly = std::move(kept);
    };
    using P = std::pair<double, double>;
    // Called only for edges whose ends lie on different sides, so the divisor is not zero. From
    // (-10, 0) to (10, 20) at x = 0 it gives (0, 10).
    const auto at_x = [](P a, P b, double x) {
        return P{x, a.second + (x - a.first) * (b.second - a.second) / (b.first - a.first)};
    };
    const auto at_y = [](P a, P b, double y) {
        return P{a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second), y};
    };
    clip([](P p) { return p.first >= 0.0; }, [&](P a, P b) { return at_x(a, b, 0.0); });
    clip([w](P p) { return p.first <= w; }, [&](P a, P b) { return at_x(a, b, w); });
    clip([](P p) { return p.second >= 0.0; }, [&](P a, P b) { return at_y(a, b, 0.0); });
    clip([h](P p) { return p.second <= h; }, [&](P a, P b) { return at_y(a, b, h); });
    return poly;
}

}  // namespace

std::vector<std::pair<double, double>> outline_in_output(const RasterSource& chart, const Grid& out) {
    const Grid& in = chart.grid();
    // Positions count from 0 to width - 1, so a raster one pixel wide or high has no area and
    // gives no outline.
    const double w = in.stored_width() - 1.0, h = in.stored_height() - 1.0;
    if (!(w > 0.0 && h > 0.0)) return {};
    std::vector<std::pair<double, double>> poly = outline_pixels(chart);
    if (poly.size() >= 3) poly = clip_to_raster(std::move(poly), w, h);
    // Reached with no usable outline and also when clipping leaves nothing; the raster's four
    // corners stand in.
    if (poly.size() < 3) poly = {{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}};

    // Edges bow in the output: a point every few stored pixels along them.
    constexpr double kStep = 8.0;
    std::vector<std::pair<double, double>> mapped;
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto [x1, y1] = poly[i];
        const auto [x2, y2] = poly[(i + 1) % poly.size()];
        const double len = std::hypot(x2 - x1, y2 - y1);
        // Capped before the cast so that a very long edge fits an int; at least 1, so an edge of
        // no length still gives its start. An edge of 20 pixels gives ceil(2.5) = 3 points, at 0,
        // 1/3 and 2/3; its end is the next edge's start.
        const int n = std::max(1, static_cast<int>(std::min(std::ceil(len / kStep), 1e5)));
        for (int k = 0; k < n; ++k) {
            const double t = static_cast<double>(k) / n;
            double sx = x1 + t * (x2 - x1), sy = y1 + t * (y2 - y1);
            if (in.skewed) {
                // The stored raster's position in the turned frame the grid is set in.
                const double px = in.skew_cos * sx + in.skew_sin * sy - in.rot_xmin;
                const double py = -in.skew_sin * sx + in.skew_cos * sy - in.rot_ymin;
                sx = px;
                sy = py;
            }
            double ox = 0.0, oy = 0.0;
            get_loc_at(sx, sy, in, out, &ox, &oy);
            // Points that cannot be mapped are skipped, so the result may have gaps or be empty.
            if (std::isfinite(ox) && std::isfinite(oy)) mapped.emplace_back(ox, oy);
        }
    }
    return mapped;
}

ChartCoverage ChartCoverage::of_chart(const RasterSource& chart, const Context* context) {
    const int width = chart.grid().stored_width();
    const int height = chart.grid().stored_height();
    ChartCoverage coverage(width, height);
    const std::vector<std::pair<double, double>> poly = outline_pixels(chart);
    // Returned with spans_ still empty, which the other methods read as the whole raster.
    if (poly.size() < 3 || width <= 0 || height <= 0) return coverage;

    std::vector<std::vector<std::pair<int, int>>> spans(static_cast<size_t>(height));
    std::vector<double> crossings;
    bool any = false;
    for (int row = 0; row < height; ++row) {
        crossings.clear();
        const double y = row;
        for (size_t i = 0; i < poly.size(); ++i) {
            const auto [x1, y1] = poly[i];
            const auto [x2, y2] = poly[(i + 1) % poly.size()];
            // Half-open in y, so a vertex on the row counts once.
            if ((y1 <= y) == (y2 <= y)) continue;
            // The test above has also passed over level edges, so y2 - y1 is not zero here. With
            // corners at y = 0, 5 and 10 on a rising side, row 5 crosses only the edge from 5 to
            // 10.
            crossings.push_back(x1 + (y - y1) * (x2 - x1) / (y2 - y1));
        }
        std::sort(crossings.begin(), crossings.end());
        // A closed outline crosses a row an even number of times, so the sorted crossings pair up
        // as entry and exit.
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Rounded inwards to whole columns: crossings at 2.3 and 6.8 give 3 to 6. A pair at
            // 4.2 and 4.8 gives 5 to 4, holds no column and is dropped below.
            const double first = std::max(std::ceil(crossings[k]), 0.0);
            const double last = std::min(std::floor(crossings[k + 1]), width - 1.0);
            if (first > last) continue;
            spans[static_cast<size_t>(row)].emplace_back(static_cast<int>(first), static_cast<int>(last));
            any = true;
        }
    }
    // Storing rows without a single run would make the whole chart count as outside, so spans_ is
    // left empty instead.
    if (!any) {
        if (context)
            context->note("The chart's outline (PLY) covers none of its raster; the whole raster is used");
        return coverage;
    }
    coverage.spans_ = std::move(spans);
    return coverage;
}

bool ChartCoverage::covers(int col, int row) const {
    if (col < 0 || row < 0 || col >= width_ || row >= height_) return false;
    if (spans_.empty()) return true;
    for (const auto& [first, last] : spans_[static_cast<size_t>(row)]) {
        // The runs are in column order, so a column before this run cannot lie in a later one.
        if (col < first) return false;
        if (col <= last) return true;
    }
    return false;
}

void ChartCoverage::clip_row(const int* cols, const int* rows, int n, unsigned char* pixels) const {
    // Positions outside the raster have 0 already.
    if (spans_.empty()) return;
    // Neighbouring pixels mostly fall in the same run of the same row.
    int run_row = -1, run_first = 1, run_last = 0;
    for (int i = 0; i < n; ++i) {
        const int row = rows[i], col = cols[i];
        // Reuses the last run found and saves the search. The starting run, 1 to 0, holds no
        // column, so the first pixel is searched for.
        if (row == run_row && col >= run_first && col <= run_last) continue;
        bool inside = false;
        // As unsigned, a negative row becomes a very large number, so one comparison refuses both
        // ends.
        if (static_cast<unsigned>(row) < static_cast<unsigned>(height_)) {
            for (const auto& [first, last] : spans_[static_cast<size_t>(row)]) {
                if (col < first) break;
                if (col <= last) {
                    inside = true;
                    run_row = row;
                    run_first = first;
                    run_last = last;
                    break;
                }
            }
        }
        if (!inside) pixels[i] = 0;
    }
}
