// GeoTIFF charts as raster sources: the indices a KAP chart can hold (kept,
// renumbered from 1, or quantised), transparency as outside, the grid from a
// world file in the system named, and refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bsb/geotiff_source.h"
#include "bsb/sources.h"
#include "geotiff_fixture.h"
#include "gctp/gctp.h"
#include "reproject/context.h"
#include "support/said.h"
#include "support/test_support.h"

namespace {

using geotifftest::TiffBuilder;

// A TIFF of these pixels (one sample a pixel: a grey palette, i -> i * 257)
// with a world file placing it in UTM, pixel centres 10 m apart.
std::string tiff_with_world(vt::TempDir& dir, const char* name, uint32_t width, uint32_t height,
                            int samples, const std::string& pixels) {
    const std::string path = dir.file(name);
    vt::write_file(path, TiffBuilder::image(width, height, samples, pixels).build());
    std::string world = path.substr(0, path.size() - 4) + ".tfw";
    vt::write_file(world, "10\n0\n0\n-10\n500005\n4499995\n");
    return path;
}

Context placing_context(vt::Said& said) {
    Context c = said.context;
    c.resolve_system = geotifftest::resolver();
    c.options.source_system = "EPSG:32618";
    return c;
}

std::vector<unsigned char> row_of(RasterSource& s, int row) {
    std::vector<unsigned char> r(static_cast<size_t>(s.grid().ncols) + 1);
    EXPECT_TRUE(s.read_row(row, r.data()));
    r.pop_back();
    return r;
}

TEST(GeoTiffSource, PaletteIndicesAKapChartCanHold) {
    vt::TempDir dir;
    vt::Said said;
    const Context context = placing_context(said);
    const struct {
        const char* label;
        std::string pixels;
        std::vector<unsigned char> expected;
        int depth;
    } cases[] = {
        {"up to 127: kept", std::string("\x01\x05\x7f\x05", 4), {1, 5, 127, 5}, 7},
        {"a colour at 0: renumbered from 1 in order", std::string("\x00\x05\x7f\x05", 4),
         {1, 2, 3, 2}, 2},
        {"beyond: renumbered from 1 in order", std::string("\xc8\x01\xff\xc8", 4), {2, 1, 3, 2}, 2},
    };
    for (const auto& c : cases) {
        const std::string path = tiff_with_world(dir, "p.tif", 4, 1, 1, c.pixels);
        std::unique_ptr<GeoTiffSource> s = GeoTiffSource::open(path, context);
        ASSERT_TRUE(s) << c.label << ": " << said.text;
        EXPECT_EQ(row_of(*s, 0), c.expected) << c.label;
        EXPECT_EQ(s->depth(), c.depth) << c.label;
        for (size_t x = 0; x < c.expected.size(); ++x) {
            const unsigned char grey = static_cast<unsigned char>(c.pixels[x]);
            const size_t i = c.expected[x];
            EXPECT_TRUE(s->colours().given[i]) << c.label;
            EXPECT_EQ(s->colours().red[i], grey) << c.label << " index " << i;
        }
        EXPECT_FALSE(s->quantised());
        EXPECT_TRUE(s->header_records().empty());
        EXPECT_TRUE(s->placed_exactly());
    }
}

TEST(GeoTiffSource, ManyColoursAreQuantisedTo127) {
    vt::TempDir dir;
    vt::Said said;
    const Context context = placing_context(said);
    // 256 greys in a palette, and 64 x 64 RGB colours with one transparent pixel.
    std::string greys, rgba;
    for (int i = 0; i < 256; ++i) greys.push_back(static_cast<char>(i));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            rgba.push_back(static_cast<char>(x * 4));
            rgba.push_back(static_cast<char>(y * 4));
            rgba.push_back(static_cast<char>(128));
            rgba.push_back(static_cast<char>(x == 3 && y == 0 ? 0 : 255));
        }
    const std::string grey_tif = tiff_with_world(dir, "greys.tif", 16, 16, 1, greys);
    TiffBuilder b = TiffBuilder::image(64, 64, 4, rgba);
    b.shorts(338, {2});  // unassociated alpha
    const std::string rgba_tif = dir.file("rgba.tif");
    vt::write_file(rgba_tif, b.build());
    vt::write_file(dir.file("rgba.tfw"), "10\n0\n0\n-10\n500005\n4499995\n");

