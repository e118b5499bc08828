// Map tiles of one zoom level put together into rows, and rasters held in
// memory as rows.
#include <sqlite3.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "output/mbtiles.h"
#include "output/tile_codec.h"
#include "peer/peer_compare.h"
#include "reproject/tile_grid.h"

namespace peer {

namespace {

// Owns one read-only connection. The destructor also covers a failed or skipped open: SQLite
// leaves a handle to close after most failures, and closing null does nothing. Don't copy an
// opened one, since both copies would close the same handle.
struct Database {
    sqlite3* db = nullptr;
    ~Database() { sqlite3_close(db); }
    bool open(const std::string& path, std::string* error) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) return true;
        *error = path + ": " + sqlite3_errmsg(db);
        return false;
    }
};

// Owns one prepared statement. It has to be finalized before its connection is closed, because
// sqlite3_close refuses a connection that still has statements. Declare a Statement after its
// Database, so that it is destroyed first.
struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
    bool prepare(sqlite3* db, const char* sql, std::string* error) {
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) return true;
        *error = std::string("MBTiles query: ") + sqlite3_errmsg(db);
        return false;
    }
};

// Serves a block of tiles as plain pixel rows while holding just one decoded tile row at a time.
// Reading from top to bottom loads each tile row once; jumping between tile rows decodes them
// again on each change. open() must succeed before row() is called, since load() runs the
// statement prepared there.
class TileBlockRows : public RowSource {
public:
    explicit TileBlockRows(const TileBlock& block) : block_(block) {}
    bool open(const std::string& path, std::string* error) {
        return db_.open(path, error) &&
               query_.prepare(db_.db,
                              "SELECT tile_column, tile_data FROM tiles WHERE zoom_level = ?1 AND "
                              "tile_row = ?2 AND tile_column BETWEEN ?3 AND ?4",
                              error);
    }
    int width() const override { return block_.width; }
    int height() const override { return block_.height; }
    bool row(int y, std::vector<Colour>* colours, std::string* error) override {
        if (y < 0 || y >= block_.height) {
            *error = "row " + std::to_string(y) + " beyond the block of tiles";
            return false;
        }
        // The row within the block becomes a row of the whole zoom level, counted from the north.
        // With row0 = 512 and y = 300 that is 812: tile row 3, and row 44 of its band.
        const long long global_row = block_.row0 + y;
        const long tile_row = static_cast<long>(global_row / kTilePixels);
        if (tile_row != loaded_ && !load(tile_row, error)) return false;
        const size_t at = static_cast<size_t>(global_row % kTilePixels) * block_.width;
        colours->assign(band_.begin() + static_cast<std::ptrdiff_t>(at),
                        band_.begin() + static_cast<std::ptrdiff_t>(at + block_.width));
        return true;
    }

private:
    // Every tile of one tile row of the block into the band of 256 rows.
    bool load(long tile_row, std::string* error) {
        // Starts from fully transparent pixels, so a tile that the table lacks leaves a
        // transparent gap instead of pixels of the tile row held before.
        band_.assign(static_cast<size_t>(block_.width) * kTilePixels, rgba(0, 0, 0, 0));
        const long first = static_cast<long>(block_.col0 / kTilePixels);
        // The last column is inclusive, as BETWEEN is, hence the - 1. With 256-pixel tiles, col0 =
        // 512 and width = 512 give columns 2 to 3; without it, column 4 would be fetched as well.
        const long last = static_cast<long>((block_.col0 + block_.width - 1) / kTilePixels);
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(query_.st);
        sqlite3_bind_int(query_.st, 1, block_.zoom);
        // The table numbers its rows from the south, while tile_row counts from the north.
        sqlite3_bind_int64(query_.st, 2, tms_row(block_.zoom, tile_row));
        sqlite3_bind_int64(query_.st, 3, first);
        sqlite3_bind_int64(query_.st, 4, last);
        int step;
        std::vector<Rgba> pixels;
        while ((step = sqlite3_step(query_.st)) == SQLITE_ROW) {
            const long column = static_cast<long>(sqlite3_column_int64(query_.st, 0));
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(query_.st, 1));
            // The blob is asked for before its length, so the length is that of the blob form. The
            // bytes belong to SQLite and last only until the next step, so they are copied.
            const std::vector<uint8_t> data(bytes, bytes + sqlite3_column_bytes(query_.st, 1));
            if (!decode_tile(data, kTilePixels, &pixels)) {
                *error = "tile " + std::to_string(block_.zoom) + "/" + std::to_string(column) + "/" +
                         std::to_string(tile_row) + " cannot be decoded";
                return false;
            }
            // Left edge of the tile within the block, negative when the block starts inside a
            // tile. With col0 = 300, column 1 gives 256 - 300 = -44, and its first 44 pixels are
            // dropped by the range check below.
            const long long x0 = static_cast<long long>(column) * kTilePixels - block_.col0;
            for (int ty = 0; ty < kTilePixels; ++ty)
                for (int tx = 0; tx < kTilePixels; ++tx) {
                    const long long x = x0 + tx;
                    if (x < 0 || x >= block_.width) continue;
                    const Rgba& p = pixels[static_cast<size_t>(ty) * kTilePixels + tx];
                    band_[static_cast<size_t>(ty) * block_.width + static_cast<size_t>(x)] =
                        rgba(p.r, p.g, p.b, p.a);
                }
        }
        // The loop also ends on a database error, which must not pass for the end of the tiles.
        if (step != SQLITE_DONE) {
            *error = std::string("MBTiles query: ") + sqlite3_errmsg(db_.db);
            return false;
        }
        loaded_ = tile_row;
        return true;
    }

    // The statement is declared after the connection, so it is finalized first.
    TileBlock block_;
    Database db_;
    Statement query_;
    // Matches no tile row of a block with row0 at or above 0, so the first row() call loads.
    long loaded_ = -1;
    // One tile row of the block: block width times kTilePixels, row after row.
    std::vector<Colour> band_;
};

