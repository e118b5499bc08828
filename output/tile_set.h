// A set of map tiles being written into one store (an MBTiles file, a folder
// of images): tiles arrive from one chart after another, are encoded on
// every processor, and are drawn over a tile an earlier chart left at the
// same place (charts come smallest scale first, so the larger scale ends on
// top inside its own coverage).
// The store lives under a temporary name until finish() renames it.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/mbtiles.h"
#include "output/staged.h"
#include "output/tile_codec.h"
#include "output/tile_pyramid.h"
#include "reproject/raster_sink.h"

// `over` drawn on top of `under` (the usual "over" of two RGBA images).
void draw_over(const std::vector<Rgba>& over, std::vector<Rgba>* under);

// Where a tile set's encoded tiles are kept: an MBTiles file, a folder of
// images. It lives under a temporary name until finish() gives it its own.
// Called under the tile set's lock, one call at a time.
class TileStore {
public:
    virtual ~TileStore() = default;
    // The temporary for name; 0, or -1 after an error line.
    virtual int create(const std::string& name, TileFormat format, OutputNaming naming,
                       const Context& context) = 0;
    // Tile row y counts from the north.
    virtual bool put_tile(int z, long x, long y, const std::vector<uint8_t>& data) = 0;
    // false when the tile is not stored (or on failure).
    virtual bool get_tile(int z, long x, long y, std::vector<uint8_t>* data) = 0;
    // The metadata, then everything forced to the disk and renamed; false
    // with *why (the temporary stays for discard()).
    virtual bool finish(const std::vector<std::pair<std::string, std::string>>& metadata,
                        std::string* why) = 0;
    // Drops the temporary; an earlier output of the name stays.
    virtual void discard() = 0;
    virtual const std::string& name() const = 0;
    // Why the last put_tile failed.
    virtual std::string last_error() const = 0;
};

// The MBTiles file's store.
std::unique_ptr<TileStore> make_mbtiles_store();
// The PMTiles file's store.
std::unique_ptr<TileStore> make_pmtiles_store();

class TileSet final : public TileSetSink {
public:
    TileSet() : store_(make_mbtiles_store()) {}
    explicit TileSet(std::unique_ptr<TileStore> store) : store_(std::move(store)) {}
    ~TileSet() override;
    TileSet(const TileSet&) = delete;
    TileSet& operator=(const TileSet&) = delete;

    // The file for name and `threads` encoders; 0, or -1 after an error line.
    int create(const std::string& name, TileFormat format, int threads, const Context& context,
               OutputNaming naming = OutputNaming::given, const TileLook& look = {});
    int create(const std::string& name, const std::string& image_format, int threads,
               bool derived_name, const TileLook& look, const Context& context) override;
    std::unique_ptr<RasterSink> chart(const TileBlock& block, const ColourMap& colours) override;
    // A finished tile (row y from the north) of side tile_size; waits while
    // the encoders are far behind. Safe to call from one thread at a time.
    void add(int z, long x, long y, std::vector<Rgba>&& pixels, int tile_size = kTileSize);
    // Waits until every tile added so far is in the file; false when one
    // could not be written (the reason is kept for finish).
    bool drain();
    // The metadata, then the file completed, forced to the disk and given
    // its name; 0, or -1 after an error line (the file is then dropped).
    int finish(const std::vector<std::pair<std::string, std::string>>& metadata) override;
    // Drops the file: the temporary goes, an earlier file of the name stays.
    void abandon() override;

    // Ends the set's tiles with a reason (the first one given is kept):
    // drain() and finish() then fail.
    void fail(const std::string& reason);
    // fail() with what was thrown; itself throws nothing.
    void fail_with(std::exception_ptr error) noexcept;
    // Why a tile could not be stored; empty while every one was.
    std::string failure() override;
    double planned_bytes(const TileBlock& block, int threads) const override;

    // The most memory the encoders take with their queue (bytes; a plan).
    static double encoder_bytes(int threads, int tile_size = kTileSize);

    const std::string& name() const override { return store_->name(); }
    TileFormat format() const { return format_; }
    // Tiles stored, per zoom level, and the bytes of their images; read
    // when drained.
    const std::array<long long, 32>& stored() const override { return stored_; }
    long long tile_bytes() const override { return tile_bytes_; }

private:
    struct Job {
        int z;
        long x, y;
        std::vector<Rgba> pixels;
        int tile_size = kTileSize;
    };
    void work();
    bool store(Job& job);
    void stop_workers();

    std::unique_ptr<TileStore> store_;
    const Context* context_ = nullptr;
    TileFormat format_ = TileFormat::png;
    TileLook look_;
    std::mutex mutex_;        // the queue, the counts and the file
    std::condition_variable wake_, room_, idle_;
    std::deque<Job> queue_;
    size_t limit_ = 8;
    int busy_ = 0;
    bool stop_ = false;
    std::string failure_;
    std::array<long long, 32> stored_{};
    long long tile_bytes_ = 0;
    std::vector<std::thread> workers_;
};
