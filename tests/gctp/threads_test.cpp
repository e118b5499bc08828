// Conversions on several threads at once: two transformers of different
// systems and options give, point for point, what each gives alone; one
// transformer shared by threads likewise; and the older entry points, whose
// calls take turns, give every thread what a lone call gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "datum/datum.h"
#include "gctp/engine.h"
#include "gctp/engine_call.h"

namespace {

engine::System system(long code, long zone, long unit, long datum, Parms parm = {}) {
    engine::System s;
    s.code = code;
    s.zone = zone;
    s.unit = unit;
    s.datum = datum;
    std::copy(parm.begin(), parm.end(), s.parm);
    return s;
}

Side side_of(const engine::System& s) {
    Side side;
    side.sys = s.code;
    side.zone = s.zone;
    side.unit = s.unit;
    side.datum = s.datum;
    std::copy(s.parm, s.parm + GCTP_NPARMS, side.parm.begin());
    return side;
}

// Rows of points sharing a northing, as an output row's are.
std::vector<double> grid(double x0, double y0, double dx, double dy, int nx, int ny) {
    std::vector<double> pts;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            pts.push_back(x0 + i * dx);
            pts.push_back(y0 + j * dy);
        }
    return pts;
}

struct Points {
    std::vector<double> out;
    std::vector<long> status;
};

Points convert_all(const engine::Transformer& t, const std::vector<double>& in) {
    Points r;
    r.out.assign(in.size(), 0.0);
    r.status.assign(in.size() / 2, -1);
    engine::Scratch scratch;
    for (size_t i = 0; i < in.size() / 2; ++i)
        r.status[i] = t.convert(&in[2 * i], &r.out[2 * i], nullptr, &scratch);
    return r;
}

bool same(const Points& a, const Points& b) {
    if (a.status != b.status || a.out.size() != b.out.size()) return false;
    for (size_t i = 0; i < a.out.size(); ++i)
        if (std::bit_cast<std::uint64_t>(a.out[i]) != std::bit_cast<std::uint64_t>(b.out[i]))
            return false;
    return true;
}

// Runs every job on a thread of its own, all released at once, `rounds` times.
void at_once(const std::vector<std::function<void()>>& jobs, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (const auto& job : jobs)
            threads.emplace_back([&] {
                ++ready;
                while (ready.load() < static_cast<int>(jobs.size())) std::this_thread::yield();
                job();
            });
        for (std::thread& t : threads) t.join();
    }
}

// NAD27 UTM through NADCON to Mercator, with the wrap; State Plane in its
// legal unit to Lambert azimuthal on the ellipsoid, without.
struct TwoConversions {
    engine::System a_in = system(UTM, 16, METER, DATUM_NAD27);
    engine::System a_out = system(MERCAT, 0, METER, DATUM_WGS84);
    engine::System b_in = system(SPCS, 3601, STPLN_TABLE, 8);
    engine::System b_out = system(LAEA, 0, METER, 8, {0, 0, 0, 0, -120000000.0, 45000000.0});
    std::vector<double> a_points = grid(300000, 3000000, 1500, 4000, 120, 60);
    std::vector<double> b_points = grid(2300000, 100000, 900, 2500, 120, 60);

    engine::Transformer a() const {
        engine::Options o;
        return engine::Transformer(a_in, a_out, o);
    }
    engine::Transformer b() const {
        engine::Options o;
        o.wrap = false;
        o.allow_nadcon = false;
        return engine::Transformer(b_in, b_out, o);
    }
};

TEST(EngineThreads, TwoConversionsAtOnceGiveWhatEachGivesAlone) {
    const TwoConversions c;
    const engine::Transformer a = c.a(), b = c.b();
    ASSERT_TRUE(a.ok() && b.ok());
    const Points a_alone = convert_all(a, c.a_points);
    const Points b_alone = convert_all(b, c.b_points);
    ASSERT_EQ(a_alone.status[0], 0);
    ASSERT_EQ(b_alone.status[0], 0);

    std::atomic<int> differing{0};
    at_once({[&] {
                 // Each thread its own transformer, made while the other converts.
                 const engine::Transformer mine = c.a();
                 if (!same(convert_all(mine, c.a_points), a_alone)) ++differing;
             },
             [&] {
                 const engine::Transformer mine = c.b();
                 if (!same(convert_all(mine, c.b_points), b_alone)) ++differing;
             }},
            3);
    EXPECT_EQ(differing.load(), 0);
}

TEST(EngineThreads, OneTransformerSharedByThreads) {
    const TwoConversions c;
    const engine::Transformer a = c.a();
    const Points alone = convert_all(a, c.a_points);
    std::atomic<int> differing{0};
    const auto job = [&] {
        if (!same(convert_all(a, c.a_points), alone)) ++differing;
    };
    at_once({job, job, job}, 2);
    EXPECT_EQ(differing.load(), 0);
}

// Different systems alternating on the entry's one cache: each call set up
// anew, the answers still those of a lone caller.
TEST(EngineThreads, EntryPointsTakeTurns) {
    const TwoConversions c;
    const Side a_in = side_of(c.a_in), a_out = side_of(c.a_out);
    const Side b_in = side_of(c.b_in), b_out = side_of(c.b_out);
    const auto entry = [](const Side& in, const Side& out, const std::vector<double>& pts) {
        Points r;
        for (size_t i = 0; i < pts.size() / 2; i += 7) {
            const EngineResult e = engine_call(pts[2 * i], pts[2 * i + 1], in, out, 1);
            r.out.push_back(e.x);
            r.out.push_back(e.y);
            r.status.push_back(e.status);
        }
        return r;
    };
    const Points a_alone = entry(a_in, a_out, c.a_points);
    const Points b_alone = entry(b_in, b_out, c.b_points);
    std::atomic<int> differing{0};
    at_once({[&] {
                 if (!same(entry(a_in, a_out, c.a_points), a_alone)) ++differing;
             },
             [&] {
                 if (!same(entry(b_in, b_out, c.b_points), b_alone)) ++differing;
             }},
            2);
    EXPECT_EQ(differing.load(), 0);
    // The entry's answers are the transformers' (with NADCON, with the wrap).
    const Points a_objects = convert_all(c.a(), c.a_points);
    for (size_t k = 0, i = 0; i < c.a_points.size() / 2; i += 7, ++k) {
        ASSERT_EQ(a_alone.status[k], a_objects.status[i]);
        EXPECT_EQ(a_alone.out[2 * k], a_objects.out[2 * i]);
        EXPECT_EQ(a_alone.out[2 * k + 1], a_objects.out[2 * i + 1]);
    }
}

}  // namespace
