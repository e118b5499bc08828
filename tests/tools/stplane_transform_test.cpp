// vorenza-transform with State Plane (code 2) and the named specials (code 32).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Sends points as text through the vorenza-transform program and reads x, y and a status back from
// each output line. The helper transform runs the program and parses its output, and xy turns a
// result into an input line for the way back. The grid shift is switched off in each run, so it
// has no part in the numbers checked here.
struct Point {
    double x, y;
    long status;
};

std::vector<Point> transform(const std::string& from, const std::string& to,
                             const std::string& input) {
    vt::RunResult r = vt::run_program(
        {vt::tool_bin("vorenza-transform"), "-s", from, "-t", to, "--no-nadcon"}, input);
    // A refused point still leaves exit status 0; its refusal shows only in the third column.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Point> out;
    std::istringstream in(r.out);
    // Reading stops at the first triple that does not parse, so callers check the size before they
    // index.
    for (Point p; in >> p.x >> p.y >> p.status;) out.push_back(p);
    return out;
}

std::string xy(double x, double y) {
    char buf[80];
    // 17 significant digits bring a double back unchanged, so the round trip measures the
    // transformation and not the text.
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", x, y);
    return buf;
}

TEST(TransformStatePlane, LegalUnitsAndRoundTrip) {
    // Alabama East's origin: 152400.3048006096 m is 500000 U.S. feet on
    // NAD27; NAD83's 200000 m is given in international feet.
    const std::string origin = "-85.833333333333333 30.5\n";
    auto nad27 = transform("0 0 4 0", "2 101 6 0", origin);
    ASSERT_EQ(nad27.size(), 1u);
    EXPECT_EQ(nad27[0].status, 0);
    EXPECT_NEAR(nad27[0].x, 500000.0, 1e-5);
    EXPECT_NEAR(nad27[0].y, 0.0, 1e-5);

    auto nad83 = transform("0 0 4 8", "2 101 6 8", origin);
    ASSERT_EQ(nad83.size(), 1u);
    EXPECT_EQ(nad83[0].status, 0);
    // 200000 / 0.3048 is about 656167.979 feet.
    EXPECT_NEAR(nad83[0].x, 200000.0 / 0.3048, 1e-5);

    auto there = transform("0 0 4 0", "2 5001 2 0", "-134.5 57.5\n");
    ASSERT_EQ(there.size(), 1u);
    // The coordinates go into the return run, so a failed point must end the test here.
    ASSERT_EQ(there[0].status, 0);
    auto back = transform("2 5001 2 0", "0 0 4 0", xy(there[0].x, there[0].y));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].status, 0);
    EXPECT_NEAR(back[0].x, -134.5, 1e-9);
    EXPECT_NEAR(back[0].y, 57.5, 1e-9);
}

TEST(TransformStatePlane, RefusedZonesReportTheirStatus) {
    auto guam = transform("0 0 4 8", "2 5400 2 8", "144.75 13.47\n");
    ASSERT_EQ(guam.size(), 1u);
    EXPECT_EQ(guam[0].status, 21);
    // Zone 101 with unit 6 passes on datum 8 above; on datum 99 it gives status 5.
    auto unit = transform("0 0 4 99", "2 101 6 99", "-85.5 32\n");
    ASSERT_EQ(unit.size(), 1u);
    EXPECT_EQ(unit[0].status, 5);
}

TEST(TransformSpecials, IndexFromParameterZero) {
    // Oregon_Lambert (2) and TEALE_ALBERS (0) at their origins, then
    // Michigan_GEOREF (1) there and back.
    auto oregon = transform("0 0 4 99", "32 0 2 99 2", "-120.5 41.75\n");
    ASSERT_EQ(oregon.size(), 1u);
    EXPECT_EQ(oregon[0].status, 0);
    EXPECT_NEAR(oregon[0].x, 400000.0, 1e-6);
    EXPECT_NEAR(oregon[0].y, 0.0, 1e-6);

    auto teale = transform("0 0 4 100", "32 0 2 100 0", "-120 0\n");
    ASSERT_EQ(teale.size(), 1u);
    EXPECT_EQ(teale[0].status, 0);
    EXPECT_NEAR(teale[0].x, 0.0, 1e-6);
    // At latitude 0 on the central meridian only the false northing of -4000000 m remains.
    EXPECT_NEAR(teale[0].y, -4000000.0, 1e-6);

    auto mich = transform("0 0 4 99", "32 0 2 99 1", "-85.5 44.8\n");
    ASSERT_EQ(mich.size(), 1u);
    ASSERT_EQ(mich[0].status, 0);
    auto back = transform("32 0 2 99 1", "0 0 4 99", xy(mich[0].x, mich[0].y));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NEAR(back[0].x, -85.5, 1e-9);
    EXPECT_NEAR(back[0].y, 44.8, 1e-9);

    // Index 3 follows the three used above and is answered with status -1.
    auto bad = transform("0 0 4 99", "32 0 2 99 3", "-120.5 41.75\n");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].status, -1);
}

}  // namespace
