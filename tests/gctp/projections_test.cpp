// The chart projections (TM, UTM, Mercator, Polyconic, Lambert Conformal
// Conic, Albers, Polar Stereographic) against PROJ as an independent oracle,
// plus their failure statuses, messages and the edge cases of each.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gctp/gctp_internal.h"
#include "gctp/proj_oracle.h"
#include "gctp/report_capture.h"

namespace {

// Allowed gap in metres between our projected coordinates and PROJ's, on each axis.
constexpr double kMm = 1.0e-3;
// In degrees; on the ground 1e-9 degree is about 0.1 mm, so the round trip is held tighter than
// the 1 mm forward comparison.
constexpr double kDegTol = 1.0e-9;
// The Transverse Mercator series (forward and inverse each cut after the
// D^6 terms) round-trip within kDegTol up to 2 degrees from the central
// meridian; at 3.5 degrees the cut-off terms reach about 2.6e-8 degree.
constexpr double kSeriesBand = 2.0;
// Sits just above the 2.6e-8 degree cut-off error, about 3 mm on the ground, so a series that got
// noticeably worse would still fail.
constexpr double kSeriesDegTol = 3.0e-8;
// PROJ's spherical Transverse Mercator takes an arccos that loses about 0.1 m
// right on the equator, so sphere cases sample just off it; the equator
// itself is checked exactly elsewhere.
constexpr double kNearEquator = 1.0e-3;

// The oracle's own degree factor, so both sides start from the same radians
// (near a pole one unit in the last place moves Mercator's y by a millimetre).
constexpr double kD2R = 0.017453292519943295;
// Tests that need bit-exact equality rely on rad() giving the same double for the same argument.
// Where the engine derives an angle itself, as with a UTM zone's meridian, GCTP_D2R has to be used
// instead.
double rad(double deg) { return deg * kD2R; }
double deg(double rad) { return rad / kD2R; }

// Longitude difference folded into [-180, 180] degrees.
double lon_diff(double a_deg, double b_deg) {
    // fmod keeps the sign of the difference and leaves it strictly between -360 and 360, so one
    // correction is enough. For 179.5 against -170 the difference is 349.5, which becomes -10.5.
    double d = std::fmod(a_deg - b_deg, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d < -180.0) d += 360.0;
    return d;
}

// Semi-axes in metres. The case builders treat a == b, compared exactly, as the sphere, so a
// spherical figure must repeat the same number. The name goes into test names and has to differ
// between figures.
struct Figure {
    const char* name;
    double a;
    double b;
};
const Figure kWgs84{"wgs84", 6378137.0, 6356752.314245};
const Figure kClarke1866{"clarke1866", 6378206.4, 6356583.8};
const Figure kSphere{"sphere", 6370997.0, 6370997.0};

// Degrees here; the tests convert with rad() just before calling a projection, while the oracle
// and the engine's DEGREE points take the values as they are.
struct LonLat {
    double lon;
    double lat;
};

// Pairs each latitude with each longitude, one latitude row at a time, so 5 longitudes and 7
// latitudes give 35 points. If either list is empty there are no points and a case would compare
// nothing.
std::vector<LonLat> grid(const std::vector<double>& lons, const std::vector<double>& lats) {
    std::vector<LonLat> pts;
    for (double lat : lats)
        for (double lon : lons) pts.push_back({lon, lat});
    return pts;
}

// The sums are not folded: centre -90 with offset -179.5 gives -269.5. Both the projection and the
// oracle therefore see longitudes outside [-180, 180], and round trips have to be compared through
// lon_diff.
std::vector<double> around(double center, const std::vector<double>& offsets) {
    std::vector<double> v;
    for (double d : offsets) v.push_back(center + d);
    return v;
}

// One projection set up on one figure: our two initialisers and transforms,
// the matching PROJ definition, and points across its domain (degrees).
struct ProjCase {
    std::string name;
    // The initialisers take different parameter lists, so each is wrapped in a closure with its
    // arguments bound. Running it is put off until the test body, because a later initialisation
    // of the same half replaces the earlier settings. It returns 0 on success.
    std::function<long()> init_forward;
    std::function<long()> init_inverse;
    GctpTransform forward;
    GctpTransform inverse;
    // Must describe the same projection as the two initialisers, since the forward check compares
    // the two directly.
    std::string proj;
    std::vector<LonLat> points;
    double series_lon0 = 0.0;  // central meridian of a TM series case
    // Left false by builders that stop at the points, which keeps those cases on kDegTol whatever
    // series_lon0 holds.
    bool series = false;