class ImageRows : public RowSource {
public:
    explicit ImageRows(Image image) : image_(std::move(image)) {}
    int width() const override { return image_.width; }
    int height() const override { return image_.height; }
    bool row(int y, std::vector<Colour>* colours, std::string* error) override {
        if (y < 0 || y >= image_.height) {
            *error = "row " + std::to_string(y) + " beyond the image";
            return false;
        }
        // The cast comes before the multiplication, so a large image's offset does not overflow
        // int.
        const auto first = image_.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image_.width;
        colours->assign(first, first + image_.width);
        return true;
    }

private:
    Image image_;
};

}  // namespace

bool highest_zoom_block(const std::string& mbtiles, TileBlock* block, std::string* error) {
    Database db;
    Statement range;
    if (!db.open(mbtiles, error) ||
        !range.prepare(db.db,
                       "SELECT CAST(value AS INTEGER), MIN(tile_column), MAX(tile_column), "
                       "MIN(tile_row), MAX(tile_row) FROM metadata JOIN tiles "
                       "ON zoom_level = CAST(value AS INTEGER) WHERE name = 'maxzoom'",
                       error))
        return false;
    // An aggregate query without GROUP BY returns one row even when nothing matched. A missing
    // maxzoom or an empty level therefore shows as a NULL minimum, not as an absent row.
    if (sqlite3_step(range.st) != SQLITE_ROW || sqlite3_column_type(range.st, 1) == SQLITE_NULL) {
        *error = mbtiles + ": no tile at the level its maxzoom names";
        return false;
    }
    block->zoom = sqlite3_column_int(range.st, 0);
    const long long col_first = sqlite3_column_int64(range.st, 1);
    const long long col_last = sqlite3_column_int64(range.st, 2);
    // TMS rows count from the south.
    const long long north = tms_row(block->zoom, static_cast<long>(sqlite3_column_int64(range.st, 4)));
    // The smallest TMS row is the southernmost. At zoom 3, with 8 rows, TMS rows 2 to 5 become 5
    // to 2 from the north: north = 2, south = 5, and the block is 4 tiles high.
    const long long south = tms_row(block->zoom, static_cast<long>(sqlite3_column_int64(range.st, 3)));
    block->col0 = col_first * kTilePixels;
    block->row0 = north * kTilePixels;
    block->width = static_cast<int>((col_last - col_first + 1) * kTilePixels);
    block->height = static_cast<int>((south - north + 1) * kTilePixels);
    return true;
}

std::unique_ptr<RowSource> open_tile_block(const std::string& mbtiles, const TileBlock& block,
                                           std::string* error) {
    auto rows = std::make_unique<TileBlockRows>(block);
    if (!rows->open(mbtiles, error)) return nullptr;
    return rows;
}

// The level's square world is kTilePixels times 2^zoom pixels across, centred on the origin. At
// zoom 1, a block starting at column 256 of 512 gets ulx = 0. ysize is negative because rows run
// south while northings grow north.
Grid web_mercator_grid(const TileBlock& block) {
    const double size = 2.0 * M_PI * kWebMercatorRadius / (kTilePixels * std::ldexp(1.0, block.zoom));
    const double half = M_PI * kWebMercatorRadius;
    Grid g;
    g.ulx = block.col0 * size - half;
    g.uly = half - block.row0 * size;
    g.xsize = size;
    g.ysize = -size;
    g.width = block.width;
    g.height = block.height;
    return g;
}

std::unique_ptr<RowSource> image_rows(Image image) {
    return std::make_unique<ImageRows>(std::move(image));
}

}  // namespace peer
