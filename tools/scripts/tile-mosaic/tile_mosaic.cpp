// Puts the tiles of one zoom level of an MBTiles file together into one PNG,
// over a checkerboard so that transparent pixels show: light squares inside
// the tiles the file holds, darker squares where it holds no tile.
//   tile-mosaic IN.mbtiles ZOOM OUT.png
#include <png.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/mbtiles.h"
#include "output/tile_codec.h"

namespace {

// Reads every tile of the chosen zoom into memory, finds the smallest rectangle of columns and
// rows that holds them, and paints that rectangle as one RGB buffer. The background goes in first,
// then each tile is decoded and blended over its own lighter squares, and the buffer is written
// only once all tiles have decoded. Tile rows are turned to count from the north on reading, so
// later steps can treat y as growing downwards like picture rows.
constexpr long long kMaxPixels = 64LL << 20;  // a picture, not a chart
constexpr int kSquare = 16;  // still squares when a page shrinks the picture

struct Tile {
    long x = 0, y = 0;  // y from the north
    std::vector<uint8_t> data;
};

int fail(const std::string& message) {
    std::fprintf(stderr, "tile-mosaic: %s\n", message.c_str());
    return 1;
}

// On failure *error is set and *tiles may already hold the rows read so far, so the caller must
// not use it.
bool read_tiles(const char* path, int zoom, std::vector<Tile>* tiles, std::string* error) {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    // Each step runs only if the one before succeeded; whichever fails, the shared exit below
    // reports it and releases both handles, as finalizing a null statement does nothing.
    bool ok = sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db,
                                 "SELECT tile_column, tile_row, tile_data FROM tiles "
                                 "WHERE zoom_level = ?",
                                 -1, &query, nullptr) == SQLITE_OK &&
              sqlite3_bind_int(query, 1, zoom) == SQLITE_OK;
    int step = SQLITE_DONE;
    // Zoom 3 gives 8, so columns and rows run from 0 to 7. The caller's limit of 30 keeps this
    // shift within a 32-bit long.
    const long side = 1L << zoom;
    while (ok && (step = sqlite3_step(query)) == SQLITE_ROW) {
        Tile t;
        t.x = static_cast<long>(sqlite3_column_int64(query, 0));
        const long row = static_cast<long>(sqlite3_column_int64(query, 1));
        if (t.x < 0 || t.x >= side || row < 0 || row >= side) {
            *error = "a tile of zoom " + std::to_string(zoom) + " lies outside its grid";
            sqlite3_finalize(query);
            sqlite3_close(db);
            return false;
        }
        // MBTiles counts rows from the south: at zoom 3, stored row 0 is y 7.
        t.y = tms_row(zoom, row);  // the same flip both ways
        // SQLite owns these bytes only until the next step or finalize, hence the copy into the
        // tile.
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(query, 2));
        t.data.assign(bytes, bytes + sqlite3_column_bytes(query, 2));
        tiles->push_back(std::move(t));
    }
    // The message belongs to the connection, so it has to be read before the close.
    if (!ok || step != SQLITE_DONE) *error = std::string(path) + ": " + sqlite3_errmsg(db);
    sqlite3_finalize(query);
    sqlite3_close(db);
    return ok && step == SQLITE_DONE;
}

bool write_png(const char* path, const std::vector<uint8_t>& rgb, long width, long height) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so any failure in the calls below
    // ends in this cleanup. Testing info first also covers a null png, whose jump buffer must not
    // be touched.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (long row = 0; row < height; ++row)
        png_write_row(png, rgb.data() + static_cast<size_t>(row * width * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at the close, so a full disk can first show up here.
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return fail("usage: tile-mosaic IN.mbtiles ZOOM OUT.png");
    char* end = nullptr;
    const long zoom = std::strtol(argv[2], &end, 10);
    // The whole argument has to be a number: "12a" leaves end at the "a" and is refused.
    if (*argv[2] == '\0' || *end != '\0' || zoom < 0 || zoom > 30)
        return fail(std::string("not a zoom level: ") + argv[2]);
    std::vector<Tile> tiles;
    std::string error;
    if (!read_tiles(argv[1], static_cast<int>(zoom), &tiles, &error)) return fail(error);
    // The bounds below start from tiles[0], so an empty list must stop here.
    if (tiles.empty()) return fail("no tiles of zoom " + std::to_string(zoom) + " in " + argv[1]);

    long x0 = tiles[0].x, x1 = x0, y0 = tiles[0].y, y1 = y0;
    for (const Tile& t : tiles) {
        x0 = std::min(x0, t.x), x1 = std::max(x1, t.x);
        y0 = std::min(y0, t.y), y1 = std::max(y1, t.y);
    }
    const long width = (x1 - x0 + 1) * kTileSize, height = (y1 - y0 + 1) * kTileSize;
    // Checked before the buffer is allocated; at three bytes a pixel the limit of 67108864 pixels
    // means about 201 MB.
    if (static_cast<long long>(width) * height > kMaxPixels)
        return fail("zoom " + std::to_string(zoom) + " would make a picture of " +
                    std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; choose a lower one");

    // The darker checkerboard everywhere, the light one under each tile.
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
    // Takes picture coordinates, so the pattern runs on unbroken across tile edges. Column 20, row
    // 5 gives 1 + 0, an odd square: 204 under a stored tile, 120 elsewhere.
    auto square = [](long col, long row, bool stored) -> uint8_t {
        const bool odd = (col / kSquare + row / kSquare) % 2;
        return stored ? (odd ? 204 : 255) : (odd ? 120 : 150);
    };
    for (long row = 0; row < height; ++row)
        for (long col = 0; col < width; ++col)
            std::fill_n(&rgb[static_cast<size_t>((row * width + col) * 3)], 3,
                        square(col, row, false));
    std::vector<Rgba> pixels;
    for (const Tile& t : tiles) {
        if (!decode_tile(t.data, kTileSize, &pixels))
            return fail("tile " + std::to_string(t.x) + "/" + std::to_string(t.y) +
                        " of zoom " + std::to_string(zoom) + " is not a PNG or WebP tile");
        // With x0 = 5, a tile in column 7 starts two tile widths from the left edge.
        const long left = (t.x - x0) * kTileSize, top = (t.y - y0) * kTileSize;
        for (long r = 0; r < kTileSize; ++r)
            for (long c = 0; c < kTileSize; ++c) {
                const Rgba p = pixels[static_cast<size_t>(r * kTileSize + c)];
                const long col = left + c, row = top + r;
                const int under = square(col, row, true);
                uint8_t* out = &rgb[static_cast<size_t>((row * width + col) * 3)];
                const uint8_t colour[3] = {p.r, p.g, p.b};
                // Blends by alpha, with 127 added to round to the nearest value: colour 100 at
                // alpha 128 over 255 gives (12800 + 32385 + 127) / 255 = 177. Alpha 255 gives the
                // colour itself, alpha 0 the square.
                for (int k = 0; k < 3; ++k)
                    out[k] = static_cast<uint8_t>((colour[k] * p.a + under * (255 - p.a) + 127) / 255);
            }
    }
    // A failed write can leave a partial PNG behind, so it is removed.
    if (!write_png(argv[3], rgb, width, height)) {
        std::remove(argv[3]);
        return fail(std::string("cannot write ") + argv[3]);
    }
    std::printf("%s: zoom %ld, %zu tiles, %ld x %ld pixels\n", argv[3], zoom, tiles.size(), width,
                height);
    return 0;
}
