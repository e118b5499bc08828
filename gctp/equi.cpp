// Equirectangular (code 17) on the sphere, both directions, after Snyder
// chapter 12, true to scale on the parallel lat1.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Constants of one direction; each direction has its own record. The
// frame's latitude is that of true scale.
struct EquiState : ProjFrame {
    double cos_lat1 = 1.0;
};
thread_local EquiState equi_fwd;
thread_local EquiState equi_inv;

void equi_setup(EquiState& k, double r_maj, double center_lon, double lat1, double false_east,
                double false_north) {
    set_frame(k, r_maj, r_maj, center_lon, lat1, false_east, false_north);
    k.cos_lat1 = std::cos(lat1);

    report_title(EQRECT);
    radius(r_maj);
    cenlonmer(center_lon);
    origin(lat1);
    offsetp(false_east, false_north);
}

}  // namespace

long equiforint(double r_maj, double center_lon, double lat1, double false_east,
                double false_north) {
    gctp_note_init(GCTP_FORWARD, EQRECT);
    equi_setup(equi_fwd, r_maj, center_lon, lat1, false_east, false_north);
    return 0;
}

long equiinvint(double r_maj, double center_lon, double lat1, double false_east,
                double false_north) {
    gctp_note_init(GCTP_INVERSE, EQRECT);
    equi_setup(equi_inv, r_maj, center_lon, lat1, false_east, false_north);
    return 0;
}

long equifor(double lon, double lat, double* x, double* y) {
    const EquiState& k = equi_fwd;
    const double dlon = adjust_lon(lon - k.lon_center);
    *x = k.false_easting + k.r_major * dlon * k.cos_lat1;
    *y = k.false_northing + k.r_major * lat;
    return 0;
}

long equiinv(double x, double y, double* lon, double* lat) {
    const EquiState& k = equi_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double phi = y / k.r_major;
    if (std::fabs(phi) > GCTP_HALF_PI) {
        p_error("Input data error", "equi-inv");
        return 174;
    }
    *lat = phi;
    *lon = adjust_lon(k.lon_center + x / (k.r_major * k.cos_lat1));
    return 0;
}
