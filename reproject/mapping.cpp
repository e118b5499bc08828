// The point mapping between two grids, and positions of a grid on WGS 84.
#include <algorithm>
#include <cmath>

#include "gctp/gctp.h"
#include "reproject/engine.h"
#include "reproject/reproject.h"

namespace {

// Geographic degrees on WGS 84.
const GridSystem& wgs84_degrees() {
    // Built on the first call and shared from then on; the null parameter pointer leaves all 15
    // parameters at zero.
    static const GridSystem geo = system_grid(GEO, 62, nullptr, DEGREE, 12).system;
    return geo;
}

// The datum the engine is asked for on the `to` side. An input chart's grid
// is set up on WGS 84, for which GRS 1980 stands in when the other side is
// on GRS 1980; any other grid keeps its own datum, so that REF points reach a
// State Plane or NAD27 output where its raster puts them.
long target_datum(const Grid& from, const Grid& to) {
    return to.system.datum == 12 && from.system.datum == 8 ? 8 : to.system.datum;
}

// System coordinates of `from`'s pixel position, and the engine's answer as a
// pixel position of `to`.
void grid_to_system(double col, double row, const Grid& from, double in[2]) {
    // Pixel to system is a scale and then a shift: with ulx 500000 and xsize 20, column 3 gives x
    // = 500060. The skew fields play no part here, so a position on a skewed chart must already be
    // in the turned frame.
    in[0] = col * from.xsize + from.ulx;
    in[1] = row * from.ysize + from.uly;
    if (!from.row_y.empty()) {
        // Rows of an uneven grid are only ever asked for whole.
        const auto r = static_cast<size_t>(row);
        // The table replaces the evenly spaced y set above; a row past its end keeps that even
        // value.
        if (row >= 0.0 && r < from.row_y.size()) in[1] = from.row_y[r];
    }
}
// Reverses grid_to_system for an even grid, then for a skewed chart goes on to the stored raster.
// row_y is not consulted, so `to` is placed by uly and ysize alone.
void system_to_grid(const double out[2], const Grid& to, double* x, double* y) {
    double px = (out[0] - to.ulx) / to.xsize;
    double py = (out[1] - to.uly) / to.ysize;
    if (to.skewed) {
        // The corner offset is added before the turn because rot_xmin and rot_ymin are measured in
        // the turned frame. With zero offsets, cosine 0.8 and sine 0.6, (10, 0) becomes (8, 6).
        px += to.rot_xmin;
        py += to.rot_ymin;
        const double rx = to.skew_cos * px - to.skew_sin * py;
        const double ry = to.skew_sin * px + to.skew_cos * py;
        px = rx;
        py = ry;
    }
    *x = px;
    *y = py;
}

}  // namespace

// Compares exactly, without tolerance. Names and the EPSG code are left out, as they do not change
// where a position falls.
bool same_system(const GridSystem& a, const GridSystem& b) {
    return a.projcode == b.projcode && a.zone == b.zone && a.units == b.units &&
           a.datum == b.datum && std::equal(std::begin(a.params), std::end(a.params), b.params);
}

// A skewed or uneven grid never matches, not even itself. lon_centre is not compared either.
bool same_grid(const Grid& a, const Grid& b) {
    return same_system(a.system, b.system) && !a.skewed && !b.skewed && a.row_y.empty() &&
           b.row_y.empty() && a.ulx == b.ulx && a.uly == b.uly && a.xsize == b.xsize &&
           a.ysize == b.ysize && a.ncols == b.ncols && a.nrows == b.nrows;
}

// With the origin at 0 and pixel size 1, (col, row) passes through grid_to_system unchanged as (x,
// y). A non-null params must hold GCTP_NPARMS values; ncols and nrows stay 0.
Grid system_grid(long projcode, long zone, const double* params, long units, long datum) {
    Grid g;
    g.system.projcode = projcode;
    g.system.zone = zone;
    if (params) std::copy(params, params + GCTP_NPARMS, g.system.params);
    g.system.units = units;
    g.system.datum = datum;
    g.xsize = 1.0;
    g.ysize = 1.0;
    return g;
}

