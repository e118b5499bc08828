// Universal Transverse Mercator (code 1): Transverse Mercator with the
// zone's central meridian, false easting 500 km, and 10000 km false
// northing in the southern hemisphere (negative zone).
#include "gctp/gctp_internal.h"
#include "gctp/tm_core.h"

namespace {

constexpr double UTM_FALSE_EASTING = 500000.0;
constexpr double UTM_SOUTH_FALSE_NORTHING = 10000000.0;

thread_local TmConstants utm_fwd;
thread_local TmConstants utm_inv;

long utm_setup(TmConstants& k, double r_maj, double r_min, double scale_fact, long zone,
               const char* tag) {
    if (zone == 0 || zone < -60 || zone > 60) {
        p_error("Illegal zone number", tag);
        return 11;
    }
    const double lon_center =
        (6.0 * static_cast<double>(zone < 0 ? -zone : zone) - 183.0) * GCTP_D2R;
    tm_setup(k, r_maj, r_min, scale_fact, lon_center, 0.0, UTM_FALSE_EASTING,
             zone < 0 ? UTM_SOUTH_FALSE_NORTHING : 0.0);

    report_title(UTM);
    radius2(k.r_major, k.r_minor);
    genrpt_long(zone, "Zone:     ");
    genrpt(k.scale_factor, "Scale Factor at C. Meridian:     ");
    cenlonmer(k.lon_center);
    offsetp(k.false_easting, k.false_northing);
    return 0;
}

}  // namespace

// As for Transverse Mercator, the sphere switch is shared by both directions.
long utmforint(double r_maj, double r_min, double scale_fact, long zone) {
    gctp_note_init(GCTP_FORWARD, UTM);
    const long status = utm_setup(utm_fwd, r_maj, r_min, scale_fact, zone, "utm-forint");
    if (status == 0) utm_inv.sphere = utm_fwd.sphere;
    return status;
}

long utminvint(double r_maj, double r_min, double scale_fact, long zone) {
    gctp_note_init(GCTP_INVERSE, UTM);
    const long status = utm_setup(utm_inv, r_maj, r_min, scale_fact, zone, "utm-invint");
    if (status == 0) utm_fwd.sphere = utm_inv.sphere;
    return status;
}

long utmfor(double lon, double lat, double* x, double* y) {
    return tm_forward(utm_fwd, lon, lat, x, y, "utm-for");
}

long utminv(double x, double y, double* lon, double* lat) {
    return tm_inverse(utm_inv, x, y, lon, lat, "UTM-INVERSE");
}
