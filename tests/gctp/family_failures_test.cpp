// The family's failures (status, message and tag of each), its parameter
// reports, and its behaviour on input that is no number at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "family_support.h"
#include "report_capture.h"

namespace {

using namespace family;

// Table-driven tests set up one projection at a time through Halves and check what comes back. A
// refusal row runs one step, initialise, forward or inverse, and compares its status and the whole
// captured error text. A report row initialises a projection and searches the captured report for
// its lines in order. Two further tests stand apart from the tables: one sends a refused setup
// through gctp_struct, the other feeds NaN, infinities and huge values to a list of systems.
// Halves runs both initialisers in its constructor, so a ReportCapture has to exist before the
// Halves it observes.
enum class Step { init, forward, inverse };

// For an init row a and b are never read. A forward row takes them as degrees and an inverse row
// as metres, so the unit follows from step alone.
struct Refusal {
    const char* name;
    System system;
    Step step;
    double a, b;  // longitude and latitude in degrees, or x and y in metres
    long status;
    // Compared for equality, so an extra or missing message fails the row as surely as a wrong
    // one. Init rows carry two lines because both initialisers run while the capture is active.
    const char* errors;  // everything reported, "[tag] message\n" per message
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failing row would be shown as raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// Code 0 is only a placeholder that centred() replaces. The centre is 100 W, 40 N, stored packed
// as -100000000 and 40000000, which puts the antipode used in the refusal rows at 80, -40. It is
// defined ahead of the tables that read it, so it is initialised before them.
const System kCentred = make_system(0, SPHERE_DATUM, {{4, packed(-100)}, {5, packed(40)}});

// Works on a copy, so the shared system keeps its placeholder code from row to row.
System centred(long code) {
    System s = kCentred;
    s.code = code;
    return s;
}

// Many rows sit just past a limit, so changing a radius, height or offset means recomputing the
// coordinates. In sin_beyond_the_pole the false northing is 100, so y = pi/2 * r + 101 lies one
// metre beyond the pole. In gvnsp_beyond_the_horizon the height is 1000000 m, so the horizon is
// acos(6370997 / 7370997), about 30.2 degrees from the centre, and the point is 40 degrees away.
std::vector<Refusal> refusals() {
    // Ordered comparisons with NaN are false, so a convergence test of that kind is never met and
    // an iteration ends only at its limit. That is how the rows without a number reach their
    // iteration messages.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The radius in metres from which the limits are built. The equal-area circle is 2r =
    // 12741994, the figure in the lamaz message, and the equidistant circle is pi * r =
    // 20015077.37, the figure in the azim message.
    const double r = SPHERE;
    // The gnomonic point lies on the central meridian at latitude -55, 95 degrees from the centre
    // at 40 and so past the quarter circle. The orthographic inverse takes x = r and y = 10, which
    // leaves the disc by less than a hundredth of a millimetre.
    return {
        {"eqcon_parallels_across_the_equator",
         make_system(EQUIDC, WGS84_DATUM, {{2, packed(30)}, {3, packed(-30)}, {8, 1}}), Step::init,
         0, 0, 81,
         "[eqcon_for] Standard Parallels on opposite sides of equator\n"
         "[eqcon-for] Standard Parallels on opposite sides of equator\n"},
        {"eqcon_one_parallel_on_the_equator", make_system(EQUIDC, WGS84_DATUM, {}), Step::init, 0,
         0, 81,
         "[eqcon_for] Standard Parallels on opposite sides of equator\n"
         "[eqcon-for] Standard Parallels on opposite sides of equator\n"},
        {"ster_antipode", centred(STEREO), Step::forward, 80, -40, 103,
         "[ster-for] Point projects into infinity\n"},
        {"lamaz_antipode", make_system(LAMAZ, SPHERE_DATUM), Step::forward, 180, 0, 113,
         "[lamaz-forward] Point projects to a circle of radius = 12741994.000000\n\n"},
        {"lamaz_beyond_the_circle", centred(LAMAZ), Step::inverse, 2.0 * r + 1.0, 0, 115,
         "[lamaz-inverse] Input data error\n"},
        {"laea_ellipsoid_antipode",
         make_system(LAEA, WGS84_DATUM, {{4, packed(-100)}, {5, packed(40)}}), Step::forward, 80,
         -40, 343, "[laea-forward] Point projects to a circle of radius = 12742014.361837\n\n"},
        {"laea_ellipsoid_opposite_pole", make_system(LAEA, WGS84_DATUM, {{5, packed(90)}}),
         Step::forward, 30, -90, 343,
         "[laea-forward] Point projects to a circle of radius = 12742014.361837\n\n"},
        {"laea_ellipsoid_beyond_the_circle", make_system(LAEA, WGS84_DATUM, {{5, packed(90)}}),
         Step::inverse, 12742015.0, 0, 345, "[laea-inverse] Input data error\n"},
        {"laea_ellipsoid_oblique_beyond_the_circle",
         make_system(LAEA, WGS84_DATUM, {{4, packed(-100)}, {5, packed(40)}}), Step::inverse, 0,
         -12750000.0, 345, "[laea-inverse] Input data error\n"},
        {"webmerc_at_the_pole", make_system(WEBMERC, WGS84_DATUM), Step::forward, 10, 90, 333,
         "[webmerc-forward] Transformation cannot be computed at the poles\n"},
        {"azim_antipode", centred(AZMEQD), Step::forward, 80, -40, 123,
         "[azim-for] Point projects into a circle of radius =  20015077.37\n"},
        {"azim_beyond_the_circle", centred(AZMEQD), Step::inverse, 0, -GCTP_PI * r - 1.0, 125,
         "[azim-inv] Input data error\n"},
        {"gnom_beyond_a_quarter_circle", centred(GNOMON), Step::forward, -100, -55, 133,
         "[gnomfor-conv] Point projects into infinity\n"},
        {"orth_far_side", centred(ORTHO), Step::forward, 80, 0, 143,
         "[orth-for] Point can not be projected\n"},
        {"orth_beyond_the_disc", centred(ORTHO), Step::inverse, r, 10.0, 145,
         "[orth-inv] Input data error\n"},
        {"gvnsp_beyond_the_horizon",
         make_system(GVNSP, SPHERE_DATUM, {{2, 1000000}, {4, packed(-100)}, {5, packed(40)}}),
         Step::forward, -100, 0, 153, "[gvnsp-for] Point cannot be projected\n"},
        {"gvnsp_beyond_the_disc",
         make_system(GVNSP, SPHERE_DATUM, {{2, 1000000}, {4, packed(-100)}, {5, packed(40)}}),
         Step::inverse, 0.5 * r, 0, 155, "[gvnsp-for] Input data error\n"},
        {"sin_beyond_the_pole", make_system(SNSOID, SPHERE_DATUM, {{7, 100}}), Step::inverse, 0,
         GCTP_HALF_PI * r + 101.0, 164, "[sinusoidal-inverse] Input data error\n"},
        {"equi_beyond_the_pole", make_system(EQRECT, SPHERE_DATUM), Step::inverse, 0,
         -GCTP_HALF_PI * r - 1.0, 174, "[equi-inv] Input data error\n"},
        {"rob_beyond_the_pole", make_system(ROBIN, SPHERE_DATUM), Step::inverse, 0,
         GCTP_HALF_PI * r + 1000.0, 234, "[robinv-conv] Too many iterations in inverse\n"},
        {"som_forward_without_a_number", make_system(SOM, WGS84_DATUM, {{2, 5}, {3, 30}, {12, 1}}),
         Step::forward, nan, 10, 214, "[som-forward] 50 iterations without conv\n\n"},
        {"som_inverse_without_a_number", make_system(SOM, WGS84_DATUM, {{2, 5}, {3, 30}, {12, 1}}),
         Step::inverse, nan, 0, 214, "[som-inverse] 50 iterations without convergence\n"},
        {"alcon_inverse_without_a_number", make_system(ALASKA, WGS84_DATUM), Step::inverse, nan, 0,
         235, "[alcon-inv] Too many iterations in inverse\n"},
        {"good_beyond_the_pole_line", make_system(GOOD, SPHERE_DATUM), Step::inverse, 0, -1.5 * r,
         252, "[goode-inverse] Input data error\n"},
    };
}

class FamilyRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(FamilyRefusal, ReturnsItsStatusAndReportsItsMessage) {
    const Refusal& c = GetParam();
    // Has to come before Halves, whose constructor already runs the initialisers. Forward and
    // inverse rows therefore also prove that setting up reported no error, since such text would
    // show up in errors().
    ReportCapture capture;
    const Halves h(c.system);
    long status = 0;
    double u = 0, v = 0;
    switch (c.step) {
        case Step::init:
            EXPECT_EQ(h.fwd_status, c.status);
            // The forward status is checked above and the inverse one goes on to the shared check
            // below, so an init row demands the same refusal from both halves.
            status = h.inv_status;
            break;
        case Step::forward:
            // Stops the row when a half failed to initialise, because the call below goes through
            // a table entry that ready() also tests for null.
            ASSERT_TRUE(h.ready());
            status = h.forward(c.a, c.b, &u, &v);
            break;
        case Step::inverse:
            ASSERT_TRUE(h.ready());
            status = h.inverse(c.a, c.b, &u, &v);
            break;
    }
    EXPECT_EQ(status, c.status);
    // Some expected texts end in two newlines: one belongs to the message itself, the other is
    // added for each message.
    EXPECT_EQ(capture.errors(), c.errors);
}

INSTANTIATE_TEST_SUITE_P(Family, FamilyRefusal, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             // Becomes part of the test's name, so row names must be unique within
                             // the table and use only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// A refused initialisation reaches the caller of a conversion, and the
// engine tries again on the next call rather than use a half-built state.
TEST(FamilyRefusalThroughTheEngine, RefusedInitialisationIsTheConversionsStatus) {
    GctpPoint in{};
    in.coor[0] = -100.0;
    in.coor[1] = 40.0;
    in.sys = GEO;
    in.datum = WGS84_DATUM;
    in.unit = DEGREE;
    // Zeroes the parameters, so those not set below, such as the offsets, are 0.
    GctpPoint out{};
    out.sys = EQUIDC;
    out.datum = WGS84_DATUM;
    out.unit = METER;
    // Parallels at 20 and -20 lie on opposite sides of the equator, the condition that status 81
    // reports.
    out.parm[2] = packed(20);
    out.parm[3] = packed(-20);
    out.parm[8] = 1;
    const GctpReport silent{3, "", 4, ""};
    EXPECT_EQ(gctp_struct(&in, &out, &silent, 0), 81);
    // The same request again. Had the first call left the projection marked as initialised, this
    // one would not return 81.
    EXPECT_EQ(gctp_struct(&in, &out, &silent, 0), 81);
    // With parallels at 20 and 50 the setup is valid, so the 0 below shows that the two refusals
    // leave nothing behind that blocks a later success.
    out.parm[3] = packed(50);
    EXPECT_EQ(gctp_struct(&in, &out, &silent, 0), 0);
}

// Titles and the projection's own report lines, in the report file.
struct Report {
    const char* name;
    System system;
    std::vector<std::string> lines;  // each must appear, in this order
};

void PrintTo(const Report& r, std::ostream* os) {
    *os << r.name;
}

const char* const kSphere = "   Radius of Sphere:     6370997.000000 meters\n";
// One string for both axes, so the two lines must appear next to each other in the report.
const char* const kWgs84 =
    "   Semi-Major Axis of Ellipsoid:     6378137.000000 meters\n"
    "   Semi-Minor Axis of Ellipsoid:     6356752.314245 meters\n";
// These figures are the 1000 and 2000 that with_offsets sets, so the two change together. The
// space before each newline is part of the expected text.
const char* const kOffsets =
    "   False Easting:      1000.000000 meters \n   False Northing:     2000.000000 meters \n";

// The offsets are written after the list is applied, so an entry for index 6 or 7 in parm would be
// overwritten.
System with_offsets(long code, long datum, std::initializer_list<std::pair<int, double>> parm) {
    System s = make_system(code, datum, parm);
    s.parm[6] = 1000;
    s.parm[7] = 2000;
    return s;
}

// Only lines listed here are looked for, and other text may stand between them, so an unlisted
// report line does not fail a row. The good and imolw rows use make_system and expect no offset
// lines. The alcon row passes no centre, yet expects -152 and 64, which the projection supplies
// itself.
std::vector<Report> reports() {
    // GNOMONIC becomes a newline, "GNOMONIC PROJECTION PARAMETERS:" and a blank line. The leading
    // newline makes the match start at the beginning of a line, so a longer title ending in the
    // same words cannot pass.
    auto title = [](const char* t) {
        std::string line = "\n";
        line.append(t).append(" PROJECTION PARAMETERS:\n\n");
        return line;
    };
    // Parameter 4 is reported under two wordings, this one and the "Longitude of Center" below,
    // and each row names the one its projection prints.
    const std::string cm = "   Longitude of Central Meridian:     -100.000000 degrees\n";
    const std::string lon = "   Longitude of Center:     -100.000000 degrees\n";
    const std::string lat = "   Latitude of Center:     40.000000 degrees\n";
    auto centred_sys = [&](long code) {
        return with_offsets(code, SPHERE_DATUM, {{4, packed(-100)}, {5, packed(40)}});
    };
    auto meridian_sys = [](long code) {
        return with_offsets(code, SPHERE_DATUM, {{4, packed(-100)}});
    };
    return {
        {"eqcon_one_parallel",
         with_offsets(EQUIDC, WGS84_DATUM, {{2, packed(45)}, {4, packed(-100)}, {5, packed(40)}}),
         {title("EQUIDISTANT CONIC"), kWgs84, "   Standard Parallel:     45.000000 degrees\n", cm,
          "   Latitude  of Origin:     40.000000 degrees\n", kOffsets}},
        {"eqcon_two_parallels",
         with_offsets(
             EQUIDC, WGS84_DATUM,
             {{2, packed(30)}, {3, packed(50)}, {4, packed(-100)}, {5, packed(40)}, {8, 1}}),
         {title("EQUIDISTANT CONIC"), kWgs84, "   1st Standard Parallel:     30.000000 degrees\n",
          "   2nd Standard Parallel:     50.000000 degrees\n", cm, kOffsets}},
        {"ster", centred_sys(STEREO), {title("STEREOGRAPHIC"), kSphere, lon, lat, kOffsets}},
        {"lamaz",
         centred_sys(LAMAZ),
         {title("LAMBERT AZIMUTHAL EQUAL-AREA"), kSphere, lon, lat, kOffsets}},
        {"azim",
         centred_sys(AZMEQD),
         {title("AZIMUTHAL EQUIDISTANT"), kSphere, lon, lat, kOffsets}},
        {"gnom", centred_sys(GNOMON), {title("GNOMONIC"), kSphere, lon, lat, kOffsets}},
        {"orth", centred_sys(ORTHO), {title("ORTHOGRAPHIC"), kSphere, lon, lat, kOffsets}},
        {"gvnsp",
         with_offsets(GVNSP, SPHERE_DATUM, {{2, 35786000}, {4, packed(-100)}, {5, packed(40)}}),
         {title("GENERAL VERTICAL NEAR-SIDE PERSPECTIVE"), kSphere,
          "   Height of Point Above Surface of Sphere: 35786000.000000\n", lon, lat, kOffsets}},
        {"sin", meridian_sys(SNSOID), {title("SINUSOIDAL"), kSphere, cm, kOffsets}},
        {"equi",
         with_offsets(EQRECT, SPHERE_DATUM, {{4, packed(-100)}, {5, packed(30)}}),
         {title("EQUIRECTANGULAR"), kSphere, cm, "   Latitude  of Origin:     30.000000 degrees\n",
          kOffsets}},
        {"mill", meridian_sys(MILLER), {title("MILLER CYLINDRICAL"), kSphere, cm, kOffsets}},
        {"vandg", meridian_sys(VGRINT), {title("VAN DER GRINTEN"), kSphere, cm, kOffsets}},
        {"rob", meridian_sys(ROBIN), {title("ROBINSON"), kSphere, lon, kOffsets}},
        {"som_landsat",
         with_offsets(SOM, WGS84_DATUM, {{2, 5}, {3, 30}, {12, 1}}),
         {title("SPACE OBLIQUE MERCATOR"), kWgs84, "   Path Number:     30\n",
          "   Satellite Number:     5\n", "   Inclination of Orbit:     98.200000\n",
          "   Longitude of Ascending Orbit:     82.948069\n", "   Landsat Ratio:     0.520161\n",
          kOffsets}},
        {"som_orbit",
         with_offsets(SOM, WGS84_DATUM, {{3, packed(99)}, {4, packed(-60)}, {8, 101.0}}),
         {title("SPACE OBLIQUE MERCATOR"), kWgs84, "   Inclination of Orbit:     99.000000\n",
          "   Longitude of Ascending Orbit:     -60.000000\n", kOffsets}},
        {"alcon",
         with_offsets(ALASKA, WGS84_DATUM, {}),
         {title("ALASKA CONFORMAL"), kWgs84, "   Longitude of Center:     -152.000000 degrees\n",
          "   Latitude of Center:     64.000000 degrees\n", kOffsets}},
        {"good",
         make_system(GOOD, SPHERE_DATUM),
         {title("GOODE'S HOMOLOSINE EQUAL-AREA"), kSphere}},
        {"molw", meridian_sys(MOLL), {title("MOLLWEIDE"), kSphere, lon, kOffsets}},
        {"imolw",
         make_system(IMOLL, SPHERE_DATUM),
         {title("INTERRUPTED MOLLWEIDE EQUAL-AREA"), kSphere}},
        {"ham", meridian_sys(HAMMER), {title("HAMMER"), kSphere, lon, kOffsets}},
        {"wiv", meridian_sys(WAGIV), {title("WAGNER IV"), kSphere, lon, kOffsets}},
        {"wvii", meridian_sys(WAGVII), {title("WAGNER VII"), kSphere, lon, kOffsets}},
        {"obleq",
         with_offsets(OBEQA, SPHERE_DATUM,
                      {{2, 1}, {3, 2}, {4, packed(-100)}, {5, packed(40)}, {8, packed(30)}}),
         {title("OBLATED EQUAL-AREA"), kSphere, lon, lat, "   Parameter m: 1.000000\n",
          "   Parameter n: 2.000000\n", "   Theta: 30.000000\n", kOffsets}},
    };
}

class FamilyReport : public testing::TestWithParam<Report> {};

TEST_P(FamilyReport, TitleThenItsParametersThenTheOffsets) {
    const Report& c = GetParam();
    std::string text;
    {
        // Capturing starts before Halves is built, and the text is copied out before the block
        // ends, so the checks below run with the capture gone.
        ReportCapture capture(true);
        const Halves h(c.system);
        EXPECT_TRUE(h.ready());
        text = capture.report();
    }
    // Both initialisers report; the forward one comes first.
    size_t at = 0;
    for (const std::string& line : c.lines) {
        // Searching from the end of the previous match is what enforces the order: a line that
        // occurs only earlier in the report is not found.
        const size_t found = text.find(line, at);
        // Has to stop the test, because npos plus the line's length would wrap to a small offset
        // and the search would start over near the beginning.
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\nin:\n"
                                            << text;
        at = found + line.size();
    }
    // By now at lies past the forward half's last expected line, so finding the title once more
    // means that the second initialiser wrote its own report.
    EXPECT_NE(text.find(c.lines.front(), at), std::string::npos) << "the inverse reports too";
}

INSTANTIATE_TEST_SUITE_P(Family, FamilyReport, testing::ValuesIn(reports()),
                         [](const testing::TestParamInfo<Report>& info) {
                             return std::string(info.param.name);
                         });

// Input that is no number, or infinite, or far out of range, must come
// back (with any status) rather than crash or hang.
TEST(FamilyOddInput, EveryTransformReturns) {
    init_gctp(3, 4, "", "");
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 is finite and stays so when converted to radians, but its square overflows to
    // infinity, so it gets past a check for finite input and can still turn infinite midway.
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1e300};
    const System systems[] = {
        make_system(EQUIDC, WGS84_DATUM, {{2, packed(30)}, {3, packed(50)}, {8, 1}}),
        centred(STEREO),
        centred(LAMAZ),
        centred(AZMEQD),
        centred(GNOMON),
        centred(ORTHO),
        make_system(GVNSP, SPHERE_DATUM, {{2, 1000000}}),
        make_system(SNSOID, SPHERE_DATUM),
        make_system(EQRECT, SPHERE_DATUM),
        make_system(MILLER, SPHERE_DATUM),
        make_system(VGRINT, SPHERE_DATUM),
        make_system(ROBIN, SPHERE_DATUM),
        make_system(SOM, WGS84_DATUM, {{2, 5}, {3, 30}, {12, 1}}),
        make_system(ALASKA, WGS84_DATUM),
        make_system(GOOD, SPHERE_DATUM),
        make_system(MOLL, SPHERE_DATUM),
        make_system(IMOLL, SPHERE_DATUM),
        make_system(HAMMER, SPHERE_DATUM),
        make_system(WAGIV, SPHERE_DATUM),
        make_system(WAGVII, SPHERE_DATUM),
        make_system(OBEQA, SPHERE_DATUM, {{2, 1}, {3, 2}}),
        make_system(ISINUS, SPHERE_DATUM, {{8, 18}}),
    };
    testing::internal::CaptureStderr();  // the integerized sinusoidal complains there
    for (const System& s : systems) {
        // Adds the projection code to a failure message, as the loop would otherwise not tell
        // which system failed.
        SCOPED_TRACE(testing::Message() << "code " << s.code);
        const Halves h(s);
        ASSERT_TRUE(h.ready());
        for (double a : odd) {
            // With b at 0 the odd value sits in one argument at a time, and with b equal to a it
            // fills both. Each system thus gets 5 * 2 * 4 = 40 calls.
            for (double b : {0.0, a}) {
                // Left unset on purpose of the check: neither the results nor the statuses are
                // read, since returning at all is what is tested.
                double u, v;
                h.forward(a, b, &u, &v);
                h.forward(b, a, &u, &v);
                h.inverse(a, b, &u, &v);
                h.inverse(b, a, &u, &v);
            }
        }
    }
    // Ends the capture and restores stderr for later tests; the text itself is dropped.
    testing::internal::GetCapturedStderr();
}

}  // namespace
