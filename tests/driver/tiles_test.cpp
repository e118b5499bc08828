// Map tiles made by the program (-m) as a user's tools see them: GDAL reads
// the file, our highest level equals gdalwarp's Web Mercator image of the
// chart, the collar outside a chart's outline is transparent, a chart of
// larger scale is drawn over a smaller one inside its outline, and the size
// guard refuses before writing; a merged set has a tile wherever a chart lies
// at every level, a background leaves no pixel transparent, 512-pixel tiles
// hold the four of the level above, and the metadata has no empty value.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bsb/kap_source.h"
#include "loop_support.h"
#include "output/mbtiles.h"
#include "output/tile_codec.h"
#include "reproject/coverage.h"
#include "reproject/synthetic_chart.h"
#include "reproject/tile_grid.h"
#include "support/turned_chart.h"

namespace {

using looptest::have_gdal;

std::string real_chart(const char* name) { return vt::shared_dir() + "/charts/" + name; }

vt::RunResult vorenza(const std::vector<std::string>& args, const std::string& cwd = "") {
    std::vector<std::string> argv{vt::vorenza_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_program(argv, "", cwd);
}

// An MBTiles file read back: metadata, and pixels by zoom and global position.
class Tiles {
public:
    explicit Tiles(const std::string& path) {
        ok_ = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    }
    ~Tiles() { sqlite3_close(db_); }
    Tiles(const Tiles&) = delete;
    Tiles& operator=(const Tiles&) = delete;
    bool ok() const { return ok_; }

    std::string meta(const std::string& name) const {
        const auto rows = query("SELECT value FROM metadata WHERE name = '" + name + "'");
        return rows.empty() ? "" : rows[0];
    }
    std::vector<std::string> query(const std::string& sql) const {
        std::vector<std::string> out;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(st, 0);
            out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        sqlite3_finalize(st);
        return out;
    }
    // Every stored tile, decoded: (z, x, y from the north) -> pixels.
    std::map<std::tuple<int, long, long>, std::vector<Rgba>> all(int tile_size = 256) const {
        std::map<std::tuple<int, long, long>, std::vector<Rgba>> tiles;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, "SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles", -1,
                           &st, nullptr);
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            const int z = sqlite3_column_int(st, 0);
            const long x = sqlite3_column_int64(st, 1);
            const long y = tms_row(z, sqlite3_column_int64(st, 2));
            const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 3));
            std::vector<uint8_t> bytes(blob, blob + sqlite3_column_bytes(st, 3));
            std::vector<Rgba> px;
            EXPECT_TRUE(decode_tile(bytes, tile_size, &px)) << z << "/" << x << "/" << y;
            tiles[{z, x, y}] = std::move(px);
        }
        sqlite3_finalize(st);
        return tiles;
    }
    // The pixel at global position (gx, gy) of zoom z; transparent where no
    // tile is stored.
    Rgba pixel(int z, long long gx, long long gy) {
        const std::tuple<int, long, long> key{z, static_cast<long>(gx / 256), static_cast<long>(gy / 256)};
        auto it = cache_.find(key);
        if (it == cache_.end()) {
            std::vector<Rgba> px;
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db_,
                               "SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? "
                               "AND tile_row = ?",
                               -1, &st, nullptr);
            sqlite3_bind_int(st, 1, z);
            sqlite3_bind_int64(st, 2, std::get<1>(key));
            sqlite3_bind_int64(st, 3, tms_row(z, std::get<2>(key)));
            if (sqlite3_step(st) == SQLITE_ROW) {
                const auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
                decode_tile(std::vector<uint8_t>(blob, blob + sqlite3_column_bytes(st, 0)), 256, &px);
            }
            sqlite3_finalize(st);
            it = cache_.emplace(key, std::move(px)).first;
        }
        if (it->second.empty()) return {};
        return it->second[static_cast<size_t>((gy % 256) * 256 + gx % 256)];
    }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
    std::map<std::tuple<int, long, long>, std::vector<Rgba>> cache_;
};

struct Bounds {
    double west = 0, south = 0, east = 0, north = 0;
};
Bounds bounds_of(const std::string& text) {
    Bounds b;
    EXPECT_EQ(std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf", &b.west, &b.south, &b.east, &b.north), 4)
        << text;
    return b;
}

// The chart's REF points (latitude, longitude).
std::vector<std::pair<double, double>> ref_points(const std::string& chart) {
    BSBimage image;
    std::vector<std::pair<double, double>> refs;
    if (BSB_open(chart, &image, Context{}) != 0) return refs;
    std::vector<std::vector<double>> table;
    int n = 0;
    if (read_ref_points(BSB_records(image), &table, &n) == 0)
        for (int i = 0; i < n; ++i) refs.emplace_back(table[2][static_cast<size_t>(i)], table[3][static_cast<size_t>(i)]);
    BSB_close(&image);
    return refs;
}

TEST(MapTiles, GdalReadsTheFileAsWebMercatorWithEveryLevel) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    const std::string chart = real_chart("11361_2.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string out = dir.file("chart.mbtiles");
    const vt::RunResult r = vorenza({"-m", "-o", out, chart});
    ASSERT_EQ(r.status, 0) << r.err;

    Tiles tiles(out);
    ASSERT_TRUE(tiles.ok());
    const int zmin = std::stoi(tiles.meta("minzoom")), zmax = std::stoi(tiles.meta("maxzoom"));
    EXPECT_EQ(tiles.meta("format"), "png");
    EXPECT_EQ(tiles.meta("type"), "overlay");
    EXPECT_EQ(tiles.meta("name"), "chart");
    EXPECT_NE(tiles.meta("description").find("SOUTHWEST PASS"), std::string::npos);
    // The chart's pixel is some 3.4 m at 29 degrees north: level 16's is 2.1 m,
    // level 15's 4.2 m. At level 12 the chart fits in one tile.
    EXPECT_EQ(zmax, 16);
    EXPECT_EQ(zmin, 12);
    const Bounds b = bounds_of(tiles.meta("bounds"));
    for (const auto& [lat, lon] : ref_points(chart)) {
        EXPECT_TRUE(lon >= b.west && lon <= b.east && lat >= b.south && lat <= b.north)
            << "REF point " << lat << "," << lon << " outside the bounds " << tiles.meta("bounds");
    }
    // Levels as they are stored, each a tile row in TMS order.
    for (int z = zmin; z <= zmax; ++z)
        EXPECT_FALSE(tiles.query("SELECT 1 FROM tiles WHERE zoom_level = " + std::to_string(z)).empty()) << z;

    const vt::RunResult info = vt::run_program({"/usr/bin/gdalinfo", out});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("ID[\"EPSG\",3857]"), std::string::npos) << info.out.substr(0, 2000);
    // Every level below the highest is an overview.
    const size_t at = info.out.find("Overviews:");
    ASSERT_NE(at, std::string::npos) << info.out;
    const std::string overviews = info.out.substr(at, info.out.find('\n', at) - at);
    EXPECT_EQ(std::count(overviews.begin(), overviews.end(), 'x'), zmax - zmin) << overviews;
}

