// Copies an MBTiles file into a PMTiles file: every tile (its row turned
// from the TMS order to counting from the north) and the metadata as it is.
//   mbtiles2pmtiles IN.mbtiles OUT.pmtiles
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "output/mbtiles.h"
#include "output/pmtiles.h"
#include "output/tile_codec.h"

namespace {

// Returns 1 so that main can print and leave in one statement, with source closed by its
// destructor on the way. Status 2 is kept for a wrong argument count.
int fail(const std::string& message) {
    std::fprintf(stderr, "mbtiles2pmtiles: %s\n", message.c_str());
    return 1;
}

// The SQLite file and one statement, closed however the copy ends.
struct Source {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    ~Source() {
        // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while one is still
        // open. Both calls accept null, so a failed open or prepare needs no special case.
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    bool prepare(const char* sql) {
        sqlite3_finalize(query);
        // Without this, a prepare that left query untouched would have the destructor finalize the
        // old statement a second time.
        query = nullptr;
        return sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK;
    }
    // SQLite leaves db null only when it cannot allocate the handle; after other failed opens the
    // handle exists and holds the message.
    std::string error() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mbtiles2pmtiles IN.mbtiles OUT.pmtiles\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    Source source;
    if (sqlite3_open_v2(in.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail(in + ": " + source.error());

    std::vector<std::pair<std::string, std::string>> metadata;
    if (!source.prepare("SELECT name, value FROM metadata")) return fail(in + ": " + source.error());
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(source.query)) == SQLITE_ROW) {
        const auto text = [&](int column) {
            // The text is fetched before its length, since sqlite3_column_text may convert the
            // value and sqlite3_column_bytes then counts the converted bytes. A NULL column gives
            // an empty string.
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(source.query, column));
            return std::string(t ? t : "", static_cast<size_t>(sqlite3_column_bytes(source.query, column)));
        };
        metadata.emplace_back(text(0), text(1));
    }
    // The loop also ends on an error, and only SQLITE_DONE means that every row was read.
    if (step != SQLITE_DONE) return fail(in + ": " + source.error());
    // Stays png when the metadata has no format row. The writer needs the format at creation, so
    // the metadata is read before the tiles.
    TileFormat format = TileFormat::png;
    for (const auto& [name, value] : metadata)
        if (name == "format" && !tile_format_from_name(value, &format))
            return fail(in + ": tiles of format \"" + value + "\" are not ours (png or webp)");

    PMTilesWriter writer;
    std::string why;
    if (!writer.create(out, format, &why)) return fail("cannot write " + out + ": " + why);
    if (!source.prepare("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles"))
        return fail(in + ": " + source.error());
    std::vector<uint8_t> data;
    while ((step = sqlite3_step(source.query)) == SQLITE_ROW) {
        const sqlite3_int64 z = sqlite3_column_int64(source.query, 0);
        const sqlite3_int64 x = sqlite3_column_int64(source.query, 1);
        const sqlite3_int64 row = sqlite3_column_int64(source.query, 2);
        // Zoom 3 has rows 0 to 7. z is tested first, so the shift never sees a negative count.
        if (z < 0 || z > kPMTilesMaxZoom || row < 0 || row >= (sqlite3_int64{1} << z))
            return fail(in + ": tile " + std::to_string(z) + "/" + std::to_string(x) + "/" +
                        std::to_string(row) + " lies outside its zoom level");
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(source.query, 3));
        // Copied because SQLite's pointer lasts only until the next step; an empty blob comes as
        // null with 0 bytes and gives an empty vector.
        data.assign(blob, blob + sqlite3_column_bytes(source.query, 3));
        const int level = static_cast<int>(z);
        if (!writer.put_tile(level, static_cast<long>(x), tms_row(level, static_cast<long>(row)), data))
            return fail(out + ": " + writer.last_error());
    }
    if (step != SQLITE_DONE) return fail(in + ": " + source.error());
    if (!writer.finish(metadata, &why)) return fail("cannot write " + out + ": " + why);
    // An entry can cover a run of tiles and entries can share a content, so the three counts may
    // differ.
    const PMTilesHeader& h = writer.header();
    std::printf("%s: %llu tiles, %llu entries, %llu contents, %llu bytes of tiles\n", out.c_str(),
                static_cast<unsigned long long>(h.addressed_tiles),
                static_cast<unsigned long long>(h.tile_entries),
                static_cast<unsigned long long>(h.tile_contents),
                static_cast<unsigned long long>(h.data_length));
    return 0;
}
