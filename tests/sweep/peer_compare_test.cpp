// The sweeps' instrument: colours within one pixel and no further, every
// few pixels on the centres, chart pixels only; extents in our pixels; and
// files read as GDAL reads and writes them (palette TIFFs, GeoTIFF codes,
// gdalwarp's alpha band, map tiles put together).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/sample_chart.h"
#include "peer/peer_compare.h"
#include "support/test_support.h"
#include "sweep/sweep_support.h"

namespace {

using peer::Colour;
using peer::Image;

// Some 250 colours in no order, so that a pixel's neighbours rarely share
// its colour by chance; no component is 0.
Colour pattern_colour(int x, int y) {
    const unsigned h = static_cast<unsigned>(x) * 73856093u ^ static_cast<unsigned>(y) * 19349663u;
    const unsigned k = 1 + (h ^ (h >> 13)) % 250;
    return peer::rgba(k, 255 - k, 1 + (k * 7) % 250);
}

// pattern moved by (dx, dy): our pixel (x, y) is the pattern's (x - dx, y - dy).
Image pattern(int width, int height, int dx = 0, int dy = 0, int darker = 0) {
    Image im{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Colour c = pattern_colour(x - dx, y - dy);
            im.pixels.push_back(c - peer::rgba(darker, darker, darker, 0));
        }
    return im;
}

double agreement(const Image& peer_image, const Image& ours, int stride = 1, int tolerance = 0,
                 long long* counted = nullptr) {
    auto p = peer::image_rows(peer_image);
    auto o = peer::image_rows(ours);
    peer::Agreement a;
    std::string error;
    EXPECT_TRUE(peer::agreement_within_one_pixel(*p, *o, stride, tolerance, &a, &error)) << error;
    if (counted) *counted = a.peer_pixels;
    return a.percent();
}

TEST(PeerAgreement, WithinOnePixelAndNoFurther) {
    const struct {
        int dx, dy;
        bool agrees;
    } cases[] = {{0, 0, true},   {1, 0, true},   {0, -1, true}, {1, 1, true},  {-1, 1, true},
                 {2, 0, false},  {0, 2, false},  {-2, -2, false}, {2, 1, false}, {1, -2, false}};
    const Image peer_image = pattern(120, 90);
    for (const auto& c : cases) {
        const double percent = agreement(peer_image, pattern(120, 90, c.dx, c.dy));
        // Moved, the peer's edge has no pixel of ours beside it.
        if (c.agrees)
            EXPECT_GE(percent, 98.0) << c.dx << "," << c.dy;
        else
            EXPECT_LT(percent, 10.0) << c.dx << "," << c.dy;
    }
}

// The peer drew our grid every 5 pixels: its pixel (i, j) is our pixel
// (5 i + 2, 5 j + 2), two pixels from the block's corner.
TEST(PeerAgreement, EveryFewPixelsOnTheirCentres) {
    const Image ours = pattern(103, 51);
    for (int offset : {2, 0}) {
        Image sampled{103 / 5, 51 / 5, {}};
        for (int j = 0; j < sampled.height; ++j)
            for (int i = 0; i < sampled.width; ++i)
                sampled.pixels.push_back(pattern_colour(5 * i + offset, 5 * j + offset));
        const double percent = agreement(sampled, ours, 5);
        if (offset == 2)
            EXPECT_EQ(percent, 100.0);
        else
            EXPECT_LT(percent, 10.0);
    }
    auto p = peer::image_rows(pattern(21, 11));
    auto o = peer::image_rows(ours);
    peer::Agreement a;
    std::string error;
    EXPECT_FALSE(peer::agreement_within_one_pixel(*p, *o, 5, 0, &a, &error));
    EXPECT_NE(error.find("every 5 pixels 20 x 10"), std::string::npos) << error;
    EXPECT_FALSE(peer::agreement_within_one_pixel(*p, *o, 4, 0, &a, &error));

    const peer::Grid grid{100.0, 500.0, 2.0, -2.0, 10001, 4000};
    EXPECT_EQ(peer::stride_for(grid, 40.1e6), 1);
    EXPECT_EQ(peer::stride_for(grid, 40e6 - 1), 3);
    EXPECT_EQ(peer::stride_for(grid, 1e6), 7);
    const peer::Grid coarse = peer::strided(grid, 3);
    EXPECT_EQ(coarse.width, 3333);
    EXPECT_EQ(coarse.height, 1333);
    EXPECT_EQ(coarse.xsize, 6.0);
    EXPECT_EQ(coarse.ysize, -6.0);
    EXPECT_EQ(coarse.ulx, 100.0);
    EXPECT_EQ(coarse.uly, 500.0);
}

// Pixels the peer has no chart in are not counted; ours without chart match
// nothing, whatever their colour.
TEST(PeerAgreement, ChartPixelsOnly) {
    Image peer_image = pattern(60, 40), ours = pattern(60, 40);
    for (int x = 0; x < 60; ++x) {
        peer_image.pixels[x] &= ~0xFFu;           // the peer's top row: no chart
        ours.pixels[60 * 39 + x] &= ~0xFFu;       // our bottom row: no chart
    }
    long long counted = 0;
    const double percent = agreement(peer_image, ours, 1, 0, &counted);
    EXPECT_EQ(counted, 60 * 39);
    // The peer's bottom row finds its colours only there.
    EXPECT_NEAR(percent, 100.0 * 38 / 39, 0.5);
}

TEST(PeerAgreement, ColoursOneStepApartOnlyWithTheTolerance) {
    const Image peer_image = pattern(50, 50), ours = pattern(50, 50, 0, 0, 1);
    EXPECT_LT(agreement(peer_image, ours, 1, 0), 10.0);
    EXPECT_EQ(agreement(peer_image, ours, 1, 1), 100.0);
    EXPECT_LT(agreement(peer_image, pattern(50, 50, 0, 0, 2), 1, 1), 10.0);
}

TEST(PeerExtent, SidesBeyondOursAndTheAreaInOurPixels) {
    const peer::Grid ours{1000.0, 2000.0, 10.0, -10.0, 100, 50};
    const struct {
        peer::Grid own;
        double west, east, north, south, area_ratio;
    } cases[] = {
        {{1000.0, 2000.0, 10.0, -10.0, 100, 50}, 0, 0, 0, 0, 1.0},
        {{1020.0, 1990.0, 10.0, -10.0, 90, 40}, -2, -8, -1, -9, 5000.0 / 3600},
        {{970.0, 2000.0, 10.0, -10.0, 103, 50}, 3, 0, 0, 0, 100.0 / 103},
        {{1000.0, 2045.0, 5.0, -5.0, 200, 109}, 0, 0, 4.5, 0, 5000.0 / (100 * 54.5)},
    };
    for (const auto& c : cases) {
        const peer::ExtentFit f = peer::extent_fit(ours, c.own);
        EXPECT_NEAR(f.west, c.west, 1e-9);
        EXPECT_NEAR(f.east, c.east, 1e-9);
        EXPECT_NEAR(f.north, c.north, 1e-9);
        EXPECT_NEAR(f.south, c.south, 1e-9);
        EXPECT_NEAR(f.area_ratio, c.area_ratio, 1e-9);
        EXPECT_DOUBLE_EQ(f.worst(), std::max({c.west, c.east, c.north, c.south}));
    }
}

// A palette TIFF of 40 x 30 pixels, index (x + y) mod 4, as a 16-bit
// colour map of value x 257.
const int kIndexColours[4][3] = {{0, 0, 0}, {255, 255, 255}, {219, 73, 150}, {114, 1, 254}};

void write_palette_tiff(const std::string& path) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 30);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<uint16_t> map[3];
    for (int band = 0; band < 3; ++band) {
        map[band].assign(256, 0);
        for (int k = 0; k < 4; ++k) map[band][k] = static_cast<uint16_t>(kIndexColours[k][band] * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    std::vector<uint8_t> line(40);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) line[x] = static_cast<uint8_t>((x + y) % 4);
        ASSERT_EQ(TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(y), 0), 1);
    }
    TIFFClose(tif);
}

