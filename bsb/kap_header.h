// The KAP header record: what the KAP reader holds of an open chart file
// besides its grid and palette. Private to the reader (bsb/) and the KAP
// writer (output/kap*); everything else knows a chart by its Grid and its
// RasterSource.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// An allocator whose resize leaves new bytes uninitialised: the decoder
// writes every byte of the whole-raster block itself, so zeroing it first
// would only cost a pass over the memory.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

struct KapHeader {
    FILE* file = nullptr;           // the open chart
    int mode = 0;                   // colour depth d, 1..7
    long index_offset = 0;          // file offset of the row index; 0 when not used
    std::vector<std::string> lines; // header records, each keeps its CR LF
    int ost = 1;                    // rows per row-index entry
    // Where each index group's first row starts in the file: from the
    // chart's own row index, or, when that is missing or damaged, found by
    // passing over the rows (then one entry per row, ost 1, and index_note
    // says what was wrong with the index). rows_whole stored rows are in the
    // file: fewer than the stored height when it is cut short or a row is
    // damaged, and cut_note then says where.
    std::vector<long> row_starts;
    long rows_end = 0;              // the offset after the last whole row
    std::string index_note;
    int rows_whole = 0;
    std::string cut_note;
    unsigned char color_mask = 0;
    float version = 0.0f;
    // One stored row, for reading a skewed chart in its turned frame.
    std::vector<unsigned char> skew_row;
    // Whole raster in memory: decoded rows (one block) or the coded file.
    std::vector<unsigned char, UninitAllocator<unsigned char>> image_block;
    std::vector<unsigned char*> image_rows;
    std::vector<unsigned char> image_bytes;
    int compressed = 0;
    int image_loaded = 0;
    int preread_failed = 0;
    long image_pos = 0;
    // A scratch row of the stored width.
    std::vector<unsigned char> row_buf;

    int num_lines() const { return static_cast<int>(lines.size()); }
};
