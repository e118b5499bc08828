// One engine call UTM zone 18 -> Mercator (WGS 84) with a warm cache, side
// by side with the same pair as an engine::Transformer (set up once, and the
// cost of setting it up) and with PROJ's proj_trans.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gctp/engine.h"
#include "gctp/gctp.h"

#if __has_include(<proj.h>)
#include <proj.h>
// Set only when the PROJ header is found; without it the PROJ case drops out and the other three
// still build and run.
#define HAVE_PROJ 1
#endif

namespace {

// Points spread over zone 18 (easting, northing in metres).
std::vector<std::array<double, 2>> utm_points() {
    // 16 x 16 = 256 points: i = 15 gives easting 260000 + 30000 * 15 = 710000, and j = 15 gives
    // northing 1000000 + 450000 * 15 = 7750000.
    std::vector<std::array<double, 2>> pts;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            pts.push_back({260000.0 + 30000.0 * i, 1000000.0 + 450000.0 * j});
    return pts;
}

// The engine takes its arguments by address, so they are kept as members that outlive each call,
// and a timed call does not spend time setting them up again.
struct EngineCall {
    long insys = UTM, inzone = 18, inunit = METER, indatum = 12;
    long outsys = MERCAT, outzone = 0, outunit = METER, outdatum = 12;
    long ipr = 3, jpr = 4;
    double inparm[GCTP_NPARMS] = {};
    double outparm[GCTP_NPARMS] = {};

    // Returns the engine's status flag, where 0 means out holds the projected point.
    long run(const double* in, double* out) {
        long iflg = 0;
        gctp(in, &insys, &inzone, inparm, &inunit, &indatum, &ipr, "", &jpr, "", out, &outsys,
             &outzone, outparm, &outunit, &outdatum, "", "", &iflg);
        return iflg;
    }
};

void BM_gctp_utm18_to_mercator(benchmark::State& state) {
    auto pts = utm_points();
    EngineCall call;
    double out[2];
    if (call.run(pts[0].data(), out) != 0) {  // warms the cache
        state.SkipWithError("engine call failed");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        call.run(pts[i].data(), out);
        benchmark::DoNotOptimize(out);
        // Wraps by comparison, so i stays in 0..255 without a division inside the timed loop.
        if (++i == pts.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_gctp_utm18_to_mercator);

// Sets only the codes, the units and the input zone; everything else keeps engine::System's
// defaults. The comparison in BM_transformer_utm18_to_mercator is what shows that these amount to
// EngineCall's settings.
engine::Transformer utm18_to_mercator() {
    engine::System in, out;
    in.code = UTM;
    in.zone = 18;
    in.unit = METER;
    out.code = MERCAT;
    out.unit = METER;
    return engine::Transformer(in, out);
}

void BM_transformer_utm18_to_mercator(benchmark::State& state) {
    auto pts = utm_points();
    const engine::Transformer t = utm18_to_mercator();
    // The same numbers as the engine call.
    EngineCall call;
    double out[2], want[2];
    for (const auto& p : pts) {
        call.run(p.data(), want);
        // Exact comparison on purpose, with no tolerance: a difference in the last bit of either
        // coordinate, or a NaN, stops the case before anything is timed.
        if (t.convert(p.data(), out) != 0 || out[0] != want[0] || out[1] != want[1]) {
            state.SkipWithError("the transformer differs from the engine call");
            return;
        }
    }
    // Made once outside the loop and handed to each convert, so its construction is not part of
    // the time per point.
    engine::Scratch scratch;
    size_t i = 0;
    for (auto _ : state) {
        t.convert(pts[i].data(), out, nullptr, &scratch);
        benchmark::DoNotOptimize(out);
        if (++i == pts.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_transformer_utm18_to_mercator);

void BM_transformer_setup_utm18_to_mercator(benchmark::State& state) {
    for (auto _ : state) {
        // Built and destroyed in every iteration, so the time covers both, and the item rate
        // counts set-ups rather than points.
        engine::Transformer t = utm18_to_mercator();
        benchmark::DoNotOptimize(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_transformer_setup_utm18_to_mercator);

#ifdef HAVE_PROJ
void BM_proj_utm18_to_mercator(benchmark::State& state) {
    auto pts = utm_points();
    PJ_CONTEXT* ctx = proj_context_create();
    PJ* raw = proj_create_crs_to_crs(ctx, "EPSG:32618", "EPSG:3395", nullptr);
    // Gives a second object with easting before northing, the order utm_points uses. It does not
    // replace raw, so both need destroying.
    PJ* pj = raw ? proj_normalize_for_visualization(ctx, raw) : nullptr;
    if (!pj) {
        state.SkipWithError("PROJ could not build the transformation");
        if (raw) proj_destroy(raw);
        proj_context_destroy(ctx);
        return;
    }

    // Both sides must compute the same thing.
    EngineCall call;
    double mine[2];
    double worst = 0.0;
    for (const auto& p : pts) {
        call.run(p.data(), mine);
        PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(p[0], p[1], 0, 0));
        // Largest planar distance in metres over the 256 points. It is reported as a counter and
        // does not fail the run; a point PROJ cannot transform comes back as HUGE_VAL and makes it
        // infinite.
        worst = std::fmax(worst, std::hypot(c.xy.x - mine[0], c.xy.y - mine[1]));
    }
    state.counters["max_diff_m"] = worst;

    size_t i = 0;
    for (auto _ : state) {
        PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(pts[i][0], pts[i][1], 0, 0));
        benchmark::DoNotOptimize(c);
        if (++i == pts.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
    // Both transformations go before the context they were created in.
    proj_destroy(pj);
    proj_destroy(raw);
    proj_context_destroy(ctx);
}
BENCHMARK(BM_proj_utm18_to_mercator);
#endif

}  // namespace

BENCHMARK_MAIN();
