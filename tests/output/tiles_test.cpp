// Map tiles: the pyramid of zoom levels cut from rows, the tile images and
// the MBTiles container.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <tuple>

#include "output/mbtiles.h"
#include "output/tile_codec.h"
#include "output/tile_pyramid.h"
#include "output/tile_set.h"
#include "reproject/context.h"
#include "reproject/raster_source.h"
#include "support/test_support.h"

namespace {

const Context kQuiet;

// Checks the way from chart pixels to a stored tile file: how pixels are averaged and layered, how
// the pyramid cuts rows into tiles, how tiles are coded, and how they are kept in SQLite. Pixels
// are compared exactly, through this operator, so rounding counts as part of the behaviour. The
// single steps are tested alone first; the TileSet and MBTilesWriter tests then run them together,
// adding tiles and ending with finish or abandon, and judge the file or the tile counts left
// behind. Tests that need files work in a temporary directory of their own.
bool operator==(Rgba a, Rgba b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(TileAverage, WeighsColoursByAlpha) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{};
    const Rgba half_green{0, 255, 0, 128};
    // Alpha is the plain mean of the four, colour the mean weighted by alpha, both rounded to the
    // nearest. For red beside half_green and two clear pixels the alphas sum to 383: alpha is 383
    // / 4 = 95.75, so 96; red is 255 * 255 / 383 = 169.8, so 170; green is 255 * 128 / 383 = 85.2,
    // so 85.
    struct {
        Rgba a, b, c, d, want;
    } cases[] = {
        {red, red, red, red, red},
        {clear, clear, clear, clear, clear},
        {red, blue, red, blue, {128, 0, 128, 255}},
        // A transparent pixel gives no colour, only its (lack of) alpha.
        {red, clear, clear, clear, {255, 0, 0, 64}},
        {red, red, clear, clear, {255, 0, 0, 128}},
        {red, half_green, clear, clear, {170, 85, 0, 96}},
    };
    for (const auto& c : cases) {
        const Rgba got = average_rgba(c.a, c.b, c.c, c.d);
        EXPECT_TRUE(got == c.want) << int(got.r) << " " << int(got.g) << " " << int(got.b) << " "
                                   << int(got.a);
    }
}

// A pixel of the top level by its global position: opaque, except a hole.
Rgba top_pixel(long long col, long long row) {
    // The 5 by 7 hole repeats at steps of 97 and 89 pixels, so it falls at shifting places against
    // the 256-pixel tile grid and gives the lower levels blocks that are partly transparent.
    if (col % 97 < 5 && row % 89 < 7) return {};
    // The casts wrap modulo 256. A step to the right adds 7 to red and a step down adds 3 to
    // green, so a tile shifted by one pixel would not match.
    return {static_cast<uint8_t>(col * 7), static_cast<uint8_t>(row * 3),
            static_cast<uint8_t>(col + row), 255};
}

using TileKey = std::tuple<int, long, long>;

TEST(TilePyramid, EveryLevelAsTheAverageOfTheOneAbove) {
    // Columns 300..999 and rows 200..499 of level 4 (4096 pixels square):
    // not on tile boundaries, so partial tiles and odd edges at every level.
    const int zmax = 4, zmin = 1;
    // Level 4 tiles touched: 300 / 256 = 1 to 999 / 256 = 3 across, 201 / 256 = 0 to 500 / 256 = 1
    // down, six in all. The odd first row is the lower half of a 2 x 2 block whose upper half is
    // not given.
    const long long col0 = 300, row0 = 201;
    const int width = 700, height = 300;
    std::map<TileKey, std::vector<Rgba>> tiles;
    TilePyramid pyramid(zmax, zmin, col0, row0, width, height,
                        [&](int z, long x, long y, std::vector<Rgba>&& px) {
                            // The pixels are moved into the map, not copied. emplace refuses a key
                            // that is already there, so a tile given twice is caught here and does
                            // not replace the first unnoticed.
                            EXPECT_TRUE(tiles.emplace(TileKey{z, x, y}, std::move(px)).second)
                                << "tile given twice: " << z << "/" << x << "/" << y;
                        });
    std::vector<Rgba> row(width);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) row[c] = top_pixel(col0 + c, row0 + r);
        pyramid.add_row(row.data());
    }
    // The last row given ends partway down a tile, so the map is read once finish has closed the
    // pyramid.
    pyramid.finish();

    // The reference: each level by brute force from the one above.
    std::map<std::pair<long long, long long>, Rgba> level;
    // The reference level is a sparse map from global position to pixel, free of tile arithmetic,
    // so it can't share a mistake in tile offsets with the pyramid.
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) level[{col0 + c, row0 + r}] = top_pixel(col0 + c, row0 + r);
    for (int z = zmax; z >= zmin; --z) {
        const auto at = [&](long long c, long long r) {
            const auto it = level.find({c, r});
            return it == level.end() ? Rgba{} : it->second;
        };
        // A level is 256 << z pixels square: 4096 at level 4, which is 16 x 16 tiles, and 512 at
        // level 1.
        const long long world = 256LL << z;
        int tiles_seen = 0;
        for (long ty = 0; ty < world / 256; ++ty) {
            for (long tx = 0; tx < world / 256; ++tx) {
                // A tile is expected exactly when one of its pixels is not fully transparent. The
                // scan stops at the first such pixel; a tile without one must be missing from the
                // map, not given blank.
                bool any = false;
                for (int y = 0; y < 256 && !any; ++y)
                    for (int x = 0; x < 256 && !any; ++x) any = at(tx * 256 + x, ty * 256 + y).a != 0;
                const auto it = tiles.find({z, tx, ty});
                ASSERT_EQ(it != tiles.end(), any) << z << "/" << tx << "/" << ty;
                if (!any) continue;
                ++tiles_seen;
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < 256; ++x)
                        ASSERT_TRUE(it->second[y * 256 + x] == at(tx * 256 + x, ty * 256 + y))
                            << z << "/" << tx << "/" << ty << " pixel " << x << "," << y;
            }
        }
        // Without this, a level where nothing was expected and nothing came would pass unnoticed.
        EXPECT_GT(tiles_seen, 0) << z;
        std::map<std::pair<long long, long long>, Rgba> below;
        // Up to four pixels share a parent, and the first one met computes it from all four
        // places. Pixel (300, 201) has the parent (150, 100), whose children in row 200 are
        // missing and count as transparent.
        for (const auto& [pos, px] : level) {
            const std::pair<long long, long long> p{pos.first / 2, pos.second / 2};
            if (below.count(p)) continue;
            below[p] = average_rgba(at(2 * p.first, 2 * p.second), at(2 * p.first + 1, 2 * p.second),
                                    at(2 * p.first, 2 * p.second + 1),
                                    at(2 * p.first + 1, 2 * p.second + 1));
        }
        // Replaced once below is complete: at reads level by reference, so changing it inside the
        // loop would mix two levels.
        level = std::move(below);
    }
    // The loop above looked up levels zmax down to zmin; equal counts show that no tile came from
    // a level under zmin.
    size_t expected = 0;
    for (const auto& t : tiles) expected += std::get<0>(t.first) >= zmin;
    EXPECT_EQ(tiles.size(), expected);
}

