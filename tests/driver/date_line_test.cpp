// A chart across the 180th meridian, in each dateline mode, converted to
// systems centred on that meridian or beside it: every output holds the
// chart where gdalwarp draws it, and every REF record lies where PROJ puts
// its position. The reader leaves such a chart's longitudes unwrapped, so
// every longitude the output's rows hand the chart must be brought into the
// chart's own range, and every longitude of the chart into the output's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bsb/kap_source.h"
#include "loop_support.h"
#include "reproject/palette.h"
#include "reproject/synthetic_chart.h"
#include "warp_compare.h"

namespace {

using namespace looptest;

// 2400 x 1800 pixels of 20 x 25 Mercator metres centred on 180 degrees at
// 52 north, about 0.3 degrees of longitude across. Blocks of 60 pixels in
// 14 colours, none of them red, tell every part of it from the parts beside
// it, and the warning stamp from all of them. Its REF longitudes run from
// 179.85 to 180.15, or, wrapped, from 179.85 to 180 and on from -180 to
// -179.85, as charts give them.
std::string date_line_chart(bool wrapped) {
    synth::ChartSpec s;
    s.pr = "MERCATOR";
    s.lon0 = 180.0;
    s.lat0 = 52.0;
    s.width = 2400;
    s.height = 1800;
    s.wrap = wrapped;
    // The REF positions come from the engine's inverse, which wraps
    // longitudes unless told not to, as the reader tells it.
    const int wrap = get_lon_adjust();
    set_lon_adjust(0);
    synth::Chart c = synth::make_chart(s);
    set_lon_adjust(wrap);
    c.builder.drop_record("RGB");
    for (int i = 1; i <= 14; ++i)
        c.builder.records.push_back("RGB/" + std::to_string(i) + ",0," + std::to_string(18 * i) +
                                    "," + std::to_string(250 - 15 * i));
    for (size_t y = 0; y < c.builder.rows.size(); ++y)
        for (size_t x = 0; x < c.builder.rows[y].size(); ++x)
            c.builder.rows[y][x] = static_cast<uint8_t>(1 + (x / 60 + 4 * (y / 60)) % 14);
    return c.builder.build();
}

// Polar stereographic centred on the 180th meridian, true at 70 north.
constexpr const char* kPolar180 =
    "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=180 +datum=WGS84 +units=m +no_defs";

double arc_value(const std::string& arc, const char* key) {
    const size_t at = arc.find(std::string(key) + "=");
    return at == std::string::npos ? NAN : std::atof(arc.c_str() + at + 3);
}

// cs2cs's coordinates in `system` of latitudes and longitudes on WGS 84,
// one line each.
vt::RunResult proj_place(const std::string& system,
                         const std::vector<std::pair<double, double>>& positions) {
    // An EPSG code takes latitude first; a PROJ string pairs with one of its own.
    const bool epsg = system.rfind("EPSG:", 0) == 0;
    std::string lines;
    for (const auto& [lat, lon] : positions) {
        char line[64];
        std::snprintf(line, sizeof line, "%.10f %.10f\n", epsg ? lat : lon, epsg ? lon : lat);
        lines += line;
    }
    std::vector<std::string> argv{"/usr/bin/cs2cs", "-f", "%.6f"};
    if (epsg) {
        argv.insert(argv.end(), {"EPSG:4326", system});
    } else {
        // cs2cs takes a PROJ string's words one by one, after the source's and +to.
        argv.insert(argv.end(), {"+proj=longlat", "+datum=WGS84", "+to"});
        std::istringstream words(system);
        for (std::string w; words >> w;) argv.push_back(w);
    }
    return vt::run_program(argv, lines);
}

struct Ref {
    int col = 0, row = 0;
    double lat = 0, lon = 0;
};

TEST(DateLine, ChartsAcrossItLandWhereGdalwarpDrawsThem) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    const std::string past_180 = dir.file("past180.kap"), wrapped = dir.file("wrapped.kap");
    vt::write_file(past_180, date_line_chart(false));
    vt::write_file(wrapped, date_line_chart(true));
    std::vector<std::string> chart_records;
    read_kap(wrapped, &chart_records);
    const PalettePlan plan =
        plan_output_palette(chart_palettes(chart_records), chart_colour_map(chart_records, 4), 4);

    const struct {
        const char* label;
        const std::string* chart;
        const char* option;
    } modes[] = {
        {"longitudes past 180, dateline mode none", &past_180, "-bn"},
        {"wrapped longitudes, western", &wrapped, "-bw"},
        {"wrapped longitudes, eastern", &wrapped, "-be"},
    };
    // Bering Sea equal-area and polar stereographic systems, both centred on
    // 180 degrees; UTM zones 60 and 1, whose edge the chart straddles.
    const char* const systems[] = {"EPSG:3571", kPolar180, "EPSG:32660", "EPSG:32601"};

