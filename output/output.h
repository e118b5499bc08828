// TIFF output with its world file; raw output is written by the conversion loop.
#pragma once

#include <tiffio.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"

// 0 when the output header has a name (already, or read now), -1 when none
// could be read from answers.
int get_tiff_outname(BSBhdr* out, FILE* answers);
// The open TIFF for the output name, asking again on a terminal; nullptr on
// failure.
TIFF* open_tiff_output(BSBhdr* out);
// Writes the six-line world file beside the output; returns out.
BSBhdr* write_world_file(BSBhdr* out);
// World file, then every tag of the palette image and the GeoTIFF keys;
// returns 0.
int start_Tiff(TIFF* tif, BSBhdr* out, BSBimage* image);
// Completes and closes the image, then gives it and its world file their
// final names; 0, or -1 when the image could not be written whole (it is
// then dropped with its world file).
int finish_tiff_output(TIFF* tif, BSBhdr* out);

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
GeoDescription describe_geotiff(const BSBhdr& out);
// Writes the description's tags and keys; 0, or -1 with a message.
int write_geotiff_keys(TIFF* tif, const BSBhdr* out);
