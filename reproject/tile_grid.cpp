/*
 * Plans how a chart becomes web map tiles and builds the output grid for that plan. The chart's
 * edge and outline are each turned into a box on WGS 84, and plan_chart_tiles intersects the two,
 * picks the zoom levels from the chart's pixel size and turns the box into a block of global
 * pixels at the highest zoom. tile_grid then makes a geographic grid of that block, with a
 * latitude of its own for each row. The tile_pixel functions convert between degrees and global
 * pixels for both steps.
 */
#include "reproject/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gctp/gctp.h"
#include "reproject/coverage.h"
#include "reproject/extent.h"
#include "reproject/memory_plan.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

namespace {

// Web Mercator reaches the square world's edge here.
constexpr double kMaxLatitude = 85.05112877980659;

// Pixels along one side of the world: 256 at zoom 0, 2048 at zoom 3.
double world_pixels(int z) { return static_cast<double>(kTilePixels) * std::ldexp(1.0, z); }

// Starts inside out, so the first point added sets all four sides and a box with no points counts
// as empty. Positions that are not finite are skipped, and a single point makes a box that is not
// empty.
struct Box {
    double west = 1e300, east = -1e300, south = 1e300, north = -1e300;
    bool empty() const { return !(west <= east && south <= north); }
    void add(double lon, double lat) {
        if (!std::isfinite(lon) || !std::isfinite(lat)) return;
        west = std::min(west, lon);
        east = std::max(east, lon);
        south = std::min(south, lat);
        north = std::max(north, lat);
    }
};

// A chart across the 180th meridian keeps its longitudes in one run.
void join_across_date_line(std::vector<double>& lons) {
    if (lons.empty()) return;
    const auto [lo, hi] = std::minmax_element(lons.begin(), lons.end());
    // Longitudes 179 and -179 lie 358 degrees apart, so -179 becomes 181 and the box runs from 179
    // to 181 rather than around the world.
    if (*hi - *lo <= 180.0) return;
    for (double& v : lons)
        if (v < 0.0) v += 360.0;
}

// Takes the longitudes by value because joining them may shift them; lons and lats pair up by
// index.
Box box_of(std::vector<double> lons, const std::vector<double>& lats) {
    join_across_date_line(lons);
    Box b;
    for (size_t i = 0; i < lons.size(); ++i) b.add(lons[i], lats[i]);
    return b;
}

// The chart's edge, every few dozen pixels: a chart's edges are not
// straight lines on the geographic grid.
Box frame_box(const Grid& h) {
    std::vector<double> lons, lats;
    for (const GridPoint& p : chart_edge_points(h)) {
        double lon = 0.0, lat = 0.0;
        grid_to_wgs84(h, p.col, p.row, &lon, &lat);
        lons.push_back(lon);
        lats.push_back(lat);
    }
    return box_of(lons, lats);
}

// Outline positions are on the chart's own datum and are shifted to WGS 84 to compare with
// frame_box. Note that chart_geo_to_wgs84 takes latitude first, while grid_to_wgs84 gives
// longitude first.
Box outline_box(const RasterSource& chart) {
    const Grid& h = chart.grid();
    std::vector<double> lons, lats;
    for (const OutlinePoint& p : chart.outline()) {
        double lat = 0.0, lon = 0.0;
        chart_geo_to_wgs84(h, p.lat, p.lon, &lat, &lon);
        lons.push_back(lon);
        lats.push_back(lat);
    }
    // Fewer than three points enclose nothing; the empty box makes plan_chart_tiles use the
    // raster's frame alone.
    if (lons.size() < 3) return {};
    return box_of(lons, lats);
}

// A bare cast would cut toward zero and turn -0.5 into 0 instead of -1. The value must already be
// known to fit.
long long floor_to_ll(double v) { return static_cast<long long>(std::floor(v)); }

}  // namespace

// Linear and without wrapping: longitude 181 lands just past the world's east edge, which keeps a
// chart across the date line in one block.
double tile_pixel_x(double lon, int z) { return (lon + 180.0) / 360.0 * world_pixels(z); }

// atanh(sin(lat)) is the Mercator northing on a unit sphere. It is pi at the latitude limit,
// giving row 0, and 0 at the equator, giving half the world; the clamp keeps it finite at the
// poles.
double tile_pixel_y(double lat, int z) {
    const double s = std::sin(std::clamp(lat, -kMaxLatitude, kMaxLatitude) * GCTP_D2R);
    return (0.5 - std::atanh(s) / (2.0 * GCTP_PI)) * world_pixels(z);
}

