// vorenza-transform between NAD27 (100) and WGS 84 (12) applies the NADCON
// grid shift: it matches PROJ's grid shift with the same grids.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "datum/proj_oracle.h"
#include "support/test_support.h"

namespace {

// Checks the program's shift between NAD27 and WGS 84 against PROJ's hgridshift at one point for
// each grid. PROJ is told the grid by name, while the program gets only datum codes and
// coordinates. The way back starts from PROJ's result and not from the program's own, so an error
// on the way out cannot cancel itself.
struct GridPoint {
    const char* grid;
    double lon, lat;  // degrees, east positive
};

const GridPoint kPoints[] = {
    {"us_noaa_conus.tif", -98.25, 38.5},
    {"us_noaa_hawaii.tif", -157.85, 21.3},
    {"us_noaa_stpaul.tif", -170.25, 57.15},
    {"us_noaa_alaska.tif", 172.5, 52.9},  // west of the 180th meridian
    {"us_noaa_prvi.tif", -66.1, 18.4},
    {"us_noaa_nadcon5_as62_nad83_1993_as.tif", -170.75, -14.25},
    {"us_noaa_nadcon5_gu63_nad83_1993_guamcnmi.tif", 144.75, 13.5},
};

// The ASSERT macros need a function returning void, so the results leave through pointers.
void transform_point(const char* from, const char* to, double x, double y, double* ox,
                     double* oy) {
    char line[80];
    std::snprintf(line, sizeof line, "%.17g %.17g\n", x, y);
    vt::RunResult r = vt::run_program({vt::tool_bin("vorenza-transform"), "-s", from, "-t", to}, line);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    long status = -1;
    ASSERT_TRUE(out >> *ox >> *oy >> status) << r.out;
    EXPECT_EQ(status, 0);
}

TEST(TransformNadcon, GridShiftBothWays) {
    for (const GridPoint& p : kPoints) {
        SCOPED_TRACE(std::string(p.grid) + " " + std::to_string(p.lon) + ", " +
                     std::to_string(p.lat));
        vt::ProjOp proj("+proj=hgridshift +grids=" + std::string(p.grid));
        double plon, plat;
        ASSERT_TRUE(proj.trans(true, p.lon, p.lat, &plon, &plat));

        double lon = 0, lat = 0;
        transform_point("0 0 4 100", "0 0 4 12", p.lon, p.lat, &lon, &lat);
        // 1e-8 degree is about a millimetre of latitude.
        EXPECT_NEAR(lon, plon, 1e-8);
        EXPECT_NEAR(lat, plat, 1e-8);

        // With the codes swapped, PROJ's shifted point must lead back to the table's coordinates.
        transform_point("0 0 4 12", "0 0 4 100", plon, plat, &lon, &lat);
        EXPECT_NEAR(lon, p.lon, 1e-8);
        EXPECT_NEAR(lat, p.lat, 1e-8);
    }
}

}  // namespace
