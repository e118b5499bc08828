// Projection halves are shared by the engine's cache, State Plane's memo of
// its last zone and direct initialiser calls (the chart reader). Whoever set a
// half up must notice when somebody else has initialised it since.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "gctp/engine_call.h"
#include "gctp/gctp_internal.h"

namespace {

using Point = EngineResult;

Point convert(double x, double y, const Side& in, const Side& out) {
    return engine_call(x, y, in, out, 0);
}

Side geo(long datum = 12) {
    Side s;
    s.datum = datum;
    return s;
}

Side projected(long sys, long zone, long datum, Parms parm) {
    Side s;
    s.sys = sys;
    s.zone = zone;
    s.unit = METER;
    s.datum = datum;
    s.parm = parm;
    return s;
}

// Transverse Mercator centred on 80 W with a false easting; State Plane
// Alabama East (101) is Transverse Mercator centred on 85 50 W.
Side tm_side() { return projected(TM, 0, 12, {0, 0, 0.9999, 0, -80000000.0, 0, 200000.0, 0}); }
Side spcs_side() { return projected(SPCS, 101, 8, {}); }
Side mercator_side() { return projected(MERCAT, 0, 12, {}); }

void expect_same(const Point& a, const Point& b) {
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
}

TEST(InitGeneration, EachInitialiserBumpsOnlyItsOwnHalf) {
    struct Case {
        const char* name;
        int direction;
        long code;
        std::function<long()> init;
    };
    init_gctp(3, 4, "", "");  // the failing case stays quiet
    const double a = 6378137.0, b = 6356752.314245;
    const Case cases[] = {
        {"merforint", GCTP_FORWARD, MERCAT, [&] { return merforint(a, b, 0, 0, 0, 0); }},
        {"merinvint", GCTP_INVERSE, MERCAT, [&] { return merinvint(a, b, 0, 0, 0, 0); }},
        {"tmforint", GCTP_FORWARD, TM, [&] { return tmforint(a, b, 0.9996, 0, 0, 0, 0); }},
        {"tminvint", GCTP_INVERSE, TM, [&] { return tminvint(a, b, 0.9996, 0, 0, 0, 0); }},
        {"utmforint", GCTP_FORWARD, UTM, [&] { return utmforint(a, b, 0.9996, 18); }},
        {"polyinvint", GCTP_INVERSE, POLYC, [&] { return polyinvint(a, b, 0, 0, 0, 0); }},
        {"lamccforint", GCTP_FORWARD, LAMCC,
         [&] { return lamccforint(a, b, 0.5, 0.7, 0, 0.6, 0, 0); }},
        {"alberforint", GCTP_FORWARD, ALBERS,
         [&] { return alberforint(a, b, 0.5, 0.7, 0, 0.6, 0, 0); }},
        // A failed set-up has still overwritten the half.
        {"utminvint zone 61", GCTP_INVERSE, UTM, [&] { return utminvint(a, b, 0.9996, 61); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = c.direction == GCTP_FORWARD ? GCTP_INVERSE : GCTP_FORWARD;
        const unsigned long mine = gctp_init_generation(c.direction, c.code);
        const unsigned long opposite = gctp_init_generation(other, c.code);
        const unsigned long neighbour = gctp_init_generation(c.direction, GEO);
        c.init();
        EXPECT_EQ(gctp_init_generation(c.direction, c.code), mine + 1);
        EXPECT_EQ(gctp_init_generation(other, c.code), opposite);
        EXPECT_EQ(gctp_init_generation(c.direction, GEO), neighbour);
    }
}

TEST(InitGeneration, OutOfRangeHalvesAreIgnored) {
    for (long code : {-1L, static_cast<long>(GCTP_MAXPROJ) + 1, static_cast<long>(USDEF)}) {
        gctp_note_init(GCTP_FORWARD, code);
        EXPECT_EQ(gctp_init_generation(GCTP_FORWARD, code), 0u) << code;
    }
    gctp_note_init(2, TM);
    EXPECT_EQ(gctp_init_generation(2, TM), 0u);
}

TEST(InitGeneration, TransverseMercatorAfterStatePlaneIsSetUpAgain) {
    const Point first = convert(-79.5, 35.0, geo(), tm_side());
    ASSERT_EQ(convert(-85.8, 32.5, geo(8), spcs_side()).status, 0);
    expect_same(first, convert(-79.5, 35.0, geo(), tm_side()));

    // The same with the inverse halves.
    const Point back = convert(first.x, first.y, tm_side(), geo());
    ASSERT_EQ(convert(200000.0, 100000.0, spcs_side(), geo(8)).status, 0);
    expect_same(back, convert(first.x, first.y, tm_side(), geo()));
    EXPECT_NEAR(back.x, -79.5, 1e-9);
    EXPECT_NEAR(back.y, 35.0, 1e-9);
}

TEST(InitGeneration, DirectInitialiserBetweenCachedConversions) {
    const Point first = convert(-70.0, 40.0, geo(), mercator_side());
    const unsigned long inits = gctp_stats().forward_inits;
    expect_same(first, convert(-70.0, 40.0, geo(), mercator_side()));
    EXPECT_EQ(gctp_stats().forward_inits, inits);  // a warm cache stays warm

    // As the chart reader does: another sphere, centre and latitude of true scale.
    ASSERT_EQ(merforint(6378206.4, 6356583.8, -1.0, 0.4, 0.0, 0.0), 0);
    expect_same(first, convert(-70.0, 40.0, geo(), mercator_side()));
    EXPECT_EQ(gctp_stats().forward_inits, inits + 1);
}

TEST(InitGeneration, StatePlaneRedoesItsZoneOnlyAfterAnotherSetUp) {
    const Point first = convert(-85.8, 32.5, geo(8), spcs_side());
    const unsigned long tm_gen = gctp_init_generation(GCTP_FORWARD, TM);
    expect_same(first, convert(-85.8, 32.5, geo(8), spcs_side()));
    EXPECT_EQ(gctp_init_generation(GCTP_FORWARD, TM), tm_gen);  // the memo held

    ASSERT_EQ(tmforint(6378137.0, 6356752.314245, 0.5, 1.0, 0.2, 1.0e6, 0.0), 0);
    expect_same(first, convert(-85.8, 32.5, geo(8), spcs_side()));
    EXPECT_EQ(gctp_init_generation(GCTP_FORWARD, TM), tm_gen + 2);
}

TEST(InitGeneration, SpecialZoneAfterItsProjectionWasSetUpElsewhere) {
    // Oregon_Lambert is a Lambert Conformal Conic special zone.
    const Side special = projected(SPECIALS, 0, 99, {2.0});
    const Side other_lambert =
        projected(LAMCC, 0, 12, {0, 0, 20000000.0, 60000000.0, -96000000.0, 40000000.0});
    const Point first = convert(-121.0, 44.0, geo(99), special);
    ASSERT_EQ(convert(-100.0, 45.0, geo(), other_lambert).status, 0);
    expect_same(first, convert(-121.0, 44.0, geo(99), special));
}

}  // namespace
