// The grid of web map tiles: 256 x 256 pixel tiles over the world in Web
// Mercator (EPSG:3857: WGS 84 positions drawn on a sphere of radius
// 6378137), 2^z tiles across at zoom z, rows counted from the north. A chart
// becomes tiles by a conversion into a geographic grid on WGS 84 whose rows
// lie at the latitudes of the Web Mercator rows of its highest zoom.
#pragma once

#include <string>

#include "reproject/grid.h"

class RasterSource;

constexpr double kWebMercatorRadius = 6378137.0;
constexpr int kTilePixels = 256;
constexpr int kMaxTileZoom = 24;
// More tiles than this are refused before anything is written.
constexpr double kMaxTiles = 16777216.0;  // 2^24

// Global pixel positions at zoom z (0 at the west and north edges of the
// world) of a longitude and a latitude in degrees, and back.
double tile_pixel_x(double lon, int z);
double tile_pixel_y(double lat, int z);
double tile_pixel_lon(double x, int z);
double tile_pixel_lat(double y, int z);

// What a chart becomes as tiles: its zoom levels and, at the highest, the
// block of global pixels that holds it. Tiles of 512 pixels have the same
// zoom levels as those of 256, so twice the pixels across a level.
struct TilePlan {
    int zmin = 0, zmax = 0;
    int tile_size = kTilePixels;  // 256 or 512
    long long col0 = 0, row0 = 0;
    int width = 0, height = 0;
    double west = 0.0, south = 0.0, east = 0.0, north = 0.0;  // WGS 84 degrees
    double pixel_m = 0.0;  // the chart's own pixel on the ground at its centre
    double centre_lat = 0.0;
    long long tiles = 0;   // tiles of every level that the block touches
};

// The zoom a chart's pixel calls for: the highest level is the one whose pixel
// at the chart's centre latitude is the largest not coarser than the chart's
// own; the lowest the one at which the whole chart fits in one tile. zmin or
// zmax below 0 take that default. false with *why when no plan can be had.
bool plan_chart_tiles(const RasterSource& chart, int zmin, int zmax, TilePlan* plan,
                      std::string* why, int tile_size = kTilePixels);
// Tiles of levels zmin..zmax that the block of plan (at zmax) touches.
long long count_tiles(const TilePlan& plan);

// The output grid of the conversion into plan's highest zoom.
Grid tile_grid(const TilePlan& plan);

// The level of 256-pixel tiles whose pixels are those of zoom z in tiles of
// tile_size pixels.
int pixel_level(int z, int tile_size);
