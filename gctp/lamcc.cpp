// Lambert Conformal Conic (code 4), both directions, after Snyder
// chapter 15 for the ellipsoid, with one or two standard parallels.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Constants worked out once by lamcc_setup. Both transforms take the state as const and share
// them.
struct LamccState : ProjFrame {
    double lat1 = 0.0, lat2 = 0.0;
    double e = 0.0, es = 0.0;
    double ns = 0.0;  // cone constant
    double f0 = 0.0;
    double rh = 0.0;  // radius of the origin's parallel
};

long lamcc_setup(LamccState& k, engine::Messages* m, double r_maj, double r_min, double lat1,
                 double lat2, double c_lon, double c_lat, double false_east, double false_north,
                 const char* tag) {
    // With lat1 = 0.5 and lat2 = -0.5 the cone constant would be 0, and f0 divides by it. The test
    // comes before set_frame, so a refusal leaves k untouched.
    if (std::fabs(lat1 + lat2) < GCTP_EPSLN) {
        if (m) m->failure(tag, "Equal Latitiudes for St. Parallels on opposite sides of equator");
        return 41;
    }
    set_frame(k, r_maj, r_min, c_lon, c_lat, false_east, false_north);
    k.lat1 = lat1;
    k.lat2 = lat2;
    const double ratio = r_min / r_maj;
    // Eccentricity squared, 1 - (b/a)^2, which is 0 when both axes are equal.
    k.es = 1.0 - ratio * ratio;
    k.e = std::sqrt(k.es);

    double sin1, cos1, sin2, cos2;
    gctpsincos(lat1, &sin1, &cos1);
    gctpsincos(lat2, &sin2, &cos2);
    const double ms1 = msfnz(k.e, sin1, cos1);
    const double ts1 = tsfnz(k.e, lat1, sin1);
    const double ms2 = msfnz(k.e, sin2, cos2);
    const double ts2 = tsfnz(k.e, lat2, sin2);
    const double ts0 = tsfnz(k.e, c_lat, std::sin(c_lat));

    // With equal parallels both logarithms are 0 and the quotient is undefined, so its limit, the
    // sine of the parallel, is used: 30 degrees gives 0.5.
    if (std::fabs(lat1 - lat2) > GCTP_EPSLN)
        k.ns = std::log(ms1 / ms2) / std::log(ts1 / ts2);
    else
        k.ns = sin1;
    // Chosen so that the radius at lat1 is r_major * ms1 / ns, which makes the scale true there.
    // It takes the sign of ns.
    k.f0 = ms1 / (k.ns * std::pow(ts1, k.ns));
    k.rh = k.r_major * k.f0 * std::pow(ts0, k.ns);

    report_title(m, LAMCC);
    radius2(m, r_maj, r_min);
    stanparl(m, lat1, lat2);
    cenlonmer(m, c_lon);
    origin(m, c_lat);
    offsetp(m, false_east, false_north);
    return 0;
}

long lamcc_for(const LamccState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    double rh1;
    // Poles are split off because ts tends to 0 or grows without bound there.
    if (std::fabs(std::fabs(lat) - GCTP_HALF_PI) > GCTP_EPSLN) {
        const double ts = tsfnz(k.e, lat, std::sin(lat));
        rh1 = k.r_major * k.f0 * std::pow(ts, k.ns);
    } else {
        // The pole the cone opens away from lies at infinity.
        if (lat * k.ns <= 0.0) {
            call.failure("lamcc-for", "Point can not be projected");
            return 44;
        }
        // The other pole is the cone's apex, so every longitude maps to the same point.
        rh1 = 0.0;
    }
    // The difference is wrapped before it is scaled. With ns = 0.5, 358 degrees must first become
    // -2 and then -1, not 179.
    const double theta = k.ns * call.adjust_lon(lon - k.lon_center);
    *x = rh1 * std::sin(theta) + k.false_easting;
    *y = k.rh - rh1 * std::cos(theta) + k.false_northing;
    return 0;
}

long lamcc_inv(const LamccState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    x -= k.false_easting;
    // Now y is measured from the apex, matching rh1 * cos(theta) in lamcc_for.
    y = k.rh - y + k.false_northing;
    double rh1, con;
    if (k.ns > 0.0) {
        rh1 = std::sqrt(x * x + y * y);
        con = 1.0;
    } else {
        // For a southern cone f0 is negative, so a negative radius keeps the base of the power
        // below positive.
        rh1 = -std::sqrt(x * x + y * y);
        con = -1.0;
    }
    double theta = 0.0;
    // Flipping both signs for a southern cone keeps theta near 0 on the central meridian instead
    // of near half a turn.
    if (rh1 != 0.0) theta = std::atan2(con * x, con * y);
    // At the apex of a southern cone the exponent 1 / ns is negative and would raise 0 to it, so
    // the south pole is answered directly.
    if (rh1 != 0.0 || k.ns > 0.0) {
        const double ts = std::pow(rh1 / (k.r_major * k.f0), 1.0 / k.ns);
        long flag = 0;
        const double phi = phi2z(k.e, ts, &flag, call.messages);
        if (flag != 0) return flag;
        *lat = phi;
    } else {
        *lat = -GCTP_HALF_PI;
    }
    *lon = call.adjust_lon(theta / k.ns + k.lon_center);
    return 0;
}

}  // namespace

long make_lamcc(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double lat1,
                double lat2, double c_lon, double c_lat, double false_east, double false_north) {
    LamccState k;
    const long status =
        lamcc_setup(k, init.messages, r_maj, r_min, lat1, lat2, c_lon, c_lat, false_east,
                    false_north, init.way == GCTP_FORWARD ? "lamcc-for" : "lamcc-inv");
    // A refused set-up leaves *out as the caller had it.
    if (status != 0) return status;
    *out = projection_of<lamcc_for, lamcc_inv>(LAMCC, k);
    return 0;
}
