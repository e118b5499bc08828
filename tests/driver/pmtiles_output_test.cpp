// Map tiles in a PMTiles file (-m -o NAME.pmtiles), as the format's
// reference reader reads it: the tiles and metadata of the MBTiles of the
// same run, each distinct tile stored once, in tile id order; the options of
// a tile set apply to it; a refused or failed run leaves no file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "output/mbtiles.h"
#include "output/tile_codec.h"
#include "support/pmtiles_reference.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using vt::TilePlace;
using Tiles = std::map<TilePlace, std::vector<uint8_t>>;
using Metadata = std::map<std::string, std::string>;

std::string real_chart(const char* name) { return vt::shared_dir() + "/charts/" + name; }

vt::RunResult vorenza(std::vector<std::string> args) {
    args.insert(args.begin(), vt::vorenza_bin());
    return vt::run_program(args);
}

// The MBTiles' tiles (rows from the north) and metadata.
Tiles mbtiles_tiles(const std::string& path, Metadata* metadata) {
    Tiles tiles;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles",
                           -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const int z = sqlite3_column_int(st, 0);
            const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 3));
            tiles[{z, static_cast<long>(sqlite3_column_int64(st, 1)),
                   tms_row(z, static_cast<long>(sqlite3_column_int64(st, 2)))}] =
                std::vector<uint8_t>(blob, blob + sqlite3_column_bytes(st, 3));
        }
        sqlite3_finalize(st);
        st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, value FROM metadata", -1, &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW)
            (*metadata)[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return tiles;
}

// The set's places, and at each level a corner of the world it leaves out.
std::vector<TilePlace> places_of(const Tiles& tiles) {
    std::vector<TilePlace> places;
    for (const auto& [place, bytes] : tiles) places.push_back(place);
    for (int z = 0; z < 24; ++z)
        if (z > 0 && !tiles.count({z, 0, 0})) places.emplace_back(z, 0, 0);
    return places;
}

std::vector<std::string> hidden_in(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') found.push_back(e.path().filename().string());
    return found;
}

// One run into an MBTiles and one into a PMTiles, with the same options;
// the PMTiles as the reference reader reads it.
struct TwoRuns {
    Tiles mbtiles;
    Metadata mbtiles_metadata;
    vt::ReferenceRead pmtiles;
};

