// Our outputs against gdalwarp's image of the same chart on the same grid:
// rasters read as GDAL reads them (colours through each file's own colour
// table), map tiles put together from an MBTiles file, the comparison of
// colours within one pixel, and extents. Shared by the sweeps of conversions
// and of map tiles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peer {

// A colour as 0xRRGGBBAA; alpha 0 is no chart (gdalwarp's alpha band, a
// transparent tile pixel), 255 a chart pixel.
using Colour = uint32_t;
constexpr Colour rgba(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return (r << 24) | (g << 16) | (b << 8) | a;
}
constexpr unsigned alpha_of(Colour c) { return c & 0xFF; }

// A north-up pixel grid as GDAL reports it: the upper-left corner of the
// upper-left pixel, the pixel size (ysize negative) and the size.
struct Grid {
    double ulx = 0, uly = 0, xsize = 0, ysize = 0;
    int width = 0, height = 0;
    double minx() const { return ulx; }
    double maxx() const { return ulx + width * xsize; }
    double maxy() const { return uly; }
    double miny() const { return uly + height * ysize; }
};

// What gdalinfo says of a raster: its grid (when it has a geotransform) and
// the colour table of its first band (empty when it has none).
struct GdalInfo {
    bool has_grid = false;
    Grid grid;
    std::vector<Colour> colour_table;
};
bool gdal_info(const std::string& path, GdalInfo* info, std::string* error);

// One row after another, from the top: the rows of a file are read in turn.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Row y's colours; rows are asked for in increasing order.
    virtual bool row(int y, std::vector<Colour>* colours, std::string* error) = 0;
};

// An 8-bit palette TIFF (one sample, or the index and an alpha sample as
// gdalwarp -dstalpha writes it), each index through GDAL's colour table of
// the file; without an alpha sample every pixel is a chart pixel.
std::unique_ptr<RowSource> open_palette_tiff(const std::string& path, std::string* error);

// A raster held in memory, RGBA; the rows keep their own copy.
struct Image {
    int width = 0, height = 0;
    std::vector<Colour> pixels;  // row after row
};
std::unique_ptr<RowSource> image_rows(Image image);

// The tiles of zoom z stored in an MBTiles file, as one block of global
// pixels: columns col0 .. col0 + width - 1 and rows row0 .. (from the north)
// at zoom z, transparent where no tile is stored. Tiles are decoded one tile
// row at a time.
struct TileBlock {
    int zoom = 0;
    long long col0 = 0, row0 = 0;  // global pixels
    int width = 0, height = 0;
};
// The block of whole tiles that holds every tile stored at the file's
// highest zoom (its `maxzoom`).
bool highest_zoom_block(const std::string& mbtiles, TileBlock* block, std::string* error);
std::unique_ptr<RowSource> open_tile_block(const std::string& mbtiles, const TileBlock& block,
                                           std::string* error);
// The block's grid in Web Mercator metres (EPSG:3857).
Grid web_mercator_grid(const TileBlock& block);

// How many of the peer's chart pixels have our colour at the same pixel or
// one of its 8 neighbours. The peer's grid is ours taken every `stride`
// pixels (stride odd): its pixel (i, j) is centred on our pixel
// (stride i + stride / 2, stride j + stride / 2). Colours are equal when
// each of red, green and blue differs by at most colour_tolerance and both
// pixels are chart pixels.
struct Agreement {
    long long peer_pixels = 0;  // the peer's chart pixels
    long long matched = 0;
    double percent() const { return peer_pixels ? 100.0 * matched / peer_pixels : 0.0; }
};
bool agreement_within_one_pixel(RowSource& peer, RowSource& ours, int stride,
                                int colour_tolerance, Agreement* result, std::string* error);

// The smallest odd stride that leaves at most max_pixels of a grid.
int stride_for(const Grid& grid, double max_pixels);
// Our grid every `stride` pixels, as the peer is asked to draw it.
Grid strided(const Grid& grid, int stride);

// Where the peer's own extent lies against ours, in our pixels: how far each
// of its sides reaches beyond ours (0 or less: inside), and the ratio of our
// area to its own.
struct ExtentFit {
    double west = 0, east = 0, north = 0, south = 0;
    double area_ratio = 0;
    double worst() const;
};
ExtentFit extent_fit(const Grid& ours, const Grid& peer_own);

// The EPSG code that a GeoTIFF's keys name (the projected system's, or the
// geographic system's for a geographic model); 0 when they name none or are
// user-defined.
int geotiff_epsg(const std::string& path, std::string* error);

// gdalwarp -t_srs target -r near of the chart onto grid, with an alpha band
// (0 outside the chart; with a cutline, also outside it: a GeoJSON polygon of
// longitudes and latitudes).
bool gdalwarp_onto(const std::string& chart, const std::string& target, const Grid& grid,
                   const std::string& out_tif, const std::string& cutline, std::string* error);
// gdalwarp's own extent of the chart in target at pixel size xsize by
// -ysize: the grid it would draw, without drawing it.
bool gdalwarp_own_grid(const std::string& chart, const std::string& target, double xsize,
                       double ysize, const std::string& scratch_vrt, Grid* grid,
                       std::string* error);

}  // namespace peer
