// GeoTIFF charts: pixels, colour maps, grids and systems of GeoTIFFs that
// GDAL makes from the shared charts, against what GDAL reads from the same
// files; our own TIFF outputs read back; hostile files refused in one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "bsb/geotiff_fixture.h"
#include "bsb/geotiff_reader.h"

namespace {

using geotifftest::gdal;
using geotifftest::TiffBuilder;

// The GeoTIFFs of this file, each made when a test first needs it (ctest
// runs every test in a process of its own): from 12205_12 (2296 x 1230) and
// 11361_2 (1493 x 2344).
class GeoTiffFiles : public testing::Test {
protected:
    // One directory serves all tests of the suite that run in the same process, so a file made for
    // one test is found again by the next. file() needs it and must not be called before this or
    // after the teardown.
    static void SetUpTestSuite() { dir_ = new vt::TempDir(); }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without GDAL reports
        // skipped tests and not failed ones.
        if (!geotifftest::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
        if (!vt::file_exists(geotifftest::chart("12205_12.KAP"))) GTEST_SKIP() << "no shared charts";
    }
    // The file, made first when it is one of the table's; an argument
    // "@NAME" stands for another file of the table, "!SMALL" and "!TALL"
    // for the charts.
    static std::string file(const std::string& name) {
        // A name that is not in the table, such as "gdal.raw" or "ours.tif", just gets its path in
        // the shared directory. Nothing is created for it, and the caller writes the file.
        const std::string path = dir_->file(name);
        struct Make {
            const char* name;
            std::vector<std::string> args;  // the output is added last
        };
        // Most entries derive from utm_tiles_deflate.tif through "@", so that a change to its row
        // reaches nearly all the layouts. Being static, the table is built once although file()
        // calls itself.
        static const Make makes[] = {
            // The chart's own Mercator: user-defined keys on WGS 84's code.
            {"merc_strips.tif", {"gdalwarp", "-q", "-r", "near", "!SMALL"}},
            {"utm_tiles_deflate.tif",
             {"gdalwarp", "-q", "-r", "near", "-t_srs", "EPSG:32618", "-co", "TILED=YES", "-co",
              "COMPRESS=DEFLATE", "-co", "BLOCKXSIZE=256", "-co", "BLOCKYSIZE=128", "!SMALL"}},
            {"utm_lzw_strips.tif",
             {"gdal_translate", "-q", "-co", "COMPRESS=LZW", "-co", "BLOCKYSIZE=7", "@utm_tiles_deflate.tif"}},
            {"rgb_lzw_strips.tif",
             {"gdal_translate", "-q", "-expand", "rgb", "-co", "COMPRESS=LZW", "@utm_tiles_deflate.tif"}},
            {"rgb_planar_tiles.tif",
             {"gdal_translate", "-q", "-expand", "rgb", "-co", "TILED=YES", "-co", "INTERLEAVE=BAND",
              "-co", "COMPRESS=DEFLATE", "-co", "BLOCKXSIZE=240", "-co", "BLOCKYSIZE=160",
              "@utm_tiles_deflate.tif"}},
            {"rgb_planar_strips.tif",
             {"gdal_translate", "-q", "-expand", "rgb", "-co", "INTERLEAVE=BAND", "-co", "BLOCKYSIZE=5",
              "@utm_tiles_deflate.tif"}},
            {"rgba_tiles.tif",
             {"gdal_translate", "-q", "-expand", "rgba", "-co", "TILED=YES", "@utm_tiles_deflate.tif"}},
            {"rgb_jpeg.tif",
             {"gdal_translate", "-q", "-expand", "rgb", "-co", "COMPRESS=JPEG", "-co", "PHOTOMETRIC=YCBCR",
              "-co", "TILED=YES", "@utm_tiles_deflate.tif"}},
            {"pixel_is_point.tif",
             {"gdal_translate", "-q", "-mo", "AREA_OR_POINT=Point", "-co", "COMPRESS=DEFLATE",
              "@utm_tiles_deflate.tif"}},
            {"nad83_geographic.tif",
             {"gdalwarp", "-q", "-r", "near", "-t_srs", "EPSG:4269", "-co", "TILED=YES", "!TALL"}},
            {"nad83_lambert.tif",
             {"gdalwarp", "-q", "-r", "near", "-t_srs",
              "+proj=lcc +lat_1=27.5 +lat_2=30.5 +lat_0=29 +lon_0=-91 +x_0=1000000 +y_0=0 "
              "+datum=NAD83 +units=us-ft",
              "!TALL"}},
            {"world_only.tif",
             {"gdal_translate", "-q", "-co", "PROFILE=BASELINE", "-co", "TFW=YES", "@utm_tiles_deflate.tif"}},
            {"plain.tif", {"gdal_translate", "-q", "-co", "PROFILE=BASELINE", "@utm_tiles_deflate.tif"}},
            {"rgb_one_strip.tif",
             {"gdal_translate", "-q", "-co", "COMPRESS=DEFLATE", "-co", "BLOCKYSIZE=1230",
              "@rgb_lzw_strips.tif"}},
            {"cassini.tif",
             {"gdalwarp", "-q", "-r", "near", "-t_srs", "+proj=cass +lat_0=36 +lon_0=-76 +datum=WGS84",
              "-ts", "200", "0", "!SMALL"}},
        };
        // A file that exists is taken as it is. This keeps a source shared by many entries from
        // being warped again, and it lets the tests overwrite scratch files under one name.
        if (vt::file_exists(path)) return path;
        if (name == "rotated.tif") {
            // A grid turned by 20 degrees: a world file with rotation terms,
            // which GDAL turns into a ModelTransformation tag.
            const std::string plain = file("plain.tif");
            // The scale is 5 units a pixel. With cos 20 = 0.9397 and sin 20 = 0.3420, a column
            // moves the point by (4.698, -1.710) and a row by (-1.710, -4.698). The two steps are
            // at right angles and both have length 5, so this is a pure turn.
            const double s = 5.0, c = std::cos(20.0 * M_PI / 180.0), n = std::sin(20.0 * M_PI / 180.0);
            char world[256];
            // A world file lists x per column, y per column, x per row, y per row, and last the
            // centre of the upper left pixel. The order matters, since the two middle terms are
            // what makes the grid a turned one.
            std::snprintf(world, sizeof world, "%.12f\n%.12f\n%.12f\n%.12f\n380000.25\n4010000.75\n",
                          s * c, -s * n, -s * n, -s * c);
            // The name matches plain.tif, which is how GDAL finds a world file. It has to exist
            // before gdal_translate runs below.
            vt::write_file(dir_->file("plain.wld"), world);
            // GDAL takes the grid of its own side file before a world file.
            std::remove((plain + ".aux.xml").c_str());
            gdal({"gdal_translate", "-q", "-a_srs", "EPSG:32618", plain, path});
            // plain.tif also serves as the file that nothing places. If this world file stayed in
            // the directory, a later test in the same process would find it there and see a grid.
            std::remove(dir_->file("plain.wld").c_str());
            return path;
        }
        for (const Make& m : makes) {
            if (name != m.name) continue;
            std::vector<std::string> args;
            // Each "@" argument makes its source first through a nested call. For
            // rgb_one_strip.tif that runs down the chain to rgb_lzw_strips.tif, then to
            // utm_tiles_deflate.tif, then to the chart, and the files are made in the reverse
            // order.
            for (const std::string& a : m.args)
                args.push_back(a == "!SMALL"  ? geotifftest::chart("12205_12.KAP")
                               : a == "!TALL" ? geotifftest::chart("11361_2.KAP")
                               : a[0] == '@'  ? file(a.substr(1))
                                              : a);
            args.push_back(path);
            // The result is not looked at here: a failed run is already recorded by gdal(), and
            // the path is returned all the same, so that the open which follows fails with its own
            // message.
            gdal(args);
            // The side file PROFILE=BASELINE leaves would hold the system.
            std::remove((path + ".aux.xml").c_str());
        }
        return path;
    }

