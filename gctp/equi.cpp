// Equirectangular (code 17) on the sphere, both directions, after Snyder
// chapter 12, true to scale on the parallel lat1.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// The frame's latitude is that of true scale.
struct EquiState : ProjFrame {
    // Forward multiplies eastings by this and the inverse divides by it, so both must read the
    // same value.
    double cos_lat1 = 1.0;
};
void equi_setup(EquiState& k, engine::Messages* m, double r_maj, double center_lon, double lat1,
                double false_east, double false_north) {
    // The sphere's one radius stands for both axes.
    set_frame(k, r_maj, r_maj, center_lon, lat1, false_east, false_north);
    k.cos_lat1 = std::cos(lat1);

    report_title(m, EQRECT);
    radius(m, r_maj);
    cenlonmer(m, center_lon);
    origin(m, lat1);
    offsetp(m, false_east, false_north);
}

// Northings count from the equator, not from lat1, which only scales x. With lat1 at 60 degrees
// the factor is 0.5, so a degree of longitude is drawn half as long as a degree of latitude.
long equi_for(const EquiState& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    *x = k.false_easting + k.r_major * dlon * k.cos_lat1;
    *y = k.false_northing + k.r_major * lat;
    return 0;
}

long equi_inv(const EquiState& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double phi = y / k.r_major;
    // Beyond a pole there is no latitude to give, so the point is refused before the outputs are
    // written. An x of more than half a turn is not refused; it goes through the longitude wrap.
    if (std::fabs(phi) > GCTP_HALF_PI) {
        call.failure("equi-inv", "Input data error");
        return 174;
    }
    *lat = phi;
    *lon = call.adjust_lon(k.lon_center + x / (k.r_major * k.cos_lat1));
    return 0;
}

}  // namespace

long make_equi(const Init& init, ProjectionPtr* out, double r_maj, double center_lon, double lat1,
               double false_east, double false_north) {
    EquiState k;
    equi_setup(k, init.messages, r_maj, center_lon, lat1, false_east, false_north);
    *out = projection_of<equi_for, equi_inv>(EQRECT, k);
    return 0;
}
