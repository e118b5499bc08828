// A GeoTIFF chart as a raster source: 8-bit palette indices or RGB(A)
// samples, placed exactly by its GeoTIFF tags or a world file, in the system
// its keys name or the context's source system names.
//
// Its colour indices are held in memory (one byte a pixel), made when it is
// opened: a palette image keeps its indices where they fit in 7 bits, else
// the indices it uses are renumbered from 1, and beyond 127 of them, as an
// RGB image, its colours are quantised to 127 (indices 1 to 127; a fully
// transparent pixel is index 0, outside the chart).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reproject/quantise.h"
#include "reproject/raster_source.h"

class GeoTiffSource final : public RasterSource {
public:
    // The file at path; with need_grid one that cannot be placed is refused.
    // nullptr after the context heard why.
    static std::unique_ptr<GeoTiffSource> open(const std::string& path, const Context& context,
                                               bool need_grid = true);

    const std::string& path() const override { return path_; }
    const Grid& grid() const override { return grid_; }
    int depth() const override { return depth_; }
    const ColourMap& colours() const override { return colours_; }
    const std::vector<PaletteTable>& palettes() const override { return palettes_; }
    const std::vector<OutlinePoint>& outline() const override { return outline_; }
    const std::vector<ReferencePoint>& reference_points() const override { return refs_; }
    const ChartFacts& facts() const override { return facts_; }
    const std::vector<std::string>& header_records() const override { return records_; }
    const std::string& missing_rows() const override { return missing_; }
    bool read_row(int row, unsigned char* dst) override;
    bool placed_exactly() const override { return placed_; }
    bool placed() const override { return placed_; }
    std::string why_unplaced() const override { return why_unplaced_; }
    void report(const Context& context) const override;

    // The system's name as the resolver gives it; "" when not placed.
    const std::string& system_name() const { return system_name_; }
    // For an image whose colours were quantised: how far they moved.
    bool quantised() const { return quantised_; }
    const QuantiseError& quantise_error() const { return error_; }
    // The colours the image has (up to 128 counted for RGB).
    long long colours_seen() const { return colours_seen_; }

private:
    GeoTiffSource() = default;
    std::string path_;
    Grid grid_;
    int depth_ = 1;
    ColourMap colours_;
    std::vector<PaletteTable> palettes_;
    std::vector<OutlinePoint> outline_;
    std::vector<ReferencePoint> refs_;
    ChartFacts facts_;
    std::vector<std::string> records_;
    std::string missing_;
    std::vector<unsigned char> indices_;  // width x height
    bool placed_ = false;
    std::string why_unplaced_;
    std::string system_name_;
    bool quantised_ = false;
    QuantiseError error_;
    long long colours_seen_ = 0;
};

// True when the file at path begins as a TIFF does (classic or BigTIFF, either
// byte order). Only a regular file is read.
bool is_tiff_file(const std::string& path);
