// TIFF output with its world file and GeoTIFF keys; every format's writer is
// in output/writer.h.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "output/staged.h"

// 0 when there is a name (already, or read now from answers), -1 when none
// could be read.
int get_tiff_outname(std::string* name, FILE* answers);
// The open TIFF for *name, written to staged; asks again on a terminal (a
// name typed is given), and *name follows. nullptr on failure, after
// "Can't open output file NAME: REASON".
TIFF* open_tiff_output(std::string* name, StagedFile* staged,
                       OutputNaming naming = OutputNaming::given);
// The world file beside an image: its name with "w" appended.
std::string world_file_name(const std::string& image_name);
// Writes the six-line world file of grid beside the image, to world, its name
// made as the image's was; 0, or -1 (said on standard error).
int write_world_file(const BSBhdr& grid, const std::string& image_name, StagedFile* world,
                     OutputNaming naming = OutputNaming::given);
// Every tag of the palette image and the GeoTIFF keys (naming the system by
// its EPSG code when epsg is one); returns 0.
int start_Tiff(TIFF* tif, const BSBhdr* out, const BSBimage* image, int epsg = 0);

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
GeoDescription describe_geotiff(const BSBhdr& out, int epsg = 0);
// Writes the description's tags and keys; 0, or -1 with a message.
int write_geotiff_keys(TIFF* tif, const BSBhdr* out, int epsg = 0);
