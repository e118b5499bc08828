// Decoded rows of a source for one conversion, as it first needs them, the
// least recently used dropped. An output row reaches across a band of stored
// rows that moves down the raster with the output rows, so only that band
// needs to be held at any time.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class RasterSource;

// A row may be read up to this many bytes past its end (bytes of no
// meaning), for loads of many pixels at once.
constexpr size_t kCachedRowSlack = 32;

class RowCache {
public:
    explicit RowCache(RasterSource& source);
    RowCache(const RowCache&) = delete;
    RowCache& operator=(const RowCache&) = delete;

    // Stored row `row` (width + 1 bytes, unset pixels 0), or nullptr outside
    // the raster. Rows are decoded as first asked for and kept while room
    // lasts; room grows when dropped rows are asked for again, up to the
    // whole raster. The pointer holds until the next call. Throws
    // std::bad_alloc when the room it grows to cannot be had.
    const unsigned char* get(int row);
    // Holds the room to at most `rows` rows (the memory planned for the
    // conversion): a band wider than that is decoded again as it is asked for.
    void limit(int rows);
    // The rows held: entry r is stored row r's bytes while the cache holds
    // it, else null (get then decodes it). The table stays in place while
    // the cache lives; a row it holds stays until a get call drops it.
    const unsigned char* const* held() const { return held_.data(); }
    int rows() const { return rows_; }
    int width() const { return width_; }

private:
    struct Slot {
        unsigned char* bytes = nullptr;  // in one of the blocks
        int row = -1;
    };
    RasterSource& source_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;  // rows, allocated a few at a time
    int rows_ = 0, width_ = 0;
    size_t stride_ = 0;
    std::vector<const unsigned char*> held_;  // per stored row: its bytes, or null
    std::vector<unsigned char> decoded_;      // per stored row: decoded at least once
    std::vector<Slot> slots_;
    size_t room_ = 0;
    size_t room_limit_ = 0;  // the most rows the room grows to
    size_t filled_ = 0;     // slots holding a row
    size_t next_out_ = 0;   // the slot given up next: the one filled longest ago
    size_t redecoded_ = 0;  // rows decoded again since room last grew
};
