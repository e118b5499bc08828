// Hotine Oblique Mercator against PROJ's omerc with the u axis from the
// natural origin (+no_uoff), in both the azimuth and the two-point form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gctp/gctp_internal.h"
#include "proj_oracle.h"

namespace {

// Tables here hold degrees, while the projection calls take and return radians: angles are
// multiplied by this on the way in and divided by it on the way out.
constexpr double D2R = 0.017453292519943295;
constexpr double GRS80_A = 6378137.0;
constexpr double GRS80_B = 6356752.31414;

// Each case states one projection twice, as numbers for our initialisers and as a PROJ string, so
// a change to one must be made to the other. Mode 1 rows leave the four point fields at zero and
// mode 0 rows leave azimuth and lon_c at zero; lat_0 counts in both forms.
struct OmerCase {
    const char* name;
    double a, b, k0;
    int mode;                       // 1 azimuth, 0 two points
    double azimuth, lon_c, lat_0;   // degrees
    double lon1, lat1, lon2, lat2;  // degrees, two-point form
    double fe, fn;
    std::string proj;  // the same definition for PROJ
    double lon_mid, lat_mid;  // test points lie around here
};

// The rows are filled by position, so a new field in OmerCase shifts the values after it. The
// first row also serves the pole test by its index. In the dateline row the two points lie on
// either side of 180 degrees, which exercises the longitude wrapping.
std::vector<OmerCase> cases() {
    return {
        {"michigan_like", GRS80_A, GRS80_B, 0.9996, 1, 337.25556, -86.0, 45.309166666667, 0, 0, 0, 0,
         2546731.496, -4354009.816,
         "+proj=omerc +no_uoff +a=6378137 +b=6356752.31414 +k=0.9996 +alpha=337.25556 +lonc=-86 "
         "+lat_0=45.309166666667 +x_0=2546731.496 +y_0=-4354009.816",
         -85.5, 44.5},
        {"southern_azimuth", GRS80_A, GRS80_B, 1.0, 1, 30.0, 175.0, -40.0, 0, 0, 0, 0, 100000.0,
         200000.0,
         "+proj=omerc +no_uoff +a=6378137 +b=6356752.31414 +k=1 +alpha=30 +lonc=175 +lat_0=-40 "
         "+x_0=100000 +y_0=200000",
         176.0, -41.0},
        {"sphere_azimuth", 6370997.0, 6370997.0, 0.9999, 1, -50.0, 10.0, 60.0, 0, 0, 0, 0, 0.0, 0.0,
         "+proj=omerc +no_uoff +R=6370997 +k=0.9999 +alpha=-50 +lonc=10 +lat_0=60", 11.0, 59.0},
        {"two_point", GRS80_A, GRS80_B, 0.9996, 0, 0, 0, 40.0, -120.0, 38.0, -100.0, 42.0, 0.0, 0.0,
         "+proj=omerc +no_uoff +a=6378137 +b=6356752.31414 +k=0.9996 +lat_0=40 +lon_1=-120 "
         "+lat_1=38 +lon_2=-100 +lat_2=42",
         -110.0, 40.5},
        {"two_point_dateline", GRS80_A, GRS80_B, 1.0, 0, 0, 0, 52.0, 170.0, 50.0, -170.0, 55.0, 0.0,
         0.0,
         "+proj=omerc +no_uoff +a=6378137 +b=6356752.31414 +k=1 +lat_0=52 +lon_1=170 +lat_1=50 "
         "+lon_2=-170 +lat_2=55",
         179.5, 52.5},
    };
}

// omerfor and omerinv take no handle and work from the latest set-up, so this must run before a
// case's points are projected. Both directions are set up even if the first fails; the forward
// status wins, and 0 means that both succeeded.
long init_both(const OmerCase& c) {
    const long f = omerforint(c.a, c.b, c.k0, c.azimuth * D2R, c.lon_c * D2R, c.lat_0 * D2R, c.fe,
                              c.fn, c.lon1 * D2R, c.lat1 * D2R, c.lon2 * D2R, c.lat2 * D2R, c.mode);
    const long i = omerinvint(c.a, c.b, c.k0, c.azimuth * D2R, c.lon_c * D2R, c.lat_0 * D2R, c.fe,
                              c.fn, c.lon1 * D2R, c.lat1 * D2R, c.lon2 * D2R, c.lat2 * D2R, c.mode);
    return f != 0 ? f : i;
}

// Brings an angle in degrees into -180 to 180, for example 182 to -178. Applied to a difference it
// makes 359.999 into -0.001, so two names for one meridian compare as equal.
double wrap180(double d) { return std::remainder(d, 360.0); }

class OmerSilent : public ::testing::Test {
protected:
    void SetUp() override { init_gctp(3, 4, "", ""); }
};

// An ASSERT that fails ends the whole test, not just the current case, so the cases after it are
// not run.
TEST_F(OmerSilent, MatchesProjForwardInverseAndRoundTrip) {
    for (const OmerCase& c : cases()) {
        SCOPED_TRACE(c.name);
        vt::ProjOracle ref(c.proj);
        ASSERT_TRUE(ref.ok());
        ASSERT_EQ(init_both(c), 0);
        // PROJ puts the two-point form's origin where the centre line meets
        // lat_0; ours stays at the natural origin. Same projection, shifted.
        double ox = 0.0, oy = 0.0;
        // PROJ's (0, 0) is turned into a place on the ground and projected with our forward, which
        // gives the constant shift between the two origins. The azimuth form keeps a zero shift,
        // so its false easting and northing are compared as well.
        if (c.mode == 0) {
            double olon, olat;
            ASSERT_TRUE(ref.inverse(0.0, 0.0, &olon, &olat));
            ASSERT_EQ(omerfor(olon * D2R, olat * D2R, &ox, &oy), 0);
        }
        for (double dlon : {-3.0, 0.0, 2.5}) {
            for (double dlat : {-2.0, 0.0, 1.5}) {
                // For the dateline case 179.5 + 2.5 = 182 becomes -178, so the points fall on both
                // sides of the seam.
                const double lon = wrap180(c.lon_mid + dlon), lat = c.lat_mid + dlat;
                SCOPED_TRACE(::testing::Message() << "point " << lon << ", " << lat);
                double x, y, rx, ry;
                ASSERT_EQ(omerfor(lon * D2R, lat * D2R, &x, &y), 0);
                ASSERT_TRUE(ref.forward(lon, lat, &rx, &ry));
                EXPECT_NEAR(x - ox, rx, 1e-3);
                EXPECT_NEAR(y - oy, ry, 1e-3);

                double ilon, ilat;
                // The inverse is fed PROJ's coordinates, moved to our origin, so an error shared
                // by our forward and inverse cannot cancel out here as it could in the round trip
                // below.
                ASSERT_EQ(omerinv(rx + ox, ry + oy, &ilon, &ilat), 0);
                EXPECT_LT(vt::ground_distance(lon, lat, ilon / D2R, ilat / D2R), 1e-3);

                ASSERT_EQ(omerinv(x, y, &ilon, &ilat), 0);
                // The difference is wrapped, not the result, since the inverse may name a meridian
                // near 180 from the other side.
                EXPECT_NEAR(wrap180(ilon / D2R - lon), 0.0, 1e-9);
                EXPECT_NEAR(ilat / D2R, lat, 1e-9);
            }
        }
    }
}

// Only the latitude is compared after the inverse, because any longitude describes the pole.
TEST_F(OmerSilent, PolesProjectToFinitePointsAndInvertBack) {
    const OmerCase c = cases()[0];
    ASSERT_EQ(init_both(c), 0);
    for (double pole : {90.0, -90.0}) {
        double x, y, lon, lat;
        ASSERT_EQ(omerfor(0.3, pole * D2R, &x, &y), 0);
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
        ASSERT_EQ(omerinv(x, y, &lon, &lat), 0);
        EXPECT_NEAR(lat / D2R, pole, 1e-7);
    }
}

TEST_F(OmerSilent, PointAtTheObliquePoleFailsWith205) {
    // Sphere, centre line due east through 45N: the oblique pole is at 45N,
    // 180 degrees from the centre, where U = 1.
    ASSERT_EQ(omerforint(6370997.0, 6370997.0, 1.0, 90.0 * D2R, 0.0, 45.0 * D2R, 0, 0, 0, 0, 0, 0, 1),
              0);
    double x = 0, y = 0;
    EXPECT_EQ(omerfor(-180.0 * D2R, 45.0 * D2R, &x, &y), 205);
    // Ten degrees of longitude away from the oblique pole U is about 0.992, so the point projects
    // normally and 205 stays confined to the pole itself.
    EXPECT_EQ(omerfor(-170.0 * D2R, 45.0 * D2R, &x, &y), 0);
}

struct BadInit {
    const char* what;
    int mode;
    double lat_0, lat1, lat2;  // degrees
    long status;
};

// The azimuth, longitudes and scale passed below are the same for every row and usable, so the
// latitudes and the mode alone decide the refusal. Azimuth rows expect 201 and two-point rows 202,
// from both directions.
TEST_F(OmerSilent, RejectsDegenerateCentreLines) {
    const BadInit bad[] = {
        {"azimuth form on the equator", 1, 0.0, 0, 0, 201},
        {"azimuth form at the north pole", 1, 90.0, 0, 0, 201},
        {"azimuth form at the south pole", 1, -90.0, 0, 0, 201},
        {"two points on one parallel", 0, 40.0, 45.0, 45.0, 202},
        {"first point on the equator", 0, 40.0, 0.0, 45.0, 202},
        {"first point at a pole", 0, 40.0, 90.0, 45.0, 202},
        {"origin at a pole", 0, 90.0, 30.0, 45.0, 202},
    };
    for (const BadInit& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_EQ(omerforint(GRS80_A, GRS80_B, 1.0, 0.5, 0.2, b.lat_0 * D2R, 0, 0, -1.0,
                             b.lat1 * D2R, -0.8, b.lat2 * D2R, b.mode),
                  b.status);
        EXPECT_EQ(omerinvint(GRS80_A, GRS80_B, 1.0, 0.5, 0.2, b.lat_0 * D2R, 0, 0, -1.0,
                             b.lat1 * D2R, -0.8, b.lat2 * D2R, b.mode),
                  b.status);
        double lonc = 0.0, az = 0.0;
        // The conversion to centre and azimuth must refuse the same lines as the initialisers; it
        // takes two points, so the azimuth rows do not apply to it.
        if (b.mode == 0) {
            EXPECT_FALSE(gctp_hotine_centre(GRS80_A, GRS80_B, b.lat_0 * D2R, -1.0, b.lat1 * D2R,
                                            -0.8, b.lat2 * D2R, &lonc, &az));
        }
    }
}

// The centre and azimuth given for a two-point line set up the azimuth form
// of the same projection (the GeoTIFF keys describe it so).
TEST_F(OmerSilent, TwoPointLineAsCentreAndAzimuthProjectsAlike) {
    for (const OmerCase& c : cases()) {
        if (c.mode != 0) continue;
        SCOPED_TRACE(c.name);
        double lonc = 0.0, az = 0.0;
        ASSERT_TRUE(gctp_hotine_centre(c.a, c.b, c.lat_0 * D2R, c.lon1 * D2R, c.lat1 * D2R,
                                       c.lon2 * D2R, c.lat2 * D2R, &lonc, &az));
        // The copy keeps the ellipsoid, scale, lat_0 and false offsets; only the description of
        // the centre line changes.
        OmerCase as_azimuth = c;
        as_azimuth.mode = 1;
        as_azimuth.azimuth = az / D2R;
        as_azimuth.lon_c = lonc / D2R;
        ASSERT_EQ(init_both(c), 0);
        // The two-point results are stored first, because setting up the azimuth form replaces the
        // state omerfor uses.
        double x[9], y[9];
        // Nine points on a 3 by 3 grid of one-degree steps: i = 5 gives 5 % 3 - 1 = 1 degree east
        // and, by integer division, 5 / 3 - 1 = 0 degrees north.
        for (int i = 0; i < 9; ++i)
            ASSERT_EQ(omerfor(wrap180(c.lon_mid + i % 3 - 1) * D2R, (c.lat_mid + i / 3 - 1) * D2R,
                              &x[i], &y[i]),
                      0);
        ASSERT_EQ(init_both(as_azimuth), 0);
        for (int i = 0; i < 9; ++i) {
            double ax, ay;
            ASSERT_EQ(omerfor(wrap180(c.lon_mid + i % 3 - 1) * D2R, (c.lat_mid + i / 3 - 1) * D2R,
                              &ax, &ay),
                      0);
            // No origin shift is needed here, as both forms measure from the natural origin.
            EXPECT_NEAR(ax, x[i], 1e-6);
            EXPECT_NEAR(ay, y[i], 1e-6);
        }
    }
}

// The quiet fixture is not used, since this test reads the parameter report that the initialisers
// print to standard output. The forward initialiser is given the azimuth form and the inverse one
// the two-point form.
TEST(OmerReport, NamesTheFormItWasGiven) {
    init_gctp(3, 0, "", "");
    ::testing::internal::CaptureStdout();
    omerforint(GRS80_A, GRS80_B, 0.9996, 30.0 * D2R, -86.0 * D2R, 45.0 * D2R, 10, 20, 0, 0, 0, 0, 1);
    const std::string azimuth = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    omerinvint(GRS80_A, GRS80_B, 0.9996, 0, 0, 40.0 * D2R, 10, 20, -120.0 * D2R, 38.0 * D2R,
               -100.0 * D2R, 42.0 * D2R, 0);
    const std::string two_point = ::testing::internal::GetCapturedStdout();
    // The reporting setting outlasts this test, so the quiet one is put back before the checks.
    init_gctp(3, 4, "", "");

    EXPECT_NE(azimuth.find("\nOBLIQUE MERCATOR (HOTINE) PROJECTION PARAMETERS:\n\n"), std::string::npos);
    EXPECT_NE(azimuth.find("   Scale Factor at C. Meridian:     0.999600\n"), std::string::npos);
    EXPECT_NE(azimuth.find("   Azimuth of Central Line:     30.000000\n"), std::string::npos);
    // Each report must also leave out the parameters of the other form, which were passed as
    // zeros.
    EXPECT_EQ(azimuth.find("First Point"), std::string::npos);

    EXPECT_NE(two_point.find("   Longitude of First Point:     -120.000000\n"), std::string::npos);
    EXPECT_NE(two_point.find("   Latitude of First Point:     38.000000\n"), std::string::npos);
    EXPECT_NE(two_point.find("   Longitude of Second Point:     -100.000000\n"), std::string::npos);
    EXPECT_NE(two_point.find("   Latitude of Second Point:     42.000000\n"), std::string::npos);
    // The strings are matched to the character, including the blank between "meters" and the line
    // end.
    EXPECT_NE(two_point.find("   False Easting:      10.000000 meters \n"), std::string::npos);
    EXPECT_EQ(two_point.find("Azimuth"), std::string::npos);
}

TEST(OmerEngine, Code20TakesItsParametersFromTheArray) {
    // Geographic degrees on GRS 80 (datum 8) to code 20 in metres, azimuth form.
    GctpPoint in{};
    in.coor[0] = -85.0;
    in.coor[1] = 44.0;
    in.sys = GEO;
    in.datum = 8;
    in.unit = DEGREE;
    GctpPoint out{};
    out.sys = HOM;
    out.datum = 8;
    out.unit = METER;
    out.parm[2] = 0.9996;
    // Angles in the array are packed as degrees, then three digits each of minutes and seconds:
    // 337015020 is 337 15 20, the alpha in the PROJ string below, and 45018033 is 45 18 33.
    out.parm[3] = 337015020.0;
    out.parm[4] = -86000000.0;
    out.parm[5] = 45018033.0;
    out.parm[6] = 2546731.496;
    out.parm[7] = -4354009.816;
    // Selects the azimuth form; the entries not set here stay zero from the initialisation of out.
    out.parm[12] = 1.0;
    const GctpReport silent{3, "", 4, ""};
    ASSERT_EQ(gctp_struct(&in, &out, &silent, 0), 0);

    vt::ProjOracle ref(
        "+proj=omerc +no_uoff +ellps=GRS80 +k=0.9996 +alpha=337d15'20 +lonc=-86 +lat_0=45d18'33 "
        "+x_0=2546731.496 +y_0=-4354009.816");
    ASSERT_TRUE(ref.ok());
    double rx, ry;
    ASSERT_TRUE(ref.forward(-85.0, 44.0, &rx, &ry));
    EXPECT_NEAR(out.coor[0], rx, 1e-3);
    EXPECT_NEAR(out.coor[1], ry, 1e-3);
}

}  // namespace