int round_away(double v) {
    // Written as a negated range test so that NaN fails it too; the bounds also keep the cast
    // within int. 2.5 gives 3, -2.5 gives -3 and -0.4 gives 0.
    if (!(v > -1e9 && v < 1e9)) return -1;
    return static_cast<int>(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// The result is always 0: the engine's status is dropped on the way. A caller that needs it uses
// grid_position_in.
int get_loc(int col, int row, const Grid& from, const Grid& to, double* x, double* y) {
    get_loc_at(col, row, from, to, x, y);
    return 0;
}

long grid_position_in(const Grid& from, double col, double row, const Grid& to, double xy[2]) {
    double in[2];
    grid_to_system(col, row, from, in);
    // Cleared first, so that xy holds defined values even if the engine writes none.
    xy[0] = xy[1] = 0.0;
    return engine_convert(from, from.system, from.system.datum, in, to.system,
                          target_datum(from, to), xy, to.lon_centre);
}

void get_loc_at(double col, double row, const Grid& from, const Grid& to, double* x, double* y) {
    double out[2];
    grid_position_in(from, col, row, to, out);
    system_to_grid(out, to, x, y);
}

int get_iloc(int col, int row, const Grid& from, const Grid& to, int* x, int* y) {
    double fx = 0.0, fy = 0.0;
    get_loc(col, row, from, to, &fx, &fy);
    *x = round_away(fx);
    *y = round_away(fy);
    return 0;
}

// Fills xs and ys with unrounded positions at columns 0, step, 2 * step and so on, for
// interpolation between them, and the tail vectors with rounded positions of the last columns. All
// four are cleared first, so one LinePoints can serve row after row.
void line_exact_points(int row, int ncols, int step, const Grid& out, const Grid& in,
                       LinePoints* p) {
    p->xs.clear();
    p->ys.clear();
    p->tail_cols.clear();
    p->tail_rows.clear();
    if (ncols <= 0) return;
    // A step of 0 would keep the loop below from ever advancing.
    if (step < 1) step = 1;
    // The output grid's conversion to the chart, which every row shares.
    EnginePair pair(out, out.system, out.system.datum, in.system, target_datum(out, in),
                    in.lon_centre);
    double sys_in[2], sys_out[2] = {0.0, 0.0};
    double x = 0.0, y = 0.0;
    grid_to_system(0, row, out, sys_in);
    pair.convert(sys_in, sys_out);
    system_to_grid(sys_out, in, &x, &y);
    p->xs.push_back(x);
    p->ys.push_back(y);
    // For 100 columns and step 16 the exact points are 0, 16, ... 96, seven in all. Their six
    // segments cover columns 0 to 95, and the tail covers 84 to 99.
    for (int k = step; k < ncols; k += step) {
        grid_to_system(k, row, out, sys_in);
        // Reset for each point, so that a conversion that writes nothing cannot pass on the
        // previous point's position.
        sys_out[0] = sys_out[1] = 0.0;
        pair.convert(sys_in, sys_out);
        system_to_grid(sys_out, in, &x, &y);
        p->xs.push_back(x);
        p->ys.push_back(y);
    }
    // The tail the steps do not reach, and a margin before it, exactly.
    for (int c = std::max(0, ncols - step); c < ncols; ++c) {
        grid_to_system(c, row, out, sys_in);
        sys_out[0] = sys_out[1] = 0.0;
        pair.convert(sys_in, sys_out);
        system_to_grid(sys_out, in, &x, &y);
        p->tail_cols.push_back(round_away(x));
        p->tail_rows.push_back(round_away(y));
    }
}

void prepare_line_points(const Grid& out, const Grid& in) {
    // The arguments must stay the same as those in line_exact_points, or the conversion prepared
    // here is not the one the rows ask for.
    EnginePair(out, out.system, out.system.datum, in.system, target_datum(out, in), in.lon_centre);
}

void grid_to_wgs84(const Grid& grid, double col, double row, double* lon, double* lat) {
    double in[2];
    grid_to_system(col, row, grid, in);
    double out[2] = {0.0, 0.0};
    // No longitude centre is passed, so the longitude is not moved to the grid's own range.
    engine_convert(grid, grid.system, grid.system.datum, in, wgs84_degrees(), 12, out);
    *lon = out[0];
    *lat = out[1];
}

void chart_geo_to_wgs84(const Grid& chart, double lat, double lon, double* out_lat,
                        double* out_lon) {
    const double in[2] = {lon, lat};
    // Both sides are geographic, so only the datum changes. Starting from the input leaves the
    // position as it was if the engine writes nothing.
    double out[2] = {lon, lat};
    engine_convert(chart, wgs84_degrees(), chart.system.datum, in, wgs84_degrees(), 12, out);
    *out_lat = out[1];
    *out_lon = out[0];
}

void wgs84_to_grid_datum(const Grid& grid, double lat, double lon, double* out_lat,
                         double* out_lon) {
    const double in[2] = {lon, lat};
    double out[2] = {lon, lat};
    // The opposite datum change to chart_geo_to_wgs84, from WGS 84 to the grid's datum.
    engine_convert(grid, wgs84_degrees(), 12, in, wgs84_degrees(), grid.system.datum, out);
    *out_lat = out[1];
    *out_lon = out[0];
}

void chart_pixel_of(double lat, double lon, const Grid& chart, double* x, double* y) {
    chart_pixel_at(lat, lon, chart, x, y);
}

// The position is taken on the chart's own datum, so no datum shift happens here; a WGS 84
// position goes through wgs84_to_grid_datum first. The engine takes longitude before latitude,
// hence the swapped order.
long chart_pixel_at(double lat, double lon, const Grid& chart, double* x, double* y) {
    const double in[2] = {lon, lat};
    double out[2] = {0.0, 0.0};
    const long status = engine_convert(chart, wgs84_degrees(), chart.system.datum, in,
                                       chart.system, chart.system.datum, out, chart.lon_centre);
    system_to_grid(out, chart, x, y);
    return status;
}

long chart_position_of(double x, double y, const Grid& chart, double* lat, double* lon) {
    double col = x, row = y;
    if (chart.skewed) {
        // system_to_grid's turn undone.
        col = chart.skew_cos * x + chart.skew_sin * y - chart.rot_xmin;
        // The transposed rotation comes first and the offset is removed last, the reverse of
        // system_to_grid's order: (8, 6) at cosine 0.8 and sine 0.6 returns to (10, 0).
        row = -chart.skew_sin * x + chart.skew_cos * y - chart.rot_ymin;
    }
    double in[2];
    grid_to_system(col, row, chart, in);
    double out[2] = {0.0, 0.0};
    // Longitudes come back as the chart's REF points have them.
    const long status = engine_convert(chart, chart.system, chart.system.datum, in,
                                       wgs84_degrees(), chart.system.datum, out, chart.lon_centre);
    *lon = out[0];
    *lat = out[1];
    return status;
}

GeoBounds get_bounds(const Grid& grid) {
    GeoBounds b;
    const double pts[4][2] = {{0.0, 0.0},
                              {0.0, static_cast<double>(grid.nrows)},
                              {static_cast<double>(grid.ncols), static_cast<double>(grid.nrows)},
                              {static_cast<double>(grid.ncols), 0.0}};
    for (int i = 0; i < 4; ++i) {
        const double in[2] = {pts[i][0] * grid.xsize + grid.ulx, pts[i][1] * grid.ysize + grid.uly};
        double out[2] = {0.0, 0.0};
        engine_convert(grid, grid.system, 12, in, wgs84_degrees(), 12, out);
        // The first corner seeds all four bounds. Compared with the initial zeros instead, a grid
        // from 5 to 10 degrees east would get a west bound of 0.
        if (i == 0 || out[0] < b.west) b.west = out[0];
        if (i == 0 || out[0] > b.east) b.east = out[0];
        if (i == 0 || out[1] < b.south) b.south = out[1];
        if (i == 0 || out[1] > b.north) b.north = out[1];
    }
    return b;
}
