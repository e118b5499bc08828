// General Vertical Near-Side Perspective (code 15) on the sphere, both
// directions, after Snyder chapter 23. The point of view is h metres above
// the surface.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Constants of one direction; each direction has its own record.
struct GvnspState : AzimuthalFrame {
    double p = 0.0;  // distance of the point of view from the centre, in radii
};
thread_local GvnspState gvnsp_fwd;
thread_local GvnspState gvnsp_inv;

void gvnsp_setup(GvnspState& k, double r, double h, double center_long, double center_lat,
                 double false_east, double false_north) {
    set_azimuthal_frame(k, r, center_long, center_lat, false_east, false_north);
    k.p = 1.0 + h / r;

    report_title(GVNSP);
    radius(r);
    genrpt(h, "Height of Point Above Surface of Sphere:");
    cenlon(center_long);
    cenlat(center_lat);
    offsetp(false_east, false_north);
}

}  // namespace

long gvnspforint(double r, double h, double center_long, double center_lat, double false_east,
                 double false_north) {
    gctp_note_init(GCTP_FORWARD, GVNSP);
    gvnsp_setup(gvnsp_fwd, r, h, center_long, center_lat, false_east, false_north);
    return 0;
}

long gvnspinvint(double r, double h, double center_long, double center_lat, double false_east,
                 double false_north) {
    gctp_note_init(GCTP_INVERSE, GVNSP);
    gvnsp_setup(gvnsp_inv, r, h, center_long, center_lat, false_east, false_north);
    return 0;
}

long gvnspfor(double lon, double lat, double* x, double* y) {
    const GvnspState& k = gvnsp_fwd;
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat);
    // Beyond the horizon seen from the point of view.
    if (t.cos_c < 1.0 / k.p) {
        p_error("Point cannot be projected", "gvnsp-for");
        return 153;
    }
    const double ksp = (k.p - 1.0) / (k.p - t.cos_c);
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long gvnspinv(double x, double y, double* lon, double* lat) {
    const GvnspState& k = gvnsp_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    const double r = rh / k.r_major;
    const double con = k.p - 1.0;
    const double com = k.p + 1.0;
    if (r > std::sqrt(con / com)) {
        p_error("Input data error", "gvnsp-for");
        return 155;
    }
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    const double root = 1.0 - r * r * com / con;
    const double sin_c = (k.p - std::sqrt(root > 0.0 ? root : 0.0)) / (con / r + r / con);
    const double c = asinz(sin_c);
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
