// Space Oblique Mercator (code 22), both directions, after Snyder chapter
// 27 for the ellipsoid and a circular orbit. The orbit is given either by
// its inclination, the longitude of its ascending node and its period, or
// by a Landsat satellite number and path. x runs along the ground track
// from the ascending node (lambda''), y across it. The Fourier constants
// are Snyder's integrals, taken by Simpson's rule in 9-degree steps; the
// Landsat orbits are his (P2/P1 = 18/251 and 16/233).
#include <cmath>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

// The path window starts at the Landsat ratio (GCTP_LANDSAT_RATIO, in half
// turns), just past the orbit's northern turn.
constexpr double kMinutesPerDay = 1440.0;
constexpr int kMaxSteps = 50;
constexpr double kTolerance = 1.0e-13;

// The frame's centre is the ascending node.
struct SomState : ProjFrame {
    double es = 0.0;
    double p21 = 0.0;           // satellite period over the length of a day
    double sa = 0.0, ca = 0.0;  // sine and cosine of the inclination
    double window = 0.0;        // lambda'' of the start of the path window
    double q = 0.0, t = 0.0, w = 0.0, u = 0.0, xj = 0.0;
    double bb = 0.0, a2 = 0.0, a4 = 0.0, c1 = 0.0, c3 = 0.0;  // Fourier constants
};
// S of the Fourier terms at the transformed longitude lam.
double som_s(const SomState& k, double lam) {
    const double sdsq = std::sin(lam) * std::sin(lam);
    return k.p21 * k.sa * std::cos(lam) *
           std::sqrt((1.0 + k.t * sdsq) / ((1.0 + k.w * sdsq) * (1.0 + k.q * sdsq)));
}

// The integrands of B, A2, A4, C1 and C3 at lam.
struct Integrands {
    double b, a2, a4, c1, c3;
};
Integrands som_integrands(const SomState& k, double lam) {
    const double sdsq = std::sin(lam) * std::sin(lam);
    const double s = som_s(k, lam);
    const double h =
        std::sqrt((1.0 + k.q * sdsq) / (1.0 + k.w * sdsq)) *
        ((1.0 + k.w * sdsq) / ((1.0 + k.q * sdsq) * (1.0 + k.q * sdsq)) - k.p21 * k.ca);
    const double sq = std::sqrt(k.xj * k.xj + s * s);
    const double fb = (h * k.xj - s * s) / sq;
    const double fc = s * (h + k.xj) / sq;
    return {fb, fb * std::cos(2.0 * lam), fb * std::cos(4.0 * lam), fc * std::cos(lam),
            fc * std::cos(3.0 * lam)};
}

