// Lambert Conformal Conic (code 4), both directions, after Snyder
// chapter 15 for the ellipsoid, with one or two standard parallels.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Constants of one direction; each direction has its own record.
struct LamccState : ProjFrame {
    double lat1 = 0.0, lat2 = 0.0;
    double e = 0.0, es = 0.0;
    // Positive when the cone's apex is the north pole, negative when it is the south pole.
    double ns = 0.0;  // cone constant
    // Takes the sign of ns, so every radius built from it, rh included, is negative on a southern
    // cone.
    double f0 = 0.0;
    double rh = 0.0;  // radius of the origin's parallel
};

thread_local LamccState lamcc_fwd;
thread_local LamccState lamcc_inv;

long lamcc_setup(LamccState& k, double r_maj, double r_min, double lat1, double lat2, double c_lon,
                 double c_lat, double false_east, double false_north, const char* tag) {
    // Parallels such as 30 and -30 degrees, or a single one at the equator, give ns = 0, which f0
    // divides by. Testing before set_frame leaves the constants of an earlier setup untouched.
    if (std::fabs(lat1 + lat2) < GCTP_EPSLN) {
        p_error("Equal Latitiudes for St. Parallels on opposite sides of equator", tag);
        return 41;
    }
    set_frame(k, r_maj, r_min, c_lon, c_lat, false_east, false_north);
    k.lat1 = lat1;
    k.lat2 = lat2;
    const double ratio = r_min / r_maj;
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

    // Equal parallels would make the quotient 0/0, so the sine, its limit, is used. On a sphere,
    // 30 and 60 degrees give log(1.732) / log(2.155) = 0.716, between the two sines.
    if (std::fabs(lat1 - lat2) > GCTP_EPSLN)
        k.ns = std::log(ms1 / ms2) / std::log(ts1 / ts2);
    else
        k.ns = sin1;
    k.f0 = ms1 / (k.ns * std::pow(ts1, k.ns));
    // Subtracting radii from this one puts y = false_northing at c_lat on the central meridian.
    k.rh = k.r_major * k.f0 * std::pow(ts0, k.ns);

    report_title(LAMCC);
    radius2(r_maj, r_min);
    stanparl(lat1, lat2);
    cenlonmer(c_lon);
    origin(c_lat);
    offsetp(false_east, false_north);
    return 0;
}

}  // namespace

long lamccforint(double r_maj, double r_min, double lat1, double lat2, double c_lon, double c_lat,
                 double false_east, double false_north) {
    gctp_note_init(GCTP_FORWARD, LAMCC);
    return lamcc_setup(lamcc_fwd, r_maj, r_min, lat1, lat2, c_lon, c_lat, false_east, false_north,
                       "lamcc-for");
}

long lamccinvint(double r_maj, double r_min, double lat1, double lat2, double c_lon, double c_lat,
                 double false_east, double false_north) {
    gctp_note_init(GCTP_INVERSE, LAMCC);
    return lamcc_setup(lamcc_inv, r_maj, r_min, lat1, lat2, c_lon, c_lat, false_east, false_north,
                       "lamcc-inv");
}

long lamccfor(double lon, double lat, double* x, double* y) {
    const LamccState& k = lamcc_fwd;
    double rh1;
    // The poles are split off because ts reaches 0 or grows without bound there.
    if (std::fabs(std::fabs(lat) - GCTP_HALF_PI) > GCTP_EPSLN) {
        const double ts = tsfnz(k.e, lat, std::sin(lat));
        rh1 = k.r_major * k.f0 * std::pow(ts, k.ns);
    } else {
        // The pole the cone opens away from lies at infinity.
        if (lat * k.ns <= 0.0) {
            p_error("Point can not be projected", "lamcc-for");
            return 44;
        }
        rh1 = 0.0;
    }
    // The difference is wrapped before scaling, so the map is cut opposite the central meridian.
    // With ns = 0.716, 180 degrees of longitude spans about 129 degrees of the cone.
    const double theta = k.ns * adjust_lon(lon - k.lon_center);
    *x = rh1 * std::sin(theta) + k.false_easting;
    *y = k.rh - rh1 * std::cos(theta) + k.false_northing;
    return 0;
}

long lamccinv(double x, double y, double* lon, double* lat) {
    const LamccState& k = lamcc_inv;
    x -= k.false_easting;
    // Undoes the forward formula, leaving y = rh1 cos(theta).
    y = k.rh - y + k.false_northing;
    double rh1, con;
    // On a southern cone the forward radius is negative, which flips both x and y. The matching
    // sign here keeps rh1 / f0 positive for pow, and con turns atan2 back to the right quadrant.
    if (k.ns > 0.0) {
        rh1 = std::sqrt(x * x + y * y);
        con = 1.0;
    } else {
        rh1 = -std::sqrt(x * x + y * y);
        con = -1.0;
    }
    double theta = 0.0;
    if (rh1 != 0.0) theta = std::atan2(con * x, con * y);
    // At the apex rh1 is 0. A northern cone can still raise it to 1 / ns and get ts = 0, but a
    // negative exponent would give infinity, so the south pole is set directly.
    if (rh1 != 0.0 || k.ns > 0.0) {
        const double ts = std::pow(rh1 / (k.r_major * k.f0), 1.0 / k.ns);
        long flag = 0;
        const double phi = phi2z(k.e, ts, &flag);
        // A failed latitude iteration returns its status before either output is written.
        if (flag != 0) return flag;
        *lat = phi;
    } else {
        *lat = -GCTP_HALF_PI;
    }
    *lon = adjust_lon(theta / k.ns + k.lon_center);
    return 0;
}
