// The entry points keep one set-up per projection and direction, which
// their cache, State Plane and direct initialiser calls (the chart reader's
// once) all replace. A cached conversion notices when its set-up was
// replaced and sets it up again; a State Plane zone and a special keep
// projections of their own, whatever else is set up meanwhile.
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

TEST(SetupReplacement, EachInitialiserReplacesOnlyItsOwnHalf) {
    struct Case {
        const char* name;
        int direction;
        Side side;
        std::function<long()> init;
        bool replaces;  // a refused set-up keeps the one before
    };
    init_gctp(3, 4, "", "");  // the refused case stays quiet
    const double a = 6378137.0, b = 6356752.314245;
    const Side lambert = projected(LAMCC, 0, 12, {0, 0, 30000000.0, 40000000.0, 0, 34000000.0});
    const Side albers = projected(ALBERS, 0, 12, {0, 0, 30000000.0, 40000000.0, 0, 34000000.0});
    const Case cases[] = {
        {"merforint", GCTP_FORWARD, mercator_side(), [&] { return merforint(a, b, 0, 0, 0, 0); },
         true},
        {"merinvint", GCTP_INVERSE, mercator_side(), [&] { return merinvint(a, b, 0, 0, 0, 0); },
         true},
        {"tmforint", GCTP_FORWARD, tm_side(), [&] { return tmforint(a, b, 0.9996, 0, 0, 0, 0); },
         true},
        {"tminvint", GCTP_INVERSE, tm_side(), [&] { return tminvint(a, b, 0.9996, 0, 0, 0, 0); },
         true},
        {"utmforint", GCTP_FORWARD, projected(UTM, 17, 12, {}),
         [&] { return utmforint(a, b, 0.9996, 18); }, true},
        {"polyinvint", GCTP_INVERSE, projected(POLYC, 0, 12, {}),
         [&] { return polyinvint(a, b, 0, 0, 0, 0); }, true},
        {"lamccforint", GCTP_FORWARD, lambert,
         [&] { return lamccforint(a, b, 0.5, 0.7, 0, 0.6, 0, 0); }, true},
        {"alberforint", GCTP_FORWARD, albers,
         [&] { return alberforint(a, b, 0.5, 0.7, 0, 0.6, 0, 0); }, true},
        {"utminvint zone 61", GCTP_INVERSE, projected(UTM, 17, 12, {}),
         [&] { return utminvint(a, b, 0.9996, 61); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A conversion with the system on the initialiser's side and on the other.
        const bool fwd = c.direction == GCTP_FORWARD;
        const Point mine =
            fwd ? convert(-75.0, 35.0, geo(), c.side) : convert(200000.0, 3900000.0, c.side, geo());
        ASSERT_EQ(mine.status, 0);
        const GctpStats before = gctp_stats();
        c.init();
        const Point again =
            fwd ? convert(-75.0, 35.0, geo(), c.side) : convert(200000.0, 3900000.0, c.side, geo());
        expect_same(mine, again);
        const GctpStats after = gctp_stats();
        const unsigned long set_up = fwd ? after.forward_inits - before.forward_inits
                                         : after.inverse_inits - before.inverse_inits;
        const unsigned long other = fwd ? after.inverse_inits - before.inverse_inits
                                        : after.forward_inits - before.forward_inits;
        EXPECT_EQ(set_up, c.replaces ? 1u : 0u);
        EXPECT_EQ(other, 0u);
    }
}

TEST(SetupReplacement, TransverseMercatorAfterStatePlaneIsSetUpAgain) {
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

TEST(SetupReplacement, DirectInitialiserBetweenCachedConversions) {
    const Point first = convert(-70.0, 40.0, geo(), mercator_side());
    const unsigned long inits = gctp_stats().forward_inits;
    expect_same(first, convert(-70.0, 40.0, geo(), mercator_side()));
    EXPECT_EQ(gctp_stats().forward_inits, inits);  // a warm cache stays warm

    // As the chart reader does: another sphere, centre and latitude of true scale.
    ASSERT_EQ(merforint(6378206.4, 6356583.8, -1.0, 0.4, 0.0, 0.0), 0);
    expect_same(first, convert(-70.0, 40.0, geo(), mercator_side()));
    EXPECT_EQ(gctp_stats().forward_inits, inits + 1);

    // Set up twice over before the next conversion: the later set-up may
    // take the memory of one the cache once made, and still is not the
    // cache's.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(merforint(6378206.4, 6356583.8, -1.0, 0.4, 0.0, 0.0), 0);
        ASSERT_EQ(merforint(6378206.4, 6356583.8, -1.1, 0.3, 0.0, 0.0), 0);
        expect_same(first, convert(-70.0, 40.0, geo(), mercator_side()));
    }
}

TEST(SetupReplacement, StatePlaneKeepsItsZoneWhateverElseIsSetUp) {
    const Point first = convert(-85.8, 32.5, geo(8), spcs_side());
    expect_same(first, convert(-85.8, 32.5, geo(8), spcs_side()));
    ASSERT_EQ(tmforint(6378137.0, 6356752.314245, 0.5, 1.0, 0.2, 1.0e6, 0.0), 0);
    expect_same(first, convert(-85.8, 32.5, geo(8), spcs_side()));
}

TEST(SetupReplacement, SpecialZoneAfterItsProjectionWasSetUpElsewhere) {
    // Oregon_Lambert is a Lambert Conformal Conic special zone.
    const Side special = projected(SPECIALS, 0, 99, {2.0});
    const Side other_lambert =
        projected(LAMCC, 0, 12, {0, 0, 20000000.0, 60000000.0, -96000000.0, 40000000.0});
    const Point first = convert(-121.0, 44.0, geo(99), special);
    ASSERT_EQ(convert(-100.0, 45.0, geo(), other_lambert).status, 0);
    expect_same(first, convert(-121.0, 44.0, geo(99), special));
}

}  // namespace
