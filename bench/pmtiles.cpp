// The PMTiles writer on large sets: tiles per second (wall time, the file
// forced to the disk included), the time finish() takes (ordering, the
// directories, the copy into the file, forcing it to the disk), and the
// memory its index holds, per tile,
// once every tile is in (what the set costs in memory: the tiles' bytes wait
// on the disk). Tiles of 100 to 400 bytes come
// level by level in row order, as charts give them; a share of them is one
// repeated content (open sea). Run by hand:
//   build-release/bench/bench_pmtiles --benchmark_filter=.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "output/pmtiles.h"

namespace {

size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// args: tiles, the percentage of them that are sea.
void BM_PMTilesWriter(benchmark::State& state) {
    const long tiles = state.range(0);
    const int sea_percent = static_cast<int>(state.range(1));
    char dir[] = "/tmp/vorenza-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(dir) + "/set.pmtiles";
    std::mt19937 random(1);
    std::vector<uint8_t> sea(180, 7), tile;
    double index_bytes = 0, file_bytes = 0, finish_seconds = 0;
    for (auto _ : state) {
        const size_t before = heap_in_use();
        PMTilesWriter writer;
        std::string why;
        if (!writer.create(path, TileFormat::png, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        // The levels from zoom 10 down, each a square block of rows, until
        // the count is reached.
        long given = 0;
        for (int z = 10; z <= 24 && given < tiles; ++z) {
            const long side = 32L << (z - 10);
            for (long y = 0; y < side && given < tiles; ++y) {
                for (long x = 0; x < side && given < tiles; ++x, ++given) {
                    const bool is_sea = static_cast<int>(random() % 100) < sea_percent;
                    if (!is_sea) {
                        tile.resize(100 + random() % 300);
                        for (uint8_t& b : tile) b = static_cast<uint8_t>(random());
                    }
                    writer.put_tile(z, x, y, is_sea ? sea : tile);
                }
            }
        }
        index_bytes = static_cast<double>(heap_in_use() - before);
        const auto start = std::chrono::steady_clock::now();
        if (!writer.finish({{"name", "bench"}}, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        finish_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        file_bytes = static_cast<double>(std::filesystem::file_size(path));
    }
    state.counters["tiles_per_s"] = benchmark::Counter(static_cast<double>(tiles) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["index_MiB"] = index_bytes / (1 << 20);
    state.counters["index_B_per_tile"] = index_bytes / static_cast<double>(tiles);
    state.counters["file_MiB"] = file_bytes / (1 << 20);
    state.counters["finish_s"] = finish_seconds;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PMTilesWriter)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
