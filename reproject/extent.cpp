#include "reproject/extent.h"

#include <algorithm>
#include <cmath>

#include "gctp/gctp.h"
#include "reproject/context.h"
#include "reproject/coverage.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84Es = 0.00669437999014;
// Beyond this an output side is an engine failure, not a chart.
constexpr double kMaxOutputSide = 10000000.0;
// A point beyond the corners by less than this part of a pixel is the
// rounding of a straight edge: the corners' grid stands, as it always did.
constexpr double kEdgeNoise = 1e-3;
// The engine may take the chart's edge this far (chart pixels) from where
// the output's rows bring it back.
constexpr double kRoundTripPx = 1.0;
// Output pixels tried for a chart pixel: a lattice of this many a side.
constexpr int kLatticeSide = 17;
// The ground step for the output's scale at the chart's centre.
constexpr double kScaleStepM = 10.0;

// A stored raster position as a position of the chart's grid.
GridPoint grid_of_stored(const Grid& g, double x, double y) {
    if (!g.skewed) return {x, y};
    return {g.skew_cos * x + g.skew_sin * y - g.rot_xmin,
            -g.skew_sin * x + g.skew_cos * y - g.rot_ymin};
}

// The PLY outline's vertices that lie on the stored raster, as grid positions.
std::vector<GridPoint> outline_points(const RasterSource& chart) {
    const Grid& in = chart.grid();
    std::vector<GridPoint> points;
    const double w = in.stored_width(), h = in.stored_height();
    for (const OutlinePoint& p : chart.outline()) {
        double x = 0.0, y = 0.0;
        chart_pixel_of(p.lat, p.lon, in, &x, &y);
        // Beyond the raster there is nothing to draw.
        if (x >= 0.0 && x <= w && y >= 0.0 && y <= h) points.push_back(grid_of_stored(in, x, y));
    }
    return points;
}

bool finite2(const double v[2]) { return std::isfinite(v[0]) && std::isfinite(v[1]); }

// Meridian and prime-vertical radii of WGS 84 at a latitude (degrees).
void radii(double lat, double* meridian, double* prime) {
    const double s = std::sin(lat * GCTP_D2R);
    const double w = 1.0 - kWgs84Es * s * s;
    *prime = kWgs84A / std::sqrt(w);
    *meridian = kWgs84A * (1.0 - kWgs84Es) / (w * std::sqrt(w));
}

}  // namespace

std::vector<GridPoint> chart_edge_points(const Grid& chart, int step) {
    const double w = chart.stored_width(), h = chart.stored_height();
    std::vector<GridPoint> points;
    const double corners[4][2] = {{0.0, 0.0}, {w, h}, {w, 0.0}, {0.0, h}};
    for (const auto& c : corners) points.push_back(grid_of_stored(chart, c[0], c[1]));
    if (step < 1) step = 1;
    for (double x = step; x < w; x += step) {
        points.push_back(grid_of_stored(chart, x, 0.0));
        points.push_back(grid_of_stored(chart, x, h));
    }
    for (double y = step; y < h; y += step) {
        points.push_back(grid_of_stored(chart, 0.0, y));
        points.push_back(grid_of_stored(chart, w, y));
    }
    return points;
}

double ground_metres(double lon0, double lat0, double lon1, double lat1) {
    double m = 0.0, n = 0.0;
    radii(lat0, &m, &n);
    return std::hypot(n * std::cos(lat0 * GCTP_D2R) * (lon1 - lon0) * GCTP_D2R,
                      m * (lat1 - lat0) * GCTP_D2R);
}

bool chart_centre(const Grid& h, ChartCentre* centre) {
    const double cx = h.ncols / 2.0, cy = h.nrows / 2.0;
    double lon0, lat0, lon1, lat1, lon2, lat2;
    grid_to_wgs84(h, cx, cy, &lon0, &lat0);
    grid_to_wgs84(h, cx + 1.0, cy, &lon1, &lat1);
    grid_to_wgs84(h, cx, cy + 1.0, &lon2, &lat2);
    centre->lon = lon0;
    centre->lat = lat0;
    centre->col_m = ground_metres(lon0, lat0, lon1, lat1);
    centre->row_m = ground_metres(lon0, lat0, lon2, lat2);
    return std::isfinite(lon0) && std::isfinite(lat0) && centre->col_m > 0.0 &&
           centre->row_m > 0.0 && std::isfinite(centre->col_m) && std::isfinite(centre->row_m);
}

