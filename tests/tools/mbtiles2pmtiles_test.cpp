// mbtiles2pmtiles: the map tiles of shared charts (vorenza -m) copied into
// PMTiles are, tile for tile, the MBTiles' bytes as the format's reference
// reader returns them; its refusals leave no file, and its file reaches the
// disk before its name does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "output/mbtiles.h"
#include "output/pmtiles.h"
#include "support/pmtiles_reference.h"
#include "support/test_support.h"

namespace {

using vt::TilePlace;
using Metadata = std::vector<std::pair<std::string, std::string>>;

// Converts MBTiles files by running mbtiles2pmtiles and checks the result from outside.
// read_mbtiles loads the source through SQLite into a map keyed by zoom, column and row from the
// north, and the reference reader and PMTilesReader are then asked for the same keys.
// write_mbtiles makes small databases for the refusals, which must leave the output directory
// empty, and for the last test, which takes the order of write, fsync, close and rename from an
// strace log.
struct MBTiles {
    std::map<TilePlace, std::vector<uint8_t>> tiles;  // y from the north
    Metadata metadata;
};

MBTiles read_mbtiles(const std::string& path) {
    MBTiles m;
    sqlite3* db = nullptr;
    // ASSERT needs a function that returns void, so a failed open is only recorded here. The
    // statements then fail to prepare, st stays null, the loops are skipped and the caller gets an
    // empty set.
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1, &st,
                       nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const int z = sqlite3_column_int(st, 0);
        // SQLite's pointer is valid only until the next step, so the bytes are copied into the
        // map. MBTiles counts rows from the south and tms_row turns them round: at zoom 2, row 0
        // becomes y 3.
        const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 3));
        m.tiles[{z, static_cast<long>(sqlite3_column_int64(st, 1)),
                 tms_row(z, static_cast<long>(sqlite3_column_int64(st, 2)))}] =
            std::vector<uint8_t>(blob, blob + sqlite3_column_bytes(st, 3));
    }
    sqlite3_finalize(st);
    // The pairs stay in a list, in the order SQLite returns them, because the converted metadata
    // is compared in order.
    sqlite3_prepare_v2(db, "SELECT name, value FROM metadata", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        m.metadata.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return m;
}

vt::RunResult convert(const std::string& in, const std::string& out) {
    return vt::run_program({vt::tool_bin("mbtiles2pmtiles"), in, out});
}

TEST(Mbtiles2Pmtiles, TheReferenceReaderReturnsTheMBTilesBytes) {
    // 11361_2 (Southwest Pass, 185 tiles) has open sea; NZ61401 (Tasman Bay,
    // 2130 tiles) takes too long under the sanitizers.
    std::vector<std::string> charts = {"11361_2"};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    charts.push_back("NZ61401");
#endif
    for (const std::string& chart : charts) {
        SCOPED_TRACE(chart);
        vt::TempDir dir;
        const std::string mbtiles = dir.file(chart + ".mbtiles"), pmtiles = dir.file(chart + ".pmtiles");
        vt::RunResult r = vt::run_program({vt::vorenza_bin(), "-m", "-o", mbtiles,
                                           vt::shared_dir() + "/charts/" + chart + ".KAP"});
        ASSERT_EQ(r.status, 0) << r.err;
        r = convert(mbtiles, pmtiles);
        ASSERT_EQ(r.status, 0) << r.err;
        const MBTiles m = read_mbtiles(mbtiles);
        ASSERT_FALSE(m.tiles.empty());
        std::map<std::string, std::string> meta(m.metadata.begin(), m.metadata.end());

        // Every tile, and the places beside each level's first tile that
        // hold none.
        std::vector<TilePlace> asked;
        // A set, because one empty place can lie left of one tile and above another and must be
        // asked for once. Places with a negative column or row are left out.
        std::set<TilePlace> empty;
        for (const auto& [place, data] : m.tiles) {
            asked.push_back(place);
            const auto& [z, x, y] = place;
            for (const TilePlace& beside : {TilePlace{z, x - 1, y}, TilePlace{z, x, y - 1}})
                if (std::get<1>(beside) >= 0 && std::get<2>(beside) >= 0 && !m.tiles.count(beside))
                    empty.insert(beside);
        }
        asked.insert(asked.end(), empty.begin(), empty.end());
        const vt::ReferenceRead read = vt::read_with_reference(pmtiles, asked);
        ASSERT_EQ(read.failure, "");
        EXPECT_EQ(read.header.at("clustered"), "true");
        EXPECT_EQ(read.header.at("tileType"), "2");
        EXPECT_EQ(read.header.at("numAddressedTiles"), std::to_string(m.tiles.size()));
        // Addressed tiles count places, contents count distinct bytes. Two equal sea tiles and one
        // land tile would be three places but two contents.
        EXPECT_LT(std::stoul(read.header.at("numTileContents")), m.tiles.size())
            << "open sea is stored once";
        EXPECT_EQ(read.header.at("minZoom"), meta.at("minzoom"));
        EXPECT_EQ(read.header.at("maxZoom"), meta.at("maxzoom"));
        EXPECT_EQ(read.metadata, m.metadata);
        // Equal counts, together with finding each source tile below, rule out extra tiles.
        EXPECT_EQ(read.tiles.size(), m.tiles.size());
        for (const auto& [place, data] : m.tiles) {
            const auto got = read.tiles.find(place);
            ASSERT_NE(got, read.tiles.end())
                << std::get<0>(place) << "/" << std::get<1>(place) << "/" << std::get<2>(place);
            // Comparing inside EXPECT_TRUE keeps a failure from printing whole tiles; the place is
            // enough to find the tile.
            EXPECT_TRUE(got->second == data)
                << std::get<0>(place) << "/" << std::get<1>(place) << "/" << std::get<2>(place);
        }
        // One PMTiles directory entry can cover a run of equal tiles, so a run that is too long
        // would answer for a place that has none.
        EXPECT_EQ(read.absent, empty);

        // Our reader agrees.
        PMTilesReader ours;
        std::string why;
        ASSERT_TRUE(ours.open(pmtiles, &why)) << why;
        EXPECT_EQ(ours.metadata(), m.metadata);
        // One buffer serves all lookups, so get_tile has to replace its contents, not add to them.
        std::vector<uint8_t> bytes;
        for (const auto& [place, data] : m.tiles) {
            ASSERT_EQ(ours.get_tile(std::get<0>(place), std::get<1>(place), std::get<2>(place), &bytes),
                      PMTilesReader::Lookup::found);
            EXPECT_TRUE(bytes == data);
        }
    }
}

