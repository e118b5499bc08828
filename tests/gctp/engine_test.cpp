// The conversion entry points: order of the steps, statuses, unit handling,
// the initialisation cache and the alternative calling forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "gctp/engine_call.h"
#include "gctp/gctp.h"
#include "gctp/report_capture.h"

namespace {

using Result = EngineResult;

// Every call made through here lets NADCON be used (the 1) and, unless told otherwise, passes
// modes 3 and 4 with no file names, which keeps messages and parameter reports quiet.
Result convert(double x, double y, const Side& in, const Side& out, long ipr = 3,
               const char* efile = "", long jpr = 4, const char* pfile = "") {
    return engine_call(x, y, in, out, 1, ipr, efile, jpr, pfile);
}

// The same call with its messages and parameter reports sent where the capture can read them back;
// a test that checks error text must use this form.
Result convert(double x, double y, const Side& in, const Side& out, const ReportCapture& log) {
    return convert(x, y, in, out, log.ipr(), log.efile(), log.jpr(), log.pfile());
}

Side geo(long unit = DEGREE, long datum = 12) {
    Side s;
    s.unit = unit;
    s.datum = datum;
    return s;
}

// A negative zone means the southern hemisphere, as in utm(-18); zone 0 leaves the engine to find
// the zone from the point or the parameters.
Side utm(long zone, long datum = 12) {
    Side s;
    s.sys = UTM;
    s.zone = zone;
    s.unit = METER;
    s.datum = datum;
    return s;
}

// Transverse Mercator on WGS 84, central meridian -75, scale 0.9996.
Side tm() {
    // Angles among the parameters are packed as degrees, then three digits of minutes, then three
    // of seconds: -75000000 is 75 W, and 75 degrees 30 minutes west would be -75030000.
    Side s;
    s.sys = TM;
    s.unit = METER;
    s.parm[2] = 0.9996;
    s.parm[4] = -75000000.0;
    return s;
}

// The counters run on through the whole process, so a test reads them before and after a call and
// compares the difference, never the absolute value.
unsigned long forward_inits() { return gctp_stats().forward_inits; }
unsigned long inverse_inits() { return gctp_stats().inverse_inits; }

// --- system codes ----------------------------------------------------------

struct IllegalCase {
    // When both codes are bad the input side wins: the pair 99 and 99 expects status 1 and the
    // Insys message alone.
    long insys, outsys;
    long status;
    const char* message;
};

class IllegalSystem : public testing::TestWithParam<IllegalCase> {};

TEST_P(IllegalSystem, IsRefusedBeforeAnythingElse) {
    const IllegalCase& c = GetParam();
    ReportCapture log;
    Side in = geo(), out = geo();
    in.sys = c.insys;
    out.sys = c.outsys;
    in.unit = 77;  // would fail later with 5
    // Both directions are summed, so an initialiser started on either side before the refusal
    // would show up as a changed total.
    unsigned long before = forward_inits() + inverse_inits();
    EXPECT_EQ(convert(-75, 45, in, out, log).status, c.status);
    EXPECT_EQ(log.errors(), c.message);
    EXPECT_EQ(forward_inits() + inverse_inits(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, IllegalSystem,
    testing::Values(IllegalCase{GCTP_LAST_CODE + 1, GEO, 1, "[GCTP-INPUT] Insys is illegal\n"},
                    IllegalCase{USDEF, GEO, 1, "[GCTP-INPUT] Insys is illegal\n"},
                    IllegalCase{-1, GEO, 1, "[GCTP-INPUT] Insys is illegal\n"},
                    IllegalCase{99, 99, 1, "[GCTP-INPUT] Insys is illegal\n"},
                    IllegalCase{GEO, GCTP_LAST_CODE + 1, 2, "[GCTP-OUTPUT] Outsys is illegal\n"},
                    IllegalCase{GEO, USDEF, 2, "[GCTP-OUTPUT] Outsys is illegal\n"}));

// Names are compared letter for letter, the spelling Sinusiodal included. A code without a name
// must give an empty string, because a null pointer would fail the last comparison.
TEST(Engine, ProjectionNames) {
    EXPECT_STREQ(gctp_proj_name(0), "Geographic");
    EXPECT_STREQ(gctp_proj_name(16), "Sinusiodal");
    EXPECT_STREQ(gctp_proj_name(32), "Specials (new state defined)");
    EXPECT_STREQ(gctp_proj_name(99), "User defined");
    EXPECT_STREQ(gctp_proj_name(33), "Web Mercator");
    EXPECT_STREQ(gctp_proj_name(34), "Lambert Azimuthal Equal Area (ellipsoid)");
    EXPECT_STREQ(gctp_proj_name(35), "");
}

// --- units -----------------------------------------------------------------

struct GeoUnitCase {
    long inunit, outunit;
    double in, out;
    long status;
};

class GeographicUnits : public testing::TestWithParam<GeoUnitCase> {};

TEST_P(GeographicUnits, OnlyTheFactorsApply) {
    const GeoUnitCase& c = GetParam();
    // The second coordinate is minus half the first, so one expected value checks both: 90 degrees
    // goes in with -45, and the outputs must be c.out and -c.out / 2. It also keeps the latitude
    // within its range.
    Result r = convert(c.in, -c.in / 2, geo(c.inunit), geo(c.outunit));
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
        EXPECT_NEAR(r.x, c.out, std::fabs(c.out) * 1e-14);
        EXPECT_NEAR(r.y, -c.out / 2, std::fabs(c.out) * 1e-14);
    }
}

// Degrees and seconds are converted by way of radians, so those expected values are products of
// two rounded factors: one degree gives 0.0174532925199433 * 206264.8062470963, about 3600. The
// tolerance is relative, 1e-14 of the result.
INSTANTIATE_TEST_SUITE_P(
    Pairs, GeographicUnits,
    testing::Values(GeoUnitCase{RADIAN, DEGREE, 1.0, 57.29577951308231, 0},
                    GeoUnitCase{DEGREE, RADIAN, 90.0, 90.0 * 0.0174532925199433, 0},
                    GeoUnitCase{DEGREE, SECOND, 1.0, 0.0174532925199433 * 206264.8062470963, 0},
                    GeoUnitCase{SECOND, DEGREE, 3600.0, 3600.0 * 4.84813681109536e-06 *
                                                            57.29577951308231, 0},
                    // Linear units do not fit geographic coordinates; 7 is no unit.
                    GeoUnitCase{METER, DEGREE, 1.0, 0, 1101},
                    GeoUnitCase{DEGREE, FEET, 1.0, 0, 1101},
                    GeoUnitCase{7, DEGREE, 1.0, 0, 5},
                    GeoUnitCase{DEGREE, STPLN_TABLE, 1.0, 0, 5}));

TEST(Engine, ProjectedOutputInFeet) {
    Result m = convert(-74, 41, geo(), utm(18));
    Side feet = utm(18);
    feet.unit = FEET;
    Result f = convert(-74, 41, geo(), feet);
    ASSERT_EQ(m.status, 0);
    ASSERT_EQ(f.status, 0);
    // The factor is the US survey foot, 3937/1200 feet to the metre. At this northing of about 4.5
    // million metres the international foot would come out some 30 feet away, so the tolerance
    // tells the two apart.
    EXPECT_NEAR(f.x, m.x * 3.280833333333333, 1e-6);
    EXPECT_NEAR(f.y, m.y * 3.280833333333333, 1e-6);
    // And back: feet in, degrees out.
    Result back = convert(f.x, f.y, feet, geo());
    EXPECT_NEAR(back.x, -74, 1e-9);
    EXPECT_NEAR(back.y, 41, 1e-9);
}

TEST(Engine, StatePlaneUnitSixIsResolvedAndWrittenBack) {
    Side sp;
    sp.sys = SPCS;
    sp.zone = 3601;
    sp.unit = STPLN_TABLE;
    sp.datum = 0;
    // The table gives 2 for this zone, yet with datum 0 the unit comes back as FEET and with datum
    // 8 as METER: the datum is looked at as well as the zone.
    EXPECT_EQ(gctp_stpln_unit(3601), 2);
    Result r = convert(-74, 41, geo(), sp);
    EXPECT_EQ(r.outunit, FEET);
    sp.datum = 8;
    r = convert(-74, 41, geo(), sp);
    EXPECT_EQ(r.outunit, METER);
    // Input side too, before any initialiser runs.
    r = convert(0, 0, sp, geo());
    // Only the unit written back matters here; the status is not checked, so the point (0, 0) need
    // not be a sensible one for the zone.
    EXPECT_EQ(r.inunit, METER);
    // On other datums unit 6 stays and is no unit at all.
    sp.datum = 12;
    r = convert(0, 0, sp, geo());
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.inunit, STPLN_TABLE);
    // Other systems never rewrite the unit.
    Side t = tm();
    t.unit = STPLN_TABLE;
    r = convert(-74, 41, geo(), t);
    EXPECT_EQ(r.status, 5);
}

TEST(Engine, StatePlaneUnitTable) {
    struct {
        long zone, unit;
    } cases[] = {{0, 1}, {99, 1}, {101, 5}, {904, 2}, {2001, 5}, {3601, 2}, {4203, 5},
                 {5301, 2}, {5400, 0}, {-101, 0}};
    // The last two cases pin the ends: a zone above the listed ones, 5400, and a negative one,
    // -101, must both give 0.
    for (auto c : cases) EXPECT_EQ(gctp_stpln_unit(c.zone), c.unit) << c.zone;
}

// --- cache -----------------------------------------------------------------

TEST(Cache, SameArgumentsDoNotReinitialise) {
    // This call fills the cache, and the counter is read only after it, so the result does not
    // depend on which tests ran earlier. The next call changes the point alone, which must not
    // count as a new set-up.
    ASSERT_EQ(convert(-74, 41, geo(), tm()).status, 0);
    unsigned long fwd = forward_inits();
    Result a = convert(-73, 42, geo(), tm());
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(forward_inits(), fwd);
}

TEST(Cache, ParametersThirteenAndFourteenAreIgnored) {
    ReportCapture log(true);
    Side out = tm();
    Result first = convert(-74, 41, geo(), out, log);
    ASSERT_EQ(first.status, 0);
    unsigned long fwd = forward_inits();
    // The report text is a second witness beside the counter: the initialiser writes its
    // parameters there, so unchanged text means that it did not run again.
    std::string report = log.report();

    out.parm[13] = 123.0;
    out.parm[14] = -5.0;
    Result second = convert(-74, 41, geo(), out, log);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(forward_inits(), fwd);
    EXPECT_EQ(log.report(), report);  // no second parameter report
    EXPECT_EQ(second.x, first.x);

    // Index 12 is the last one compared. A change there must initialise again and add to the
    // report, while 13 and 14 above may differ freely.
    out.parm[12] = 1.0;
    EXPECT_EQ(convert(-74, 41, geo(), out, log).status, 0);
    EXPECT_EQ(forward_inits(), fwd + 1);
    EXPECT_NE(log.report(), report);
}

TEST(Cache, ZoneAndDatumAreCompared) {
    ASSERT_EQ(convert(-74, 41, geo(), utm(18)).status, 0);
    unsigned long fwd = forward_inits();
    Result z17 = convert(-74, 41, geo(), utm(17));
    EXPECT_EQ(forward_inits(), fwd + 1);
    // Going back to zone 18 initialises once more: the set-up for zone 17 has replaced the first
    // one, so alternating between two zones costs an initialisation on each change.
    Result z18 = convert(-74, 41, geo(), utm(18));
    EXPECT_EQ(forward_inits(), fwd + 2);
    EXPECT_NE(z17.x, z18.x);
    // Another datum re-initialises on the other spheroid (and shifts the point).
    Result nad27 = convert(-74, 41, geo(DEGREE, 100), utm(18, 100));
    EXPECT_EQ(forward_inits(), fwd + 3);
    EXPECT_NE(nad27.x, z18.x);
}

TEST(Cache, GeographicWithEqualDatumsNeedsNothing) {
    ASSERT_EQ(convert(1, 2, geo(), geo()).status, 0);
    unsigned long fwd = forward_inits(), inv = inverse_inits();
    // The changed output unit is only a factor applied to the result, so neither direction has
    // anything to set up.
    ASSERT_EQ(convert(3, 4, geo(), geo(RADIAN)).status, 0);
    EXPECT_EQ(forward_inits(), fwd);
    EXPECT_EQ(inverse_inits(), inv);
}

TEST(Cache, StatePlaneInitialisesOnEveryCall) {
    Side sp;
    sp.sys = SPCS;
    sp.zone = 3104;  // New York Long Island
    sp.unit = METER;
    sp.datum = 8;
    ASSERT_EQ(convert(-73.5, 40.8, geo(DEGREE, 8), sp).status, 0);
    unsigned long fwd = forward_inits();
    // The arguments are identical to the call before, yet the count must rise by one: State Plane
    // does not take part in the caching that the other projections here get.
    ASSERT_EQ(convert(-73.5, 40.8, geo(DEGREE, 8), sp).status, 0);
    EXPECT_EQ(forward_inits(), fwd + 1);
}

TEST(Cache, FailedInitialiserIsRetriedAndFailsAgain) {
    ReportCapture log;
    unsigned long fwd = forward_inits();
    // UTM zones end at 60. A failed set-up must not be remembered as the current one, or the
    // second call would skip the initialiser and go on with a projection that was never set up;
    // two counts and two messages show that it ran twice.
    EXPECT_EQ(convert(-74, 41, geo(), utm(61), log).status, 11);
    EXPECT_EQ(convert(-74, 41, geo(), utm(61), log).status, 11);
    EXPECT_EQ(forward_inits(), fwd + 2);
    EXPECT_EQ(log.errors(),
              "[utm-forint] Illegal zone number\n[utm-forint] Illegal zone number\n");
}

TEST(Cache, MalformedPackedAngleStopsTheInitialiser) {
    ReportCapture log(true);
    Side out = tm();
    // Unpacked, this is 45 degrees, 61 minutes and 0 seconds, and minutes must stay below 60.
    out.parm[5] = 45061000.0;
    EXPECT_EQ(convert(-74, 41, geo(), out, log).status, 1116);
    EXPECT_EQ(log.errors(), "[paksz-min] Illegal DMS field\n");
    EXPECT_EQ(log.report(), "");  // the projection was never reached
}

// --- UTM parameter copies --------------------------------------------------

TEST(Utm, ZoneZeroTakesTheZoneOfTheFirstPoint) {
    Side any = utm(0);
    any.parm[12] = 7;  // a parameter set of its own, so the first point initialises
    Result first = convert(-75, 40, geo(), any);
    ASSERT_EQ(first.status, 0);
    // Longitude -75 lies in the six-degree band from -78 to -72, which is zone 18, and on its
    // central meridian, where the easting is the false easting of 500000.
    EXPECT_NEAR(first.x, 500000.0, 1e-3);  // zone 18's central meridian
    // A later point of zone 19 stays in zone 18 while the parameters match.
    Result later = convert(-69, 40, geo(), any);
    // This has to come after the call above. It sets up zone 18 explicitly and so replaces the
    // cached set-up; run first, it would leave the zone 0 call to initialise from -69, which falls
    // in zone 19.
    Result z18 = convert(-69, 40, geo(), utm(18));
    ASSERT_EQ(later.status, 0);
    EXPECT_NEAR(later.x, z18.x, 1e-6);
    EXPECT_NEAR(later.y, z18.y, 1e-6);

    // Southern first point: a southern zone with its false northing.
    Side south = utm(0);
    south.parm[12] = 8;
    Result s = convert(-75, -40, geo(), south);
    Result zs = convert(-75, -40, geo(), utm(-18));
    ASSERT_EQ(s.status, 0);
    // At 40 S the northing is about 10000000 - 4430000, or 5.57 million metres; without the
    // southern false northing it would be negative.
    EXPECT_GT(s.y, 5000000.0);
    EXPECT_NEAR(s.y, zs.y, 1e-6);
}

TEST(Utm, InputZoneZeroUsesParametersOrFails) {
    ReportCapture log;
    // An input point is an easting and a northing, so it holds no longitude to take a zone from.
    // With the position parameters left at zero as well, the initialiser has to refuse.
    EXPECT_EQ(convert(500000, 4500000, utm(0), geo(), log).status, 11);
    EXPECT_EQ(log.errors(), "[utm-invint] Illegal zone number\n");

    Side given = utm(0);
    given.parm[0] = -75000000.0;  // a position in zone 18
    given.parm[1] = 40000000.0;
    Result r = convert(500000, 4500000, given, geo());
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.x, -75.0, 1e-9);
}

