// Row resampling: exact and interpolated positions, the two rounding rules,
// the input's bounds, and NZ61401 resampled into UTM zone 59 south checked
// against PROJ.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_source.h"
#include "driver/job.h"
#include "reproject/conversion.h"
#include "reproject/interpolate.h"
#include "reproject/reproject.h"
#include "reproject/row_pipeline.h"
#include "reproject/synthetic_chart.h"
#include "support/fake_source.h"
#include "support/output_chart.h"
#include "support/test_support.h"

#if __has_include(<proj.h>)
#include <proj.h>
// Guards the comparison with PROJ at the end, so the other tests still build where the library's
// header is absent.
#define HAVE_PROJ 1
#endif

namespace {

// Values run from 1 to 15 and are never 0, so a 0 in an output row can only mean a position
// outside the input. Neighbours in a row or column differ, which exposes an error of one pixel.
// Pixel (0, 2) gives 1 + 6 = 7.
int pixel_value(int c, int r) { return 1 + (c + 3 * r) % 15; }

const Context quiet;

// A chart on a one-degree grid with pixel (0, 0) at (0, 10).
struct MemoryChart {
    vt::FakeSource source;
    MemoryChart(int width, int height)
        : source(vt::geographic_grid(0.0, 10.0, 1.0, -1.0, width, height), {}, 4,
                 [](int c, int r) { return static_cast<unsigned char>(pixel_value(c, r)); }) {}
};

// One row of a geographic grid in degrees: pixel c at (ulx + c·xsize, uly).
Grid output_grid(double ulx, double uly, double xsize, int ncols) {
    return vt::geographic_grid(ulx, uly, xsize, -1.0, ncols, 1);
}

TEST(Resample, SixteenColumnsAreAllExactSeventeenInterpolateTheFirst) {
    // Output column c lies at input column c - 0.7 of input row 2.
    MemoryChart in(40, 20);
    for (int ncols : {16, 17}) {
        SCOPED_TRACE(ncols);
        Conversion out(quiet, in.source, output_grid(-0.7, 8.0, 1.0, ncols));
        ASSERT_EQ(do_row_proj(0, out), 0);
        // Interpolated, -0.7 + 0.5 truncates to column 0; exact, -0.7 rounds to -1.
        EXPECT_EQ(out.col_index[0], ncols == 17 ? 0 : -1);
        EXPECT_EQ(out.row_buf[0], ncols == 17 ? pixel_value(0, 2) : 0);
        for (int c = 1; c < ncols; ++c) {
            EXPECT_EQ(out.col_index[static_cast<size_t>(c)], c - 1) << c;
            EXPECT_EQ(out.row_index[static_cast<size_t>(c)], 2) << c;
            EXPECT_EQ(out.row_buf[static_cast<size_t>(c)], pixel_value(c - 1, 2)) << c;
        }
    }
}

TEST(Resample, InterpolatedColumnsFollowTheExactOnes) {
    // A linear mapping: interpolation between exact points at 0, 16 and 32
    // and the exact last 16 columns give every column its nearest pixel.
    MemoryChart in(100, 20);
    const Grid out = output_grid(3.1, 5.0, 0.37, 70);
    std::vector<int> cols(70), rows(70);
    do_line_interp(0, 70, cols.data(), rows.data(), out, in.source.grid(), 16);
    for (int c = 0; c < 70; ++c) {
        EXPECT_EQ(cols[static_cast<size_t>(c)], static_cast<int>(std::floor(3.1 + 0.37 * c + 0.5)))
            << c;
        EXPECT_EQ(rows[static_cast<size_t>(c)], 5) << c;
    }
}

// Every vector unit gives the scalar rule's positions, lane for lane, at the
// range's edges, for NaN and for every length a step can have.
TEST(Resample, InterpolationUnitsAgree) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double v0, d;
    } cases[] = {
        {3.1, 0.37},      {-0.7, 0.05},  {-1.6, 0.1},       {1234.49999999, 1e-9},
        {999999998.9, 0.25}, {-1000000000.4, -0.3}, {-999999999.6, 0.0}, {5.0, nan},
        {nan, 1.0},       {1e300, -1e300}, {0.5, -0.0625},  {2147483000.0, 100.0},
    };
    const InterpolateUnit units[] = {InterpolateUnit::sse2, InterpolateUnit::avx2};
    for (const auto& c : cases) {
        // Lengths up to 19 cover whole vectors as well as the leftover elements after them.
        for (int n = 1; n <= 19; ++n) {
            std::vector<int> scalar(static_cast<size_t>(n), 7);
            interpolate_positions_on(InterpolateUnit::scalar, n, c.v0, c.d, scalar.data());
            for (int j = 0; j < n; ++j) {
                // Floating-point addition depends on its order, so j * d, then v0, then 0.5 is
                // kept as one fixed sequence. It matters for starts such as 1234.49999999, where a
                // tiny difference moves the result to the next integer.
                const double v = j * c.d + c.v0 + 0.5;
                // Only values strictly inside ±1e9 are converted, because casting a double that
                // doesn't fit an int is undefined. NaN fails both comparisons and gives -1. For
                // 999999998.9 with step 0.25, j = 2 gives 999999999 and j = 3 passes the limit and
                // gives -1.
                const int expected = v > -1e9 && v < 1e9 ? static_cast<int>(v) : -1;
                ASSERT_EQ(scalar[static_cast<size_t>(j)], expected) << c.v0 << " " << c.d << " " << j;
            }
            std::vector<int> best(static_cast<size_t>(n), 7);
            // The call that names no unit must match the scalar result too.
            interpolate_positions(n, c.v0, c.d, best.data());
            EXPECT_EQ(best, scalar) << c.v0 << " " << c.d << " n=" << n;
            for (InterpolateUnit u : units) {
                // A unit this machine can't run is skipped, not failed.
                if (!interpolate_unit_available(u)) continue;
                std::vector<int> got(static_cast<size_t>(n), 7);
                interpolate_positions_on(u, n, c.v0, c.d, got.data());
                EXPECT_EQ(got, scalar) << "unit " << static_cast<int>(u) << " " << c.v0 << " "
                                       << c.d << " n=" << n;
            }
        }
    }
}

