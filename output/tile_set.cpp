/*
 * Encodes tiles on a pool of threads and writes them to one file under a temporary name. create()
 * makes the file and starts the threads, add() queues tiles, and work() hands each to store(),
 * which draws it over a tile already at its place, encodes it and writes it. One mutex guards the
 * queue, the busy count, the file and the failure text, while decoding, drawing and encoding run
 * outside it. The first failure is kept and makes finish() drop the output instead of renaming it.
 */
#include "output/tile_set.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "gctp/text.h"
#include "reproject/context.h"

void draw_over(const std::vector<Rgba>& over, std::vector<Rgba>* under) {
    const size_t n = std::min(over.size(), under->size());
    for (size_t i = 0; i < n; ++i) {
        const Rgba s = over[i];
        if (s.a == 255) {
            (*under)[i] = s;
            continue;
        }
        if (s.a == 0) continue;
        Rgba& d = (*under)[i];
        // In units of 255 * 255: the top's share and what shows of the bottom.
        const unsigned top = unsigned{s.a} * 255;
        // With a top alpha of 128 over an opaque pixel, top is 32640, below 32385 and alpha 65025,
        // so red 200 over red 100 gives 150. Fully transparent tops were skipped above, so alpha
        // is at least 255 and the division is never by zero.
        const unsigned below = unsigned{d.a} * (255 - s.a);
        const unsigned alpha = top + below;
        const auto mix = [&](uint8_t a, uint8_t b) {
            return static_cast<uint8_t>((unsigned{a} * top + unsigned{b} * below + alpha / 2) / alpha);
        };
        d = {mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), static_cast<uint8_t>((alpha + 127) / 255)};
    }
}

// The threads must be joined before the members they use go away; destroying a joinable
// std::thread ends the program.
TileSet::~TileSet() { abandon(); }

int TileSet::create(const std::string& name, const std::string& image_format, int threads,
                    bool derived_name, const Context& context) {
    TileFormat format = TileFormat::png;
    if (!tile_format_from_name(image_format, &format)) {
        context.error("Can't make the tile file %s: no tile images of the format %s",
                      shown_name(name).c_str(), shown_name(image_format).c_str());
        return -1;
    }
    return create(name, format, threads, context,
                  derived_name ? OutputNaming::derived : OutputNaming::given);
}

int TileSet::create(const std::string& name, TileFormat format, int threads,
                    const Context& context, OutputNaming naming) {
    format_ = format;
    context_ = &context;
    const int fd = staged_.create(name, naming);
    if (fd < 0) {
        context.error("Can't open output file %s: %s", shown_name(name).c_str(),
                      staged_.failure().c_str());
        return -1;
    }
    // SQLite opens the file by its path; the descriptor only made it (the
    // temporary's lock stays with the staged file).
    close(fd);
    std::string why;
    if (!file_.create(staged_.path(), &why)) {
        context.error("Can't make the tile file %s: %s", shown_name(name).c_str(), why.c_str());
        staged_.discard();
        return -1;
    }
    // At least one encoder, or queued tiles would never be taken. The queue holds four tiles per
    // encoder, so 8 threads let 32 wait.
    threads = std::max(1, threads);
    limit_ = static_cast<size_t>(4 * threads);
    // Started last, so the error returns above leave no thread to join.
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    return 0;
}

void TileSet::add(int z, long x, long y, std::vector<Rgba>&& pixels) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait on a full queue bounds the memory. Once stop_ is set the wait ends and the tile is
    // dropped.
    room_.wait(lock, [this] { return queue_.size() < limit_ || stop_; });
    if (stop_) return;
    queue_.push_back({z, x, y, std::move(pixels)});
    wake_.notify_one();
}

bool TileSet::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: busy_ counts the tiles taken off it but not yet stored.
    idle_.wait(lock, [this] { return (queue_.empty() && busy_ == 0) || workers_.empty(); });
    return failure_.empty();
}

// Takes the mutex itself, so code already holding it, as in store(), sets failure_ directly.
void TileSet::fail(const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = reason;
}

void TileSet::fail_with(std::exception_ptr error) noexcept {
    try {
        // Building this message allocates and can throw; the fallback then records a fixed text,
        // since nothing may leave a noexcept function.
        fail("a tile could not be stored: " + exception_text(error));
    } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_.empty()) failure_ = "out of memory";
    }
}