double tile_pixel_lon(double x, int z) { return x / world_pixels(z) * 360.0 - 180.0; }

double tile_pixel_lat(double y, int z) {
    return std::atan(std::sinh(GCTP_PI * (1.0 - 2.0 * y / world_pixels(z)))) * GCTP_R2D;
}

long long count_tiles(const TilePlan& plan) {
    long long total = 0;
    for (int z = plan.zmin; z <= plan.zmax; ++z) {
        // One pixel at level z covers step pixels of the highest level, so the block's start is
        // rounded down and its end up. Columns 300 to 799 touch three tiles at zmax; one level
        // lower they become 150 to 399 and touch two.
        const long long step = 1LL << (plan.zmax - z);
        const long long c0 = plan.col0 / step, c1 = (plan.col0 + plan.width + step - 1) / step;
        const long long r0 = plan.row0 / step, r1 = (plan.row0 + plan.height + step - 1) / step;
        total += ((c1 - 1) / kTilePixels - c0 / kTilePixels + 1) *
                 ((r1 - 1) / kTilePixels - r0 / kTilePixels + 1);
    }
    return total;
}

// A negative zmin or zmax asks for the default. On false *why is set, and *plan may already hold
// the pixel size and centre latitude.
bool plan_chart_tiles(const RasterSource& chart, int zmin, int zmax, TilePlan* plan,
                      std::string* why) {
    const Grid& h = chart.grid();
    if (h.ncols <= 0 || h.nrows <= 0) {
        *why = "the chart has no raster";
        return false;
    }
    Box box = frame_box(h);
    const Box outline = outline_box(chart);
    if (!outline.empty() && !box.empty()) {
        // Tiles only where the outline and the raster meet, and around the
        // REF points (a REF point may lie a little outside the outline).
        Box both{std::max(box.west, outline.west), std::min(box.east, outline.east),
                 std::max(box.south, outline.south), std::min(box.north, outline.north)};
        // An outline that misses the raster altogether is ignored, and the raster's box stands.
        if (!both.empty()) {
            for (const ReferencePoint& r : chart.reference_points()) {
                double lat = 0.0, lon = 0.0;
                chart_geo_to_wgs84(h, r.lat, r.lon, &lat, &lon);
                // Only points within the raster's box may widen the result, so it never reaches
                // past the raster.
                if (lon >= box.west && lon <= box.east && lat >= box.south && lat <= box.north)
                    both.add(lon, lat);
            }
            box = both;
        }
    }
    if (box.empty()) {
        *why = "the chart's corners cannot be placed on WGS 84";
        return false;
    }
    box.south = std::max(box.south, -kMaxLatitude);
    box.north = std::min(box.north, kMaxLatitude);
    if (box.south >= box.north) {
        *why = "the chart lies beyond the latitudes web map tiles reach";
        return false;
    }

    // The chart's own pixel at its centre, the smaller of its two sides.
    ChartCentre centre;
    if (!chart_centre(h, &centre)) {
        *why = "the chart's pixel size cannot be had at its centre";
        return false;
    }
    const double pixel = std::min(centre.col_m, centre.row_m);
    const double lat0 = centre.lat;
    plan->pixel_m = pixel;
    plan->centre_lat = lat0;
    if (zmax < 0) {
        // Metres per pixel at zoom 0 shrink with the cosine of the latitude. At 60 degrees they
        // are about 78272, so a 10 m chart gives log2 of 7827, about 12.9, and gets zoom 13 with
        // pixels of about 9.6 m.
        const double ground_at_zero =
            2.0 * GCTP_PI * kWebMercatorRadius * std::cos(lat0 * GCTP_D2R) / kTilePixels;
        // A hair of tolerance: a chart drawn at a level's exact pixel keeps it.
        const double level = std::ceil(std::log2(ground_at_zero / pixel) - 1e-9);
        if (!std::isfinite(level)) {
            *why = "the chart's centre cannot be placed on a zoom level";
            return false;
        }
        zmax = static_cast<int>(std::clamp(level, 0.0, static_cast<double>(kMaxTileZoom)));
    }
    if (zmax > kMaxTileZoom) {
        *why = "zoom levels beyond " + std::to_string(kMaxTileZoom) + " are not made";
        return false;
    }

    const double x0 = tile_pixel_x(box.west, zmax), x1 = tile_pixel_x(box.east, zmax);
    const double y0 = tile_pixel_y(box.north, zmax), y1 = tile_pixel_y(box.south, zmax);
    // Longitudes a broken grid gives can lie worlds away: such a box is
    // refused before any of it becomes an integer.
    const double reach = 4.0 * world_pixels(zmax);
    for (double v : {x0, x1, y0, y1}) {
        // Written as a negated comparison so that NaN is refused too.
        if (!(std::fabs(v) <= reach)) {
            *why = "the chart's corners lie outside the world of web map tiles";
            return false;
        }
    }
    const long long col0 = floor_to_ll(x0), row0 = floor_to_ll(y0);
    // The block runs up to but not including col1 and row1, and is at least one pixel each way
    // even when both edges fall on the same whole number.
    const long long col1 = std::max(col0 + 1, static_cast<long long>(std::ceil(x1)));
    const long long row1 = std::max(row0 + 1, static_cast<long long>(std::ceil(y1)));
    const double width = static_cast<double>(col1 - col0), height = static_cast<double>(row1 - row0);
    // The product is taken in doubles because two sides within the reach above could overflow a
    // 64-bit integer.
    if (width > 2147483647.0 || height > 2147483647.0 || width * height > kMaxOutputPixels) {
        *why = "zoom " + std::to_string(zmax) + " would need " + std::to_string(col1 - col0) +
               " by " + std::to_string(row1 - row0) +
               " pixels, more than 2^31; give lower zoom levels with -z";
        return false;
    }
    if (zmin < 0) {
        const double side = std::max(width, height);
        // Each level down halves the longer side: 1000 pixels need two levels to come to 250,
        // within one tile's 256.
        zmin = side <= kTilePixels ? zmax
                                   : zmax - static_cast<int>(std::ceil(std::log2(side / kTilePixels)));
        zmin = std::max(zmin, 0);
    }
    if (zmin > zmax) {
        *why = "the lowest zoom " + std::to_string(zmin) + " is above the highest " +
               std::to_string(zmax);
        return false;
    }
    plan->zmin = zmin;
    plan->zmax = zmax;
    plan->col0 = col0;
    plan->row0 = row0;
    plan->width = static_cast<int>(width);
    plan->height = static_cast<int>(height);
    plan->west = box.west;
    plan->east = box.east;
    plan->south = box.south;
    plan->north = box.north;
    // count_tiles reads the zooms and the block from the plan, so they are filled in first.
    plan->tiles = count_tiles(*plan);
    return true;
}

