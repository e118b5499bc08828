// Van der Grinten (code 19) on the sphere, both directions, after Snyder
// chapter 29; the inverse solves Snyder's cubic for the latitude.
#include <cmath>

#include "gctp/gctp_internal.h"

namespace {

constexpr int kPolishSteps = 60;

void vandg_setup(ProjFrame& k, engine::Messages* m, double r, double center_long, double false_east,
                 double false_north) {
    set_frame(k, r, r, center_long, 0.0, false_east, false_north);

    report_title(m, VGRINT);
    radius(m, r);
    cenlonmer(m, center_long);
    offsetp(m, false_east, false_north);
}

// Forward on the unit circle: x and y divided by pi R. Snyder's two forms
// for y intersect the meridian's circle with the parallel's, but each loses
// its digits somewhere (one near the equator, the other near the central
// meridian). Here the same intersection is solved in a form without such
// cancellations: the meridian circle is x^2 + y^2 + 2 A x = 1, the chord
// common to both circles is y = g - A k x, with g = sin(theta) /
// (2 - sin(theta)) (Snyder's G / P) and k the parallel's curvature.
void vandg_unit(double dlon, double lat, double* ux, double* uy) {
    if (std::fabs(lat) <= GCTP_EPSLN) {
        *ux = dlon / GCTP_PI;
        *uy = 0.0;
        return;
    }
    const double s = std::fmin(2.0 * std::fabs(lat) / GCTP_PI, 1.0);  // sin(theta)
    const double c = std::sqrt(1.0 - s * s);                          // cos(theta)
    if (std::fabs(dlon) <= GCTP_EPSLN || std::fabs(std::fabs(lat) - GCTP_HALF_PI) <= GCTP_EPSLN) {
        *ux = 0.0;
        *uy = s / (1.0 + c);  // tan(theta / 2)
        if (lat < 0.0) *uy = -*uy;
        return;
    }
    const double al = 0.5 * std::fabs(GCTP_PI / dlon - dlon / GCTP_PI);
    const double g = s / (2.0 - s);
    const double k = s * s * (1.0 + s + c) / ((2.0 - s) * (1.0 + c) * (1.0 + s));
    const double qa = 1.0 + al * al * k * k;
    const double qb = al * (1.0 - g * k);
    const double qc = 1.0 - g * g;
    const double x = qc / (qb + std::sqrt(qb * qb + qa * qc));
    *ux = dlon < 0.0 ? -x : x;
    *uy = g - al * k * x;
    if (lat < 0.0) *uy = -*uy;
}

long vandg_for(const ProjFrame& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    double ux, uy;
    vandg_unit(call.adjust_lon(lon - k.lon_center), lat, &ux, &uy);
    *x = k.false_easting + GCTP_PI * k.r_major * ux;
    *y = k.false_northing + GCTP_PI * k.r_major * uy;
    return 0;
}

long vandg_inv(const ProjFrame& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    const double xx = (x - k.false_easting) / (GCTP_PI * k.r_major);
    const double yy = (y - k.false_northing) / (GCTP_PI * k.r_major);
    const double xys = xx * xx + yy * yy;
    // |latitude| / pi is a root of c3 t^3 + c2 t^2 + c1 t + yy^2.
    const double c1 = -std::fabs(yy) * (1.0 + xys);
    const double c2 = c1 - 2.0 * yy * yy + xx * xx;
    const double c3 = -2.0 * c1 + 1.0 + 2.0 * yy * yy + xys * xys;
    double t = 0.0;
    if (yy != 0.0) {
        // Snyder's trigonometric solution...
        const double d =
            yy * yy / c3 + (2.0 * c2 * c2 * c2 / (c3 * c3 * c3) - 9.0 * c1 * c2 / (c3 * c3)) / 27.0;
        const double a1 = (c1 - c2 * c2 / (3.0 * c3)) / c3;
        const double m1 = 2.0 * std::sqrt(-a1 / 3.0);
        double con = 3.0 * d / (a1 * m1);
        if (!(std::fabs(con) <= 1.0)) con = con >= 0.0 ? 1.0 : -1.0;
        const double th1 = std::acos(con) / 3.0;
        t = -m1 * std::cos(th1 + GCTP_PI / 3.0) - c2 / (3.0 * c3);
        // ...loses half the digits where two roots nearly meet (close to the
        // equator); Newton's method on the cubic wins them back.
        for (int i = 0; i < kPolishSteps; ++i) {
            const double slope = (3.0 * c3 * t + 2.0 * c2) * t + c1;
            if (slope == 0.0) break;
            const double step = (((c3 * t + c2) * t + c1) * t + yy * yy) / slope;
            t -= step;
            if (std::fabs(step) <= 1.0e-17) break;
        }
    }
    *lat = yy < 0.0 ? -GCTP_PI * t : GCTP_PI * t;
    // Snyder's longitude, pi (xys - 1 + sqrt(q)) / (2 xx), with the
    // cancellation near the central meridian divided out.
    const double q = 1.0 + 2.0 * (xx * xx - yy * yy) + xys * xys;
    const double dlon = 2.0 * GCTP_PI * xx / (1.0 - xys + std::sqrt(q > 0.0 ? q : 0.0));
    *lon = call.adjust_lon(k.lon_center + dlon);
    return 0;
}

}  // namespace

long make_vandg(const Init& init, ProjectionPtr* out, double r, double center_long,
                double false_east, double false_north) {
    ProjFrame k;
    vandg_setup(k, init.messages, r, center_long, false_east, false_north);
    *out = projection_of<vandg_for, vandg_inv>(VGRINT, k);
    return 0;
}
