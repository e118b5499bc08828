// Map tiles from the rows of one zoom level: the rows are cut into 256 x 256
// tiles of that level, and each lower level is made from the one above by
// averaging 2 x 2 pixels, down to the lowest level asked for. Rows are taken
// in order and only one band of tile rows per level is held, and of that
// band only the rows of tiles that hold a pixel: the memory follows the
// chart's pixels in the band, not the width of its box.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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

    // The most memory the pyramid takes for such rows, its tiles given away
    // included (bytes; a plan, before anything is allocated).
    static double planned_bytes(int zmax, int zmin, long long col0, long long row0, int width,
                                int height);

private:
    // Rows of tiles: 256 pixels of one tile row, kept in blocks that are
    // reused from band to band.
    class RowPieces {
    public:
        Rgba* take(int32_t* id);
        Rgba* at(int32_t id) const {
            return blocks_[static_cast<size_t>(id) / kPerBlock].get() +
                   static_cast<size_t>(id) % kPerBlock * kTileSize;
        }
        void clear() { used_ = 0; }

    private:
        static constexpr size_t kPerBlock = 64;
        std::vector<std::unique_ptr<Rgba[]>> blocks_;
        size_t used_ = 0;
    };
    // A tile of the band that holds a pixel: for each of its rows, the piece
    // that holds it, or -1 (all 0: transparent); and whether a pixel is not
    // fully transparent (a pixel of a low level may keep a colour with alpha
    // 0), the tiles that are given.
    struct TileRows {
        std::array<int32_t, kTileSize> pieces;
        bool visible = false;
    };

    struct Level {
        int z = 0;
        long long col0 = 0, col1 = 0;  // the level's columns [col0, col1)
        long long row0 = 0, row1 = 0;  // and rows [row0, row1)
        long long tile_col0 = 0;       // first tile column of the band
        int tiles_across = 0;
        long long band_tile_row = -1;  // tile row the band holds; -1 none
        std::vector<int32_t> tile_of;  // per tile column of the band: its entry in tiles, or -1
        std::vector<TileRows> tiles;   // the band's tiles that hold a pixel not all 0
        RowPieces pieces;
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
