// vorenza-transform: command line, line format and per-point statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Runs vorenza-transform as a separate process, with points on its standard input, and checks its
// output, messages and exit status. A system is written as projection, zone, unit and datum, with
// optional parameters after them. Failures come at two levels: a point that cannot be converted
// carries a nonzero status in its own line while the program goes on and exits with 0, whereas an
// unreadable line or command line ends it with 2. transform() puts the program's path before the
// arguments, and lines() turns the output back into numbers.
vt::RunResult transform(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{vt::tool_bin("vorenza-transform")};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_program(argv, input);
}

struct Line {
    double x, y;
    long status;
};

// Reading stops at the first text that is not a number, so malformed output shows as too few
// entries. Callers therefore check the size or use at(), which throws when the entry is missing.
std::vector<Line> lines(const std::string& out) {
    std::vector<Line> result;
    std::istringstream in(out);
    Line l;
    while (in >> l.x >> l.y >> l.status) result.push_back(l);
    return result;
}

TEST(Transform, GeographicUnitsKeepFullPrecision) {
    auto r = transform({"-s", "0 0 4 12", "-t", "0 0 0 12"}, "-75 45\n180 -90\n");
    ASSERT_EQ(r.status, 0) << r.err;
    char expect[200];
    // Seventeen significant digits tell any two doubles apart, so equal text means the program's
    // radians are exactly these products.
    std::snprintf(expect, sizeof expect, "%.17g %.17g 0\n%.17g %.17g 0\n",
                  -75 * 0.0174532925199433, 45 * 0.0174532925199433, 180 * 0.0174532925199433,
                  -90 * 0.0174532925199433);
    EXPECT_EQ(r.out, expect);
    EXPECT_EQ(r.err, "");
}

TEST(Transform, UtmRoundTripWithParameters) {
    auto fwd = transform({"-s", "0 0 4 12", "-t", "1 18 2 12"}, "-75 40\n-74 41.5\n");
    ASSERT_EQ(fwd.status, 0) << fwd.err;
    auto pts = lines(fwd.out);
    ASSERT_EQ(pts.size(), 2u);
    // Zone 18 has its central meridian at 18 * 6 - 183 = -75 degrees, so the first point gets just
    // the false easting of 500000 m.
    EXPECT_NEAR(pts[0].x, 500000.0, 1e-3);
    EXPECT_EQ(pts[0].status, 0);

    // Zone 0 on input: the zone comes from the packed position in P0 and P1.
    char xy[100];
    // Full digits keep the text between the two runs from adding an error of its own.
    std::snprintf(xy, sizeof xy, "%.17g %.17g\n", pts[0].x, pts[0].y);
    // Packed as degrees * 1000000 + minutes * 1000 + seconds, -75000000 is 75 degrees west, which
    // lies in zone 18, the zone used on the way out.
    auto back = transform({"-s", "1 0 2 12 -75000000 40000000", "-t", "0 0 4 12"}, xy);
    ASSERT_EQ(back.status, 0) << back.err;
    auto geo = lines(back.out);
    ASSERT_EQ(geo.size(), 1u);
    // 1e-9 degree is about 0.1 mm on the ground.
    EXPECT_NEAR(geo[0].x, -75.0, 1e-9);
    EXPECT_NEAR(geo[0].y, 40.0, 1e-9);
}

TEST(Transform, FailingPointsCarryTheirStatus) {
    auto r = transform({"-s", "0 0 4 12", "-t", "5 0 2 12"}, "10 90\n10 45\n");
    // A failed point does not fail the run, and the point after it is still converted.
    ASSERT_EQ(r.status, 0);
    auto pts = lines(r.out);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].status, 53);  // Mercator at the pole
    EXPECT_EQ(pts[1].status, 0);
    EXPECT_EQ(r.err, "");  // silent print modes

    // An unknown projection code passes the command line and is reported as the status of the
    // point.
    r = transform({"-s", "35 0 4 12", "-t", "0 0 4 12"}, "1 2\n");  // beyond the last code
    EXPECT_EQ(lines(r.out).at(0).status, 1);
}

