#include "reproject/row_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "reproject/raster_source.h"

namespace {

// Rows kept at first; a chart turned against its output needs more, and gets
// them as it asks for dropped rows again.
constexpr size_t kFirstRowRoom = 256;
constexpr size_t kRowsPerBlock = 64;

}  // namespace

RowCache::RowCache(RasterSource& source) : source_(source) {
    const Grid& g = source.grid();
    rows_ = std::max(g.stored_height(), 0);
    width_ = std::max(g.stored_width(), 0);
    stride_ = static_cast<size_t>(width_) + 1;
    held_.assign(static_cast<size_t>(rows_), nullptr);
    decoded_.assign(static_cast<size_t>(rows_), 0);
    room_limit_ = static_cast<size_t>(rows_);
    room_ = std::min<size_t>(kFirstRowRoom, room_limit_);
}

void RowCache::limit(int rows) {
    room_limit_ = std::clamp<size_t>(static_cast<size_t>(std::max(rows, 1)), 1,
                                     static_cast<size_t>(std::max(rows_, 1)));
    room_ = std::min(room_, std::max(room_limit_, slots_.size()));
}

const unsigned char* RowCache::get(int row) {
    if (row < 0 || row >= rows_) return nullptr;
    const size_t r = static_cast<size_t>(row);
    if (held_[r]) return held_[r];
    // Dropped rows asked for again: the band is wider than the room.
    if (decoded_[r] && ++redecoded_ > room_ / 8 && room_ < room_limit_) {
        room_ = std::min(room_ * 2, room_limit_);
        redecoded_ = 0;
    }
    // Rows the band needs and memory cannot give are out of memory: a room
    // held below the band would decode every row again for every output row.
    if (filled_ == slots_.size() && slots_.size() < room_) {
        const size_t n = std::min<size_t>(kRowsPerBlock, room_ - slots_.size());
        auto block = std::make_unique_for_overwrite<unsigned char[]>(n * stride_ + kCachedRowSlack);
        std::memset(block.get() + n * stride_, 0, kCachedRowSlack);
        slots_.reserve(slots_.size() + n);
        blocks_.reserve(blocks_.size() + 1);
        for (size_t i = 0; i < n; ++i) slots_.push_back({block.get() + i * stride_, -1});
        blocks_.push_back(std::move(block));
    }
    // Slots not yet used are taken first; then the one filled longest ago.
    size_t s = 0;
    if (filled_ < slots_.size()) {
        s = filled_++;
    } else {
        s = next_out_ % slots_.size();
        next_out_ = s + 1;
    }
    Slot& slot = slots_[s];
    if (slot.row >= 0) held_[static_cast<size_t>(slot.row)] = nullptr;
    if (!source_.read_row(row, slot.bytes)) std::memset(slot.bytes, 0, stride_);
    slot.row = row;
    held_[r] = slot.bytes;
    decoded_[r] = 1;
    return held_[r];
}