// gdal_translate gives the TIFF its grid and system; we read back GDAL's
// grid, colours and code, then gdalwarp draws it onto a larger grid of the
// same system: its own pixels agree, the rest has no chart.
TEST(PeerGdal, PaletteTiffsCodesAndTheAlphaBandAsGdalWritesThem) {
    if (!sweep::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    write_palette_tiff(dir.file("plain.tif"));
    std::string error;
    EXPECT_EQ(peer::geotiff_epsg(dir.file("plain.tif"), &error), 0);
    EXPECT_NE(error.find("no GeoTIFF key directory"), std::string::npos) << error;

    const struct {
        int epsg;
        double ulx, uly, size;
    } cases[] = {{32618, 400000, 4000000, 10}, {3395, -8400000, 4300000, 10}, {4326, -76, 36, 0.001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epsg);
        const std::string coded = dir.file("coded.tif"), system = "EPSG:" + std::to_string(c.epsg);
        std::remove(coded.c_str());
        const vt::RunResult r = vt::run_program(
            {"/usr/bin/gdal_translate", "-q", "-a_srs", system, "-a_ullr", std::to_string(c.ulx),
             std::to_string(c.uly), std::to_string(c.ulx + 40 * c.size),
             std::to_string(c.uly - 30 * c.size), dir.file("plain.tif"), coded});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(peer::geotiff_epsg(coded, &error), c.epsg) << error;

        peer::GdalInfo info;
        ASSERT_TRUE(peer::gdal_info(coded, &info, &error)) << error;
        ASSERT_TRUE(info.has_grid);
        EXPECT_NEAR(info.grid.ulx, c.ulx, 1e-9);
        EXPECT_NEAR(info.grid.uly, c.uly, 1e-9);
        EXPECT_NEAR(info.grid.xsize, c.size, 1e-12);
        EXPECT_EQ(info.grid.width, 40);
        EXPECT_EQ(info.grid.height, 30);
        auto rows = peer::open_palette_tiff(coded, &error);
        ASSERT_TRUE(rows) << error;
        std::vector<Colour> row;
        ASSERT_TRUE(rows->row(0, &row, &error));
        ASSERT_TRUE(rows->row(1, &row, &error));
        for (int x = 0; x < 4; ++x) {
            const int* rgb = kIndexColours[(x + 1) % 4];
            EXPECT_EQ(row[x], peer::rgba(rgb[0], rgb[1], rgb[2])) << x;
        }

        // Ten pixels more on every side.
        peer::Grid larger = info.grid;
        larger.ulx -= 10 * c.size;
        larger.uly += 10 * c.size;
        larger.width += 20;
        larger.height += 20;
        ASSERT_TRUE(peer::gdalwarp_onto(coded, system, larger, dir.file("warped.tif"), "", &error))
            << error;
        auto warped = peer::open_palette_tiff(dir.file("warped.tif"), &error);
        ASSERT_TRUE(warped) << error;
        // Ours: the same raster inside the larger grid.
        Image ours{60, 50, std::vector<Colour>(60 * 50, 0)};
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const int* rgb = kIndexColours[(x + y) % 4];
                ours.pixels[static_cast<size_t>(y + 10) * 60 + x + 10] = peer::rgba(rgb[0], rgb[1], rgb[2]);
            }
        auto our_rows = peer::image_rows(ours);
        peer::Agreement a;
        ASSERT_TRUE(peer::agreement_within_one_pixel(*warped, *our_rows, 1, 0, &a, &error)) << error;
        EXPECT_EQ(a.peer_pixels, 40 * 30);
        EXPECT_EQ(a.matched, 40 * 30);

        peer::Grid own;
        ASSERT_TRUE(peer::gdalwarp_own_grid(coded, system, c.size, -c.size, dir.file("own.vrt"), &own,
                                            &error))
            << error;
        EXPECT_LE(peer::extent_fit(info.grid, own).worst(), 0.01);
    }
}

