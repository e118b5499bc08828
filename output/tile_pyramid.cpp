/*
 * Cuts an image that arrives row by row, from the top, into square tiles for a range of zoom
 * levels, without holding the whole image. Each row enters the most detailed level, where it is
 * stored in the band of tiles being filled; every pair of rows is then averaged two by two into
 * one row of the next level, which treats it the same way. When a level's rows reach the next row
 * of tiles, the finished band goes to the sink. Rows must come in order without gaps, and finish
 * must be called to send the last bands.
 */
#include "output/tile_pyramid.h"

#include <algorithm>
#include <utility>

namespace {

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero:
// floor_div(-3, 2) is -((3 + 1) / 2) = -2, not -1. Columns and rows left of or above 0 need this.
long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool any_opaque(const Rgba* first, size_t n) {
    for (size_t x = 0; x < n; ++x)
        if (first[x].a != 0) return true;
    return false;
}

// Stricter than the opposite of any_opaque: a pixel with alpha 0 but some colour left is not zero,
// and put_band_row keeps it.
bool all_zero(const Rgba* first, size_t n) {
    for (size_t x = 0; x < n; ++x)
        if (first[x].a != 0 || first[x].r != 0 || first[x].g != 0 || first[x].b != 0) return false;
    return true;
}

// A level's columns [c0, c1): the first tile column and how many.
void tile_span(long long c0, long long c1, long long* first, int* across) {
    *first = floor_div(c0, kTileSize);
    // c1 is exclusive, so a range ending on a tile's edge does not count the tile after it. An
    // empty range gives first - 1 and so 0 tiles across.
    const long long last = c1 > c0 ? floor_div(c1 - 1, kTileSize) : *first - 1;
    *across = static_cast<int>(last - *first + 1);
}

}  // namespace

// Colours are weighted by alpha so that transparent pixels do not tint the edge. One pixel of red
// 200, alpha 255 and three clear ones give red (51000 + 127) / 255 = 200 and alpha (255 + 2) / 4 =
// 64.
Rgba average_rgba(Rgba a, Rgba b, Rgba c, Rgba d) {
    const unsigned sum = unsigned{a.a} + b.a + c.a + d.a;
    // Four transparent pixels lose their colours here, and the division below never meets a zero
    // sum.
    if (sum == 0) return {};
    const auto mix = [&](uint8_t Rgba::*ch) {
        const unsigned weighted =
            unsigned{a.*ch} * a.a + unsigned{b.*ch} * b.a + unsigned{c.*ch} * c.a + unsigned{d.*ch} * d.a;
        return static_cast<uint8_t>((weighted + sum / 2) / sum);
    };
    return {mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), static_cast<uint8_t>((sum + 2) / 4)};
}

// Builds levels_ from zmax down to zmin, each with half the range of the one before, rounded
// outwards: columns [5, 8) become [2, 4). With zmin above zmax there are no levels and add_row
// does nothing.
TilePyramid::TilePyramid(int zmax, int zmin, long long col0, long long row0, int width,
                         int height, TileSink sink)
    : sink_(std::move(sink)) {
    long long c0 = col0, c1 = col0 + std::max(width, 0);
    long long r0 = row0, r1 = row0 + std::max(height, 0);
    for (int z = zmax; z >= zmin; --z) {
        Level L;
        L.z = z;
        L.col0 = c0;
        L.col1 = c1;
        L.row0 = r0;
        L.row1 = r1;
        L.next_row = r0;
        tile_span(c0, c1, &L.tile_col0, &L.tiles_across);
        // -1 marks a tile column with nothing stored in the current band; other values index
        // L.tiles.
        L.tile_of.assign(static_cast<size_t>(std::max(L.tiles_across, 0)), -1);
        levels_.push_back(std::move(L));
        // The level below covers every pixel that has a quarter here.
        c0 = floor_div(c0, 2);
        c1 = floor_div(c1 + 1, 2);
        r0 = floor_div(r0, 2);
        r1 = floor_div(r1 + 1, 2);
    }
}

// The row's number is implied by the order of calls, and pixels must hold the full width given to
// the constructor. Rows beyond the height or after finish are ignored.
void TilePyramid::add_row(const Rgba* pixels) {
    if (finished_ || levels_.empty()) return;
    Level& top = levels_[0];
    if (top.next_row >= top.row1) return;
    put_row(0, top.next_row, pixels);
}