    for (const std::string& path : {grey_tif, rgba_tif}) {
        std::unique_ptr<GeoTiffSource> s = GeoTiffSource::open(path, context);
        ASSERT_TRUE(s) << path << ": " << said.text;
        EXPECT_TRUE(s->quantised()) << path;
        EXPECT_EQ(s->depth(), 7);
        std::set<int> used;
        for (int y = 0; y < s->grid().nrows; ++y)
            for (unsigned char v : row_of(*s, y)) used.insert(v);
        EXPECT_LE(used.size(), 128u) << path;
        EXPECT_LE(*used.rbegin(), 127) << path;
        // Measured over every pixel (a ramp of every grey is the quantiser's
        // hard case; the charts' own colours move far less).
        EXPECT_EQ(s->quantise_error().pixels,
                  static_cast<long long>(s->grid().ncols) * s->grid().nrows);
        EXPECT_GT(s->quantise_error().mean, 0.0) << path;
        EXPECT_LT(s->quantise_error().mean, 6.0) << path;
        EXPECT_GE(s->quantise_error().worst, s->quantise_error().mean) << path;
        EXPECT_EQ(s->colours().ncolors, static_cast<int>(used.size()) + (used.count(0) ? 0 : 1))
            << path;
    }
    std::unique_ptr<GeoTiffSource> s = GeoTiffSource::open(rgba_tif, context);
    ASSERT_TRUE(s);
    const std::vector<unsigned char> top = row_of(*s, 0);
    EXPECT_EQ(top[3], 0) << "transparent: outside the chart";
    EXPECT_NE(top[2], 0);
}

TEST(GeoTiffSource, PlacedByItsWorldFileInTheSystemNamed) {
    vt::TempDir dir;
    vt::Said said;
    const std::string path = tiff_with_world(dir, "w.tif", 4, 2, 1, std::string(8, '\x02'));
    std::unique_ptr<GeoTiffSource> s = GeoTiffSource::open(path, placing_context(said));
    ASSERT_TRUE(s) << said.text;
    const Grid& g = s->grid();
    EXPECT_EQ(g.system.projcode, UTM);
    EXPECT_EQ(g.system.zone, 18);
    EXPECT_EQ(g.system.datum, 12);
    EXPECT_EQ(g.ulx, 500005.0);
    EXPECT_EQ(g.uly, 4499995.0);
    EXPECT_EQ(g.xsize, 10.0);
    EXPECT_EQ(g.ysize, -10.0);
    EXPECT_EQ(s->facts().pixel_x_m, 10.0);
    EXPECT_TRUE(s->outline().empty()) << "the raster's edge";

    // Found by its content whatever its name, before the KAP reader.
    const std::string renamed = dir.file("chart.kap");
    vt::write_file(renamed, vt::read_file(path));
    std::string file;
    const SourceFormat* format = find_raster_source(renamed, &file, said.context);
    ASSERT_NE(format, nullptr);
    EXPECT_STREQ(format->name, "geotiff");
    // Without the system: refused for a conversion, a look opens it unplaced.
    vt::Said bare;
    Context unnamed = bare.context;
    unnamed.resolve_system = geotifftest::resolver();
    EXPECT_FALSE(GeoTiffSource::open(path, unnamed));
    EXPECT_NE(bare.text.find("Refusing"), std::string::npos) << bare.text;
    EXPECT_NE(bare.text.find("name it"), std::string::npos) << bare.text;
    std::unique_ptr<GeoTiffSource> look = GeoTiffSource::open(path, unnamed, false);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->placed());
    EXPECT_NE(look->why_unplaced().find("name it"), std::string::npos);
}

// A file that claims far more pixels than it could hold is refused before
// any of them is held.
TEST(GeoTiffSource, AbsurdSizesAreRefusedInOneLine) {
    vt::TempDir dir;
    for (const uint32_t side : {20000u, 100000u}) {
        vt::Said said;
        const std::string path =
            tiff_with_world(dir, "huge.tif", side, side, 1, std::string(64, '\x01'));
        EXPECT_FALSE(GeoTiffSource::open(path, placing_context(said))) << side;
        EXPECT_EQ(said.text.rfind("Refusing ", 0), 0u) << said.text;
        EXPECT_EQ(said.text.find('\n'), said.text.size() - 1) << said.text;
    }
}

}  // namespace