bool output_extent(const RasterSource& chart, Grid* out, const Context& context) {
    static const char* const kNames[4] = {"UL", "LR", "UR", "LL"};
    const Grid& in = chart.grid();
    std::vector<GridPoint> points = chart_edge_points(in);
    const std::vector<GridPoint> outline = outline_points(chart);
    points.insert(points.end(), outline.begin(), outline.end());

    context.debug("Transform from old to new:");
    const double ex = kEdgeNoise * std::fabs(out->xsize), ey = kEdgeNoise * std::fabs(out->ysize);
    double minx = 0, maxx = 0, miny = 0, maxy = 0;
    bool any = false;
    for (size_t i = 0; i < points.size(); ++i) {
        double p[2];
        const long status = grid_position_in(in, points[i].col, points[i].row, *out, p);
        const bool corner = i < 4;
        const bool usable = status == 0 && finite2(p);
        if (usable && !any) {
            minx = maxx = p[0];
            miny = maxy = p[1];
            any = true;
        } else if (usable) {
            // The corners set the bounds exactly; the rest where they bow out.
            const double gx = corner ? 0.0 : ex, gy = corner ? 0.0 : ey;
            if (p[0] < minx - gx) minx = p[0];
            if (p[0] > maxx + gx) maxx = p[0];
            if (p[1] < miny - gy) miny = p[1];
            if (p[1] > maxy + gy) maxy = p[1];
        }
        if (corner) {
            context.debug("%s x,y=%g,%g min,maxX=%g,%g min,maxY=%g,%g", kNames[i], p[0], p[1], minx,
                          maxx, miny, maxy);
            context.debug("in coor was %g, %g", points[i].col * in.xsize + in.ulx,
                          points[i].row * in.ysize + in.uly);
            if (i == 1) context.debug("old pix size is %g, %g", in.xsize, in.ysize);
        }
    }
    context.debug("edge and outline, %zu points: min,maxX=%g,%g min,maxY=%g,%g", points.size(),
                  minx, maxx, miny, maxy);
    if (!any) {
        context.error("No point of the chart's edge maps into the output system");
        return false;
    }
    // The grid's first pixel is the corner its pixel sizes run away from,
    // however the chart is turned in the output.
    out->ulx = out->xsize > 0.0 ? minx : maxx;
    out->uly = out->ysize < 0.0 ? maxy : miny;

    const double nx = (maxx - minx) / std::fabs(out->xsize) + 1.0;
    const double ny = (maxy - miny) / std::fabs(out->ysize) + 1.0;
    if (!(nx >= 1.0 && nx < kMaxOutputSide) || !(ny >= 1.0 && ny < kMaxOutputSide)) {
        context.error("The chart's outline does not map to a usable output grid (%g x %g)", nx, ny);
        return false;
    }
    out->ncols = static_cast<int>(nx);
    out->nrows = static_cast<int>(ny);
    context.debug("ny = (%g - %g)/%g +1 = %d", maxy, miny, std::fabs(out->ysize), out->nrows);
    return true;
}

