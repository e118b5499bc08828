// Units, spheroids, packed angles, longitude normalisation and the shared
// latitude iterations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "gctp/gctp_internal.h"
#include "gctp/report_capture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// --- packed angles ---------------------------------------------------------

struct PakszCase {
    // Degrees times 1000000 plus minutes times 1000 plus seconds, with one sign for the whole:
    // 45030015.5 is 45 degrees, 30 minutes, 15.5 seconds.
    double packed;
    double degrees;  // expected when status is 0
    long status;
    const char* message;  // error-file text, "" when none
};

class PakszTest : public testing::TestWithParam<PakszCase> {};

// The capture has to exist before paksz is called, or the message would not reach its file. A
// rejected field returns -1.0, which is also a possible angle, so callers must look at the status;
// it starts at -99 to prove that success writes 0.
TEST_P(PakszTest, UnpacksOrRejectsTheField) {
    const PakszCase& c = GetParam();
    ReportCapture log;
    long status = -99;
    double deg = paksz(c.packed, &status);
    EXPECT_EQ(status, c.status);
    if (c.status == 0)
        EXPECT_NEAR(deg, c.degrees, 1e-12);
    else
        EXPECT_EQ(deg, -1.0);
    EXPECT_EQ(log.errors(), c.message);
}

// Sixty minutes and sixty seconds are accepted even on top of 360 degrees: 360060060 gives 360 + 1
// + 60/3600 = 361.01667. The fields are checked without their sign, so -45000061 fails on its
// seconds just as the positive value does. NaN and infinity are stopped at the degrees.
INSTANTIATE_TEST_SUITE_P(
    Fields, PakszTest,
    testing::Values(PakszCase{-120030000.0, -120.5, 0, ""},
                    PakszCase{45030015.5, 45.0 + 30.0 / 60 + 15.5 / 3600, 0, ""},
                    // The limits are inclusive.
                    PakszCase{360000000.0, 360.0, 0, ""},
                    PakszCase{360060060.0, 361.01666666666666, 0, ""},
                    PakszCase{361000000.0, 0, 1116, "[paksz-deg] Illegal DMS field\n"},
                    PakszCase{45061000.0, 0, 1116, "[paksz-min] Illegal DMS field\n"},
                    PakszCase{45000061.0, 0, 1116, "[paksz-sec] Illegal DMS field\n"},
                    PakszCase{-45000061.0, 0, 1116, "[paksz-sec] Illegal DMS field\n"},
                    PakszCase{kNaN, 0, 1116, "[paksz-deg] Illegal DMS field\n"},
                    PakszCase{kInf, 0, 1116, "[paksz-deg] Illegal DMS field\n"}));

// The short form gives minutes and seconds two digits each, the wide form three: 1203000 splits
// into 120, 30 and 00 and becomes 120030000. The sign is kept.
TEST(PackedAngles, ShortFormIsWidened) {
    EXPECT_DOUBLE_EQ(pakcz(-1203000.0), -120030000.0);
    EXPECT_NEAR(pakcz(453015.5), 45030015.5, 1e-6);
    EXPECT_DOUBLE_EQ(pakcz(0.0), 0.0);
}

// Half a degree west has no degrees to carry the sign, so the minus must survive on the minutes:
// -0.5 degrees packs to -30000. The last check goes through paksz and back to radians, tying the
// two functions together.
TEST(PackedAngles, RadiansArePacked) {
    EXPECT_NEAR(pakr2dm(-0.5 * GCTP_D2R), -30000.0, 1e-6);
    EXPECT_NEAR(pakr2dm(-75.5 * GCTP_D2R), -75030000.0, 1e-6);
    EXPECT_NEAR(pakr2dm((45.0 + 10.0 / 60 + 20.25 / 3600) * GCTP_D2R), 45010020.25, 1e-5);
    long status = 0;
    EXPECT_NEAR(paksz(pakr2dm(-1.234), &status) * GCTP_D2R, -1.234, 1e-12);
}

