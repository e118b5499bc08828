// Oblated Equal-Area (code 30) on the sphere, both directions, after
// Snyder's equal-area maps for oval regions ("New equal-area map
// projections for noncircular regions", 1988): the Lambert azimuthal
// equal-area map (m = n = 2) generalised by the shape parameters m and n,
// with the oval turned by theta.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// With m = n = 2 the cosine ratios in both directions cancel and the plain Lambert map remains.
struct ObleqState : ProjFrame {
    double sin_lat_o = 0.0, cos_lat_o = 0.0;
    double m = 0.0, n = 0.0, theta = 0.0;
};
void obleq_setup(ObleqState& k, engine::Messages* m, double r, double center_long,
                 double center_lat, double shape_m, double shape_n, double angle, double false_east,
                 double false_north) {
    set_frame(k, r, r, center_long, center_lat, false_east, false_north);
    gctpsincos(center_lat, &k.sin_lat_o, &k.cos_lat_o);
    k.m = shape_m;
    k.n = shape_n;
    k.theta = angle;

    report_title(m, OBEQA);
    radius(m, r);
    cenlon(m, center_long);
    cenlat(m, center_lat);
    genrpt(m, shape_m, "Parameter m:");
    genrpt(m, shape_n, "Parameter n:");
    genrpt(m, angle * GCTP_R2D, "Theta:");
    offsetp(m, false_east, false_north);
}

// Turns the point into distance and azimuth from the centre, then into two auxiliary angles mm and
// nn that the shape parameters stretch. With m = n = 2, theta = 0 and the centre at (0, 0), a
// point at lon 90 degrees on the equator has z = pi/2, mm = pi/4 and nn = 0, so x is about 1.414 r
// and y is 0.
long obleq_for(const ObleqState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    double sin_lat, cos_lat, sin_dl, cos_dl;
    gctpsincos(lat, &sin_lat, &cos_lat);
    gctpsincos(dlon, &sin_dl, &cos_dl);
    // Distance z and azimuth Az from the centre, the azimuth turned by theta.
    const double across = cos_lat * sin_dl;
    const double along = k.cos_lat_o * sin_lat - k.sin_lat_o * cos_lat * cos_dl;
    const double cos_z = k.sin_lat_o * sin_lat + k.cos_lat_o * cos_lat * cos_dl;
    // atan2 stays accurate close to the centre and its antipode, where an arccosine of cos_z would
    // lose digits.
    const double z = std::atan2(std::hypot(across, along), cos_z);
    const double az = std::atan2(across, along) + k.theta;
    const double sin_half = std::sin(0.5 * z);
    const double mm = asinz(sin_half * std::sin(az));
    // Depends on mm, so mm has to be computed first.
    const double nn = asinz(sin_half * std::cos(az) * std::cos(mm) / std::cos(2.0 * mm / k.m));
    *y = k.false_northing + k.n * k.r_major * std::sin(2.0 * nn / k.n);
    *x = k.false_easting +
         k.m * k.r_major * std::sin(2.0 * mm / k.m) * std::cos(nn) / std::cos(2.0 * nn / k.n);
    return 0;
}

long obleq_inv(const ObleqState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    // y depends on nn alone while x mixes both angles, so nn is recovered first and then used to
    // free mm from x.
    const double nn = 0.5 * k.n * asinz(y / (k.n * k.r_major));
    const double mm =
        0.5 * k.m * asinz(x * std::cos(2.0 * nn / k.n) / (k.m * k.r_major * std::cos(nn)));
    // sin(z/2) sin(Az) and sin(z/2) cos(Az), back from M and N.
    const double east = std::sin(mm);
    // Undoes the cosine ratio that the forward direction applied to nn.
    const double north = std::sin(nn) * std::cos(2.0 * mm / k.m) / std::cos(mm);
    const double sin_half = std::hypot(east, north);
    const double z = 2.0 * asinz(sin_half);
    const double az = std::atan2(east, north) - k.theta;
    double sin_z, cos_z, sin_az, cos_az;
    gctpsincos(z, &sin_z, &cos_z);
    gctpsincos(az, &sin_az, &cos_az);
    // Components of the point's unit vector: up is along the polar axis, n and e lie in the
    // equatorial plane, towards the central meridian and 90 degrees east of it. At the centre z =
    // 0, so up = sin_lat_o, e = 0 and n = cos_lat_o, which returns the centre itself.
    const double up = k.sin_lat_o * cos_z + k.cos_lat_o * sin_z * cos_az;
    const double e = sin_az * sin_z;
    const double n = k.cos_lat_o * cos_z - k.sin_lat_o * sin_z * cos_az;
    *lat = std::atan2(up, std::hypot(e, n));
    *lon = call.adjust_lon(k.lon_center + std::atan2(e, n));
    return 0;
}

}  // namespace

// Angles are in radians; the setup converts theta to degrees only for the report. shape_m and
// shape_n must be nonzero, since both directions divide by them.
long make_obleq(const Init& init, ProjectionPtr* out, double r, double center_long,
                double center_lat, double shape_m, double shape_n, double angle, double false_east,
                double false_north) {
    ObleqState k;
    obleq_setup(k, init.messages, r, center_long, center_lat, shape_m, shape_n, angle, false_east,
                false_north);
    *out = projection_of<obleq_for, obleq_inv>(OBEQA, k);
    return 0;
}