// An MBTiles file made by hand: the metadata and tiles given.
void write_mbtiles(const std::string& path, const Metadata& metadata,
                   const std::vector<std::tuple<int, long, long, std::string>>& tiles) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::string sql =
        "CREATE TABLE metadata (name TEXT, value TEXT);"
        "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);";
    // Names, values and tile data are put into the SQL text between single quotes, so the strings
    // passed in must not contain one.
    for (const auto& [name, value] : metadata)
        sql += "INSERT INTO metadata VALUES ('" + name + "', '" + value + "');";
    // The row is stored as given, in MBTiles' own count from the south. The data goes in as text,
    // and the column's BLOB type leaves its bytes unchanged.
    for (const auto& [z, x, row, data] : tiles)
        sql += "INSERT INTO tiles VALUES (" + std::to_string(z) + ", " + std::to_string(x) + ", " +
               std::to_string(row) + ", '" + data + "');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

TEST(Mbtiles2Pmtiles, RefusalsLeaveNoFile) {
    vt::TempDir dir;
    // The inputs lie one level up, so this directory stays empty unless the tool leaves something,
    // whatever the name of its temporary file.
    const std::string out_dir = dir.file("out");
    std::filesystem::create_directory(out_dir);
    const Metadata png = {{"format", "png"}};
    write_mbtiles(dir.file("jpeg.mbtiles"), {{"format", "jpg"}}, {{0, 0, 0, "x"}});
    // Zoom 2 has rows 0 to 3, so row 4 is outside. The tile before it is valid, so a good tile
    // does not save the file.
    write_mbtiles(dir.file("outside.mbtiles"), png, {{1, 0, 0, "x"}, {2, 0, 4, "y"}});
    write_mbtiles(dir.file("empty-tile.mbtiles"), png, {{1, 0, 0, ""}});
    write_mbtiles(dir.file("no-tiles.mbtiles"), png, {});
    vt::write_file(dir.file("text.mbtiles"), "not a database at all, just some text of a file");
    // The last two cases share an input without tiles and differ in the output path: where the
    // directory is missing, that error is reported instead of the empty tile set.
    const struct {
        std::string in, out, message;
    } cases[] = {
        {dir.file("missing.mbtiles"), out_dir + "/a.pmtiles",
         "mbtiles2pmtiles: " + dir.file("missing.mbtiles") + ": unable to open database file\n"},
        {dir.file("text.mbtiles"), out_dir + "/a.pmtiles",
         "mbtiles2pmtiles: " + dir.file("text.mbtiles") + ": file is not a database\n"},
        {dir.file("jpeg.mbtiles"), out_dir + "/a.pmtiles",
         "mbtiles2pmtiles: " + dir.file("jpeg.mbtiles") + ": tiles of format \"jpg\" are not ours (png or webp)\n"},
        {dir.file("outside.mbtiles"), out_dir + "/a.pmtiles",
         "mbtiles2pmtiles: " + dir.file("outside.mbtiles") + ": tile 2/0/4 lies outside its zoom level\n"},
        {dir.file("empty-tile.mbtiles"), out_dir + "/a.pmtiles",
         "mbtiles2pmtiles: " + out_dir + "/a.pmtiles: a tile of no bytes cannot be stored\n"},
        {dir.file("no-tiles.mbtiles"), out_dir + "/a.pmtiles",
         "mbtiles2pmtiles: cannot write " + out_dir + "/a.pmtiles: the tile set holds no tile\n"},
        {dir.file("no-tiles.mbtiles"), dir.file("missing/a.pmtiles"),
         "mbtiles2pmtiles: cannot write " + dir.file("missing/a.pmtiles") + ": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const vt::RunResult r = convert(c.in, c.out);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(std::filesystem::is_empty(out_dir));
    }
}

// strace's calls, each without its thread column.
std::vector<std::string> traced_calls(const std::string& log) {
    std::vector<std::string> calls;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The first blank ends the thread number and the call starts at the next non-blank: "1234
        // close(3)" gives "close(3)". A line without blanks is kept whole.
        const size_t call = line.find_first_not_of(' ', line.find(' '));
        calls.push_back(call == std::string::npos ? line : line.substr(call));
    }
    return calls;
}