TEST(TilePyramid, RowsNotGivenAreTransparent) {
    std::map<TileKey, std::vector<Rgba>> tiles;
    TilePyramid pyramid(1, 0, 0, 0, 512, 512, [&](int z, long x, long y, std::vector<Rgba>&& px) {
        tiles.emplace(TileKey{z, x, y}, std::move(px));
    });
    std::vector<Rgba> row(512, Rgba{10, 20, 30, 255});
    // Three of the 512 rows are given before finish. They reach the two upper tiles of level 1;
    // the two lower ones stay empty and are not given out.
    for (int r = 0; r < 3; ++r) pyramid.add_row(row.data());
    pyramid.finish();
    // Level 1: the two top tiles; level 0: the single tile.
    ASSERT_EQ(tiles.size(), 3u);
    // Pixels lie row by row, so index 3 * 256 is the first pixel of row 3, the first row that was
    // not given.
    const auto& top = tiles.at({1, 0, 0});
    EXPECT_EQ(top[2 * 256].a, 255);
    EXPECT_EQ(top[3 * 256].a, 0);
    // Row 0 averages rows 0 and 1, both opaque. Row 1 averages row 2 with the absent row 3: 2 *
    // 255 / 4 = 127.5, rounded to 128. Row 2 has no source row at all.
    const auto& world = tiles.at({0, 0, 0});
    EXPECT_EQ(world[0].a, 255);
    EXPECT_EQ(world[256].a, 128);  // the third row's pair is missing
    EXPECT_EQ(world[2 * 256].a, 0);
}