Grid tile_grid(const TilePlan& plan) {
    Grid out;
    const double none[GCTP_NPARMS] = {};
    out.system = system_grid(GEO, 0, none, DEGREE, 12).system;
    out.ncols = plan.width;
    out.nrows = plan.height;
    // Pixel centres.
    out.xsize = 360.0 / world_pixels(plan.zmax);
    out.ulx = tile_pixel_lon(static_cast<double>(plan.col0) + 0.5, plan.zmax);
    // Rows that could not be had within the memory limit are not made: the
    // conversion's plan refuses such a grid.
    out.uly = tile_pixel_lat(static_cast<double>(plan.row0) + 0.5, plan.zmax);
    // Only the mean spacing, negative as latitudes fall southward; Web Mercator rows are unevenly
    // spaced in degrees, so row_y holds the true ones. A single row has no spacing and borrows the
    // column's.
    out.ysize = plan.height > 1
                    ? (tile_pixel_lat(static_cast<double>(plan.row0 + plan.height - 1) + 0.5,
                                      plan.zmax) -
                       out.uly) /
                          (plan.height - 1)
                    : -out.xsize;
    if (plan.height > 0 && static_cast<double>(plan.height) * sizeof(double) <= kMemoryLimitBytes) {
        out.row_y.resize(static_cast<size_t>(plan.height));
        for (int r = 0; r < plan.height; ++r)
            out.row_y[static_cast<size_t>(r)] =
                tile_pixel_lat(static_cast<double>(plan.row0 + r) + 0.5, plan.zmax);
    }
    return out;
}
