// Azimuthal Equidistant (code 12) on the sphere, both directions, after
// Snyder chapter 25.
#include <cmath>
#include <cstdio>

#include "gctp/azimuthal.h"
#include "gctp/gctp_internal.h"

namespace {

// Each direction reads only its own frame, filled by its set-up on the same thread, so the two may
// use different centres or radii.
thread_local AzimuthalFrame azim_fwd;
thread_local AzimuthalFrame azim_inv;

void azim_setup(AzimuthalFrame& k, double r_maj, double center_lon, double center_lat,
                double false_east, double false_north) {
    set_azimuthal_frame(k, r_maj, center_lon, center_lat, false_east, false_north);

    report_title(AZMEQD);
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

// Scales the unit-sphere terms, whose length is sin c, by c / sin c, so that distance from the
// centre becomes the arc length. At c = 90 degrees ksp is 1.5708.
long azimfor(double lon, double lat, double* x, double* y) {
    const AzimuthalFrame& k = azim_fwd;
    const AzimuthalTerms t = azimuthal_terms(k, lon, lat);
    double ksp = 1.0;
    // Near the centre c / sin c tends to 1, and ksp keeps that value rather than dividing 0 by 0.
    if (std::fabs(t.cos_c - 1.0) >= GCTP_EPSLN) {
        if (std::fabs(t.cos_c + 1.0) < GCTP_EPSLN) {
            // The antipode is the whole bounding circle.
            char mess[80];
            // A very large radius can print wider than 12 characters; snprintf cuts the text to
            // fit mess.
            std::snprintf(mess, sizeof mess, "Point projects into a circle of radius = %12.2f",
                          GCTP_PI * k.r_major);
            p_error(mess, "azim-for");
            return 123;
        }
        // atan2 keeps the distance exact where acos(cos c) would not.
        const double sin_c = std::hypot(t.east, t.north);
        // Both places where sin_c vanishes, the centre and the antipode, have been dealt with
        // above, so the division is defined.
        ksp = std::atan2(sin_c, t.cos_c) / sin_c;
    }
    *x = k.false_easting + k.r_major * ksp * t.east;
    *y = k.false_northing + k.r_major * ksp * t.north;
    return 0;
}

long aziminv(double x, double y, double* lon, double* lat) {
    const AzimuthalFrame& k = azim_inv;
    x -= k.false_easting;
    y -= k.false_northing;
    const double rh = std::sqrt(x * x + y * y);
    // No point lies farther than half the circumference. On a unit sphere 3.1 is accepted and 3.2
    // returns 125, with lon and lat left unwritten.
    if (rh > GCTP_PI * k.r_major) {
        p_error("Input data error", "azim-inv");
        return 125;
    }
    // azimuthal_inverse divides by rh, so the centre is answered directly.
    if (rh <= GCTP_EPSLN) {
        *lon = k.lon_center;
        *lat = k.lat_origin;
        return 0;
    }
    // Map distance is arc length, so dividing by the radius gives the angle c in radians.
    const double c = rh / k.r_major;
    azimuthal_inverse(k, x, y, rh, std::sin(c), std::cos(c), lon, lat);
    return 0;
}