TEST(Utm, InputZoneOverridesParameters) {
    Side in = utm(-18);
    // These packed values are 10 E, 20 N, which would select zone 32 in the north.
    in.parm[0] = 10000000.0;  // ignored: the zone decides
    in.parm[1] = 20000000.0;
    // In a southern zone a northing of 10000000 is the equator, hence latitude 0 below. Read as a
    // northern zone it would land near the pole, so the check covers the sign of the zone as well
    // as its number.
    Result r = convert(500000, 10000000, in, geo());
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.x, -75.0, 1e-9);
    EXPECT_NEAR(r.y, 0.0, 1e-9);
}

// --- the rest of a conversion ----------------------------------------------

TEST(Engine, TransformStatusReachesTheCaller) {
    ReportCapture log;
    Side mer;
    mer.sys = MERCAT;
    mer.unit = METER;
    // Mercator's northing is infinite at the pole, so the set-up succeeds and it is the transform
    // of the point that fails. Just short of the pole, at 89.9999, the value is finite and the
    // same set-up converts it.
    EXPECT_EQ(convert(10, 90, geo(), mer, log).status, 53);
    EXPECT_NE(log.errors().find("[mer-forward]"), std::string::npos);
    EXPECT_EQ(convert(10, 89.9999, geo(), mer).status, 0);
}

