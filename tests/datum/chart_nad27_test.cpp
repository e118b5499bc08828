// A real NAD83 chart converted to UTM on NAD27 (datum 100): the output is
// placed by the NADCON grid shift, not by the Molodensky approximation.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "gctp/gctp.h"
#include "support/test_support.h"

namespace {

struct World {
    double xsize = 0, ysize = 0, ulx = 0, uly = 0;
};

// Converts the chart to a UTM zone 18 TIFF on the given datum; returns the
// world file's pixel size and upper-left pixel centre.
World convert(const vt::TempDir& dir, long datum) {
    const std::string answers = dir.file("answers" + std::to_string(datum));
    vt::write_file(answers, "1\n18\n" + std::to_string(datum) + "\n");
    const std::string out = dir.file("out" + std::to_string(datum) + ".tif");
    vt::RunResult r = vt::run_program({vt::vorenza_bin(), "-t", "-p", answers, "-o", out,
                                       vt::shared_dir() + "/charts/12205_12.KAP"},
                                      "", dir.path());
    World w;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(vt::file_exists(out));
    std::istringstream in(vt::read_file(out + "w"));
    double rot1 = 1, rot2 = 1;
    EXPECT_TRUE(in >> w.xsize >> rot1 >> rot2 >> w.ysize >> w.ulx >> w.uly);
    EXPECT_EQ(rot1, 0.0);
    EXPECT_EQ(rot2, 0.0);
    return w;
}

// NAD83 UTM 18 metres to NAD27 UTM 18 metres.
void to_nad27(double x, double y, int allow_nadcon, double* ox, double* oy) {
    const double in[2] = {x, y};
    double out[2] = {0, 0};
    const double parm[GCTP_NPARMS] = {};
    const long sys = UTM, zone = 18, indatum = 99, outdatum = 100, silent_err = 3,
               silent_parm = 4;
    long inunit = METER, outunit = METER;
    ASSERT_EQ(gctp_new(in, &sys, &zone, parm, &inunit, &indatum, &silent_err, "", &silent_parm,
                       "", out, &outdatum, &sys, &zone, parm, &outunit, allow_nadcon),
              0);
    *ox = out[0];
    *oy = out[1];
}

TEST(ChartOnNad27, PlacedByTheGridShift) {
    vt::TempDir dir;
    const World nad83 = convert(dir, 99);
    const World nad27 = convert(dir, 100);
    EXPECT_EQ(nad27.xsize, nad83.xsize);
    EXPECT_EQ(nad27.ysize, nad83.ysize);

    // The same corner moved by each method. Over the chart the grid shift
    // varies by centimetres, the two methods differ here by metres.
    double gx, gy, mx, my;
    to_nad27(nad83.ulx, nad83.uly, 1, &gx, &gy);
    to_nad27(nad83.ulx, nad83.uly, 0, &mx, &my);
    ASSERT_GT(std::hypot(gx - mx, gy - my), 3.0);
    EXPECT_NEAR(nad27.ulx, gx, 0.5);
    EXPECT_NEAR(nad27.uly, gy, 0.5);
}

}  // namespace
