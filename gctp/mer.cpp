// Mercator (code 5), both directions, after Snyder chapter 7 for the
// ellipsoid, with a latitude of true scale.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

struct MerState : ProjFrame {
    double e = 0.0, es = 0.0;
    double m1 = 0.0;  // scale at the equator relative to the true-scale parallel
};

// e atanh(e s) for 0 <= s <= 1.
double ellipsoid_term(double e, double s) {
    const double es = e * s;
    if (e > 0.1) return e * std::atanh(es);
    // e atanh(e s) = e^2 s (1 + x/3 + x^2/5 + ...), x = (e s)^2 <= 0.01.
    // x^8 / 17 < 6e-18: eight terms, evaluated in pairs to keep the chain short.
    const double x = es * es;
    const double x2 = x * x;
    const double x4 = x2 * x2;
    const double low = (1.0 + x * (1.0 / 3.0)) + x2 * ((1.0 / 5.0) + x * (1.0 / 7.0));
    const double high = ((1.0 / 9.0) + x * (1.0 / 11.0)) + x2 * ((1.0 / 13.0) + x * (1.0 / 15.0));
    const double sum = low + x4 * high;
    return e * es * sum;
}

long mer_for(const MerState& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    if (std::fabs(std::fabs(lat) - GCTP_HALF_PI) <= GCTP_EPSLN) {
        call.failure("mer-forward", "Transformation cannot be computed at the poles");
        return 53;
    }
    // -log(tsfnz) rewritten as atanh(sin) - e atanh(e sin), the ellipsoid
    // term by its series (e sin is small): no pow or tan, one log. Away from
    // the poles atanh(s) = log((1 + s) / (1 - s)) / 2 needs only the sine
    // (1 - s stays well away from 0); near them log((1 + s) / cos) keeps
    // precision.
    const double sin_phi = std::sin(lat);
    const double s = std::fabs(sin_phi);
    double psi;
    if (s < 0.9) {
        psi = 0.5 * std::log((1.0 + s) / (1.0 - s));
    } else {
        psi = std::log((1.0 + s) / std::cos(lat));
    }
    psi -= ellipsoid_term(k.e, s);
    if (sin_phi < 0.0) psi = -psi;
    *x = k.false_easting + k.r_major * k.m1 * call.adjust_lon(lon - k.lon_center);
    *y = k.false_northing + k.r_major * k.m1 * psi;
    return 0;
}

long mer_inv(const MerState& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    const double ts = std::exp(-y / (k.r_major * k.m1));
    long flag = 0;
    const double phi = phi2z(k.e, ts, &flag, call.messages);
    if (flag != 0) return flag;
    *lat = phi;
    *lon = call.adjust_lon(k.lon_center + x / (k.r_major * k.m1));
    return 0;
}

}  // namespace

long make_mer(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double center_lon,
              double center_lat, double false_east, double false_north) {
    MerState k;
    set_frame(k, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    const double ratio = r_min / r_maj;
    k.es = 1.0 - ratio * ratio;
    k.e = std::sqrt(k.es);
    const double sin_po = std::sin(center_lat);
    k.m1 = std::cos(center_lat) / std::sqrt(1.0 - k.es * sin_po * sin_po);

    engine::Messages* m = init.messages;
    report_title(m, MERCAT);
    radius2(m, r_maj, r_min);
    cenlonmer(m, center_lon);
    origin(m, center_lat);
    offsetp(m, false_east, false_north);
    *out = projection_of<mer_for, mer_inv>(MERCAT, k);
    return 0;
}