// A row's segments at once give each segment's positions, on every unit:
// segments wholly inside the range, across its edges, empty and with NaN.
TEST(Resample, SegmentUnitsAgree) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fourteen points bound 13 segments, each running from one point to the next. The pair of 15.5
    // gives a slope of zero, and the NaN spoils both the segment that ends at it and the one that
    // starts there.
    const std::vector<double> points = {3.1,  9.02, 15.5, 15.5,     -2.25,    999999990.0, 1e9 + 40,
                                        nan,  7.0,  -1e9 - 1, -1e9 + 5, -1e9 + 30,    1e300, 4.0};
    const InterpolateUnit units[] = {InterpolateUnit::scalar, InterpolateUnit::sse2,
                                     InterpolateUnit::avx2};
    for (int step : {16, 5, 1}) {
        // Each segment yields step positions beginning at its left point, and the final point gets
        // none. Step 16 makes 13 * 16 = 208 positions.
        const size_t n = (points.size() - 1) * static_cast<size_t>(step);
        std::vector<int> each(n, 7);
        // The reference is built one segment at a time with the scalar unit, segment i filling the
        // slots from (i - 1) * step.
        for (size_t i = 1; i < points.size(); ++i)
            interpolate_positions_on(InterpolateUnit::scalar, step, points[i - 1],
                                     (points[i] - points[i - 1]) / step,
                                     each.data() + (i - 1) * static_cast<size_t>(step));
        std::vector<int> best(n, 7);
        interpolate_segments(step, points.data(), points.size(), best.data());
        EXPECT_EQ(best, each) << "step " << step;
        for (InterpolateUnit u : units) {
            if (!interpolate_unit_available(u)) continue;
            std::vector<int> got(n, 7);
            interpolate_segments_on(u, step, points.data(), points.size(), got.data());
            EXPECT_EQ(got, each) << "unit " << static_cast<int>(u) << " step " << step;
        }
    }
}