    for (const char* system : systems) {
        for (const auto& mode : modes) {
            SCOPED_TRACE(std::string(mode.label) + " to " + system);
            const std::string out = dir.file("out.kap");
            const vt::RunResult run = vt::run_program(
                {vt::vorenza_bin(), "-q", mode.option, "-s", system, "-o", out, *mode.chart});
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<std::string> records;
            const Raster kap = read_kap(out, &records);
            const std::string arc = record(records, "ARC/");
            ASSERT_FALSE(arc.empty());
            warpcmp::Grid grid{arc_value(arc, "UX"), arc_value(arc, "UY"), arc_value(arc, "DX"),
                               -arc_value(arc, "DY"), kap.width, kap.height};
            const std::vector<PaletteTable> palettes = chart_palettes(records);
            ASSERT_FALSE(palettes.empty());

            // gdalwarp reads the chart whose longitudes run on past 180
            // degrees as one piece: it draws every mode's chart.
            const std::string peer = dir.file("gdal.tif");
            const vt::RunResult warp = warpcmp::warp_onto(past_180, system, grid, peer);
            ASSERT_EQ(warp.status, 0) << warp.err;
            warpcmp::Image gdal;
            ASSERT_TRUE(warpcmp::read_palette_tiff(peer, &gdal));
            ASSERT_EQ(gdal.width, kap.width);
            ASSERT_EQ(gdal.height, kap.height);
            const auto ours = [&](int x, int y) { return kap.pixels[static_cast<size_t>(y) * kap.width + x]; };
            long chart_pixels = 0, matched = 0, our_chart_pixels = 0;
            for (int y = 0; y < kap.height; ++y) {
                for (int x = 0; x < kap.width; ++x) {
                    const uint8_t o = ours(x, y);
                    our_chart_pixels += o != 0;
                    const uint8_t v = gdal.at(x, y);
                    if (v == 255 || o == plan.stamp) continue;
                    ++chart_pixels;
                    bool found = false;
                    for (int dy = -1; dy <= 1 && !found; ++dy)
                        for (int dx = -1; dx <= 1 && !found; ++dx) {
                            const int xx = x + dx, yy = y + dy;
                            if (xx < 0 || yy < 0 || xx >= kap.width || yy >= kap.height) continue;
                            const uint8_t p = ours(xx, yy);
                            if (p == 0 || !palettes[0].has(p)) continue;
                            const auto& c = palettes[0].entries[p];
                            found = c[0] == gdal.colours[v][0] && c[1] == gdal.colours[v][1] &&
                                    c[2] == gdal.colours[v][2];
                        }
                    matched += found;
                }
            }
            // The chart, about 2400 x 1800 output pixels, is all there.
            EXPECT_GT(chart_pixels, 3500000);
            EXPECT_GE(100.0 * matched / std::max(chart_pixels, 1L), 99.0)
                << matched << " of " << chart_pixels << " of gdalwarp's chart pixels";
            EXPECT_NEAR(double(our_chart_pixels) / std::max(chart_pixels, 1L), 1.0, 0.03)
                << our_chart_pixels << " of ours, " << chart_pixels << " of gdalwarp's";

            // Each REF record at the pixel where PROJ puts its position.
            std::vector<Ref> refs;
            std::vector<std::pair<double, double>> positions;
            for (const std::string& r : records) {
                Ref f;
                int n = 0;
                if (std::sscanf(r.c_str(), "REF/%d,%d,%d,%lf,%lf", &n, &f.col, &f.row, &f.lat,
                                &f.lon) != 5)
                    continue;
                refs.push_back(f);
                positions.emplace_back(f.lat, f.lon);
            }
            ASSERT_EQ(refs.size(), 9u);
            const vt::RunResult proj = proj_place(system, positions);
            ASSERT_EQ(proj.status, 0) << proj.err;
            std::istringstream placed(proj.out);
            for (const Ref& r : refs) {
                double x = 0, y = 0, z = 0;
                ASSERT_TRUE(placed >> x >> y >> z);
                const double col = (x - grid.ulx) / grid.xsize, row = (y - grid.uly) / grid.ysize;
                // Whole pixels: at most half a pixel either way.
                EXPECT_LT(std::hypot(col - r.col, row - r.row), 0.75)
                    << "REF " << r.col << "," << r.row << " at " << r.lat << "," << r.lon
                    << ": PROJ puts it at " << col << "," << row;
            }
        }
    }
}

}  // namespace