// A lone pixel averaged down five levels keeps its colour with alpha 0; in a
// tile that shows something else it stays so, though its row of the tile
// holds nothing visible, and a tile of nothing visible is not given at all.
TEST(TilePyramid, ColourWithoutAlphaStaysInATileGiven) {
    const int zmax = 5, side = 2112;
    std::map<TileKey, std::vector<Rgba>> tiles;
    TilePyramid pyramid(zmax, 0, 0, 0, side, side, [&](int z, long x, long y, std::vector<Rgba>&& px) {
        tiles.emplace(TileKey{z, x, y}, std::move(px));
    });
    const Rgba lone{200, 100, 50, 255}, block{1, 2, 3, 255};
    std::vector<Rgba> row(side);
    for (int r = 0; r < side; ++r) {
        std::fill(row.begin(), row.end(), Rgba{});
        if (r == 0) row[0] = lone;
        if (r >= 2048) std::fill(row.begin() + 2048, row.end(), block);
        pyramid.add_row(row.data());
    }
    pyramid.finish();
    Rgba expected = lone;
    for (int z = zmax; z > 0; --z) expected = average_rgba(expected, {}, {}, {});
    ASSERT_EQ(expected.a, 0);
    ASSERT_NE(expected.r, 0);
    const auto& world = tiles.at({0, 0, 0});
    EXPECT_TRUE(world[0] == expected) << int(world[0].r) << " " << int(world[0].a);
    // Level 1's corner tile shows the lone pixel (alpha 1); a tile of level
    // 5 with nothing in it is not given.
    EXPECT_EQ(tiles.count({1, 0, 0}), 1u);
    EXPECT_EQ(tiles.count({5, 1, 0}), 0u);
}

// The colour type byte of a PNG's header chunk: 3 palette, 6 RGBA.
int png_colour_type(const std::vector<uint8_t>& png) { return png.size() > 25 ? png[25] : -1; }

TEST(TileCodec, ImagesComeBackExactly) {
    std::vector<Rgba> few(256 * 256), many(256 * 256);
    // few has 14 reds (32 to 240 in steps of 16) and the transparent colour, which fit a palette.
    // many has a different colour in each of its 65536 pixels, far more than the 256 entries a PNG
    // palette can hold.
    for (int i = 0; i < 256 * 256; ++i) {
        const int x = i % 256, y = i / 256;
        few[i] = x < 40 ? Rgba{} : Rgba{static_cast<uint8_t>((x / 16) * 16), 200, 10, 255};
        many[i] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y),
                   static_cast<uint8_t>(x < 10 ? 0 : 255)};
    }
    struct {
        const char* label;
        const std::vector<Rgba>* pixels;
        TileFormat format;
        int colour_type;
    } cases[] = {
        {"few colours, png", &few, TileFormat::png, 3},
        {"many colours, png", &many, TileFormat::png, 6},
        {"few colours, webp", &few, TileFormat::webp, -1},
        {"many colours, webp", &many, TileFormat::webp, -1},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = encode_tile(*c.pixels, 256, c.format);
        ASSERT_FALSE(bytes.empty()) << c.label;
        // The WebP cases carry -1 and skip this, since the byte looked at is a place in a PNG
        // header.
        if (c.colour_type >= 0) {
            EXPECT_EQ(png_colour_type(bytes), c.colour_type) << c.label;
        }
        std::vector<Rgba> back;
        ASSERT_TRUE(decode_tile(bytes, 256, &back)) << c.label;
        for (size_t i = 0; i < back.size(); ++i) {
            // Fully transparent pixels keep no colour in WebP.
            if ((*c.pixels)[i].a == 0) {
                // In many the transparent columns 0 to 9 do have red, green and blue values, so
                // comparing whole pixels would fail where the codec drops them.
                ASSERT_EQ(back[i].a, 0) << c.label << " pixel " << i;
                continue;
            }
            ASSERT_TRUE(back[i] == (*c.pixels)[i]) << c.label << " pixel " << i;
        }
    }
    std::vector<Rgba> out;
    // Bytes that are no image are refused, and so is a proper image of another size than the one
    // asked for, here 256 pixels read as 128.
    EXPECT_FALSE(decode_tile({1, 2, 3}, 256, &out));
    EXPECT_FALSE(decode_tile(encode_tile(few, 256, TileFormat::png), 128, &out));
}

