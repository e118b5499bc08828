// The navigation warning stamp: its colour and its rows.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "reproject/context.h"
#include "reproject/coverage.h"
#include "reproject/reproject.h"

namespace {

// A character that is no hex digit counts as 0, so its four pixels of the stamp stay undrawn.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

// Scores entries by red over blue and keeps the highest; green matters only for the bound on the
// index. Equal scores keep the lower index, and a map where nothing scores yields 1, so the result
// is never negative.
int get_reddest(const ColourMap& colours) {
    float best = 0.0f;
    int chosen = -1;
    const int n = static_cast<int>(std::min({colours.red.size(), colours.green.size(),
                                             colours.blue.size()}));
    const int last = std::min(colours.color_max, n);
    for (int i = std::max(colours.color_min, 0); i < last; ++i) {
        const size_t k = static_cast<size_t>(i);
        const int red = colours.red[k];
        const int blue = colours.blue[k];
        if (blue != 0) {
            const float ratio = static_cast<float>(red) / static_cast<float>(blue);
            if (ratio > best) {
                best = ratio;
                chosen = i;
            }
        } else if (red > 128 && best < 20.0f) {
            // A zero blue has no ratio, so twice the red stands in: at least 258, above the 255
            // that a ratio of byte values can reach, so no later entry replaces it. A ratio of 20
            // or more found earlier keeps its place.
            best = 2.0f * static_cast<float>(red);
            chosen = i;
        }
    }
    return chosen < 0 ? 1 : chosen;
}

// Overwrites just the pixels under a set bit, so the chart shows through the rest of the stamp. A
// row outside the bitmap or a null buffer changes nothing, and a narrow width clips the stamp at
// the right.
int addnonav(int row, unsigned char* row_buf, int width, int colour) {
    if (row < 0 || row >= NONAV_HEIGHT || !row_buf) return 0;
    unsigned char bits[NONAV_ROW_DIGITS / 2];
    const char* text = nonav_bitmap + static_cast<long>(row) * NONAV_ROW_DIGITS;
    for (int k = 0; k < NONAV_ROW_DIGITS / 2; ++k) {
        // Two digits make one byte, the high half first: 'A' and '5' give 0xA0 | 5 = 0xA5.
        bits[k] = static_cast<unsigned char>(hex_value(text[2 * k]) << 4 | hex_value(text[2 * k + 1]));
    }
    const int last = std::min(NONAV_WIDTH - 1, width - 1);
    for (int x = 0; x <= last; ++x) {
        // The highest bit is the leftmost pixel of its eight: x = 10 tests bits[1] against 0x80 >>
        // 2 = 0x20.
        if (bits[x / 8] & (0x80 >> (x % 8))) row_buf[x] = static_cast<unsigned char>(colour);
    }
    return 0;
}

namespace {

// Whether every pixel on the edge of the box of w x h output pixels at (col,
// row) comes from inside the chart, with `spare` pixels to spare around it:
// inside an outline without holes, the edge inside means the whole box
// inside.
bool box_inside(int col, int row, int w, int h, const Grid& out, const Grid& in,
                const ChartCoverage& coverage, int spare) {
    const auto inside = [&](int x, int y) {
        double fx = 0.0, fy = 0.0;
        get_loc(x, y, out, in, &fx, &fy);
        // Written as a negated test so that NaN is refused too; the bound also keeps the rounded
        // values within an int.
        if (!(std::fabs(fx) < 1e9 && std::fabs(fy) < 1e9)) return false;
        const int ix = static_cast<int>(std::lround(fx)), iy = static_cast<int>(std::lround(fy));
        return coverage.covers(ix, iy) && coverage.covers(ix - spare, iy) &&
               coverage.covers(ix + spare, iy) && coverage.covers(ix, iy - spare) &&
               coverage.covers(ix, iy + spare);
    };
    for (int x = col; x < col + w; ++x)
        if (!inside(x, row) || !inside(x, row + h - 1)) return false;
    for (int y = row + 1; y < row + h - 1; ++y)
        if (!inside(col, y) || !inside(col + w - 1, y)) return false;
    return true;
}

// Per output row, the runs of columns [first, last] inside the polygon, each
// end moved `margin` pixels in.
std::vector<std::vector<std::pair<int, int>>> polygon_spans(
    const std::vector<std::pair<double, double>>& poly, int nrows, int ncols, int margin) {
    std::vector<std::vector<double>> crossings(static_cast<size_t>(nrows));
    for (size_t i = 0; i < poly.size(); ++i) {
        const auto [x1, y1] = poly[i];
        const auto [x2, y2] = poly[(i + 1) % poly.size()];
        if (y1 == y2) continue;
        // Rows r with r in [min y, max y), so a vertex on a row counts once.
        const double lo = std::max(std::ceil(std::min(y1, y2)), 0.0);
        const double hi = std::min(std::max(y1, y2), static_cast<double>(nrows));
        // An edge from (0, 0) to (10, 5) marks rows 0 to 4, crossing row 2 at x = 4. Horizontal
        // edges were skipped above, as y2 - y1 would be a zero divisor here.
        for (double r = lo; r < hi; r += 1.0)
            crossings[static_cast<size_t>(r)].push_back(x1 + (r - y1) * (x2 - x1) / (y2 - y1));
    }
    std::vector<std::vector<std::pair<int, int>>> spans(static_cast<size_t>(nrows));
    for (size_t r = 0; r < crossings.size(); ++r) {
        std::vector<double>& c = crossings[r];
        std::sort(c.begin(), c.end());
        for (size_t k = 0; k + 1 < c.size(); k += 2) {
            // Sorted crossings pair up as entry and exit. With crossings at 3.2 and 20.7 and a
            // margin of 2, the run is [4 + 2, 20 - 2] = [6, 18]; a run narrower than its margins
            // vanishes.
            const double first = std::max(std::ceil(c[k]) + margin, 0.0);
            const double last = std::min(std::floor(c[k + 1]) - margin, ncols - 1.0);
            if (first <= last) spans[r].emplace_back(static_cast<int>(first), static_cast<int>(last));
        }
    }
    return spans;
}

// Both lists must be in ascending order without overlaps. The run that ends first can meet nothing
// further, so its list advances: [0, 9] with [2, 4] and [7, 12] gives [2, 4] and [7, 9].
std::vector<std::pair<int, int>> intersect(const std::vector<std::pair<int, int>>& a,
                                           const std::vector<std::pair<int, int>>& b) {
    std::vector<std::pair<int, int>> out;
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const int first = std::max(a[i].first, b[j].first);
        const int last = std::min(a[i].second, b[j].second);
        if (first <= last) out.emplace_back(first, last);
        (a[i].second < b[j].second ? i : j)++;
    }
    return out;
}

}  // namespace

