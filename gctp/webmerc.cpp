// Web Mercator (code 33), both directions: the spherical Mercator on the
// datum's semi-major axis, fed the datum's own (ellipsoidal) latitudes as
// they are, as web maps compute it (EPSG method 1024).
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

thread_local ProjFrame webmerc_fwd;
thread_local ProjFrame webmerc_inv;

void webmerc_setup(ProjFrame& k, double r_maj, double center_lon, double false_east,
                   double false_north) {
    set_frame(k, r_maj, r_maj, center_lon, 0.0, false_east, false_north);

    report_title(WEBMERC);
    radius(r_maj);
    cenlonmer(center_lon);
    offsetp(false_east, false_north);
}

}  // namespace

long webmercforint(double r_maj, double center_lon, double false_east, double false_north) {
    gctp_note_init(GCTP_FORWARD, WEBMERC);
    webmerc_setup(webmerc_fwd, r_maj, center_lon, false_east, false_north);
    return 0;
}

long webmercinvint(double r_maj, double center_lon, double false_east, double false_north) {
    gctp_note_init(GCTP_INVERSE, WEBMERC);
    webmerc_setup(webmerc_inv, r_maj, center_lon, false_east, false_north);
    return 0;
}

long webmercfor(double lon, double lat, double* x, double* y) {
    const ProjFrame& k = webmerc_fwd;
    if (std::fabs(std::fabs(lat) - GCTP_HALF_PI) <= GCTP_EPSLN) {
        p_error("Transformation cannot be computed at the poles", "webmerc-forward");
        return 333;
    }
    // atanh(sin) is ln(tan(pi/4 + lat/2)) without the tangent's growth near
    // the poles.
    *x = k.false_easting + k.r_major * adjust_lon(lon - k.lon_center);
    *y = k.false_northing + k.r_major * std::atanh(std::sin(lat));
    return 0;
}

long webmercinv(double x, double y, double* lon, double* lat) {
    const ProjFrame& k = webmerc_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    *lat = std::atan(std::sinh(y / k.r_major));
    *lon = adjust_lon(k.lon_center + x / k.r_major);
    return 0;
}