TEST(MBTiles, TablesIndexAndRowsInTmsOrder) {
    vt::TempDir dir;
    const std::string path = dir.file("t.mbtiles");
    MBTilesFile file;
    std::string error;
    ASSERT_TRUE(file.create(path, &error)) << error;
    ASSERT_TRUE(file.put_tile(3, 2, 1, {1, 2, 3}));
    ASSERT_TRUE(file.put_tile(3, 2, 1, {4, 5}));  // a tile drawn again replaces the first
    // An apostrophe would end a quoted SQL string if the value were pasted into a statement; this
    // one must come back unchanged below.
    ASSERT_TRUE(file.put_metadata({{"name", "it's a 'chart'"}, {"format", "png"}}));
    std::vector<uint8_t> data;
    ASSERT_TRUE(file.get_tile(3, 2, 1, &data));
    EXPECT_EQ(data, (std::vector<uint8_t>{4, 5}));
    EXPECT_FALSE(file.get_tile(3, 2, 2, &data));
    EXPECT_EQ(file.tile_count(), 1);
    ASSERT_TRUE(file.close(&error)) << error;

    // From here the closed file is read through SQLite itself, so the checks see the tables as
    // another program would, not as MBTilesFile presents them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const auto one = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        std::string value;
        // Gives the first column of the first row, or an empty string when the statement fails or
        // finds nothing. The text is copied before sqlite3_finalize, which ends the life of
        // SQLite's own buffer.
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return value;
    };
    // TMS counts rows from the bottom: row 1 of the 8 at level 3 is stored as 8 - 1 - 1 = 6, while
    // put_tile and get_tile count from the top.
    EXPECT_EQ(one("SELECT tile_row FROM tiles WHERE zoom_level = 3 AND tile_column = 2"), "6");
    EXPECT_EQ(one("SELECT value FROM metadata WHERE name = 'name'"), "it's a 'chart'");
    EXPECT_EQ(one("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'tile_index'"
                  " AND sql LIKE '%UNIQUE%'"),
              "1");
    sqlite3_close(db);
}

TEST(TileOver, TopCoversBottomByItsAlpha) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, clear{};
    // In the last case the bottom shows through by 191 / 255, so it adds 64 * 191 / 255 = 47.9 to
    // the top's alpha of 64: 111.9, stored as 112. Colours are divided by that sum: green 255 * 64
    // / 111.9 = 145.8, so 146, and blue 255 * 47.9 / 111.9 = 109.2, so 109.
    struct {
        Rgba over, under, want;
    } cases[] = {
        {red, blue, red},                   // opaque on top hides
        {clear, blue, blue},                // transparent shows what is below
        {{255, 0, 0, 128}, blue, {128, 0, 127, 255}},
        {{255, 0, 0, 128}, clear, {255, 0, 0, 128}},
        {{0, 255, 0, 64}, {0, 0, 255, 64}, {0, 146, 109, 112}},
    };
    for (const auto& c : cases) {
        std::vector<Rgba> under{c.under};
        draw_over({c.over}, &under);
        EXPECT_TRUE(under[0] == c.want) << int(under[0].r) << " " << int(under[0].g) << " "
                                        << int(under[0].b) << " " << int(under[0].a);
    }
}

std::vector<Rgba> filled(Rgba colour, int from_row) {
    // Rows above from_row stay fully transparent, which lets a tile cover just part of another.
    std::vector<Rgba> px(256 * 256);
    for (int i = from_row * 256; i < 256 * 256; ++i) px[i] = colour;
    return px;
}

// The bytes of every tile image in an MBTiles file.
long long tile_bytes_in(const std::string& name) {
    sqlite3* db = nullptr;
    // Stays -1 when the file can't be opened or queried, so a failure can't pass for a sum of
    // zero.
    long long total = -1;
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT sum(length(tile_data)) FROM tiles", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            total = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    // SQLite normally gives a handle even when opening fails, so it is closed in both cases.
    sqlite3_close(db);
    return total;
}

