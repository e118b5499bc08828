// One chart's map tiles into the run's tile set: each output row (palette
// indices, 0 where the chart has nothing) becomes a row of RGBA pixels of the
// highest zoom level, and the pyramid makes the levels below from it. The
// pyramid runs on a thread of its own, so that the conversion's thread only
// resamples; the tile set encodes on every processor.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "output/tile_set.h"
#include "reproject/context.h"
#include "reproject/raster_source.h"

namespace {

// Rows waiting for the pyramid: enough to ride out a band of tiles being cut,
// but no more than so many bytes of rows, however wide.
constexpr size_t kRowsQueued = 64;
constexpr size_t kQueuedBytes = size_t{16} << 20;
constexpr size_t kFewestRowsQueued = 2;

size_t rows_queued(int width) {
    return std::clamp(kQueuedBytes / static_cast<size_t>(std::max(width, 1)), kFewestRowsQueued,
                      kRowsQueued);
}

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
        (void)request;
        TileSet* set = &set_;
        pyramid_ = std::make_unique<TilePyramid>(
            block_.zmax, block_.zmin, block_.col0, block_.row0, block_.width, block_.height,
            [set](int z, long x, long y, std::vector<Rgba>&& pixels) {
                // A chart across the 180th meridian runs past the world's
                // east edge: those columns are the west edge's.
                const long across = 1L << z;
                set->add(z, ((x % across) + across) % across, y, std::move(pixels));
            });
        queued_ = rows_queued(block_.width);
        thread_ = std::thread([this] { draw(); });
        return SinkOpen::opened;
    }

    int write_row(int, const unsigned char* pixels) override {
        if (!pyramid_) return -1;
        std::vector<unsigned char> row;
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return rows_.size() < queued_ || failed_; });
        if (failed_) return -1;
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
        if (!failed_) {
            try {
                pyramid_->finish();
            } catch (...) {
                fail(std::current_exception());
            }
        }
        pyramid_.reset();
        return set_.drain() && !failed_ ? 0 : -1;
    }

    // The tile set goes with the run.
    void abandon() override {
        stop();
        pyramid_.reset();
    }

    const std::string& name() const override { return set_.name(); }

private:
    // The pyramid's thread: rows in order, as RGBA. What it throws ends the
    // chart's tiles, and the set's.
    void draw() {
        try {
            draw_rows();
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            fail(std::current_exception());
            room_.notify_all();
        }
    }

    void fail(std::exception_ptr error) noexcept {
        failed_ = true;
        set_.fail_with(error);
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

    TileSet& set_;
    TileBlock block_;
    std::vector<Rgba> palette_;
    std::unique_ptr<TilePyramid> pyramid_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::vector<unsigned char>> rows_;
    std::vector<std::vector<unsigned char>> spare_;
    size_t queued_ = kRowsQueued;
    bool done_ = false;
    bool failed_ = false;  // the pyramid's thread failed; under mutex_ while it runs
};

}  // namespace

std::unique_ptr<RasterSink> TileSet::chart(const TileBlock& block, const ColourMap& colours) {
    return std::make_unique<MBTilesWriter>(*this, block, colours);
}

double TileSet::planned_bytes(const TileBlock& block, int threads) const {
    const double width = std::max(block.width, 0);
    // Rows queued and the one converted to RGBA; the pyramid; the encoders.
    return static_cast<double>(rows_queued(block.width) + 1) * width + width * sizeof(Rgba) +
           TilePyramid::planned_bytes(block.zmax, block.zmin, block.col0, block.row0, block.width,
                                      block.height) +
           encoder_bytes(threads);
}
