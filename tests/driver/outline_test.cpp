// Real charts into systems that turn them past a quarter turn, bow their
// edges or skew them, against gdalwarp's drawing of the same chart on the
// same grid: the output holds the chart, as much of it as gdalwarp finds,
// and not much else, drawn where gdalwarp draws it but for the half pixel of
// their conventions; and outputs that cannot hold the chart are refused.
//
// VORENZA_IDENTITY_BIN=/path/to/vorenza runs the conversions with another
// build of the program (to see its figures; its failures are expected).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "warp_compare.h"

namespace {

std::string program() {
    const char* other = std::getenv("VORENZA_IDENTITY_BIN");
    return other && *other ? other : vt::vorenza_bin();
}

struct SystemCase {
    const char* chart;
    const char* system;
    const char* why;  // what went wrong before
};

void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.chart << " to " << c.system; }

class ChartInSystem : public testing::TestWithParam<SystemCase> {};

TEST_P(ChartInSystem, HoldsTheChartAsGdalwarpDrawsIt) {
    const SystemCase& c = GetParam();
    const std::string chart = vt::shared_dir() + "/charts/" + c.chart;
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    if (!looptest::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    const std::string ours_tif = dir.file("ours.tif"), gdal_tif = dir.file("gdal.tif");
    const vt::RunResult run = vt::run_program({program(), "-s", c.system, "-t", "-o", ours_tif, chart});
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);

    warpcmp::Image ours, gdal;
    ASSERT_TRUE(warpcmp::read_palette_tiff(ours_tif, &ours));
    const warpcmp::Grid grid = warpcmp::grid_of(ours_tif, ours);
    const vt::RunResult warp = warpcmp::warp_onto(chart, c.system, grid, gdal_tif);
    ASSERT_EQ(warp.status, 0) << warp.err;
    ASSERT_TRUE(warpcmp::read_palette_tiff(gdal_tif, &gdal));
    const warpcmp::Agreement a = warpcmp::agreement(ours, gdal);

    // gdalwarp's own extent at our pixel size, and its own pixel count.
    warpcmp::Grid own, own_size;
    ASSERT_TRUE(warpcmp::gdal_own_grid(chart, c.system, &grid, dir, &own));
    ASSERT_TRUE(warpcmp::gdal_own_grid(chart, c.system, nullptr, dir, &own_size));
    const double px = grid.xsize, py = -grid.ysize;
    const double area = double(grid.width) * grid.height * px * py;
    const double own_area = double(own.width) * own.height * px * py;
    const double pixels = double(grid.width) * grid.height;
    const double own_pixels = double(own_size.width) * own_size.height;

    std::printf("%s to %s: %d x %d pixels, %.2f %% of gdalwarp's %ld chart pixels within 1 px, "
                "chart %.1f %% of the output, extent %.3f x gdalwarp's, pixels %.3f x, gdalwarp's "
                "extent beyond ours by %.2f %.2f %.2f %.2f px (W S E N)\n",
                c.chart, c.system, grid.width, grid.height, 100.0 * a.fraction(), a.chart_pixels,
                100.0 * warpcmp::chart_share(ours), area / own_area, pixels / own_pixels,
                (grid.west() - own.west()) / px, (grid.south() - own.south()) / py,
                (own.east() - grid.east()) / px, (own.north() - grid.north()) / py);
    SCOPED_TRACE(c.why);
    EXPECT_GT(a.chart_pixels, 100000);
    EXPECT_GE(a.fraction(), 0.96);
    EXPECT_LE(grid.west() - own.west(), 2 * px);
    EXPECT_LE(grid.south() - own.south(), 2 * py);
    EXPECT_LE(own.east() - grid.east(), 2 * px);
    EXPECT_LE(own.north() - grid.north(), 2 * py);
    EXPECT_LE(area / own_area, 1.35);
    EXPECT_LE(pixels / own_pixels, 1.35);
}

