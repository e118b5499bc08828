// Albers Conical Equal Area (code 3), both directions, after Snyder
// chapter 14 for the ellipsoid.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Constants computed once by alber_setup and then only read by alber_for and alber_inv. ns0 and rh
// share a sign: both are negative when the cone opens toward the south, and the inverse relies on
// that.
struct AlberState : ProjFrame {
    double e = 0.0, es = 0.0;
    double ns0 = 0.0;  // cone constant
    double c = 0.0;
    double rh = 0.0;  // radius of the origin's parallel
};

long alber_setup(AlberState& k, engine::Messages* m, double r_maj, double r_min, double lat1,
                 double lat2, double lon0, double lat0, double false_east, double false_north,
                 const char* message, const char* tag) {
    // Parallels that mirror each other, such as 30 and -30 degrees, or both on the equator, give a
    // cone constant of 0, and rh and both directions divide by it. The test comes before k is
    // touched.
    if (std::fabs(lat1 + lat2) < GCTP_EPSLN) {
        if (m) m->failure(tag, message);
        return 31;
    }
    set_frame(k, r_maj, r_min, lon0, lat0, false_east, false_north);
    const double ratio = r_min / r_maj;
    k.es = 1.0 - ratio * ratio;
    k.e = std::sqrt(k.es);

    double sin0, cos0, sin1, cos1, sin2, cos2;
    gctpsincos(lat0, &sin0, &cos0);
    gctpsincos(lat1, &sin1, &cos1);
    gctpsincos(lat2, &sin2, &cos2);
    const double ms1 = msfnz(k.e, sin1, cos1);
    const double ms2 = msfnz(k.e, sin2, cos2);
    const double qs0 = qsfnz(k.e, sin0, cos0);
    const double qs1 = qsfnz(k.e, sin1, cos1);
    const double qs2 = qsfnz(k.e, sin2, cos2);

    // Equal parallels would make the quotient 0/0; its limit is the sine of the parallel, so 30
    // and 30 degrees give 0.5.
    if (std::fabs(lat1 - lat2) > GCTP_EPSLN)
        k.ns0 = (ms1 * ms1 - ms2 * ms2) / (qs2 - qs1);
    else
        k.ns0 = sin1;
    // Chosen so that c - ns0 * qs1 is ms1 squared, which makes the radius at lat1 exactly r_major
    // * ms1 / ns0.
    k.c = ms1 * ms1 + k.ns0 * qs1;
    k.rh = k.r_major * std::sqrt(k.c - k.ns0 * qs0) / k.ns0;

    report_title(m, ALBERS);
    radius2(m, r_maj, r_min);
    stanparl(m, lat1, lat2);
    cenlonmer(m, lon0);
    origin(m, lat0);
    offsetp(m, false_east, false_north);
    return 0;
}

long alber_for(const AlberState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    double sin_phi, cos_phi;
    gctpsincos(lat, &sin_phi, &cos_phi);
    const double qs = qsfnz(k.e, sin_phi, cos_phi);
    const double rh1 = k.r_major * std::sqrt(k.c - k.ns0 * qs) / k.ns0;
    // The difference is adjusted before scaling: a full turn of longitude is only ns0 of a turn on
    // the map, so adjusting afterwards would give another angle.
    const double theta = k.ns0 * call.adjust_lon(lon - k.lon_center);
    *x = rh1 * std::sin(theta) + k.false_easting;
    *y = k.rh - rh1 * std::cos(theta) + k.false_northing;
    return 0;
}

long alber_inv(const AlberState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    x -= k.false_easting;
    y = k.rh - y + k.false_northing;
    double rh1, con;
    // On a southern cone the radius is negative, as in alber_for, so con flips both atan2
    // arguments to recover the same theta.
    if (k.ns0 >= 0.0) {
        rh1 = std::sqrt(x * x + y * y);
        con = 1.0;
    } else {
        rh1 = -std::sqrt(x * x + y * y);
        con = -1.0;
    }
    double theta = 0.0;
    // At the cone's apex the direction is undefined; theta stays 0 and the longitude becomes the
    // central meridian.
    if (rh1 != 0.0) theta = std::atan2(con * x, con * y);
    const double r = rh1 * k.ns0 / k.r_major;
    // Solves the radius formula of alber_for for q; phi1z then turns q into a latitude.
    const double qs = (k.c - r * r) / k.ns0;

    long flag = 0;
    double phi;
    if (k.e >= GCTP_EPSLN) {
        // q at the poles; at (or past) it the iteration would not converge.
        const double q_pole = 1.0 - 0.5 * (1.0 - k.es) * std::log((1.0 - k.e) / (1.0 + k.e)) / k.e;
        if (std::fabs(std::fabs(q_pole) - std::fabs(qs)) > GCTP_EPSLN) {
            phi = phi1z(k.e, qs, &flag, call.messages);
            if (flag != 0) return flag;
        } else {
            // The sign of q picks the pole, where the step in phi1z would divide by a vanishing
            // cosine.
            phi = qs >= 0.0 ? GCTP_HALF_PI : -GCTP_HALF_PI;
        }
    } else {
        phi = phi1z(k.e, qs, &flag, call.messages);
        if (flag != 0) return flag;
    }
    *lat = phi;
    *lon = call.adjust_lon(theta / k.ns0 + k.lon_center);
    return 0;
}

}  // namespace

long make_alber(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double lat1,
                double lat2, double lon0, double lat0, double false_east, double false_north) {
    AlberState k;
    // The direction changes only the wording and tag of the failure message; the constants are the
    // same for both.
    const bool forward = init.way == GCTP_FORWARD;
    const long status =
        alber_setup(k, init.messages, r_maj, r_min, lat1, lat2, lon0, lat0, false_east, false_north,
                    forward ? "Equal latitudes for St. Parallels on opposite sides of equator"
                            : "Equal latitudes for Standard Parallels on opposite sides of equator",
                    forward ? "alber-forinit" : "alber-invinit");
    // On failure *out is left unassigned.
    if (status != 0) return status;
    *out = projection_of<alber_for, alber_inv>(ALBERS, k);
    return 0;
}