// --- units -----------------------------------------------------------------

struct UnitCase {
    // The factor multiplies a value in the first unit to give the second: from 4 to 0 is degrees
    // to radians, from 2 to 1 is metres to U.S. feet.
    long from, to;
    long status;
    double factor;  // expected factor; ignored for status 5 (left untouched)
    const char* message;
};

class UntfzTest : public testing::TestWithParam<UnitCase> {};

// The starting value -42 separates the two kinds of failure. An unknown code returns 5 and leaves
// the factor alone, while two known units of different kinds return 1101 and set it to 0.
TEST_P(UntfzTest, FactorAndStatus) {
    const UnitCase& c = GetParam();
    ReportCapture log;
    double factor = -42.0;
    EXPECT_EQ(untfz(c.from, c.to, &factor), c.status);
    EXPECT_EQ(factor, c.status == 5 ? -42.0 : c.factor);
    EXPECT_EQ(log.errors(), c.message);
}

// Codes run from 0 to 5, so 6 and -1 test both ends, and 6 is tried on either side. Angle and
// length codes cannot be mixed, as in 2 to 0 or 4 to 5.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UntfzTest,
    testing::Values(UnitCase{4, 0, 0, 0.0174532925199433, ""},
                    UnitCase{0, 4, 0, 57.29577951308231, ""},
                    UnitCase{0, 3, 0, 206264.8062470963, ""},
                    UnitCase{2, 1, 0, 3.280833333333333, ""},
                    UnitCase{1, 5, 0, 1.000002000004, ""},
                    UnitCase{5, 2, 0, 0.3048, ""},
                    UnitCase{2, 2, 0, 1.0, ""},
                    UnitCase{2, 0, 1101, 0.0, "[untfz-code] Uncompatable unit codes\n"},
                    UnitCase{4, 5, 1101, 0.0, "[untfz-code] Uncompatable unit codes\n"},
                    UnitCase{6, 2, 5, 0, "[untfz-unit] Illegal source or target unit code\n"},
                    UnitCase{2, 6, 5, 0, "[untfz-unit] Illegal source or target unit code\n"},
                    UnitCase{-1, 2, 5, 0, "[untfz-unit] Illegal source or target unit code\n"}));

// An unknown code yields an empty string rather than a null pointer, so the result can be printed
// unchecked.
TEST(Units, NamesByCode) {
    EXPECT_STREQ(gctp_unit_name(1), "U.S. feet");
    EXPECT_STREQ(gctp_unit_name(5), "international feet");
    EXPECT_STREQ(gctp_unit_name(6), "");
    EXPECT_STREQ(gctp_unit_name(-1), "");
}

// --- spheroids -------------------------------------------------------------

struct SphdzCase {
    const char* what;
    long code;
    // The first two projection parameters. In the cases below they describe the ellipsoid only
    // when the code is -1; the rest of the array is zero.
    double p0, p1;
    double major, minor, radius;
};

class SphdzTest : public testing::TestWithParam<SphdzCase> {};

TEST_P(SphdzTest, Axes) {
    const SphdzCase& c = GetParam();
    double parm[GCTP_NPARMS] = {c.p0, c.p1};
    double a = 0, b = 0, r = 0;
    EXPECT_EQ(sphdz(c.code, parm, &a, &b, &r), 0);
    EXPECT_DOUBLE_EQ(a, c.major) << c.what;
    EXPECT_DOUBLE_EQ(b, c.minor) << c.what;
    EXPECT_DOUBLE_EQ(r, c.radius) << c.what;
}

