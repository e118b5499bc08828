// The prepared path gives what the engine entry gives, bit for bit, for the
// pairs of systems a conversion uses; it refuses State Plane and steps aside
// once anything has set the engine up again.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "gctp/engine_call.h"
#include "gctp/gctp.h"

namespace {

using Result = EngineResult;

// This is the reference side of the comparison. Calling it also leaves the engine set up for the
// pair of systems, which is why the tests call it before prepare().
Result entry(const Side& in, const Side& out, double x, double y, int nadcon) {
    return engine_call(x, y, in, out, nadcon);
}

// Takes no point, so it depends on the setup an earlier entry() call left behind. Note the
// argument order: both datums stand next to each other, ahead of the output system, and a swap
// among these integers would still compile.
GctpPrepared prepare(const Side& in, const Side& out, int nadcon) {
    GctpPrepared p;
    gctp_prepare(&p, in.sys, in.zone, in.parm.data(), in.unit, in.datum, out.datum, out.sys,
                 out.zone, out.parm.data(), out.unit, nadcon);
    return p;
}

// Parameters left out stay zero. Angles inside parm are packed as degrees, minutes and seconds
// with three digits for each lower part, so 33000000 is 33 degrees.
Side side(long sys, long zone, long unit, long datum, Parms parm = {}) {
    return Side{sys, zone, unit, datum, parm};
}

// Compares representations instead of values: 0.0 and -0.0 count as different, while a NaN equals
// an identical NaN. The == operator would answer the other way in both cases.
bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(Prepared, SameBitsAsTheEntry) {
    struct Case {
        const char* name;
        Side in, out;
        double x0, y0, dx, dy;  // a 7 x 7 grid of input points
        int nadcon;
    };
    // Start and step are in the input system's own unit. The first grid runs from 300000 to 300000
    // + 6 * 40000 = 540000 metres east, the Lambert one from 1000000 to 1600000 feet.
    const Case cases[] = {
        {"UTM 59 S to Mercator", side(UTM, -59, METER, 12), side(MERCAT, 0, METER, 12), 300000, 5300000,
         40000, 30000, 1},
        {"UTM 15 to geographic degrees", side(UTM, 15, METER, 12), side(GEO, 0, DEGREE, 12), 400000,
         3200000, 20000, 20000, 1},
        {"geographic NAD27 to UTM on WGS 84, NADCON", side(GEO, 0, DEGREE, 0),
         side(UTM, 16, METER, 12), -89.9, 29.0, 0.05, 0.05, 1},
        {"geographic NAD27 to UTM on WGS 84, Molodensky", side(GEO, 0, DEGREE, 0),
         side(UTM, 16, METER, 12), -89.9, 29.0, 0.05, 0.05, 0},
        {"Lambert in feet to polyconic", side(LAMCC, 0, FEET, 12, {0, 0, 33000000, 45000000, -96000000, 23000000}),
         side(POLYC, 0, METER, 12, {0, 0, 0, 0, -90000000, 30000000}), 1000000, 1000000, 100000, 100000, 1},
        {"UTM zone 0 (zone from the first point)", side(GEO, 0, DEGREE, 12), side(UTM, 0, METER, 12),
         10.1, 54.3, 0.01, 0.01, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before prepare(), which needs an engine already set up for this pair. In the
        // zone 0 case this first point also settles the zone, and the grid from 10.1 to 10.16
        // degrees stays inside it.
        ASSERT_EQ(entry(c.in, c.out, c.x0, c.y0, c.nadcon).status, 0);
        const GctpPrepared p = prepare(c.in, c.out, c.nadcon);
        ASSERT_TRUE(p.ready);
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j) {
                const double in[2] = {c.x0 + i * c.dx, c.y0 + j * c.dy};
                double out[2] = {0.0, 0.0};
                const long status = gctp_run_prepared(p, in, out);
                // Runs between two prepared calls for the same pair. If it set the engine up
                // again, p would go stale and the status check would fail at the next point.
                const Result want = entry(c.in, c.out, in[0], in[1], c.nadcon);
                ASSERT_EQ(status, want.status) << i << " " << j;
                EXPECT_TRUE(same_bits(out[0], want.x) && same_bits(out[1], want.y))
                    << i << " " << j << ": " << out[0] << " " << out[1] << " against " << want.x
                    << " " << want.y;
            }
    }
}

TEST(Prepared, NotReadyOrStale) {
    const Side utm = side(UTM, 32, METER, 12), geo = side(GEO, 0, DEGREE, 12);
    ASSERT_EQ(entry(utm, geo, 500000, 6000000, 1).status, 0);
    // State Plane sets itself up on every call.
    const Side spcs = side(SPCS, 101, METER, 8);
    // The conversion itself succeeds, so the refusal below comes from the system being State Plane
    // and not from a failed setup.
    ASSERT_EQ(entry(spcs, geo, 200000, 100000, 1).status, 0);
    EXPECT_FALSE(prepare(spcs, geo, 1).ready);
    // Other parameters than the engine was last set up with.
    EXPECT_FALSE(prepare(side(UTM, 33, METER, 12), geo, 1).ready);

    ASSERT_EQ(entry(utm, geo, 500000, 6000000, 1).status, 0);
    const GctpPrepared p = prepare(utm, geo, 1);
    ASSERT_TRUE(p.ready);
    const double in[2] = {500000, 6000000};
    double out[2] = {0.0, 0.0};
    EXPECT_EQ(gctp_run_prepared(p, in, out), 0);
    // Another zone sets the UTM inverse up again: the prepared path steps aside.
    ASSERT_EQ(entry(side(UTM, 33, METER, 12), geo, 500000, 6000000, 1).status, 0);
    // Marker values that no conversion here would produce, to show that a stale run leaves the
    // output alone.
    out[0] = out[1] = 7.0;
    EXPECT_EQ(gctp_run_prepared(p, in, out), GCTP_STALE);
    EXPECT_EQ(out[0], 7.0);
    EXPECT_EQ(out[1], 7.0);
    // A value-initialised object that never went through gctp_prepare gives the same status as an
    // outdated one, so a caller has one fallback to handle.
    EXPECT_EQ(gctp_run_prepared(GctpPrepared{}, in, out), GCTP_STALE);
}

}  // namespace
