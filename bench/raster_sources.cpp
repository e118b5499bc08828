// Reading a chart's every row: our KAP reader on NZ61401 beside our GeoTIFF
// reader on GeoTIFFs GDAL makes of it (palette and RGB, strips and tiles,
// deflate, LZW and none); and the colour quantiser, with its error, on RGB
// expansions of two charts (as they are, and halved by bilinear resampling,
// which blends their colours) and on a noisy image. The GeoTIFFs are made once,
// in memory (/dev/shm) where it can, before the first case.
//
//   build-release/bench/bench_raster_sources [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/geotiff_reader.h"
#include "bsb/kap_source.h"
#include "reproject/context.h"
#include "reproject/row_cache.h"
#include "reproject/quantise.h"

namespace {

std::string chart(const std::string& name) { return std::string(VORENZA_SHARED_DIR) + "/charts/" + name; }

// A folder for the GeoTIFFs, removed at exit.
const std::string& work_dir() {
    static const std::string dir = [] {
        const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/vorenza-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] { std::filesystem::remove_all(work_dir()); });
        return tmpl;
    }();
    return dir;
}

// gdal_translate's options for each GeoTIFF of NZ61401.
struct Variant {
    const char* name;
    const char* options;
};
constexpr Variant kVariants[] = {
    {"palette_deflate_tiles", "-co TILED=YES -co COMPRESS=DEFLATE"},
    {"palette_lzw_strips", "-co COMPRESS=LZW"},
    {"palette_none_strips", ""},
    {"rgb_deflate_tiles", "-expand rgb -co TILED=YES -co COMPRESS=DEFLATE"},
    {"rgb_lzw_strips", "-expand rgb -co COMPRESS=LZW"},
};

// The file, made on first use; "" when GDAL cannot make it.
std::string geotiff(const std::string& source, const std::string& name, const std::string& options) {
    const std::string path = work_dir() + "/" + name + ".tif";
    if (access(path.c_str(), R_OK) == 0) return path;
    const std::string command =
        "gdal_translate -q " + options + " '" + source + "' '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : "";
}

void pixels_counter(benchmark::State& state, double pixels) {
    state.counters["Mpx/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_read_kap(benchmark::State& state) {
    const std::string path = chart("NZ61401.KAP");
    double pixels = 0.0;
    for (auto _ : state) {
        const Context context;
        std::unique_ptr<KapSource> chart = KapSource::open(path, context);
        if (!chart) {
            state.SkipWithError("cannot open the chart");
            return;
        }
        {
            RowCache cache(*chart);
            for (int y = 0; y < cache.rows(); ++y) benchmark::DoNotOptimize(cache.get(y));
        }
        pixels = static_cast<double>(chart->grid().raw_width) * chart->grid().raw_height;
    }
    pixels_counter(state, pixels);
}
BENCHMARK(BM_read_kap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_read_geotiff(benchmark::State& state) {
    const Variant& v = kVariants[state.range(0)];
    state.SetLabel(v.name);
    const std::string path = geotiff(chart("NZ61401.KAP"), std::string("nz61401_") + v.name, v.options);
    if (path.empty()) {
        state.SkipWithError("gdal_translate failed");
        return;
    }
    double pixels = 0.0;
    for (auto _ : state) {
        std::string why;
        auto raster = GeoTiffRaster::open(path, &why);
        if (!raster) {
            state.SkipWithError(why.c_str());
            return;
        }
        for (int y = 0; y < raster->height(); ++y) {
            const uint8_t* row = raster->row(y);
            if (!row) {
                state.SkipWithError(raster->error().c_str());
                return;
            }
            benchmark::DoNotOptimize(row);
        }
        pixels = static_cast<double>(raster->width()) * raster->height();
    }
    pixels_counter(state, pixels);
}
BENCHMARK(BM_read_geotiff)->DenseRange(0, std::size(kVariants) - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// An RGB image held whole, so that only the quantiser is timed.
struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A chart expanded to RGB; with blend, halved in size by bilinear
// resampling, which mixes its colours as a scan or a resampled chart has them.
RgbImage expanded(const char* name, bool blend = false) {
    RgbImage im;
    const std::string rgb = geotiff(chart(name), std::string(name) + "_rgb", "-expand rgb -co TILED=YES");
    const std::string path =
        blend && !rgb.empty()
            ? geotiff(rgb, std::string(name) + "_blend", "-r bilinear -outsize 50% 50% -co TILED=YES")
            : rgb;
    std::string why;
    auto raster = path.empty() ? nullptr : GeoTiffRaster::open(path, &why);
    if (!raster) return im;
    im.width = raster->width();
    im.height = raster->height();
    const size_t bytes = static_cast<size_t>(im.width) * 3;
    im.pixels.resize(bytes * static_cast<size_t>(im.height));
    for (int y = 0; y < im.height; ++y) {
        const uint8_t* row = raster->row(y);
        if (!row) return {};
        std::copy(row, row + bytes, im.pixels.begin() + static_cast<long>(bytes * y));
    }
    return im;
}

// Smooth colour fields under noise of up to 12 a channel, 4000 x 3000.
RgbImage noisy() {
    RgbImage im{4000, 3000, {}};
    im.pixels.resize(static_cast<size_t>(im.width) * im.height * 3);
    uint32_t seed = 88172645u;
    size_t i = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const double u = x / 4000.0, v = y / 3000.0;
            const double base[3] = {120 + 100 * u * v, 60 + 150 * (1 - v) * u, 200 - 120 * v};
            for (double c : base) {
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                const int n = static_cast<int>(seed % 25) - 12;
                im.pixels[i++] = static_cast<uint8_t>(std::clamp(static_cast<int>(c) + n, 0, 255));
            }
        }
    return im;
}

void BM_quantise(benchmark::State& state) {
    static const char* const kNames[] = {"NZ61401.KAP", "14771_1.KAP", "noisy", "NZ61401.KAP blended",
                                         "14771_1.KAP blended"};
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(kNames[which]);
    const RgbImage im = which == 2 ? noisy()
                        : which < 2 ? expanded(kNames[which])
                                    : expanded(which == 3 ? "NZ61401.KAP" : "14771_1.KAP", true);
    if (im.pixels.empty()) {
        state.SkipWithError("no image");
        return;
    }
    const size_t bytes = static_cast<size_t>(im.width) * 3;
    std::vector<uint8_t> indices(static_cast<size_t>(im.width));
    QuantiseError error;
    size_t colours = 0;
    for (auto _ : state) {
        ColourQuantiser q(127);
        for (int y = 0; y < im.height; ++y) q.count_row(im.pixels.data() + bytes * y, im.width, 3);
        colours = q.make_palette().size();
        for (int y = 0; y < im.height; ++y) {
            q.map_row(im.pixels.data() + bytes * y, im.width, 3, indices.data());
            benchmark::DoNotOptimize(indices.data());
        }
        error = q.error();
    }
    pixels_counter(state, static_cast<double>(im.width) * im.height);
    state.counters["colours"] = static_cast<double>(colours);
    state.counters["mean_dE"] = error.mean;
    state.counters["worst_dE"] = error.worst;
}
BENCHMARK(BM_quantise)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
