// A raster to convert, whatever file it came from: its grid, its palettes
// and outline, what it says of itself, and its rows. The KAP reader is one
// (bsb/kap_source.h); a source registry (bsb/sources.h) opens the right one
// for a file.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "reproject/grid.h"

class Context;

// One palette's entries: index -> (r, g, b), -1 where the palette has none.
struct PaletteTable {
    std::string key;  // "RGB", "DAY", "DSK", "NGT", "NGR", "GRY", "PRC", "PRG"
    std::vector<std::array<int, 3>> entries;
    bool has(int index) const {
        return index >= 0 && static_cast<size_t>(index) < entries.size() &&
               entries[static_cast<size_t>(index)][0] >= 0;
    }
};

// The colours the raster's indices are shown in (2^depth + 1 entries, index
// 0 white unless given), with the indices any palette entry gives, and the
// range of them: the lowest and highest given (200 and 0 with none) and
// the count of given entries plus one.
struct ColourMap {
    std::vector<unsigned char> red, green, blue;
    std::vector<bool> given;
    int ncolors = 0;
    int color_min = 200;
    int color_max = 0;
};

// A position of the chart's outline or of a reference point, on WGS 84
// (the chart's positions less its datum offset, moved as the date-line
// option says), in degrees.
struct OutlinePoint {
    double lat = 0.0, lon = 0.0;
};
struct ReferencePoint {
    double col = 0.0, row = 0.0;  // pixel of the stored raster
    double lat = 0.0, lon = 0.0;
};

// What a chart says of itself.
struct ChartFacts {
    std::string name, number, edition, rights;
    double scale = 0.0;  // 1:scale; 0 when not given
    // The nominal pixel on the ground (metres); 0 when not given.
    double pixel_x_m = 0.0, pixel_y_m = 0.0;
};

class RasterSource {
public:
    virtual ~RasterSource() = default;

    // The file it was read from.
    virtual const std::string& path() const = 0;
    // Where its pixels lie; the stored raster is grid().stored_width() by
    // stored_height() colour indices.
    virtual const Grid& grid() const = 0;
    // Bits per colour index.
    virtual int depth() const = 0;
    virtual const ColourMap& colours() const = 0;
    // Every palette it carries, in the order it gives them.
    virtual const std::vector<PaletteTable>& palettes() const = 0;
    // What it covers, in order; fewer than 3 points: the raster's edge.
    virtual const std::vector<OutlinePoint>& outline() const = 0;
    virtual const std::vector<ReferencePoint>& reference_points() const = 0;
    virtual const ChartFacts& facts() const = 0;
    // Its KAP header records (each with its CR LF), for a KAP output made
    // from it; empty for a source without them.
    virtual const std::vector<std::string>& header_records() const = 0;
    // Why some of its rows cannot be read (a file cut short); "" when all can.
    virtual const std::string& missing_rows() const = 0;
    // Stored row `row` into dst: stored_width() + 1 bytes, the last, and any
    // pixel the row does not set, 0. False outside the raster. One thread
    // at a time.
    virtual bool read_row(int row, unsigned char* dst) = 0;
    // False for a raster opened for a look that could not be placed (its
    // grid then only has its size); why_unplaced() says why ("" when
    // nothing was said).
    virtual bool placed() const { return true; }
    virtual std::string why_unplaced() const { return ""; }
    // The bytes of its raster held coded in memory, each row decoded from
    // there as it is read; -1 when rows are decoded from the file.
    virtual double coded_bytes() const { return -1.0; }
    // What a conversion should hear of how the raster was read and placed
    // (a rebuilt row index, a refitted grid).
    virtual void report(const Context& context) const { (void)context; }
};
