// The output grid from the chart's whole edge, the chart's own pixel size,
// the refusal of outputs that do not hold the chart, and one pixel
// convention for skewed and unskewed charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/job.h"
#include "reproject/conversion.h"
#include "reproject/extent.h"
#include "reproject/reproject.h"
#include "reproject/synthetic_chart.h"
#include "support/output_chart.h"
#include "support/test_support.h"
#include "support/turned_chart.h"

namespace {

using HdrPtr = vt::OutputHandle;

// An open synthetic chart, closed at the end.
struct Opened {
    vt::TempDir dir;
    std::unique_ptr<KapSource> source;
    int status = -1;
    Opened(const std::string& kap, GridFit fit = GridFit::best) {
        const std::string path = dir.file("chart.kap");
        vt::write_file(path, kap);
        ConversionOptions options;
        options.fit = fit;
        source = vt::open_chart(path, options);
        status = source ? 0 : -1;
    }
    const Grid* hdr() const { return &source->grid(); }
};

ProjInfo output(long code, long zone, std::vector<std::pair<int, double>> angles = {}) {
    ProjInfo p;
    p.projcode = code;
    p.zone = zone;
    p.units = METER;
    p.datum = 12;
    for (auto [i, v] : angles) p.params[i] = deg2pak(v);
    p.proj_name = "TEST";
    p.datum_name = "WGS_84";
    p.units_name = "meters";
    return p;
}

HdrPtr make_output(const Opened& chart, ProjInfo proj, std::string* err = nullptr,
                   double pixel_size = 0.0) {
    return vt::make_output(*chart.source, proj, err, pixel_size);
}

const Context quiet;

synth::ChartSpec mercator_chart(double lon0, double lat0, int width, int height, double res) {
    synth::ChartSpec s;
    s.pr = "MERCATOR";
    s.lon0 = lon0;
    s.lat0 = lat0;
    s.width = width;
    s.height = height;
    s.xres = s.yres = res;
    return s;
}

// Where a position of the stored raster of an unskewed chart lands on the
// output grid.
void output_pixel(const Grid* in, const Grid* out, double x, double y, double* col, double* row) {
    get_loc_at(x, y, *in, *out, col, row);
}

// --- the extent --------------------------------------------------------------

// A Mercator chart 6 degrees wide at 70 N across UTM zone 6's central
// meridian: in UTM its lower edge bows 2.8 km below its corners. The grid
// from the corners alone cut that off.
TEST(OutputExtent, HoldsTheBowedLowerEdge) {
    Opened chart(synth::make_chart(mercator_chart(-147.0, 70.0, 600, 300, 1113.2)).kap);
    ASSERT_EQ(chart.status, 0);
    const Grid* in = chart.hdr();
    HdrPtr out = make_output(chart, output(UTM, 6), nullptr, 100.0);
    ASSERT_TRUE(out);
    double lowest = -1e9, corner = -1e9;
    for (int x = 0; x <= in->ncols; x += 10) {
        double col = 0, row = 0;
        output_pixel(in, out.get(), x, in->nrows, &col, &row);
        lowest = std::max(lowest, row);
        if (x == 0) corner = row;
        EXPECT_GE(col, -0.5);
        EXPECT_LT(col, out->ncols - 0.5);
    }
    EXPECT_GT(lowest - corner, 25.0) << "the edge bows";
    // The grid ends within a pixel past the edge's lowest point.
    EXPECT_LT(lowest, out->nrows) << "the whole lower edge is in the grid";
    EXPECT_GE(lowest, out->nrows - 1.01) << "and the grid ends there";
}

// Where every extreme of the edge lies at a corner (here a chart east of its
// zone's central meridian), the grid is the one the four corners give, bit
// for bit, so such outputs stay as they were.
TEST(OutputExtent, CornersAloneGiveTheSameGridBitForBit) {
    Opened chart(synth::make_chart(mercator_chart(-142.0, 60.0, 500, 400, 40.0)).kap);
    ASSERT_EQ(chart.status, 0);
    const Grid* in = chart.hdr();
    HdrPtr out = make_output(chart, output(UTM, 6));
    ASSERT_TRUE(out);
    double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
    for (const GridPoint& c : std::vector<GridPoint>{{0, 0},
                                                     {double(in->ncols), double(in->nrows)},
                                                     {double(in->ncols), 0},
                                                     {0, double(in->nrows)}}) {
        double p[2];
        ASSERT_EQ(grid_position_in(*in, c.col, c.row, *out.get(), p), 0);
        minx = std::min(minx, p[0]);
        maxx = std::max(maxx, p[0]);
        miny = std::min(miny, p[1]);
        maxy = std::max(maxy, p[1]);
    }
    EXPECT_EQ(out->ulx, minx);
    EXPECT_EQ(out->uly, maxy);
    EXPECT_EQ(out->ncols, static_cast<int>((maxx - minx) / out->xsize + 1.0));
    EXPECT_EQ(out->nrows, static_cast<int>((maxy - miny) / -out->ysize + 1.0));
}

// Turned past a quarter turn in the output (the chart's north points down
// and left in a polar stereographic grid whose meridian below the pole is
// 105 degrees away), the upper-left corner is still the west and north
// bounds. Taking the side from the corners' order put the grid beside the
// chart, all background.
TEST(OutputExtent, ChartTurnedPastAQuarterTurnLiesInTheGrid) {
    const synth::Chart made = synth::make_chart(mercator_chart(-150.0, 72.0, 400, 300, 200.0));
    Opened chart(made.kap);
    ASSERT_EQ(chart.status, 0);
    const Grid* in = chart.hdr();
    HdrPtr out = make_output(chart, output(PS, 0, {{4, -45.0}, {5, 70.0}}));
    ASSERT_TRUE(out);
    for (const synth::Ref& r : made.refs) {
        double col = 0, row = 0;
        synth::grid_pixel(out.get(), r.lon, r.lat, &col, &row);
        EXPECT_TRUE(col > -0.5 && col < out->ncols - 0.5 && row > -0.5 && row < out->nrows - 0.5)
            << col << ", " << row << " in " << out->ncols << " x " << out->nrows;
    }
    EXPECT_EQ(output_chart_refusal(*in, *out.get(), quiet), "");
}

// A skewed chart's grid is the bounding box of its stored raster, not of
// its rotated frame: a 3 by 1 raster turned 45 degrees, in a polar
// stereographic grid that turns its meridian by 45 degrees again, lies
// square to the grid, 3 by 1; the frame's corners gave a square box about it.
TEST(OutputExtent, SkewedChartFromItsStoredRasterNotItsFrame) {
    synth::ChartSpec s = mercator_chart(10.0, 54.3, 600, 200, 20.0);
    s.skew = 45.0;
    Opened chart(synth::make_turned_chart(s, 45.0).kap);
    ASSERT_EQ(chart.status, 0);
    const Grid* in = chart.hdr();
    ASSERT_TRUE(in->skewed);
    HdrPtr out = make_output(chart, output(PS, 0, {{4, -35.0}, {5, 70.0}}));
    ASSERT_TRUE(out);
    const double ratio = double(std::max(out->ncols, out->nrows)) / std::min(out->ncols, out->nrows);
    EXPECT_NEAR(ratio, 3.0, 0.1) << out->ncols << " x " << out->nrows;
    EXPECT_EQ(output_chart_refusal(*in, *out.get(), quiet), "");
}

// --- the chart's own pixel ---------------------------------------------------

// A Mercator chart at 48 N whose KNP DX is its own pixel on the ground.
TEST(OwnPixel, KeptOnTheGroundAtTheChartsCentre) {
    synth::ChartSpec s = mercator_chart(10.0, 48.0, 600, 400, 20.0);
    s.knp_extra = ",DX=13.4,DY=13.4";
    Opened chart(synth::make_chart(s).kap);
    ASSERT_EQ(chart.status, 0);
    const struct {
        const char* label;
        ProjInfo proj;
        double given;
        double xsize;
        bool line;
    } cases[] = {
        // At true scale near the chart: the nominal size, as always.
        {"UTM", output(UTM, 32), 0.0, 13.4, false},
        {"Mercator true at 48", output(MERCAT, 0, {{5, 48.0}}), 0.0, 13.4, false},
        // World Mercator is 1.49 times true scale there: the chart's own
        // pixel, 1.49 times 13.4 m, not 1.5 times as many pixels a side.
        {"World Mercator", output(MERCAT, 0), 0.0, 20.0, true},
        {"given", output(UTM, 32), 7.5, 7.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string err;
        HdrPtr out = make_output(chart, c.proj, &err, c.given);
        ASSERT_TRUE(out) << err;
        EXPECT_EQ(out->xsize, c.xsize);
        EXPECT_EQ(out->ysize, -c.xsize);
        EXPECT_EQ(err.find("Output pixel ") != std::string::npos, c.line) << err;
    }
    std::string err;
    HdrPtr world = make_output(chart, output(MERCAT, 0), &err);
    EXPECT_NE(err.find("Output pixel 20 x 20, the chart's own pixel at its centre at the output's "
                       "scale there (the nominal 13.4 x 13.4 would be 0.67 x 0.67 of it)\n"),
              std::string::npos)
        << err;
    ASSERT_TRUE(world);
    // The same pixel as the chart's own grid, within the rounding.
    EXPECT_NEAR(world->xsize / chart.hdr()->xsize, 1.0, 0.005);
}

// --- outputs that do not hold the chart ------------------------------------

TEST(OutputRefusal, FarZoneAndAGridBesideTheChart) {
    Opened chart(synth::make_chart(mercator_chart(10.0, 54.0, 400, 300, 30.0)).kap);
    ASSERT_EQ(chart.status, 0);
    const Grid* in = chart.hdr();
    HdrPtr own = make_output(chart, output(UTM, 32));
    ASSERT_TRUE(own);
    EXPECT_EQ(output_chart_refusal(*in, *own.get(), quiet), "");

    // 27 degrees from zone 37's meridian the forward transform is garbage.
    HdrPtr far = make_output(chart, output(UTM, 37));
    ASSERT_TRUE(far);
    const std::string why = output_chart_refusal(*in, *far.get(), quiet);
    EXPECT_EQ(why.rfind("the output system does not bring the chart's edge back onto the chart (a "
                        "point of it comes back ",
                        0),
              0u)
        << why;
    EXPECT_NE(why.find(" pixels away; is the zone or projection far from the chart?)"),
              std::string::npos)
        << why;

    // The right system, but a grid that lies beside the chart.
    own->ulx += 2.0 * own->ncols * own->xsize;
    EXPECT_EQ(output_chart_refusal(*in, *own.get(), quiet),
              "none of the output grid's pixels comes from the chart (is the zone or projection "
              "far from the chart?)");
}

// --- one pixel convention -----------------------------------------------------

// A REF point is the centre of its pixel on every chart: on a chart whose
// REF pixels are marked, the output pixel at each REF position, on a grid of
// pixels less than half the chart's, shows the mark, whichever grid is used.
// Skewed charts' REF pixels were turned to whole pixels, which put their
// marks a pixel up or left.
TEST(PixelConvention, ReferencePointIsTheCentreOfItsPixel) {
    const struct {
        const char* label;
        double angle;
    } charts[] = {{"unskewed", 0.0}, {"skewed 30 degrees", 30.0}, {"skewed 343.5", 343.47}};
    constexpr uint8_t kMark = 5;
    for (const auto& c : charts) {
        synth::ChartSpec s = synth::sk_one_degree_off(480, 360);
        s.skew = c.angle;
        synth::TurnedChart made = synth::make_turned_chart(s, c.angle);
        for (const synth::Ref& r : made.refs)
            made.builder.rows[static_cast<size_t>(r.y)][static_cast<size_t>(r.x)] = kMark;
        for (GridFit fit : {GridFit::header, GridFit::best, GridFit::all}) {
            SCOPED_TRACE(testing::Message() << c.label << ", grid " << static_cast<int>(fit));
            Opened chart(made.builder.build(), fit);
            ASSERT_EQ(chart.status, 0);
            EXPECT_EQ(chart.hdr()->skewed != 0, c.angle != 0.0);
            // A chart pixel is 11.7 by 14.6 m.
            HdrPtr out = make_output(chart, output(UTM, 32), nullptr, 5.0);
            ASSERT_TRUE(out);
            ASSERT_FALSE(output_too_large(*chart.hdr(), *out.get()));
            std::vector<std::vector<uint8_t>> rows;
            {
                Conversion conversion(quiet, *chart.source, *out.get());
                for (int row = 0; row < out->nrows; ++row) {
                    do_row_proj(row, conversion);
                    rows.push_back(conversion.row_buf);
                }
            }
            for (const synth::Ref& r : made.refs) {
                double col = 0, row = 0;
                synth::grid_pixel(out.get(), r.lon, r.lat, &col, &row);
                const long oc = std::lround(col), orow = std::lround(row);
                ASSERT_TRUE(oc >= 0 && orow >= 0 && oc < out->ncols && orow < out->nrows);
                EXPECT_EQ(rows[static_cast<size_t>(orow)][static_cast<size_t>(oc)], kMark)
                    << "REF at stored " << r.x << ", " << r.y;
            }
        }
    }
}

}  // namespace
