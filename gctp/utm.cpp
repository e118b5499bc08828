// Universal Transverse Mercator (code 1): Transverse Mercator with the
// zone's central meridian, false easting 500 km, and 10000 km false
// northing in the southern hemisphere (negative zone).
#include "gctp/gctp_internal.h"
#include "gctp/tm_core.h"

namespace {

// Turns a UTM zone number into Transverse Mercator constants and leaves the arithmetic to the
// shared formulas. The two wrappers add just the tag under which failures are said; make_utm
// stores them with the constants in the projection it hands out.
constexpr double UTM_FALSE_EASTING = 500000.0;
constexpr double UTM_SOUTH_FALSE_NORTHING = 10000000.0;

long utm_for(const TmConstants& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    return tm_forward(k, lon, lat, x, y, "utm-for", call);
}

long utm_inv(const TmConstants& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    return tm_inverse(k, x, y, lon, lat, "UTM-INVERSE", call);
}

}  // namespace

long make_utm(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double scale_fact,
              long zone) {
    engine::Messages* m = init.messages;
    // A refused zone returns before *out is assigned.
    if (zone == 0 || zone < -60 || zone > 60) {
        if (m)
            m->failure(init.way == GCTP_FORWARD ? "utm-forint" : "utm-invint",
                       "Illegal zone number");
        return 11;
    }
    TmConstants k;
    // The sign is dropped, so zones 33 and -33 both get 6 * 33 - 183 = 15 degrees east and differ
    // in the false northing.
    const double lon_center =
        (6.0 * static_cast<double>(zone < 0 ? -zone : zone) - 183.0) * GCTP_D2R;
    tm_setup(k, r_maj, r_min, scale_fact, lon_center, 0.0, UTM_FALSE_EASTING,
             zone < 0 ? UTM_SOUTH_FALSE_NORTHING : 0.0);

    // The report reads its values from k, so it must follow tm_setup.
    report_title(m, UTM);
    radius2(m, k.r_major, k.r_minor);
    genrpt_long(m, zone, "Zone:     ");
    genrpt(m, k.scale_factor, "Scale Factor at C. Meridian:     ");
    cenlonmer(m, k.lon_center);
    offsetp(m, k.false_easting, k.false_northing);
    *out = projection_of<utm_for, utm_inv>(UTM, k);
    return 0;
}
