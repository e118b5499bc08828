// Web Mercator (code 33), both directions: the spherical Mercator on the
// datum's semi-major axis, fed the datum's own (ellipsoidal) latitudes as
// they are, as web maps compute it (EPSG method 1024).
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

void webmerc_setup(ProjFrame& k, engine::Messages* m, double r_maj, double center_lon,
                   double false_east, double false_north) {
    set_frame(k, r_maj, r_maj, center_lon, 0.0, false_east, false_north);

    report_title(m, WEBMERC);
    radius(m, r_maj);
    cenlonmer(m, center_lon);
    offsetp(m, false_east, false_north);
}

long webmerc_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
                 const engine::Call& call) {
    if (std::fabs(std::fabs(lat) - GCTP_HALF_PI) <= GCTP_EPSLN) {
        call.failure("webmerc-forward", "Transformation cannot be computed at the poles");
        return 333;
    }
    // atanh(sin) is ln(tan(pi/4 + lat/2)) without the tangent's growth near
    // the poles.
    *x = k.false_easting + k.r_major * call.adjust_lon(lon - k.lon_center);
    *y = k.false_northing + k.r_major * std::atanh(std::sin(lat));
    return 0;
}

long webmerc_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
                 const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    *lat = std::atan(std::sinh(y / k.r_major));
    *lon = call.adjust_lon(k.lon_center + x / k.r_major);
    return 0;
}

}  // namespace

long make_webmerc(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
                  double false_east, double false_north) {
    ProjFrame k;
    webmerc_setup(k, init.messages, r_maj, center_lon, false_east, false_north);
    *out = projection_of<webmerc_for, webmerc_inv>(WEBMERC, k);
    return 0;
}