// Heavy (up to 140 megapixels each, gdalwarp included): the optimised
// build only; the sanitizer builds take the small skewed chart.
std::string case_name(const testing::TestParamInfo<SystemCase>& info) {
    std::string name = std::string(info.param.chart) + "_" + info.param.system;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(Charts, ChartInSystem,
                         testing::Values(SystemCase{"12205_12.KAP", "EPSG:5070",
                                                    "1.96 times gdalwarp's pixels"}),
                         case_name);
#else
INSTANTIATE_TEST_SUITE_P(
    Charts, ChartInSystem,
    testing::Values(
        SystemCase{"16004_1.KAP", "EPSG:3413", "all background, 730 km east of the chart"},
        SystemCase{"16004_1.KAP", "EPSG:3995", "all background"},
        SystemCase{"NZ61401.KAP", "EPSG:3031", "all background"},
        SystemCase{"16004_1.KAP", "EPSG:32606", "27 km of the lower edge cut off"},
        SystemCase{"12205_12.KAP", "EPSG:5070", "1.96 times gdalwarp's pixels"},
        SystemCase{"11370_2.KAP", "EPSG:32615", "the frame's corners: empty margins"},
        SystemCase{"14771_1.KAP", "EPSG:32618", "2.25 times the chart's pixels, margins"},
        SystemCase{"12205_12.KAP", "EPSG:3395", "1.24 times the chart's pixels a side"}),
    case_name);
#endif

// gdaltransform's output pixel of stored pixel positions (GDAL's pixel
// corners) of a chart, on our grid.
bool gdal_pixels_of(const std::string& chart, const std::string& srs, const warpcmp::Grid& g,
                    const std::vector<std::pair<double, double>>& stored,
                    std::vector<std::pair<double, double>>* out) {
    std::string input;
    for (const auto& [x, y] : stored) input += warpcmp::number(x) + " " + warpcmp::number(y) + "\n";
    const vt::RunResult r =
        vt::run_program({"/usr/bin/gdaltransform", "-t_srs", srs, "-order", "1", chart}, input);
    if (r.status != 0) return false;
    std::istringstream in(r.out);
    double X = 0, Y = 0, Z = 0;
    while (in >> X >> Y >> Z) out->emplace_back((X - g.ulx) / g.xsize, (Y - g.uly) / g.ysize);
    return out->size() == stored.size();
}

struct PlacementCase {
    const char* chart;
    const char* system;
};

class ReferencePointPlacement : public testing::TestWithParam<PlacementCase> {};

// A REF point is the centre of its pixel here and its pixel's upper-left
// corner to GDAL, so gdalwarp (fitting the REF points as this program does,
// -order 1) draws every chart half a chart pixel right of and below our
// drawing, skewed charts as the others, to within half an output pixel (the
// header's grid of 12205_12, which it keeps, lies 0.4 px from the grid
// fitted to all its REF points). The skewed charts' REF points were turned
// to whole pixels, which put their drawing 1.4 px from that on 12205_12.
TEST_P(ReferencePointPlacement, HalfAPixelFromGdalwarpsOnEveryChart) {
    const PlacementCase& c = GetParam();
    const std::string chart = vt::shared_dir() + "/charts/" + c.chart;
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    if (!looptest::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    const std::string ours_tif = dir.file("ours.tif"), gdal_tif = dir.file("gdal.tif");
    const vt::RunResult run = vt::run_program({program(), "-s", c.system, "-t", "-o", ours_tif, chart});
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
    warpcmp::Image ours, gdal;
    ASSERT_TRUE(warpcmp::read_palette_tiff(ours_tif, &ours));
    const warpcmp::Grid grid = warpcmp::grid_of(ours_tif, ours);
    const vt::RunResult warp = vt::run_program(
        {"/usr/bin/gdalwarp", "-q", "-overwrite", "-order", "1", "-t_srs", c.system, "-r", "near",
         "-dstnodata", "255", "-te", warpcmp::number(grid.west()), warpcmp::number(grid.south()),
         warpcmp::number(grid.east()), warpcmp::number(grid.north()), "-ts",
         std::to_string(grid.width), std::to_string(grid.height), chart, gdal_tif});
    ASSERT_EQ(warp.status, 0) << warp.err;
    ASSERT_TRUE(warpcmp::read_palette_tiff(gdal_tif, &gdal));
    double dx = 0, dy = 0;
    ASSERT_TRUE(warpcmp::drawing_offset(ours, gdal, &dx, &dy));

    // Half a stored pixel right and down, as GDAL maps it onto our grid.
    const looptest::GdalInfo info = looptest::gdal_info(chart);
    const double cx = info.width / 2.0, cy = info.height / 2.0;
    std::vector<std::pair<double, double>> at;
    ASSERT_TRUE(gdal_pixels_of(chart, c.system, grid, {{cx, cy}, {cx + 0.5, cy + 0.5}}, &at));
    const double ex = at[1].first - at[0].first, ey = at[1].second - at[0].second;
    std::printf("%s to %s: gdalwarp draws it %.2f, %.2f px from us; half a chart pixel is %.2f, "
                "%.2f px\n",
                c.chart, c.system, dx, dy, ex, ey);
    EXPECT_LE(std::hypot(dx - ex, dy - ey), 0.5);
}

std::string placement_name(const testing::TestParamInfo<PlacementCase>& info) {
    const std::string name = info.param.chart;
    return name.substr(0, name.find('.'));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(Charts, ReferencePointPlacement,
                         testing::Values(PlacementCase{"11361_2.KAP", "EPSG:32616"},
                                         PlacementCase{"12205_12.KAP", "EPSG:32618"}),
                         placement_name);
#else
INSTANTIATE_TEST_SUITE_P(Charts, ReferencePointPlacement,
                         testing::Values(PlacementCase{"11361_2.KAP", "EPSG:32616"},
                                         PlacementCase{"12205_12.KAP", "EPSG:32618"},
                                         PlacementCase{"11370_2.KAP", "EPSG:32615"},
                                         PlacementCase{"14771_1.KAP", "EPSG:32618"},
                                         PlacementCase{"14982_1.KAP", "EPSG:32615"}),
                         placement_name);
#endif

// An output that would hold none of the chart, or whose system does not
// bring the chart back, is refused in one line with status 1, and nothing is
// written.
TEST(RefusedOutput, OneLineStatusOneNoFile) {
    vt::TempDir dir;
    const std::string chart = vt::source_dir() + "/samples/sample.kap";  // 10 E, 54 N
    const struct {
        const char* what;
        const char* answers;
        const char* reason;
    } cases[] = {
        // 26 degrees from the zone's meridian the forward transform is garbage.
        {"a far zone", "1\n36\nn\n", "the output system does not bring the chart's edge back"},
        // The engine's UTM inverse has no zone 0: no row finds the chart.
        {"zone 0", "1\n0\nn\n", "the output system does not bring the chart's edge back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answers = dir.file("answers"), out = dir.file("out.tif");
        vt::write_file(answers, c.answers);
        const vt::RunResult r = vt::run_program({program(), "-t", "-p", answers, "-o", out, chart});
        EXPECT_EQ(r.status, 1);
        const std::string refusing = "Refusing " + chart + ": ";
        const size_t at = r.err.find(refusing);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(refusing, at + 1), std::string::npos) << "one line";
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find(c.reason), std::string::npos) << line;
        EXPECT_NE(line.find("is the zone or projection far from the chart?)"), std::string::npos)
            << line;
        EXPECT_EQ(r.err.find("Lines completed"), std::string::npos);
        EXPECT_FALSE(vt::file_exists(out));
        EXPECT_FALSE(vt::file_exists(out + "w"));
    }
}

}  // namespace
