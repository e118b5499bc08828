// Polar Stereographic (code 6), both directions, after Snyder chapter 21
// for the ellipsoid. The sign of the latitude of true scale picks the pole.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

// The frame's latitude is that of true scale.
struct PsState : ProjFrame {
    // Eccentricity and its square, from the ratio of the axes; both are 0 for a sphere.
    double e = 0.0, es = 0.0;
    double e4 = 0.0;
    double fac = 1.0;      // +1 north polar, -1 south polar
    bool at_pole = false;  // true scale at the pole itself
    // Set only when at_pole is false. In the polar case they stay 0, and both directions take the
    // branch that does not divide by them.
    double mcs = 0.0, tcs = 0.0;
};

void ps_setup(PsState& k, engine::Messages* m, double r_maj, double r_min, double c_lon,
              double c_lat, double false_east, double false_north) {
    set_frame(k, r_maj, r_min, c_lon, c_lat, false_east, false_north);
    const double ratio = r_min / r_maj;
    k.es = 1.0 - ratio * ratio;
    k.e = std::sqrt(k.es);
    k.e4 = e4fn(k.e);
    // Latitude 0 counts as north. Multiplying by fac mirrors a southern case onto the northern
    // formulas: for -71 degrees fac is -1 and fac * c_lat is +71.
    k.fac = c_lat < 0.0 ? -1.0 : 1.0;
    k.at_pole = std::fabs(std::fabs(c_lat) - GCTP_HALF_PI) <= GCTP_EPSLN;
    if (!k.at_pole) {
        double sin_c, cos_c;
        gctpsincos(k.fac * c_lat, &sin_c, &cos_c);
        k.mcs = msfnz(k.e, sin_c, cos_c);
        k.tcs = tsfnz(k.e, k.fac * c_lat, sin_c);
    }

    report_title(m, PS);
    radius2(m, r_maj, r_min);
    cenlon(m, c_lon);
    cenlat(m, c_lat);
    offsetp(m, false_east, false_north);
}

long ps_for(const PsState& k, double lon, double lat, double* x, double* y,
            const engine::Call& call) {
    // Longitude difference and latitude are both mirrored for the south pole; x and y are
    // multiplied by fac again below to undo it.
    const double con1 = k.fac * call.adjust_lon(lon - k.lon_center);
    const double con2 = k.fac * lat;
    const double ts = tsfnz(k.e, con2, std::sin(con2));
    // At the pole tcs would tend to 0 along with mcs, so the scale there comes from e4 instead of
    // their quotient.
    const double rh = k.at_pole ? 2.0 * k.r_major * ts / k.e4 : k.r_major * k.mcs * ts / k.tcs;
    *x = k.fac * rh * std::sin(con1) + k.false_easting;
    *y = -k.fac * rh * std::cos(con1) + k.false_northing;
    return 0;
}

long ps_inv(const PsState& k, double x, double y, double* lon, double* lat,
            const engine::Call& call) {
    x = (x - k.false_easting) * k.fac;
    y = (y - k.false_northing) * k.fac;
    const double rh = std::sqrt(x * x + y * y);
    const double ts = k.at_pole ? rh * k.e4 / (2.0 * k.r_major) : rh * k.tcs / (k.r_major * k.mcs);
    long flag = 0;
    // phi2z reports trouble through flag; its code is then returned as the status and neither *lat
    // nor *lon is written.
    const double phi = phi2z(k.e, ts, &flag, call.messages);
    if (flag != 0) return flag;
    *lat = k.fac * phi;
    if (rh == 0.0)
        *lon = k.fac * k.lon_center;
    else
        *lon = call.adjust_lon(k.fac * std::atan2(x, -y) + k.lon_center);
    return 0;
}

}  // namespace

long make_ps(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double c_lon,
             double c_lat, double false_east, double false_north) {
    PsState k;
    ps_setup(k, init.messages, r_maj, r_min, c_lon, c_lat, false_east, false_north);
    *out = projection_of<ps_for, ps_inv>(PS, k);
    return 0;
}
