// Every shared chart made into map tiles (-m, its default levels): the
// highest level put together against gdalwarp's image of the chart on the
// same Web Mercator pixels, cut to the chart's outline (its PLY records) as
// our tiles are. The optimised build only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "reproject/context.h"
#include "peer/peer_compare.h"
#include "support/test_support.h"
#include "sweep/known_faults.h"
#include "sweep/sweep_support.h"

namespace {

using namespace sweep;

constexpr double kMinAgreement = 97.0;  // percent of gdalwarp's pixels inside the outline
// The highest level of 14771_1 is 19456 pixels square: gdalwarp draws the
// block every few pixels beyond this.
constexpr double kMaxComparedPixels = 16e6;

// The chart's PLY outline as a GeoJSON polygon, or "" when it has none.
std::string outline_geojson(const std::string& chart) {
    BSBimage image;
    const int status = BSB_open(chart, &image, Context{});
    if (status != 0) return "";
    std::vector<std::pair<double, double>> points;  // longitude, latitude
    for (const std::string& r : BSB_records(image)) {
        int n = 0;
        double lat = 0, lon = 0;
        if (std::sscanf(r.c_str(), "PLY/%d,%lf,%lf", &n, &lat, &lon) == 3) points.emplace_back(lon, lat);
    }
    BSB_close(&image);
    if (points.size() < 3) return "";
    points.push_back(points.front());
    std::string ring;
    for (const auto& [lon, lat] : points) {
        char text[80];
        std::snprintf(text, sizeof text, "%s[%.10f,%.10f]", ring.empty() ? "" : ",", lon, lat);
        ring += text;
    }
    return "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{},"
           "\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[" +
           ring + "]]}}]}\n";
}

class TileSweep : public testing::TestWithParam<const char*> {};

TEST_P(TileSweep, HighestLevelAgainstGdalwarp) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sweep runs in the optimised build";
#endif
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    const std::string name = GetParam();
    const std::string chart = chart_path(name);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string tiles = dir.file("tiles.mbtiles");
    const vt::RunResult run = vt::run_program({vt::vorenza_bin(), "-m", "-o", tiles, chart});
    ASSERT_EQ(run.status, 0) << run.err;

    std::string error;
    peer::TileBlock block;
    ASSERT_TRUE(peer::highest_zoom_block(tiles, &block, &error)) << error;
    const peer::Grid grid = peer::web_mercator_grid(block);
    const int stride = peer::stride_for(grid, kMaxComparedPixels);
    const std::string outline = outline_geojson(chart);
    ASSERT_FALSE(outline.empty()) << "every shared chart has a PLY outline";
    vt::write_file(dir.file("outline.geojson"), outline);
    const std::string peer_tif = dir.file("gdalwarp.tif");
    ASSERT_TRUE(peer::gdalwarp_onto(chart, "EPSG:3857", peer::strided(grid, stride), peer_tif,
                                    dir.file("outline.geojson"), &error))
        << error;

    auto peer_rows = peer::open_palette_tiff(peer_tif, &error);
    ASSERT_TRUE(peer_rows) << error;
    auto our_rows = peer::open_tile_block(tiles, block, &error);
    ASSERT_TRUE(our_rows) << error;
    peer::Agreement agreement;
    ASSERT_TRUE(peer::agreement_within_one_pixel(*peer_rows, *our_rows, stride, 0, &agreement, &error))
        << error;

    char row[200];
    std::snprintf(row, sizeof row, "%s | tiles, zoom %d | %.2f %% | - | - | - | %d x %d%s", name.c_str(),
                  block.zoom, agreement.percent(), block.width, block.height,
                  stride > 1 ? (" every " + std::to_string(stride)).c_str() : "");
    table_row(row);
    Findings found;
    if (agreement.percent() >= kMinAgreement)
        found.pass(kAgrees);
    else
        found.fail(kAgrees, std::to_string(agreement.matched) + " of gdalwarp's " +
                                std::to_string(agreement.peer_pixels) + " pixels inside the outline");
    judge(name, 0, found);
}

INSTANTIATE_TEST_SUITE_P(Charts, TileSweep,
                         testing::Values("11361_2", "11370_2", "12205_12", "14771_1", "14982_1",
                                         "16004_1", "NZ61401"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
