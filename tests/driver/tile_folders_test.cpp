// Map tiles as a folder of images (-m -o DIR/) and outputs drawn in a
// chart's own palettes (--palette): the folder holds the MBTiles' tiles and
// replaces only a folder of its own; a night palette gives night colours
// only, and a chart without the palette is refused.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bsb/sources.h"
#include "driver/batch.h"
#include "output/json.h"
#include "output/mbtiles.h"
#include "output/tile_codec.h"
#include "reproject/context.h"
#include "reproject/grid.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using TileKey = std::tuple<int, long, long>;  // z, x, y from the north
using TileBytes = std::map<TileKey, std::string>;

// Only joins the path and does not look at the disk, so each test checks vt::file_exists on the
// result and skips itself when the chart is not there.
std::string real_chart(const char* name) { return vt::shared_dir() + "/charts/" + name; }

// The program's own path goes in front as argv[0]; the arguments follow in the order given.
vt::RunResult vorenza(const std::vector<std::string>& args) {
    std::vector<std::string> argv{vt::vorenza_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_program(argv);
}

// Reads the tiles table into the same keys as folder_tiles, so that the two maps can be compared
// whole. MBTiles counts rows from the south: at zoom 3 the stored row 2 becomes y = 7 - 2 = 5. A
// file that can't be opened gives an empty map, not a failure, so callers have to check that tiles
// came back.
TileBytes mbtiles_tiles(const std::string& path) {
    TileBytes tiles;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite hands out a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        return tiles;
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1, &st,
                       nullptr);
    // If the statement could not be prepared, st stays null: the loop is passed over, and
    // finalizing null does nothing.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const int z = sqlite3_column_int(st, 0);
        // This pointer holds only until the next step, so the bytes are copied into the map below,
        // with their length given since image data may contain zero bytes.
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(st, 3));
        tiles[{z, static_cast<long>(sqlite3_column_int64(st, 1)),
               tms_row(z, static_cast<long>(sqlite3_column_int64(st, 2)))}] =
            std::string(blob, static_cast<size_t>(sqlite3_column_bytes(st, 3)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return tiles;
}

// Gives "" both for a name that is not in the table and for a file that can't be opened; a test
// that needs to tell them apart has to check the file first.
std::string mbtiles_meta(const std::string& path, const std::string& name) {
    std::string value;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT value FROM metadata WHERE name = ?", -1, &st, nullptr);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (st && sqlite3_step(st) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    // Outside the if, so that the handle of a failed open is closed as well.
    sqlite3_close(db);
    return value;
}

// The folder's z/x/y.EXT tiles; anything else in it but tiles.json goes
// to *others.
TileBytes folder_tiles(const std::string& dir, const std::string& ext,
                       std::vector<std::string>* others) {
    TileBytes tiles;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Folders themselves are not reported: one without files goes unnoticed here.
        if (e.is_directory()) continue;
        // The path is taken apart relative to dir, so the depth counts from the tile folder:
        // 12/654/1583.png gives three parts, z = 12, x = 654, y = 1583 and "png" in dot.
        const fs::path rel = fs::relative(e.path(), dir);
        std::vector<std::string> parts;
        for (const auto& p : rel) parts.push_back(p.string());
        int z = 0;
        long x = 0, y = 0;
        char dot[16] = {};
        // All conditions must hold for a tile. An image of another format fails at dot == ext and
        // lands in *others, so a png in a webp set is noticed. The 15 in the last pattern leaves
        // room for the closing zero in dot[16].
        if (parts.size() == 3 && std::sscanf(parts[0].c_str(), "%d", &z) == 1 &&
            std::sscanf(parts[1].c_str(), "%ld", &x) == 1 &&
            std::sscanf(parts[2].c_str(), "%ld.%15s", &y, dot) == 2 && dot == ext) {
            tiles[{z, x, y}] = vt::read_file(e.path().string());
        } else if (rel != "tiles.json") {
            others->push_back(rel.string());
        }
    }
    return tiles;
}