TEST(TileSet, LaterChartsDrawnOverEarlierOnesInOneFile) {
    vt::TempDir dir;
    const std::string name = dir.file("set.mbtiles");
    vt::write_file(name, "earlier file");
    long long image_bytes = 0;
    {
        TileSet set;
        ASSERT_EQ(set.create(name, TileFormat::png, 2, kQuiet), 0);
        set.add(5, 3, 4, filled({0, 0, 255, 255}, 0));  // the first chart's tile
        set.add(5, 4, 4, filled({0, 0, 255, 255}, 0));
        ASSERT_TRUE(set.drain());
        set.add(5, 3, 4, filled({255, 0, 0, 255}, 128));  // the second: lower half only
        set.add(5, 9, 9, filled({255, 0, 0, 255}, 0));
        // Until finished, the earlier file is as it was.
        EXPECT_EQ(vt::read_file(name), "earlier file");
        ASSERT_EQ(set.finish({{"name", "t"}}), 0);
        // The tile drawn over is one tile, its bytes counted once.
        EXPECT_EQ(set.stored()[5], 3);
        image_bytes = set.tile_bytes();
    }
    // Read back through a copy: the file itself must stay as written.
    std::filesystem::copy_file(name, dir.file("copy.mbtiles"));
    EXPECT_EQ(image_bytes, tile_bytes_in(dir.file("copy.mbtiles")));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(dir.file("copy.mbtiles").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tile_data FROM tiles WHERE zoom_level = 5 AND "
                                     "tile_column = 3 AND tile_row = ?", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(st, 1, static_cast<int>(tms_row(5, 4)));
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
    std::vector<uint8_t> bytes(blob, blob + sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::vector<Rgba> px;
    ASSERT_TRUE(decode_tile(bytes, 256, &px));
    EXPECT_TRUE(px[0] == (Rgba{0, 0, 255, 255}));          // the first chart where the second has nothing
    EXPECT_TRUE(px[200 * 256] == (Rgba{255, 0, 0, 255}));  // the second on top
    // No temporary is left beside it (the file and its copy).
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST(TileSet, AbandonedSetLeavesTheEarlierFile) {
    vt::TempDir dir;
    const std::string name = dir.file("set.mbtiles");
    vt::write_file(name, "earlier file");
    {
        TileSet set;
        ASSERT_EQ(set.create(name, TileFormat::webp, 1, kQuiet), 0);
        set.add(1, 0, 0, filled({1, 2, 3, 255}, 0));
        set.abandon();
    }
    EXPECT_EQ(vt::read_file(name), "earlier file");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// One chart's writer: rows of palette indices in, tiles of every level out
// through its own thread; index 0 transparent.
TEST(MBTilesWriter, RowsBecomeTilesOfEveryLevel) {
    vt::TempDir dir;
    TileSet set;
    ASSERT_EQ(set.create(dir.file("w.mbtiles"), TileFormat::png, 2, kQuiet), 0);
    TileBlock block;
    block.zmin = 3;
    block.zmax = 5;
    block.col0 = 1000;
    block.row0 = 2100;
    block.width = 700;
    block.height = 500;
    ColourMap image;
    image.ncolors = 4;
    image.red = {0, 255, 0, 0};
    image.green = {0, 0, 255, 0};
    image.blue = {0, 0, 0, 255};
    std::unique_ptr<RasterSink> writer = set.chart(block, image);
    SinkRequest request;
    request.colours = &image;
    request.context = &kQuiet;
    ASSERT_EQ(writer->open(request), SinkOpen::opened);
    std::vector<unsigned char> row(static_cast<size_t>(block.width));
    for (int r = 0; r < block.height; ++r) {
        // Left half index 0 (nothing), then the three colours in bands.
        for (int c = 0; c < block.width; ++c)
            row[static_cast<size_t>(c)] = c < block.width / 2 ? 0 : static_cast<unsigned char>(1 + r % 3);
        ASSERT_EQ(writer->write_row(r, row.data()), 0);
    }
    ASSERT_EQ(writer->finish(), 0);
    ASSERT_EQ(set.finish({{"name", "w"}}), 0);
    // Columns 1350..1699 of level 5 hold pixels: tiles 5..6 across, rows
    // 2100..2599: tiles 8..10 down. Level 4: columns 675..849 (tiles 2..3),
    // rows 1050..1299 (tiles 4..5). Level 3: one tile.
    EXPECT_EQ(set.stored()[5], 6);
    EXPECT_EQ(set.stored()[4], 4);
    EXPECT_EQ(set.stored()[3], 1);
}

}  // namespace
