// Map tiles from the rows of one zoom level: the rows are cut into 256 x 256
// tiles of that level, and each lower level is made from the one above by
// averaging 2 x 2 pixels, down to the lowest level asked for. Rows are taken
// in order and only one band of tile rows per level is held, so the memory
// is a few rows of tiles whatever the size of the chart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int kTileSize = 256;
constexpr size_t kTileBytes = static_cast<size_t>(kTileSize) * kTileSize * 4;

// One pixel: red, green, blue, alpha (0 transparent, 255 opaque), not
// premultiplied.
struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A finished tile of zoom level z at tile column x and row y (counted from
// the north, as web maps do), 256 x 256 pixels, rows from the top. Only
// tiles holding at least one pixel that is not fully transparent are given.
using TileSink = std::function<void(int z, long x, long y, std::vector<Rgba>&& pixels)>;

// The 2 x 2 average of four pixels, weighted by their alpha (a transparent
// pixel gives no colour), with the mean alpha.
Rgba average_rgba(Rgba a, Rgba b, Rgba c, Rgba d);

class TilePyramid {
public:
    // The rows to come are those of level zmax covering global pixel columns
    // col0 .. col0 + width - 1 and rows row0 .. row0 + height - 1 (the
    // level's world is 256 * 2^zmax pixels square). zmin <= zmax.
    TilePyramid(int zmax, int zmin, long long col0, long long row0, int width, int height,
                TileSink sink);
    TilePyramid(const TilePyramid&) = delete;
    TilePyramid& operator=(const TilePyramid&) = delete;

    // The next row of level zmax (width pixels).
    void add_row(const Rgba* pixels);
    // Gives the tiles of the rows still held (every level); the rows not
    // given count as transparent. Called once, after the last row.
    void finish();

private:
    struct Level {
        int z = 0;
        long long col0 = 0, col1 = 0;  // the level's columns [col0, col1)
        long long row0 = 0, row1 = 0;  // and rows [row0, row1)
        long long tile_col0 = 0;       // first tile column of the band
        int tiles_across = 0;
        long long band_tile_row = -1;  // tile row the band holds; -1 none
        bool band_used = false;        // a row was put in the band
        std::vector<bool> band_rows;   // the band's rows put since it was last given
        std::vector<Rgba> band;        // tiles_across * 256 columns, 256 rows
        long long next_row = 0;        // the global row expected next
        std::vector<Rgba> pending;     // an even row waiting for its pair
        bool has_pending = false;
        std::vector<Rgba> down;        // the row made for the level below
    };

    void put_row(size_t level, long long row, const Rgba* pixels);
    void put_band_row(Level& L, long long row, const Rgba* pixels);
    void flush_band(Level& L);
    void pass_down(size_t level, long long row, const Rgba* upper, const Rgba* lower);

    std::vector<Level> levels_;  // levels_[0] is zmax
    TileSink sink_;
    bool finished_ = false;
};