    static vt::TempDir* dir_;
};
vt::TempDir* GeoTiffFiles::dir_ = nullptr;

// Every layout GDAL writes: each row as GDAL reads it, the colours of a
// palette file as GDAL expands them.
TEST_F(GeoTiffFiles, PixelsAsGdalReadsThem) {
    // The layout is the reader's own description of the file, compared as a whole string. It shows
    // that a case really exercised the strips, tiles or planes it is meant for.
    struct Case {
        const char* name;
        GeoTiffPixels pixels;
        const char* layout;
    };
    // Where the table in file() asks for no block size, the expected layout is GDAL's default, as
    // with the 3 rows of merc_strips.tif and the 256 x 256 tiles of rgba_tiles.tif. A GDAL with
    // other defaults would fail these strings although the pixels are right.
    const Case cases[] = {
        {"merc_strips.tif", GeoTiffPixels::palette, "strips of 3 rows"},
        {"utm_tiles_deflate.tif", GeoTiffPixels::palette, "tiles 256 x 128"},
        {"utm_lzw_strips.tif", GeoTiffPixels::palette, "strips of 7 rows"},
        {"rgb_lzw_strips.tif", GeoTiffPixels::rgb, "strips of 1 rows"},
        {"rgb_planar_tiles.tif", GeoTiffPixels::rgb, "tiles 240 x 160, planes"},
        {"rgb_planar_strips.tif", GeoTiffPixels::rgb, "strips of 5 rows, planes"},
        {"rgba_tiles.tif", GeoTiffPixels::rgba, "tiles 256 x 256, planes"},
        {"rgb_jpeg.tif", GeoTiffPixels::rgb, "tiles 256 x 256"},
        {"nad83_geographic.tif", GeoTiffPixels::palette, "tiles 256 x 256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = geotifftest::open_raster(file(c.name));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pixels(), c.pixels);
        EXPECT_EQ(r->layout(), c.layout);
        const std::string ours = geotifftest::all_rows(*r);
        // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both images,
        // megabytes of raw bytes, on a mismatch. The scratch file "gdal.raw" is written anew for
        // each case.
        EXPECT_TRUE(ours == geotifftest::gdal_pixels(file(c.name), file("gdal.raw")))
            << "the pixels differ from GDAL's";
        if (c.pixels != GeoTiffPixels::palette) continue;
        // With 256 entries, no 8-bit index below can run past the palette, which is why this check
        // must stop the test.
        ASSERT_EQ(r->palette().size(), 256u);
        EXPECT_EQ(r->colour_map_scale(), ColourMapScale::times_257);
        const std::string rgb = geotifftest::gdal_pixels(file(c.name), file("gdal.raw"), true);
        // The expanded image has three bytes for each index byte. The loop below depends on that
        // when it reads rgb at 3 * i.
        ASSERT_EQ(rgb.size(), ours.size() * 3);
        size_t wrong = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            // char may be signed, and index 200 would then turn into -56. The cast keeps it in 0
            // to 255.
            const RgbColour p = r->palette()[static_cast<uint8_t>(ours[i])];
            // Mismatches are counted and reported once after the loop; an EXPECT for every pixel
            // could print millions of lines.
            wrong += p != RgbColour{static_cast<uint8_t>(rgb[3 * i]), static_cast<uint8_t>(rgb[3 * i + 1]),
                                    static_cast<uint8_t>(rgb[3 * i + 2])};
        }
        EXPECT_EQ(wrong, 0u) << "pixels whose palette colour is not GDAL's";
    }
}

// Rows asked for in any order, with room for one strip or band of tiles
// only, are the rows read in order; a strip too large to hold is read row
// by row.
TEST_F(GeoTiffFiles, RowsInAnyOrderFromASmallCache) {
    // The three files cover bands of tiles, strips of 5 rows split in planes, and strips of a
    // single row, so that the cache holds a different kind of piece in each.
    for (const char* name : {"utm_tiles_deflate.tif", "rgb_planar_strips.tif", "rgb_lzw_strips.tif"}) {
        SCOPED_TRACE(name);
        auto in_order = geotifftest::open_raster(file(name));
        auto jumping = geotifftest::open_raster(file(name));
        ASSERT_TRUE(in_order && jumping);
        const std::string rows = geotifftest::all_rows(*in_order);
        // Taken straight after the one pass in order, so the count belongs to that pass alone. The
        // second raster does the jumping and leaves it untouched.
        const long long decoded = in_order->chunks_decoded();
        // A budget of one byte is smaller than any decoded piece, so the reader can keep no more
        // than the one it needs at the moment. The jumps below then make it decode pieces again.
        jumping->set_cache_budget(1);
        const size_t bytes = static_cast<size_t>(jumping->width()) * jumping->bytes_per_pixel();
        // The order goes backwards, to both ends, and returns to row 0 after other rows were read.
        // Rows 517 and 516 lie in one piece for two of the files: the band of tiles with rows 512
        // to 639, and the strip with rows 515 to 519.
        for (int y : {jumping->height() - 1, 0, 517, 516, 1, jumping->height() / 2, 0}) {
            const uint8_t* row = jumping->row(y);
            ASSERT_TRUE(row) << jumping->error();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), bytes),
                      rows.substr(static_cast<size_t>(y) * bytes, bytes))
                << "row " << y;
        }
        // Rows outside 0 to height - 1 give null, on both sides of the range.
        EXPECT_EQ(jumping->row(-1), nullptr);
        EXPECT_EQ(jumping->row(jumping->height()), nullptr);
        // Rows in order decode each strip or band once.
        const long long chunks = std::string(name).find("tiles") != std::string::npos
                                     ? (in_order->height() + 127) / 128
                                 : std::string(name).find("planar") != std::string::npos
                                     ? (in_order->height() + 4) / 5
                                     : in_order->height();
        EXPECT_EQ(decoded, chunks);
    }
    GeoTiffLimits row_by_row;
    // The limit is lowered to 65536 bytes. One strip of 1230 rows at three bytes a pixel passes
    // that from a width of 18 pixels on, so the test reaches the row by row path without needing a
    // huge file.
    row_by_row.row_by_row_strip_bytes = 1 << 16;
    auto whole = geotifftest::open_raster(file("rgb_one_strip.tif"), row_by_row);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->layout(), "strips read a row at a time");
    const std::string rows = geotifftest::all_rows(*whole);
    EXPECT_TRUE(rows == geotifftest::gdal_pixels(file("rgb_one_strip.tif"), file("gdal.raw")));
    const size_t bytes = static_cast<size_t>(whole->width()) * 3;
    // Deflate data can be decoded only from its start onwards. Going from row 900 back to row 3
    // therefore makes the reader begin the strip again, and 1229 is the last row that a strip of
    // 1230 rows can hold.
    for (int y : {900, 3, 1229}) {
        const uint8_t* row = whole->row(y);
        ASSERT_TRUE(row) << whole->error();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(row), bytes),
                  rows.substr(static_cast<size_t>(y) * bytes, bytes));
    }
}

