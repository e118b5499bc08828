// GDAL's side of the comparison: what gdalinfo reads of a file, and
// gdalwarp drawing a chart onto a grid or choosing its own.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "peer/peer_compare.h"
#include "support/test_support.h"

namespace peer {

namespace {

std::string number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

bool gdal_info(const std::string& path, GdalInfo* info, std::string* error) {
    *info = GdalInfo();
    const vt::RunResult r = vt::run_program({"/usr/bin/gdalinfo", path});
    if (r.status != 0) {
        *error = "gdalinfo " + path + ": " + first_line(r.err);
        return false;
    }
    std::istringstream in(r.out);
    std::string line;
    bool in_table = false, has_origin = false, has_size = false;
    while (std::getline(in, line)) {
        if (in_table) {
            int i = 0, red = 0, green = 0, blue = 0, alpha = 0;
            if (std::sscanf(line.c_str(), " %d: %d,%d,%d,%d", &i, &red, &green, &blue, &alpha) == 5 &&
                i == static_cast<int>(info->colour_table.size())) {
                info->colour_table.push_back(rgba(red, green, blue));
                continue;
            }
            in_table = false;
        }
        // Only the first band's table: later bands are alpha.
        if (line.find("Color Table (") != std::string::npos && info->colour_table.empty()) {
            in_table = true;
        } else if (line.rfind("Size is ", 0) == 0) {
            has_size = std::sscanf(line.c_str(), "Size is %d, %d", &info->grid.width,
                                   &info->grid.height) == 2;
        } else if (line.rfind("Origin = (", 0) == 0) {
            has_origin = std::sscanf(line.c_str(), "Origin = (%lf,%lf)", &info->grid.ulx,
                                     &info->grid.uly) == 2;
        } else if (line.rfind("Pixel Size = (", 0) == 0) {
            std::sscanf(line.c_str(), "Pixel Size = (%lf,%lf)", &info->grid.xsize, &info->grid.ysize);
        }
    }
    info->has_grid = has_origin && has_size && info->grid.xsize > 0 && info->grid.ysize < 0;
    return true;
}

bool gdalwarp_onto(const std::string& chart, const std::string& target, const Grid& grid,
                   const std::string& out_tif, const std::string& cutline, std::string* error) {
    std::vector<std::string> argv{"/usr/bin/gdalwarp", "-q", "-overwrite", "-t_srs", target,
                                  "-r", "near", "-dstalpha",
                                  "-te", number(grid.minx()), number(grid.miny()),
                                  number(grid.maxx()), number(grid.maxy()),
                                  "-ts", std::to_string(grid.width), std::to_string(grid.height)};
    if (!cutline.empty()) argv.insert(argv.end(), {"-cutline", cutline});
    argv.insert(argv.end(), {chart, out_tif});
    const vt::RunResult r = vt::run_program(argv);
    if (r.status != 0) {
        *error = "gdalwarp onto the grid: " + first_line(r.err);
        return false;
    }
    return true;
}

bool gdalwarp_own_grid(const std::string& chart, const std::string& target, double xsize,
                       double ysize, const std::string& scratch_vrt, Grid* grid,
                       std::string* error) {
    // A VRT holds the grid gdalwarp chose and none of its pixels. The affine
    // fit of the REF points (-order 1) is the chart's own model; GDAL's
    // default polynomial of a higher order bends a skewed chart's far edges
    // several pixels beyond its raster.
    const vt::RunResult r = vt::run_program(
        {"/usr/bin/gdalwarp", "-q", "-overwrite", "-of", "VRT", "-order", "1", "-t_srs", target,
         "-r", "near", "-tr", number(xsize), number(-ysize), chart, scratch_vrt});
    if (r.status != 0) {
        *error = "gdalwarp's own extent: " + first_line(r.err);
        return false;
    }
    GdalInfo info;
    if (!gdal_info(scratch_vrt, &info, error)) return false;
    if (!info.has_grid) {
        *error = "gdalwarp's own extent: no north-up grid in " + scratch_vrt;
        return false;
    }
    *grid = info.grid;
    return true;
}

}  // namespace peer