TEST(Engine, DatumShiftBetweenDifferentDatums) {
    Result same = convert(-74, 41, geo(), geo());
    Result shifted = convert(-74, 41, geo(DEGREE, 12), geo(DEGREE, 100));
    ASSERT_EQ(shifted.status, 0);
    // WGS 84 to NAD27 moves a point in New York by some tens of metres.
    double dx = (shifted.x - same.x) * 111320.0 * std::cos(41 * GCTP_D2R);
    double dy = (shifted.y - same.y) * 111320.0;
    // The differences are in metres, at 111320 to a degree of latitude and about 84000 to a degree
    // of longitude at 41 N. The bounds are wide: they catch a shift that was skipped or is wildly
    // wrong, and say nothing of its accuracy.
    EXPECT_GT(std::hypot(dx, dy), 5.0);
    EXPECT_LT(std::hypot(dx, dy), 200.0);
}

TEST(Engine, PrintModeWithoutFileFails) {
    EXPECT_EQ(convert(1, 2, geo(), geo(), 1, "", 4, "").status, 6);
    EXPECT_EQ(convert(1, 2, geo(), geo(), 3, "", 1, "").status, 6);
    // Puts reporting back to the quiet modes without files, the values convert passes by default,
    // after two calls that asked for output.
    init_gctp(3, 4, "", "");
}