bool own_pixel_size(const Grid& in, const Grid& out, double* xsize, double* ysize) {
    ChartCentre c;
    if (!chart_centre(in, &c)) return false;
    double m = 0.0, n = 0.0;
    radii(c.lat, &m, &n);
    const double dlon = kScaleStepM / (n * std::cos(c.lat * GCTP_D2R)) * GCTP_R2D;
    const double dlat = kScaleStepM / m * GCTP_R2D;
    if (!std::isfinite(dlon) || !std::isfinite(dlat)) return false;

    Grid geo = system_grid(GEO, 62, nullptr, DEGREE, 12);
    const GridSystem& s = out.system;
    Grid system = system_grid(s.projcode, s.zone, s.params, s.units, s.datum);
    // The way back gives the centre's longitude as the chart has it, not a
    // whole turn away (a chart across the date line).
    geo.lon_centre = c.lon;
    system.lon_centre = out.lon_centre;
    // Only where the output system brings the centre back is its scale there
    // worth anything: far from its centre a projection's series give garbage.
    double centre[2], back[2];
    if (grid_position_in(geo, c.lon, c.lat, system, centre) != 0 || !finite2(centre) ||
        grid_position_in(system, centre[0], centre[1], geo, back) != 0 || !finite2(back) ||
        !(ground_metres(c.lon, c.lat, back[0], back[1]) < 0.01 * std::min(c.col_m, c.row_m)))
        return false;

    // The output's coordinates of a ground step east and north, both ways.
    const double steps[4][2] = {{c.lon + dlon, c.lat}, {c.lon - dlon, c.lat},
                                {c.lon, c.lat + dlat}, {c.lon, c.lat - dlat}};
    double p[4][2];
    for (int i = 0; i < 4; ++i) {
        if (grid_position_in(geo, steps[i][0], steps[i][1], system, p[i]) != 0 ||
            !finite2(p[i]))
            return false;
    }
    const double span = 2.0 * kScaleStepM;
    const double xe = (p[0][0] - p[1][0]) / span, ye = (p[0][1] - p[1][1]) / span;
    const double xn = (p[2][0] - p[3][0]) / span, yn = (p[2][1] - p[3][1]) / span;
    const double det = std::fabs(xe * yn - xn * ye);
    if (!(det > 0.0) || !std::isfinite(det)) return false;
    // The ground under one output unit along x and along y, from the
    // inverse of the output's derivative.
    const double ground_x = std::hypot(ye, yn) / det, ground_y = std::hypot(xe, xn) / det;
    const double pixel_m = std::sqrt(c.col_m * c.row_m);
    *xsize = pixel_m / ground_x;
    *ysize = pixel_m / ground_y;
    return *xsize > 0.0 && *ysize > 0.0 && std::isfinite(*xsize) && std::isfinite(*ysize);
}

std::string output_chart_refusal(const Grid& in, const Grid& out, const Context& context) {
    const double w = in.stored_width(), h = in.stored_height();
    const auto inside = [w, h](double x, double y) {
        return x >= -0.5 && x < w - 0.5 && y >= -0.5 && y < h - 0.5;
    };
    // Each edge point into the output, then back as the output's rows come back.
    double worst = 0.0;
    bool any_inside = false;
    const std::vector<GridPoint> points = chart_edge_points(in);
    for (const GridPoint& g : points) {
        double p[2];
        if (grid_position_in(in, g.col, g.row, out, p) != 0 || !finite2(p)) continue;
        const double col = (p[0] - out.ulx) / out.xsize, row = (p[1] - out.uly) / out.ysize;
        double x = 0.0, y = 0.0;
        get_loc_at(col, row, out, in, &x, &y);
        // Where the point was on the stored raster.
        double sx = g.col, sy = g.row;
        if (in.skewed) {
            const double u = g.col + in.rot_xmin, v = g.row + in.rot_ymin;
            sx = in.skew_cos * u - in.skew_sin * v;
            sy = in.skew_sin * u + in.skew_cos * v;
        }
        const double miss = std::hypot(x - sx, y - sy);
        if (!(miss <= worst)) {
            worst = std::isfinite(miss) ? miss : HUGE_VAL;
            context.debug("edge point %g,%g comes back at %g,%g, %g px away", sx, sy, x, y, miss);
        }
        const bool in_grid =
            col >= -0.5 && col < out.ncols - 0.5 && row >= -0.5 && row < out.nrows - 0.5;
        if (in_grid && inside(x, y)) any_inside = true;
    }
    if (worst > kRoundTripPx) {
        char text[96];
        if (worst < 1e12)
            std::snprintf(text, sizeof text, "a point of it comes back %.1f pixels away", worst);
        else
            std::snprintf(text, sizeof text, "a point of it does not come back");
        return std::string("the output system does not bring the chart's edge back onto the "
                           "chart (") +
               text + "; is the zone or projection far from the chart?)";
    }
    for (int i = 0; i < kLatticeSide && !any_inside; ++i) {
        for (int j = 0; j < kLatticeSide && !any_inside; ++j) {
            const double col = std::round((out.ncols - 1) * (i / (kLatticeSide - 1.0)));
            const double row = std::round((out.nrows - 1) * (j / (kLatticeSide - 1.0)));
            double x = 0.0, y = 0.0;
            get_loc_at(col, row, out, in, &x, &y);
            any_inside = inside(x, y);
        }
    }
    if (!any_inside)
        return "none of the output grid's pixels comes from the chart (is the zone or projection "
               "far from the chart?)";
    return "";
}