// The outer corners of the raster where gdalinfo puts them (its geotransform
// gives the corners unrounded): tie point and scale, PixelIsPoint's
// half-pixel shift, a turned ModelTransformation, a world file.
TEST_F(GeoTiffFiles, CornersAsGdalinfo) {
    struct Case {
        const char* name;
        GridSource source;
        bool point;
    };
    const Case cases[] = {
        {"merc_strips.tif", GridSource::tie_point_and_scale, false},
        {"utm_tiles_deflate.tif", GridSource::tie_point_and_scale, false},
        {"pixel_is_point.tif", GridSource::tie_point_and_scale, true},
        {"nad83_geographic.tif", GridSource::tie_point_and_scale, false},
        {"nad83_lambert.tif", GridSource::tie_point_and_scale, false},
        {"rotated.tif", GridSource::transformation, false},
        {"world_only.tif", GridSource::world_file, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = geotifftest::open_raster(file(c.name));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->grid_source(), c.source);
        EXPECT_EQ(r->pixel_is_point(), c.point);
        // The name is compared as a std::string, since comparing two char pointers would compare
        // addresses. The turned file is the one case whose grid has cross terms.
        EXPECT_EQ(r->grid().axis_aligned(), std::string(c.name) != "rotated.tif");
        const std::string info = geotifftest::gdalinfo_json(file(c.name));
        // In GDAL's order, gt[0] and gt[3] are the outer corner of the upper left pixel, gt[1] and
        // gt[4] the step for a column, gt[2] and gt[5] the step for a row.
        const std::vector<double> gt = geotifftest::json_numbers(info, "geoTransform");
        ASSERT_EQ(gt.size(), 6u);
        const double w = r->width(), h = r->height();
        // Upper left, upper right, lower right, lower left; outline() has to return its corners in
        // the same order. With gt = {100, 2, 0, 200, 0, -2} and 10 x 5 pixels they are (100, 200),
        // (120, 200), (120, 190) and (100, 190).
        const double expected[4][2] = {{gt[0], gt[3]},
                                       {gt[0] + w * gt[1], gt[3] + w * gt[4]},
                                       {gt[0] + w * gt[1] + h * gt[2], gt[3] + w * gt[4] + h * gt[5]},
                                       {gt[0] + h * gt[2], gt[3] + h * gt[5]}};
        const auto corners = r->outline();
        // A millionth of a pixel, in the units of the grid, so one rule fits degrees, metres and
        // feet. For the turned file the root of 4.698 squared plus 1.710 squared is 5, which gives
        // 5e-6.
        const double tolerance = 1e-6 * std::hypot(gt[1], gt[2]);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(corners[k][0], expected[k][0], tolerance) << "corner " << k;
            EXPECT_NEAR(corners[k][1], expected[k][1], tolerance) << "corner " << k;
        }
        // The rounded corners gdalinfo prints agree too.
        const std::vector<double> ul = geotifftest::json_numbers(info, "upperLeft");
        ASSERT_EQ(ul.size(), 2u);
        EXPECT_NEAR(corners[0][0], ul[0], 1e-3);
        EXPECT_NEAR(corners[0][1], ul[1], 1e-3);
        // Pixel centres invert to themselves.
        double x = 0.0, y = 0.0, col = 0.0, row = 0.0;
        // Column and row are far apart in value, so a grid that swapped them on the way there or
        // back would not return to 17 and 1000.
        r->grid().apply(17.0, 1000.0, &x, &y);
        ASSERT_TRUE(r->grid().invert(x, y, &col, &row));
        EXPECT_NEAR(col, 17.0, 1e-6);
        EXPECT_NEAR(row, 1000.0, 1e-6);
    }
}

bool same_system(const transform::System& a, const transform::System& b) {
    if (a.code != b.code || a.zone != b.zone || a.unit != b.unit || a.datum != b.datum) return false;
    // The difference allowed is relative for values above 1 and absolute below. A radius of
    // 6378137 may be off by about 6.4, an angle of 0.5 by 0.000001. The expected system goes
    // second, as its values set the scale.
    for (int i = 0; i < GCTP_NPARMS; ++i)
        if (std::fabs(a.parm[i] - b.parm[i]) > 1e-6 * std::max(1.0, std::fabs(b.parm[i]))) return false;
    return true;
}

std::string shown(const transform::System& s) {
    char buf[128];
    // snprintf cuts its text at the size of buf, which is used again for each parameter below. Ten
    // digits are enough to show a difference that same_system refuses.
    std::snprintf(buf, sizeof buf, "%ld zone %ld unit %ld datum %ld:", s.code, s.zone, s.unit, s.datum);
    std::string out = buf;
    for (double p : s.parm) {
        std::snprintf(buf, sizeof buf, " %.10g", p);
        out += buf;
    }
    return out;
}

