// Azimuthal Equidistant (code 12) on the sphere, both directions, after
// Snyder chapter 25.
#include <cmath>
#include <cstdio>

#include "gctp/azimuthal.h"
#include "gctp/gctp.h"

namespace {

// Constants of one direction; each direction has its own record.
struct AzimState {
    double r = 0.0;
    AzimuthalCentre centre;
    double false_easting = 0.0, false_northing = 0.0;
};
thread_local AzimState azim_fwd;
thread_local AzimState azim_inv;

void azim_setup(AzimState& k, double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    k.r = r_maj;
    k.centre = azimuthal_centre(center_lon, center_lat);
    k.false_easting = false_east;
    k.false_northing = false_north;

    ptitle("AZIMUTHAL EQUIDISTANT");
    radius(r_maj);
    cenlon(center_lon);
    cenlat(center_lat);
    offsetp(false_east, false_north);
}

}  // namespace

long azimforint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_FORWARD, AZMEQD);
    azim_setup(azim_fwd, r_maj, center_lon, center_lat, false_east, false_north);
    return 0;
}

long aziminvint(double r_maj, double center_lon, double center_lat, double false_east,
                double false_north) {
    gctp_note_init(GCTP_INVERSE, AZMEQD);
    azim_setup(azim_inv, r_maj, center_lon, center_lat, false_east, false_north);
    return 0;
}

long azimfor(double lon, double lat, double* x, double* y) {
    const AzimState& k = azim_fwd;
    const AzimuthalTerms t = azimuthal_terms(k.centre, lon, lat);
    double ksp = 1.0;
    if (std::fabs(t.cos_c - 1.0) >= GCTP_EPSLN) {
        if (std::fabs(t.cos_c + 1.0) < GCTP_EPSLN) {
            // The antipode is the whole bounding circle.
            char mess[80];
            std::snprintf(mess, sizeof mess, "Point projects into a circle of radius = %12.2f",
                          GCTP_PI * k.r);
            p_error(mess, "azim-for");
            return 123;
        }
        // atan2 keeps the distance exact where acos(cos c) would not.
        const double sin_c = std::hypot(t.east, t.north);
        ksp = std::atan2(sin_c, t.cos_c) / sin_c;
    }
    *x = k.false_easting + k.r * ksp * t.east;
    *y = k.false_northing + k.r * ksp * t.north;
    return 0;
}

long aziminv(double x, double y, double* lon, double* lat) {
    const AzimState& k = azim_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    if (rh > GCTP_PI * k.r) {
        p_error("Input data error", "azim-inv");
        return 125;
    }
    if (rh <= GCTP_EPSLN) {
        *lon = k.centre.lon;
        *lat = k.centre.lat;
        return 0;
    }
    const double c = rh / k.r;
    azimuthal_inverse(k.centre, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
