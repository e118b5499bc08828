// Skewed charts: the rotated frame, reference points turned into it, and
// rows of the rotated frame fetched from the stored raster.
#include <gtest/gtest.h>

#include <cmath>

#include "bsb/bsb.h"
#include "bsb/chart_fixture.h"
#include "bsb/kap_builder.h"

namespace {

using kaptest::KapBuilder;
using kaptest::OpenedChart;
using Pixels = std::vector<uint8_t>;

// A handle with a header but no file, enough for the frame arithmetic.
struct Frame {
    KapHeader hdr;
    BSBimage image;
    Frame(int width, int height, double angle) {
        // image points at a member of the same Frame, so a Frame must stay where it was made: the
        // pointer in a copy would still lead to the first one's header.
        image.hdr = &hdr;
        image.width = width;
        image.height = height;
        // Width and height have to be set first: init_skew takes them as the stored size and
        // replaces them with the size of the rotated frame.
        init_skew(&image, angle);
    }
    // hdr is a plain member that image does not own. The destructor body runs before the members
    // are destroyed, so image no longer refers to it by then.
    ~Frame() { image.hdr = nullptr; }
};

TEST(Rotatexy, TruncatesTowardZero) {
    int x, y;
    // The last two arguments are the sine and the cosine: x is 3 * -0.5 = -1.5 and y is 3 * 0.5 =
    // 1.5. Rounding down would give -2 for x instead of -1.
    rotatexy(3, 0, &x, &y, 0.5, -0.5);  // (-1.5, 1.5)
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 1);
    rotatexy(2147483647, -2147483647, &x, &y, 1.0, 1.0);  // beyond int: clamped
    EXPECT_EQ(x, 2147483647);
    EXPECT_EQ(y, 0);
}

TEST(RotatedFrame, SizeAndCorner) {
    struct Case {
        double angle;
        int w, h;
        int width, height, xmin, ymin;
    };
    // A stored point (x, y) turns to (x cos + y sin, y cos - x sin), and the corners' extremes
    // give the frame. At 45 degrees a 100 by 100 raster spans 0 to 141.4 across and -70.7 to 70.7
    // down; truncating each end gives 141 by 140 with its corner at (0, -70).
    const Case cases[] = {
        {90, 100, 50, 50, 100, 0, -100},
        {180, 100, 50, 100, 50, -100, -50},
        {45, 100, 100, 141, 140, 0, -70},
        {-90, 100, 50, 50, 100, -50, 0},
    };
    for (const Case& c : cases) {
        Frame f(c.w, c.h, c.angle);
        EXPECT_EQ(f.image.grid.skewed, 1);
        EXPECT_DOUBLE_EQ(f.image.grid.skew_angle, c.angle * M_PI / 180.0);
        EXPECT_EQ(f.image.grid.raw_width, c.w);
        EXPECT_EQ(f.image.grid.raw_height, c.h);
        EXPECT_EQ(f.image.width, c.width) << c.angle;
        EXPECT_EQ(f.image.height, c.height) << c.angle;
        EXPECT_EQ(f.image.grid.rot_xmin, c.xmin) << c.angle;
        EXPECT_EQ(f.image.grid.rot_ymin, c.ymin) << c.angle;
        // The scratch row holds one stored row, so its length follows the stored width, not the
        // rotated one.
        EXPECT_EQ(f.hdr.skew_row.size(), static_cast<size_t>(c.w));
    }
}

TEST(RotateRefs, StoredCornersLandOnTheRotatedFrame) {
    Frame f(100, 50, 90);
    std::vector<double> xs = {0, 100, 100.9, 0}, ys = {0, 0, 50, 50};
    // The table is a row of x values and a row of y values, and the points are rewritten in place.
    double* table[2] = {xs.data(), ys.data()};
    EXPECT_EQ(BSB_rotate_refs(table, 4, f.image.grid), table);
    // The stored top edge becomes the rotated frame's left edge; positions
    // stay unrounded (100.9 is 0.9 beyond the frame's top).
    const double want_x[4] = {0, 0, 50, 50}, want_y[4] = {100, 0, -0.9, 100};
    // Point (100.9, 50) turns to (50, -100.9); taking away the frame's corner (0, -100) leaves
    // (50, -0.9). The tolerance is there because the cosine of 90 degrees is not exactly zero in
    // floating point.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(xs[static_cast<size_t>(i)], want_x[i], 1e-12) << i;
        EXPECT_NEAR(ys[static_cast<size_t>(i)], want_y[i], 1e-12) << i;
    }
}

// Stored raster for the row getter below: pixel (x, y) is 1 + (x + 3y) % 9.
int g_fetches = 0;
// Pixels are 1 to 9, so a 0 in a filled row can't have come from the raster. Row 7 fails on
// purpose, to show how a failed fetch is passed on.
unsigned char* stored_pattern(int row, unsigned char* buf, BSBimage* image) {
    ++g_fetches;
    if (row == 7) return nullptr;
    for (int x = 0; x < image->grid.raw_width; ++x)
        buf[x] = static_cast<unsigned char>(1 + (x + 3 * row) % 9);
    return buf;
}

