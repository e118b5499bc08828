// Our TIFF outputs against gdalwarp's drawing of the same chart onto the
// same grid, colours as GDAL reads both files: how many of gdalwarp's chart
// pixels have our colour within a pixel, and how gdalwarp's own extent and
// pixel count compare with ours.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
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

// How far gdalwarp draws the chart from where we draw it, in output pixels
// (x right, y down): the shift of our image that best matches gdalwarp's,
// from the share of exactly equal colours at shifts of up to 2 pixels each
// way (a quadratic through the 25 shares, every third pixel counted).
inline bool drawing_offset(const Image& ours, const Image& gdal, double* dx, double* dy) {
    if (ours.width != gdal.width || ours.height != gdal.height) return false;
    // Normal equations of v = a + b x + c y + d x^2 + e y^2 + f x y.
    double m[6][7] = {};
    for (int sy = -2; sy <= 2; ++sy) {
        for (int sx = -2; sx <= 2; ++sx) {
            long n = 0, same = 0;
            for (int y = 2; y < gdal.height - 2; y += 3) {
                for (int x = 2; x < gdal.width - 2; x += 3) {
                    if (x < 1017 && y < 91) continue;
                    const uint8_t v = gdal.at(x, y);
                    if (v == 255) continue;
                    ++n;
                    const uint8_t o = ours.at(x + sx, y + sy);
                    same += o != 0 && ours.colours[o] == gdal.colours[v];
                }
            }
            if (n == 0) return false;
            const double share = double(same) / n;
            const double row[6] = {1.0, double(sx), double(sy), double(sx * sx), double(sy * sy),
                                   double(sx * sy)};
            for (int i = 0; i < 6; ++i) {
                for (int j = 0; j < 6; ++j) m[i][j] += row[i] * row[j];
                m[i][6] += row[i] * share;
            }
        }
    }
    for (int i = 0; i < 6; ++i) {
        int pivot = i;
        for (int k = i + 1; k < 6; ++k)
            if (std::fabs(m[k][i]) > std::fabs(m[pivot][i])) pivot = k;
        for (int j = 0; j < 7; ++j) std::swap(m[i][j], m[pivot][j]);
        for (int k = 0; k < 6; ++k) {
            if (k == i) continue;
            const double f = m[k][i] / m[i][i];
            for (int j = 0; j < 7; ++j) m[k][j] -= f * m[i][j];
        }
    }
    double c[6];
    for (int i = 0; i < 6; ++i) c[i] = m[i][6] / m[i][i];
    const double det = 4 * c[3] * c[4] - c[5] * c[5];
    if (!(det > 0.0) || !(c[3] < 0.0)) return false;  // no peak
    const double px = (c[5] * c[2] - 2 * c[4] * c[1]) / det;
    const double py = (c[5] * c[1] - 2 * c[3] * c[2]) / det;
    // Our image moved by (px, py) meets gdalwarp's: gdalwarp draws that much
    // the other way.
    *dx = -px;
    *dy = -py;
    return true;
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
