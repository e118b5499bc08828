// Where a raster's pixels lie: the coordinate system, and the pixel grid in
// it. Every part but the KAP reader and writer knows a chart by these.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "reproject/grid_engines.h"

// A coordinate system as the engine takes it: projection code, zone, the 15
// parameters (angles packed DDDMMMSSS.SS), unit code and datum code; for an
// output system also the names the dialogue gives them and the EPSG code
// found for it. One record from the command line, the answers or the
// window down to the engine.
struct GridSystem {
    long projcode = 0;
    long zone = 62;
    double params[15] = {};
    long units = 2;   // metres
    long datum = 12;  // WGS 84
    std::string proj_name;
    std::string datum_name;
    std::string units_name;
    // The system's EPSG code (0: none is known) and the engine system it
    // was found for, as gctp_system_text writes it: the code holds for that
    // system only. Empty until a code is sought.
    int epsg = 0;
    std::string epsg_system;
};

// A raster in a system: pixel position (col, row), counted from the upper
// left pixel, lies at x = ulx + col * xsize and y = uly + row * ysize (or
// row_y[row] for an uneven grid); ysize is negative for a north-up grid.
//
// A skewed chart's stored raster (raw_width x raw_height) is turned by
// skew_angle: its grid is that of the turned frame, ncols x nrows, whose
// corner lies at (rot_xmin, rot_ymin) of the stored raster turned back.
struct Grid {
    GridSystem system;
    double ulx = 0.0, uly = 0.0;
    double xsize = 0.0, ysize = 0.0;
    int ncols = 0, nrows = 0;
    // An output grid whose rows are not evenly spaced (map tiles: rows of a
    // geographic grid at the latitudes of Web Mercator rows): row r's y in
    // the grid's system; empty for an even grid.
    std::vector<double> row_y;
    // The middle of the longitudes (degrees) the grid's system takes; a
    // longitude converted into it is first moved by whole turns to within
    // half a turn of this. A chart's is the middle of its REF longitudes as
    // the dateline mode leaves them (or of its ARC grid), an output's the
    // chart's moved by whole turns to the output's central meridian. NaN:
    // longitudes are taken as they come.
    double lon_centre = std::numeric_limits<double>::quiet_NaN();
    int skewed = 0;
    double skew_angle = 0.0;  // radians
    double skew_sin = 0.0, skew_cos = 1.0;
    int raw_width = 0, raw_height = 0;
    int rot_xmin = 0, rot_ymin = 0;
    // The engine's conversions from this grid's system (reproject/engine.h);
    // a copy of the grid starts without.
    GridEngines engines;

    // The raster as stored: what rows are read from.
    int stored_width() const { return skewed ? raw_width : ncols; }
    int stored_height() const { return skewed ? raw_height : nrows; }
};

// A grid whose positions are the coordinates of its system (pixel size 1).
Grid system_grid(long projcode, long zone, const double* params, long units, long datum);

// The geographic bounds of a grid's corners on WGS 84, in degrees.
struct GeoBounds {
    double west = 0.0, east = 0.0, north = 0.0, south = 0.0;
};
GeoBounds get_bounds(const Grid& grid);
