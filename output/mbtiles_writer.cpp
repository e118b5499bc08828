// One chart's map tiles into the run's tile set: each output row (palette
// indices, 0 where the chart has nothing) becomes a row of RGBA pixels of the
// highest zoom level, and the pyramid makes the levels below from it. The
// pyramid runs on a thread of its own, so that the conversion's thread only
// resamples; the tile set encodes on every processor.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "output/tile_set.h"
#include "reproject/context.h"
#include "reproject/raster_source.h"

namespace {

// Rows waiting for the pyramid: enough to ride out a band of tiles being cut.
constexpr size_t kRowsQueued = 64;

class MBTilesWriter final : public RasterSink {
public:
    MBTilesWriter(TileSet& set, const TileBlock& block, const ColourMap& colours)
        : set_(set), block_(block) {
        // Index 0 is no colour of the chart's: it stays transparent.
        palette_.assign(256, Rgba{});
        const size_t n = std::min({static_cast<size_t>(std::max(colours.ncolors, 0)),
                                   colours.red.size(), colours.green.size(), colours.blue.size(),
                                   palette_.size()});
        for (size_t i = 1; i < n; ++i)
            palette_[i] = {colours.red[i], colours.green[i], colours.blue[i], 255};
    }
    ~MBTilesWriter() override { stop(); }

    SinkOpen open(const SinkRequest& request) override {
        context_ = request.context;
        TileSet* set = &set_;
        try {
            pyramid_ = std::make_unique<TilePyramid>(
            block_.zmax, block_.zmin, block_.col0, block_.row0, block_.width, block_.height,
                [set](int z, long x, long y, std::vector<Rgba>&& pixels) {
                    // A chart across the 180th meridian runs past the world's
                    // east edge: those columns are the west edge's.
                    const long across = 1L << z;
                    set->add(z, ((x % across) + across) % across, y, std::move(pixels));
                });
        } catch (const std::bad_alloc&) {
            pyramid_.reset();
            say_no_memory();
            return SinkOpen::failed;
        }
        thread_ = std::thread([this] { draw(); });
        return SinkOpen::opened;
    }

    int write_row(int, const unsigned char* pixels) override {
        if (!pyramid_) return -1;
        std::vector<unsigned char> row;
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return rows_.size() < kRowsQueued || no_memory_; });
        if (no_memory_) {
            lock.unlock();
            abandon();
            say_no_memory();
            return -1;
        }
        if (!spare_.empty()) {
            row = std::move(spare_.back());
            spare_.pop_back();
        }
        row.assign(pixels, pixels + block_.width);
        rows_.push_back(std::move(row));
        ready_.notify_one();
        return 0;
    }

    int finish() override {
        if (!pyramid_) return -1;
        stop();
        bool made = !no_memory_;
        if (made) {
            try {
                pyramid_->finish();
            } catch (const std::bad_alloc&) {
                made = false;
            }
        }
        pyramid_.reset();
        if (!made) {
            say_no_memory();
            return -1;
        }
        return set_.drain() ? 0 : -1;
    }

    // The tile set goes with the run.
    void abandon() override {
        stop();
        pyramid_.reset();
    }

    const std::string& name() const override { return set_.name(); }

private:
    // The pyramid's thread: rows in order, as RGBA. A level's band of tiles
    // that does not fit in memory ends the chart's tiles.
    void draw() {
        try {
            draw_rows();
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> lock(mutex_);
            no_memory_ = true;
            rows_.clear();
            room_.notify_one();
        }
    }

    void draw_rows() {
        std::vector<Rgba> rgba(static_cast<size_t>(block_.width));
        for (;;) {
            std::vector<unsigned char> row;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !rows_.empty() || done_; });
                if (rows_.empty()) return;
                row = std::move(rows_.front());
                rows_.pop_front();
            }
            for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = palette_[row[i]];
            pyramid_->add_row(rgba.data());
            std::lock_guard<std::mutex> lock(mutex_);
            spare_.push_back(std::move(row));
            room_.notify_one();
        }
    }

    // Lets the thread take every row given, then ends it.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }

    void say_no_memory() {
        if (said_no_memory_ || !context_) return;
        said_no_memory_ = true;
        context_->error("Not enough memory for the tiles of this chart (%d by %d pixels at level %d)",
                        block_.width, block_.height, block_.zmax);
    }

    TileSet& set_;
    TileBlock block_;
    const Context* context_ = nullptr;
    bool no_memory_ = false;  // the pyramid's thread could not go on
    bool said_no_memory_ = false;
    std::vector<Rgba> palette_;
    std::unique_ptr<TilePyramid> pyramid_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::vector<unsigned char>> rows_;
    std::vector<std::vector<unsigned char>> spare_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<RasterSink> TileSet::chart(const TileBlock& block, const ColourMap& colours) {
    return std::make_unique<MBTilesWriter>(*this, block, colours);
}