// The folder's entries whose names start with a dot: temporaries.
std::vector<std::string> hidden_in(const std::string& dir) {
    // Looks at one level only. The tests pass the parent of the tile folder, because the
    // temporaries they know of lie beside the output and not in it.
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') found.push_back(e.path().filename().string());
    return found;
}

// Strings come without their quotes, numbers and arrays as their JSON text, which is why the tests
// compare "tiles" and "bounds" with brackets and maxzoom with "8". A parse error is recorded with
// EXPECT, as ASSERT can't be used in a function that returns a value.
std::map<std::string, std::string> tile_json(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> members;
    std::string why;
    EXPECT_TRUE(json_object_members(vt::read_file(dir + "/tiles.json"), &members, &why)) << why;
    return {members.begin(), members.end()};
}

// Runs the same chart twice per format, once into a folder and once into an MBTiles file, then
// compares tiles byte for byte and tiles.json with the metadata table.
TEST(XyzFolder, HoldsTheTilesOfTheMBTilesOfTheSameRun) {
    const std::string chart = real_chart("11361_2.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    for (const std::string ext : {"png", "webp"}) {
        SCOPED_TRACE(ext);
        vt::TempDir tmp;
        const std::string dir = tmp.file("set");
        const vt::RunResult folder =
            vorenza({"-q", "-m", "--tile-format", ext, "-o", dir + "/", chart});
        ASSERT_EQ(folder.status, 0) << folder.err;
        EXPECT_EQ(folder.err, "");
        const vt::RunResult file =
            vorenza({"-q", "-m", "--tile-format", ext, "-o", tmp.file("set.mbtiles"), chart});
        ASSERT_EQ(file.status, 0) << file.err;

        std::vector<std::string> others;
        const TileBytes in_folder = folder_tiles(dir, ext, &others);
        const TileBytes in_file = mbtiles_tiles(tmp.file("set.mbtiles"));
        // Without this, two empty maps would count as equal in the next check.
        EXPECT_GT(in_file.size(), 3u);
        // Compared inside EXPECT_TRUE so that a failure prints the two counts and not the image
        // bytes of both maps.
        EXPECT_TRUE(in_folder == in_file) << in_folder.size() << " tiles in the folder, "
                                          << in_file.size() << " in the MBTiles";
        // The message is evaluated only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(others.empty()) << others.front();
        EXPECT_TRUE(hidden_in(tmp.path()).empty()) << hidden_in(tmp.path()).front();

        std::map<std::string, std::string> json = tile_json(dir);
        EXPECT_EQ(json["tilejson"], "3.0.0");
        EXPECT_EQ(json["tiles"], "[\"{z}/{x}/{y}." + ext + "\"]");
        EXPECT_EQ(json["name"], "set");
        for (const char* key : {"minzoom", "maxzoom", "description"})
            EXPECT_EQ(json[key], mbtiles_meta(tmp.file("set.mbtiles"), key)) << key;
        // The metadata holds the numbers as comma-separated text; put in brackets it must be the
        // JSON array to the last digit.
        EXPECT_EQ(json["bounds"], "[" + mbtiles_meta(tmp.file("set.mbtiles"), "bounds") + "]");
        EXPECT_EQ(json["center"], "[" + mbtiles_meta(tmp.file("set.mbtiles"), "center") + "]");
        // Asked with count, since json["attribution"] would itself add the member.
        EXPECT_EQ(json.count("attribution"), 0u) << "an empty attribution is left out";
    }
}

