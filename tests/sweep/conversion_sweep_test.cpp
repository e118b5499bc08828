// Every shared chart converted with -s to the EPSG systems a user of that
// chart would name, each output compared with gdalwarp's image of the chart
// on our grid: colours within one pixel, gdalwarp's own extent inside ours,
// ours no larger than needed, and the code named in the GeoTIFF's keys.
// The optimised build only: the sanitizers would take an hour over it.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "peer/peer_compare.h"
#include "support/test_support.h"
#include "sweep/known_faults.h"
#include "sweep/sweep_support.h"

namespace {

using namespace sweep;

constexpr double kMinAgreement = 96.0;   // percent of gdalwarp's chart pixels
constexpr double kExtentSlack = 2.0;     // our pixels on each side
constexpr double kMaxAreaRatio = 1.35;
// gdalwarp draws our grid every few pixels where it is larger than this:
// the largest outputs (14771_1's are 480 megapixels) would take most of the
// time and several gigabytes of scratch files.
constexpr double kMaxComparedPixels = 16e6;

struct Case {
    const char* chart;
    int epsg;                       // kNoCode for a system named by its PROJ string
    const char* definition = nullptr;  // that string
    const char* label = nullptr;       // and the case's name for it
};

// A system without an EPSG code: its GeoTIFF keys name none, and known
// faults name it by this.
constexpr int kNoCode = -1;
// Polar stereographic centred on the 180th meridian, true at 70 degrees north.
constexpr const char* kPolar180 =
    "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=180 +datum=WGS84 +units=m +no_defs";

// Per chart: its own UTM zone (on WGS 84 and on NAD83), a State Plane zone
// in feet where one holds the chart, the continent's or country's Albers,
// Lambert or transverse Mercator system, the polar system of its hemisphere,
// and the world systems.
constexpr Case kCases[] = {
    // Southwest Pass, Louisiana: UTM 16, Louisiana South (US feet).
    {"11361_2", 32616}, {"11361_2", 26916}, {"11361_2", 3452}, {"11361_2", 5070},
    {"11361_2", 3413}, {"11361_2", 3857}, {"11361_2", 3395}, {"11361_2", 4326},
    {"11361_2", 4269},
    // The Mississippi above New Orleans (skewed): UTM 15, Louisiana South.
    {"11370_2", 32615}, {"11370_2", 26915}, {"11370_2", 3452}, {"11370_2", 5070},
    {"11370_2", 3413}, {"11370_2", 3857}, {"11370_2", 3395}, {"11370_2", 4326},
    {"11370_2", 4269},
    // North Carolina (skewed): UTM 18, North Carolina (US feet).
    {"12205_12", 32618}, {"12205_12", 26918}, {"12205_12", 2264}, {"12205_12", 5070},
    {"12205_12", 3413}, {"12205_12", 3857}, {"12205_12", 3395}, {"12205_12", 4326},
    {"12205_12", 4269},
    // The St. Lawrence (skewed polyconic): UTM 18, New York Central (US feet),
    // Canada's Lambert, the Arctic equal-area system for Canada.
    {"14771_1", 32618}, {"14771_1", 26918}, {"14771_1", 2261}, {"14771_1", 5070},
    {"14771_1", 3978}, {"14771_1", 3573}, {"14771_1", 3857}, {"14771_1", 3395},
    {"14771_1", 4326},
    // Minnesota's border lakes (Lambert): UTM 15, Minnesota North (US feet).
    {"14982_1", 32615}, {"14982_1", 26915}, {"14982_1", 26849}, {"14982_1", 5070},
    {"14982_1", 3978}, {"14982_1", 3573}, {"14982_1", 3857}, {"14982_1", 3395},
    {"14982_1", 4326}, {"14982_1", 4269},
    // Alaska's north coast: UTM 6, Alaska Albers, both Arctic stereographic
    // systems, the Arctic equal-area systems for Alaska and for the Bering
    // Sea, and a polar stereographic system, both centred on the 180th
    // meridian, 30 degrees from the chart's longitudes.
    {"16004_1", 32606}, {"16004_1", 26906}, {"16004_1", 3338}, {"16004_1", 3572},
    {"16004_1", 3571}, {"16004_1", kNoCode, kPolar180, "PolarStereographic180"},
    {"16004_1", 3413}, {"16004_1", 3995}, {"16004_1", 3857}, {"16004_1", 3395},
    {"16004_1", 4326}, {"16004_1", 4269},
    // Tasman Bay, New Zealand: UTM 59 and 60 south, NZTM, New Zealand's
    // Lambert, the Antarctic stereographic system, Mercator 41.
    {"NZ61401", 32759}, {"NZ61401", 32760}, {"NZ61401", 2193}, {"NZ61401", 3851},
    {"NZ61401", 3031}, {"NZ61401", 3994}, {"NZ61401", 3857}, {"NZ61401", 3395},
    {"NZ61401", 4326},
};

std::string fixed(double v, int digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

std::string system_of(const Case& c) {
    return c.definition ? c.definition : "EPSG:" + std::to_string(c.epsg);
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.chart << " to " << system_of(c); }

class ConversionSweep : public testing::TestWithParam<Case> {};

TEST_P(ConversionSweep, AgainstGdalwarp) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sweep runs in the optimised build";
#endif
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    const Case c = GetParam();
    const std::string chart = chart_path(c.chart);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    const std::string system = system_of(c);
    std::string row = std::string(c.chart) + " | " + (c.label ? c.label : system) + " | ";
    vt::TempDir dir;

    const std::string ours = dir.file("ours.tif");
    const vt::RunResult run = vt::run_program({vt::vorenza_bin(), "-t", "-s", system, "-o", ours, chart});
    if (run.status != 0) {
        Findings found;
        found.fail(kConverts, last_line(run.err));
        table_row(row + "refused: " + last_line(run.err));
        judge(c.chart, c.epsg, found);
        return;
    }
    Findings found;
    found.pass(kConverts);
    std::string error;
    peer::GdalInfo info;
    ASSERT_TRUE(peer::gdal_info(ours, &info, &error)) << error;
    ASSERT_TRUE(info.has_grid) << "GDAL reads no north-up grid in our TIFF";
    const peer::Grid& grid = info.grid;

    const int code = peer::geotiff_epsg(ours, &error);
    if (c.epsg == kNoCode) {
        // Nothing to name.
    } else if (code == c.epsg) {
        found.pass(kNamesCode);
    } else {
        found.fail(kNamesCode, code ? "the keys name EPSG:" + std::to_string(code)
                                    : "the keys name no EPSG code");
    }

    peer::Grid own;
    ASSERT_TRUE(peer::gdalwarp_own_grid(chart, system, grid.xsize, grid.ysize, dir.file("own.vrt"),
                                        &own, &error))
        << error;
    const peer::ExtentFit fit = peer::extent_fit(grid, own);
    if (fit.worst() <= kExtentSlack)
        found.pass(kHoldsOwnExtent);
    else
        found.fail(kHoldsOwnExtent, "it reaches beyond ours by " + fixed(fit.west, 1) + " px west, " +
                                        fixed(fit.east, 1) + " east, " + fixed(fit.north, 1) +
                                        " north and " + fixed(fit.south, 1) + " south");
    if (fit.area_ratio <= kMaxAreaRatio)
        found.pass(kCompactExtent);
    else
        found.fail(kCompactExtent, "ours is " + fixed(fit.area_ratio, 2) + " times gdalwarp's, over " +
                                       fixed(kMaxAreaRatio, 2));

    const int stride = peer::stride_for(grid, kMaxComparedPixels);
    const std::string peer_tif = dir.file("gdalwarp.tif");
    ASSERT_TRUE(peer::gdalwarp_onto(chart, system, peer::strided(grid, stride), peer_tif, "", &error))
        << error;
    auto peer_rows = peer::open_palette_tiff(peer_tif, &error);
    ASSERT_TRUE(peer_rows) << error;
    auto our_rows = peer::open_palette_tiff(ours, &error);
    ASSERT_TRUE(our_rows) << error;
    peer::Agreement agreement;
    ASSERT_TRUE(peer::agreement_within_one_pixel(*peer_rows, *our_rows, stride,
                                                 0, &agreement, &error))
        << error;
    if (agreement.percent() >= kMinAgreement)
        found.pass(kAgrees);
    else
        found.fail(kAgrees, agreement.peer_pixels
                                ? fixed(agreement.percent(), 2) + " % of gdalwarp's " +
                                      std::to_string(agreement.peer_pixels) + " chart pixels"
                                : "gdalwarp finds no chart pixel on our grid");

    row += fixed(agreement.percent(), 2) + " % | " + fixed(fit.area_ratio, 2) + " | " +
           fixed(fit.worst(), 1) + " px | " + (code ? "EPSG:" + std::to_string(code) : "none") +
           " | " + std::to_string(grid.width) + " x " + std::to_string(grid.height) +
           (stride > 1 ? " every " + std::to_string(stride) : "");
    table_row(row);
    judge(c.chart, c.epsg, found);
}

// The comparison takes colours as GDAL reads them, exactly: our TIFF's index
// k against the chart's colour k, which GDAL's chart reader gives as entry
// k - 1.
TEST(ConversionSweepColours, GdalReadsTheTiffsColoursAsTheCharts) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    const std::string chart = chart_path("11361_2");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string ours = dir.file("ours.tif");
    const vt::RunResult run =
        vt::run_program({vt::vorenza_bin(), "-t", "-s", "EPSG:4326", "-o", ours, chart});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    peer::GdalInfo tiff, kap;
    ASSERT_TRUE(peer::gdal_info(ours, &tiff, &error)) << error;
    ASSERT_TRUE(peer::gdal_info(chart, &kap, &error)) << error;
    ASSERT_GE(kap.colour_table.size(), 8u);
    ASSERT_GT(tiff.colour_table.size(), kap.colour_table.size());
    int exact = 0;
    for (size_t k = 1; k <= kap.colour_table.size(); ++k)
        exact += tiff.colour_table[k] == kap.colour_table[k - 1];
    EXPECT_EQ(exact, static_cast<int>(kap.colour_table.size()))
        << "GDAL reads our TIFF's colours other than the chart's";
}

INSTANTIATE_TEST_SUITE_P(Charts, ConversionSweep, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.chart) + "_" +
                                    (info.param.label ? info.param.label
                                                      : "EPSG" + std::to_string(info.param.epsg));
                         });

}  // namespace