TEST(Resample, PositionsOutsideTheInputGiveZero) {
    MemoryChart in(40, 20);
    const struct {
        const char* label;
        double ulx, uly;
        int ncols, first_outside;
    } cases[] = {
        // Columns 0..9 map to input columns 30..39; column 10 to 40, the width.
        {"column equal to the width", 30.0, 5.0, 17, 10},
        // The row maps to input row 20, the height.
        {"row equal to the height", 0.0, -10.0, 17, 0},
        {"rows above the chart", 0.0, 12.0, 17, 0},
        {"row far outside", 1e12, -1e12, 40, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Conversion out(quiet, in.source, output_grid(c.ulx, c.uly, 1.0, c.ncols));
        do_row_proj(0, out);
        for (int x = 0; x < c.ncols; ++x) {
            // Only the first case has pixels inside: input row 5.
            const int expected = x < c.first_outside ? pixel_value(30 + x, 5) : 0;
            EXPECT_EQ(out.row_buf[static_cast<size_t>(x)], expected) << x;
        }
    }
}

// A chart whose longitudes run on past 180 degrees (as the reader leaves
// one across the line) takes an output longitude a turn away at its own:
// the output's -175.3 is the chart's 184.7, on the calling thread and on
// the workers that share its conversion.
TEST(Resample, OutputLongitudesReachTheChartWithinHalfATurnOfItsMiddle) {
    Grid chart = vt::geographic_grid(170.0, 10.0, 1.0, -1.0, 40, 20);
    chart.lon_centre = 189.5;
    vt::FakeSource in(chart, {}, 4,
                      [](int c, int r) { return static_cast<unsigned char>(pixel_value(c, r)); });
    for (int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        row_pipeline_force_workers(workers);
        Grid out = output_grid(-175.3, 8.0, 1.0, 17);
        out.nrows = 2;
        Conversion conversion(quiet, in, out);
        for (int row = 0; row < 2; ++row) {
            ASSERT_EQ(do_row_proj(row, conversion), 0);
            for (int c = 0; c < 17; ++c) {
                EXPECT_EQ(conversion.col_index[static_cast<size_t>(c)], 15 + c) << row << " " << c;
                EXPECT_EQ(conversion.row_buf[static_cast<size_t>(c)], pixel_value(15 + c, 2 + row))
                    << row << " " << c;
            }
        }
    }
    row_pipeline_force_workers(-1);
    const Grid out = output_grid(-175.3, 8.0, 1.0, 17);
    std::vector<int> cols(17), rows(17);
    do_line_interp(0, 17, cols.data(), rows.data(), out, in.grid(), 16);
    for (int c = 0; c < 17; ++c) EXPECT_EQ(cols[static_cast<size_t>(c)], 15 + c) << c;
}

TEST(Resample, SkewedInputIsBoundedByItsStoredRaster) {
    // Stored raster 30 x 10 in a 50 x 50 frame (turned by 0 for clarity).
    MemoryChart in(30, 10);
    Grid& h = in.source.grid_to_change();
    h.skewed = 1;
    h.skew_sin = 0.0;
    h.skew_cos = 1.0;
    h.raw_width = 30;
    h.raw_height = 10;
    h.ncols = 50;
    h.nrows = 50;
    Conversion out(quiet, in.source, output_grid(0.0, 7.0, 1.0, 50));
    do_row_proj(0, out);
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(out.row_buf[static_cast<size_t>(x)], x < 30 ? pixel_value(x, 3) : 0) << x;
}

#ifdef HAVE_PROJ

struct ProjDeleter {
    void operator()(PJ* p) const { proj_destroy(p); }
};

// Rounds to the nearest integer with halves going away from zero: -0.4 gives 0, -0.7 gives -1 and
// 2.5 gives 3. Adding 0.5 to negatives as well would turn -0.7 into 0 and wrongly place it inside
// the chart.
int round_away(double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); }

