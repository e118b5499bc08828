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
#include "fuzz/fuzz.h"
#include "gctp/gctp.h"
#include "output/kap.h"
#include "output/tile_codec.h"
#include "output/tile_pyramid.h"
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

struct HdrFree {
    void operator()(BSBhdr* h) const { BSBhdr_free(h); }
};
using HdrPtr = std::unique_ptr<BSBhdr, HdrFree>;

// The output system chosen by the input's length.
ProjInfo output_system(size_t size) {
    ProjInfo p;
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
void convert_rows(BSBimage* image, BSBhdr* out, int cache_rows, const TilePlan* tiles) {
    const ChartCoverage coverage = ChartCoverage::of_chart(image);
    const int colour = get_reddest(image);
    KapRows kap;
    kap.width = out->ncols;
    kap.depth = std::clamp(out->mode, 1, 7);
    kap.sizes.assign(static_cast<size_t>(out->nrows), 0);
    kap.code.resize(static_cast<size_t>(out->ncols) + 2);
    char* coded_bytes = nullptr;
    size_t coded_size = 0;
    FILE* coded = open_memstream(&coded_bytes, &coded_size);
    if (!coded) return;

    std::vector<Rgba> palette(256);
    for (size_t i = 1; i < palette.size() && i < image->red.size(); ++i)
        palette[i] = {image->red[i], image->green[i], image->blue[i], 255};
    int encoded = 0;
    std::unique_ptr<TilePyramid> pyramid;
    if (tiles)
        pyramid = std::make_unique<TilePyramid>(
            tiles->zmax, std::max(0, tiles->zmax - kLevelsBelow), tiles->col0, tiles->row0,
            tiles->width, tiles->height, [&encoded](int, long, long, std::vector<Rgba>&& px) {
                if (encoded++ < kMaxTilesEncoded) encode_tile(px, kTileSize, TileFormat::png);
            });
    std::vector<Rgba> rgba(static_cast<size_t>(out->ncols));

    Conversion conversion(image, out);
    conversion.cache_rows = cache_rows;
    const int rows = static_cast<int>(std::min<long long>(out->nrows, kMaxPixels / out->ncols + 1));
    for (int row = 0; row < rows; ++row) {
        do_row_proj(row, conversion);
        addnonav(row, out->row_buf.data(), out->ncols, colour);
        coverage.clip_row(out->col_index.data(), out->row_index.data(), out->ncols,
                          out->row_buf.data());
        bsb_write_line(row, out->row_buf.data(), &kap, coded);
        if (pyramid) {
            for (int c = 0; c < out->ncols; ++c) rgba[static_cast<size_t>(c)] = palette[out->row_buf[static_cast<size_t>(c)]];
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
    BSBimage image;
    image.hdr = bsb_header_new();
    if (!image.hdr) return 0;
    image.hdr->file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!image.hdr->file || UDFinit(&image, true) != 0 || !image.hdr->cut_note.empty()) {
        BSB_close(&image);
        return 0;
    }
    BSBhdr* in = image.hdr;
    HdrPtr out;
    TilePlan tiles;
    bool tiled = false;
    if (size % 5 == 0) {
        std::string why;
        tiled = plan_chart_tiles(&image, -1, -1, &tiles, &why) && tiles.width <= kMaxTiledWidth &&
                output_rows_fit(tiles.width, kMemoryLimit) &&
                tiles.height * sizeof(double) <= kMemoryLimit;
        if (tiled) out.reset(tile_grid_header(in, tiles));
    } else {
        ProjInfo proj = output_system(size);
        out.reset(mknew_BSBhdr(in, &proj));
        if (out && output_too_large(in, out.get())) out.reset();
    }
    if (out && out->ncols > 0 && out->nrows > 0) {
        MemoryPlan plan;
        plan_conversion(&image, out.get(), 0, &plan);
        if (tiled)
            plan.add("the tiles", TilePyramid::planned_bytes(tiles.zmax, std::max(0, tiles.zmax - kLevelsBelow),
                                                              tiles.col0, tiles.row0, tiles.width,
                                                              tiles.height));
        // A refusal's line is made as the program makes it.
        if (plan.over(kMemoryLimit)) plan.refusal(kMemoryLimit);
        if (!plan.over(kMemoryLimit) && out->row_buf.size() == static_cast<size_t>(out->ncols))
            convert_rows(&image, out.get(), plan.cache_rows, tiled ? &tiles : nullptr);
    }
    out.reset();
    BSB_close(&image);
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_convert_input(data, size);
}
#endif