// Even rows wait in pending for the odd row below them, so that pairs match absolute row numbers.
// levels_ does not change size after construction, which keeps L valid through the recursion.
void TilePyramid::put_row(size_t level, long long row, const Rgba* pixels) {
    Level& L = levels_[level];
    L.next_row = row + 1;
    put_band_row(L, row, pixels);
    if (level + 1 >= levels_.size()) return;
    const size_t width = static_cast<size_t>(L.col1 - L.col0);
    if (row % 2 == 0) {
        if (row + 1 < L.row1) {
            // Copied because the buffer is not ours to keep: for the lower levels it is the down
            // row of the level above, overwritten by the next pair.
            L.pending.assign(pixels, pixels + width);
            L.has_pending = true;
        } else {
            // The last row is even, so no partner will come.
            pass_down(level, row, pixels, nullptr);
        }
    } else if (L.has_pending) {
        L.has_pending = false;
        // pending may be reused by the levels below while this row passes.
        std::vector<Rgba> upper = std::move(L.pending);
        pass_down(level, row, upper.data(), pixels);
        // Gives the buffer back to save an allocation for the next pair.
        levels_[level].pending = std::move(upper);
    } else {
        // Only a range that starts on an odd row gets here: its first row has no upper partner.
        pass_down(level, row, nullptr, pixels);
    }
}

// A null upper or lower stands for a transparent row, as do columns outside the level, so edge
// pixels fade: two opaque quarters of four give alpha (510 + 2) / 4 = 128.
void TilePyramid::pass_down(size_t level, long long row, const Rgba* upper, const Rgba* lower) {
    Level& L = levels_[level];
    const Level& below = levels_[level + 1];
    const size_t width = static_cast<size_t>(below.col1 - below.col0);
    std::vector<Rgba>& out = L.down;
    out.resize(width);
    const auto at = [&](const Rgba* line, long long col) {
        if (!line || col < L.col0 || col >= L.col1) return Rgba{};
        return line[col - L.col0];
    };
    const auto average = [](Rgba a, Rgba b, Rgba c, Rgba d) {
        // Most pixels are inside the chart: four opaque ones average plainly.
        if ((a.a & b.a & c.a & d.a) != 255) return average_rgba(a, b, c, d);
        return Rgba{static_cast<uint8_t>((a.r + b.r + c.r + d.r + 2) >> 2),
                    static_cast<uint8_t>((a.g + b.g + c.g + d.g + 2) >> 2),
                    static_cast<uint8_t>((a.b + b.b + c.b + d.b + 2) >> 2), 255};
    };
    const auto checked = [&](size_t i) {
        const long long col = 2 * (below.col0 + static_cast<long long>(i));
        out[i] = average(at(upper, col), at(upper, col + 1), at(lower, col), at(lower, col + 1));
    };
    // Pixels [first, last) have all four quarters in the rows given.
    size_t first = 0, last = 0;
    if (upper && lower) {
        // Columns [5, 8) lie over [2, 4) below: first = (5 - 4 + 1) / 2 = 1 and last = (8 - 4) / 2
        // = 2. Pixel 0 needs the missing column 4 and takes the checked way; pixel 1 reads columns
        // 6 and 7 directly.
        first = static_cast<size_t>(L.col0 - 2 * below.col0 + 1) / 2;
        last = std::max(first, std::min(width, static_cast<size_t>(L.col1 - 2 * below.col0) / 2));
    }
    for (size_t i = 0; i < first; ++i) checked(i);
    if (first < last) {
        const ptrdiff_t offset = 2 * (below.col0 + static_cast<long long>(first)) - L.col0;
        const Rgba* u = upper + offset;
        const Rgba* d = lower + offset;
        for (size_t i = first; i < last; ++i, u += 2, d += 2) out[i] = average(u[0], u[1], d[0], d[1]);
    }
    for (size_t i = last; i < width; ++i) checked(i);
    put_row(level + 1, floor_div(row, 2), out.data());
}

// The piece comes uninitialised and the caller must fill it. Blocks stay where they are when
// another is added, so earlier pieces keep their addresses.
Rgba* TilePyramid::RowPieces::take(int32_t* id) {
    if (used_ == blocks_.size() * kPerBlock)
        blocks_.push_back(std::make_unique_for_overwrite<Rgba[]>(kPerBlock * kTileSize));
    *id = static_cast<int32_t>(used_);
    return at(static_cast<int32_t>(used_++));
}

