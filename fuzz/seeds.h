// The seed writers of fuzz_seeds beside its chart seeds: each writes its
// files into dir and returns how many, or -1 with a line on stderr.
#pragma once

#include <string>

// Small GeoTIFFs of each layout the reader takes (palette, RGB, RGBA;
// strips, tiles, planes; none, deflate, LZW, PackBits, JPEG; either byte
// order, BigTIFF), placed by tie point and scale, PixelIsPoint, a turned
// transformation or a world file, with keys of EPSG codes and of every
// user-defined projection method the reader knows.
int write_geotiff_seeds(const std::string& dir);
// Small PMTiles sets, directories and metadata gzip-compressed and not: one
// tile, runs and shared contents, leaf directories one and two levels deep,
// metadata of every JSON kind, none; and sets from our writer.
int write_pmtiles_seeds(const std::string& dir);
