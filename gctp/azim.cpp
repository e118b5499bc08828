// Azimuthal Equidistant (code 12) on the sphere, both directions, after
// Snyder chapter 25.
#include <cmath>
#include <cstdio>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Only one radius is taken, since the formulas are spherical. The frame also stores the sine and
// cosine of the centre's latitude, which both directions need for each point.
void azim_setup(AzimuthalFrame& k, engine::Messages* m, double r_maj, double center_lon,
                double center_lat, double false_east, double false_north) {
    set_azimuthal_frame(k, r_maj, center_lon, center_lat, false_east, false_north);

    report_title(m, AZMEQD);
    radius(m, r_maj);
    cenlon(m, center_lon);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

// The terms give a direction of length sin c; multiplying by c / sin c makes the map distance from
// the centre r_major * c. A point 90 degrees due east of a centre on the equator has length 1 and
// ksp = pi/2, so x is about 1.5708 radii.
long azim_for(const AzimuthalFrame& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat, call);
    double ksp = 1.0;
    // Near the centre c / sin c tends to 1, so ksp keeps that value and 0/0 is avoided.
    if (std::fabs(t.cos_c - 1.0) >= GCTP_EPSLN) {
        if (std::fabs(t.cos_c + 1.0) < GCTP_EPSLN) {
            // The antipode is the whole bounding circle.
            char mess[80];
            std::snprintf(mess, sizeof mess, "Point projects into a circle of radius = %12.2f",
                          GCTP_PI * k.r_major);
            call.failure("azim-for", mess);
            // x and y are not written here.
            return 123;
        }
        // atan2 keeps the distance exact where acos(cos c) would not.
        const double sin_c = std::hypot(t.east, t.north);
        ksp = std::atan2(sin_c, t.cos_c) / sin_c;
    }
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long azim_inv(const AzimuthalFrame& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // The map ends at half a great circle from the centre, a distance of pi radii; farther out no
    // point corresponds. The limit itself is accepted.
    if (rh > GCTP_PI * k.r_major) {
        call.failure("azim-inv", "Input data error");
        return 125;
    }
    // azimuthal_inverse divides by rh, so the centre is answered directly. The tolerance is in map
    // units, not radians.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // Distance over radius is the angular distance in radians: a quarter circle, pi/2 radii, gives
    // sine 1 and cosine 0.
    const double c = rh / k.r_major;
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat, call);
    return 0;
}

}  // namespace

long make_azim(const Init& init, ProjectionPtr* out, double r_maj, double center_lon,
               double center_lat, double false_east, double false_north) {
    AzimuthalFrame k;
    azim_setup(k, init.messages, r_maj, center_lon, center_lat, false_east, false_north);
    *out = projection_of<azim_for, azim_inv>(AZMEQD, k);
    return 0;
}
