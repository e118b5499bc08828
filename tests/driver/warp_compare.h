// Our TIFF outputs against gdalwarp's drawing of the same chart onto the
// same grid, colours as GDAL reads both files: how many of gdalwarp's chart
// pixels have our colour within a pixel, and how gdalwarp's own extent and
// pixel count compare with ours.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "loop_support.h"

namespace warpcmp {

// A palette TIFF read back: one index a pixel and each index's colour.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> index;
    std::vector<std::array<uint8_t, 3>> colours;
    uint8_t at(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
};

inline bool read_palette_tiff(const std::string& path, Image* image) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 1;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    bool ok = bits == 8 && spp == 1 && TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue);
    if (ok) {
        image->width = static_cast<int>(w);
        image->height = static_cast<int>(h);
        image->index.resize(static_cast<size_t>(w) * h);
        // The top byte: whether the map scales by 256 or by 257.
        for (int i = 0; i < 256; ++i)
            image->colours.push_back({static_cast<uint8_t>(red[i] >> 8),
                                      static_cast<uint8_t>(green[i] >> 8),
                                      static_cast<uint8_t>(blue[i] >> 8)});
        for (uint32_t y = 0; y < h && ok; ++y)
            ok = TIFFReadScanline(tif, image->index.data() + static_cast<size_t>(y) * w, y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// An output grid: pixel centres from the world file, the size from the TIFF.
struct Grid {
    double ulx = 0, uly = 0, xsize = 0, ysize = 0;
    int width = 0, height = 0;
    double west() const { return ulx - xsize / 2; }
    double north() const { return uly - ysize / 2; }
    double east() const { return west() + width * xsize; }
    double south() const { return north() + height * ysize; }
};

inline Grid grid_of(const std::string& tif, const Image& image) {
    std::istringstream in(vt::read_file(tif + "w"));
    double v[6] = {};
    for (double& x : v) in >> x;
    return {v[4], v[5], v[0], v[3], image.width, image.height};
}

inline std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", v);
    return text;
}

// gdalwarp of the chart onto the grid, nearest neighbour, 255 outside.
inline vt::RunResult warp_onto(const std::string& chart, const std::string& srs, const Grid& g,
                               const std::string& out) {
    return vt::run_program({"/usr/bin/gdalwarp", "-q", "-overwrite", "-t_srs", srs, "-r", "near",
                            "-dstnodata", "255", "-te", number(g.west()), number(g.south()),
                            number(g.east()), number(g.north()), "-ts", std::to_string(g.width),
                            std::to_string(g.height), chart, out});
}

// Of gdalwarp's chart pixels (those not 255), outside the corner our warning
// stamp covers, how many have their colour in ours at the same place or one
// pixel away (index 0, the background, matches nothing).
struct Agreement {
    long chart_pixels = 0, matched = 0;
    double fraction() const { return chart_pixels ? double(matched) / chart_pixels : 0.0; }
};

inline Agreement agreement(const Image& ours, const Image& gdal, int within = 1) {
    Agreement a;
    if (ours.width != gdal.width || ours.height != gdal.height) return a;
    for (int y = 0; y < gdal.height; ++y) {
        for (int x = 0; x < gdal.width; ++x) {
            if (x < 1015 && y < 89) continue;
            const uint8_t v = gdal.at(x, y);
            if (v == 255) continue;
            ++a.chart_pixels;
            bool found = false;
            for (int dy = -within; dy <= within && !found; ++dy) {
                for (int dx = -within; dx <= within && !found; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= ours.width || yy >= ours.height) continue;
                    const uint8_t o = ours.at(xx, yy);
                    found = o != 0 && ours.colours[o] == gdal.colours[v];
                }
            }
            a.matched += found;
        }
    }
    return a;
}

// The share of our pixels that hold the chart (not the background 0).
inline double chart_share(const Image& ours) {
    long n = 0;
    for (uint8_t v : ours.index) n += v != 0;
    return ours.index.empty() ? 0.0 : double(n) / double(ours.index.size());
}

// gdalwarp's own output grid for the chart: at our pixel size when given,
// else at the size gdalwarp picks; no pixels are drawn (a VRT). The REF
// points are fitted as this program fits them, by one affine grid (-order
// 1): gdalwarp's default polynomial of a higher order bends the raster's far
// edges where no REF point holds it (4 to 7 pixels on 12205_12).
inline bool gdal_own_grid(const std::string& chart, const std::string& srs, const Grid* at,
                          vt::TempDir& dir, Grid* g) {
    const std::string vrt = dir.file("own.vrt");
    std::vector<std::string> argv{"/usr/bin/gdalwarp", "-q", "-overwrite", "-of", "VRT", "-t_srs",
                                  srs, "-r", "near", "-order", "1"};
    if (at) argv.insert(argv.end(), {"-tr", number(at->xsize), number(-at->ysize)});
    argv.insert(argv.end(), {chart, vrt});
    if (vt::run_program(argv).status != 0) return false;
    const looptest::GdalInfo info = looptest::gdal_info(vrt);
    if (!info.ok || !info.has_geotransform) return false;
    g->xsize = info.gt[1];
    g->ysize = info.gt[5];
    g->ulx = info.gt[0] + g->xsize / 2;
    g->uly = info.gt[3] + g->ysize / 2;
    g->width = info.width;
    g->height = info.height;
    return true;
}

}  // namespace warpcmp
