// The web map tile grid: pixel positions of longitudes and latitudes, the
// zoom levels a chart calls for, and the grid a chart is converted into.
#include <gtest/gtest.h>

#include <cmath>

#include "reproject/synthetic_chart.h"
#include "bsb/kap_source.h"
#include "reproject/context.h"
#include "reproject/tile_grid.h"
#include "support/test_support.h"

namespace {

TEST(TileGrid, PixelPositions) {
    // The world's edges and middle, at zoom 0 (256 pixels) and 10.
    EXPECT_DOUBLE_EQ(tile_pixel_x(-180.0, 0), 0.0);
    EXPECT_DOUBLE_EQ(tile_pixel_x(180.0, 0), 256.0);
    EXPECT_DOUBLE_EQ(tile_pixel_x(0.0, 10), 131072.0);
    EXPECT_DOUBLE_EQ(tile_pixel_y(0.0, 10), 131072.0);
    EXPECT_NEAR(tile_pixel_y(85.05112877980659, 0), 0.0, 1e-9);
    EXPECT_NEAR(tile_pixel_y(-85.05112877980659, 0), 256.0, 1e-9);
    // Beyond the square world, the edge.
    EXPECT_NEAR(tile_pixel_y(89.0, 3), 0.0, 1e-9);
    // A known tile: Greenwich at zoom 12 lies in tile column 2048, and
    // latitude 51.4769 in tile row 1362 (OpenStreetMap's numbering).
    EXPECT_EQ(static_cast<long>(tile_pixel_x(0.0, 12) / 256), 2048);
    EXPECT_EQ(static_cast<long>(tile_pixel_y(51.4769, 12) / 256), 1362);
    for (double lat : {-85.0, -41.3, 0.0, 12.5, 60.0, 84.9})
        for (int z : {0, 7, 18})
            EXPECT_NEAR(tile_pixel_lat(tile_pixel_y(lat, z), z), lat, 1e-10) << lat << " " << z;
    for (double lon : {-180.0, -75.25, 0.0, 173.3})
        EXPECT_NEAR(tile_pixel_lon(tile_pixel_x(lon, 9), 9), lon, 1e-10) << lon;
}

// Tiles a block touches, counted one by one.
long long brute_count(const TilePlan& p) {
    long long n = 0;
    for (int z = p.zmin; z <= p.zmax; ++z) {
        const long long step = 1LL << (p.zmax - z);
        const long long c0 = p.col0 / step, c1 = (p.col0 + p.width - 1) / step;
        const long long r0 = p.row0 / step, r1 = (p.row0 + p.height - 1) / step;
        for (long long ty = r0 / 256; ty <= r1 / 256; ++ty)
            for (long long tx = c0 / 256; tx <= c1 / 256; ++tx) ++n;
    }
    return n;
}

TEST(TileGrid, TilesOfEveryLevelAreCounted) {
    const struct {
        int zmin, zmax;
        long long col0, row0;
        int width, height;
    } cases[] = {{0, 0, 0, 0, 256, 256}, {3, 9, 1000, 77000, 3000, 255},
                 {5, 5, 255, 255, 2, 2}, {0, 12, 500000, 700000, 10517, 6966}};
    for (const auto& c : cases) {
        TilePlan p;
        p.zmin = c.zmin;
        p.zmax = c.zmax;
        p.col0 = c.col0;
        p.row0 = c.row0;
        p.width = c.width;
        p.height = c.height;
        EXPECT_EQ(count_tiles(p), brute_count(p)) << c.col0 << "," << c.row0;
    }
}

struct OpenChart {
    vt::TempDir dir;
    std::unique_ptr<KapSource> image;
    int status = -1;
    explicit OpenChart(const synth::ChartSpec& layout) {
        vt::write_file(dir.file("c.kap"), synth::make_chart(layout).kap);
        image = KapSource::open(dir.file("c.kap"), Context{});
        status = image ? 0 : -1;
    }
};

double ground_pixel(int z, double lat) {
    return 2.0 * GCTP_PI * kWebMercatorRadius * std::cos(lat * GCTP_D2R) / (256.0 * std::ldexp(1.0, z));
}

TEST(TileGrid, ZoomsFromTheChartsPixel) {
    // Charts of 20 m and 3 m pixels at 41 degrees south and 60 north.
    const struct {
        double lat, lon, res;
    } cases[] = {{-41.0, 173.0, 20.0}, {60.0, -150.0, 3.0}, {0.5, 10.0, 150.0}};
    for (const auto& c : cases) {
        synth::ChartSpec layout;
        layout.pr = "MERCATOR";
        layout.lat0 = c.lat;
        layout.lon0 = c.lon;
        layout.xres = layout.yres = c.res / std::cos(c.lat * GCTP_D2R);  // Mercator metres
        OpenChart chart(layout);
        ASSERT_EQ(chart.status, 0);
        TilePlan plan;
        std::string why;
        ASSERT_TRUE(plan_chart_tiles(*chart.image, -1, -1, &plan, &why)) << why;
        EXPECT_NEAR(plan.pixel_m, c.res, 0.01 * c.res);
        // The largest tile pixel not coarser than the chart's.
        EXPECT_LE(ground_pixel(plan.zmax, plan.centre_lat), plan.pixel_m) << c.lat;
        EXPECT_GT(ground_pixel(plan.zmax - 1, plan.centre_lat), plan.pixel_m) << c.lat;
        // The lowest level holds the chart in one tile's width and height,
        // the one above it does not.
        const auto side_at = [&](int z) {
            return std::max(plan.width, plan.height) / std::ldexp(1.0, plan.zmax - z);
        };
        EXPECT_LE(side_at(plan.zmin), 256.0);
        if (plan.zmin > 0) {
            EXPECT_GT(side_at(plan.zmin + 1), 256.0);
        }
        // The block holds the chart's corners.
        EXPECT_LE(tile_pixel_x(plan.west, plan.zmax), plan.col0 + 1.0);
        EXPECT_GE(tile_pixel_x(plan.east, plan.zmax), plan.col0 + plan.width - 1.0);
        EXPECT_EQ(plan.tiles, count_tiles(plan));

        // Asked-for zooms are kept; a lowest above the highest is refused.
        ASSERT_TRUE(plan_chart_tiles(*chart.image, 2, plan.zmax - 1, &plan, &why)) << why;
        EXPECT_EQ(plan.zmin, 2);
        EXPECT_FALSE(plan_chart_tiles(*chart.image, 9, 8, &plan, &why));
        EXPECT_NE(why.find("above"), std::string::npos) << why;
        EXPECT_FALSE(plan_chart_tiles(*chart.image, -1, 25, &plan, &why));
    }
}

TEST(TileGrid, ConversionGridRowsAtWebMercatorLatitudes) {
    synth::ChartSpec layout;
    layout.pr = "MERCATOR";
    layout.lat0 = 54.0;
    layout.lon0 = 10.0;
    OpenChart chart(layout);
    ASSERT_EQ(chart.status, 0);
    TilePlan plan;
    std::string why;
    ASSERT_TRUE(plan_chart_tiles(*chart.image, -1, -1, &plan, &why)) << why;
    const Grid grid = tile_grid(plan);
    const Grid* out = &grid;
    EXPECT_EQ(out->system.projcode, GEO);
    EXPECT_EQ(out->system.datum, 12);
    EXPECT_EQ(out->ncols, plan.width);
    ASSERT_EQ(out->row_y.size(), static_cast<size_t>(plan.height));
    for (int r : {0, plan.height / 2, plan.height - 1}) {
        EXPECT_DOUBLE_EQ(out->row_y[static_cast<size_t>(r)],
                         tile_pixel_lat(plan.row0 + r + 0.5, plan.zmax));
    }
    EXPECT_DOUBLE_EQ(out->ulx, tile_pixel_lon(plan.col0 + 0.5, plan.zmax));
    EXPECT_DOUBLE_EQ(out->ulx + 3 * out->xsize, tile_pixel_lon(plan.col0 + 3.5, plan.zmax));
}

}  // namespace
