// GeoTIFF charts made by GDAL from a shared chart, converted as charts are:
// into another system as gdalwarp draws them, into a Mercator KAP chart that
// GDAL places and our reader converts back, an RGB one into a KAP chart in
// its own system, and the files and systems that are refused.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "reproject/quantise.h"
#include "support/test_support.h"
#include "warp_compare.h"

namespace {

const std::string kChart = "11361_2.KAP";

std::string chart_path() { return vt::shared_dir() + "/charts/" + kChart; }

vt::RunResult gdal(std::vector<std::string> args) {
    args[0] = "/usr/bin/" + args[0];
    return vt::run_program(args);
}

vt::RunResult vorenza(std::vector<std::string> args) {
    args.insert(args.begin(), vt::vorenza_bin());
    return vt::run_program(args);
}

// The chart as gdalwarp makes a palette GeoTIFF of it in UTM zone 16, 255
// (no data) outside.
std::string palette_geotiff(vt::TempDir& dir) {
    const std::string tif = dir.file("chart.tif");
    const vt::RunResult r = gdal({"gdalwarp", "-q", "-t_srs", "EPSG:32616", "-r", "near",
                                  "-dstnodata", "255", chart_path(), tif});
    EXPECT_EQ(r.status, 0) << r.err;
    return tif;
}

#define NEED_GDAL_AND_CHART()                                                        \
    do {                                                                             \
        if (!vt::file_exists(chart_path())) GTEST_SKIP() << "no chart " << kChart;   \
        if (!looptest::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";        \
    } while (0)

// Lines of text, each with what it holds.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// x y per line out of gdaltransform.
std::vector<std::array<double, 2>> gdal_positions(const std::vector<std::string>& args,
                                                  const std::string& points) {
    std::vector<std::string> argv = {"/usr/bin/gdaltransform"};
    argv.insert(argv.end(), args.begin(), args.end());
    const vt::RunResult r = vt::run_program(argv, points);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::array<double, 2>> out;
    for (const std::string& l : lines_of(r.out)) {
        double x = 0, y = 0;
        if (std::sscanf(l.c_str(), "%lf %lf", &x, &y) == 2) out.push_back({x, y});
    }
    return out;
}

TEST(GeoTiffChart, PaletteGeoTiffConvertsWithinGdalwarpsPixels) {
    NEED_GDAL_AND_CHART();
    vt::TempDir dir;
    const std::string tif = palette_geotiff(dir);
    for (const char* system : {"EPSG:3395", "EPSG:32615"}) {
        const std::string ours_tif = dir.file("ours.tif"), gdal_tif = dir.file("gdal.tif");
        const vt::RunResult run = vorenza({"-q", "-t", "-s", system, "-o", ours_tif, tif});
        ASSERT_EQ(run.status, 0) << system << ": " << run.err;
        warpcmp::Image ours, peer;
        ASSERT_TRUE(warpcmp::read_palette_tiff(ours_tif, &ours));
        const warpcmp::Grid grid = warpcmp::grid_of(ours_tif, ours);
        const vt::RunResult warp = warpcmp::warp_onto(tif, system, grid, gdal_tif);
        ASSERT_EQ(warp.status, 0) << warp.err;
        ASSERT_TRUE(warpcmp::read_palette_tiff(gdal_tif, &peer));
        const warpcmp::Agreement a = warpcmp::agreement(ours, peer);
        EXPECT_GT(a.chart_pixels, 1000000) << system;
        EXPECT_GE(a.fraction(), 0.995) << system << ": " << a.matched << " of " << a.chart_pixels;
        double dx = 0, dy = 0;
        ASSERT_TRUE(warpcmp::drawing_offset(ours, peer, &dx, &dy)) << system;
        EXPECT_LE(std::hypot(dx, dy), 0.6) << system << ": gdalwarp draws it " << dx << ", " << dy;
        std::printf("[ figures  ] %s: %.4f of gdalwarp's pixels within 1 px, offset %.2f, "
                    "%.2f px\n",
                    system, a.fraction(), dx, dy);
    }
}

TEST(GeoTiffChart, MercatorKapIsPlacedByGdalAndConvertsBack) {
    NEED_GDAL_AND_CHART();
    vt::TempDir dir;
    const std::string tif = palette_geotiff(dir);
    const std::string kap = dir.file("chart_merc.kap"), grid_tif = dir.file("grid.tif");
    ASSERT_EQ(vorenza({"-q", "-s", "EPSG:3395", "-o", kap, tif}).status, 0);
    // The same conversion as a TIFF gives the KAP chart's grid in its world file.
    ASSERT_EQ(vorenza({"-q", "-t", "-s", "EPSG:3395", "-o", grid_tif, tif}).status, 0);
    warpcmp::Image grid_image;
    ASSERT_TRUE(warpcmp::read_palette_tiff(grid_tif, &grid_image));
    const warpcmp::Grid grid = warpcmp::grid_of(grid_tif, grid_image);

    const looptest::GdalInfo info = looptest::gdal_info(kap);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.driver, "BSB");
    EXPECT_EQ(info.width, grid.width);
    EXPECT_EQ(info.height, grid.height);
    const std::string text = gdal({"gdalinfo", kap}).out;
    EXPECT_NE(text.find("GCP[ 15]"), std::string::npos) << "16 reference points";
    EXPECT_EQ(text.find("GCP[ 16]"), std::string::npos);
    EXPECT_NE(text.find("BSB_CUTLINE=POLYGON"), std::string::npos) << "the outline";

    // GDAL's place of pixel centres across the chart against ours, in
    // output pixels (GDAL counts a REF pixel from its corner: half a pixel).
    std::string points;
    std::vector<std::array<double, 2>> pixels;
    for (int j = 0; j <= 4; ++j)
        for (int i = 0; i <= 4; ++i) {
            const double c = std::round(i * (grid.width - 1) / 4.0);
            const double r = std::round(j * (grid.height - 1) / 4.0);
            pixels.push_back({c, r});
            points += std::to_string(c + 0.5) + " " + std::to_string(r + 0.5) + "\n";
        }
    const auto placed = gdal_positions({"-t_srs", "EPSG:3395", kap}, points);
    ASSERT_EQ(placed.size(), pixels.size());
    double worst = 0.0;
    for (size_t k = 0; k < pixels.size(); ++k) {
        const double x = grid.ulx + pixels[k][0] * grid.xsize;
        const double y = grid.uly + pixels[k][1] * grid.ysize;
        worst = std::max(worst, std::hypot((placed[k][0] - x) / grid.xsize,
                                           (placed[k][1] - y) / grid.ysize));
    }
    EXPECT_LE(worst, 1.0);
    std::printf("[ figures  ] GDAL places the Mercator KAP within %.3f px of our grid\n", worst);

    // Our reader converts it back to the GeoTIFF's system, where gdalwarp
    // draws the GeoTIFF itself.
    const std::string back = dir.file("back.tif"), peer_tif = dir.file("peer.tif");
    const vt::RunResult run = vorenza({"-q", "-t", "-s", "EPSG:32616", "-o", back, kap});
    ASSERT_EQ(run.status, 0) << run.err;
    warpcmp::Image ours, peer;
    ASSERT_TRUE(warpcmp::read_palette_tiff(back, &ours));
    const warpcmp::Grid back_grid = warpcmp::grid_of(back, ours);
    ASSERT_EQ(warpcmp::warp_onto(tif, "EPSG:32616", back_grid, peer_tif).status, 0);
    ASSERT_TRUE(warpcmp::read_palette_tiff(peer_tif, &peer));
    const warpcmp::Agreement a = warpcmp::agreement(ours, peer);
    EXPECT_GE(a.fraction(), 0.99) << a.matched << " of " << a.chart_pixels;
    std::printf("[ figures  ] back in UTM: %.4f of the GeoTIFF's pixels within 1 px\n",
                a.fraction());
}

// In the GeoTIFF's own system its grid is kept and its pixels pass as they
// are (but for the warning stamp).
TEST(GeoTiffChart, OwnSystemKeepsTheGridAndThePixels) {
    NEED_GDAL_AND_CHART();
    vt::TempDir dir;
    const std::string tif = palette_geotiff(dir), out = dir.file("same.tif");
    const vt::RunResult run = vorenza({"-t", "-s", "EPSG:32616", "-o", out, tif});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the output keeps the chart's own grid"), std::string::npos);
    warpcmp::Image ours, source;
    ASSERT_TRUE(warpcmp::read_palette_tiff(out, &ours));
    ASSERT_TRUE(warpcmp::read_palette_tiff(tif, &source));
    const looptest::GdalInfo info = looptest::gdal_info(tif);
    const warpcmp::Grid grid = warpcmp::grid_of(out, ours);
    ASSERT_EQ(ours.width, source.width);
    ASSERT_EQ(ours.height, source.height);
    EXPECT_NEAR(grid.ulx, info.gt[0] + info.gt[1] / 2, 1e-6);
    EXPECT_NEAR(grid.uly, info.gt[3] + info.gt[5] / 2, 1e-6);
    EXPECT_NEAR(grid.xsize, info.gt[1], 1e-9);
    long differ = 0;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            if (!(x < 1015 && y < 89) &&
                ours.colours[ours.at(x, y)] != source.colours[source.at(x, y)])
                ++differ;
    EXPECT_EQ(differ, 0);
}

// RGB samples as GDAL reads them, three bytes a pixel.
std::string rgb_pixels(const std::string& path, vt::TempDir& dir, bool expand) {
    const std::string envi = dir.file(expand ? "expanded.envi" : "rgb.envi");
    std::vector<std::string> args = {"gdal_translate", "-q", "-of", "ENVI", "-co",
                                     "INTERLEAVE=BIP"};
    if (expand) args.insert(args.end(), {"-expand", "rgb"});
    args.insert(args.end(), {path, envi});
    EXPECT_EQ(gdal(args).status, 0);
    return vt::read_file(envi);
}

TEST(GeoTiffChart, RgbGeoTiffAsKapInItsOwnSystem) {
    NEED_GDAL_AND_CHART();
    vt::TempDir dir;
    const std::string tif = palette_geotiff(dir);
    // Resampled bilinearly, its colours blend: far more than a chart holds.
    const std::string rgb = dir.file("rgb.tif"), blended = dir.file("blended.tif");
    ASSERT_EQ(gdal({"gdal_translate", "-q", "-expand", "rgb", tif, rgb}).status, 0);
    ASSERT_EQ(gdal({"gdalwarp", "-q", "-r", "bilinear", "-tr", "3", "3", rgb, blended}).status, 0);
    const std::string kap = dir.file("blended.kap");
    const vt::RunResult run = vorenza({"-s", "EPSG:32616", "-o", kap, blended});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("its colours quantised to 127"), std::string::npos) << run.err;

    // The same grid: GDAL's of the GeoTIFF, as the ARC record and our reader
    // give it (pixel centres).
    const looptest::GdalInfo source = looptest::gdal_info(blended);
    const vt::RunResult dump = vt::run_program({vt::tool_bin("kapdump"), kap});
    ASSERT_EQ(dump.status, 0) << dump.err;
    double ulx = 0, uly = 0, xsize = 0, ysize = 0;
    int ncols = 0, nrows = 0;
    for (const std::string& l : lines_of(dump.out)) {
        std::sscanf(l.c_str(), "ulx: %lf", &ulx);
        std::sscanf(l.c_str(), "uly: %lf", &uly);
        std::sscanf(l.c_str(), "xsize: %lf", &xsize);
        std::sscanf(l.c_str(), "ysize: %lf", &ysize);
        std::sscanf(l.c_str(), "ncols: %d", &ncols);
        std::sscanf(l.c_str(), "nrows: %d", &nrows);
    }
    EXPECT_EQ(ncols, source.width);
    EXPECT_EQ(nrows, source.height);
    EXPECT_NEAR(ulx, source.gt[0] + source.gt[1] / 2, 1e-5);
    EXPECT_NEAR(uly, source.gt[3] + source.gt[5] / 2, 1e-5);
    EXPECT_EQ(xsize, source.gt[1]);
    EXPECT_EQ(ysize, source.gt[5]);

    // At most 127 colours in the raster, each within 3 of the GeoTIFF's on
    // average (the warning stamp's corner left out).
    const std::string ours = rgb_pixels(kap, dir, true);
    const std::string theirs = rgb_pixels(blended, dir, false);
    ASSERT_EQ(ours.size(), theirs.size());
    ASSERT_EQ(ours.size(), static_cast<size_t>(ncols) * nrows * 3);
    std::vector<bool> seen(1 << 24, false);
    long long colours = 0, pixels = 0;
    double sum = 0.0;
    for (int y = 0; y < nrows; ++y)
        for (int x = 0; x < ncols; ++x) {
            const size_t at = (static_cast<size_t>(y) * ncols + x) * 3;
            const auto u = [](char c) { return static_cast<uint8_t>(c); };
            const RgbColour a{u(ours[at]), u(ours[at + 1]), u(ours[at + 2])};
            const RgbColour b{u(theirs[at]), u(theirs[at + 1]), u(theirs[at + 2])};
            const size_t key = (size_t{a.r} << 16) | (size_t{a.g} << 8) | a.b;
            if (!seen[key]) {
                seen[key] = true;
                ++colours;
            }
            if (x < 1015 && y < 89) continue;
            sum += colour_difference(a, b);
            ++pixels;
        }
    EXPECT_LE(colours, 127);
    const double mean = sum / static_cast<double>(pixels);
    EXPECT_LE(mean, 3.0);
    std::printf("[ figures  ] RGB GeoTIFF as KAP: %lld colours, mean colour difference %.3f\n",
                colours, mean);
}

// Each refusal is a line that says why, with a failure status and no output.
TEST(GeoTiffChart, RefusalsSayWhyAndWriteNothing) {
    NEED_GDAL_AND_CHART();
    vt::TempDir dir;
    const std::string tif = palette_geotiff(dir);
    // A TIFF without GeoTIFF tags, alone and with a world file.
    const std::string bare = dir.file("bare.tif"), world = dir.file("world.tif");
    ASSERT_EQ(gdal({"gdal_translate", "-q", "-co", "PROFILE=BASELINE", tif, bare}).status, 0);
    ASSERT_EQ(gdal({"gdal_translate", "-q", "-co", "PROFILE=BASELINE", "-co", "TFW=YES", tif,
                    world}).status,
              0);
    vt::write_file(dir.file("text.tif"), "VER/3.0\r\nnot a TIFF at all\r\n");
    const struct {
        const char* label;
        std::vector<std::string> args;
        std::string input;
        const char* said;
    } cases[] = {
        {"a projection KAP readers do not know",
         {"-s", "+proj=aea +lat_1=28 +lat_2=30 +lat_0=29 +lon_0=-89 +datum=WGS84"}, tif,
         "a KAP chart cannot be made in Albers"},
        {"nothing places it", {"-s", "EPSG:32616"}, bare, "nothing places its pixels"},
        {"a world file but no system", {"-s", "EPSG:32616"}, world, "name it"},
        {"a system the resolver cannot read",
         {"--source-system", "EPSG:999999", "-s", "EPSG:32616"}, world, "EPSG:999999"},
        {"not a TIFF", {"-s", "EPSG:32616"}, dir.file("text.tif"), "Refusing"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file("out.kap");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", out, c.input});
        const vt::RunResult r = vorenza(args);
        EXPECT_NE(r.status, 0) << c.label;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.label << ": " << r.err;
        // Quiet, nothing but the refusal (and the log's line for the chart
        // when it failed after it was opened); no KAP reader's words.
        args.insert(args.begin(), "-q");
        const vt::RunResult quiet = vorenza(args);
        EXPECT_EQ(quiet.err.find("BSB_open"), std::string::npos) << c.label << ": " << quiet.err;
        EXPECT_LE(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 2)
            << c.label << ": " << quiet.err;
        EXPECT_FALSE(vt::file_exists(out)) << c.label;
    }
    // Named, the world file's GeoTIFF converts.
    const std::string out = dir.file("named.kap");
    const vt::RunResult r =
        vorenza({"-q", "--source-system", "EPSG:32616", "-s", "EPSG:3395", "-o", out, world});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(vt::file_exists(out));
}

}  // namespace
