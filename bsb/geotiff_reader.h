// GeoTIFF charts: a TIFF of 8-bit palette indices or 8-bit RGB(A) samples,
// its rows decoded as they are asked for, and where its pixels lie: the
// grid from its GeoTIFF tags or a world file beside it, the coordinate
// system from its GeoTIFF keys or as the caller names it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reproject/colour.h"
#include "tools/programs/transform_parse.h"

// How the file stores its pixels; a row holds bytes_per_pixel bytes a pixel.
enum class GeoTiffPixels { palette, rgb, rgba };

// How a TIFF colour map's 16-bit values were made from 8-bit ones.
enum class ColourMapScale {
    times_257,  // 255 -> 65535 (GDAL)
    times_256,  // 255 -> 65280
    eight_bit,  // every value below 256: written as 8-bit values by mistake
    other,      // none of these: rounded to the nearest 8-bit value
};

// Where pixel centres lie in the file's coordinate system: pixel (column,
// row), whole numbers at pixel centres, row 0 at the top, is at
// x = x0 + column * x_col + row * x_row, y = y0 + column * y_col + row * y_row.
struct PixelToSystem {
    double x0 = 0.0, x_col = 1.0, x_row = 0.0;
    double y0 = 0.0, y_col = 0.0, y_row = 1.0;

    void apply(double column, double row, double* x, double* y) const {
        *x = x0 + column * x_col + row * x_row;
        *y = y0 + column * y_col + row * y_row;
    }
    // The pixel position of a point; false when the mapping has no inverse.
    bool invert(double x, double y, double* column, double* row) const;
    // False when the grid is turned or sheared (not a pixel size in x and y).
    bool axis_aligned() const { return x_row == 0.0 && y_col == 0.0; }
};

// Where the file's grid came from.
enum class GridSource { none, tie_point_and_scale, transformation, world_file };

// One GeoTIFF key as stored: a short code, doubles, or text (without the
// terminating '|').
struct GeoKeyValue {
    enum Kind { code, doubles, text } kind = code;
    int short_value = 0;
    std::vector<double> numbers;
    std::string ascii;
};
using GeoKeys = std::map<int, GeoKeyValue>;

// The most memory a file may ask for before it is refused, and the strip
// size from which rows are decoded one at a time.
struct GeoTiffLimits {
    uint64_t max_row_bytes = uint64_t{64} << 20;
    uint64_t max_tile_bytes = uint64_t{64} << 20;
    uint64_t max_tile_row_bytes = uint64_t{512} << 20;  // a row of tiles
    uint64_t row_by_row_strip_bytes = uint64_t{64} << 20;
};

class GeoTiffRaster {
public:
    // The file opened and checked: nullptr with one line in *why (without
    // its end) when it is not a TIFF this reader takes or cannot be read.
    static std::unique_ptr<GeoTiffRaster> open(const std::string& path, std::string* why,
                                               const GeoTiffLimits& limits = {});
    ~GeoTiffRaster();
    GeoTiffRaster(const GeoTiffRaster&) = delete;
    GeoTiffRaster& operator=(const GeoTiffRaster&) = delete;

    const std::string& path() const { return path_; }
    int width() const { return width_; }
    int height() const { return height_; }
    GeoTiffPixels pixels() const { return pixels_; }
    int bytes_per_pixel() const { return pixels_ == GeoTiffPixels::palette ? 1
                                          : pixels_ == GeoTiffPixels::rgb   ? 3
                                                                            : 4; }
    // The colour map (256 entries) of a palette file; empty for RGB.
    const std::vector<RgbColour>& palette() const { return palette_; }
    ColourMapScale colour_map_scale() const { return colour_map_scale_; }
    // How the file is stored, for messages: "tiles 256 x 256", "strips of 8 rows".
    std::string layout() const;

