// A chart written to a temporary file and opened, with the reader's messages
// captured.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bsb/bsb.h"
#include "support/test_support.h"

namespace kaptest {

struct OpenedChart {
    vt::TempDir dir;
    std::string path;
    BSBimage image;
    int status = -1;
    std::string out, err;  // standard output and error of the opening

    explicit OpenedChart(const std::string& bytes, const std::string& name = "chart.kap")
        : path(dir.file(name)) {
        vt::write_file(path, bytes);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        status = BSB_open(path, &image);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
    }
    ~OpenedChart() { BSB_close(&image); }
    OpenedChart(const OpenedChart&) = delete;
    OpenedChart& operator=(const OpenedChart&) = delete;

    BSBhdr& hdr() { return *image.hdr; }
};

// Reads a stored row through the given reader into a fresh buffer filled
// with fill first; the returned vector holds width bytes.
inline std::vector<uint8_t> stored_row(unsigned char* (*reader)(int, unsigned char*, BSBimage*),
                                       int row, BSBimage* image, uint8_t fill = 0) {
    int width = image->hdr->skewed ? image->hdr->raw_width : image->width;
    std::vector<uint8_t> buf(static_cast<size_t>(width) + 1, fill);
    testing::internal::CaptureStderr();
    unsigned char* p = reader(row, buf.data(), image);
    testing::internal::GetCapturedStderr();
    if (!p) return {};
    return std::vector<uint8_t>(p, p + width);
}

// A stored row from a conversion's row cache of the image (width bytes),
// empty when there is none.
inline std::vector<uint8_t> cached_row(int row, BSBRowCache* cache, const BSBimage* image) {
    const int width = image->hdr->skewed ? image->hdr->raw_width : image->width;
    const unsigned char* p = BSB_get_cached_row(row, cache);
    if (!p) return {};
    return std::vector<uint8_t>(p, p + width);
}

}  // namespace kaptest
