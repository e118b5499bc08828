/*
 * Reduces RGB rows to one-byte palette indices. Counting fills a coarse colour histogram and,
 * while the colours are few, a list of the exact ones; make_palette turns one or the other into a
 * sorted palette, releases both and allocates the table that mapping needs. Mapping a row then
 * looks each colour up, searching the palette the first time a colour is met and reading the table
 * afterwards, while the error totals build up. The order of calls is therefore fixed, and a count
 * after make_palette or a map before it throws. quantise_rows runs the whole sequence, asking for
 * every row twice.
 */
#include "reproject/quantise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace {

// Six of eight bits leave cells 4 values wide on each axis, 64 * 64 * 64 = 262144 cells in all.
constexpr int kBits = 6;  // histogram bits a channel
constexpr int kSide = 1 << kBits;
constexpr int kCells = kSide * kSide * kSide;
constexpr uint32_t kColours = 1u << 24;
// An upper limit: refinement ends sooner once a round leaves every bin with the mean it had.
constexpr int kRefineRounds = 8;
// The largest value that fits the 24 bits above the index byte of a mapped_ entry.
constexpr uint32_t kMaxErrorThousandths = (1u << 24) - 1;

using Lab = std::array<double, 3>;

// sRGB's transfer function undone: linear light, 0 to 1.
double linear_of(double channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Whole-number channels have only 256 possible values, so the power function runs once for each
// and not for each colour converted.
struct LinearTable {
    double v[256];
    LinearTable() {
        for (int i = 0; i < 256; ++i) v[i] = linear_of(i);
    }
};

// CIELAB of linear-light sRGB channels (0 to 1).
Lab lab_of_linear(double r, double g, double b) {
    // sRGB to XYZ, relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    // The cube root is replaced by a straight line near black, where its slope grows without
    // bound. The two pieces meet at t = (6/29)^3, where both give 6/29.
    auto f = [](double t) {
        constexpr double d = 6.0 / 29.0;
        return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
    };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Lab lab_of(uint32_t rgb) {
    static const LinearTable linear;
    return lab_of_linear(linear.v[(rgb >> 16) & 0xff], linear.v[(rgb >> 8) & 0xff],
                         linear.v[rgb & 0xff]);
}

// Of a colour whose channels are not whole numbers (a mean).
Lab lab_of(const double rgb[3]) {
    return lab_of_linear(linear_of(rgb[0]), linear_of(rgb[1]), linear_of(rgb[2]));
}

// Left squared because comparing distances needs no root; callers take it only where the
// difference itself is reported.
double lab_distance2(const Lab& a, const Lab& b) {
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return d0 * d0 + d1 * d1 + d2 * d2;
}

uint32_t packed(RgbColour c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }
RgbColour unpacked(uint32_t v) {
    return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Keeps the top 6 bits of each channel, red highest. 0xFF8000 gives 63, 32 and 0, so cell 63 *
// 4096 + 32 * 64 + 0 = 260096; make_palette takes the index apart again the same way.
int cell_of(uint32_t rgb) {
    constexpr int shift = 8 - kBits;
    return static_cast<int>((((rgb >> 16) & 0xff) >> shift) << (2 * kBits) |
                            (((rgb >> 8) & 0xff) >> shift) << kBits | ((rgb & 0xff) >> shift));
}

// A histogram cell with pixels: its count and the mean of its colours.
struct Bin {
    double n = 0.0;
    double c[3] = {};
    int coord[3] = {};  // the cell's place on each axis
};

// Counts, sums and the sum of n |mean|^2 of a set of bins: their squared
// error about the set's mean (each bin's pixels taken at its mean).
struct Moments {
    // All three sums are additive, so sets can be joined or subtracted without going back to their
    // bins. On one channel, single pixels at 10 and 20 give n = 2, s = 30, q = 500 and an error of
    // 500 - 900 / 2 = 50, which is 25 for each pixel about the mean 15.
    double n = 0.0, s[3] = {}, q = 0.0;
    void add(const Bin& b) {
        n += b.n;
        for (int i = 0; i < 3; ++i) s[i] += b.n * b.c[i];
        q += b.n * (b.c[0] * b.c[0] + b.c[1] * b.c[1] + b.c[2] * b.c[2]);
    }
    void add(const Moments& m) {
        n += m.n;
        for (int i = 0; i < 3; ++i) s[i] += m.s[i];
        q += m.q;
    }
    double error() const {
        return n > 0.0 ? q - (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) / n : 0.0;
    }
};

// The boxes split the order vector into ranges that do not overlap, end excluded; a cut rearranges
// indices only inside its own box's range.
struct Box {
    size_t begin = 0, end = 0;  // its bins in the order vector
    Moments m;
    // The best cut: on axis, bins with coord <= at go left; gain is the
    // error it removes (<= 0 when the box cannot be cut).
    int axis = 0, at = 0;
    double gain = 0.0;
};

// Sums the box's bins into 64 slices along each axis, then sweeps the cut upwards, growing the
// left side slice by slice and getting the right side as the whole less the left. The bins are
// read once an axis, not once for each possible cut.
void plan_cut(const std::vector<Bin>& bins, const std::vector<int>& order, Box* box) {
    box->gain = 0.0;
    const double whole = box->m.error();
    for (int axis = 0; axis < 3; ++axis) {
        Moments slice[kSide];
        for (size_t i = box->begin; i < box->end; ++i)
            slice[bins[order[i]].coord[axis]].add(bins[order[i]]);
        Moments left;
        // Stops one short of the last slice, since a cut there would leave nothing on the right.
        for (int k = 0; k < kSide - 1; ++k) {
            left.add(slice[k]);
            if (left.n == 0.0) continue;
            Moments right;
            right.n = box->m.n - left.n;
            // Once the right side is empty, every later cut on this axis would leave it empty too.
            if (right.n <= 0.0) break;
            for (int i = 0; i < 3; ++i) right.s[i] = box->m.s[i] - left.s[i];
            right.q = box->m.q - left.q;
            const double gain = whole - left.error() - right.error();
            // Strictly greater, so a tie keeps the earlier axis and the lower cut, and a box with
            // a single bin keeps gain 0 and is never cut.
            if (gain > box->gain) {
                box->gain = gain;
                box->axis = axis;
                box->at = k;
            }
        }
    }
}

}  // namespace

double colour_difference(RgbColour a, RgbColour b) {
    return std::sqrt(lab_distance2(lab_of(packed(a)), lab_of(packed(b))));
}

struct ColourQuantiser::Histogram {
    struct Cell {
        uint64_t n = 0, r = 0, g = 0, b = 0;
    };
    std::vector<Cell> cells = std::vector<Cell>(kCells);
};

// The table comes from calloc, so it must go back through free and not delete[].
void ColourQuantiser::FreeTable::operator()(uint32_t* p) const { std::free(p); }

// A size out of range is clamped, not refused; 256 is the most colours a one-byte index can tell
// apart.
ColourQuantiser::ColourQuantiser(int max_colours)
    : max_colours_(std::clamp(max_colours, 1, 256)),
      seen_(kColours / 64),
      histogram_(std::make_unique<Histogram>()) {}

// Defined here, where Histogram is complete, because the unique_ptr to it cannot be destroyed from
// the header's forward declaration.
ColourQuantiser::~ColourQuantiser() = default;

long long ColourQuantiser::distinct_colours_seen() const {
    return static_cast<long long>(distinct_.size());
}

void ColourQuantiser::count_row(const uint8_t* pixels, int width, int bytes_per_pixel) {
    if (!histogram_) throw std::logic_error("ColourQuantiser: a row counted after make_palette");
    auto add = [this](uint32_t rgb, uint64_t n) {
        Histogram::Cell& cell = histogram_->cells[static_cast<size_t>(cell_of(rgb))];
        cell.n += n;
        cell.r += n * ((rgb >> 16) & 0xff);
        cell.g += n * ((rgb >> 8) & 0xff);
        cell.b += n * (rgb & 0xff);
        // Must come before seen_ is touched: the bit set is emptied when exact_ turns false, and
        // from then on only the histogram is kept up.
        if (!exact_) return;
        // One bit for each 24-bit colour: 0x000041 is 65, so bit 1 of word 1.
        uint64_t& word = seen_[rgb >> 6];
        const uint64_t bit = uint64_t{1} << (rgb & 63);
        if (word & bit) return;
        word |= bit;
        distinct_.push_back(rgb);
        // With a limit of 127, the 128th distinct colour ends exact mode for good. The histogram
        // has counted every pixel from the start, so no row has to be read again.
        if (distinct_.size() > static_cast<size_t>(max_colours_)) {
            exact_ = false;
            seen_ = {};
        }
    };
    // Charts hold long runs of one colour: each run is counted once.
    uint32_t run_colour = 0;
    // Zero means no run is open, which keeps the initial run_colour of 0 from passing for a black
    // pixel already seen.
    uint64_t run = 0;
    const size_t step = static_cast<size_t>(bytes_per_pixel);
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = pixels + static_cast<size_t>(x) * step;
        const uint32_t rgb = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        if (run > 0 && rgb == run_colour) {
            ++run;
            continue;
        }
        if (run > 0) add(run_colour, run);
        run_colour = rgb;
        run = 1;
    }
    // The row's last run is still open here; a row of width 0 has none and adds nothing.
    if (run > 0) add(run_colour, run);
}

const std::vector<RgbColour>& ColourQuantiser::make_palette() {
    // The histogram is gone after the first call, so a further call returns the palette already
    // made.
    if (!histogram_) return palette_;
    std::vector<uint32_t> colours;
    if (exact_) {
        colours = distinct_;
    } else {
        std::vector<Bin> bins;
        // Bins are made in cell order, whatever order the rows came in, so the cuts and sums that
        // follow do not depend on it.
        for (int i = 0; i < kCells; ++i) {
            const Histogram::Cell& cell = histogram_->cells[static_cast<size_t>(i)];
            if (cell.n == 0) continue;
            Bin b;
            b.n = static_cast<double>(cell.n);
            b.c[0] = static_cast<double>(cell.r) / b.n;
            b.c[1] = static_cast<double>(cell.g) / b.n;
            b.c[2] = static_cast<double>(cell.b) / b.n;
            b.coord[0] = i >> (2 * kBits);
            b.coord[1] = (i >> kBits) & (kSide - 1);
            b.coord[2] = i & (kSide - 1);
            bins.push_back(b);
        }
        std::vector<int> order(bins.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        // Cut the box whose best cut removes the most squared error until
        // there are enough boxes or none can be cut.
        std::vector<Box> boxes(1);
        boxes[0].end = order.size();
        for (int i : order) boxes[0].m.add(bins[static_cast<size_t>(i)]);
        plan_cut(bins, order, &boxes[0]);
        while (boxes.size() < static_cast<size_t>(max_colours_)) {
            size_t best = 0;
            for (size_t i = 1; i < boxes.size(); ++i)
                if (boxes[i].gain > boxes[best].gain) best = i;
            if (boxes[best].gain <= 0.0) break;
            // This reference into boxes is good only until the push_back below, so all work on the
            // lower half comes before it.
            Box& box = boxes[best];
            const auto middle = std::stable_partition(
                order.begin() + static_cast<long>(box.begin), order.begin() + static_cast<long>(box.end),
                [&](int i) { return bins[static_cast<size_t>(i)].coord[box.axis] <= box.at; });
            Box upper;
            upper.begin = static_cast<size_t>(middle - order.begin());
            upper.end = box.end;
            box.end = upper.begin;
            // Both halves are summed afresh from their bins, so no rounding is carried over from
            // the parent box.
            box.m = Moments{};
            for (size_t i = box.begin; i < box.end; ++i) box.m.add(bins[static_cast<size_t>(order[i])]);
            for (size_t i = upper.begin; i < upper.end; ++i)
                upper.m.add(bins[static_cast<size_t>(order[i])]);
            plan_cut(bins, order, &box);
            plan_cut(bins, order, &upper);
            boxes.push_back(upper);
        }
        // A cut is taken only with pixels on both sides, so no box is empty and no n here is zero.
        std::vector<std::array<double, 3>> means;
        for (const Box& b : boxes)
            means.push_back({b.m.s[0] / b.m.n, b.m.s[1] / b.m.n, b.m.s[2] / b.m.n});
        // k-means over the bins, starting from the boxes' means: each bin
        // to the mean nearest in CIELAB (as pixels are mapped), each mean
        // the mean colour of its bins' pixels.
        std::vector<Lab> bin_lab(bins.size());
        for (size_t i = 0; i < bins.size(); ++i) bin_lab[i] = lab_of(bins[i].c);
        // No bin has an owner yet, so the first round counts as a move and the means are updated
        // at least once.
        std::vector<int> owner(bins.size(), -1);
        for (int round = 0; round < kRefineRounds; ++round) {
            std::vector<Lab> mean_lab(means.size());
            for (size_t k = 0; k < means.size(); ++k) mean_lab[k] = lab_of(means[k].data());
            bool moved = false;
            std::vector<Moments> sums(means.size());
            for (size_t i = 0; i < bins.size(); ++i) {
                int nearest = 0;
                double best = std::numeric_limits<double>::max();
                for (size_t k = 0; k < means.size(); ++k) {
                    const double d = lab_distance2(bin_lab[i], mean_lab[k]);
                    if (d < best) {
                        best = d;
                        nearest = static_cast<int>(k);
                    }
                }
                moved = moved || owner[i] != nearest;
                owner[i] = nearest;
                sums[static_cast<size_t>(nearest)].add(bins[i]);
            }
            if (!moved) break;
            // A mean that drew no bins keeps its former colour, which avoids dividing by zero.
            for (size_t k = 0; k < means.size(); ++k)
                if (sums[k].n > 0.0)
                    means[k] = {sums[k].s[0] / sums[k].n, sums[k].s[1] / sums[k].n,
                                sums[k].s[2] / sums[k].n};
        }
        for (const auto& m : means) {
            auto channel = [](double v) {
                return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
            };
            colours.push_back(channel(m[0]) << 16 | channel(m[1]) << 8 | channel(m[2]));
        }
    }
    // With red in the high bits, numeric order is (r, g, b) order, and the order in which exact
    // colours were first met is lost. Means that round to the same colour are merged, so the
    // palette can be smaller than the number of boxes.
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    palette_.clear();
    palette_lab_.clear();
    for (uint32_t c : colours) {
        palette_.push_back(unpacked(c));
        palette_lab_.push_back(lab_of(c));
    }
    histogram_.reset();
    seen_ = {};
    // Zeroed pages come from the system as they are first touched.
    mapped_.reset(static_cast<uint32_t*>(std::calloc(kColours, sizeof(uint32_t))));
    if (!mapped_) throw std::bad_alloc();
    return palette_;
}

uint32_t ColourQuantiser::lookup(uint32_t rgb) {
    uint32_t& entry = mapped_[rgb];
    // Zero marks a colour not looked up yet. Storing the index plus one keeps a finished entry
    // from being zero, even for index 0 with no difference.
    if (entry != 0) return entry;
    const Lab lab = lab_of(rgb);
    size_t nearest = 0;
    double best = std::numeric_limits<double>::max();
    for (size_t k = 0; k < palette_lab_.size(); ++k) {
        const double d = lab_distance2(lab, palette_lab_[k]);
        if (d < best) {
            best = d;
            nearest = k;
        }
    }
    const double difference = std::sqrt(best);
    const uint32_t thousandths =
        std::min<uint32_t>(kMaxErrorThousandths, static_cast<uint32_t>(std::lround(difference * 1000.0)));
    // Index 4 at a difference of 2.345 is stored as 5 + 2345 * 256 = 600325.
    entry = static_cast<uint32_t>(nearest + 1) | thousandths << 8;
    return entry;
}

void ColourQuantiser::map_row(const uint8_t* pixels, int width, int bytes_per_pixel,
                              uint8_t* indices) {
    if (!mapped_) throw std::logic_error("ColourQuantiser: a row mapped before make_palette");
    // The palette is empty only when no pixel was counted; lookup would then have no colour to
    // choose and no distance to store.
    if (palette_.empty() && width > 0)
        throw std::logic_error("ColourQuantiser: pixels mapped that the first pass never saw");
    const size_t step = static_cast<size_t>(bytes_per_pixel);
    uint32_t last = 0, entry = 0;
    bool have = false;
    for (int x = 0; x < width; ++x) {
        const uint8_t* p = pixels + static_cast<size_t>(x) * step;
        const uint32_t rgb = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        // A run of one colour reuses the entry just found; have tells the first pixel from a last
        // of 0, which is also black.
        if (!have || rgb != last) {
            entry = lookup(rgb);
            last = rgb;
            have = true;
        }
        indices[x] = static_cast<uint8_t>((entry & 0xff) - 1);
        const uint32_t e = entry >> 8;
        // Summed as whole thousandths, so the total is the same in whatever order rows are mapped.
        error_sum_ += e;
        error_worst_ = std::max(error_worst_, e);
    }
    mapped_pixels_ += width;
}

QuantiseError ColourQuantiser::error() const {
    QuantiseError e;
    e.pixels = mapped_pixels_;
    e.mean = mapped_pixels_ > 0
                 ? static_cast<double>(error_sum_) / 1000.0 / static_cast<double>(mapped_pixels_)
                 : 0.0;
    e.worst = error_worst_ / 1000.0;
    return e;
}

// The quantiser must not have made its palette yet, and rows must give the same pixels on both
// passes. After success the caller can read the palette and the error from the quantiser.
bool quantise_rows(int width, int height, int bytes_per_pixel,
                   const std::function<const uint8_t*(int, std::string*)>& rows,
                   ColourQuantiser* quantiser,
                   const std::function<bool(int, const uint8_t*)>& indices, std::string* why) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows(y, why);
        if (!row) return false;
        quantiser->count_row(row, width, bytes_per_pixel);
    }
    quantiser->make_palette();
    // One buffer serves every row, so the indices callback must use or copy its row before it
    // returns.
    std::vector<uint8_t> out(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows(y, why);
        if (!row) return false;
        quantiser->map_row(row, width, bytes_per_pixel, out.data());
        if (!indices(y, out.data())) return false;
    }
    return true;
}