TEST(Engine, InitialiserReportGoesToTheReportFile) {
    ReportCapture log(true);
    Side out = utm(33);
    out.parm[12] = 5;  // a set of its own, so this call initialises
    ASSERT_EQ(convert(15, 50, geo(), out, log).status, 0);
    EXPECT_NE(log.report().find("\nUNIVERSAL TRANSVERSE MERCATOR (UTM) PROJECTION PARAMETERS:\n\n"),
              std::string::npos);
    EXPECT_NE(log.report().find("   Zone:      33\n"), std::string::npos);
}

// --- calling forms ---------------------------------------------------------

// --- longitudes kept within half a turn of the output side's centre -------

// With the wrap off, as the chart reader leaves it, a longitude a turn away
// reaches a Mercator output as it comes unless the output's centre is
// given; then it is moved by the turn, and one already near the centre is
// kept to the bit. The prepared path does as the entry does.
TEST(LongitudeRange, OutputSideTakesItsLongitudesNearItsCentre) {
    // The wrap setting is global to the engine, so the old value is read first and restored on the
    // last line.
    const int wrap = get_lon_adjust();
    set_lon_adjust(0);
    Side mer;
    mer.sys = MERCAT;
    mer.unit = METER;
    const Side in = geo();
    // Converts one longitude at a fixed latitude of 60 and hands the centre, in radians, straight
    // to the entry; a null centre leaves the longitude alone.
    const auto call = [&](double lon, const double* centre) {
        double incoor[2] = {lon, 60.0}, outcoor[2] = {0.0, 0.0};
        long inunit = in.unit, outunit = mer.unit;
        const long silent = 3, quiet = 4;
        EXPECT_EQ(gctp_new(incoor, &in.sys, &in.zone, in.parm.data(), &inunit, &in.datum, &silent,
                           "", &quiet, "", outcoor, &mer.datum, &mer.sys, &mer.zone,
                           mer.parm.data(), &outunit, 1, centre),
                  0);
        return std::array<double, 2>{outcoor[0], outcoor[1]};
    };
    const double west = -150.0 * GCTP_D2R, east = 170.0 * GCTP_D2R;
    const std::array<double, 2> as_it_comes = call(200.0, nullptr);
    const std::array<double, 2> moved = call(-160.0, nullptr);
    // Mercator's easting is the radius times the longitude in radians, so an unwrapped 200 degrees
    // gives about 22263898 m, beyond the usual edge at 180.
    EXPECT_NEAR(as_it_comes[0], 6378137.0 * 200.0 * GCTP_D2R, 1e-6);
    // Both are -160 with a turn added or taken away: 200 - 360 and -520 + 360. Moving by a turn
    // may round the easting, so it is compared with a tolerance, while the latitude is never
    // touched and the northing must be equal.
    for (const double lon : {200.0, -520.0}) {
        const std::array<double, 2> got = call(lon, &west);
        EXPECT_NEAR(got[0], moved[0], 1e-6) << lon;
        EXPECT_EQ(got[1], moved[1]) << lon;
    }
    // 200 is only 30 degrees from a centre of 170, so nothing may be added or subtracted and the
    // result must match exactly.
    EXPECT_EQ(call(200.0, &east), as_it_comes);

    GctpPrepared p;
    // The centre is given when preparing and not at each run, and the prepared conversion must
    // reproduce the entry's easting to the bit.
    gctp_prepare(&p, in.sys, in.zone, in.parm.data(), in.unit, in.datum, mer.datum, mer.sys,
                 mer.zone, mer.parm.data(), mer.unit, 1, &west);
    ASSERT_TRUE(p.ready);
    const double incoor[2] = {200.0, 60.0};
    double outcoor[2] = {0.0, 0.0};
    EXPECT_EQ(gctp_run_prepared(p, incoor, outcoor), 0);
    EXPECT_EQ(outcoor[0], call(200.0, &west)[0]);
    set_lon_adjust(wrap);
}