// A chart's highest level against gdalwarp's nearest-neighbour image of the
// chart on the same Web Mercator grid. NZ61401 is on WGS 84, as its tiles
// are (GDAL moves a NAD83 chart's positions to WGS 84 by a metre or two,
// which this program, like for every output, does not), and level 12 keeps
// the run short.
TEST(MapTiles, HighestLevelAsGdalwarpDrawsIt) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    const std::string chart = real_chart("NZ61401.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string out = dir.file("chart.mbtiles");
    ASSERT_EQ(vorenza({"-m", "-z", "12", "-o", out, chart}).status, 0);
    Tiles tiles(out);
    const int z = std::stoi(tiles.meta("maxzoom"));
    const Bounds b = bounds_of(tiles.meta("bounds"));
    const long long col0 = static_cast<long long>(std::floor(tile_pixel_x(b.west, z)));
    const long long row0 = static_cast<long long>(std::floor(tile_pixel_y(b.north, z)));
    const long long col1 = static_cast<long long>(std::ceil(tile_pixel_x(b.east, z)));
    const long long row1 = static_cast<long long>(std::ceil(tile_pixel_y(b.south, z)));
    const double size = 2.0 * M_PI * kWebMercatorRadius / (256.0 * std::ldexp(1.0, z));
    const double half = M_PI * kWebMercatorRadius;
    const auto metres = [](double v) { return std::to_string(v); };
    const std::vector<std::string> argv0{
        "/usr/bin/gdalwarp", "-q", "-t_srs", "EPSG:3857", "-r", "near", "-dstalpha",
        "-ts", std::to_string(col1 - col0), std::to_string(row1 - row0),
        "-te", metres(col0 * size - half), metres(half - row1 * size),
        metres(col1 * size - half), metres(half - row0 * size)};
    std::vector<std::string> argv = argv0;
    argv.insert(argv.end(), {chart, dir.file("gdal.tif")});
    const vt::RunResult warp = vt::run_program(argv);
    ASSERT_EQ(warp.status, 0) << warp.err;

    TIFF* tif = TIFFOpen(dir.file("gdal.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t w = 0, h = 0;
    uint16_t spp = 0;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    ASSERT_EQ(spp, 2) << "index and alpha";
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue));
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    long opaque = 0, equal = 0;
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_GE(TIFFReadScanline(tif, line.data(), y, 0), 0);
        for (uint32_t x = 0; x < w; ++x) {
            // Our warning stamp, which gdalwarp does not draw.
            if (x < 1015 && y < 89) continue;
            // Our warning stamp, which gdalwarp does not draw.
            if (x < 1015 && y < 89) continue;
            const Rgba ours = tiles.pixel(z, col0 + x, row0 + y);
            if (ours.a != 255 || line[2 * x + 1] != 255) continue;
            const uint8_t v = line[2 * x];
            ++opaque;
            equal += ours.r == (red[v] >> 8) && ours.g == (green[v] >> 8) && ours.b == (blue[v] >> 8);
        }
    }
    TIFFClose(tif);
    ASSERT_GT(opaque, 1000000);
    EXPECT_GE(static_cast<double>(equal) / opaque, 0.97) << equal << " of " << opaque;
    std::printf("NZ61401 at zoom %d: %ld of %ld opaque pixels as gdalwarp draws them (%.2f %%)\n", z,
                equal, opaque, 100.0 * equal / opaque);
}

