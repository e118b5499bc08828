// Molodensky shifts against PROJ's geocentric three-parameter shift, and
// datum_shift's choice of method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "datum/datum.h"
#include "datum/proj_oracle.h"
#include "gctp/gctp.h"

namespace {

// Checks the Molodensky shift against PROJ's geocentric translation, then checks which method
// datum_shift picks for a pair of datum codes. The reference comes from the same datum records:
// their ellipsoids and offsets are written into a PROJ pipeline, and the two results are compared
// in metres. The datum_shift tests instead compare with direct calls to molodensky,
// molodensky_shift or nadcon. Argument order and units differ between these: the datum functions
// take latitude first in radians, while nadcon and ProjOp take longitude first in degrees.
constexpr double kD2R = M_PI / 180.0;
constexpr double kF84 = 0.0033528106647474805;

std::string ellipsoid_of(const DatumRecord& r) {
    char buf[96];
    // A record's da and df are WGS 84 minus the local ellipsoid, with df scaled by 10^4, so both
    // are subtracted. For da = -69.4 and df = -0.37264639 this gives a = 6378206.4 and f of about
    // 0.0033900753.
    std::snprintf(buf, sizeof buf, "+a=%.6f +f=%.17g", 6378137.0 - r.da, kF84 - r.df / 10000.0);
    return buf;
}

// Geocentric translation from one table datum to another, as PROJ does it.
std::string geocentric_pipeline(int from, int to) {
    const DatumRecord& f = *datum_record(from);
    const DatumRecord& t = *datum_record(to);
    char shift[128];
    // Each record's offsets lead to WGS 84, so going from one datum to another adds the source's
    // and takes off the target's.
    std::snprintf(shift, sizeof shift, "+x=%.6f +y=%.6f +z=%.6f", f.dx - t.dx, f.dy - t.dy,
                  f.dz - t.dz);
    return "+proj=pipeline +step +proj=cart " + ellipsoid_of(f) + " +step +proj=helmert " +
           shift + " +step +inv +proj=cart " + ellipsoid_of(t);
}

// Takes degrees and treats the gap as flat on a sphere, which is good enough for short distances:
// 0.00001 degree of latitude is about 1.1 m. Longitudes are not wrapped, so both points must lie
// on the same side of the 180 degree meridian.
double metres_apart(double lon1, double lat1, double lon2, double lat2) {
    const double r = 6371000.0;
    const double dn = (lat2 - lat1) * kD2R * r;
    const double de = (lon2 - lon1) * kD2R * r * std::cos(lat1 * kD2R);
    return std::hypot(dn, de);
}

struct GeocentricCase {
    int from, to;
    double lon, lat;  // degrees
};

// Code 12 appears as source and as target; 108 to 4 and 59 to 132 leave it out, so there both
// records' offsets count.
const GeocentricCase kGeocentric[] = {
    {100, 12, -95.0, 38.0},    {100, 12, -150.0, 61.0},  {12, 100, -75.0, 45.0},
    {4, 12, 10.0, 50.0},       {108, 12, -2.0, 53.5},    {108, 4, 1.0, 51.0},
    {132, 12, 139.7, 35.7},    {21, 12, 28.0, -15.0},    {33, 12, 135.0, -25.0},
    {118, 12, -47.0, -15.0},   {102, 12, 31.0, 27.0},    {2, 12, 13.4, 52.5},
    {12, 132, 135.0, 34.0},    {59, 132, 20.0, 60.0},
};

TEST(Molodensky, AgreesWithGeocentricShiftWithinOneMetre) {
    for (const GeocentricCase& c : kGeocentric) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + " at " +
                     std::to_string(c.lon) + ", " + std::to_string(c.lat));
        vt::ProjOp proj(geocentric_pipeline(c.from, c.to));
        ASSERT_TRUE(proj.ok());
        double plon, plat;
        ASSERT_TRUE(proj.trans(true, c.lon, c.lat, &plon, &plat));
        double lat, lon;
        ASSERT_EQ(molodensky(c.lat * kD2R, c.lon * kD2R, c.from, &lat, &lon, c.to), 0);
        EXPECT_LT(metres_apart(plon, plat, lon / kD2R, lat / kD2R), 1.0);
        // The shift itself is real, so the comparison means something.
        if (c.from != 2) {
            EXPECT_GT(metres_apart(c.lon, c.lat, lon / kD2R, lat / kD2R), 20.0);
        }
    }
}

TEST(Molodensky, IdentityPairs) {
    const int pairs[][2] = {{12, 137}, {137, 12}, {5, 136}, {66, 12}, {12, 66},
                            {70, 137}, {96, 12},  {124, 12}, {100, 100}, {140, 140}};
    const double lat = 0.7, lon = -1.9;
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p[0]) + " -> " + std::to_string(p[1]));
        // Starting from zero makes an output that was never written fail the exact comparison
        // below.
        double olat = 0, olon = 0;
        ASSERT_EQ(molodensky(lat, lon, p[0], &olat, &olon, p[1]), 0);
        EXPECT_EQ(olat, lat);
        EXPECT_EQ(olon, lon);
    }
}