TEST(LongitudeRange, WithinHalfATurnOfTheCentre) {
    // A longitude exactly half a turn away stays on its side, so 180 and -180 about 0 are both
    // kept. Others move by whole turns, as many as needed: -700 about 20 is two turns off and
    // becomes 20, and -190 about 180 becomes 170.
    const struct {
        double lon, centre, expected;  // degrees
    } cases[] = {{200, -150, -160}, {-190, 180, 170}, {-190, -180, -190}, {180, 0, 180},
                 {-180, 0, -180},   {540, 0, 180},    {-700, 20, 20}};
    for (const auto& c : cases)
        EXPECT_NEAR(lon_within_half_turn(c.lon * GCTP_D2R, c.centre * GCTP_D2R) * GCTP_R2D,
                    c.expected, 1e-9)
            << c.lon << " about " << c.centre;
    // A longitude that is not a number must come back as such, with the call still returning.
    EXPECT_TRUE(std::isnan(lon_within_half_turn(std::nan(""), 0.0)));
}

// The longitude each kind of system centres on, from its zone, its zone's
// table row or its catalogue parameter; none where the engine cannot tell.
TEST(CentralLongitude, OfEachKindOfSystem) {
    const auto packed = [](double deg) { return pakdec(deg); };
    Parms mercator{}, polar{}, oregon{}, none{};
    mercator[4] = packed(-89.0);
    polar[4] = packed(180.0);
    oregon[0] = 2.0;  // the third special zone, Oregon Lambert
    const struct {
        const char* label;
        long code, zone, datum;
        Parms parm;
        bool known;
        double degrees;
    } cases[] = {
        {"UTM 6 north", UTM, 6, 12, none, true, -147.0},
        {"UTM 59 south", UTM, -59, 12, none, true, 171.0},
        {"UTM zone 0", UTM, 0, 12, none, false, 0.0},
        {"State Plane Alaska 10 (Lambert), NAD83", SPCS, 5010, 99, none, true, -176.0},
        {"State Plane North Carolina, NAD27", SPCS, 3200, 0, none, true, -79.0},
        {"State Plane Alaska 1 (Hotine)", SPCS, 5001, 99, none, false, 0.0},
        {"State Plane zone the tables lack", SPCS, 9999, 99, none, false, 0.0},
        {"Mercator", MERCAT, 0, 12, mercator, true, -89.0},
        {"polar stereographic", PS, 0, 12, polar, true, 180.0},
        {"Lambert azimuthal, ellipsoid", LAEA, 0, 12, polar, true, 180.0},
        {"special Oregon Lambert", SPECIALS, 0, 99, oregon, true, -120.5},
        {"geographic", GEO, 0, 12, none, false, 0.0},
        {"Hotine oblique Mercator", HOM, 0, 12, mercator, false, 0.0},
        {"interrupted Goode", GOOD, 0, 12, none, false, 0.0},
    };
    // UTM's expected values follow 6 * zone - 183 with the sign of the zone dropped: zone 6 gives
    // -147 and zone -59 gives 171. The Hotine case passes a filled-in parameter 4 and still
    // expects no answer, so the system's code decides and not the presence of a value.
    for (const auto& c : cases) {
        double lon = 0.0;
        EXPECT_EQ(gctp_central_longitude(c.code, c.zone, c.parm.data(), c.datum, &lon), c.known)
            << c.label;
        // The starting 0.0 is itself a valid meridian, so the return value alone tells whether a
        // longitude was found, and lon is looked at only then.
        if (c.known) {
            EXPECT_NEAR(lon * GCTP_R2D, c.degrees, 1e-9) << c.label;
        }
    }
}