    // Chooses the round-trip tolerance by distance from the central meridian. With centre -75,
    // longitude -78.5 is 3.5 degrees away and gets 3e-8, while -73 is exactly 2 away and stays at
    // 1e-9 because the comparison is strict.
    double inverse_tol(const LonLat& p) const {
        return series && std::fabs(lon_diff(p.lon, series_lon0)) > kSeriesBand ? kSeriesDegTol
                                                                               : kDegTol;
    }
};

// Six decimals write the axes of the three figures in full, down to 6356752.314245. The leading
// space lets the result be appended straight to a PROJ definition.
std::string axes(const Figure& f) {
    char buf[96];
    std::snprintf(buf, sizeof buf, " +a=%.6f +b=%.6f", f.a, f.b);
    return buf;
}

// Ten significant digits keep 10000000 out of exponent form and print 29.5 without trailing zeros,
// so the text serves PROJ definitions, test names and trace messages alike.
std::string num(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// Angles in degrees, offsets in metres. The caller supplies the points because the usable distance
// from the central meridian differs between ellipsoid and sphere.
ProjCase tm_case(const Figure& f, double k0, double lon0, double lat0, double fe, double fn,
                 std::vector<LonLat> pts) {
    const bool sphere = f.a == f.b;
    // Capturing by value copies the whole Figure even though f is a reference. That matters
    // because the closures outlive the loop in all_cases whose element f refers to.
    return {std::string("tm_") + f.name + "_lat0_" + num(lat0),
            [=] { return tmforint(f.a, f.b, k0, rad(lon0), rad(lat0), fe, fn); },
            [=] { return tminvint(f.a, f.b, k0, rad(lon0), rad(lat0), fe, fn); }, tmfor, tminv,
            // The ellipsoid formulas are the classic series, which PROJ keeps as +approx.
            std::string("+proj=tmerc") + (sphere ? "" : " +approx") + " +k_0=" + num(k0) +
                " +lon_0=" + num(lon0) + " +lat_0=" + num(lat0) + " +x_0=" + num(fe) +
                " +y_0=" + num(fn) + axes(f),
            std::move(pts), lon0, !sphere};
}

ProjCase utm_case(const Figure& f, long zone) {
    // On the sphere the equator sample moves to 0.001 degree, out of reach of the oracle's arccos
    // loss; on the ellipsoid it stays at 0.
    const double kEquator = f.a == f.b ? kNearEquator : 0.0;
    // Zones are 6 degrees wide and the sign only selects the hemisphere: zone 18 gives 108 - 183 =
    // -75, and zone -33 gives 198 - 183 = 15.
    const double lon0 = 6.0 * std::labs(zone) - 183.0;
    const bool south = zone < 0;
    // The hemisphere letter replaces the sign in the name. The PROJ text spells UTM out as a
    // Transverse Mercator with its fixed scale, easting and northing, so the zone's meridian is
    // checked too and not taken from PROJ's own zone handling.
    return {std::string("utm_") + f.name + "_zone_" + (south ? "S" : "N") +
                std::to_string(std::labs(zone)),
            [=] { return utmforint(f.a, f.b, 0.9996, zone); },
            [=] { return utminvint(f.a, f.b, 0.9996, zone); },
            utmfor,
            utminv,
            "+proj=tmerc +approx +k_0=0.9996 +lon_0=" + num(lon0) +
                " +x_0=500000 +y_0=" + (south ? "10000000" : "0") + axes(f),
            grid(around(lon0, {-3.5, -1.25, 0.0, 2.0, 3.5}),
                 south ? std::vector<double>{-80, -45, -10, -0.5, -kEquator}
                       : std::vector<double>{kEquator, 0.5, 10, 45, 84}),
            lon0,
            f.a != f.b};
}

// The samples stop at 89.9999 degrees because the pole itself is refused with status 53, and at
// 179.5 degrees either side of the centre to stay off the cut where the two map edges meet.
ProjCase mer_case(const Figure& f, double lon0, double lat_ts, double fe, double fn) {
    return {
        std::string("mer_") + f.name + "_ts_" + num(lat_ts),
        [=] { return merforint(f.a, f.b, rad(lon0), rad(lat_ts), fe, fn); },
        [=] { return merinvint(f.a, f.b, rad(lon0), rad(lat_ts), fe, fn); },
        merfor,
        merinv,
        "+proj=merc +lon_0=" + num(lon0) + " +lat_ts=" + num(lat_ts) + " +x_0=" + num(fe) +
            " +y_0=" + num(fn) + axes(f),
        grid(around(lon0, {-179.5, -60, 0, 0.25, 90, 179.5}), {-85, -30, -1, 0, 45, 80, 89.9999})};
}

// Longitudes stay within 40 degrees of the centre while latitudes run from -60 to 75, with 0
// included to reach the separate equator branch.
ProjCase poly_case(const Figure& f, double lon0, double lat0, double fe, double fn) {
    return {std::string("poly_") + f.name + "_lat0_" + num(lat0),
            [=] { return polyforint(f.a, f.b, rad(lon0), rad(lat0), fe, fn); },
            [=] { return polyinvint(f.a, f.b, rad(lon0), rad(lat0), fe, fn); },
            polyfor,
            polyinv,
            "+proj=poly +lon_0=" + num(lon0) + " +lat_0=" + num(lat0) + " +x_0=" + num(fe) +
                " +y_0=" + num(fn) + axes(f),
            grid(around(lon0, {-40, -10, 0, 5, 25}), {-60, -20, 0, 15, 45, 75})};
}

// Conic cases: (lat1, lat2, lon0, lat0, fe, fn) and the latitudes to sample.
struct Cone {
    // Filled by position, so the order matters: angles in degrees first, then the false easting
    // and northing in metres. Both parallels must lie such that they are not opposite, like 33 and
    // -33, which the initialisers reject.
    double lat1, lat2, lon0, lat0, fe, fn;
};

// Shared by the Lambert and Albers builders, whose PROJ definitions take the same parameter names.
std::string cone_args(const Cone& c) {
    return " +lat_1=" + num(c.lat1) + " +lat_2=" + num(c.lat2) + " +lon_0=" + num(c.lon0) +
           " +lat_0=" + num(c.lat0) + " +x_0=" + num(c.fe) + " +y_0=" + num(c.fn);
}

// The caller picks the latitudes because the usable range depends on which pole the cone opens
// from: a northern cone accepts 90 but returns status 44 at -90, and a southern one is sampled the
// other way round.
ProjCase lamcc_case(const Figure& f, const Cone& c, std::vector<double> lats) {
    return {std::string("lamcc_") + f.name + "_" + num(c.lat1) + "_" + num(c.lat2),
            [=] {
                return lamccforint(f.a, f.b, rad(c.lat1), rad(c.lat2), rad(c.lon0), rad(c.lat0),
                                   c.fe, c.fn);
            },
            [=] {
                return lamccinvint(f.a, f.b, rad(c.lat1), rad(c.lat2), rad(c.lon0), rad(c.lat0),
                                   c.fe, c.fn);
            },
            lamccfor,
            lamccinv,
            "+proj=lcc" + cone_args(c) + axes(f),
            grid(around(c.lon0, {-170, -60, 0, 15, 120}), std::move(lats))};
}

// Same shape as the Lambert builder, with longitudes reaching 175 degrees west of the centre.
ProjCase alber_case(const Figure& f, const Cone& c, std::vector<double> lats) {
    return {std::string("alber_") + f.name + "_" + num(c.lat1) + "_" + num(c.lat2),
            [=] {
                return alberforint(f.a, f.b, rad(c.lat1), rad(c.lat2), rad(c.lon0), rad(c.lat0),
                                   c.fe, c.fn);
            },
            [=] {
                return alberinvint(f.a, f.b, rad(c.lat1), rad(c.lat2), rad(c.lon0), rad(c.lat0),
                                   c.fe, c.fn);
            },
            alberfor,
            alberinv,
            "+proj=aea" + cone_args(c) + axes(f),
            grid(around(c.lon0, {-175, -60, 0, 15, 120}), std::move(lats))};
}

// The sign of lat_ts selects the pole, here and in the +lat_0 given to PROJ. Longitudes are
// absolute rather than offsets, so a centre of 180 is tested with points on both sides of the
// antimeridian.
ProjCase ps_case(const Figure& f, double lon0, double lat_ts, double fe, double fn) {
    const bool south = lat_ts < 0;
    std::vector<double> lats = {60, 71, 80, 89.5};
    if (south)
        for (double& l : lats) l = -l;
    // The southern samples mirror the northern ones, 60 becoming -60 and 89.5 becoming -89.5. The
    // pole is left out here and has its own inverse test.
    return {std::string("ps_") + f.name + "_ts_" + num(lat_ts),
            [=] { return psforint(f.a, f.b, rad(lon0), rad(lat_ts), fe, fn); },
            [=] { return psinvint(f.a, f.b, rad(lon0), rad(lat_ts), fe, fn); },
            psfor,
            psinv,
            "+proj=stere +lat_0=" + std::string(south ? "-90" : "90") + " +lat_ts=" + num(lat_ts) +
                " +lon_0=" + num(lon0) + " +x_0=" + num(fe) + " +y_0=" + num(fn) + axes(f),
            grid({-179.5, -135, -45, 0, 10, 90, 179.5}, lats)};
}

std::vector<ProjCase> all_cases() {
    std::vector<ProjCase> cases;
    // Eighteen cases for each of three figures, 54 in all. Names must stay unique because
    // GoogleTest uses them as test names, so a new case needs a figure, parallel or origin that
    // makes its name differ.
    for (const Figure& f : {kWgs84, kClarke1866, kSphere}) {
        const bool sphere = f.a == f.b;
        // The ellipsoidal series is compared within 3.5 degrees of the central
        // meridian; the sphere's closed form holds much further out.
        const double eq = sphere ? kNearEquator : 0.0;
        const std::vector<double> tm_offsets = sphere ? std::vector<double>{-60, -3.5, 0, 2, 45}
                                                      : std::vector<double>{-3.5, -2, 0, 1, 3.5};
        cases.push_back(tm_case(f, 0.9996, -75, 0, 500000, 0,
                                grid(around(-75, tm_offsets), {-84, -45, -10, eq, 10, 45, 84})));
        // An origin latitude of 40 with both offsets non-zero checks that the meridian distance at
        // the origin is subtracted before the false northing is added.
        cases.push_back(tm_case(f, 0.9999, 10, 40, 200000, 100000,
                                grid(around(10, tm_offsets), {-30, eq, 35, 40, 60, 80})));
        cases.push_back(utm_case(f, 18));
        cases.push_back(utm_case(f, -33));
        cases.push_back(mer_case(f, 0, 0, 0, 0));
        cases.push_back(mer_case(f, -90, 33, 1000000, -500000));
        cases.push_back(poly_case(f, -96, 30, 0, 0));
        cases.push_back(poly_case(f, 20, 0, 500000, 250000));
        // Includes 90, the apex of this cone, where the test compares latitude but skips
        // longitude.
        cases.push_back(lamcc_case(f, {33, 45, -96, 23, 0, 0}, {-30, 0, 20, 35, 50, 70, 89.9, 90}));
        cases.push_back(
            lamcc_case(f, {-20, -40, 140, -30, 1000000, 2000000}, {-90, -60, -30, 0, 30}));
        // Equal parallels make the usual two-parallel formula for the cone constant 0/0, so this
        // case needs the single-parallel route. The Albers case with 40 and 40 below does the
        // same.
        cases.push_back(lamcc_case(f, {40, 40, 10, 40, 0, 0}, {0, 20, 40, 60, 85}));
        cases.push_back(
            alber_case(f, {29.5, 45.5, -96, 23, 0, 0}, {-60, -20, 0, 23, 40, 60, 80, 89.9}));
        cases.push_back(alber_case(f, {-18, -36, 132, 0, 0, 10000000}, {-85, -45, -20, 0, 30}));
        cases.push_back(alber_case(f, {40, 40, 10, 40, 500000, 0}, {-40, 0, 40, 70}));
        cases.push_back(ps_case(f, -45, 71, 0, 0));
        cases.push_back(ps_case(f, 0, -71, 0, 0));
        // True scale at the pole itself, for which the general formula with a standard parallel
        // short of the pole breaks down; the next case does it for the south.
        cases.push_back(ps_case(f, 0, 90, 2000000, 2000000));
        cases.push_back(ps_case(f, 180, -90, 2000000, 2000000));
    }
    return cases;
}

class ChartEdge : public ::testing::Test {
protected:
    // SetUp runs before each test body, so init_gctp comes ahead of any projection initialiser in
    // the test.
    void SetUp() override { init_gctp(3, 4, "", ""); }
};

class ProjectionVsProj : public ::testing::TestWithParam<ProjCase> {
protected:
    void SetUp() override { init_gctp(3, 4, "", ""); }
};

// Checks two things per point: our forward result against PROJ, and our inverse against the point
// we started from. Both halves are set up once before the loop, since they keep separate settings
// and the loop changes neither.
TEST_P(ProjectionVsProj, ForwardMatchesAndInverseReturnsThePoint) {
    const ProjCase& c = GetParam();
    vt::ProjOracle oracle(c.proj);
    ASSERT_TRUE(oracle.ok()) << c.proj;
    ASSERT_EQ(c.init_forward(), 0);
    ASSERT_EQ(c.init_inverse(), 0);

    for (const LonLat& p : c.points) {
        // Adds the point to any failure message, since one case covers dozens of points.
        SCOPED_TRACE("lon " + num(p.lon) + " lat " + num(p.lat));
        double x = 0, y = 0;
        // A non-zero status ends the whole case, because the coordinates would then mean nothing;
        // a mere tolerance miss below is recorded and the loop goes on.
        ASSERT_EQ(c.forward(rad(p.lon), rad(p.lat), &x, &y), 0);
        double px = 0, py = 0;
        ASSERT_TRUE(oracle.forward(p.lon, p.lat, &px, &py));
        EXPECT_NEAR(x, px, kMm);
        EXPECT_NEAR(y, py, kMm);

        double lon = 0, lat = 0;
        // The inverse is fed our own x and y, not PROJ's, so its error is measured without the
        // allowed 1 mm forward difference mixed in.
        ASSERT_EQ(c.inverse(x, y, &lon, &lat), 0);
        EXPECT_NEAR(deg(lat), p.lat, c.inverse_tol(p));
        // At a pole all meridians meet, so the projected point no longer says which longitude it
        // came from. Elsewhere lon_diff absorbs whole turns: an input of -269.5 may come back as
        // 90.5.
        if (std::fabs(p.lat) < 90.0) {
            EXPECT_NEAR(lon_diff(deg(lon), p.lon), 0.0, c.inverse_tol(p));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Chart, ProjectionVsProj, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<ProjCase>& info) {
                             std::string n = info.param.name;
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // 29.5 becomes 29_5. A minus sign also turns into an underscore,
                             // which keeps ts_71 and ts__71 apart. The cast avoids passing a
                             // negative char to isalnum, which is undefined.
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// --- failures: status and message ------------------------------------------

struct FailureCase {
    const char* name;
    std::function<long()> call;  // sets up what it needs, returns the failing status
    long status;
    // Compared as a whole, including the spelling and the final newline, so any change to the
    // engine's text must be matched here.
    const char* message;
};

// On a sphere the equator point 90 degrees from the central meridian has no finite image. With the
// centre at -75 that happens at 15 and at -165.
long tm_sphere_at(double lon_deg) {
    tmforint(kSphere.a, kSphere.b, 0.9996, rad(-75), 0, 500000, 0);
    double x, y;
    return tmfor(rad(lon_deg), 0.0, &x, &y);
}

// Uses the cone's own central meridian, so only the latitude decides whether the point can be
// projected. The false pole for this northern cone is -90, infinitely far from the apex.
long lamcc_33_45_at(double lat_deg) {
    lamccforint(kWgs84.a, kWgs84.b, rad(33), rad(45), rad(-96), rad(23), 0, 0);
    double x, y;
    return lamccfor(rad(-96), rad(lat_deg), &x, &y);
}

std::vector<FailureCase> failure_cases() {
    const double a = kWgs84.a, b = kWgs84.b;
    return {
        {"tm_sphere_90_degrees_east", [] { return tm_sphere_at(15); }, 93,
         "[tm-for] Point projects into infinity\n"},
        {"tm_sphere_90_degrees_west", [] { return tm_sphere_at(-165); }, 93,
         "[tm-for] Point projects into infinity\n"},
        {"utm_sphere_90_degrees_away",
         [=] {
             double x, y;
             utmforint(kSphere.a, kSphere.b, 0.9996, 18);
             // Zone 18 is centred on -75, so longitude 15 is exactly the 90 degrees at which the
             // spherical formula diverges.
             return utmfor(rad(15), 0.0, &x, &y);
         },
         93, "[utm-for] Point projects into infinity\n"},
        {"tm_inverse_without_a_footpoint",
         [=] {
             double x, y;
             tminvint(a, b, 0.9996, rad(-75), 0, 500000, 0);
             // A NaN northing gives the latitude iteration nothing to settle on; the call has to
             // give up with status 95 instead of looping on.
             return tminv(500000, NAN, &x, &y);
         },
         95, "[TM-INVERSE] Latitude failed to converge\n"},
        {"utm_inverse_without_a_footpoint",
         [=] {
             double x, y;
             utminvint(a, b, 0.9996, 18);
             return utminv(500000, NAN, &x, &y);
         },
         95, "[UTM-INVERSE] Latitude failed to converge\n"},
        {"utm_zone_61_forward", [=] { return utmforint(a, b, 0.9996, 61); }, 11,
         "[utm-forint] Illegal zone number\n"},
        {"utm_zone_minus_61_inverse", [=] { return utminvint(a, b, 0.9996, -61); }, 11,
         "[utm-invint] Illegal zone number\n"},
        {"utm_zone_0", [=] { return utmforint(a, b, 0.9996, 0); }, 11,
         "[utm-forint] Illegal zone number\n"},
        {"mercator_north_pole",
         [=] {
             double x, y;
             merforint(a, b, 0, 0, 0, 0);
             // GCTP_HALF_PI hits the pole directly, without depending on how a conversion from 90
             // degrees rounds.
             return merfor(0.0, GCTP_HALF_PI, &x, &y);
         },
         53, "[mer-forward] Transformation cannot be computed at the poles\n"},
        {"mercator_south_pole",
         [=] {
             double x, y;
             merforint(a, b, 0, 0, 0, 0);
             // A longitude other than 0 shows that the refusal depends on latitude alone.
             return merfor(1.0, -GCTP_HALF_PI, &x, &y);
         },
         53, "[mer-forward] Transformation cannot be computed at the poles\n"},
        {"lamcc_opposite_parallels_forward",
         [=] { return lamccforint(a, b, rad(33), rad(-33), 0, 0, 0, 0); }, 41,
         "[lamcc-for] Equal Latitiudes for St. Parallels on opposite sides of equator\n"},
        {"lamcc_opposite_parallels_inverse",
         [=] { return lamccinvint(a, b, rad(-33), rad(33), 0, 0, 0, 0); }, 41,
         "[lamcc-inv] Equal Latitiudes for St. Parallels on opposite sides of equator\n"},
        {"lamcc_south_pole_of_northern_cone", [] { return lamcc_33_45_at(-90); }, 44,
         "[lamcc-for] Point can not be projected\n"},
        {"alber_opposite_parallels_forward",
         [=] { return alberforint(a, b, rad(29.5), rad(-29.5), 0, 0, 0, 0); }, 31,
         "[alber-forinit] Equal latitudes for St. Parallels on opposite sides of equator\n"},
        {"alber_opposite_parallels_inverse",
         [=] { return alberinvint(a, b, rad(-29.5), rad(29.5), 0, 0, 0, 0); }, 31,
         "[alber-invinit] Equal latitudes for Standard Parallels on opposite sides of equator\n"},
        {"poly_inverse_beyond_the_pole",
         [=] {
             double x, y;
             polyinvint(a, b, 0, 0, 0, 0);
             // The northing is close to the equator-to-pole distance of about 10,002 km and the
             // easting is just as large, a pair for which the latitude iteration finds no answer.
             return polyinv(1e7, 1e7, &x, &y);
         },
         74, "[phi4z-conv] Lattitude failed to converge\n"},
    };
}

class ProjectionFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ProjectionFailure, ReportsItsMessageAndStatus) {
    const FailureCase& c = GetParam();
    // Must exist before the call so that the message is captured. A case's own set-up calls run
    // inside the same capture, so they must not report errors of their own.
    ReportCapture log;
    EXPECT_EQ(c.call(), c.status);
    // Full equality also catches a second or repeated message, not just a missing one.
    EXPECT_EQ(log.errors(), c.message);
}

INSTANTIATE_TEST_SUITE_P(Chart, ProjectionFailure, ::testing::ValuesIn(failure_cases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

// --- edge cases --------------------------------------------------------------

TEST_F(ChartEdge, TmOriginProjectsExactlyOntoTheFalseOrigin) {
    // At the origin both the longitude difference and the distance from the origin latitude are
    // zero, so only the offsets remain and exact comparison is justified in both directions.
    ASSERT_EQ(tmforint(kWgs84.a, kWgs84.b, 0.9996, rad(-75), 0, 500000, 0), 0);
    ASSERT_EQ(tminvint(kWgs84.a, kWgs84.b, 0.9996, rad(-75), 0, 500000, 0), 0);
    double x, y, lon, lat;
    ASSERT_EQ(tmfor(rad(-75), 0.0, &x, &y), 0);
    EXPECT_EQ(x, 500000.0);
    EXPECT_EQ(y, 0.0);
    ASSERT_EQ(tminv(500000.0, 0.0, &lon, &lat), 0);
    EXPECT_EQ(lon, rad(-75));
    EXPECT_EQ(lat, 0.0);
}

TEST_F(ChartEdge, TmSphereEquatorAndFarSideOfThePole) {
    const double r = kSphere.a;
    ASSERT_EQ(tmforint(r, r, 1.0, rad(10), 0, 1000, 0), 0);
    ASSERT_EQ(tminvint(r, r, 1.0, rad(10), 0, 1000, 0), 0);
    // Offsets from the centre at 10 are -89, -13.5, -9.5 and 79 degrees, all short of the 90 that
    // would return status 93.
    for (double lon : {-79.0, -3.5, 0.5, 89.0}) {
        double x, y;
        ASSERT_EQ(tmfor(rad(lon), 0.0, &x, &y), 0);
        EXPECT_EQ(y, 0.0) << lon;  // the equator is the x axis
    }
    // Up the central meridian past the pole: the meridian opposite.
    double lon, lat;
    // The easting equals the false easting, so the point lies on the central meridian, 100 degrees
    // of arc from the equator. That is 10 past the pole: latitude 80, on longitude 10 - 180 =
    // -170.
    ASSERT_EQ(tminv(1000.0, r * rad(100), &lon, &lat), 0);
    EXPECT_NEAR(deg(lat), 80.0, 1e-9);
    EXPECT_NEAR(deg(lon), -170.0, 1e-9);
}

TEST_F(ChartEdge, UtmZonesTakeTheirMeridianAndFalseNorthing) {
    const double a = kWgs84.a, b = kWgs84.b;
    // rad(-75) could differ from the engine's meridian in the last bit, and the easting would then
    // miss 500000 exactly.
    const double cm18 = -75.0 * GCTP_D2R;  // the engine's own degree factor
    double x, y, sx, sy;
    ASSERT_EQ(utmforint(a, b, 0.9996, 18), 0);
    ASSERT_EQ(utmfor(cm18, rad(40), &x, &y), 0);
    EXPECT_EQ(x, 500000.0);  // on the central meridian

    // Zone 18 is Transverse Mercator about -75 with UTM's constants.
    ASSERT_EQ(tmforint(a, b, 0.9996, cm18, 0, 500000, 0), 0);
    // The UTM and TM halves hold their settings separately, so both stay initialised and can be
    // called in turn. This x and y are kept for the comparison with zone -18 below.
    ASSERT_EQ(utmfor(rad(-73), rad(-30), &x, &y), 0);
    ASSERT_EQ(tmfor(rad(-73), rad(-30), &sx, &sy), 0);
    EXPECT_EQ(x, sx);
    EXPECT_EQ(y, sy);

    ASSERT_EQ(utmforint(a, b, 0.9996, -18), 0);
    ASSERT_EQ(utmfor(rad(-73), rad(-30), &sx, &sy), 0);
    EXPECT_EQ(sx, x);
    // A positive zone leaves a southern point with a negative northing; the negative zone adds
    // exactly 10000000 to it and changes nothing else.
    EXPECT_EQ(sy, y + 10000000.0);
}

TEST_F(ChartEdge, MercatorProjectsJustShortOfThePole) {
    ASSERT_EQ(merforint(kWgs84.a, kWgs84.b, 0, 0, 0, 0), 0);
    double x, y;
    ASSERT_EQ(merfor(0.0, rad(89.9999), &x, &y), 0);
    // The northing grows with the logarithm of the distance to the pole and is about 8.9e7 metres
    // here, so the bound only guards against an early cut-off.
    EXPECT_GT(y, 4.0e7);
    EXPECT_TRUE(std::isfinite(y));
}

TEST_F(ChartEdge, LamccNorthPoleIsTheConeApex) {
    ASSERT_EQ(lamccforint(kWgs84.a, kWgs84.b, rad(33), rad(45), rad(-96), rad(23), 100, 200), 0);
    ASSERT_EQ(lamccinvint(kWgs84.a, kWgs84.b, rad(33), rad(45), rad(-96), rad(23), 100, 200), 0);
    double x1, y1, x2, y2, lon, lat;
    ASSERT_EQ(lamccfor(rad(-96), GCTP_HALF_PI, &x1, &y1), 0);
    // Longitude 40 is 136 degrees from the centre, yet has to give the same point as the centre
    // itself.
    ASSERT_EQ(lamccfor(rad(40), GCTP_HALF_PI, &x2, &y2), 0);
    EXPECT_EQ(x1, 100.0);  // radius 0: every longitude lands on the apex
    EXPECT_EQ(x2, 100.0);
    EXPECT_EQ(y1, y2);
    ASSERT_EQ(lamccinv(x1, y1, &lon, &lat), 0);
    EXPECT_EQ(lat, GCTP_HALF_PI);
    // With radius 0 the angle around the apex is undefined, so the inverse settles on the central
    // meridian.
    EXPECT_EQ(lon, rad(-96));
}

TEST_F(ChartEdge, PolarStereographicPoleInverse) {
    // At the pole itself the longitude is the central one, signed like the pole.
    double lon, lat;
    ASSERT_EQ(psinvint(kWgs84.a, kWgs84.b, rad(-45), rad(71), 10, 20), 0);
    // (10, 20) is the false origin, which for this projection is the pole itself.
    ASSERT_EQ(psinv(10, 20, &lon, &lat), 0);
    EXPECT_EQ(lat, GCTP_HALF_PI);
    EXPECT_EQ(lon, rad(-45));
    ASSERT_EQ(psinvint(kWgs84.a, kWgs84.b, rad(-45), rad(-71), 10, 20), 0);
    ASSERT_EQ(psinv(10, 20, &lon, &lat), 0);
    EXPECT_EQ(lat, -GCTP_HALF_PI);
    // The southern sign turns the central -45 into +45.
    EXPECT_EQ(lon, rad(45));
}

TEST_F(ChartEdge, PolyconicTreatsANarrowBandAsTheEquator) {
    const double a = kClarke1866.a, b = kClarke1866.b;
    ASSERT_EQ(polyforint(a, b, rad(170), 0, 0, 0), 0);
    ASSERT_EQ(polyinvint(a, b, rad(170), 0, 0, 0), 0);
    double x, y, lon, lat;
    // Within 1e-7 radian of the equator a point projects as if on it.
    ASSERT_EQ(polyfor(rad(175), 5e-8, &x, &y), 0);
    EXPECT_EQ(y, 0.0);
    // On the equator x is simply the radius times the longitude difference, here 5 degrees, so the
    // equality can be exact.
    EXPECT_EQ(x, a * adjust_lon(rad(175) - rad(170)));
    ASSERT_EQ(polyfor(rad(175), 2e-7, &x, &y), 0);
    // 2e-7 radian is outside the band and corresponds to roughly 1.27 m of northing.
    EXPECT_GT(y, 1.0);

    // Inverse: in the band the longitude is x / a + central longitude as
    // it comes, not folded into [-180, 180]...
    for (double yb : {0.0, 0.5 * a * 1e-7}) {
        // An easting of 20 degrees of arc from centre 170 gives 190, left as it is.
        ASSERT_EQ(polyinv(a * rad(20), yb, &lon, &lat), 0);
        EXPECT_EQ(lat, 0.0);
        EXPECT_NEAR(deg(lon), 190.0, 1e-9);
    }
    // ...outside it the longitude is folded.
    ASSERT_EQ(polyinv(a * rad(20), 2.0 * a * 1e-7, &lon, &lat), 0);
    // The northing here is about 1.28 m, twice the band's width, so the ordinary inverse runs and
    // 190 comes back as 190 - 360 = -170.
    EXPECT_GT(lat, 0.0);
    EXPECT_NEAR(deg(lon), -170.0, 1e-6);
}

TEST_F(ChartEdge, TmSphereSwitchFollowsTheLatestInitialisation) {
    const double k0 = 0.9996, lon0 = rad(-75);
    double ex, ey, sx, sy, x, y;
    ASSERT_EQ(tmforint(kWgs84.a, kWgs84.b, k0, lon0, 0, 0, 0), 0);
    // ex and ey are the ellipsoid reference for the rest of the test; later calls must reproduce
    // them bit for bit.
    ASSERT_EQ(tmfor(rad(-72), rad(50), &ex, &ey), 0);

    // The same axes through the sphere formulas land metres away.
    ASSERT_EQ(tmforint(kSphere.a, kSphere.b, k0, lon0, 0, 0, 0), 0);
    ASSERT_EQ(tmfor(rad(-72), rad(50), &sx, &sy), 0);
    // Requires a gap above 1 km, so the equality checks that follow cannot pass if the wrong
    // formulas are in use.
    ASSERT_GT(std::hypot(sx - ex, sy - ey), 1000.0);

    // Ellipsoid again: the ellipsoid formulas again.
    ASSERT_EQ(tmforint(kWgs84.a, kWgs84.b, k0, lon0, 0, 0, 0), 0);
    ASSERT_EQ(tmfor(rad(-72), rad(50), &x, &y), 0);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);

    // Each half keeps its own switch: a spherical inverse leaves the
    // ellipsoidal forward half on the ellipsoid formulas (a shared switch
    // put the ellipsoid's constants through the sphere's formulas, km off)...
    ASSERT_EQ(tminvint(kSphere.a, kSphere.b, k0, lon0, 0, 0, 0), 0);
    ASSERT_EQ(tmfor(rad(-72), rad(50), &x, &y), 0);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);

    // ...and a spherical forward one the ellipsoidal inverse half.
    ASSERT_EQ(tminvint(kWgs84.a, kWgs84.b, k0, lon0, 0, 0, 0), 0);
    double elon, elat, lon, lat;
    ASSERT_EQ(tminv(ex, ey, &elon, &elat), 0);
    // Ties the reference inverse to the true latitude, within less than a millimetre, before it is
    // used to judge the second call.
    EXPECT_NEAR(elat, rad(50), 1e-10);
    ASSERT_EQ(tmforint(kSphere.a, kSphere.b, k0, lon0, 0, 0, 0), 0);
    // Only the forward half was initialised in between, so the same input must give the same bits.
    ASSERT_EQ(tminv(ex, ey, &lon, &lat), 0);
    EXPECT_EQ(lon, elon);
    EXPECT_EQ(lat, elat);
}

// --- parameter reports -------------------------------------------------------

struct ReportCase {
    const char* name;
    std::function<long()> init;
    // Without the words PROJECTION PARAMETERS, which the test adds along with the surrounding
    // newlines.
    std::string title;
    std::vector<std::string> lines;  // the projection's own lines, in order
};

// Some cases run the forward initialiser and others the inverse one, so both kinds of report are
// sampled. The spacing inside the lines is part of the expected text and differs between
// projections, as with the scale factor in tm and utm.
std::vector<ReportCase> report_cases() {
    const double a = kClarke1866.a, b = kClarke1866.b;
    return {
        {"tm",
         [=] { return tminvint(a, b, 0.9999, rad(-75), rad(40), 1, 2); },
         "TRANSVERSE MERCATOR (TM)",
         {"   Scale Factor at C. Meridian:     0.999900\n",
          "   Longitude of Central Meridian:     -75.000000 degrees\n",
          "   Latitude  of Origin:     40.000000 degrees\n"}},
        {"utm",
         [=] { return utmforint(a, b, 0.9996, -18); },
         "UNIVERSAL TRANSVERSE MERCATOR (UTM)",
         {"   Zone:      -18\n", "   Scale Factor at C. Meridian:      0.999600\n",
          "   Longitude of Central Meridian:     -75.000000 degrees\n"}},
        {"mer",
         [=] { return merinvint(a, b, rad(-90), rad(33), 1, 2); },
         "MERCATOR",
         {"   Longitude of Central Meridian:     -90.000000 degrees\n",
          "   Latitude  of Origin:     33.000000 degrees\n"}},
        {"poly",
         [=] { return polyforint(a, b, rad(-96), rad(30), 1, 2); },
         "POLYCONIC",
         {"   Longitude of Central Meridian:     -96.000000 degrees\n",
          "   Latitude  of Origin:     30.000000 degrees\n"}},
        {"lamcc",
         [=] { return lamccforint(a, b, rad(33), rad(45), rad(-96), rad(23), 1, 2); },
         "LAMBERT CONFORMAL CONIC",
         {"   1st Standard Parallel:     33.000000 degrees\n",
          "   2nd Standard Parallel:     45.000000 degrees\n",
          "   Longitude of Central Meridian:     -96.000000 degrees\n",
          "   Latitude  of Origin:     23.000000 degrees\n"}},
        {"alber",
         [=] { return alberinvint(a, b, rad(29.5), rad(45.5), rad(-96), rad(23), 1, 2); },
         "ALBERS CONICAL EQUAL-AREA",
         {"   1st Standard Parallel:     29.500000 degrees\n",
          "   2nd Standard Parallel:     45.500000 degrees\n",
          "   Longitude of Central Meridian:     -96.000000 degrees\n",
          "   Latitude  of Origin:     23.000000 degrees\n"}},
        {"ps",
         [=] { return psforint(a, b, rad(-45), rad(71), 1, 2); },
         "POLAR STEREOGRAPHIC",
         {"   Longitude of Center:     -45.000000 degrees\n",
          "   Latitude of Center:     71.000000 degrees\n"}},
    };
}

class ProjectionReport : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ProjectionReport, TitleAxesOwnLinesThenOffsets) {
    const ReportCase& c = GetParam();
    // The capture has to be in place before the initialiser runs, since the report is written
    // during initialisation.
    ReportCapture log(true);
    ASSERT_EQ(c.init(), 0);
    // The axis lines are fixed to Clarke 1866, so each report case must use that figure.
    std::string expected = "\n" + c.title + " PROJECTION PARAMETERS:\n\n" +
                           "   Semi-Major Axis of Ellipsoid:     6378206.400000 meters\n"
                           "   Semi-Minor Axis of Ellipsoid:     6356583.800000 meters\n";
    for (const std::string& line : c.lines) expected += line;
    // UTM takes no offsets from the caller; zone -18 implies 500000 and the southern 10000000. The
    // other cases pass 1 and 2, different values so that a swap would show. Wrapping the literal
    // in std::string compares text rather than pointers.
    const bool utm = c.name == std::string("utm");
    expected += utm ? "   False Easting:      500000.000000 meters \n"
                      "   False Northing:     10000000.000000 meters \n"
                    : "   False Easting:      1.000000 meters \n"
                      "   False Northing:     2.000000 meters \n";
    EXPECT_EQ(log.report(), expected);
}

INSTANTIATE_TEST_SUITE_P(Chart, ProjectionReport, ::testing::ValuesIn(report_cases()),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                             return std::string(info.param.name);
                         });

// --- through the engine: parameter array, spheroid and zone ----------------

struct EngineCase {
    const char* name;
    long sys;
    long zone;
    long datum;
    // Angles are packed as degrees, minutes and seconds in groups of three digits: 29030000 is 29
    // degrees 30 minutes, or 29.5, and 33020030 is 33 degrees 20 minutes 30 seconds. Scale factors
    // and offsets are plain numbers.
    std::vector<std::pair<int, double>> parm;  // index, value (angles packed)
    std::string proj;
    LonLat point;
    // 0 leaves the zone as it was for the forward call; otherwise it replaces it before the way
    // back.
    long zone_back = 0;  // UTM input cannot take its zone from a point
};

std::vector<EngineCase> engine_cases() {
    // Pairs with datum 0 in the table, and with -1 on UTM, while datum 12 goes with the WGS84
    // axes. A new case has to keep its datum and its PROJ ellipsoid in step.
    const std::string clrk66 = " +ellps=clrk66";
    const std::string wgs84 = axes(kWgs84);
    return {
        {"utm_zone_18",
         UTM,
         18,
         0,
         {},
         "+proj=tmerc +approx +k_0=0.9996 +lon_0=-75 +x_0=500000" + clrk66,
         {-76.0, 40.0}},
        // A negative datum on UTM means Clarke 1866; the zone comes from the point.
        {"utm_zone_from_point_clarke",
         UTM,
         0,
         -1,
         {{12, 31.0}},
         "+proj=tmerc +approx +k_0=0.9996 +lon_0=-75 +x_0=500000 +y_0=10000000" + clrk66,
         {-74.0, -33.0},
         -18},
        {"albers",
         ALBERS,
         0,
         12,
         {{2, 29030000.0},
          {3, 45030000.0},
          {4, -96000000.0},
          {5, 23000000.0},
          {6, 1000.0},
          {7, 2000.0}},
         "+proj=aea +lat_1=29.5 +lat_2=45.5 +lon_0=-96 +lat_0=23 +x_0=1000 +y_0=2000" + wgs84,
         {-80.0, 35.0}},
        {"lamcc",
         LAMCC,
         0,
         0,
         {{2, 33020030.0},
          {3, 45000000.0},
          {4, -96000000.0},
          {5, 23000000.0},
          {6, 3000.0},
          {7, 4000.0}},
         "+proj=lcc +lat_1=33d20'30 +lat_2=45 +lon_0=-96 +lat_0=23 +x_0=3000 +y_0=4000" + clrk66,
         {-110.0, 48.0}},
        {"mercator",
         MERCAT,
         0,
         12,
         {{4, -90000000.0}, {5, 33000000.0}, {6, 5000.0}, {7, -6000.0}},
         "+proj=merc +lon_0=-90 +lat_ts=33 +x_0=5000 +y_0=-6000" + wgs84,
         {-60.0, -20.0}},
        {"polar_stereographic",
         PS,
         0,
         12,
         {{4, -45000000.0}, {5, -70030000.0}, {6, 7000.0}, {7, 8000.0}},
         "+proj=stere +lat_0=-90 +lat_ts=-70.5 +lon_0=-45 +x_0=7000 +y_0=8000" + wgs84,
         {100.0, -75.0}},
        {"polyconic",
         POLYC,
         0,
         0,
         {{4, -96000000.0}, {5, 30000000.0}, {6, 9000.0}, {7, 10000.0}},
         "+proj=poly +lon_0=-96 +lat_0=30 +x_0=9000 +y_0=10000" + clrk66,
         {-90.0, 40.0}},
        {"tm",
         TM,
         0,
         12,
         {{2, 0.9999}, {4, -75030000.0}, {5, 40000000.0}, {6, 200000.0}, {7, 100000.0}},
         "+proj=tmerc +approx +k_0=0.9999 +lon_0=-75.5 +lat_0=40 +x_0=200000 +y_0=100000" + wgs84,
         {-74.0, 42.0}},
    };
}

class ThroughEngine : public ::testing::TestWithParam<EngineCase> {};

// Runs one point from geographic degrees to the projection and back through gctp_struct, so it
// covers the unpacking of angles and the choice of spheroid and zone that the direct tests bypass.
TEST_P(ThroughEngine, ParametersReachTheProjection) {
    const EngineCase& c = GetParam();
    vt::ProjOracle oracle(c.proj);
    ASSERT_TRUE(oracle.ok()) << c.proj;
    double px, py;
    ASSERT_TRUE(oracle.forward(c.point.lon, c.point.lat, &px, &py));

    GctpPoint geo{};
    geo.coor[0] = c.point.lon;
    geo.coor[1] = c.point.lat;
    geo.sys = GEO;
    // Both points carry the same datum number, so the comparison is about the projection alone.
    geo.datum = c.datum;
    geo.unit = DEGREE;
    GctpPoint proj{};
    proj.sys = c.sys;
    proj.zone = c.zone;
    proj.datum = c.datum;
    proj.unit = METER;
    // The value-initialised struct starts with zeros, so entries a case does not list stay 0.
    for (const auto& [i, v] : c.parm) proj.parm[i] = v;
    const GctpReport silent{3, "", 4, ""};

    ASSERT_EQ(gctp_struct(&geo, &proj, &silent, 0), 0);
    EXPECT_NEAR(proj.coor[0], px, kMm);
    EXPECT_NEAR(proj.coor[1], py, kMm);

    // Copies the system, datum and unit of the input, then clears the coordinates so that the
    // checks below cannot pass on leftover values.
    GctpPoint back = geo;
    back.coor[0] = back.coor[1] = 0.0;
    if (c.zone_back != 0) proj.zone = c.zone_back;
    // proj now serves as the input, holding the coordinates the first call wrote.
    ASSERT_EQ(gctp_struct(&proj, &back, &silent, 0), 0);
    // The tight tolerance is enough because the Transverse Mercator and UTM points lie within 2
    // degrees of their central meridians, for example -74 against -75.5.
    EXPECT_NEAR(lon_diff(back.coor[0], c.point.lon), 0.0, kDegTol);
    EXPECT_NEAR(back.coor[1], c.point.lat, kDegTol);
}

INSTANTIATE_TEST_SUITE_P(Chart, ThroughEngine, ::testing::ValuesIn(engine_cases()),
                         [](const ::testing::TestParamInfo<EngineCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