// suffix: what the options add to the name given ("_NGT" for a palette).
TwoRuns run_both(const vt::TempDir& tmp, const std::vector<std::string>& options,
                 const std::vector<std::string>& charts, const std::string& suffix = "") {
    TwoRuns both;
    for (const char* ext : {"mbtiles", "pmtiles"}) {
        std::vector<std::string> args{"-q", "-m"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", tmp.file(std::string("set.") + ext)});
        args.insert(args.end(), charts.begin(), charts.end());
        const vt::RunResult r = vorenza(args);
        EXPECT_EQ(r.status, 0) << ext << ": " << r.err;
        EXPECT_EQ(r.err, "") << ext;
    }
    EXPECT_TRUE(hidden_in(tmp.path()).empty()) << hidden_in(tmp.path()).front();
    both.mbtiles = mbtiles_tiles(tmp.file("set" + suffix + ".mbtiles"), &both.mbtiles_metadata);
    both.pmtiles =
        vt::read_with_reference(tmp.file("set" + suffix + ".pmtiles"), places_of(both.mbtiles));
    return both;
}

TEST(PMTilesOutput, TheReferenceReaderReadsTheTilesOfTheMBTilesOfTheSameRun) {
    // A coastal chart: much open sea, so many tiles share one content.
    const std::string chart = real_chart("11361_2.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    for (const std::string format : {"png", "webp"}) {
        SCOPED_TRACE(format);
        vt::TempDir tmp;
        TwoRuns both = run_both(tmp, {"--tile-format", format}, {chart});
        const vt::ReferenceRead& read = both.pmtiles;
        ASSERT_EQ(read.failure, "");
        ASSERT_GT(both.mbtiles.size(), 100u);
        EXPECT_TRUE(read.tiles == both.mbtiles)
            << read.tiles.size() << " tiles read from the PMTiles, " << both.mbtiles.size()
            << " in the MBTiles";
        EXPECT_EQ(read.absent.size(), places_of(both.mbtiles).size() - both.mbtiles.size());

        std::map<std::string, std::string> header = read.header;
        EXPECT_EQ(header["specVersion"], "3");
        EXPECT_EQ(header["clustered"], "true");
        EXPECT_EQ(header["tileType"], format == "png" ? "2" : "4");
        EXPECT_EQ(header["numAddressedTiles"], std::to_string(both.mbtiles.size()));
        EXPECT_LT(std::stoull(header["numTileContents"]), both.mbtiles.size());
        EXPECT_LE(std::stoull(header["numTileEntries"]), both.mbtiles.size());
        EXPECT_EQ(header["minZoom"], both.mbtiles_metadata["minzoom"]);
        EXPECT_EQ(header["maxZoom"], both.mbtiles_metadata["maxzoom"]);

        EXPECT_EQ(Metadata(read.metadata.begin(), read.metadata.end()), both.mbtiles_metadata);
    }
}

// Each option of a tile set, and charts drawn over one another, give the
// PMTiles the MBTiles' tiles.
TEST(PMTilesOutput, TileOptionsAndOverlappingChartsApply) {
    struct Case {
        std::vector<const char*> charts;
        std::vector<std::string> options;
        int tile_size;
        bool opaque;
        const char* suffix;
    };
    const Case cases[] = {
        {{"12205_12.KAP"}, {"-z", "8-10", "--tile-size", "512"}, 512, false, ""},
        {{"12205_12.KAP"}, {"-z", "8-10", "--background", "white"}, 256, true, ""},
        {{"NZ61401.KAP"}, {"-z", "9-11", "--palette", "NGT"}, 256, false, "_NGT"},
        // Three tiles of levels 2 to 4 hold both charts: the second drawn
        // over the first, read back from the store.
        {{"11361_2.KAP", "12205_12.KAP"}, {"-z", "2-16"}, 256, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> charts;
        for (const char* name : c.charts) charts.push_back(real_chart(name));
        for (const std::string& chart : charts)
            if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
        vt::TempDir tmp;
        const TwoRuns both = run_both(tmp, c.options, charts, c.suffix);
        ASSERT_EQ(both.pmtiles.failure, "");
        ASSERT_FALSE(both.mbtiles.empty());
        EXPECT_TRUE(both.pmtiles.tiles == both.mbtiles)
            << both.pmtiles.tiles.size() << " tiles read from the PMTiles, "
            << both.mbtiles.size() << " in the MBTiles";
        for (const auto& [place, bytes] : both.pmtiles.tiles) {
            std::vector<Rgba> pixels;
            ASSERT_TRUE(decode_tile(bytes, c.tile_size, &pixels));
            ASSERT_EQ(pixels.size(), static_cast<size_t>(c.tile_size) * c.tile_size);
            if (!c.opaque) continue;
            for (const Rgba& p : pixels) ASSERT_EQ(p.a, 255);
        }
    }
}

// Nothing is left at the name but what was there before, or the new file.
TEST(PMTilesOutput, RefusedOrFailedRunsLeaveNoFile) {
    const std::string chart = real_chart("12205_12.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir tmp;

    // No such folder.
    const std::string nowhere = tmp.file("none/set.pmtiles");
    vt::RunResult r = vorenza({"-q", "-m", "-z", "6", "-o", nowhere, chart});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open output file " + nowhere + ": No such file or directory\n");
    EXPECT_FALSE(fs::exists(tmp.file("none")));

    // A named pipe at the name is not opened, and stays.
    const std::string fifo = tmp.file("fifo.pmtiles");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    r = vorenza({"-q", "-m", "-z", "6", "-o", fifo, chart});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open output file " + fifo + ": it is a FIFO (named pipe), not a file\n");
    EXPECT_TRUE(fs::is_fifo(fifo));

    // Another run's temporary, its lock held: that run's file.
    const std::string busy = tmp.file("busy.pmtiles");
    const std::string temp = tmp.file(".busy.pmtiles.13-0.vorenza-temp");
    vt::write_file(temp, "being written");
    const int held = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    r = vorenza({"-q", "-m", "-z", "6", "-o", busy, chart});
    close(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open output file " + busy +
                         ": it is being written by another run (process 13)\n");
    EXPECT_FALSE(fs::exists(busy));
    EXPECT_EQ(vt::read_file(temp), "being written");
    fs::remove(temp);

    // A chart that cannot be read: the earlier file stays, byte for byte.
    const std::string earlier = tmp.file("earlier.pmtiles");
    vt::write_file(earlier, "an earlier file");
    const std::string text = vt::read_file(chart);
    const std::string cut = tmp.file("cut.kap");
    vt::write_file(cut, text.substr(0, text.find('\x1a') + 40));
    r = vorenza({"-q", "-m", "-z", "6", "-o", earlier, cut});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(vt::read_file(earlier), "an earlier file");

    // Writes that fail part way (at the file size limit, as on a full disk):
    // the earlier file stays.
    const std::string command = "trap '' XFSZ; ulimit -f 64; exec " + vt::vorenza_bin() +
                                " -q -m -o " + earlier + " " + chart;
    r = vt::run_program({"/bin/bash", "-c", command}, "", tmp.path(), 60);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(vt::read_file(earlier), "an earlier file");

    // A link at the name is replaced, the file it names left alone.
    const std::string target = tmp.file("target"), link = tmp.file("link.pmtiles");
    vt::write_file(target, "not mine");
    fs::create_symlink(target, link);
    r = vorenza({"-q", "-m", "-z", "6", "-o", link, chart});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(vt::read_file(target), "not mine");
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(vt::read_with_reference(link, {}).failure, "");

    EXPECT_TRUE(hidden_in(tmp.path()).empty()) << hidden_in(tmp.path()).front();
}

}  // namespace
