// Shared charts made palette GeoTIFFs by gdalwarp (in their UTM zones, in
// degrees, in feet), then converted by us into other systems, each output
// against gdalwarp's image of the same GeoTIFF on our grid: colours within
// one pixel, and gdalwarp's own extent inside ours. A GeoTIFF's grid is
// exact, so the agreement asked is stricter than the charts' sweep. The
// optimised build only.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "peer/peer_compare.h"
#include "support/test_support.h"
#include "sweep/sweep_support.h"

namespace {

using namespace sweep;

constexpr double kMinAgreement = 99.0;  // percent of gdalwarp's pixels
constexpr double kExtentSlack = 2.0;    // our pixels on each side
constexpr double kMaxComparedPixels = 16e6;

struct Case {
    const char* chart;
    const char* utm;     // the GeoTIFF's system
    const char* system;  // ours
};

constexpr Case kCases[] = {
    {"11361_2", "EPSG:32616", "EPSG:3395"},  {"11361_2", "EPSG:32616", "EPSG:4326"},
    {"12205_12", "EPSG:32618", "EPSG:3395"}, {"12205_12", "EPSG:32618", "EPSG:26918"},
    {"11370_2", "EPSG:32615", "EPSG:5070"},  {"NZ61401", "EPSG:32759", "EPSG:2193"},
    // A GeoTIFF in degrees, and one in US survey feet.
    {"11361_2", "EPSG:4326", "EPSG:32616"},  {"11361_2", "EPSG:3452", "EPSG:32615"},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.chart << " in " << c.utm << " to " << c.system;
}

class GeoTiffSweep : public testing::TestWithParam<Case> {};

TEST_P(GeoTiffSweep, AgainstGdalwarp) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sweep runs in the optimised build";
#endif
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    const Case c = GetParam();
    const std::string chart = chart_path(c.chart);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string tif = dir.file("chart.tif");
    const vt::RunResult made = vt::run_program({"/usr/bin/gdalwarp", "-q", "-t_srs", c.utm, "-r",
                                                "near", "-dstnodata", "255", chart, tif});
    ASSERT_EQ(made.status, 0) << made.err;

    const std::string ours = dir.file("ours.tif");
    const vt::RunResult run =
        vt::run_program({vt::vorenza_bin(), "-q", "-t", "-s", c.system, "-o", ours, tif});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    peer::GdalInfo info;
    ASSERT_TRUE(peer::gdal_info(ours, &info, &error)) << error;
    ASSERT_TRUE(info.has_grid);
    const peer::Grid& grid = info.grid;

    peer::Grid own;
    ASSERT_TRUE(peer::gdalwarp_own_grid(tif, c.system, grid.xsize, grid.ysize,
                                        dir.file("own.vrt"), &own, &error))
        << error;
    const peer::ExtentFit fit = peer::extent_fit(grid, own);
    EXPECT_LE(fit.worst(), kExtentSlack)
        << "gdalwarp's extent reaches beyond ours by " << fit.west << " px west, " << fit.east
        << " east, " << fit.north << " north, " << fit.south << " south";

    const int stride = peer::stride_for(grid, kMaxComparedPixels);
    const std::string peer_tif = dir.file("gdalwarp.tif");
    ASSERT_TRUE(
        peer::gdalwarp_onto(tif, c.system, peer::strided(grid, stride), peer_tif, "", &error))
        << error;
    auto peer_rows = peer::open_palette_tiff(peer_tif, &error);
    ASSERT_TRUE(peer_rows) << error;
    auto our_rows = peer::open_palette_tiff(ours, &error);
    ASSERT_TRUE(our_rows) << error;
    peer::Agreement agreement;
    ASSERT_TRUE(
        peer::agreement_within_one_pixel(*peer_rows, *our_rows, stride, 0, &agreement, &error))
        << error;
    EXPECT_GT(agreement.peer_pixels, 0);
    EXPECT_GE(agreement.percent(), kMinAgreement);
    std::printf("[ figures  ] %s in %s to %s: %.2f %% of gdalwarp's %lld pixels, extent %.1f px, "
                "%d x %d%s\n",
                c.chart, c.utm, c.system, agreement.percent(), agreement.peer_pixels, fit.worst(),
                grid.width, grid.height,
                stride > 1 ? (" every " + std::to_string(stride)).c_str() : "");
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name =
        std::string(info.param.chart) + "_in_" + info.param.utm + "_to_" + info.param.system;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Charts, GeoTiffSweep, testing::ValuesIn(kCases), case_name);

}  // namespace