TEST(CallingForms, AllAgreeWithGctpNew) {
    Side in = geo(), out = utm(18);
    // The reference for all the forms below. They are compared with it for exact equality, since
    // each must hand the same numbers to the same conversion.
    Result ref = convert(-74.5, 40.5, in, out);
    ASSERT_EQ(ref.status, 0);

    double incoor[2] = {-74.5, 40.5};
    long inunit = in.unit, outunit = out.unit;
    const long silent = 3, quiet = 4;

    double c1[2] = {};
    long iflg = -1;
    // The output datum comes after the unit here, while gctp_new takes it before the system code.
    // All of these are pointers to long, so a swapped pair would compile without complaint.
    gctp(incoor, &in.sys, &in.zone, in.parm.data(), &inunit, &in.datum, &silent, "", &quiet, "",
         c1, &out.sys, &out.zone, out.parm.data(), &outunit, &out.datum, "nad27", "nad83", &iflg);
    EXPECT_EQ(iflg, 0);
    EXPECT_EQ(c1[0], ref.x);
    EXPECT_EQ(c1[1], ref.y);

    // Empty braces zero the zone and the parameters, which matches what geo() and utm(18) leave
    // unset.
    GctpPoint pin{}, pout{};
    pin.coor[0] = -74.5;
    pin.coor[1] = 40.5;
    pin.sys = in.sys;
    pin.unit = in.unit;
    pin.datum = in.datum;
    pout.sys = out.sys;
    pout.zone = out.zone;
    pout.unit = out.unit;
    pout.datum = out.datum;
    GctpReport rep{3, "", 4, ""};
    EXPECT_EQ(gctp_struct(&pin, &pout, &rep, 1), 0);
    EXPECT_EQ(pout.coor[0], ref.x);
    EXPECT_EQ(pout.coor[1], ref.y);

    double c3[2] = {};
    // Nothing checks the types in this list, so the order is the whole contract: point, system,
    // zone, parameters, unit and datum, for the input side and then for the output side.
    void* list[12] = {incoor, &in.sys, &in.zone, in.parm.data(), &inunit, &in.datum,
                      c3,     &out.sys, &out.zone, out.parm.data(), &outunit, &out.datum};
    EXPECT_EQ(gctpargv(0, list), 0);
    EXPECT_EQ(c3[0], ref.x);
    EXPECT_EQ(c3[1], ref.y);

    // sgctp_ reports to the terminal.
    double c4[2] = {};
    // Set back to -1 because the gctp call above left 0 here; otherwise a form that never wrote
    // its status would still pass.
    iflg = -1;
    testing::internal::CaptureStdout();
    sgctp_(incoor, &in.sys, &in.zone, in.parm.data(), &inunit, &in.datum, c4, &out.sys,
           &out.zone, out.parm.data(), &outunit, &out.datum, &iflg);
    const long bad = GCTP_LAST_CODE + 1;
    double c5[2] = {};
    long iflg2 = -1;
    sgctp_(incoor, &bad, &in.zone, in.parm.data(), &inunit, &in.datum, c5, &out.sys, &out.zone,
           out.parm.data(), &outunit, &out.datum, &iflg2);
    // Capturing stops before the checks, so that their own failure messages reach the real output;
    // the line after it returns reporting from the terminal to the quiet modes for later tests.
    std::string terminal = testing::internal::GetCapturedStdout();
    init_gctp(3, 4, "", "");
    EXPECT_EQ(iflg, 0);
    EXPECT_EQ(c4[0], ref.x);
    EXPECT_EQ(iflg2, 1);
    EXPECT_NE(terminal.find("[GCTP-INPUT] Insys is illegal\n"), std::string::npos);
}

}  // namespace