bool inside(const std::vector<std::pair<double, double>>& poly, double lat, double lon) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [yi, xi] = poly[i];
        const auto [yj, xj] = poly[j];
        if ((yi <= lat) != (yj <= lat) && lon < xi + (lat - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

// Points a few pixels either side of each edge of the chart's PLY outline:
// inside opaque, outside transparent; and no tile stored is all transparent.
TEST(MapTiles, TransparentOutsideTheOutline) {
    const std::string chart = real_chart("NZ61401.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string out = dir.file("nz.mbtiles");
    ASSERT_EQ(vorenza({"-m", "-z", "10-12", "-o", out, chart}).status, 0);
    Tiles tiles(out);
    std::vector<std::pair<double, double>> ply;
    {
        BSBimage image;
        ASSERT_EQ(BSB_open(chart, &image, Context{}), 0);
        for (const OutlinePoint& p : chart_outline(BSB_records(image), kDatelineWestern))
            ply.emplace_back(p.lat, p.lon);
        BSB_close(&image);
    }
    ASSERT_GE(ply.size(), 20u);
    const int z = 12;
    const double step = 360.0 / (256.0 * std::ldexp(1.0, z));  // a pixel's longitude
    int checked = 0;
    for (size_t i = 0; i < ply.size(); ++i) {
        const auto [lat0, lon0] = ply[i];
        const auto [lat1, lon1] = ply[(i + 1) % ply.size()];
        const double len = std::hypot(lat1 - lat0, lon1 - lon0);
        if (len < 20 * step) continue;
        // The edge's middle, moved 4 pixels across it either way.
        const double mlat = (lat0 + lat1) / 2, mlon = (lon0 + lon1) / 2;
        const double nlat = -(lon1 - lon0) / len * 4 * step, nlon = (lat1 - lat0) / len * 4 * step;
        for (int side : {-1, 1}) {
            const double lat = mlat + side * nlat, lon = mlon + side * nlon;
            const bool in = inside(ply, lat, lon);
            const Rgba p = tiles.pixel(z, static_cast<long long>(tile_pixel_x(lon, z)),
                                       static_cast<long long>(tile_pixel_y(lat, z)));
            EXPECT_EQ(p.a, in ? 255 : 0) << "edge " << i << (in ? " inside" : " outside") << " at "
                                         << lat << "," << lon;
            ++checked;
        }
    }
    EXPECT_GE(checked, 20);
    for (const auto& [key, px] : tiles.all()) {
        bool any = false;
        for (const Rgba& p : px) any = any || p.a != 0;
        EXPECT_TRUE(any) << "tile " << std::get<0>(key) << "/" << std::get<1>(key) << "/"
                         << std::get<2>(key) << " holds nothing";
    }
}

// The sample chart and a synthetic inset of larger scale inside it, given in
// either order: inside the inset's outline the inset, elsewhere the chart.
TEST(MapTiles, LargerScaleDrawnOverInsideItsOutline) {
    vt::TempDir dir;
    const std::string big = looptest::sample_chart(dir, "harbour.kap");
    // An inset of one colour (index 3, green) over the middle of the harbour.
    synth::ChartSpec layout;
    layout.pr = "MERCATOR";
    layout.lon0 = 10.2;
    layout.lat0 = 54.33;
    layout.width = 400;
    layout.height = 300;
    layout.xres = layout.yres = 8.0;
    synth::Chart inset = synth::make_chart(layout);
    for (auto& row : inset.builder.rows) row.assign(row.size(), 3);
    for (std::string& rec : inset.builder.records)
        if (rec.rfind("RGB/3,", 0) == 0) rec = "RGB/3,0,200,0";
    inset.builder.set_record("KNP", "KNP/SC=5000,GD=WGS84,PR=MERCATOR,PP=0.0,PI=1.0,SK=0.0");
    // Its outline: a diamond inside its raster.
    synth::ChartProjection proj(layout);
    const double corners[4][2] = {{200, 20}, {380, 150}, {200, 280}, {20, 150}};
    std::vector<std::pair<double, double>> diamond;
    for (int k = 0; k < 4; ++k) {
        double lon = 0, lat = 0;
        proj.inverse(inset.ulx + corners[k][0] * layout.xres, inset.uly - corners[k][1] * layout.yres,
                     &lon, &lat);
        diamond.emplace_back(lat, lon);
        char rec[100];
        std::snprintf(rec, sizeof rec, "PLY/%d,%.10f,%.10f", k + 1, lat, lon);
        inset.builder.records.push_back(rec);
    }
    vt::write_file(dir.file("inset.kap"), inset.builder.build());

    for (const bool inset_first : {false, true}) {
        SCOPED_TRACE(inset_first ? "inset given first" : "inset given last");
        const std::string out = dir.file(inset_first ? "b.mbtiles" : "a.mbtiles");
        std::vector<std::string> args{"-m", "-z", "14-15", "-o", out};
        if (inset_first) args.push_back(dir.file("inset.kap"));
        args.push_back(big);
        if (!inset_first) args.push_back(dir.file("inset.kap"));
        const vt::RunResult r = vorenza(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Tiles tiles(out);
        const int z = 15;
        int in_inset = 0, in_chart = 0;
        for (int i = -60; i <= 60; ++i) {
            // A line across the inset, from the harbour's water to its land.
            const double lat = layout.lat0 + i * 0.0001, lon = layout.lon0 + i * 0.00015;
            const Rgba p = tiles.pixel(z, static_cast<long long>(tile_pixel_x(lon, z)),
                                       static_cast<long long>(tile_pixel_y(lat, z)));
            const bool green = p.r == 0 && p.g == 200 && p.b == 0;
            const double margin = 0.00005;
            bool clearly_in = inside(diamond, lat, lon), clearly_out = !clearly_in;
            for (double d : {-margin, margin})
                for (double e : {-margin, margin}) {
                    clearly_in = clearly_in && inside(diamond, lat + d, lon + e);
                    clearly_out = clearly_out && !inside(diamond, lat + d, lon + e);
                }
            if (clearly_in) {
                EXPECT_TRUE(green) << "inside the inset at " << lat << "," << lon;
                ++in_inset;
            } else if (clearly_out) {
                EXPECT_FALSE(green) << "outside the inset at " << lat << "," << lon;
                EXPECT_EQ(p.a, 255) << "the harbour chart at " << lat << "," << lon;
                ++in_chart;
            }
        }
        EXPECT_GT(in_inset, 10);
        EXPECT_GT(in_chart, 10);
    }
}

// A chart whose SK is a degree off its true turn, its REF pixels marked: by
// default its tiles show each mark where the REF point's position lies; the
// header's grid (--fit header) put them about 16 chart pixels away.
TEST(MapTiles, DefaultGridPlacesTheReferencePoints) {
    vt::TempDir dir;
    synth::TurnedChart made = synth::make_turned_chart(synth::sk_one_degree_off(480, 360), 30.0);
    for (const synth::Ref& r : made.refs)
        made.builder.rows[static_cast<size_t>(r.y)][static_cast<size_t>(r.x)] = 5;  // 80,0,0
    const std::string chart = dir.file("turned.kap");
    vt::write_file(chart, made.builder.build());
    for (const bool header : {false, true}) {
        SCOPED_TRACE(header ? "--fit header" : "by default");
        const std::string out = dir.file(header ? "header.mbtiles" : "default.mbtiles");
        std::vector<std::string> args{"-m", "-z", "15", "-o", out, chart};
        if (header) args.insert(args.begin(), {"--fit", "header"});
        const vt::RunResult r = vorenza(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Tiles tiles(out);
        const int z = 15;
        const Bounds b = bounds_of(tiles.meta("bounds"));
        const long long col0 = static_cast<long long>(std::floor(tile_pixel_x(b.west, z)));
        const long long row0 = static_cast<long long>(std::floor(tile_pixel_y(b.north, z)));
        int marks = 0, seen = 0;
        for (const synth::Ref& ref : made.refs) {
            const auto x = static_cast<long long>(std::floor(tile_pixel_x(ref.lon, z)));
            const auto y = static_cast<long long>(std::floor(tile_pixel_y(ref.lat, z)));
            if (x - col0 < 1015 && y - row0 < 89) continue;  // under the warning stamp
            const Rgba p = tiles.pixel(z, x, y);
            ++seen;
            marks += p.r == 80 && p.g == 0 && p.b == 0 && p.a == 255;
        }
        EXPECT_GE(seen, 12);
        if (header) {
            EXPECT_LT(marks, seen / 2);
        } else {
            EXPECT_EQ(marks, seen);
        }
    }
}

TEST(MapTiles, RefusalsWriteNothing) {
    const std::string chart = real_chart("11361_2.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        // Zoom 24 for a chart of 3 m pixels: hundreds of billions of pixels.
        {{"-m", "-z", "0-24", "-o", dir.file("big.mbtiles"), chart}, "give lower zoom levels"},
        {{"-m", "-z", "9-3", "-o", dir.file("x.mbtiles"), chart}, "Invalid zoom levels (-z)"},
        {{"-m", "--tile-format", "jpeg", "-o", dir.file("x.mbtiles"), chart}, "Invalid tile format"},
        {{"-m", "--tile-size", "1024", "-o", dir.file("x.mbtiles"), chart}, "Invalid tile size"},
        {{"-m", "--tile-size", "", "-o", dir.file("x.mbtiles"), chart}, "Invalid tile size"},
        {{"-m", "--background", "#12345", "-o", dir.file("x.mbtiles"), chart}, "Invalid background"},
        {{"-m", "--background", "#12345g", "-o", dir.file("x.mbtiles"), chart}, "Invalid background"},
        {{"-m", "--background", "black", "-o", dir.file("x.mbtiles"), chart}, "Invalid background"},
        {{"-t", "--background", "white", "-o", dir.file("x.tif"), chart}, "are for map tiles (-m)"},
        {{"-t", "--tile-size", "512", "-o", dir.file("x.tif"), chart}, "are for map tiles (-m)"},
        {{"-m", "-s", "EPSG:32616", "-o", dir.file("x.mbtiles"), chart}, "-s and -p do not apply"},
        {{"-m", "-o", dir.file("no/such/folder/x.mbtiles"), chart}, "Can't open output file"},
    };
    for (const auto& c : cases) {
        const vt::RunResult r = vorenza(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              0);
}

TEST(MapTiles, WebPTilesAndTheDefaultName) {
    vt::TempDir dir;
    const std::string chart = looptest::sample_chart(dir, "harbour.kap");
    const vt::RunResult r = vorenza({"-m", "--tile-format", "webp", chart});
    ASSERT_EQ(r.status, 0) << r.err;
    Tiles tiles(dir.file("harbour.mbtiles"));
    ASSERT_TRUE(tiles.ok());
    EXPECT_EQ(tiles.meta("format"), "webp");
    const auto all = tiles.all();
    EXPECT_FALSE(all.empty());
    // Run again, the file is made again (its zooms or format may be other
    // now); only a batch into a folder skips an output newer than its charts,
    // unless forced.
    const struct {
        std::vector<std::string> args;
        bool skipped;
    } again[] = {
        {{"-m", chart}, false},
        {{"-m", "--outdir", dir.path(), chart}, true},
        {{"-m", "--outdir", dir.path(), "--force", chart}, false},
    };
    for (const auto& c : again) {
        const vt::RunResult r2 = vorenza(c.args);
        EXPECT_EQ(r2.status, 0) << r2.err;
        EXPECT_EQ(r2.err.find("is newer than its charts") != std::string::npos, c.skipped) << r2.err;
    }
}

// -k on the other formats: outside the chart's outline the background index
// 0, which a TIFF declares as no data.
TEST(ClipOption, OutsideTheOutlineIsBackground) {
    vt::TempDir dir;
    synth::ChartSpec layout;
    layout.pr = "MERCATOR";
    layout.lon0 = -70.0;
    layout.lat0 = 41.0;
    layout.width = 300;
    layout.height = 200;
    synth::Chart chart = synth::make_chart(layout);
    // A triangle: the top-left half of the raster.
    synth::ChartProjection proj(layout);
    const double corners[3][2] = {{0, 0}, {300, 0}, {0, 200}};
    for (int k = 0; k < 3; ++k) {
        double lon = 0, lat = 0;
        proj.inverse(chart.ulx + corners[k][0] * layout.xres, chart.uly - corners[k][1] * layout.yres,
                     &lon, &lat);
        char rec[100];
        std::snprintf(rec, sizeof rec, "PLY/%d,%.10f,%.10f", k + 1, lat, lon);
        chart.builder.records.push_back(rec);
    }
    vt::write_file(dir.file("c.kap"), chart.builder.build());
    // Geographic output: rows and columns run as the chart's.
    vt::write_file(dir.file("answers"), "0\nn\n");
    for (const bool tiff : {true, false}) {
        SCOPED_TRACE(tiff ? "TIFF" : "KAP");
        const std::string out = dir.file(tiff ? "out.tif" : "out.kap");
        std::vector<std::string> args{"-k", "-p", dir.file("answers"), "-o", out, dir.file("c.kap")};
        if (tiff) args.insert(args.begin(), "-t");
        const vt::RunResult r = vorenza(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const looptest::Raster raster = tiff ? looptest::read_tiff(out) : looptest::read_kap(out);
        ASSERT_GT(raster.width, 100);
        long inside = 0, outside = 0;
        for (int y = 5; y < raster.height - 5; y += 7) {
            for (int x = 5; x < raster.width - 5; x += 7) {
                const double fx = static_cast<double>(x) / raster.width;
                const double fy = static_cast<double>(y) / raster.height;
                // Well inside or well outside the diagonal; the stamp's
                // corner skipped.
                if (std::fabs(fx + fy - 1.0) < 0.05 || (x < 1015 && y < 89)) continue;
                const unsigned char v = raster.pixels[static_cast<size_t>(y) * raster.width + x];
                if (fx + fy < 1.0) {
                    EXPECT_NE(v, 0) << x << "," << y;
                    ++inside;
                } else {
                    EXPECT_EQ(v, 0) << x << "," << y;
                    ++outside;
                }
            }
        }
        EXPECT_GT(inside, 100);
        EXPECT_GT(outside, 100);
        if (tiff && have_gdal()) {
            const vt::RunResult info = vt::run_program({"/usr/bin/gdalinfo", out});
            EXPECT_NE(info.out.find("NoData Value=0"), std::string::npos) << info.out;
        }
    }
}

// A signal while the tiles are drawn: no file and no temporary, the chart's
// line, the count (the tile file is one output: nothing was converted) and
// the status of the signal.
TEST(TilesInterrupted, NothingLeftAndTheLines) {
    const std::string chart = real_chart("NZ61401.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no " << chart;
    vt::TempDir dir;
    const std::string err = dir.file("err"), out = dir.file("out/nz.mbtiles");
    std::filesystem::create_directories(dir.file("out"));
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen(err.c_str(), "w", stderr);
        execl(vt::vorenza_bin().c_str(), vt::vorenza_bin().c_str(), "-m", "-o", out.c_str(),
              chart.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string started = "working on file 1 of 1 named " + chart + "\n";
    bool seen = false;
    for (int i = 0; i < 3000 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        seen = vt::read_file(err).find(started) != std::string::npos;
    }
    if (seen) kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = vt::read_file(err);
    if (!seen || said.find("zoom ") != std::string::npos)
        GTEST_SKIP() << "the tiles were made before they could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string end = "interrupted file 1 of 1 named " + chart +
                            ": no output written\nInterrupted: 0 converted, 0 not started\n";
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), end.size())), end) << said;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

}  // namespace

// Levels of a merged set, the tiles' look and their metadata.
namespace {

using TileKey = std::tuple<int, long, long>;
using TileMap = std::map<TileKey, std::vector<Rgba>>;

bool same_pixels(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Rgba& p, const Rgba& q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    });
}

bool fully_opaque(const std::vector<Rgba>& px) {
    for (const Rgba& p : px)
        if (p.a != 255) return false;
    return !px.empty();
}

// Every tile below the set's highest level whose pixels are all opaque has
// its four children: a place covered at one level is covered at the next.
void expect_no_hole(const TileMap& tiles, int zmax) {
    int checked = 0;
    for (const auto& [key, px] : tiles) {
        const auto [z, x, y] = key;
        if (z >= zmax || !fully_opaque(px)) continue;
        ++checked;
        for (long dy = 0; dy < 2; ++dy)
            for (long dx = 0; dx < 2; ++dx)
                EXPECT_TRUE(tiles.count({z + 1, 2 * x + dx, 2 * y + dy}))
                    << "tile " << z << "/" << x << "/" << y << " has no child "
                    << 2 * x + dx << "," << 2 * y + dy;
    }
    EXPECT_GT(checked, 0) << "no fully opaque tile below zoom " << zmax;
}

// A Mercator panel of `width` x `height` pixels of `metres` each centred on
// (lon, lat): of one colour (index, red = 16 * index) or, with colour 0, a
// row of each of the 15 colours in turn; CED/ED edition when given.
std::string panel(vt::TempDir& dir, const std::string& name, double lon, double lat, int width,
                  int height, double metres, int scale, int colour,
                  const std::string& edition = "") {
    synth::ChartSpec layout;
    layout.pr = "MERCATOR";
    layout.lon0 = lon;
    layout.lat0 = lat;
    layout.width = width;
    layout.height = height;
    layout.xres = layout.yres = metres;
    synth::Chart chart = synth::make_chart(layout);
    if (colour > 0)
        for (auto& row : chart.builder.rows) row.assign(row.size(), static_cast<uint8_t>(colour));
    chart.builder.set_record("KNP", "KNP/SC=" + std::to_string(scale) +
                                        ",GD=WGS84,PR=MERCATOR,PP=0.0,PI=1.0,SK=0.0");
    if (!edition.empty()) chart.builder.set_record("CED", "CED/SE=1,RE=1,ED=" + edition);
    const std::string path = dir.file(name);
    vt::write_file(path, chart.builder.build());
    return path;
}

bool palette_colour(const Rgba& p) { return p.a == 255 && p.r % 16 == 0 && p.g == 0 && p.b == 0; }

TEST(MergedLevels, EveryPlaceCoveredAtEveryLevelBySmallerScaleEnlarged) {
    vt::TempDir dir;
    // A coastal panel (40 m pixels: its own levels end at 12) and a harbour
    // panel (10 m: up to 14) over part of it.
    const std::string coast = panel(dir, "coast.kap", 10.2, 54.33, 600, 450, 40.0, 80000, 0);
    const std::string harbour = panel(dir, "harbour.kap", 10.22, 54.335, 400, 300, 10.0, 20000, 0);
    const std::string alone = dir.file("coast.mbtiles"), merged = dir.file("merged.mbtiles"),
                      inset = dir.file("harbour.mbtiles");
    const vt::RunResult r = vorenza({"-m", "-o", merged, coast, harbour});
    ASSERT_EQ(r.status, 0) << r.err;
    Tiles set(merged);
    // Each alone at the set's levels where it has its own.
    const std::string zmin = set.meta("minzoom");
    ASSERT_EQ(vorenza({"-m", "-z", zmin + "-12", "-o", alone, coast}).status, 0);
    ASSERT_EQ(vorenza({"-m", "-z", zmin + "-14", "-o", inset, harbour}).status, 0);
    Tiles coast_tiles(alone), harbour_tiles(inset);
    const int own_max = std::stoi(coast_tiles.meta("maxzoom"));
    const int zmax = std::stoi(set.meta("maxzoom"));
    ASSERT_EQ(own_max, 12);
    ASSERT_EQ(zmax, 14);
    EXPECT_EQ(set.meta("minzoom"), coast_tiles.meta("minzoom"));
    const TileMap all = set.all(), coast_own = coast_tiles.all(), harbour_own = harbour_tiles.all();
    expect_no_hole(all, zmax);

    // The coastal panel's place has a tile at every level of the set.
    for (int z = std::stoi(set.meta("minzoom")); z <= zmax; ++z) {
        const long x = static_cast<long>(tile_pixel_x(10.19, z) / 256);
        const long y = static_cast<long>(tile_pixel_y(54.325, z) / 256);
        EXPECT_TRUE(all.count({z, x, y})) << "no tile " << z << "/" << x << "/" << y;
    }
    // Up to its own highest level the tiles the harbour does not touch are
    // the coastal panel's alone; above it they are its raster enlarged,
    // nearest pixel: only its own colours, no average of two.
    int enlarged = 0;
    for (const auto& [key, px] : all) {
        if (harbour_own.count(key)) continue;
        const int z = std::get<0>(key);
        if (z <= own_max) {
            const auto same = coast_own.find(key);
            ASSERT_NE(same, coast_own.end());
            EXPECT_TRUE(same_pixels(same->second, px)) << z << "/" << std::get<1>(key) << "/" << std::get<2>(key);
            continue;
        }
        ++enlarged;
        for (const Rgba& p : px) {
            EXPECT_TRUE(p.a == 0 || palette_colour(p))
                << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a);
            if (!(p.a == 0 || palette_colour(p))) break;
        }
    }
    EXPECT_GT(enlarged, 4);
    // Where both lie, the harbour's pixels are on top.
    const long long gx = static_cast<long long>(tile_pixel_x(10.22, zmax));
    const long long gy = static_cast<long long>(tile_pixel_y(54.335, zmax));
    const Rgba top = set.pixel(zmax, gx, gy), own = harbour_tiles.pixel(zmax, gx, gy);
    EXPECT_EQ(std::tie(top.r, top.g, top.b, top.a), std::tie(own.r, own.g, own.b, own.a));
}

// Charts of one scale: the later edition (CED/ED, else the file's date) on
// top whatever their order; of one edition, the later given.
TEST(MergedLevels, LaterEditionOnTopThenTheOrderGiven) {
    vt::TempDir dir;
    const struct {
        const char* first_edition;
        const char* second_edition;
        int first_file_age_days;  // how long before the second the first was written
        int expected;             // the colour on top: 2 (first given) or 5
    } cases[] = {
        {"01/01/2010", "06/01/2015", 0, 5},
        {"06/01/2015", "01/01/2010", 0, 2},
        {"2016-03-01", "02/01/2016", 0, 2},
        {"20150601", "20150601", 0, 5},
        {"", "", 400, 5},
        {"", "", -400, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first_edition) + " / " + c.second_edition + " / " +
                     std::to_string(c.first_file_age_days));
        const std::string tag = std::to_string(n++);
        const std::string first = panel(dir, "a" + tag + ".kap", 10.2, 54.33, 400, 600, 10.0,
                                        20000, 2, c.first_edition);
        const std::string second = panel(dir, "b" + tag + ".kap", 10.185, 54.3435, 400, 600, 10.0,
                                         20000, 5, c.second_edition);
        if (c.first_file_age_days != 0) {
            const auto now = std::filesystem::file_time_type::clock::now();
            std::filesystem::last_write_time(first, now - std::chrono::hours(24 * c.first_file_age_days));
            std::filesystem::last_write_time(second, now);
        }
        const std::string out = dir.file("e" + tag + ".mbtiles");
        const vt::RunResult r = vorenza({"-m", "-o", out, first, second});
        ASSERT_EQ(r.status, 0) << r.err;
        Tiles tiles(out);
        const int z = std::stoi(tiles.meta("maxzoom"));
        // The middle of where the two lie, far from either's warning.
        const Rgba p = tiles.pixel(z, static_cast<long long>(tile_pixel_x(10.1925, z)),
                                   static_cast<long long>(tile_pixel_y(54.3368, z)));
        EXPECT_EQ(p.a, 255);
        EXPECT_EQ(p.r, 16 * c.expected);
    }
}

TEST(TileLook, BackgroundLeavesNoTransparentPixel) {
    vt::TempDir dir;
    const std::string chart = panel(dir, "coast.kap", 10.2, 54.33, 200, 150, 40.0, 80000, 0);
    const struct {
        const char* background;
        Rgba colour;
    } cases[] = {
        {"white", {255, 255, 255, 255}},
        {"#1a2B3c", {0x1a, 0x2b, 0x3c, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        const std::string out = dir.file(std::string("bg") + (c.background[0] == '#' ? "1" : "0") +
                                         ".mbtiles");
        const vt::RunResult r = vorenza({"-m", "--background", c.background, "-o", out, chart});
        ASSERT_EQ(r.status, 0) << r.err;
        Tiles tiles(out);
        const TileMap all = tiles.all();
        ASSERT_FALSE(all.empty());
        int background = 0;
        for (const auto& [key, px] : all)
            for (const Rgba& p : px) {
                ASSERT_EQ(p.a, 255) << std::get<0>(key) << "/" << std::get<1>(key) << "/"
                                    << std::get<2>(key);
                if (p.r == c.colour.r && p.g == c.colour.g && p.b == c.colour.b) ++background;
            }
        // Beyond the chart's raster, in every tile's corner that it misses.
        EXPECT_GT(background, 1000);
        const int z = std::stoi(tiles.meta("maxzoom"));
        const Rgba outside = tiles.pixel(z, static_cast<long long>(tile_pixel_x(10.2, z)) + 150,
                                         static_cast<long long>(tile_pixel_y(54.33, z)));
        EXPECT_EQ(std::tie(outside.r, outside.g, outside.b, outside.a),
                  std::tie(c.colour.r, c.colour.g, c.colour.b, c.colour.a));
    }
}

// A 512-pixel tile of zoom z holds what the four 256-pixel tiles of zoom
// z + 1 hold: the same levels, twice the pixels across.
TEST(TileLook, LargeTilesAreTheFourOfTheLevelAbove) {
    vt::TempDir dir;
    const std::string chart = panel(dir, "coast.kap", 10.2, 54.33, 200, 150, 40.0, 80000, 0);
    const std::string small = dir.file("s.mbtiles"), large = dir.file("l.mbtiles"),
                      above = dir.file("a.mbtiles");
    ASSERT_EQ(vorenza({"-m", "-o", small, chart}).status, 0);
    ASSERT_EQ(vorenza({"-m", "--tile-size", "512", "-o", large, chart}).status, 0);
    Tiles small_tiles(small), large_tiles(large);
    const int zmin = std::stoi(small_tiles.meta("minzoom")), zmax = std::stoi(small_tiles.meta("maxzoom"));
    EXPECT_EQ(large_tiles.meta("minzoom"), std::to_string(zmin));
    EXPECT_EQ(large_tiles.meta("maxzoom"), std::to_string(zmax));
    ASSERT_EQ(vorenza({"-m", "-z", std::to_string(zmin + 1) + "-" + std::to_string(zmax + 1), "-o",
                       above, chart})
                  .status,
              0);
    const TileMap big = Tiles(large).all(512), quarters = Tiles(above).all();
    ASSERT_FALSE(big.empty());
    std::map<TileKey, int> parents;
    for (const auto& [key, px] : quarters) ++parents[{std::get<0>(key) - 1, std::get<1>(key) / 2, std::get<2>(key) / 2}];
    EXPECT_EQ(big.size(), parents.size());
    for (const auto& [key, px] : big) {
        const auto [z, x, y] = key;
        ASSERT_EQ(px.size(), 512u * 512u);
        EXPECT_TRUE(parents.count(key)) << z << "/" << x << "/" << y;
        for (long q = 0; q < 4; ++q) {
            const auto quarter = quarters.find({z + 1, 2 * x + q % 2, 2 * y + q / 2});
            bool same = true;
            for (int r = 0; r < 256 && same; ++r)
                for (int col = 0; col < 256 && same; ++col) {
                    const Rgba a = px[static_cast<size_t>((q / 2 * 256 + r) * 512 + q % 2 * 256 + col)];
                    const Rgba b = quarter == quarters.end()
                                       ? Rgba{}
                                       : quarter->second[static_cast<size_t>(r * 256 + col)];
                    same = a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
                }
            EXPECT_TRUE(same) << z << "/" << x << "/" << y << " quarter " << q;
        }
    }
}

// No key without a value (a chart without copyright text has no
// attribution), and the set opens where it fills about a screen.
TEST(TileMetadata, NoEmptyValueAndCentreWhereTheSetFillsAScreen) {
    vt::TempDir dir;
    const std::string coast = panel(dir, "coast.kap", 10.2, 54.33, 200, 150, 40.0, 80000, 0);
    const std::string harbour = panel(dir, "harbour.kap", 10.22, 54.335, 400, 300, 10.0, 20000, 0);
    const std::string out = dir.file("m.mbtiles");
    ASSERT_EQ(vorenza({"-m", "-o", out, coast, harbour}).status, 0);
    Tiles tiles(out);
    EXPECT_TRUE(tiles.query("SELECT name FROM metadata WHERE value = ''").empty());
    EXPECT_TRUE(tiles.query("SELECT name FROM metadata WHERE name = 'attribution'").empty());
    const Bounds b = bounds_of(tiles.meta("bounds"));
    double lon = 0, lat = 0;
    int z = -1;
    ASSERT_EQ(std::sscanf(tiles.meta("center").c_str(), "%lf,%lf,%d", &lon, &lat, &z), 3);
    EXPECT_GE(z, std::stoi(tiles.meta("minzoom")));
    EXPECT_LE(z, std::stoi(tiles.meta("maxzoom")));
    const auto span = [&](int level) {
        return std::max(tile_pixel_x(b.east, level) - tile_pixel_x(b.west, level),
                        tile_pixel_y(b.south, level) - tile_pixel_y(b.north, level));
    };
    EXPECT_LE(span(z), 1024.0);
    if (z < std::stoi(tiles.meta("maxzoom"))) {
        EXPECT_GT(span(z + 1), 1024.0);
    }
    EXPECT_GT(span(z), 256.0);
}

// Real charts, in the release build only (seconds each): a window of
// NZ61401 at its own scale over the whole at a quarter of it, and 12205_12
// with the larger-scale 11361_2; GDAL reads the levels above each smaller
// chart's own as covered.
TEST(MergedLevels, RealChartsHaveNoHole) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "seconds of real charts: the release build runs them";
#endif
    const std::string nz = real_chart("NZ61401.KAP"), c12205 = real_chart("12205_12.KAP"),
                      c11361 = real_chart("11361_2.KAP");
    for (const std::string& c : {nz, c12205, c11361})
        if (!vt::file_exists(c)) GTEST_SKIP() << "no chart " << c;
    vt::TempDir dir;
    const std::string cut = vt::tool_bin("chart-cut");
    const std::string quarter = dir.file("quarter.kap"), window = dir.file("window.kap");
    ASSERT_EQ(vt::run_program({cut, nz, quarter, "--every", "4"}).status, 0);
    ASSERT_EQ(vt::run_program({cut, nz, window, "--window", "2500,1500,3000,2500", "--number", "W"})
                  .status,
              0);
    // 12205_12's place: the middle of its REF points.
    double lat12205 = 0, lon12205 = 0;
    const auto refs = ref_points(c12205);
    ASSERT_FALSE(refs.empty());
    for (const auto& [lat, lon] : refs) {
        lat12205 += lat / static_cast<double>(refs.size());
        lon12205 += lon / static_cast<double>(refs.size());
    }
    const struct {
        std::vector<std::string> charts;
        int smaller_max;       // the smaller scale's own highest level
        double lon, lat;       // a place of the smaller chart alone
    } sets[] = {
        {{quarter, window}, 12, 172.9, -40.95},
        {{c12205, c11361}, 15, lon12205, lat12205},
    };
    int n = 0;
    for (const auto& s : sets) {
        const std::string out = dir.file("set" + std::to_string(n++) + ".mbtiles");
        std::vector<std::string> args{"-m", "-o", out};
        args.insert(args.end(), s.charts.begin(), s.charts.end());
        const vt::RunResult r = vorenza(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Tiles tiles(out);
        const int zmax = std::stoi(tiles.meta("maxzoom"));
        ASSERT_GT(zmax, s.smaller_max) << out;
        expect_no_hole(tiles.all(), zmax);
        if (!have_gdal()) continue;
        for (int z = s.smaller_max; z <= zmax; ++z) {
            const vt::RunResult at = vt::run_program(
                {"/usr/bin/gdallocationinfo", "-valonly", "-oo", "ZOOM_LEVEL=" + std::to_string(z),
                 "-wgs84", out, std::to_string(s.lon), std::to_string(s.lat)});
            ASSERT_EQ(at.status, 0) << at.err;
            // Four bands, alpha last.
            EXPECT_EQ(at.out.substr(at.out.rfind('\n', at.out.size() - 2) + 1), "255\n")
                << "zoom " << z << ": " << at.out;
        }
    }
}

}  // namespace

namespace {

// A chart whose enlarged levels would be too large is refused in its one
// line before anything is written, saying the level and what to do; the
// others make the set.
TEST(MergedLevels, AChartTooLargeEnlargedIsRefusedAndTheOthersGoOn) {
    vt::TempDir dir;
    const std::string overview = panel(dir, "overview.kap", 10.2, 54.33, 3000, 2000, 300.0, 1000000, 0);
    const std::string harbour = panel(dir, "harbour.kap", 10.22, 54.335, 400, 300, 0.5, 2000, 0);
    const std::string out = dir.file("set.mbtiles");
    const vt::RunResult r = vorenza({"-m", "-o", out, overview, harbour});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Refusing " + overview + ": at zoom "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("above its own levels: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("give lower zoom levels with -z"), std::string::npos) << r.err;
    Tiles tiles(out);
    ASSERT_TRUE(tiles.ok());
    // One chart described: the harbour.
    EXPECT_EQ(tiles.meta("description").find("; "), std::string::npos) << tiles.meta("description");
    EXPECT_NE(tiles.meta("description").find("scale 1:2000"), std::string::npos);
    EXPECT_FALSE(tiles.all().empty());
}

}  // namespace