std::string TileSet::failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

double TileSet::encoder_bytes(int threads) {
    threads = std::max(1, threads);
    // Each tile queued or in an encoder's hands; an encoder also holds the
    // tile an earlier chart left there and the image it makes.
    const double queued = 4.0 * threads + threads;
    // For 4 threads this is 20 tiles queued or in hand plus 8 for the encoders, 28 tiles of 256
    // KiB or 7 MiB. The factor 4 must match limit_ in create().
    return queued * kTileBytes + threads * 2.0 * kTileBytes;
}

void TileSet::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !queue_.empty() || stop_; });
            // Reached with an empty queue only when stopping, so tiles queued before the stop are
            // still stored.
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            // Raised under the same lock as the pop, so drain() can't see an empty queue and no
            // busy encoder while a tile is in hand.
            ++busy_;
            room_.notify_one();
        }
        try {
            store(job);
        } catch (...) {
            // An exception leaving the thread would end the program, and busy_ must still fall
            // below or drain() would wait forever.
            fail_with(std::current_exception());
        }
        std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
        if (queue_.empty() && busy_ == 0) idle_.notify_all();
    }
}

// The lock is released between reading the earlier tile and writing the new one. Two tiles for the
// same place must therefore not be in hand together, or one drawing would be lost: drain() comes
// between them.
bool TileSet::store(Job& job) {
    std::vector<uint8_t> earlier;
    bool drawn_before = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        drawn_before = file_.get_tile(job.z, job.x, job.y, &earlier);
    }
    // An earlier chart's tile here: this one is drawn over it.
    if (drawn_before) {
        std::vector<Rgba> under;
        if (decode_tile(earlier, kTileSize, &under)) {
            draw_over(job.pixels, &under);
            job.pixels = std::move(under);
        }
    }
    const std::vector<uint8_t> bytes = encode_tile(job.pixels, kTileSize, format_);
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes.empty()) {
        if (failure_.empty()) failure_ = "a tile could not be encoded";
        return false;
    }
    if (!file_.put_tile(job.z, job.x, job.y, bytes)) {
        if (failure_.empty()) failure_ = file_.last_error();
        return false;
    }
    // A tile drawn over an earlier one replaced it: no new tile.
    if (!drawn_before && job.z >= 0 && job.z < static_cast<int>(stored_.size()))
        ++stored_[static_cast<size_t>(job.z)];
    // A replacement counts only the difference: 900 bytes over an earlier 700 add 200.
    tile_bytes_ += static_cast<long long>(bytes.size()) -
                   (drawn_before ? static_cast<long long>(earlier.size()) : 0);
    return true;
}

void TileSet::stop_workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that a thread about to wait can't miss the wake-up.
        stop_ = true;
    }
    wake_.notify_all();
    room_.notify_all();
    for (std::thread& t : workers_) t.join();
    // With the list empty, a second call joins nothing, as when finish() fails into abandon() and
    // the destructor follows.
    workers_.clear();
    idle_.notify_all();
}

int TileSet::finish(const std::vector<std::pair<std::string, std::string>>& metadata) {
    drain();
    stop_workers();
    const std::string name = staged_.name();
    // Read without the lock because the threads are joined. Each later step runs only while why is
    // empty, so the first reason is the one reported.
    std::string why = failure_;
    if (why.empty() && !file_.put_metadata(metadata)) why = file_.last_error();
    if (why.empty()) file_.close(&why);
    if (why.empty()) {
        // create() closed its descriptor, so the completed file is opened again to be synced,
        // before the commit gives it its name.
        const int fd = open(staged_.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || staged_.sync(fd) != 0) why = std::strerror(errno);
        if (fd >= 0) close(fd);
    }
    if (why.empty() && staged_.commit() != 0) why = std::strerror(errno);
    if (!why.empty()) {
        if (context_)
            context_->error("Write failure finishing %s: %s", shown_name(name).c_str(), why.c_str());
        abandon();
        return -1;
    }
    return 0;
}

void TileSet::abandon() {
    // The threads use file_, so they end before it is discarded.
    stop_workers();
    file_.discard();
    staged_.discard();
}
