// A whole conversion of arbitrary bytes as a chart, its outputs kept in
// memory: the chart opened for conversion, the output grid (geographic, UTM
// or Mercator, or the map tiles' grid of the chart's highest zoom), the
// memory plan with its refusal, then its rows resampled, stamped and clipped
// to the outline as the conversion loop does, each row coded as a KAP row
// and, for the tiles' grid, cut into a small pyramid of tiles that are
// encoded as PNG.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_source.h"
#include "fuzz/fuzz.h"
#include "gctp/gctp.h"
#include "output/kap.h"
#include "output/tile_codec.h"
#include "output/tile_pyramid.h"
#include "reproject/context.h"
#include "reproject/conversion.h"
#include "reproject/coverage.h"
#include "reproject/memory_plan.h"
#include "reproject/reproject.h"
#include "reproject/row_pipeline.h"
#include "reproject/tile_grid.h"

namespace {

// Work for one input, at most about: output pixels resampled, and what the
// plan may give (libFuzzer's memory limit is lower than the program's).
constexpr long long kMaxPixels = 1 << 17;
constexpr double kMemoryLimit = 32.0 * 1024 * 1024;
// Tiles encoded for one input, levels below the highest, and the widest
// grid cut into tiles (each band of a wider one gives many tiles).
constexpr int kMaxTilesEncoded = 4;
constexpr int kMaxTiledWidth = 4096;
constexpr int kLevelsBelow = 2;

// The output system chosen by the input's length.
GridSystem output_system(size_t size) {
    GridSystem p;
    p.datum = 12;
    switch (size % 3) {
        case 0:
            p.projcode = GEO;
            p.units = DEGREE;
            break;
        case 1:
            p.projcode = UTM;
            p.zone = static_cast<long>(size / 3 % 60) + 1;
            p.units = METER;
            break;
        default:
            p.projcode = MERCAT;
            p.units = METER;
            break;
    }
    return p;
}

// Rows of the grid resampled as the conversion loop does, first to last in
// turn, and what they become.
void convert_rows(RasterSource& chart, const Grid& out, int cache_rows, const TilePlan* tiles,
                  const Context& context) {
    const ChartCoverage coverage = ChartCoverage::of_chart(chart, &context);
    const ColourMap& colours = chart.colours();
    const int colour = get_reddest(colours);
    KapRows kap;
    kap.width = out.ncols;
    kap.depth = std::clamp(chart.depth(), 1, 7);
    kap.sizes.assign(static_cast<size_t>(out.nrows), 0);
    kap.code.resize(static_cast<size_t>(out.ncols) + 2);
    char* coded_bytes = nullptr;
    size_t coded_size = 0;
    FILE* coded = open_memstream(&coded_bytes, &coded_size);
    if (!coded) return;

    std::vector<Rgba> palette(256);
    for (size_t i = 1; i < palette.size() && i < colours.red.size(); ++i)
        palette[i] = {colours.red[i], colours.green[i], colours.blue[i], 255};
    int encoded = 0;
    std::unique_ptr<TilePyramid> pyramid;
    if (tiles)
        pyramid = std::make_unique<TilePyramid>(
            tiles->zmax, std::max(0, tiles->zmax - kLevelsBelow), tiles->col0, tiles->row0,
            tiles->width, tiles->height, [&encoded](int, long, long, std::vector<Rgba>&& px) {
                if (encoded++ < kMaxTilesEncoded) encode_tile(px, kTileSize, TileFormat::png);
            });
    std::vector<Rgba> rgba(static_cast<size_t>(out.ncols));

    Conversion conversion(context, chart, out);
    conversion.cache_rows = cache_rows;
    const int rows = static_cast<int>(std::min<long long>(out.nrows, kMaxPixels / out.ncols + 1));
    for (int row = 0; row < rows; ++row) {
        do_row_proj(row, conversion);
        unsigned char* pixels = conversion.row_buf.data();
        addnonav(row, pixels, out.ncols, colour);
        coverage.clip_row(conversion.col_index.data(), conversion.row_index.data(), out.ncols,
                          pixels);
        bsb_write_line(row, pixels, &kap, coded);
        if (pyramid) {
            for (int c = 0; c < out.ncols; ++c) rgba[static_cast<size_t>(c)] = palette[pixels[c]];
            pyramid->add_row(rgba.data());
        }
    }
    if (pyramid) pyramid->finish();
    std::fclose(coded);
    std::free(coded_bytes);
}

}  // namespace

int fuzz_convert_input(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<unsigned char> bytes(data, data + size);
    row_pipeline_force_workers(0);
    const Context quiet;
    std::unique_ptr<KapSource> chart = KapSource::open_stream(
        fmemopen(bytes.data(), bytes.size(), "rb"), "input", quiet, true);
    if (!chart || !chart->missing_rows().empty()) return 0;
    const Grid& in = chart->grid();
    Grid out;
    bool made = false;
    TilePlan tiles;
    bool tiled = false;
    if (size % 5 == 0) {
        std::string why;
        tiled = plan_chart_tiles(*chart, -1, -1, &tiles, &why) && tiles.width <= kMaxTiledWidth &&
                output_rows_fit(tiles.width, kMemoryLimit) &&
                tiles.height * sizeof(double) <= kMemoryLimit;
        if (tiled) {
            out = tile_grid(tiles);
            made = true;
        }
    } else {
        OutputPlan plan;
        made = plan_output(*chart, output_system(size), quiet, &plan) &&
               !output_too_large(in, plan.grid);
        if (made) out = plan.grid;
    }
    if (made && out.ncols > 0 && out.nrows > 0) {
        MemoryPlan plan;
        plan_conversion(*chart, out, 0, &plan);
        if (tiled)
            plan.add("the tiles", TilePyramid::planned_bytes(tiles.zmax, std::max(0, tiles.zmax - kLevelsBelow),
                                                              tiles.col0, tiles.row0, tiles.width,
                                                              tiles.height));
        // A refusal's line is made as the program makes it.
        if (plan.over(kMemoryLimit)) plan.refusal(kMemoryLimit);
        if (!plan.over(kMemoryLimit) && output_rows_fit(out.ncols))
            convert_rows(*chart, out, plan.cache_rows, tiled ? &tiles : nullptr, quiet);
    }
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_convert_input(data, size);
}
#endif
