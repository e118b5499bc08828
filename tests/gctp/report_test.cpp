// The engine's output switches, error messages and parameter report texts.
#include <gtest/gtest.h>

#include <string>

#include "gctp/gctp_internal.h"
#include "support/test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Each test gets its own directory and file names, and none of the files exists until the engine
// or the test writes it.
class Report : public testing::Test {
protected:
    // The switches live in the engine, not in the fixture, so a mode left on would carry over into
    // the next test and point at this test's files.
    void TearDown() override { init_gctp(3, 4, "", ""); }

    // A missing file reads as "", the same as an empty one. Tests that care about the difference
    // must ask vt::file_exists themselves.
    std::string read(const std::string& path) const {
        return vt::file_exists(path) ? vt::read_file(path) : "";
    }

    // Must stay declared before the two paths, whose initialisers call dir_.file.
    vt::TempDir dir_;
    std::string errors_ = dir_.file("errors.txt");
    std::string report_ = dir_.file("report.txt");
};

struct ModeCase {
    long mode;
    bool with_file;
    long status;
    const char* terminal;  // what one p_error (or the refusal) puts on stdout
    bool in_file;
};

class ErrorMode : public Report, public testing::WithParamInterface<ModeCase> {};

// Capturing starts before init_gctp because a refusal may itself print. p_error runs only after an
// accepted mode, so each expected text has a single source.
TEST_P(ErrorMode, SendsMessagesWhereAsked) {
    const ModeCase& c = GetParam();
    CaptureStdout();
    long status = init_gctp(c.mode, 4, c.with_file ? errors_.c_str() : "", "");
    if (status == 0) p_error("message", "tag");
    EXPECT_EQ(GetCapturedStdout(), c.terminal);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(read(errors_), c.in_file ? "[tag] message\n" : "");
}

// Mode 0 writes to the terminal, 1 to the file, 2 to both, and 3 or -1 to neither. Without a file
// name, 1 and 2 both return 6, but only 2 still has the terminal on which to say why.
INSTANTIATE_TEST_SUITE_P(
    Modes, ErrorMode,
    testing::Values(ModeCase{0, true, 0, "[tag] message\n", false},
                    ModeCase{1, true, 0, "", true},
                    ModeCase{2, true, 0, "[tag] message\n", true},
                    ModeCase{3, true, 0, "", false},
                    ModeCase{-1, true, 0, "", false},
                    ModeCase{1, false, 6, "", false},
                    ModeCase{2, false, 6, "[report-file] Output file name not specified\n",
                             false}));

// Mode 3 needs no error file, so the 6 from the second call can only come from the missing report
// name.
TEST_F(Report, NullFileNameCountsAsMissing) {
    EXPECT_EQ(init_gctp(1, 4, nullptr, nullptr), 6);
    EXPECT_EQ(init_gctp(3, 1, nullptr, nullptr), 6);
}

TEST_F(Report, ReportModeRefusalAfterErrorModeIsSettled) {
    // Mode 2 without a report file is refused through the (file) error output.
    EXPECT_EQ(init_gctp(1, 2, errors_.c_str(), ""), 6);
    EXPECT_EQ(read(errors_), "[report-file] Output file name not specified\n");
}

// The second call fails on its error file and must stop before applying report mode 4. The blank
// line from pblank therefore still reaches the file opened by the first call; had mode 4 taken
// effect, the report would read "".
TEST_F(Report, FailedErrorModeLeavesReportSwitches) {
    ASSERT_EQ(init_gctp(3, 1, "", report_.c_str()), 0);
    EXPECT_EQ(init_gctp(1, 4, "", ""), 6);
    pblank();
    EXPECT_EQ(read(report_), "\n");
}

// The file is filled beforehand so that truncating it on opening would show up as a lost first
// line.
TEST_F(Report, ErrorFileIsAppended) {
    vt::write_file(errors_, "earlier\n");
    ASSERT_EQ(init_gctp(1, 4, errors_.c_str(), ""), 0);
    p_error("one", "a");
    p_error("two", "b");
    close_file();
    EXPECT_EQ(read(errors_), "earlier\n[a] one\n[b] two\n");
}

