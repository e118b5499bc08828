// A raster source made in memory: a grid, KAP-style header records for its
// palettes, outline and facts, and rows from a function of the pixel. What
// the core does with a chart, without a file.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_source.h"
#include "gctp/gctp.h"
#include "reproject/raster_source.h"

namespace vt {

class FakeSource final : public RasterSource {
public:
    // The colour index of stored pixel (x, y).
    using Pixel = std::function<unsigned char(int x, int y)>;

    FakeSource(Grid grid, std::vector<std::string> records, int depth = 4,
               Pixel pixel = [](int, int) { return 1; })
        : grid_(std::move(grid)), records_(std::move(records)), depth_(depth),
          pixel_(std::move(pixel)) {
        refresh();
    }

    // The records again after a change, and what they say.
    void refresh() {
        colours_ = chart_colour_map(records_, depth_);
        palettes_ = chart_palettes(records_);
        outline_ = chart_outline(records_, kDatelineWestern);
        facts_ = chart_facts(records_);
        refs_.clear();
        std::vector<std::vector<double>> table;
        int n = 0;
        if (read_ref_points(records_, &table, &n) == 0)
            for (size_t k = 0; k < static_cast<size_t>(n); ++k)
                refs_.push_back({table[0][k], table[1][k], table[2][k], table[3][k]});
    }

    Grid& grid_to_change() { return grid_; }
    std::string& path_to_change() { return path_; }
    // As a source without KAP records (a GeoTIFF): its palettes, outline and
    // facts stay as the records gave them.
    void without_records() { no_records_ = true; }
    std::vector<std::string>& records() { return records_; }
    int rows_read() const { return rows_read_; }

    const std::string& path() const override { return path_; }
    const Grid& grid() const override { return grid_; }
    int depth() const override { return depth_; }
    const ColourMap& colours() const override { return colours_; }
    const std::vector<PaletteTable>& palettes() const override { return palettes_; }
    const std::vector<OutlinePoint>& outline() const override { return outline_; }
    const std::vector<ReferencePoint>& reference_points() const override { return refs_; }
    const ChartFacts& facts() const override { return facts_; }
    const std::vector<std::string>& header_records() const override {
        return no_records_ ? none_ : records_;
    }
    const std::string& missing_rows() const override { return missing_; }
    bool read_row(int row, unsigned char* dst) override {
        const int w = grid_.stored_width(), h = grid_.stored_height();
        if (row < 0 || row >= h) return false;
        ++rows_read_;
        for (int x = 0; x < w; ++x) dst[x] = pixel_(x, row);
        dst[w] = 0;
        return true;
    }

private:
    Grid grid_;
    std::vector<std::string> records_, none_;
    bool no_records_ = false;
    int depth_;
    Pixel pixel_;
    std::string path_ = "fake.kap", missing_;
    ColourMap colours_;
    std::vector<PaletteTable> palettes_;
    std::vector<OutlinePoint> outline_;
    std::vector<ReferencePoint> refs_;
    ChartFacts facts_;
    int rows_read_ = 0;
};

// A geographic grid in degrees on WGS 84.
inline Grid geographic_grid(double ulx, double uly, double xsize, double ysize, int ncols,
                            int nrows) {
    Grid g;
    g.system.projcode = GEO;
    g.system.zone = 62;
    g.system.units = DEGREE;
    g.system.datum = 12;
    g.ulx = ulx;
    g.uly = uly;
    g.xsize = xsize;
    g.ysize = ysize;
    g.ncols = ncols;
    g.nrows = nrows;
    return g;
}

}  // namespace vt
