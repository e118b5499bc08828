// A tile set's store as one PMTiles file: the writer keeps the tiles in its
// scratch file (a tile drawn over is read back from there) and writes the
// file, under its temporary, only when the set is finished.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gctp/text.h"
#include "output/pmtiles.h"
#include "output/tile_set.h"
#include "reproject/context.h"

namespace {

class PMTilesStore final : public TileStore {
public:
    int create(const std::string& name, TileFormat format, OutputNaming naming,
               const Context& context) override {
        std::string why;
        if (!writer_.create(name, format, &why, naming)) {
            context.error("Can't open output file %s: %s", shown_name(name).c_str(), why.c_str());
            return -1;
        }
        return 0;
    }
    bool put_tile(int z, long x, long y, const std::vector<uint8_t>& data) override {
        return writer_.put_tile(z, x, y, data);
    }
    bool get_tile(int z, long x, long y, std::vector<uint8_t>* data) override {
        return writer_.get_tile(z, x, y, data);
    }
    bool finish(const std::vector<std::pair<std::string, std::string>>& metadata,
                std::string* why) override {
        return writer_.finish(metadata, why);
    }
    void discard() override { writer_.discard(); }
    const std::string& name() const override { return writer_.name(); }
    std::string last_error() const override { return writer_.last_error(); }

private:
    PMTilesWriter writer_;
};

}  // namespace

std::unique_ptr<TileStore> make_pmtiles_store() { return std::make_unique<PMTilesStore>(); }