// The order of calls here is the order of lines in expected(). Angles go in as radians and are
// printed in degrees, so -75.0 * deg comes out as -75.000000.
void report_everything() {
    const double deg = GCTP_PI / 180.0;
    ptitle("TEST");
    radius(6370997.0);
    radius2(6378137.0, 6356752.314245);
    cenlon(-75.0 * deg);
    cenlonmer(10.5 * deg);
    cenlat(45.0 * deg);
    origin(-30.0 * deg);
    stanparl(33.0 * deg, 45.0 * deg);
    stparl1(60.0 * deg);
    offsetp(500000.0, -10.25);
    genrpt(0.9996, "Scale Factor at C. Meridian:    ");
    genrpt_long(18, "Zone:     ");
    pblank();
}

const char* const kCommon[] = {
    "\nTEST PROJECTION PARAMETERS:\n\n",
    "   Radius of Sphere:     6370997.000000 meters\n",
    "   Semi-Major Axis of Ellipsoid:     6378137.000000 meters\n",
    "   Semi-Minor Axis of Ellipsoid:     6356752.314245 meters\n",
    "   Longitude of Center:     -75.000000 degrees\n",
    "   Longitude of Central Meridian:     10.500000 degrees\n",
};
// genrpt and genrpt_long put one space between label and value: the scale factor label ends in
// four spaces and its line shows five.
const char* const kTail[] = {
    "   1st Standard Parallel:     33.000000 degrees\n",
    "   2nd Standard Parallel:     45.000000 degrees\n",
    "   Standard Parallel:     60.000000 degrees\n",
    "   False Easting:      500000.000000 meters \n",
    "   False Northing:     -10.250000 meters \n",
    "   Scale Factor at C. Meridian:     0.999600\n",
    "   Zone:      18\n",
    "\n",
};

// The two latitude lines are parameters because their spacing depends on the destination: the
// terminal doubles the space in "Latitude  of Center", the file the one in "Latitude  of Origin".
std::string expected(const char* center, const char* origin_line) {
    std::string s;
    for (const char* line : kCommon) s += line;
    s += center;
    s += origin_line;
    for (const char* line : kTail) s += line;
    return s;
}

TEST_F(Report, ParameterLinesOnTheTerminal) {
    ASSERT_EQ(init_gctp(3, 0, "", ""), 0);
    CaptureStdout();
    report_everything();
    EXPECT_EQ(GetCapturedStdout(), expected("   Latitude  of Center:     45.000000 degrees\n",
                                            "   Latitude of Origin:     -30.000000 degrees\n"));
}

TEST_F(Report, ParameterLinesInTheFile) {
    vt::write_file(report_, "kept\n");
    ASSERT_EQ(init_gctp(3, 1, "", report_.c_str()), 0);
    CaptureStdout();
    report_everything();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(read(report_), "kept\n" + expected("   Latitude of Center:     45.000000 degrees\n",
                                                 "   Latitude  of Origin:     -30.000000 degrees\n"));
}

// Both file names are given, so it is the modes alone that keep the engine from creating the
// files.
TEST_F(Report, SilentModesWriteNothing) {
    ASSERT_EQ(init_gctp(3, 4, errors_.c_str(), report_.c_str()), 0);
    CaptureStdout();
    report_everything();
    p_error("x", "y");
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(vt::file_exists(report_));
    EXPECT_FALSE(vt::file_exists(errors_));
}

// The label is far longer than any usual line buffer, and the whole line is compared, so a cut at
// either end would fail.
TEST_F(Report, LongLabelsAreNotCut) {
    ASSERT_EQ(init_gctp(3, 1, "", report_.c_str()), 0);
    std::string label(5000, 'L');
    genrpt(1.0, label.c_str());
    EXPECT_EQ(read(report_), "   " + label + " 1.000000\n");
}

}  // namespace
