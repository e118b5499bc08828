// Hand-derived values for the projections PROJ cannot check, or checks
// only in part: Robinson (PROJ interpolates its table differently and
// draws the map at another scale), Interrupted Mollweide and the gaps of
// the interrupted maps, Van der Grinten where PROJ itself loses digits,
// and the two forms of the Space Oblique Mercator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "family_support.h"
#include "proj_oracle.h"

namespace {

using namespace family;

class FamilyWorked : public testing::Test {
protected:
    void SetUp() override { init_gctp(3, 4, "", ""); }
};

struct Worked {
    double lon, lat;  // degrees
    double x, y;      // metres
};

void expect_worked(const Halves& h, const Worked& w, double tolerance = 1e-3) {
    SCOPED_TRACE(testing::Message() << "at (" << w.lon << ", " << w.lat << ")");
    double x, y;
    ASSERT_EQ(h.forward(w.lon, w.lat, &x, &y), 0);
    EXPECT_NEAR(x, w.x, tolerance);
    EXPECT_NEAR(y, w.y, tolerance);
    double lon, lat;
    ASSERT_EQ(h.inverse(w.x, w.y, &lon, &lat), 0);
    if (std::fabs(w.lat) != 90.0) {  // any longitude is the pole
        EXPECT_NEAR(lon_diff(lon, w.lon), 0.0, 1e-9);
    }
    EXPECT_NEAR(lat, w.lat, 1e-9);
}

// Robinson's table read by hand: x = R X 0.9858 dlon, y = R Y pi / 2, with
// X and Y by Stirling's formula, p the fraction of the 5-degree step.
TEST_F(FamilyWorked, RobinsonFollowsTheTableAndItsInterpolation) {
    const Halves h(make_system(ROBIN, SPHERE_DATUM));
    ASSERT_TRUE(h.ready());
    const Worked table[] = {
        // On a row: 50N, X = 0.8679, Y = 0.6176.
        {-75, 50, -7135173.43094348, 6180655.89223972},
        // Halfway 50 to 55N: X = 0.852025, Y = 0.6474.
        {40, 52.5, 3735819.72884717, 6478880.54507123},
        // Halfway 0 to 5N, through the row for 5S: X = 0.99965, Y = 0.031.
        {100, 2.5, 10957754.1502364, 310233.69925426},
        // Halfway 85 to 90S: X = 0.5510625, Y = 0.98965.
        {-170, -87.5, -10268886.6842444, -9903960.66022513},
    };
    for (const Worked& w : table) expect_worked(h, w);
}

// PROJ's robin draws the same table at Robinson's own scale (0.8487 and
// 1.3523 where we have 0.9858 and pi / 2) and interpolates between rows
// with its own polynomials, so only the rows can be compared, rescaled.
// Even there PROJ's polynomials miss its table by up to 3e-8 of the map
// (half a metre).
TEST_F(FamilyWorked, RobinsonMatchesProjOnTheTableRowsAtPROJsScale) {
    const Halves h(make_system(ROBIN, SPHERE_DATUM, {{4, packed(30)}}));
    ASSERT_TRUE(h.ready());
    vt::ProjOracle ref("+proj=robin +R=6370997 +lon_0=30");
    ASSERT_TRUE(ref.ok());
    for (double lat = -90; lat <= 90; lat += 5) {
        for (double lon : {-150.0, -20.0, 35.0, 179.0}) {
            SCOPED_TRACE(testing::Message() << "at (" << lon << ", " << lat << ")");
            double x, y, rx, ry;
            ASSERT_EQ(h.forward(lon, lat, &x, &y), 0);
            ASSERT_TRUE(ref.forward(lon, lat, &rx, &ry));
            EXPECT_NEAR(x, rx * 0.9858 / 0.8487, 1.0);
            EXPECT_NEAR(y, ry * (GCTP_HALF_PI / 1.3523), 1.0);
        }
    }
}

TEST_F(FamilyWorked, RobinsonInverseRefusesPointsBeyondThePole) {
    const Halves h(make_system(ROBIN, SPHERE_DATUM));
    ASSERT_TRUE(h.ready());
    double lon, lat, x, y;
    ASSERT_EQ(h.forward(10, 90, &x, &y), 0);
    ASSERT_EQ(h.inverse(x, y, &lon, &lat), 0);
    EXPECT_DOUBLE_EQ(lat, 90.0);
    EXPECT_EQ(h.inverse(0.0, y * 1.001, &lon, &lat), 234);
    EXPECT_EQ(h.inverse(0.0, -y * 1.001, &lon, &lat), 234);
}

// Interrupted Mollweide: x = (2 sqrt 2 / pi) R (place of the lobe + dlon
// cos theta), y = sqrt 2 R sin theta, with 2 theta + sin 2 theta =
// pi sin(latitude).
TEST_F(FamilyWorked, InterruptedMollweidePutsEachLobeInItsPlace) {
    const Halves h(make_system(IMOLL, SPHERE_DATUM));
    ASSERT_TRUE(h.ready());
    const Worked table[] = {
        // 60E is the centre of the lobe placed at 140W.
        {60, 0, -14015478.3428151, 0},
        // Greenwich lies in the lobe of 30W placed at 130E, 30 degrees east.
        {0, 0, 16017689.5346459, 0},
        // 150E, 45N: lobe of 170W placed at 10W, 40 degrees west of its centre.
        {150, 45, -4228298.80299893, 5334266.77895341},
        // 45W, 30S: lobe of 20W placed at 140E, 25 degrees west.
        {-45, -30, 11726022.3811312, -3639774.45532936},
    };
    for (const Worked& w : table) expect_worked(h, w);
}

TEST_F(FamilyWorked, InterruptedMapsReturnMinusTwoInTheirGaps) {
    const double k = 2.0 * std::sqrt(2.0) / GCTP_PI * SPHERE * D2R;  // x per degree on the equator
    double lon, lat, x, y;

    // Interrupted Mollweide: at 60N the lobe placed at 10W reaches 80
    // degrees west only as far as -10 - 80 cos(theta).
    const Halves im(make_system(IMOLL, SPHERE_DATUM));
    ASSERT_TRUE(im.ready());
    ASSERT_EQ(im.forward(0, 60, &x, &y), 0);
    EXPECT_EQ(im.inverse(-89.0 * k, y, &lon, &lat), -2);
    EXPECT_EQ(im.inverse(-89.0 * k, -y, &lon, &lat), 0);  // south: inside the lobe at 110W
    EXPECT_EQ(im.inverse(-30.0 * k, y, &lon, &lat), 0);

    // Goode: the two northern lobes meet at 40W only on the equator.
    const Halves gh(make_system(GOOD, SPHERE_DATUM));
    ASSERT_TRUE(gh.ready());
    ASSERT_EQ(gh.forward(0, 60, &x, &y), 0);
    EXPECT_EQ(gh.inverse(-40.0 * D2R * SPHERE, y, &lon, &lat), -2);
    EXPECT_EQ(gh.inverse(-40.0 * D2R * SPHERE, 0.0, &lon, &lat), 0);
    EXPECT_NEAR(lon, -40.0, 1e-9);
    ASSERT_EQ(gh.forward(0, -20, &x, &y), 0);  // Sinusoidal band, south
    EXPECT_EQ(gh.inverse(-100.0 * D2R * SPHERE, y, &lon, &lat), -2);
    // Beyond the pole line.
    EXPECT_EQ(gh.inverse(0.0, 1.5 * SPHERE * std::sqrt(2.0), &lon, &lat), 252);

    // Through the engine the gap is the conversion's status.
    ASSERT_EQ(gh.forward(0, 60, &x, &y), 0);
    GctpPoint in{};
    in.coor[0] = -40.0 * D2R * SPHERE;
    in.coor[1] = y;
    in.sys = GOOD;
    in.datum = SPHERE_DATUM;
    in.unit = METER;
    GctpPoint out{};
    out.sys = GEO;
    out.datum = SPHERE_DATUM;
    out.unit = DEGREE;
    const GctpReport silent{3, "", 4, ""};
    EXPECT_EQ(gctp_struct(&in, &out, &silent, 0), -2);
}

// Snyder's forward formulas evaluated in 40-digit arithmetic, near the
// equator and the central meridian where the double-precision forms lose
// their digits (PROJ's by metres).
TEST_F(FamilyWorked, VanDerGrintenKeepsItsDigitsNearTheAxes) {
    const Halves h(make_system(VGRINT, SPHERE_DATUM));
    ASSERT_TRUE(h.ready());
    const Worked table[] = {
        {0.001, 1, 111.19144213225241, 111198.30643712912},
        {90, 0.00001, 10007538.685621281, 1.1119487582905477},
        {-0.0001, -45, -10.321144150112134, -5363023.8180712859},
        {179, 0.3, 19903854.6067866, 33413.53650374942},
        {0, 90, 0, GCTP_PI * SPHERE},
        {180, 0, GCTP_PI * SPHERE, 0},
    };
    for (const Worked& w : table) expect_worked(h, w, 1e-6);
}

// The orbit form given the Landsat 5 orbit (inclination 98.2 degrees, node
// 129.3 - 360 / 233 path, 16 days for 233 revolutions) is the Landsat form.
// Each projection has one state per direction, so one system is set up
// after the other.
TEST_F(FamilyWorked, SpaceObliqueMercatorOrbitFormIsTheLandsatForm) {
    std::vector<Worked> landsat_points;
    {
        const Halves landsat(make_system(SOM, WGS84_DATUM, {{2, 5}, {3, 30}, {12, 1}}));
        ASSERT_TRUE(landsat.ready());
        for (double lat : {-50.0, 0.0, 30.0, 70.0}) {
            for (double dlon : {-2.0, 0.0, 3.0}) {
                Worked w{-108.0 + dlon - 0.1 * lat, lat, 0, 0};
                ASSERT_EQ(landsat.forward(w.lon, w.lat, &w.x, &w.y), 0);
                landsat_points.push_back(w);
            }
        }
    }
    const Halves orbit(make_system(
        SOM, WGS84_DATUM,
        {{3, packed(98.2)}, {4, packed(129.3 - 360.0 / 233.0 * 30)}, {8, 16.0 / 233.0 * 1440.0}}));
    ASSERT_TRUE(orbit.ready());
    // The packed node keeps its seconds to about 1e-9 of a second.
    for (const Worked& w : landsat_points) expect_worked(orbit, w, 1e-3);
}

// A path runs from just past the northern turn of the orbit through one
// revolution. With the end-of-path flag the seam moves half a revolution
// on, so a scene at the end of a path runs on past the path's end instead
// of jumping back to its start.
TEST_F(FamilyWorked, SpaceObliqueMercatorEndOfPathFlagMovesTheSeam) {
    auto orbit = [](double end_flag) {
        return make_system(SOM, WGS84_DATUM,
                           {{3, packed(98.2)}, {4, packed(83)}, {8, 98.88412}, {10, end_flag}});
    };
    // Before the northern turn (the end of a path), just past it, and on
    // the ascending pass.
    const Worked places[] = {{-30, 80, 0, 0}, {-45, 78, 0, 0}, {84, 10, 0, 0}};
    Worked at_start[3], at_end[3];
    for (int flag = 0; flag < 2; ++flag) {
        const Halves h(orbit(flag));
        ASSERT_TRUE(h.ready());
        Worked* out = flag == 0 ? at_start : at_end;
        for (int i = 0; i < 3; ++i) {
            out[i] = places[i];
            ASSERT_EQ(h.forward(places[i].lon, places[i].lat, &out[i].x, &out[i].y), 0);
            double lon, lat;
            ASSERT_EQ(h.inverse(out[i].x, out[i].y, &lon, &lat), 0);
            EXPECT_NEAR(lon, places[i].lon, 1e-9);
            EXPECT_NEAR(lat, places[i].lat, 1e-9);
        }
    }
    const double revolution = 4.0e7;  // about one orbit along x
    EXPECT_NEAR(at_end[0].x, at_start[0].x, 1e-6);
    EXPECT_NEAR(at_end[2].x, at_start[2].x, 1e-6);
    // Just past the turn: the start of the next path, or the same path
    // running on past its end.
    EXPECT_LT(at_start[1].x, at_start[0].x - 0.5 * revolution);
    EXPECT_GT(at_end[1].x, at_end[0].x);
    EXPECT_LT(at_end[1].x, at_end[0].x + 0.01 * revolution);
}

}  // namespace
