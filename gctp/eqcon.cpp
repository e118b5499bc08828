// Equidistant Conic (code 8), both directions, after Snyder chapter 16 for
// the ellipsoid, with one standard parallel (mode 0) or two (mode 1).
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// Projects through a cone whose radii shrink linearly with meridional distance, so parallels are
// evenly spaced. eqcon_setup turns the parallels and origin into the constants held here, and
// make_eqcon hands them on only when that set-up returns 0. eqcon_for takes a latitude to a radius
// and a longitude to an angle about the apex; eqcon_inv undoes the two steps. Both directions read
// the same constants, so a change to how one is derived has to suit both.
struct EqconState : ProjFrame {
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    double ns = 0.0;  // cone constant n
    double g = 0.0;   // Snyder's G, on a unit semi-major axis
    double rh = 0.0;  // radius of the parallel of origin, metres
};
long eqcon_setup(EqconState& k, engine::Messages* m, double r_maj, double r_min, double lat1,
                 double lat2, double center_lon, double center_lat, double false_east,
                 double false_north, long mode, const char* tag) {
    set_frame(k, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    // Parallels symmetric about the equator, such as 30 and -30 degrees, would give a cone
    // constant of zero, by which g and the inverse divide. lat2 is tested whatever the mode.
    if (std::fabs(lat1 + lat2) < GCTP_EPSLN) {
        if (m) m->failure(tag, "Standard Parallels on opposite sides of equator");
        return 81;
    }
    const double ratio = r_min / r_maj;
    const double es = 1.0 - ratio * ratio;
    const double e = std::sqrt(es);
    k.e0 = e0fn(es);
    k.e1 = e1fn(es);
    k.e2 = e2fn(es);
    k.e3 = e3fn(es);

    double sin_1, cos_1;
    gctpsincos(lat1, &sin_1, &cos_1);
    const double ms1 = msfnz(e, sin_1, cos_1);
    const double ml1 = mlfn(k.e0, k.e1, k.e2, k.e3, lat1);
    k.ns = sin_1;
    // With two equal parallels the quotient below would be 0/0, so they keep the one-parallel
    // constant, the sine of lat1. At 30 degrees that is 0.5: a point 60 degrees east of the centre
    // is drawn 30 degrees round the apex.
    if (mode != 0 && std::fabs(lat1 - lat2) >= GCTP_EPSLN) {
        double sin_2, cos_2;
        gctpsincos(lat2, &sin_2, &cos_2);
        const double ms2 = msfnz(e, sin_2, cos_2);
        const double ml2 = mlfn(k.e0, k.e1, k.e2, k.e3, lat2);
        k.ns = (ms1 - ms2) / (ml2 - ml1);
    }
    // Chosen so that g - ml1 equals ms1 / ns, which makes lat1 true to scale; with two parallels
    // the same g gives ms2 / ns at lat2.
    k.g = ml1 + ms1 / k.ns;
    const double ml0 = mlfn(k.e0, k.e1, k.e2, k.e3, center_lat);
    k.rh = r_maj * (k.g - ml0);

    report_title(m, EQUIDC);
    radius2(m, r_maj, r_min);
    if (mode == 0)
        stparl1(m, lat1);
    else
        stanparl(m, lat1, lat2);
    cenlonmer(m, center_lon);
    origin(m, center_lat);
    offsetp(m, false_east, false_north);
    return 0;
}

long eqcon_for(const EqconState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    const double ml = mlfn(k.e0, k.e1, k.e2, k.e3, lat);
    const double rh1 = k.r_major * (k.g - ml);
    const double theta = k.ns * call.adjust_lon(lon - k.lon_center);
    *x = k.false_easting + rh1 * std::sin(theta);
    *y = k.false_northing + k.rh - rh1 * std::cos(theta);
    return 0;
}

long eqcon_inv(const EqconState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    x -= k.false_easting;
    y = k.rh - y + k.false_northing;
    // On a cone that opens to the south the radius counts negative.
    const double con = k.ns >= 0.0 ? 1.0 : -1.0;
    const double rh1 = con * std::sqrt(x * x + y * y);
    // At the apex every longitude meets, so the point is given the central meridian.
    const double theta = rh1 != 0.0 ? std::atan2(con * x, con * y) : 0.0;
    const double ml = k.g - rh1 / k.r_major;
    long flag = 0;
    const double phi = phi3z(ml, k.e0, k.e1, k.e2, k.e3, &flag, call.messages);
    // Leaves before lat and lon are written.
    if (flag != 0) return flag;
    *lat = phi;
    *lon = call.adjust_lon(k.lon_center + theta / k.ns);
    return 0;
}

}  // namespace

long make_eqcon(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double lat1,
                double lat2, double center_lon, double center_lat, double false_east,
                double false_north, long mode) {
    EqconState k;
    const long status =
        eqcon_setup(k, init.messages, r_maj, r_min, lat1, lat2, center_lon, center_lat, false_east,
                    false_north, mode, init.way == GCTP_FORWARD ? "eqcon_for" : "eqcon-for");
    // A refused set-up leaves *out as it was.
    if (status != 0) return status;
    *out = projection_of<eqcon_for, eqcon_inv>(EQUIDC, k);
    return 0;
}