long som_setup(SomState& k, engine::Messages* m, bool wrap, double r_major, double r_minor,
               long satnum, long path, double alf_in, double lon, double false_east,
               double false_north, double time, long start1, long flag) {
    set_frame(k, r_major, r_minor, lon, 0.0, false_east, false_north);
    const double ratio = r_minor / r_major;
    k.es = 1.0 - ratio * ratio;

    double alf;
    if (flag != 0) {
        alf = alf_in;
        k.p21 = time / kMinutesPerDay;
        k.lon_center = lon;
    } else if (satnum < 4) {
        // Landsat 1 to 3: 251 paths in 18 days.
        alf = 99.092 * GCTP_D2R;
        k.p21 = 18.0 / 251.0;
        k.lon_center = (128.87 - 360.0 / 251.0 * static_cast<double>(path)) * GCTP_D2R;
    } else {
        // Landsat 4 and 5: 233 paths in 16 days.
        alf = 98.2 * GCTP_D2R;
        k.p21 = 16.0 / 233.0;
        k.lon_center = (129.30 - 360.0 / 233.0 * static_cast<double>(path)) * GCTP_D2R;
    }
    k.lon_center = wrap_lon(k.lon_center, wrap);
    // Scenes at the end of a path stay on that path across its end.
    k.window = GCTP_PI * GCTP_LANDSAT_RATIO + (start1 != 0 ? GCTP_PI : 0.0);

    gctpsincos(alf, &k.sa, &k.ca);
    if (std::fabs(k.ca) < 1.0e-9) k.ca = 1.0e-9;
    const double one_es = 1.0 - k.es;
    const double e2c = k.es * k.ca * k.ca;
    const double e2s = k.es * k.sa * k.sa;
    k.w = (1.0 - e2c) * (1.0 - e2c) / (one_es * one_es) - 1.0;
    k.q = e2s / one_es;
    k.t = e2s * (2.0 - k.es) / (one_es * one_es);
    k.u = e2c / one_es;
    k.xj = one_es * one_es * one_es;

    // Simpson's rule over 0..90 degrees in 9-degree steps.
    Integrands sum = som_integrands(k, 0.0);
    for (int i = 1; i <= 10; ++i) {
        const Integrands f = som_integrands(k, i * 9.0 * GCTP_D2R);
        const double wgt = i == 10 ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0);
        sum.b += wgt * f.b;
        sum.a2 += wgt * f.a2;
        sum.a4 += wgt * f.a4;
        sum.c1 += wgt * f.c1;
        sum.c3 += wgt * f.c3;
    }
    k.bb = sum.b / 30.0;
    k.a2 = sum.a2 / 30.0;
    k.a4 = sum.a4 / 60.0;
    k.c1 = sum.c1 / 15.0;
    k.c3 = sum.c3 / 45.0;

    report_title(m, SOM);
    radius2(m, r_major, r_minor);
    if (flag == 0) {
        genrpt_long(m, path, "Path Number:    ");
        genrpt_long(m, satnum, "Satellite Number:    ");
    }
    genrpt(m, alf * GCTP_R2D, "Inclination of Orbit:    ");
    genrpt(m, k.lon_center * GCTP_R2D, "Longitude of Ascending Orbit:    ");
    genrpt(m, GCTP_LANDSAT_RATIO, "Landsat Ratio:    ");
    offsetp(m, false_east, false_north);
    return 0;
}

// The angle congruent to a (mod 2 pi) nearest to near.
double nearest_turn(double a, double near) {
    return a + GCTP_TWO_PI * std::nearbyint((near - a) / GCTP_TWO_PI);
}

// Transformed longitude lambda'' of a point with longitude difference dl from the
// node and latitude lat, on the revolution nearest to the guess; false
// without convergence.
bool transformed_lon(const SomState& k, double dl, double sin_lat, double cos_lat, double guess,
                     double* lamdp) {
    double lam = guess;
    for (int i = 0; i < kMaxSteps; ++i) {
        const double lamt = dl + k.p21 * lam;
        const double next =
            nearest_turn(std::atan2(k.ca * std::sin(lamt) * cos_lat + (1.0 - k.es) * k.sa * sin_lat,
                                    std::cos(lamt) * cos_lat),
                         lam);
        const double step = next - lam;
        lam = next;
        if (std::fabs(step) <= kTolerance) {
            *lamdp = lam;
            return true;
        }
    }
    return false;
}

long som_for(const SomState& k, double lon, double lat, double* x, double* y,
             const engine::Call& call) {
    if (lat > GCTP_HALF_PI) lat = GCTP_HALF_PI;
    if (lat < -GCTP_HALF_PI) lat = -GCTP_HALF_PI;
    double sin_lat, cos_lat;
    gctpsincos(lat, &sin_lat, &cos_lat);
    const double dl = lon - k.lon_center;

    // The ground-track position within the path window: start from the
    // non-rotating answer, then move by whole revolutions into the window.
    double lamdp =
        nearest_turn(std::atan2(k.ca * std::sin(dl) * cos_lat + (1.0 - k.es) * k.sa * sin_lat,
                                std::cos(dl) * cos_lat),
                     k.window + GCTP_PI);
    for (int pass = 0; pass < 3; ++pass) {
        if (!transformed_lon(k, dl, sin_lat, cos_lat, lamdp, &lamdp)) {
            call.failure("som-forward", "50 iterations without conv\n");
            return 214;
        }
        if (lamdp < k.window)
            lamdp += GCTP_TWO_PI;
        else if (lamdp >= k.window + GCTP_TWO_PI)
            lamdp -= GCTP_TWO_PI;
        else
            break;
    }

    // Transformed latitude and the map coordinates.
    const double lamt = dl + k.p21 * lamdp;
    const double phidp = asinz(((1.0 - k.es) * k.ca * sin_lat - k.sa * cos_lat * std::sin(lamt)) /
                               std::sqrt(1.0 - k.es * sin_lat * sin_lat));
    const double tanph = std::log(std::tan(0.25 * GCTP_PI + 0.5 * phidp));
    const double s = som_s(k, lamdp);
    const double d = std::sqrt(k.xj * k.xj + s * s);
    *x = k.false_easting + k.r_major * (k.bb * lamdp + k.a2 * std::sin(2.0 * lamdp) +
                                  k.a4 * std::sin(4.0 * lamdp) - tanph * s / d);
    *y = k.false_northing +
         k.r_major * (k.c1 * std::sin(lamdp) + k.c3 * std::sin(3.0 * lamdp) + tanph * k.xj / d);
    return 0;
}