// NZ61401 (Mercator) into UTM zone 59 south on WGS 84: the output grid's
// corners and size, and resampled rows against PROJ mapping each output
// pixel to latitude/longitude and the chart's fitted grid giving the input
// pixel.
TEST(Resample, Nz61401ToUtm59SouthMatchesProj) {
    std::unique_ptr<KapSource> chart = vt::open_chart(vt::shared_dir() + "/charts/NZ61401.KAP");
    ASSERT_TRUE(chart);
    BSBimage& image = chart->image();
    const Grid* in = &chart->grid();
    ASSERT_EQ(in->system.projcode, MERCAT);

    ProjInfo proj;
    proj.projcode = UTM;
    proj.zone = -59;
    proj.units = METER;
    proj.datum = 12;
    proj.proj_name = "UTM";
    proj.datum_name = "WGS_84";
    proj.units_name = "meters";
    vt::OutputHandle out = vt::make_output(*chart, proj);
    ASSERT_TRUE(out);

    // utm -> geographic -> the chart's Mercator (fitted on GRS 1980).
    std::unique_ptr<PJ, ProjDeleter> pipe(proj_create(
        PJ_DEFAULT_CTX,
        "+proj=pipeline +step +inv +proj=utm +zone=59 +south +ellps=WGS84 "
        "+step +proj=merc +lon_0=0 +lat_ts=0 +ellps=GRS80"));
    ASSERT_TRUE(pipe);

    // Corners of the input grid in UTM, by PROJ.
    double minx = 0, maxx = 0, miny = 0, maxy = 0, ulx = 0, uly = 0, lrx = 0, lry = 0;
    const double corners[4][2] = {{0, 0},
                                  {double(in->ncols), double(in->nrows)},
                                  {double(in->ncols), 0},
                                  {0, double(in->nrows)}};
    for (int i = 0; i < 4; ++i) {
        PJ_COORD c = proj_coord(corners[i][0] * in->xsize + in->ulx,
                                corners[i][1] * in->ysize + in->uly, 0, 0);
        c = proj_trans(pipe.get(), PJ_INV, c);
        const double x = c.xy.x, y = c.xy.y;
        if (i == 0) {
            minx = maxx = ulx = x;
            miny = maxy = uly = y;
        }
        minx = std::min(minx, x);
        maxx = std::max(maxx, x);
        miny = std::min(miny, y);
        maxy = std::max(maxy, y);
        if (i == 1) {
            lrx = x;
            lry = y;
        }
    }
    EXPECT_EQ(out->xsize, 10.0);
    EXPECT_EQ(out->ysize, -10.0);
    EXPECT_NEAR(out->ulx, lrx > ulx ? minx : maxx, 0.05);
    EXPECT_NEAR(out->uly, lry > uly ? miny : maxy, 0.05);
    EXPECT_EQ(out->ncols, static_cast<int>((maxx - minx) / 10.0 + 1));
    EXPECT_EQ(out->nrows, static_cast<int>((maxy - miny) / 10.0 + 1));
    std::printf("NZ61401 -> UTM 59S: ulx %.3f uly %.3f, %d x %d pixels of 10 m\n", out->ulx,
                out->uly, out->ncols, out->nrows);

    const int colour = get_reddest(chart->colours());
    long checked = 0, equal = 0;
    std::vector<unsigned char> scratch(static_cast<size_t>(in->ncols));
    Conversion conversion(quiet, *chart, *out.get());
    for (int row = 0; row < out->nrows; row += 97) {
        do_row_proj(row, conversion);
        addnonav(row, conversion.row_buf.data(), out->ncols, colour);
        for (int col = 0; col < out->ncols; ++col) {
            if (row < NONAV_HEIGHT && col < NONAV_WIDTH) continue;
            PJ_COORD c = proj_coord(out->ulx + col * out->xsize, out->uly + row * out->ysize, 0, 0);
            c = proj_trans(pipe.get(), PJ_FWD, c);
            const int ic = round_away((c.xy.x - in->ulx) / in->xsize);
            const int ir = round_away((c.xy.y - in->uly) / in->ysize);
            int expected = 0;
            if (ic >= 0 && ic < in->ncols && ir >= 0 && ir < in->nrows) {
                const unsigned char* p = BSB_get_preread_row(ir, scratch.data(), &image);
                ASSERT_NE(p, nullptr);
                expected = p[ic];
            }
            ++checked;
            if (conversion.row_buf[static_cast<size_t>(col)] == expected) ++equal;
        }
    }
    const double share = static_cast<double>(equal) / static_cast<double>(checked);
    std::printf("NZ61401 -> UTM 59S: %ld of %ld checked pixels equal (%.4f%%)\n", equal, checked,
                100.0 * share);
    EXPECT_GE(share, 0.999);
}

#endif

}  // namespace