// With code -1 the second parameter is either the minor axis or, when it is a fraction such as
// 0.00669438, the eccentricity squared, giving b = a * sqrt(1 - es). Zero there means a sphere,
// and a minor axis alone is dropped in favour of Clarke 1866. The radius then equals the major
// axis, whereas the table codes give 6370997 whatever their axes. Code 20 exists in both tables
// and is read as a spheroid.
INSTANTIATE_TEST_SUITE_P(
    Codes, SphdzTest,
    testing::Values(
        SphdzCase{"axes given", -1, 6378137.0, 6356752.3, 6378137.0, 6356752.3, 6378137.0},
        SphdzCase{"negative values count by size", -1, -6378137.0, -6356752.3, 6378137.0,
                  6356752.3, 6378137.0},
        SphdzCase{"eccentricity squared", -1, 6378137.0, 0.00669438, 6378137.0,
                  6378137.0 * std::sqrt(1.0 - 0.00669438), 6378137.0},
        SphdzCase{"sphere given", -1, 6371000.0, 0.0, 6371000.0, 6371000.0, 6371000.0},
        SphdzCase{"minor only", -1, 0.0, 5.0, 6378206.4, 6356583.8, 6378206.4},
        SphdzCase{"nothing given", -1, 0.0, 0.0, 6370997.0, 6370997.0, 6370997.0},
        SphdzCase{"Clarke 1866", 0, 0, 0, 6378206.4, 6356583.8, 6370997.0},
        SphdzCase{"WGS 84", 12, 0, 0, 6378137.0, 6356752.314245, 6370997.0},
        SphdzCase{"spheroid 20 (a datum code too)", 20, 0, 0, 6378200.0, 6356818.1696246,
                  6370997.0},
        SphdzCase{"last spheroid", 22, 0, 0, 6378155.0, 6356773.32047944, 6370997.0},
        SphdzCase{"NAD83 through the datum table", 99, 0, 0, 6378137.0, 6356752.31414,
                  6370997.0},
        SphdzCase{"NAD27 through the datum table", 100, 0, 0, 6378206.4, 6356583.8,
                  6370997.0}));

// An unknown code is not an error to the caller: the status stays 0, and the two messages are the
// only sign that code 0 was used instead.
TEST(Spheroids, UnknownCodeFallsBackToClarke1866) {
    ReportCapture log;
    double parm[GCTP_NPARMS] = {};
    double a = 0, b = 0, r = 0;
    EXPECT_EQ(sphdz(141, parm, &a, &b, &r), 0);
    EXPECT_EQ(a, 6378206.4);
    EXPECT_EQ(b, 6356583.8);
    EXPECT_EQ(log.errors(),
              "[INFORMATIONAL] Invalid spheroid selection\n[INFORMATIONAL] Reset to 0\n");
}

// --- longitudes and zones --------------------------------------------------

class LonAdjust : public testing::Test {
protected:
    // The switch belongs to the engine, and the tests here count on wrapping being on when they
    // start.
    void TearDown() override { set_lon_adjust(1); }
};

// Two full turns come off 3.5 pi, leaving -0.5 pi. Pi itself is already in range and must not flip
// to -pi.
TEST_F(LonAdjust, SwitchOnWrapsSwitchOffKeeps) {
    ASSERT_EQ(get_lon_adjust(), 1);
    EXPECT_NEAR(adjust_lon(3.5 * GCTP_PI), -0.5 * GCTP_PI, 1e-12);
    EXPECT_NEAR(adjust_lon(-3.5 * GCTP_PI), 0.5 * GCTP_PI, 1e-12);
    EXPECT_EQ(adjust_lon(GCTP_PI), GCTP_PI);
    EXPECT_EQ(adjust_lon(-0.25), -0.25);
    set_lon_adjust(0);
    EXPECT_EQ(get_lon_adjust(), 0);
    EXPECT_EQ(adjust_lon(3.5 * GCTP_PI), 3.5 * GCTP_PI);
}

