// Orthographic (code 14) on the sphere, both directions, after Snyder
// chapter 20.
#include <cmath>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Each direction keeps its own frame, and each thread its own pair, so a thread has to call
// orthforint before its first orthfor; setting up one direction leaves the other as it was.
thread_local AzimuthalFrame orth_fwd;
thread_local AzimuthalFrame orth_inv;

void orth_setup(AzimuthalFrame& k, double r_maj, double center_lon, double center_lat,
                double false_east, double false_north) {
    set_azimuthal_frame(k, r_maj, center_lon, center_lat, false_east, false_north);

    report_title(ORTHO);
    radius(r_maj);
    cenlon(center_lon);
    cenlat(center_lat);
    offsetp(false_east, false_north);
}

}  // namespace

long orthforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_FORWARD, ORTHO);
    orth_setup(orth_fwd, r_maj, center_lon, center_lat, false_east, false_north);
    return 0;
}

long orthinvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_INVERSE, ORTHO);
    orth_setup(orth_inv, r_maj, center_lon, center_lat, false_east, false_north);
    return 0;
}

long orthfor(double lon, double lat, double* x, double* y) {
    const AzimuthalFrame& k = orth_fwd;
    // cos_c is the cosine of the angular distance from the projection centre: 1 at the centre, 0
    // on the visible edge and negative behind it.
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat);
    // The far hemisphere is hidden; its edge still projects.
    if (t.cos_c < 0.0 && std::fabs(t.cos_c) > GCTP_EPSLN) {
        p_error("Point can not be projected", "orth-for");
        return 143;
    }
    *x = k.false_easting + k.r_major * t.east;
    *y = k.false_northing + k.r_major * t.north;
    return 0;
}

long orthinv(double x, double y, double* lon, double* lat) {
    const AzimuthalFrame& k = orth_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // No point of the sphere lands farther out than its radius; the small allowance admits edge
    // points that rounding pushed outward.
    if (rh > k.r_major + 1.0e-7) {
        p_error("Input data error", "orth-inv");
        return 145;
    }
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // An edge point let through by that allowance is clamped to 1, or the root below would be
    // taken of a negative number. With r_major 10 and rh 6, sin_c is 0.6 and cos_c 0.8.
    const double sin_c = rh >= k.r_major ? 1.0 : rh / k.r_major;
    const double cos_c = std::sqrt(1.0 - sin_c * sin_c);
    azimuthal_inverse(k, x, y, rh, sin_c, cos_c, lon, lat);
    return 0;
}