// The system of each file is the engine system the resolver makes of the
// system GDAL reads from the same file (gdalsrsinfo's WKT): EPSG codes and
// user-defined keys on a geographic system named by code.
TEST_F(GeoTiffFiles, SystemAsGdalReadsIt) {
    struct Case {
        const char* name;
        const char* text;  // what our keys reading gives the resolver; "" for a WKT
        long code;
    };
    // merc_strips.tif and nad83_lambert.tif were warped to a projection without an EPSG code, so
    // their keys have to be turned into a WKT. The others carry a code, which is passed on as
    // "EPSG:" and the number.
    const Case cases[] = {
        {"utm_tiles_deflate.tif", "EPSG:32618", UTM},
        {"nad83_geographic.tif", "EPSG:4269", GEO},
        {"merc_strips.tif", "", MERCAT},
        {"nad83_lambert.tif", "", LAMCC},
        {"rotated.tif", "EPSG:32618", UTM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = geotifftest::open_raster(file(c.name));
        ASSERT_TRUE(r);
        GeoTiffGeoreference g;
        std::string why;
        // The empty second argument names no system, which leaves the file's keys to decide it.
        // The tests below pass a name there to override them.
        ASSERT_TRUE(georeference_geotiff(*r, "", geotifftest::resolver(), &g, &why)) << why;
        // rfind with position 0 can match only at the very start, so the result 0 means that the
        // text begins with "PROJCRS[".
        if (*c.text) EXPECT_EQ(g.system_text, c.text);
        else EXPECT_EQ(g.system_text.rfind("PROJCRS[", 0), 0u) << g.system_text;
        EXPECT_EQ(g.system.code, c.code);
        // This is the second, independent reading of the file: GDAL turns the keys into a WKT,
        // without any of our code.
        const vt::RunResult wkt =
            vt::run_program({"/usr/bin/gdalsrsinfo", "--single-line", "-o", "wkt2", file(c.name)});
        ASSERT_EQ(wkt.status, 0) << wkt.err;
        transform::System expected;
        std::string name;
        // Both texts go through the same resolver, so a difference between the two systems comes
        // from how the keys were read.
        ASSERT_TRUE(geotifftest::resolver()(wkt.out, &expected, &name, &why)) << why;
        EXPECT_TRUE(same_system(g.system, expected)) << shown(g.system) << "\n" << shown(expected);
        double x = 0.0, y = 0.0;
        g.grid.apply(0, 0, &x, &y);
        double gx = 0.0, gy = 0.0;
        r->grid().apply(0, 0, &gx, &gy);
        // The values are compared exactly because placing the raster should hand its grid on as it
        // is, with no arithmetic that could change a digit.
        EXPECT_EQ(x, gx);
        EXPECT_EQ(y, gy);
    }
}

// A TIFF whose only placement is a world file: the system is named; without
// one the chart cannot be placed, and says why.
TEST_F(GeoTiffFiles, WorldFileWithANamedSystem) {
    auto r = geotifftest::open_raster(file("world_only.tif"));
    ASSERT_TRUE(r);
    // The BASELINE profile leaves the GeoTIFF tags out of the file, so no keys are found and the
    // grid has to come from the .tfw that TFW=YES put beside it.
    EXPECT_TRUE(r->keys().empty());
    EXPECT_EQ(r->world_file(), file("world_only.tfw"));
    GeoTiffGeoreference g;
    std::string why;
    EXPECT_FALSE(georeference_geotiff(*r, "", geotifftest::resolver(), &g, &why));
    EXPECT_EQ(why, "the file has no GeoTIFF keys naming its coordinate system: name it (an EPSG "
                   "code, PROJ string or WKT)");
    ASSERT_TRUE(georeference_geotiff(*r, "EPSG:32618", geotifftest::resolver(), &g, &why)) << why;
    // Code 32618 is WGS 84 / UTM zone 18N. The datum number 12 is the one to remember, because the
    // override further down is recognised by its change.
    EXPECT_EQ(g.system.code, UTM);
    EXPECT_EQ(g.system.zone, 18);
    EXPECT_EQ(g.system.datum, 12);
    // The same grid as the GeoTIFF it was made from.
    auto tagged = geotifftest::open_raster(file("utm_tiles_deflate.tif"));
    ASSERT_TRUE(tagged);
    // The world file went through decimal text, hence the tolerances. The steps get the tighter
    // one because their error grows with distance: 1e-9 a pixel comes to 2e-6 over 2000 pixels.
    EXPECT_NEAR(g.grid.x0, tagged->grid().x0, 1e-6);
    EXPECT_NEAR(g.grid.y0, tagged->grid().y0, 1e-6);
    EXPECT_NEAR(g.grid.x_col, tagged->grid().x_col, 1e-9);
    EXPECT_NEAR(g.grid.y_row, tagged->grid().y_row, 1e-9);
    // A named system overrides the keys, as GDAL's -a_srs does.
    auto keyed = geotifftest::open_raster(file("utm_tiles_deflate.tif"));
    ASSERT_TRUE(georeference_geotiff(*keyed, "EPSG:26918", geotifftest::resolver(), &g, &why)) << why;
    // The keys of this file name 32618, which gave datum 12 above. Getting 99 shows that the named
    // system, and not the keys, was used.
    EXPECT_EQ(g.system.datum, 99);
    // A world file that is not six numbers, and a TIFF with nothing to place it.
    const std::string plain = file("plain.tif");
    // Five lines where six are needed. plain.tif has no grid tags, so this file is the only thing
    // that could place it.
    vt::write_file(file("plain.tfw"), "1\n0\n0\n-1\n100\n");
    auto damaged = geotifftest::open_raster(plain);
    ASSERT_TRUE(damaged);
    // The raster opened without complaint; the damaged world file matters when the chart is to be
    // placed, and naming a system does not help.
    EXPECT_FALSE(georeference_geotiff(*damaged, "EPSG:32618", geotifftest::resolver(), &g, &why));
    EXPECT_EQ(why, "the world file " + file("plain.tfw") + " is not six numbers");
    // The world file has to go before the raster is opened again, or the next case would meet the
    // same damaged file and not the absence of one.
    std::remove(file("plain.tfw").c_str());
    auto bare = geotifftest::open_raster(plain);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(georeference_geotiff(*bare, "EPSG:32618", geotifftest::resolver(), &g, &why));
    EXPECT_EQ(why, "nothing places its pixels: no GeoTIFF tie point, pixel scale or transformation, "
                   "and no world file (.tfw, .tifw, .wld) beside it");
}

// Our own TIFF outputs read back: the keys our writer gives (EPSG codes,
// user-defined projections on a geographic code, on a sphere, in feet) give
// the engine system the output was made in, and the colour map that the
// writer scaled is the chart's palette.
TEST_F(GeoTiffFiles, OurOutputsReadBack) {
    const char* systems[] = {
        "EPSG:32618",
        "+proj=lcc +lat_1=35 +lat_2=37 +lat_0=36 +lon_0=-76 +x_0=0 +y_0=0 +datum=NAD83 +units=m",
        "+proj=stere +lat_0=36.2 +lon_0=-76.25 +R=6370997",
        "EPSG:2264",
        "+proj=tmerc +lat_0=0 +lon_0=-76 +k=0.9999 +x_0=300000 +y_0=0 +datum=NAD27 +units=us-ft",
        "+proj=merc +lon_0=-76 +lat_ts=36 +datum=WGS84",
    };
    for (const char* system : systems) {
        SCOPED_TRACE(system);
        // The same output name is used in each round, so the program writes over its last output
        // and the reads below must come after its run.
        const std::string out = file("ours.tif");
        // The program runs as a user would run it, so the test covers the whole way from the
        // system's text through the written tags and back.
        const vt::RunResult run = vt::run_program(
            {vt::vorenza_bin(), "-q", "-s", system, "-t", "-o", out, geotifftest::chart("12205_12.KAP")});
        ASSERT_EQ(run.status, 0) << run.err;
        auto r = geotifftest::open_raster(out);
        ASSERT_TRUE(r);
        GeoTiffGeoreference g;
        std::string why;
        ASSERT_TRUE(georeference_geotiff(*r, "", geotifftest::resolver(), &g, &why)) << why;
        transform::System expected;
        std::string name;
        // The expected system comes from the very text given to the program. Any difference must
        // therefore have arisen in writing the keys or in reading them back.
        ASSERT_TRUE(geotifftest::resolver()(system, &expected, &name, &why)) << why;
        EXPECT_TRUE(same_system(g.system, expected)) << shown(g.system) << "\n" << shown(expected)
                                                     << "\n" << g.system_text;
        // Pixels and colours as GDAL reads them. GDAL divides a colour map
        // by 257, so of one made by 256 (255 as 65280) it reads one less
        // for the upper half of the values.
        const std::string rows = geotifftest::all_rows(*r);
        // The indices are compared in full here, before the colours. The sampled loop below can
        // then concentrate on the colour map.
        EXPECT_TRUE(rows == geotifftest::gdal_pixels(out, file("gdal.raw")));
        const std::string rgb = geotifftest::gdal_pixels(out, file("gdal.raw"), true);
        ASSERT_EQ(rgb.size(), rows.size() * 3);
        // A map made by 256 stores 255 as 65280, and 65280 / 257 is 254.01, so GDAL gives 254
        // where our reader gives 255. The slack of 1 admits just that; a map made by 257 gets
        // none.
        const int slack = r->colour_map_scale() == ColourMapScale::times_256 ? 1 : 0;
        EXPECT_NE(r->colour_map_scale(), ColourMapScale::other);
        // Each 97th pixel is enough, since a wrong map entry shows at any pixel that uses it. The
        // ASSERT inside ends the test at the first wrong sample.
        for (size_t i = 0; i < rows.size(); i += 97) {
            const RgbColour p = r->palette()[static_cast<uint8_t>(rows[i])];
            const int ours[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k) {
                const int theirs = static_cast<uint8_t>(rgb[3 * i + k]);
                ASSERT_TRUE(ours[k] >= theirs && ours[k] <= theirs + slack)
                    << "pixel " << i << " sample " << k << ": " << ours[k] << " for GDAL's " << theirs;
            }
        }
    }
}

// What the engine cannot compute is refused in the resolver's words, for
// the chart's system.
TEST_F(GeoTiffFiles, SystemsTheEngineLacks) {
    auto r = geotifftest::open_raster(file("cassini.tif"));
    // The file opens and its pixels are good; what fails is placing it. The reader does not judge
    // the projection when it opens a file.
    ASSERT_TRUE(r);
    GeoTiffGeoreference g;
    std::string why;
    EXPECT_FALSE(georeference_geotiff(*r, "", geotifftest::resolver(), &g, &why));
    EXPECT_EQ(why.rfind("The chart's coordinate system ", 0), 0u) << why;
    EXPECT_NE(why.find("the engine has no method Cassini-Soldner"), std::string::npos) << why;
    // The reason has to stay on one line, although it includes words taken from another program's
    // answer.
    EXPECT_EQ(why.find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------
// Hand-made files
// ---------------------------------------------------------------------------

struct Opened {
    // Null when the file was refused, and then why holds the reason. err is what was printed to
    // stderr meanwhile, which the tests expect to be empty.
    std::unique_ptr<GeoTiffRaster> raster;
    std::string why, err;
};

// Unlike open_raster, this checks nothing itself: a refusal may be just what the caller wants. The
// limits are the reader's defaults.
Opened open_bytes(vt::TempDir& dir, const std::string& bytes, const char* name = "x.tif") {
    const std::string path = dir.file(name);
    vt::write_file(path, bytes);
    Opened o;
    testing::internal::CaptureStderr();
    o.raster = GeoTiffRaster::open(path, &o.why);
    o.err = testing::internal::GetCapturedStderr();
    return o;
}

TEST(GeoTiffRefusals, OneLineForWhatIsNotRead) {
    const std::string four(4, '\1');
    // Starts from a readable 2 x 2 palette image and applies one change before building. A refusal
    // can then be put down to that change and not to the rest of the file.
    auto with = [&](auto change) {
        TiffBuilder b = TiffBuilder::image(2, 2, 1, four);
        change(b);
        return b.build();
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* why;  // the start of the line
    };
    // The second reason for std::string with a length: the header contains NULs, at which a plain
    // literal would end. Its directory offset is 8, the very end of the 8-byte file, so there is
    // nothing to read there.
    const Case cases[] = {
        {"text", "not a tiff at all", "not a TIFF file"},
        {"empty", "", "not a TIFF file"},
        {"a header without a directory", std::string("II*\0\x08\0\0\0", 8), "a damaged TIFF file"},
        {"more than 2^31 pixels", with([](TiffBuilder& b) {
             // 65536 * 32769 = 2147549184, one row of 65536 pixels past 2^31. The width must be a
             // long here, as 65536 does not fit in the short that image() wrote.
             b.longs(256, {65536});
             b.longs(257, {32769});
         }),
         "65536 x 32769 pixels: more than 2^31 pixels"},
        {"no pixels", with([](TiffBuilder& b) { b.longs(256, {0}); }), "a damaged TIFF file"},
        {"16-bit", with([](TiffBuilder& b) { b.shorts(258, {16}); }),
         "16 bits a sample: only 8-bit palette or RGB images are read"},
        {"floating point", with([](TiffBuilder& b) {
             // The samples stay at 8 bits so that the refusal names their format. With 32 bits the
             // reader would complain of the size, as the GDAL-made Float32 file shows.
             b.shorts(258, {8});
             b.shorts(339, {3});
         }),
         "floating-point samples"},
        {"CMYK", with([](TiffBuilder& b) {
             // Photometric value, sample count and bit sizes are changed together, and the pixels
             // grow to 2 * 2 * 4 = 16 bytes, which leaves the colour model as the reason for the
             // refusal.
             b.shorts(262, {5});
             b.shorts(277, {4});
             b.shorts(258, {8, 8, 8, 8});
             b.pixels = std::string(16, '\1');
         }),
         "CMYK (separated) colour"},
        {"grey", with([](TiffBuilder& b) { b.shorts(262, {1}); }), "grey-scale samples"},
        {"two samples of RGB", with([](TiffBuilder& b) {
             b.shorts(262, {2});
             b.shorts(277, {2});
             b.shorts(258, {8, 8});
         }),
         "RGB with 2 samples a pixel"},
        // libtiff takes a palette image without its colour map for grey.
        {"palette without a colour map", with([](TiffBuilder& b) { b.remove(320); }),
         "grey-scale samples"},
        {"absurd tiles", with([](TiffBuilder& b) {
             // 1u << 20 is 1048576, so a single tile would cover 2^40 pixels. The rows-per-strip
             // tag is removed because it belongs to a file in strips.
             b.longs(322, {1u << 20});
             b.longs(323, {1u << 20});
             b.remove(278);
         }),
         "tiles of 1048576 x 1048576 pixels"},
        {"absurd row", with([](TiffBuilder& b) {
             // One row of 2^27 pixels is still below the limit of 2^31 for the whole image, so the
             // check on the length of a row has to catch it.
             b.longs(256, {1u << 27});
             b.longs(257, {1});
         }),
         "rows of 134217728 pixels"},
        {"unknown compression", with([](TiffBuilder& b) { b.shorts(259, {40000}); }),
         "compression 40000, which this libtiff cannot decode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir dir;
        const Opened o = open_bytes(dir, c.bytes);
        EXPECT_FALSE(o.raster);
        // Only the start is compared, so a line may go on with details, for instance from libtiff.
        // The checks below add that it stays one line and that nothing was printed.
        EXPECT_EQ(o.why.rfind(c.why, 0), 0u) << o.why;
        EXPECT_EQ(o.why.find('\n'), std::string::npos) << o.why;
        EXPECT_EQ(o.err, "");
    }
    // Not a regular file, or no file at all.
    std::string why;
    // A device is refused for what it is, before its content could be called a damaged TIFF. The
    // directory below gets the same answer.
    EXPECT_FALSE(GeoTiffRaster::open("/dev/null", &why));
    EXPECT_EQ(why, "not a regular file");
    vt::TempDir dir;
    EXPECT_FALSE(GeoTiffRaster::open(dir.path(), &why));
    EXPECT_EQ(why, "not a regular file");
    EXPECT_FALSE(GeoTiffRaster::open(dir.file("none.tif"), &why));
    // These are the system's own words for ENOENT.
    EXPECT_EQ(why, "No such file or directory");
}

// A strip that ends past the end of the file: the file opens, its rows fail
// with one line naming them, every time they are asked for.
TEST(GeoTiffRefusals, RowsPastTheEndOfTheFile) {
    vt::TempDir dir;
    // 4 x 4 pixels of three samples make the 48 bytes, all in one strip. build() puts them last,
    // so cutting 20 bytes off leaves 28 of them and the whole directory, and the file can still be
    // opened.
    std::string bytes = TiffBuilder::image(4, 4, 3, std::string(48, '\x7f')).build();
    bytes.resize(bytes.size() - 20);
    const Opened o = open_bytes(dir, bytes);
    ASSERT_TRUE(o.raster) << o.why;
    EXPECT_EQ(o.err, "");
    // The 12 bytes of row 0 are still in the file, yet it fails as row 3 does, because the strip
    // is decoded as a whole. Asking twice also shows that the error is not lost after the first
    // time.
    for (int y : {3, 0}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(o.raster->row(y), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(o.raster->error().rfind("strip 0 (rows 0 to 3) cannot be decoded: ", 0), 0u)
            << o.raster->error();
        EXPECT_EQ(o.raster->error().find('\n'), std::string::npos);
        EXPECT_EQ(o.raster->error().find("x.tif"), std::string::npos) << "the caller names the file";
    }
}

// A GDAL file cut in the middle of its tiles (gdalwarp writes them in the
// order it warps them, so any row may be the first to fail).
TEST_F(GeoTiffFiles, TruncatedTiles) {
    std::string bytes = vt::read_file(file("utm_tiles_deflate.tif"));
    // Half the file is enough to open it as long as the directory lies in the part that is kept,
    // which the ASSERT below checks.
    bytes.resize(bytes.size() / 2);
    vt::TempDir dir;
    const Opened o = open_bytes(dir, bytes);
    ASSERT_TRUE(o.raster) << o.why;
    int failed = -1;
    // Steps of 7 rows visit each band of 128 rows many times over, so a missing tile cannot be
    // passed by. The loop ends at the first failure, so error() below still speaks of that row.
    for (int y = 0; y < o.raster->height() && failed < 0; y += 7)
        if (!o.raster->row(y)) failed = y;
    EXPECT_GE(failed, 0);
    EXPECT_NE(o.raster->error().find("cannot be decoded"), std::string::npos) << o.raster->error();
    EXPECT_EQ(o.raster->error().find('\n'), std::string::npos);
}

// 16-bit and floating-point GeoTIFFs as GDAL writes them.
TEST_F(GeoTiffFiles, SamplesOtherThanEightBits) {
    for (const char* type : {"UInt16", "Float32"}) {
        SCOPED_TRACE(type);
        // The target is written again for the second type. The 50 x 50 size keeps the file small,
        // since the refusal depends on the type of the samples alone.
        ASSERT_TRUE(gdal({"gdal_translate", "-q", "-ot", type, "-outsize", "50", "50",
                          file("utm_tiles_deflate.tif"), file("wide.tif")}));
        std::string why;
        EXPECT_FALSE(GeoTiffRaster::open(file("wide.tif"), &why));
        // Both types are refused by their bits: "UInt16" gives 16, "Float32" gives 32. The line
        // about floating point is left for the 8-bit case made by hand above.
        EXPECT_EQ(why, std::string(type[0] == 'U' ? "16" : "32") +
                           " bits a sample: only 8-bit palette or RGB images are read");
    }
}

// Colour maps scaled by 257 or 256, or holding 8-bit values by mistake.
TEST(GeoTiffPalette, ScaleOfTheColourMap) {
    struct Case {
        const char* what;
        uint32_t (*value)(uint32_t);  // of colour i
        ColourMapScale scale;
    };
    // The last map agrees with times 257 at each third entry and differs elsewhere: entry 1 is
    // 258, not 257. A reader that looked at a few entries, such as 0 and 255, would take it for a
    // regular map.
    const Case cases[] = {
        {"times 257", [](uint32_t i) { return i * 257; }, ColourMapScale::times_257},
        {"times 256", [](uint32_t i) { return i * 256; }, ColourMapScale::times_256},
        {"8-bit values", [](uint32_t i) { return i; }, ColourMapScale::eight_bit},
        {"other", [](uint32_t i) { return i * 257 + (i % 3); }, ColourMapScale::other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffBuilder b = TiffBuilder::image(2, 1, 1, "\x05\xff");
        std::vector<uint32_t> map(768);
        // Red rises, green falls and blue rises at half speed. Mixing up the three parts of the
        // map, or their order, would change the colours checked below.
        for (uint32_t i = 0; i < 256; ++i) {
            map[i] = c.value(i);
            map[256 + i] = c.value(255 - i);
            map[512 + i] = c.value(i / 2);
        }
        b.shorts(320, map);
        vt::TempDir dir;
        const Opened o = open_bytes(dir, b.build());
        ASSERT_TRUE(o.raster) << o.why;
        EXPECT_EQ(o.raster->colour_map_scale(), c.scale);
        // The irregular map must give the same 8-bit colours as the others. Its entry 128 holds
        // 128 * 257 + 2 = 32898, whose high byte is 128.
        for (uint32_t i : {0u, 5u, 128u, 255u})
            EXPECT_EQ(o.raster->palette()[i], (RgbColour{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                                         static_cast<uint8_t>(i / 2)}))
                << i;
    }
}

// Grid tags and keys that cannot be read: the pixels still read, placing
// them fails in one line, with or without a named system.
TEST(GeoTiffPlacement, DamagedTagsAndKeys) {
    struct Case {
        const char* what;
        void (*change)(TiffBuilder&);
        const char* why;
    };
    const Case cases[] = {
        {"tie point without a scale",
         [](TiffBuilder& b) { b.doubles(33922, {0, 0, 0, 100, 200, 0}); },
         "a GeoTIFF tie point without a pixel scale, or a scale without a tie point"},
        {"ground control points",
         [](TiffBuilder& b) { b.doubles(33922, {0, 0, 0, 100, 200, 0, 1, 1, 0, 101, 199, 0}); },
         "ground control points without a grid (no pixel scale or transformation)"},
        {"a scale of 0",
         [](TiffBuilder& b) {
             // The tie point is sound and just the first scale, the one for x, is 0, so the grid
             // is complete but has no width.
             b.doubles(33922, {0, 0, 0, 100, 200, 0});
             b.doubles(33550, {0, 1, 0});
         },
         "the GeoTIFF grid has no extent (a pixel size of 0)"},
        {"a short transformation", [](TiffBuilder& b) { b.doubles(34264, {1, 0, 0, 5}); },
         "the GeoTIFF transformation is damaged"},
        {"keys beyond the directory",
         [](TiffBuilder& b) {
             // Tie point and scale are valid here, so the keys are what fails. The fourth number
             // of the directory counts 3 keys, but one group of four numbers follows.
             b.doubles(33922, {0, 0, 0, 100, 200, 0});
             b.doubles(33550, {1, 1, 0});
             b.shorts(34735, {1, 1, 0, 3, 1024, 0, 1, 1});
         },
         "the GeoTIFF key directory holds fewer keys than it counts"},
        {"a key's doubles outside their tag",
         [](TiffBuilder& b) {
             b.doubles(33922, {0, 0, 0, 100, 200, 0});
             b.doubles(33550, {1, 1, 0});
             // The second key asks for one double at index 4 of tag 34736, which holds two, at
             // indices 0 and 1.
             b.shorts(34735, {1, 1, 0, 2, 1024, 0, 1, 1, 3081, 34736, 1, 4});
             b.doubles(34736, {1, 2});
         },
         "GeoTIFF key 3081 points outside its values"},
        {"a directory of longs",
         [](TiffBuilder& b) {
             b.doubles(33922, {0, 0, 0, 100, 200, 0});
             b.doubles(33550, {1, 1, 0});
             // The numbers themselves would be a valid directory with no keys in it. The type of
             // the tag alone is refused.
             b.longs(34735, {1, 1, 0, 0});
         },
         "the GeoTIFF key directory is not a list of shorts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffBuilder b = TiffBuilder::image(2, 2, 1, std::string(4, '\3'));
        c.change(b);
        vt::TempDir dir;
        const Opened o = open_bytes(dir, b.build());
        ASSERT_TRUE(o.raster) << o.why;
        EXPECT_EQ(o.err, "");
        ASSERT_TRUE(o.raster->row(1));
        GeoTiffGeoreference g;
        std::string why;
        // If placing got as far as the resolver, the reason would be "asked" and the comparison
        // below would fail. The damage has to be found before any system is looked up.
        const SystemResolver never = [](const std::string&, transform::System*, std::string*,
                                        std::string* no) {
            *no = "asked";
            return false;
        };
        // A named system does not stand in for what is damaged.
        for (const char* assigned : {"", "EPSG:32618"}) {
            // With no name the keys are needed, with a name the grid still is. Both calls must end
            // in the same line.
            EXPECT_FALSE(georeference_geotiff(*o.raster, assigned, never, &g, &why));
            EXPECT_EQ(why, c.why);
        }
    }
}

// The user-defined keys as the resolver is given them: each GeoTIFF method
// its EPSG or PROJ method with the parameters where the keys hold them.
TEST(GeoTiffSystemText, UserDefinedKeys) {
    // Builds a key that holds a short, leaving kind at its default; number() below is the one for
    // keys held as doubles.
    auto code = [](int v) {
        GeoKeyValue k;
        k.short_value = v;
        return k;
    };
    auto number = [](double v) {
        GeoKeyValue k;
        k.kind = GeoKeyValue::doubles;
        k.numbers = {v};
        return k;
    };
    // 32767 is GeoTIFF's value for "user-defined", so the system has to be put together from the
    // other keys: datum 6326, the ellipsoid's two numbers and projection method 15.
    GeoKeys polar = {{1024, code(1)}, {2048, code(32767)}, {2050, code(6326)}, {2057, number(6378137)},
                     {2059, number(298.257223563)}, {3072, code(32767)}, {3075, code(15)},
                     {3081, number(70)}, {3095, number(-45)}, {3082, number(0)}, {3083, number(0)}};
    std::string text, why;
    // It refuses whatever it is asked, so the texts below have to come from the keys alone.
    const SystemResolver no_resolver = [](const std::string&, transform::System*, std::string*,
                                          std::string* no) {
        *no = "asked";
        return false;
    };
    ASSERT_TRUE(geotiff_system_text(polar, no_resolver, &text, &why)) << why;
    EXPECT_NE(text.find("METHOD[\"Polar Stereographic (variant B)\",ID[\"EPSG\",9829]]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("PARAMETER[\"Latitude of standard parallel\",70,"), std::string::npos) << text;
    EXPECT_NE(text.find("PARAMETER[\"Longitude of origin\",-45,"), std::string::npos) << text;
    EXPECT_NE(text.find("ID[\"EPSG\",6326]"), std::string::npos) << text;
    // At 70 degrees the latitude was taken as a standard parallel, which is variant B. At the pole
    // itself it is the natural origin, and the same method number becomes variant A.
    polar[3081] = number(90);
    ASSERT_TRUE(geotiff_system_text(polar, no_resolver, &text, &why)) << why;
    EXPECT_NE(text.find("Polar Stereographic (variant A)"), std::string::npos) << text;

    // A UTM zone named only by its EPSG conversion code, in US feet.
    GeoKeys utm = {{1024, code(1)}, {2048, code(32767)}, {2050, code(6326)}, {3072, code(32767)},
                   {3074, code(16118)}, {3076, code(9003)}};
    ASSERT_TRUE(geotiff_system_text(utm, no_resolver, &text, &why)) << why;
    // Conversion 16118 is UTM zone 18 south, whose central meridian is 18 * 6 - 183 = -75.
    EXPECT_NE(text.find("\"Longitude of natural origin\",-75,"), std::string::npos) << text;
    // The false northing of a southern zone is 10000000 metres. In US survey feet that is 10000000
    // * 3937 / 1200 = 32808333.33, so the number must be converted together with its unit.
    EXPECT_NE(text.find("\"False northing\",32808333.333333336,LENGTHUNIT[\"US survey foot\""),
              std::string::npos)
        << text;

    struct Refusal {
        const char* what;
        GeoKeys keys;
        const char* why;
    };
    // The last four sets overflow at different points. 1e308 radians is already infinite in
    // degrees (times 57.3), so the unit is refused. 1e300 radians is still finite as a unit, and
    // the value of 1e10 given in it is what overflows. 1e10 units of 1e300 metres would be an axis
    // of 1e310, beyond the largest double of about 1.8e308.
    const Refusal refusals[] = {
        {"no keys", {}, "the file has no GeoTIFF keys naming its coordinate system"},
        {"geocentric", {{1024, code(3)}}, "the GeoTIFF keys give a geocentric (earth-centred) system"},
        {"no projection", {{1024, code(1)}, {3072, code(32767)}},
         "the GeoTIFF keys give a projected system without its projection"},
        {"unknown method", {{1024, code(1)}, {3072, code(32767)}, {3075, code(4)}},
         "the GeoTIFF keys' projection method 4 has no counterpart in PROJ or the engine"},
        {"conversion code", {{1024, code(1)}, {3072, code(32767)}, {3074, code(10101)}},
         "the GeoTIFF keys name the projection only by its EPSG code 10101, which this reader does "
         "not expand"},
        {"unit", {{1024, code(1)}, {3072, code(32767)}, {3075, code(1)}, {3076, code(9014)}},
         "the GeoTIFF keys give distances in the unit EPSG 9014, which the engine does not have"},
        {"Lambert without parallels",
         {{1024, code(1)}, {2048, code(32767)}, {2050, code(6326)}, {3072, code(32767)}, {3075, code(8)}},
         "the GeoTIFF keys give Lambert Conic Conformal (2SP) without its Latitude of 1st standard parallel"},
        {"datum not in the table",
         {{1024, code(2)}, {2048, code(32767)}, {2050, code(6999)}},
         "the GeoTIFF keys' datum EPSG 6999 is not in the datum table"},
        {"ellipsoid by code", {{1024, code(2)}, {2048, code(32767)}, {2056, code(7030)}},
         "the GeoTIFF keys name the ellipsoid EPSG 7030 by code alone, for a datum not in the datum "
         "table"},
        // Sizes of units that leave no finite number in degrees or metres
        // (a WKT of "inf" reached the resolver).
        {"an angular unit of 1e308 radians",
         {{1024, code(1)}, {2048, code(32767)}, {2050, code(6326)}, {2054, code(32767)},
          {2055, number(1e308)}, {3072, code(32767)}, {3075, code(1)}, {3081, number(45)}},
         "the GeoTIFF keys give angles in the unit EPSG 32767, which this reader does not know"},
        {"a parameter past the largest double in degrees",
         {{1024, code(1)}, {2048, code(32767)}, {2050, code(6326)}, {2054, code(32767)},
          {2055, number(1e300)}, {3072, code(32767)}, {3075, code(1)}, {3080, number(1e10)}},
         "the GeoTIFF keys give Transverse Mercator a Longitude of natural origin that is no finite number"},
        {"a semi-major axis past the largest double in metres",
         {{1024, code(2)}, {2048, code(32767)}, {2052, code(32767)}, {2053, number(1e300)},
          {2057, number(1e10)}, {2059, number(298.257223563)}},
         "the GeoTIFF keys give a semi-major axis of inf"},
        {"a prime meridian past the largest double in degrees",
         {{1024, code(2)}, {2048, code(32767)}, {2050, code(6326)}, {2054, code(32767)},
          {2055, number(1e10)}, {2061, number(1e300)}},
         "the GeoTIFF keys give a prime meridian of no finite longitude in degrees"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(geotiff_system_text(r.keys, no_resolver, &text, &why));
        // The whole line is compared, so "asked" from no_resolver would show as a mismatch. text
        // and why are shared by all rounds, and each refusal has to write its own reason over the
        // last one.
        EXPECT_EQ(why, r.why);
    }
}

}  // namespace