long som_inv(const SomState& k, double x, double y, double* lon, double* lat,
             const engine::Call& call) {
    const double xa = (x - k.false_easting) / k.r_major;
    const double ya = (y - k.false_northing) / k.r_major;

    // lambda'' from x and y together, by successive substitution.
    double tlon = xa / k.bb;
    for (int i = 0;; ++i) {
        if (i >= kMaxSteps) {
            call.failure("som-inverse", "50 iterations without convergence");
            return 214;
        }
        const double s = som_s(k, tlon);
        const double next =
            (xa + ya * s / k.xj - k.a2 * std::sin(2.0 * tlon) - k.a4 * std::sin(4.0 * tlon) -
             s / k.xj * (k.c1 * std::sin(tlon) + k.c3 * std::sin(3.0 * tlon))) /
            k.bb;
        const double step = next - tlon;
        tlon = next;
        if (std::fabs(step) <= kTolerance) break;
    }

    // Transformed latitude, then the geodetic position.
    const double s = som_s(k, tlon);
    const double sin_t = std::sin(tlon), cos_t = std::cos(tlon);
    const double defac = std::exp(std::sqrt(1.0 + s * s / (k.xj * k.xj)) *
                                  (ya - k.c1 * sin_t - k.c3 * std::sin(3.0 * tlon)));
    const double tlat = 2.0 * (std::atan(defac) - 0.25 * GCTP_PI);
    const double bigk = std::sin(tlat);
    const double bigk2 = bigk * bigk;
    const double root = (1.0 + k.q * sin_t * sin_t) * (1.0 - bigk2) - bigk2 * k.u;
    const double one_es = 1.0 - k.es;
    // Snyder's tan(lambda_t) with both sides multiplied by cos(lambda''), so
    // that atan2 finds the quadrant and lambda'' = 90 degrees needs no care.
    const double lamt = std::atan2(
        (1.0 - bigk2 / one_es) * sin_t * k.ca - bigk * k.sa * std::sqrt(root > 0.0 ? root : 0.0),
        (1.0 - bigk2 * (1.0 + k.u)) * cos_t);
    double phi;
    if (std::fabs(k.sa) < 1.0e-7) {
        phi = asinz(bigk / std::sqrt(one_es * one_es + k.es * bigk2));
    } else {
        const double num = sin_t * std::cos(lamt) - k.ca * std::sin(lamt) * cos_t;
        const double den = one_es * k.sa * cos_t;
        phi = den < 0.0 ? std::atan2(-num, -den) : std::atan2(num, den);
    }
    *lat = phi;
    *lon = call.adjust_lon(lamt - k.p21 * tlon + k.lon_center);
    return 0;
}

}  // namespace

long make_som(const Init& init, ProjectionPtr* out, double r_major, double r_minor, long satnum,
              long path, double alf_in, double lon, double false_east, double false_north,
              double time, long start1, long flag) {
    SomState k;
    const long status = som_setup(k, init.messages, init.wrap, r_major, r_minor, satnum, path,
                                  alf_in, lon, false_east, false_north, time, start1, flag);
    if (status != 0) return status;
    *out = projection_of<som_for, som_inv>(SOM, k);
    return 0;
}