TEST(FillSkewRow, PixelsComeFromTheTurnedPositionOrAreZero) {
    Frame f(40, 30, 30);
    const double s = f.image.grid.skew_sin, c = f.image.grid.skew_cos;
    std::vector<unsigned char> buf(f.image.width);
    int outside = 0, inside = 0;
    for (int row = 0; row < f.image.height; ++row) {
        int status = fill_skew_row(buf.data(), row, &f.image, stored_pattern);
        for (int col = 0; col < f.image.width; ++col) {
            const double X = col + f.image.grid.rot_xmin, Y = row + f.image.grid.rot_ymin;
            const double x = std::trunc(c * X - s * Y), y = std::trunc(s * X + c * Y);
            // Truncation happens before this test, so a position such as -0.4 becomes zero and
            // counts as inside, in the first column or row.
            if (x < 0 || x >= 40 || y < 0 || y >= 30) {
                if (status == 0) {
                    EXPECT_EQ(buf[col], 0) << row << "," << col;
                }
                ++outside;
            } else if (y == 7) {
                // One pixel that needs the failing row is enough to make the whole rotated row
                // return -1; the pixels of such a row are not checked.
                EXPECT_EQ(status, -1);
            } else if (status == 0) {
                EXPECT_EQ(buf[col], 1 + (static_cast<int>(x) + 3 * static_cast<int>(y)) % 9)
                    << row << "," << col;
                ++inside;
            }
        }
    }
    // Guards against a frame where one of the branches above was not reached and its checks proved
    // nothing.
    EXPECT_GT(outside, 0);
    EXPECT_GT(inside, 0);
}

TEST(FillSkewRow, FetchesAStoredRowOnlyWhenItChanges) {
    Frame f(200, 40, 1);  // a small angle: long stretches of one stored row
    std::vector<unsigned char> buf(f.image.width);
    g_fetches = 0;
    ASSERT_EQ(fill_skew_row(buf.data(), 25, &f.image, stored_pattern), 0);
    EXPECT_GT(g_fetches, 0);
    // Across 200 columns the stored row rises by about 200 * sin(1 degree) = 3.5, here from 21 to
    // 25, so five fetches are enough where one per pixel would take 200.
    EXPECT_LE(g_fetches, 6);
}

// With turned_refs the reference points fit the raster turned by 90
// degrees, otherwise the raster as stored.
KapBuilder skewed_chart(const std::string& sk, bool turned_refs) {
    std::vector<Pixels> rows(5, Pixels(8));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x) rows[y][x] = static_cast<uint8_t>(1 + (x + y) % 7);
    KapBuilder b = KapBuilder::chart(rows, 3);
    b.set_record("KNP", "KNP/SC=1000,PR=MERCATOR,PP=0,SK=" + sk);
    if (!turned_refs) return b;
    // North to the right of the stored raster.
    b.drop_record("REF");
    // Moving right now raises the latitude and moving down raises the longitude, which is a chart
    // turned by a quarter. drop_record has removed all four old points; set_record would have
    // replaced just the first.
    for (const char* ref : {"REF/1,0,0,9.0,-10.0", "REF/2,1000,0,10.0,-10.0", "REF/3,0,1000,9.0,-9.0",
                            "REF/4,1000,1000,10.0,-9.0"})
        b.records.push_back(ref);
    return b;
}

TEST(SkewedChart, OpensInTheRotatedFrame) {
    OpenedChart chart(skewed_chart("90.0", true).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    KapHeader& h = chart.hdr();
    const Grid& g = chart.image.grid;
    EXPECT_EQ(g.skewed, 1);
    EXPECT_EQ(g.raw_width, 8);
    EXPECT_EQ(g.raw_height, 5);
    EXPECT_EQ(chart.image.width, 5);
    EXPECT_EQ(chart.image.height, 8);
    EXPECT_EQ(g.ncols, 5);
    EXPECT_EQ(g.nrows, 8);
    // Stored rows are still the unrotated raster.
    EXPECT_EQ(kaptest::stored_row(BSB_get_preread_row, 4, &chart.image), Pixels({5, 6, 7, 1, 2, 3, 4, 5}));
    // Preread rows are numbered in the stored raster, 0 to 4, so 5 is out of range here although
    // BSB_getrow below accepts rows 0 to 7 of the rotated frame.
    EXPECT_EQ(BSB_get_preread_row(5, h.skew_row.data(), &chart.image), nullptr);
    std::vector<unsigned char> buf(5, 0xEE);
    for (int row = 0; row < 8; ++row) EXPECT_EQ(BSB_getrow(row, buf.data(), &chart.image), 0);
    EXPECT_EQ(BSB_getrow(8, buf.data(), &chart.image), -1);
}

TEST(SkewedChart, NotSkewedWithZeroAngleOrTheSwitchOff) {
    {
        OpenedChart chart(skewed_chart("0.0000", false).build());
        ASSERT_EQ(chart.status, 0) << chart.err;
        EXPECT_EQ(chart.image.grid.skewed, 0);
        EXPECT_EQ(chart.image.width, 8);
    }
    ConversionOptions unturned;
    // With the switch off the 90 degree angle in the header is ignored and the raster keeps its
    // stored 8 by 5 size, so the reference points used are the unturned ones.
    unturned.read_skewed = false;
    OpenedChart chart(skewed_chart("90.0", false).build(), "chart.kap", unturned);
    ASSERT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(chart.image.grid.skewed, 0);
    EXPECT_EQ(chart.image.width, 8);
    EXPECT_EQ(chart.image.height, 5);
}

}  // namespace