// Tries the upper left corner, then places wholly inside the outline, and last the place that
// covers most; only the last case leaves a note. The result is the place addnonav_at takes.
StampPlace stamp_place(const RasterSource& chart, const Grid& out, const Context& context) {
    const Grid& in = chart.grid();
    if (out.ncols <= 0 || out.nrows <= 0) return {};
    const int w = std::min(NONAV_WIDTH, out.ncols), h = std::min(NONAV_HEIGHT, out.nrows);
    const ChartCoverage coverage = ChartCoverage::of_chart(chart);
    // The corner where the chart's own edge may be the output's.
    if (box_inside(0, 0, w, h, out, in, coverage, 0)) return {};

    const std::vector<std::pair<double, double>> poly = outline_in_output(chart, out);
    if (poly.size() >= 3) {
        // A wider margin is tried only when no candidate of the narrower one passes the pixel
        // check.
        for (const int margin : {2, 4, 8}) {
            const auto spans = polygon_spans(poly, out.nrows, out.ncols, margin);
            // The upper-left-most box: the least column + row, the upper one of equals.
            struct Candidate {
                int col, row;
            };
            std::vector<Candidate> candidates;
            int best = out.ncols + out.nrows;
            // The bounds keep row - margin and row + h - 1 + margin within spans. Columns are
            // never negative, so a row beyond the best sum cannot improve on it.
            for (int row = margin; row + h - 1 + margin < out.nrows && row <= best; ++row) {
                std::vector<std::pair<int, int>> free = spans[static_cast<size_t>(row - margin)];
                // What remains in free are the columns inside the outline on every row of the box
                // and of its margins.
                for (int r = row - margin + 1; r <= row + h - 1 + margin && !free.empty(); ++r)
                    free = intersect(free, spans[static_cast<size_t>(r)]);
                for (const auto& [first, last] : free) {
                    if (last - first + 1 >= w) {
                        // The first run wide enough has the row's least column, so the rest are
                        // skipped. Places worse than the best stay listed, in case the pixel check
                        // refuses the better ones.
                        candidates.push_back({first, row});
                        best = std::min(best, first + row);
                        break;
                    }
                }
            }
            std::stable_sort(candidates.begin(), candidates.end(),
                             [](const Candidate& a, const Candidate& b) {
                                 return a.col + a.row < b.col + b.row;
                             });
            // The outline is sampled; the pixels themselves decide.
            int tries = 0;
            for (const Candidate& c : candidates) {
                if (++tries > 64) break;
                if (box_inside(c.col, c.row, w, h, out, in, coverage, 1)) return {c.col, c.row};
            }
        }
    }
    // A chart narrower than the stamp: the upper-left-most of the places
    // (on a coarse grid) where nearly the most of the stamp's box is inside.
    StampPlace most{};
    if (poly.size() >= 3) {
        const auto spans = polygon_spans(poly, out.nrows, out.ncols, 0);
        // At most some 250000 places, whatever the output's size.
        const int step = std::max(
            8, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(out.ncols) * out.nrows / 250000.0))));
        std::vector<std::pair<long long, StampPlace>> places;
        long long most_inside = 0;
        // Step is 8 up to about 4000 x 4000 pixels; at 10000 x 10000 it is sqrt(100000000 /
        // 250000) = 20.
        for (int row = 0; row + h <= out.nrows; row += step) {
            for (int col = 0; col + w <= out.ncols; col += step) {
                long long inside = 0;
                // Every fourth row is enough to compare places. A box over columns 100 to 149 and
                // a run [120, 300] share 149 - 120 + 1 = 30 pixels; a run that misses the box adds
                // 0.
                for (int r = row; r < row + h; r += 4)
                    for (const auto& [first, last] : spans[static_cast<size_t>(r)])
                        inside += std::max(0, std::min(last, col + w - 1) - std::max(first, col) + 1);
                places.push_back({inside, {col, row}});
                most_inside = std::max(most_inside, inside);
            }
        }
        int best = -1;
        for (const auto& [inside, place] : places) {
            // Keeps places with at least 98 percent of the most: of 1000, 980 stays and 979 goes.
            // Among these the least column + row wins, the upper one of equals.
            if (inside * 50 < most_inside * 49) continue;
            if (best < 0 || place.col + place.row < best) {
                best = place.col + place.row;
                most = place;
            }
        }
    }
    context.note(
        "The warning stamp does not fit wholly inside the chart's outline; it is drawn "
        "where the most of it does, at column %d, row %d",
        most.col, most.row);
    return most;
}

// Shifts row and buffer to the stamp's own origin: with the place at row 40, output row 42 draws
// bitmap row 2. Rows above or below the stamp fall outside the bitmap and are dropped by addnonav.
int addnonav_at(int row, unsigned char* row_buf, int width, int colour, StampPlace place) {
    if (!row_buf || place.col < 0 || place.col >= width) return 0;
    return addnonav(row - place.row, row_buf + place.col, width - place.col, colour);
}