TEST_F(LonAdjust, FarValuesEndInRange) {
    // Just the range is checked for these. At 1e18 neighbouring doubles lie 128 apart, far more
    // than a full turn, so the remainder itself carries no information.
    for (double x : {7.0, 1e3, -1e6, 1e9, 1e12, -1e15, 1e18}) {
        double r = adjust_lon(x);
        EXPECT_LE(std::fabs(r), GCTP_PI) << x;
    }
    // Multiples that fit in an int keep the remainder exact enough to use.
    EXPECT_NEAR(adjust_lon(0.5 + 1000.0 * GCTP_TWO_PI), 0.5, 1e-9);
    // Values beyond any integer part still return instead of looping.
    EXPECT_TRUE(std::isinf(adjust_lon(kInf)));
    EXPECT_TRUE(std::isnan(adjust_lon(kNaN)));
    // A finite result is all that is asked here; the range is not promised for values of this
    // size.
    EXPECT_TRUE(std::isfinite(adjust_lon(1e300)));
}

// Results lie above -360 and up to 0, so a positive longitude moves down by a turn: 10 becomes
// -350, and 725 loses three turns to give -355. Whole turns give 0, not -360.
TEST(Longitudes, NegativeRange) {
    struct {
        double in, out;
    } cases[] = {{0, 0}, {360, 0}, {-360, 0}, {-720.5, -0.5}, {10, -350}, {-10, -10},
                 {725, -355}, {1e9 + 10, -70}};
    for (auto c : cases) EXPECT_NEAR(adjust_lon_neg(c.in), c.out, 1e-6) << c.in;
    EXPECT_TRUE(std::isnan(adjust_lon_neg(kInf)));
}

// The pairs match the integer part of (lon + 180) / 6 + 1: -75 gives 18.5, hence zone 18, and -72
// gives exactly 19. Nothing is wrapped, so 180 yields 61 and -183 yields 0.
TEST(Longitudes, UtmZone) {
    struct {
        double lon;
        int zone;
    } cases[] = {{-177, 1}, {-183, 0}, {-180, 1}, {180, 61}, {0, 31}, {-75, 18}, {-72.5, 18}, {-72, 19}};
    for (auto c : cases) EXPECT_EQ(calc_utm_zone(c.lon), c.zone) << c.lon;
    // Not range-checked, but never undefined for wild input.
    EXPECT_EQ(calc_utm_zone(1e300), 2147483647);
    // NaN has no integer value, so a definite 0 is expected in its place.
    EXPECT_EQ(calc_utm_zone(kNaN), 0);
}

// --- series and latitude iterations ---------------------------------------

struct Ellipsoid {
    // The order matters, since members are initialised as declared: es comes from the axes, and e
    // and the four series coefficients are then computed from es.
    double a, es, e, e0, e1, e2, e3;
    explicit Ellipsoid(double a_, double b)
        : a(a_), es(1.0 - (b / a_) * (b / a_)), e(std::sqrt(es)), e0(e0fn(es)), e1(e1fn(es)),
          e2(e2fn(es)), e3(e3fn(es)) {}
};
const Ellipsoid kWgs84(6378137.0, 6356752.314245);

