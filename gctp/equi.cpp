// Equirectangular (code 17) on the sphere, both directions, after Snyder
// chapter 12, true to scale on the parallel lat1.
#include <cmath>

#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct EquiState {
    double r = 0.0;
    double center_lon = 0.0;
    double cos_lat1 = 1.0;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local EquiState equi_fwd;
thread_local EquiState equi_inv;

void equi_setup(EquiState& k, double r_maj, double center_lon, double lat1, double false_east,
                double false_north) {
    k.r = r_maj;
    k.center_lon = center_lon;
    k.cos_lat1 = std::cos(lat1);
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("EQUIRECTANGULAR");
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
    const double dlon = adjust_lon(lon - k.center_lon);
    *x = k.false_easting + k.r * dlon * k.cos_lat1;
    *y = k.false_northing + k.r * lat;
    return 0;
}

long equiinv(double x, double y, double* lon, double* lat) {
    const EquiState& k = equi_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double phi = y / k.r;
    if (std::fabs(phi) > GCTP_HALF_PI) {
        p_error("Input data error", "equi-inv");
        return 174;
    }
    *lat = phi;
    *lon = adjust_lon(k.center_lon + x / (k.r * k.cos_lat1));
    return 0;
}
