// One chart's map tiles into the run's tile set: each output row (palette
// indices, 0 where the chart has nothing) becomes a row of RGBA pixels of the
// highest zoom level, and the pyramid makes the levels below from it.
#include <memory>
#include <utility>
#include <vector>

#include "bsb/bsb.h"
#include "output/tile_set.h"
#include "output/writer.h"

namespace {

class MBTilesWriter final : public OutputWriter {
public:
    MBTilesWriter(TileSet& set, const TileBlock& block) : set_(set), block_(block) {}

    int open(const OutputRequest& request) override {
        // Index 0 is no colour of the chart's: it stays transparent.
        palette_.assign(256, Rgba{});
        if (const BSBimage* image = request.image) {
            const size_t n = std::min({static_cast<size_t>(std::max(image->ncolors, 0)),
                                       image->red.size(), image->green.size(), image->blue.size(),
                                       palette_.size()});
            for (size_t i = 1; i < n; ++i)
                palette_[i] = {image->red[i], image->green[i], image->blue[i], 255};
        }
        row_.assign(static_cast<size_t>(block_.width), Rgba{});
        TileSet* set = &set_;
        pyramid_ = std::make_unique<TilePyramid>(
            block_.zmax, block_.zmin, block_.col0, block_.row0, block_.width, block_.height,
            [set](int z, long x, long y, std::vector<Rgba>&& pixels) {
                // A chart across the 180th meridian runs past the world's
                // east edge: those columns are the west edge's.
                const long across = 1L << z;
                set->add(z, ((x % across) + across) % across, y, std::move(pixels));
            });
        return 0;
    }

    int write_row(int, const unsigned char* pixels) override {
        if (!pyramid_) return -1;
        for (size_t i = 0; i < row_.size(); ++i) row_[i] = palette_[pixels[i]];
        pyramid_->add_row(row_.data());
        return 0;
    }

    int finish() override {
        if (!pyramid_) return -1;
        pyramid_->finish();
        pyramid_.reset();
        return set_.drain() ? 0 : -1;
    }

    // The tile set goes with the run.
    void abandon() override { pyramid_.reset(); }

    const std::string& name() const override { return set_.name(); }

private:
    TileSet& set_;
    TileBlock block_;
    std::vector<Rgba> palette_;
    std::vector<Rgba> row_;
    std::unique_ptr<TilePyramid> pyramid_;
};

}  // namespace

std::unique_ptr<OutputWriter> make_mbtiles_writer(TileSet& set, const TileBlock& block) {
    return std::make_unique<MBTilesWriter>(set, block);
}
