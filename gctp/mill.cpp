// Miller Cylindrical (code 18) on the sphere, both directions, after Snyder
// chapter 11.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// The sphere is given to set_frame as two equal radii, and the origin latitude is 0 because the
// equator maps to y = false_northing.
void mill_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
                double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, MILLER);
    radius(m, r);
    cenlonmer(m, center_long);
    offsetp(m, false_east, false_north);
}

// Mercator's formula applied to 0.8 of the latitude, with the result divided by 0.8, which keeps
// the poles finite: at lat = pi/2 the tangent's argument is 0.45 pi, giving y of about 2.303 r.
long mill_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    *x = k.false_easting + k.r_major * dlon;
    *y = k.false_northing + k.r_major * std::log(std::tan(0.25 * GCTP_PI + 0.4 * lat)) / 0.8;
    return 0;
}

// Solves the forward formula for latitude in closed form; y = 0 gives 2.5 * pi/4 - 0.625 pi = 0.
long mill_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    *lon = call.adjust_lon(k.lon_center + x / k.r_major);
    *lat = 2.5 * std::atan(std::exp(0.8 * y / k.r_major)) - 0.625 * GCTP_PI;
    return 0;
}

}  // namespace

long make_mill(const Init& init, ProjectionPtr* out, double r, double center_long,
               double false_east, double false_north) {
    ProjFrame k;
    mill_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<mill_for, mill_inv>(MILLER, k);
    return 0;
}