// The block of tiles put together as GDAL's MBTiles reader reads the file
// (with the extent of the tiles, not of the bounds).
TEST(PeerTiles, HighestLevelAsGdalReadsIt) {
    if (!sweep::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    ASSERT_EQ(write_sample_chart(dir.file("sample.kap"), SampleChartSpec()), 0);
    const std::string tiles = dir.file("sample.mbtiles");
    const vt::RunResult made = vt::run_program({vt::vorenza_bin(), "-m", "-o", tiles, dir.file("sample.kap")});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string error;
    peer::TileBlock block;
    ASSERT_TRUE(peer::highest_zoom_block(tiles, &block, &error)) << error;
    EXPECT_EQ(block.width % 256, 0);
    EXPECT_EQ(block.row0 % 256, 0);

    const std::string gdal = dir.file("gdal.tif");
    const vt::RunResult r = vt::run_program({"/usr/bin/gdal_translate", "-q", "-oo", "USE_BOUNDS=NO",
                                             "-co", "INTERLEAVE=PIXEL", tiles, gdal});
    ASSERT_EQ(r.status, 0) << r.err;
    peer::GdalInfo info;
    ASSERT_TRUE(peer::gdal_info(gdal, &info, &error)) << error;
    const peer::Grid grid = peer::web_mercator_grid(block);
    EXPECT_EQ(info.grid.width, grid.width);
    EXPECT_EQ(info.grid.height, grid.height);
    EXPECT_NEAR(info.grid.ulx, grid.ulx, 1e-6);
    EXPECT_NEAR(info.grid.uly, grid.uly, 1e-6);
    EXPECT_NEAR(info.grid.xsize, grid.xsize, 1e-9);

    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);  // GDAL's own tags
    TIFF* tif = TIFFOpen(gdal.c_str(), "r");
    TIFFSetWarningHandler(warnings);
    ASSERT_NE(tif, nullptr);
    uint16_t samples = 0;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    ASSERT_EQ(samples, 4);
    auto ours = peer::open_tile_block(tiles, block, &error);
    ASSERT_TRUE(ours) << error;
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    std::vector<Colour> row;
    long long opaque = 0, differ = 0;
    for (int y = 0; y < block.height; ++y) {
        ASSERT_GE(TIFFReadScanline(tif, line.data(), static_cast<uint32_t>(y), 0), 0);
        ASSERT_TRUE(ours->row(y, &row, &error)) << error;
        for (int x = 0; x < block.width; ++x) {
            const uint8_t* p = &line[static_cast<size_t>(x) * 4];
            const Colour theirs = peer::rgba(p[0], p[1], p[2], p[3]);
            opaque += p[3] != 0;
            differ += p[3] == 0 ? peer::alpha_of(row[x]) != 0 : theirs != row[x];
        }
    }
    TIFFClose(tif);
    EXPECT_GT(opaque, block.width * block.height / 4);
    EXPECT_EQ(differ, 0);
}

}  // namespace