void TilePyramid::put_band_row(Level& L, long long row, const Rgba* pixels) {
    const long long tile_row = floor_div(row, kTileSize);
    // The first row of a new tile row sends the previous band off, which is why rows may not go
    // back.
    if (tile_row != L.band_tile_row) {
        flush_band(L);
        L.band_tile_row = tile_row;
    }
    const size_t y = static_cast<size_t>(row - tile_row * kTileSize);
    // Each tile's share of the row, kept only when it is not all 0.
    for (int t = 0; t < L.tiles_across; ++t) {
        const long long left = (L.tile_col0 + t) * kTileSize;
        const long long from = std::max(left, L.col0), to = std::min(left + kTileSize, L.col1);
        const Rgba* share = pixels + (from - L.col0);
        const size_t n = static_cast<size_t>(to - from);
        const bool visible = any_opaque(share, n);
        if (!visible && all_zero(share, n)) continue;
        int32_t& entry = L.tile_of[static_cast<size_t>(t)];
        if (entry < 0) {
            entry = static_cast<int32_t>(L.tiles.size());
            L.tiles.emplace_back();
            L.tiles.back().pieces.fill(-1);
        }
        int32_t piece = -1;
        Rgba* dst = L.pieces.take(&piece);
        // The whole piece is cleared, as the share can be narrower than the tile at the level's
        // left or right edge.
        std::fill(dst, dst + kTileSize, Rgba{});
        std::copy(share, share + n, dst + (from - left));
        TileRows& tile = L.tiles[static_cast<size_t>(entry)];
        tile.pieces[y] = piece;
        tile.visible = tile.visible || visible;
    }
}

// Sends the band's visible tiles from left to right and empties it. Rows without a piece keep the
// default pixel.
void TilePyramid::flush_band(Level& L) {
    if (L.tiles.empty()) return;
    for (int t = 0; t < L.tiles_across; ++t) {
        int32_t& entry = L.tile_of[static_cast<size_t>(t)];
        if (entry < 0) continue;
        const TileRows& rows = L.tiles[static_cast<size_t>(entry)];
        // Reset even for a tile that is not sent, since L.tiles is cleared below and the index
        // would point nowhere.
        entry = -1;
        if (!rows.visible) continue;
        std::vector<Rgba> tile(static_cast<size_t>(kTileSize) * kTileSize);
        for (size_t y = 0; y < rows.pieces.size(); ++y)
            if (rows.pieces[y] >= 0) {
                const Rgba* src = L.pieces.at(rows.pieces[y]);
                std::copy(src, src + kTileSize, tile.begin() + static_cast<long>(y * kTileSize));
            }
        sink_(L.z, L.tile_col0 + t, L.band_tile_row, std::move(tile));
    }
    L.tiles.clear();
    L.pieces.clear();
}

// Walks the levels with the constructor's arithmetic; change both together.
double TilePyramid::planned_bytes(int zmax, int zmin, long long col0, long long row0, int width,
                                  int height) {
    double bytes = 0.0;
    long long c0 = col0, c1 = col0 + std::max(width, 0);
    long long r0 = row0, r1 = row0 + std::max(height, 0);
    for (int z = zmax; z >= zmin; --z) {
        long long first = 0;
        int across = 0;
        tile_span(c0, c1, &first, &across);
        // A band holds at most its rows of every tile across, and gives its
        // tiles away one by one.
        const double band_rows = static_cast<double>(std::min<long long>(kTileSize, r1 - r0));
        bytes += across * (sizeof(int32_t) + sizeof(TileRows)) +
                 band_rows * across * (kTileSize * sizeof(Rgba)) + kTileBytes +
                 2.0 * static_cast<double>(c1 - c0) * sizeof(Rgba);  // pending and down
        c0 = floor_div(c0, 2);
        c1 = floor_div(c1 + 1, 2);
        r0 = floor_div(r0, 2);
        r1 = floor_div(r1 + 1, 2);
    }
    return bytes;
}

void TilePyramid::finish() {
    if (finished_) return;
    finished_ = true;
    // Most detailed level first: a row passed down here may become pending one level below, and
    // the loop reaches that level next.
    for (size_t i = 0; i < levels_.size(); ++i) {
        Level& L = levels_[i];
        if (L.has_pending && i + 1 < levels_.size()) {
            L.has_pending = false;
            std::vector<Rgba> upper = std::move(L.pending);
            // next_row - 1 is the waiting row; one is left over only when fewer rows came than the
            // height announced.
            pass_down(i, L.next_row - 1, upper.data(), nullptr);
        }
        flush_band(levels_[i]);
    }
}