TEST(Transform, NadconCanBeSwitchedOff) {
    // NAD27 to NAD83 in New York: the grid and Molodensky agree to metres, not exactly.
    const std::string pt = "-74 41\n";
    auto grid = transform({"-s", "0 0 4 100", "-t", "0 0 4 99"}, pt);
    auto molo = transform({"-s", "0 0 4 100", "-t", "0 0 4 99", "--no-nadcon"}, pt);
    ASSERT_EQ(grid.status, 0) << grid.err;
    ASSERT_EQ(molo.status, 0) << molo.err;
    auto g = lines(grid.out).at(0), m = lines(molo.out).at(0);
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(m.status, 0);
    // Equal output would mean that --no-nadcon had no effect.
    EXPECT_NE(grid.out, molo.out);
    // 1e-3 degree is about 110 m in latitude and 84 m in longitude here, enough for the two
    // methods to differ by metres.
    EXPECT_NEAR(g.x, m.x, 1e-3);
    EXPECT_NEAR(g.y, m.y, 1e-3);
}

struct BadInput {
    const char* what;
    const char* input;
    const char* printed;  // lines converted before the bad one
};

class TransformBadLine : public testing::TestWithParam<BadInput> {};

TEST_P(TransformBadLine, StopsWithStatusTwo) {
    const BadInput& c = GetParam();
    // Both systems are the same and in radians, so a good line comes back with its numbers
    // unchanged and status 0, as "1 2" gives "1 2 0".
    auto r = transform({"-s", "0 0 0 12", "-t", "0 0 0 12"}, c.input);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.out, c.printed) << c.what;
    EXPECT_NE(r.err.find("expected two numbers"), std::string::npos) << c.what;
}

// The last case shows that lines converted before the bad one are still printed.
INSTANTIATE_TEST_SUITE_P(
    Lines, TransformBadLine,
    testing::Values(BadInput{"word", "abc\n", ""},
                    BadInput{"one number", "1\n", ""},
                    BadInput{"three numbers", "1 2 3\n", ""},
                    BadInput{"trailing text", "1 2x\n", ""},
                    BadInput{"blank line", "\n", ""},
                    BadInput{"not finite", "nan 2\n", ""},
                    BadInput{"after a good line", "1 2\n1,2\n", "1 2 0\n"}));

TEST(Transform, AcceptsCarriageReturnsAndTabs) {
    // The last line has no newline at its end and must still be read.
    auto r = transform({"-s", "0 0 0 12", "-t", "0 0 0 12"}, "\t1.5\t-2e1 \r\n3 4");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1.5 -20 0\n3 4 0\n");
    // Underflow is a tiny number, overflow is not a number.
    r = transform({"-s", "0 0 0 12", "-t", "0 0 0 12"}, "1e-320 0\n1e999 0\n");
    // 1e-320 is below the normal range of a double, so it is kept as the nearest subnormal and
    // prints with other digits. 1e999 has no finite value and stops the run after the first line
    // is out.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "9.9998886718268301e-321 0 0\n");
}

class TransformUsage : public testing::TestWithParam<std::vector<std::string>> {};

// The point on standard input is a good one, so the empty output shows that the refusal comes
// before any conversion.
TEST_P(TransformUsage, RefusesTheCommandLine) {
    auto r = transform(GetParam(), "1 2\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vorenza-transform"), std::string::npos);
}

// Among the cases are a missing system, three numbers instead of four, sixteen parameters after
// the four, a fraction or a word for a whole number, an unknown option, an option without its
// value and -s given twice.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, TransformUsage,
    testing::Values(std::vector<std::string>{},
                    std::vector<std::string>{"-s", "0 0 4 12"},
                    std::vector<std::string>{"-t", "0 0 4 12"},
                    std::vector<std::string>{"-s", "0 0 4", "-t", "0 0 4 12"},
                    std::vector<std::string>{"-s", "0 0 4 12 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
                                             "-t", "0 0 4 12"},
                    std::vector<std::string>{"-s", "0.5 0 4 12", "-t", "0 0 4 12"},
                    std::vector<std::string>{"-s", "0 0 4 12", "-t", "zero 0 4 12"},
                    std::vector<std::string>{"-s", "0 0 4 12", "-t", "0 0 4 12", "--bogus"},
                    std::vector<std::string>{"-s", "0 0 4 12", "-t"},
                    std::vector<std::string>{"-s", "0 0 4 12", "-s", "0 0 4 12", "-t",
                                             "0 0 4 12"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& info) {
        // Test names may hold only letters, digits and underscores, so cases are named by
        // position; case0 is the empty command line.
        return "case" + std::to_string(info.index);
    });

}  // namespace
