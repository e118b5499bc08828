// TIFF output with its world file and GeoTIFF keys.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "output/staged.h"
#include "reproject/grid.h"

class Context;
struct ColourMap;

// The world file beside an image: its name with "w" appended.
std::string world_file_name(const std::string& image_name);
// Writes the six-line world file of grid beside the image, to world, its name
// made as the image's was, refusing the chart being read (input); 0, or -1
// after saying why.
int write_world_file(const Grid& grid, const std::string& image_name, StagedFile* world,
                     const Context& context, OutputNaming naming = OutputNaming::given,
                     const std::string& input = "");
// Every tag of the palette image (its colour map from colours, when given)
// and the GeoTIFF keys (naming the system by its EPSG code when epsg is
// one); returns 0.
int start_Tiff(TIFF* tif, const Grid* out, const ColourMap* colours, int epsg = 0,
               const Context* context = nullptr);

// The GeoTIFF description of an output grid: where the raster lies and, when
// GeoTIFF can name it exactly, its coordinate system.
struct GeoKeyEntry {
    int key;
    enum Kind { Short, Double, Ascii } kind;
    int code;
    double value;
    std::string text;
};
struct GeoDescription {
    bool crs = false;                  // a coordinate system is named
    std::vector<GeoKeyEntry> keys;     // in the order written
    std::array<double, 6> tie{};       // raster (0,0,0) to model x, y, z
    std::array<double, 3> scale{};     // for a north-up grid
    std::array<double, 16> transform{};  // otherwise (last entry 1)
    std::string citation;
};
// epsg: the EPSG code of the output's system, named in the keys (with the
// system's description in the citations); 0 when it has none.
GeoDescription describe_geotiff(const Grid& out, int epsg = 0);
// Writes the description's tags and keys; 0, or -1 after saying why.
int write_geotiff_keys(TIFF* tif, const Grid* out, int epsg = 0, const Context* context = nullptr);
