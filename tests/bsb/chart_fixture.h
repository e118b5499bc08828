// A chart written to a temporary file and opened, with the reader's messages
// kept.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "reproject/raster_source.h"
#include "reproject/row_cache.h"
#include "support/said.h"
#include "support/test_support.h"

namespace kaptest {

struct OpenedChart {
    vt::TempDir dir;
    std::string path;
    BSBimage image;
    int status = -1;
    std::string out, err;  // standard output, and what the opening said
    std::string read;      // what reads of the chart said since

    explicit OpenedChart(const std::string& bytes, const std::string& name = "chart.kap",
                         const ConversionOptions& options = {})
        : path(dir.file(name)) {
        vt::write_file(path, bytes);
        vt::Said said(options);
        testing::internal::CaptureStdout();
        status = BSB_open(path, &image, said.context);
        out = testing::internal::GetCapturedStdout();
        err = said.text;
        image.context.diagnostics = [this](Severity, const std::string& line) {
            read += line + "\n";
        };
    }
    ~OpenedChart() { BSB_close(&image); }
    OpenedChart(const OpenedChart&) = delete;
    OpenedChart& operator=(const OpenedChart&) = delete;

    KapHeader& hdr() { return *image.hdr; }
};

// An open chart's rows as a conversion's row cache reads them.
class ImageRows final : public RasterSource {
public:
    explicit ImageRows(BSBimage& image) : image_(image) {}
    const std::string& path() const override { return none_; }
    const Grid& grid() const override { return image_.grid; }
    int depth() const override { return BSB_depth(image_); }
    const ColourMap& colours() const override { return colours_; }
    const std::vector<PaletteTable>& palettes() const override { return palettes_; }
    const std::vector<OutlinePoint>& outline() const override { return outline_; }
    const std::vector<ReferencePoint>& reference_points() const override { return refs_; }
    const ChartFacts& facts() const override { return facts_; }
    const std::vector<std::string>& header_records() const override { return BSB_records(image_); }
    const std::string& missing_rows() const override { return BSB_cut_note(image_); }
    bool read_row(int row, unsigned char* dst) override { return BSB_decode_row(&image_, row, dst); }

private:
    BSBimage& image_;
    std::string none_;
    ColourMap colours_;
    std::vector<PaletteTable> palettes_;
    std::vector<OutlinePoint> outline_;
    std::vector<ReferencePoint> refs_;
    ChartFacts facts_;
};

// Reads a stored row through the given reader into a fresh buffer filled
// with fill first; the returned vector holds width bytes.
inline std::vector<uint8_t> stored_row(unsigned char* (*reader)(int, unsigned char*, BSBimage*),
                                       int row, BSBimage* image, uint8_t fill = 0) {
    int width = image->grid.skewed ? image->grid.raw_width : image->width;
    std::vector<uint8_t> buf(static_cast<size_t>(width) + 1, fill);
    const DiagnosticsCallback said = image->context.diagnostics;
    image->context.diagnostics = nullptr;
    unsigned char* p = reader(row, buf.data(), image);
    image->context.diagnostics = said;
    if (!p) return {};
    return std::vector<uint8_t>(p, p + width);
}

// A stored row from a conversion's row cache of the image (width bytes),
// empty when there is none.
inline std::vector<uint8_t> cached_row(int row, RowCache& cache, const BSBimage* image) {
    const int width = image->grid.skewed ? image->grid.raw_width : image->width;
    const unsigned char* p = cache.get(row);
    if (!p) return {};
    return std::vector<uint8_t>(p, p + width);
}

}  // namespace kaptest