// What is at the folder's name before the run, and what the run makes of it.
TEST(XyzFolder, ReplacesOnlyAFolderOfItsOwnAndNeverThroughALink) {
    const std::string chart = real_chart("12205_12.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    // One state of the disk before the run. The set-up functions are plain pointers, so their
    // lambdas capture nothing and get both paths as arguments. A refusal is a printf format whose
    // %s takes the path as typed, with its slash.
    struct Case {
        const char* what;
        void (*before)(const std::string& dir, const std::string& aside);
        const char* name_end;  // appended to the folder's path on the command line
        const char* refusal;   // "" when the tiles are written
    };
    const Case cases[] = {
        {"nothing there", [](const std::string&, const std::string&) {}, "/", ""},
        {"an empty folder given without its slash",
         [](const std::string& dir, const std::string&) { fs::create_directory(dir); }, "", ""},
        {"an earlier tile folder, replaced as a whole",
         [](const std::string& dir, const std::string&) {
             // Zoom 23 lies outside the -z 6-8 of the run, so an old tile that survived would fail
             // the check that no zoom is above 8.
             fs::create_directories(dir + "/23/1/");
             vt::write_file(dir + "/23/1/1.png", "old");
             vt::write_file(dir + "/tiles.json", "{}");
         },
         "/", ""},
        {"a temporary a killed run left",
         [](const std::string& dir, const std::string&) {
             // Beside the folder, not in it: dir has no slash at its end here, so parent_path() is
             // the temporary directory. No lock is held on it, and the run is expected to remove
             // it.
             fs::create_directories(fs::path(dir).parent_path() / ".set.tiles-1-0.tmp/5/1");
         },
         "/", ""},
        {"a folder of other files",
         [](const std::string& dir, const std::string&) {
             fs::create_directory(dir);
             vt::write_file(dir + "/notes.txt", "mine");
         },
         "/", "Can't open output file %s: it is a folder that holds other things than map tiles "
              "(notes.txt)\n"},
        {"a folder of zoom folders without tiles.json",
         [](const std::string& dir, const std::string&) { fs::create_directories(dir + "/3"); },
         "/", "Can't open output file %s: it is a folder without a tiles.json, not a tile folder\n"},
        {"a link to a tile folder",
         [](const std::string& dir, const std::string& aside) {
             // The target would pass as a tile folder by its contents, so the link alone is the
             // ground for the refusal.
             fs::create_directories(aside + "/4");
             vt::write_file(aside + "/tiles.json", "{}");
             fs::create_directory_symlink(aside, dir);
         },
         "/", "Can't open output file %s: it is a symbolic link (a tile folder replaces only a "
              "folder of its own)\n"},
        {"a file",
         [](const std::string& dir, const std::string&) { vt::write_file(dir, "mine"); }, "/",
         "Can't open output file %s: it is a file, not a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir tmp;
        const std::string dir = tmp.file("set"), aside = tmp.file("aside");
        c.before(dir, aside);
        // Lists every entry as path=contents, folders with empty contents, so an added, removed or
        // changed file makes the sets differ. A path that is not a folder gives an empty set.
        const auto listing = [](const std::string& d) {
            std::set<std::string> names;
            if (fs::is_directory(d))
                for (const auto& e : fs::recursive_directory_iterator(d))
                    names.insert(e.path().string() + "=" +
                                 (e.is_regular_file() ? vt::read_file(e.path().string()) : ""));
            return names;
        };
        // Taken after the set-up and before the run: these are the states that a refusal must
        // leave as they were.
        const auto before = listing(dir), before_aside = listing(aside);
        const std::string given = dir + c.name_end;
        const vt::RunResult r = vorenza({"-q", "-m", "-z", "6-8", "-o", given, chart});
        // Holds for both outcomes: neither a refused nor a finished run may leave a temporary.
        EXPECT_TRUE(hidden_in(tmp.path()).empty()) << hidden_in(tmp.path()).front();
        // The folder behind the link stays as it was in every case, also where nothing was put
        // there.
        EXPECT_EQ(listing(aside), before_aside);
        if (*c.refusal) {
            EXPECT_EQ(r.status, 1);
            char line[512];
            std::snprintf(line, sizeof line, c.refusal, given.c_str());
            // The whole of stderr is compared, so the refusal has to be this one line and nothing
            // else.
            EXPECT_EQ(r.err, line);
            EXPECT_EQ(listing(dir), before);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> others;
        const TileBytes tiles = folder_tiles(dir, "png", &others);
        EXPECT_FALSE(tiles.empty());
        EXPECT_TRUE(others.empty()) << others.front();
        for (const auto& [key, bytes] : tiles) EXPECT_LE(std::get<0>(key), 8);
        EXPECT_EQ(tile_json(dir)["maxzoom"], "8");
    }
}

// Another run's temporary, its lock held, is neither swept nor joined.
TEST(XyzFolder, AFolderAnotherRunIsWritingIsRefused) {
    const std::string chart = real_chart("12205_12.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir tmp;
    // The same name as the temporary of the killed run above, which gets removed; here the lock
    // makes the difference.
    const std::string temp = tmp.file(".set.tiles-1-0.tmp");
    fs::create_directory(temp);
    // O_CLOEXEC keeps the descriptor out of the program started below, so the lock belongs to this
    // process alone.
    const int lock = open((temp + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const vt::RunResult r = vorenza({"-q", "-m", "-z", "6", "-o", tmp.file("set/"), chart});
    // Closing releases the lock, so it has to wait until the run has ended.
    close(lock);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't open output file " + tmp.file("set/") +
                         ": it is being written by another run\n");
    EXPECT_TRUE(fs::exists(temp + "/.lock"));
    EXPECT_FALSE(fs::exists(tmp.file("set")));
}

// The chart's palette of that key, index -> colour, from its header.
std::map<int, std::array<int, 3>> chart_palette(const std::string& chart, const std::string& key) {
    // Used on the sample charts and on KAP files the program wrote. A key that the header lacks
    // gives an empty map; if an index occurs twice, the later line counts.
    std::map<int, std::array<int, 3>> palette;
    const std::string text = vt::read_file(chart);
    // The text header of a KAP ends at the byte 0x1A and compressed raster data follows; cutting
    // there keeps chance matches in the raster out.
    const std::string header = text.substr(0, text.find('\x1a'));
    size_t at = 0;
    while ((at = header.find(key + "/", at)) != std::string::npos) {
        int i = 0, r = 0, g = 0, b = 0;
        // Counts only at the start of a line, so the key inside other text is passed over.
        // NGT/3,60,40,0 gives palette[3] = {60, 40, 0}.
        if ((at == 0 || header[at - 1] == '\n') &&
            std::sscanf(header.c_str() + at + key.size() + 1, "%d,%d,%d,%d", &i, &r, &g, &b) == 4)
            palette[i] = {r, g, b};
        // Moves on past the key whether the line counted or not; otherwise find would return the
        // same place for ever.
        at += key.size();
    }
    return palette;
}

// Makes night, dusk and plain sets of the same levels, then checks the highest level pixel by
// pixel against the palettes in the chart's header.
TEST(PaletteOption, NightTilesHoldOnlyTheChartsNightColours) {
    const std::string chart = real_chart("NZ61401.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir tmp;
    const vt::RunResult r =
        vorenza({"-q", "-m", "-z", "11-12", "--palette", "NGT,DSK", "-o", tmp.file("nz.mbtiles"), chart});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same -o name as before: the palette runs wrote to nz_NGT and nz_DSK, so this one does
    // not replace them.
    const vt::RunResult plain = vorenza({"-q", "-m", "-z", "11-12", "-o", tmp.file("nz.mbtiles"), chart});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const TileBytes day = mbtiles_tiles(tmp.file("nz.mbtiles"));

    const auto rgb = chart_palette(chart, "RGB");
    for (const std::string key : {"NGT", "DSK"}) {
        SCOPED_TRACE(key);
        const std::string file = tmp.file("nz_" + key + ".mbtiles");
        ASSERT_TRUE(vt::file_exists(file));
        EXPECT_EQ(mbtiles_meta(file, "palette"), key);
        EXPECT_EQ(mbtiles_meta(file, "name"), "nz_" + key);
        const auto palette = chart_palette(chart, key);
        ASSERT_EQ(palette.size(), rgb.size());
        // A set of colours, since a decoded pixel shows its colour but not the index it came from,
        // and two indices may share one.
        std::set<std::array<int, 3>> colours;
        for (const auto& [i, c] : palette) colours.insert(c);

        const TileBytes tiles = mbtiles_tiles(file);
        std::set<TileKey> keys, day_keys;
        for (const auto& [k, bytes] : tiles) keys.insert(k);
        for (const auto& [k, bytes] : day) day_keys.insert(k);
        EXPECT_EQ(keys, day_keys) << "the same tiles as by day";
        const int top = std::stoi(mbtiles_meta(file, "maxzoom"));
        long long opaque = 0, strange = 0, not_by_day = 0;
        for (const auto& [k, bytes] : tiles) {
            // Other levels are compared by their keys only, not by colour.
            if (std::get<0>(k) != top) continue;
            std::vector<Rgba> px;
            ASSERT_TRUE(decode_tile(std::vector<uint8_t>(bytes.begin(), bytes.end()), 256, &px));
            for (const Rgba& p : px) {
                // Pixels that are transparent or partly so are left out of all three counts.
                if (p.a != 255) continue;
                ++opaque;
                const std::array<int, 3> c{p.r, p.g, p.b};
                strange += colours.count(c) == 0;
                bool day_colour = false;
                for (const auto& [i, d] : rgb) day_colour = day_colour || d == c;
                not_by_day += !day_colour;
            }
        }
        // More than one full tile of 65536 pixels, so that the two checks below can't pass on next
        // to nothing.
        EXPECT_GT(opaque, 100000);
        EXPECT_EQ(strange, 0) << "opaque pixels in no colour of the palette";
        // Half is enough, as a night colour may also occur in the day palette.
        EXPECT_GT(not_by_day, opaque / 2) << "the palette's colours are not the day's";
    }
}

TEST(PaletteOption, AChartWithoutThePaletteIsRefused) {
    const std::string chart = real_chart("NZ61401.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    struct Case {
        std::vector<std::string> args;
        const char* output;  // given with -o
        const char* key;
    };
    // One case for each kind of output, MBTiles, TIFF and KAP, as each must refuse a missing
    // palette.
    const Case cases[] = {
        {{"-m", "--palette", "GRY"}, "nz.mbtiles", "GRY"},
        {{"-t", "-s", "EPSG:3857", "--palette", "PRC"}, "nz.tif", "PRC"},
        {{"-s", "EPSG:3857", "--palette", "NGR"}, "nz.kap", "NGR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        vt::TempDir tmp;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-q", "-o", tmp.file(c.output), chart});
        const vt::RunResult r = vorenza(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Refusing " + chart + ": the chart has no " + c.key + " palette\n"),
                  std::string::npos)
            << r.err;
        // The refusal has to come before any output or temporary is left behind.
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

// The palette indices stay the chart's; a KAP output shows the chosen
// palette as its RGB colours and keeps every palette, a TIFF's colour map
// is the palette's.
TEST(PaletteOption, KapAndTiffOutputsInTheNightPalette) {
    const std::string chart = real_chart("NZ61401.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir tmp;
    const auto ngt = chart_palette(chart, "NGT");
    for (const char* format : {"kap", "tif"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> args{"-q", "-s", "EPSG:32759", "-o", tmp.file(std::string("nz.") + format),
                                      chart};
        if (std::string(format) == "tif") args.insert(args.begin(), "-t");
        const vt::RunResult plain = vorenza(args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        // Only the palette is added and -o stays the same; the key in the output's name keeps the
        // plain file for the comparison below.
        args.insert(args.begin(), {"--palette", "NGT"});
        const vt::RunResult night = vorenza(args);
        ASSERT_EQ(night.status, 0) << night.err;
        const std::string night_file = tmp.file(std::string("nz_NGT.") + format);
        ASSERT_TRUE(vt::file_exists(night_file));
        if (std::string(format) == "kap") {
            const auto rgb = chart_palette(night_file, "RGB");
            // at() throws if the output lacks an index of the chart's night palette, which fails
            // the test too.
            for (const auto& [i, c] : ngt) EXPECT_EQ(rgb.at(i), c) << "RGB/" << i;
            for (const char* key : {"DAY", "DSK", "NGT"})
                EXPECT_EQ(chart_palette(night_file, key),
                          chart_palette(tmp.file("nz.kap"), key)) << key;
            // The same indices, row for row.
            const auto plain_kap = open_raster_source(tmp.file("nz.kap"), Context{}, false);
            const auto night_kap = open_raster_source(night_file, Context{}, false);
            ASSERT_TRUE(plain_kap && night_kap);
            const int width = plain_kap->grid().stored_width();
            ASSERT_EQ(width, night_kap->grid().stored_width());
            ASSERT_EQ(plain_kap->grid().stored_height(), night_kap->grid().stored_height());
            // Both buffers have the same size and start as zeros, so comparing the whole vectors
            // compares the rows.
            std::vector<unsigned char> a(static_cast<size_t>(width) + 1), b(a.size());
            int differ = 0;
            for (int row = 0; row < plain_kap->grid().stored_height(); ++row) {
                ASSERT_TRUE(plain_kap->read_row(row, a.data()) && night_kap->read_row(row, b.data()));
                // Adds one for each row that differs, however many of its pixels do.
                differ += a != b;
            }
            EXPECT_EQ(differ, 0) << "rows of other indices";
        } else {
            TIFFSetWarningHandler(nullptr);  // the GeoTIFF keys are no tags of libtiff's
            TIFF* tif = TIFFOpen(night_file.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            // The three arrays belong to libtiff and are gone after TIFFClose, so the comparison
            // comes first.
            ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b));
            for (const auto& [i, c] : ngt) {
                // TIFF colour maps hold 16 bits a channel. An 8-bit value widened by 257 comes
                // back exactly: 100 is stored as 25700, and 25700 / 257 = 100. Widened by 256 it
                // would be 25600 and come back as 99.
                EXPECT_EQ(r[i] / 257, c[0]) << i;
                EXPECT_EQ(g[i] / 257, c[1]) << i;
                EXPECT_EQ(b[i] / 257, c[2]) << i;
            }
            TIFFClose(tif);
        }
    }
}

TEST(PaletteOption, EachPaletteItsOwnOutputNamedWithItsKey) {
    const struct {
        const char* given;
        const char* named;
    } names[] = {
        {"out/nz.kap", "out/nz_NGT.kap"},       {"nz", "nz_NGT"},
        {"set/", "set_NGT/"},                   {"a.b/set//", "a.b/set_NGT//"},
        {"x/.hidden", "x/.hidden_NGT"},         {"nz.mbtiles", "nz_NGT.mbtiles"},
    };
    // The key goes before the extension of the last part of the path. Closing slashes stay behind
    // it, a dot in a parent folder does not count, and a leading dot starts no extension.
    for (const auto& n : names) EXPECT_EQ(palette_output_name(n.given, "NGT"), n.named) << n.given;

    // Charts into a folder, each in two palettes.
    const std::string a = real_chart("12205_12.KAP"), b = real_chart("11361_2.KAP");
    // Placed after the name checks, which need no chart and so run everywhere.
    if (!vt::file_exists(a) || !vt::file_exists(b)) GTEST_SKIP() << "no charts";
    vt::TempDir tmp;
    // Here --palette is given twice, where the night tile test lists its keys with a comma; both
    // ways ask for several palettes.
    const vt::RunResult r = vorenza({"-q", "-t", "-s", "EPSG:3857", "--palette", "DSK",
                                     "--palette", "NGT", "--outdir", tmp.path(), a, b});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(tmp.path())) made.insert(e.path().filename());
    // The exact contents: 2 charts x 2 palettes x 2 files, image and world file, make 8. An output
    // without a key or a leftover temporary would fail this too.
    EXPECT_EQ(made, (std::set<std::string>{"12205_12_DSK.tifw", "12205_12_DSK.tif",
                                           "12205_12_NGT.tifw", "12205_12_NGT.tif",
                                           "11361_2_DSK.tifw", "11361_2_DSK.tif",
                                           "11361_2_NGT.tifw", "11361_2_NGT.tif"}));
}

}  // namespace