// The first call (from `from` on) that starts with `start` and holds `part`.
long first_call(const std::vector<std::string>& calls, const std::string& start,
                const std::string& part, long from = 0) {
    // The start must match at the beginning of the line, so "rename" also finds renameat and
    // renameat2, while "write(" does not find pwrite64. The result is an index into calls, or -1
    // when none fits.
    for (long i = from; i < static_cast<long>(calls.size()); ++i) {
        const std::string& c = calls[static_cast<size_t>(i)];
        if (c.rfind(start, 0) == 0 && c.find(part) != std::string::npos) return i;
    }
    return -1;
}

TEST(Mbtiles2Pmtiles, TheFileReachesTheDiskBeforeItsName) {
    const std::string strace = "/usr/bin/strace";
    ASSERT_TRUE(vt::file_exists(strace)) << "strace is missing: tools/scripts/install-deps installs it";
    vt::TempDir tmp;
    // strace shows descriptors with their resolved paths, so a temporary directory reached through
    // a symbolic link would not match without this.
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    write_mbtiles(dir + "/in.mbtiles", {{"format", "png"}, {"name", "in"}},
                  {{1, 0, 0, "sea"}, {1, 1, 0, "sea"}, {1, 1, 1, "land"}});
    const std::string log = dir + "/trace";
    // Options already set are kept and detect_leaks=0 is put last, where it overrides an earlier
    // setting.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // LeakSanitizer cannot run under ptrace.
    const std::string no_leaks =
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
    // -y adds each descriptor's path, which ties a write or fsync to its file; -f follows threads
    // and child processes; -o keeps the trace out of the tool's stderr.
    const vt::RunResult r = vt::run_program(
        {strace, "-f", "-qq", "-y", "-E", no_leaks, "-o", log, "-e",
         "trace=write,pwrite64,fsync,fdatasync,close,rename,renameat,renameat2",
         vt::tool_bin("mbtiles2pmtiles"), dir + "/in.mbtiles", dir + "/out.pmtiles"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> calls = traced_calls(log);
    std::string shown;
    for (const std::string& call : calls)
        if (call.find(dir) != std::string::npos) shown += call + "\n";
    SCOPED_TRACE(shown);
    const long renamed = first_call(calls, "rename", "\"" + dir + "/out.pmtiles\"");
    ASSERT_GE(renamed, 0);
    const std::string& rename = calls[static_cast<size_t>(renamed)];
    // The first quoted string of the call is the old name, and so the temporary file:
    // rename("D/x", "D/out.pmtiles") gives D/x.
    const size_t open_quote = rename.find('"');
    const std::string temp = rename.substr(open_quote + 1, rename.find('"', open_quote + 1) - open_quote - 1);
    EXPECT_NE(temp, dir + "/out.pmtiles");
    const std::string fd = "<" + temp + ">";
    long last_write = -1;
    // Each search starts one call after the last hit, so last_write ends on the final match, or
    // stays -1 if there is none.
    for (long at = 0; (at = first_call(calls, "write(", fd, at)) >= 0; ++at) last_write = at;
    const long synced = first_call(calls, "fsync(", fd);
    const long closed = first_call(calls, "close(", fd);
    // Without a write, -1 would pass the first comparison below, so it is ruled out here. A
    // missing fsync or close gives -1 too, but that fails the comparison where it stands on the
    // right.
    ASSERT_GE(last_write, 0);
    EXPECT_LT(last_write, synced) << "every byte written before the file is forced";
    EXPECT_LT(synced, closed);
    EXPECT_LT(closed, renamed);
    // The search starts at the rename, so an earlier fsync of the directory does not count, and
    // none at all gives -1 and fails.
    EXPECT_GT(first_call(calls, "fsync(", "<" + dir + ">", renamed), renamed)
        << "the directory forced after the rename";
}

}  // namespace
