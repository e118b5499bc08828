// A chart's coverage: its PLY outline placed on the stored raster the way its
// REF points are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "bsb/kap_source.h"
#include "reproject/context.h"
#include "reproject/coverage.h"
#include "reproject/synthetic_chart.h"
#include "support/test_support.h"

namespace {

using Polygon = std::vector<std::pair<double, double>>;

// Even-odd rule: each edge crossed to the right of the point flips the answer. Comparing both ends
// with <= counts a vertex shared by two edges once, and leaves out horizontal edges, so yj - yi is
// never zero where it divides.
bool inside(const Polygon& poly, double x, double y) {
    bool in = false;
    // j trails i and starts at the last vertex, which brings in the closing edge without repeating
    // the first point.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        if ((yi <= y) != (yj <= y) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

// Shortest distance to the outline's edges, taken as segments, not endless lines. Neighbouring
// vertices must differ, or the length divided by is zero.
double distance_to_edges(const Polygon& poly, double x, double y) {
    double best = 1e300;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [x1, y1] = poly[j];
        const auto [x2, y2] = poly[i];
        const double dx = x2 - x1, dy = y2 - y1;
        double t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy);
        // Keeps the nearest point on the edge. For the edge (0,0) to (10,0) and the point (13,4),
        // t = 1.3 becomes 1 and the distance is 5, not the 4 to the extended line.
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x1 + t * dx - x, y1 + t * dy - y));
    }
    return best;
}

struct Case {
    const char* label;
    synth::ChartSpec spec;
};

// Works backwards from a known answer: the outline is drawn in stored pixels, carried to longitude
// and latitude, and written as PLY records. The coverage read from that file must then agree with
// inside() on the original outline.
TEST(ChartCoverage, FollowsTheOutlineOnTheStoredRaster) {
    synth::ChartSpec mercator;
    mercator.pr = "MERCATOR";
    mercator.lon0 = -70.0;
    mercator.lat0 = 41.0;
    synth::ChartSpec skewed = mercator;
    skewed.skew = 30.0;
    // The datum shift is in seconds of arc: 1.5 moves the written latitudes by about 0.00042
    // degrees.
    synth::ChartSpec offset = mercator;
    offset.dtm = true;
    offset.dtm_lat = 1.5;
    offset.dtm_lon = -2.25;
    synth::ChartSpec lambert = mercator;
    lambert.pr = "LAMBERT CONFORMAL CONIC";
    lambert.pp = -70.0;
    const Case cases[] = {
        {"mercator", mercator}, {"skewed", skewed}, {"dtm offset", offset}, {"lambert", lambert}};
    // A concave outline in stored pixels, with a notch from the east.
    const Polygon outline = {{100, 100}, {1450, 160}, {1300, 600}, {800, 650},
                             {1350, 760}, {1400, 1100}, {160, 1080}};

    for (const Case& c : cases) {
        synth::Chart chart = synth::make_chart(c.spec);
        std::vector<synth::Ref> corners;
        // Both pixel pairs start as the stored position; the projection below reads fx and fy
        // after rotate_refs has run.
        for (auto [x, y] : outline) corners.push_back({x, y, x, y, 0, 0});
        int fw = 0, fh = 0;
        synth::rotate_refs(c.spec, &corners, &fw, &fh);
        synth::ChartProjection proj(c.spec);
        for (size_t i = 0; i < corners.size(); ++i) {
            double lon = 0, lat = 0;
            // Northings fall as rows go down, hence the minus for y.
            proj.inverse(chart.ulx + corners[i].fx * c.spec.xres, chart.uly - corners[i].fy * c.spec.yres,
                         &lon, &lat);
            char rec[128];
            // PLY numbers start at 1 and latitude comes before longitude.
            std::snprintf(rec, sizeof rec, "PLY/%zu,%.12f,%.12f", i + 1, lat + c.spec.dtm_lat / 3600.0,
                          lon + c.spec.dtm_lon / 3600.0);
            chart.builder.records.push_back(rec);
        }
        // Declared before the source, so the directory outlives it.
        vt::TempDir dir;
        vt::write_file(dir.file("c.kap"), chart.builder.build());
        const auto chart_source = KapSource::open(dir.file("c.kap"), Context{});
        ASSERT_TRUE(chart_source) << c.label;
        const ChartCoverage coverage = ChartCoverage::of_chart(*chart_source);
        EXPECT_FALSE(coverage.whole_raster()) << c.label;
        int checked = 0;
        // Steps of 13 and 11 sample the raster instead of testing every pixel, which keeps the
        // edge distance affordable.
        for (int y = 0; y < c.spec.height; y += 13) {
            for (int x = 0; x < c.spec.width; x += 11) {
                // The fit puts the outline within a pixel of where it was drawn.
                if (distance_to_edges(outline, x, y) < 1.5) continue;
                ASSERT_EQ(coverage.covers(x, y), inside(outline, x, y))
                    << c.label << " at " << x << "," << y;
                ++checked;
            }
        }
        // Fails if the margin or a small raster left too few points compared for the loop to prove
        // much.
        EXPECT_GT(checked, 10000) << c.label;
    }
}

TEST(ChartCoverage, WholeRasterWithoutAUsableOutline) {
    synth::ChartSpec spec;
    spec.pr = "MERCATOR";
    spec.lon0 = 10.0;
    spec.lat0 = 54.0;
    // Each case defeats the outline differently: no records, too few points to enclose an area,
    // fields that don't parse, and a readable triangle at 30 S, 100 E for a chart at 54 N, 10 E.
    const struct {
        const char* label;
        std::vector<std::string> ply;
    } cases[] = {
        {"no PLY", {}},
        {"two points", {"PLY/1,54.0,10.0", "PLY/2,54.1,10.1"}},
        {"unreadable", {"PLY/1,north,10.0", "PLY/2,54.1", "PLY/3", "PLY/x,1,2"}},
        {"far away", {"PLY/1,-30,100", "PLY/2,-30,101", "PLY/3,-31,101"}},
    };
    for (const auto& c : cases) {
        synth::Chart chart = synth::make_chart(spec);
        for (const std::string& r : c.ply) chart.builder.records.push_back(r);
        vt::TempDir dir;
        vt::write_file(dir.file("c.kap"), chart.builder.build());
        const auto chart_source = KapSource::open(dir.file("c.kap"), Context{});
        ASSERT_TRUE(chart_source) << c.label;
        const ChartCoverage coverage = ChartCoverage::of_chart(*chart_source);
        EXPECT_TRUE(coverage.whole_raster()) << c.label;
        EXPECT_TRUE(coverage.covers(0, 0)) << c.label;
        EXPECT_TRUE(coverage.covers(spec.width - 1, spec.height - 1)) << c.label;
        // Covering the whole raster still means staying within it: column -1 and the row just past
        // the last are outside.
        EXPECT_FALSE(coverage.covers(-1, 0)) << c.label;
        EXPECT_FALSE(coverage.covers(0, spec.height)) << c.label;
    }
}

}  // namespace