// Bessel has no origin shift: on the equator nothing moves, elsewhere only
// the ellipsoid term changes the latitude and the longitude stays.
TEST(Molodensky, BesselChangesTheEllipsoidOnly) {
    double lat, lon;
    ASSERT_EQ(molodensky(0.0, 0.4, 2, &lat, &lon, 12), 0);
    // The ellipsoid term in latitude carries the sine of the latitude, which vanishes on the
    // equator.
    EXPECT_NEAR(lat, 0.0, 1e-15);
    EXPECT_EQ(lon, 0.4);
    ASSERT_EQ(molodensky(0.8, 0.4, 2, &lat, &lon, 12), 0);
    EXPECT_NE(lat, 0.8);
    EXPECT_EQ(lon, 0.4);
}

TEST(Molodensky, CodesOutOfRangeFail) {
    // IdentityPairs accepts 140, so 141 is the first code past the top; each bad code is tried as
    // source and as target.
    const long pairs[][2] = {{141, 12}, {12, 141}, {-1, 12}, {12, -1}};
    for (const auto& p : pairs) {
        // The 9s show that a failed call leaves its outputs untouched.
        double lat = 9, lon = 9;
        EXPECT_EQ(molodensky(0.5, 0.5, p[0], &lat, &lon, p[1]), -1);
        EXPECT_EQ(datum_shift(0.5, 0.5, p[0], &lat, &lon, p[1], 1), -1);
        EXPECT_EQ(lat, 9);
        EXPECT_EQ(lon, 9);
    }
}

// Kansas: NAD27 -> WGS 84 takes the grid, NAD27 -> the second WGS 84 record
// and a forbidden grid take Molodensky with the NAD27 mean shift.
TEST(DatumShift, ChoosesTheMethodByPair) {
    const double lat = 38.5 * kD2R, lon = -98.25 * kD2R;
    double mlat, mlon;
    ASSERT_EQ(molodensky(lat, lon, 100, &mlat, &mlon, 12), 0);

    double nlon, nlat;
    ASSERT_EQ(nadcon(-98.25, 38.5, &nlon, &nlat, 1, -1), 0);
    // All three targets must give the same grid result; 1e-11 radian is under a tenth of a
    // millimetre on the ground.
    for (long to : {8L, 12L, 99L}) {
        double olat, olon;
        ASSERT_EQ(datum_shift(lat, lon, 100, &olat, &olon, to, 1), 0);
        EXPECT_NEAR(olat, nlat * GCTP_D2R, 1e-11);
        EXPECT_NEAR(olon, nlon * GCTP_D2R, 1e-11);
    }

    double olat, olon;
    ASSERT_EQ(datum_shift(lat, lon, 100, &olat, &olon, 137, 1), 0);
    double elat, elon;
    // The values run da, df, dx, dy, dz, and the target is all zeros.
    molodensky_shift(lat, lon, {-69.4, -0.37264639, -8, 160, 176}, {0, 0, 0, 0, 0}, &elat, &elon);
    EXPECT_EQ(olat, elat);
    EXPECT_EQ(olon, elon);

    // The last argument, 0, forbids the grid for a pair that used it above.
    ASSERT_EQ(datum_shift(lat, lon, 100, &olat, &olon, 12, 0), 0);
    EXPECT_EQ(olat, mlat);
    EXPECT_EQ(olon, mlon);
    // The two methods differ here by metres, so the checks above tell them apart.
    EXPECT_GT(std::fabs(mlat - nlat * GCTP_D2R) + std::fabs(mlon - nlon * GCTP_D2R), 1e-7);
}

TEST(DatumShift, ToNad27RunsTheGridBackwards) {
    const double lat = 38.5 * kD2R, lon = -98.25 * kD2R;
    double flat, flon;
    ASSERT_EQ(datum_shift(lat, lon, 100, &flat, &flon, 99, 1), 0);
    // One forward result is fed back under each source code, so all three must return to the same
    // start.
    for (long from : {8L, 12L, 99L}) {
        double blat, blon;
        ASSERT_EQ(datum_shift(flat, flon, from, &blat, &blon, 100, 1), 0);
        EXPECT_NEAR(blat, lat, 1e-9 * kD2R);
        EXPECT_NEAR(blon, lon, 1e-9 * kD2R);
    }
}

// Outside every grid (Mexico City, Paris) NAD27 -> NAD83 falls back to
// Molodensky.
TEST(DatumShift, OutsideTheGridsFallsBackToMolodensky) {
    const double points[][2] = {{19.4, -99.1}, {48.85, 2.35}};
    for (const auto& p : points) {
        const double lat = p[0] * kD2R, lon = p[1] * kD2R;
        double olat, olon, mlat, mlon;
        // The fallback still returns 0, so a caller cannot tell from the status which method was
        // used.
        ASSERT_EQ(datum_shift(lat, lon, 100, &olat, &olon, 99, 1), 0);
        ASSERT_EQ(molodensky(lat, lon, 100, &mlat, &mlon, 99), 0);
        EXPECT_EQ(olat, mlat);
        EXPECT_EQ(olon, mlon);
    }
}

}  // namespace