    // Row `row` decoded: width() * bytes_per_pixel() bytes, samples of a pixel
    // together even where the file keeps them in planes. nullptr outside the
    // raster or when its strip or tile cannot be decoded (error() says why).
    // The pointer holds until the next call; one thread at a time.
    const uint8_t* row(int row);
    const std::string& error() const { return error_; }
    // The most decoded bytes kept for rows asked again (at least one strip
    // or band of tiles is always kept).
    void set_cache_budget(size_t bytes);
    // Strips or bands of tiles decoded so far (a strip decoded twice counts twice).
    long long chunks_decoded() const { return chunks_decoded_; }

    // The grid: from the ModelTiepoint and ModelPixelScale tags or the
    // ModelTransformation tag, with PixelIsPoint's half-pixel shift; else
    // from a world file beside the file; else none.
    GridSource grid_source() const { return grid_source_; }
    const PixelToSystem& grid() const { return grid_; }
    const std::string& world_file() const { return world_file_; }  // "" unless used
    // Why the GeoTIFF tags or the world file give no grid although there
    // are some (damaged); "" when there is a grid or none at all.
    const std::string& grid_problem() const { return grid_problem_; }
    bool pixel_is_point() const { return pixel_is_point_; }
    // The GeoTIFF keys; empty when the file has none or they are damaged
    // (keys_problem() then says how).
    const GeoKeys& keys() const { return keys_; }
    const std::string& keys_problem() const { return keys_problem_; }
    // The outer corners of the raster (pixel edges) in the system,
    // clockwise from the top left: the outline of a file without one.
    std::array<std::array<double, 2>, 4> outline() const;

private:
    GeoTiffRaster() = default;
    struct Decoder;
    bool read_layout(const GeoTiffLimits& limits, std::string* why);
    bool read_palette(std::string* why);
    bool read_grid(std::string* why);
    bool read_keys(std::string* why);
    bool read_world_file(std::string* why);
    const uint8_t* decode_chunk(int chunk);

    std::string path_;
    int width_ = 0, height_ = 0;
    GeoTiffPixels pixels_ = GeoTiffPixels::palette;
    std::vector<RgbColour> palette_;
    ColourMapScale colour_map_scale_ = ColourMapScale::times_257;
    GridSource grid_source_ = GridSource::none;
    PixelToSystem grid_;
    std::string world_file_;
    std::string grid_problem_;
    bool pixel_is_point_ = false;
    GeoKeys keys_;
    std::string keys_problem_;
    std::unique_ptr<Decoder> decoder_;
    std::string error_;
    long long chunks_decoded_ = 0;
};

// ---------------------------------------------------------------------------
// The coordinate system
// ---------------------------------------------------------------------------

// A system named as vorenza-resolve reads it (EPSG code, PROJ string, WKT)
// into the engine's: true with the system and its name, or false with one
// line in *why.
using SystemResolver = std::function<bool(const std::string& text, transform::System* system,
                                          std::string* name, std::string* why)>;

// The file's system as a text the resolver reads: "EPSG:N" for a code the
// keys name, else a WKT built from the user-defined keys. A user-defined
// projection on a geographic system named by code asks the resolver for
// that system's datum first. False with one line in *why when the keys
// name no system or one this reader cannot describe.
bool geotiff_system_text(const GeoKeys& keys, const SystemResolver& resolve, std::string* text,
                         std::string* why);

// A GeoTIFF chart placed in the engine's terms.
struct GeoTiffGeoreference {
    transform::System system;  // projection code, zone, parameters, unit, datum
    std::string system_name;   // as the resolver names it
    std::string system_text;   // what the resolver was given
    PixelToSystem grid;        // pixel centres in the system's unit
};

// The engine system and grid of a raster: its own system, or `assigned`
// (an EPSG code, PROJ string or WKT, as GDAL's -a_srs takes it) in its place
// when not empty. False with one line in *why: no grid, no system, or one
// the engine cannot compute.
bool georeference_geotiff(const GeoTiffRaster& raster, const std::string& assigned,
                          const SystemResolver& resolve, GeoTiffGeoreference* out,
                          std::string* why);