// mlfn works for a major axis of 1, so its result is multiplied by a to get metres from the
// equator to the pole.
TEST(Series, QuarterMeridianOfWgs84) {
    EXPECT_NEAR(kWgs84.a * mlfn(kWgs84.e0, kWgs84.e1, kWgs84.e2, kWgs84.e3, GCTP_HALF_PI),
                10001965.729, 0.01);
    EXPECT_DOUBLE_EQ(e4fn(0.0), 1.0);
    EXPECT_DOUBLE_EQ(msfnz(0.0, 0.5, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(qsfnz(1e-8, 0.5, 0.0), 1.0);  // the sphere's form
    EXPECT_NEAR(tsfnz(0.0, 0.0, 0.0), 1.0, 1e-15);
    // Negative zero counts as positive. asinz treats arguments beyond 1 in size as 1 or -1, so
    // rounding errors in a caller give a right angle instead of NaN.
    EXPECT_EQ(sign(-0.0), 1);
    EXPECT_EQ(sign(-1e-300), -1);
    EXPECT_EQ(asinz(1.5), GCTP_HALF_PI);
    EXPECT_EQ(asinz(-7.0), -GCTP_HALF_PI);
}

// Each latitude is run through a forward function and its inverse: tsfnz with phi2z, qsfnz with
// phi1z, mlfn with phi3z. The latitudes stop short of the poles.
TEST(Iterations, InvertTheirSeries) {
    const Ellipsoid& w = kWgs84;
    for (double deg : {-89.0, -60.0, -10.0, 0.0, 0.5, 33.0, 71.0, 89.5}) {
        double phi = deg * GCTP_D2R;
        long flag = 0;
        EXPECT_NEAR(phi2z(w.e, tsfnz(w.e, phi, std::sin(phi)), &flag), phi, 1e-11) << deg;
        EXPECT_NEAR(phi1z(w.e, qsfnz(w.e, std::sin(phi), std::cos(phi)), &flag), phi, 1e-9)
            << deg;
        EXPECT_EQ(flag, 0);
        // phi3z has to clear the flag itself, which a start value of 0 would not show.
        flag = 99;
        EXPECT_NEAR(phi3z(mlfn(w.e0, w.e1, w.e2, w.e3, phi), w.e0, w.e1, w.e2, w.e3, &flag), phi,
                    1e-11);
        EXPECT_EQ(flag, 0);
    }
}

TEST(Iterations, PolyconicLatitude) {
    // On the central meridian (x = 0) the Polyconic inverse latitude is the
    // one whose meridian distance is a; c is tan(phi) sqrt(1 - es sin^2 phi).
    const Ellipsoid& w = kWgs84;
    for (double deg : {-70.0, -20.0, 15.0, 45.0, 80.0}) {
        double phi0 = deg * GCTP_D2R;
        double ml = mlfn(w.e0, w.e1, w.e2, w.e3, phi0);
        double c = 0, phi = 0;
        // The two arguments after the coefficients are a and b. With x = 0, b is just a squared,
        // hence ml * ml.
        ASSERT_EQ(phi4z(w.es, w.e0, w.e1, w.e2, w.e3, ml, ml * ml, &c, &phi), 0) << deg;
        EXPECT_NEAR(phi, phi0, 1e-11);
        EXPECT_NEAR(c, std::tan(phi0) * std::sqrt(1 - w.es * std::sin(phi0) * std::sin(phi0)),
                    1e-9);
    }
}

// NaN never satisfies a convergence test, so each iteration runs out. The returned values differ:
// phi1z gives -1, phi2z and phi3z give their own status as if it were an angle, and phi4z returns
// the status directly. Callers must test the flag before using the latitude. The messages gather
// in one file in the order of the calls.
TEST(Iterations, FailuresReportTheirStatus) {
    const Ellipsoid& w = kWgs84;
    ReportCapture log;
    long flag = 0;
    EXPECT_EQ(phi1z(w.e, kNaN, &flag), -1.0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(phi2z(w.e, kNaN, &flag), 2.0);
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(phi3z(kNaN, w.e0, w.e1, w.e2, w.e3, &flag), 3.0);
    EXPECT_EQ(flag, 3);
    double c = 0, phi = 0;
    EXPECT_EQ(phi4z(w.es, w.e0, w.e1, w.e2, w.e3, kNaN, 0.0, &c, &phi), 4);
    EXPECT_EQ(log.errors(),
              "[phi1z-conv] Convergence error\n"
              "[phi2z-conv] Convergence error\n"
              "[PHI3Z-CONV] Latitude failed to converge after 15 iterations\n"
              "[phi4z-conv] Lattitude failed to converge\n");
    // On the sphere phi1z answers at once.
    flag = 0;
    // With no eccentricity q is 2 sin(phi), so q = 1 means sin(phi) = 0.5, which is 30 degrees.
    EXPECT_DOUBLE_EQ(phi1z(0.0, 1.0, &flag), GCTP_PI / 6);
    EXPECT_EQ(flag, 0);
}

}  // namespace
