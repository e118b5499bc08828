// Alaska Conformal (code 23), both directions: Snyder's modified-
// stereographic conformal projection for Alaska, with his coefficients for
// the ellipsoid and for the sphere. A stereographic map of the conformal
// sphere about 64N 152W is bent by a complex polynomial of degree 6 so that
// the scale stays close to 1 over the whole state.
#include <cmath>
#include <complex>

#include "gctp/gctp_internal.h"

namespace {

constexpr int kDegree = 6;
constexpr double kCenterLon = -152.0 * GCTP_D2R;
constexpr double kCenterLat = 64.0 * GCTP_D2R;
constexpr int kNewtonSteps = 20;
constexpr int kLatitudeSteps = 20;
constexpr double kTolerance = 1.0e-12;

// Coefficients A_k + i B_k, k = 1..6, for the ellipsoid (Clarke 1866) and
// for the sphere.
constexpr double kEllipsoidA[kDegree] = {0.9945303,  0.0052083, 0.0072721,
                                         -0.0151089, 0.0642675, 0.3582802};
constexpr double kEllipsoidB[kDegree] = {0.0,        -0.0027404, 0.0048181,
                                         -0.1932526, -0.1381226, -0.2884586};
constexpr double kSphereA[kDegree] = {0.9972523,  0.0052513, 0.0074606,
                                      -0.0153783, 0.0636871, 0.3660976};
constexpr double kSphereB[kDegree] = {0.0,        -0.0041175, 0.0048125,
                                      -0.1968253, -0.1408027, -0.2937382};

using Complex = std::complex<double>;

struct AlconState : ProjFrame {
    double e = 0.0;
    double sin_chi1 = 0.0, cos_chi1 = 0.0;  // conformal latitude of the centre
    Complex coef[kDegree];
};
// Conformal latitude.
double conformal_lat(double e, double phi) {
    const double esp = e * std::sin(phi);
    return 2.0 * std::atan(std::tan(0.25 * GCTP_PI + 0.5 * phi) *
                           std::pow((1.0 - esp) / (1.0 + esp), 0.5 * e)) -
           GCTP_HALF_PI;
}

void alcon_setup(AlconState& k, engine::Messages* m, double r_maj, double r_min, double false_east,
                 double false_north) {
    set_frame(k, r_maj, r_min, kCenterLon, kCenterLat, false_east, false_north);
    const double ratio = r_min / r_maj;
    const double es = 1.0 - ratio * ratio;
    k.e = std::sqrt(es);
    const bool sphere = es < GCTP_EPSLN;
    for (int i = 0; i < kDegree; ++i)
        k.coef[i] =
            sphere ? Complex(kSphereA[i], kSphereB[i]) : Complex(kEllipsoidA[i], kEllipsoidB[i]);
    gctpsincos(conformal_lat(k.e, kCenterLat), &k.sin_chi1, &k.cos_chi1);

    report_title(m, ALASKA);
    radius2(m, r_maj, r_min);
    cenlon(m, kCenterLon);
    cenlat(m, kCenterLat);
    offsetp(m, false_east, false_north);
}

// The polynomial and its derivative at z (Horner).
Complex poly(const AlconState& k, Complex z) {
    Complex s = 0.0;
    for (int i = kDegree - 1; i >= 0; --i) s = (s + k.coef[i]) * z;
    return s;
}
Complex poly_slope(const AlconState& k, Complex z) {
    Complex s = 0.0;
    for (int i = kDegree - 1; i >= 0; --i) s = s * z + static_cast<double>(i + 1) * k.coef[i];
    return s;
}

long alcon_for(const AlconState& k, double lon, double lat, double* x, double* y,
               const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - kCenterLon);
    double sin_dl, cos_dl, sin_chi, cos_chi;
    gctpsincos(dlon, &sin_dl, &cos_dl);
    gctpsincos(conformal_lat(k.e, lat), &sin_chi, &cos_chi);
    // Stereographic on the conformal sphere.
    const double ks = 2.0 / (1.0 + k.sin_chi1 * sin_chi + k.cos_chi1 * cos_chi * cos_dl);
    const Complex z(ks * cos_chi * sin_dl,
                    ks * (k.cos_chi1 * sin_chi - k.sin_chi1 * cos_chi * cos_dl));
    const Complex w = poly(k, z);
    *x = k.false_easting + k.r_major * w.real();
    *y = k.false_northing + k.r_major * w.imag();
    return 0;
}

long alcon_inv(const AlconState& k, double x, double y, double* lon, double* lat,
               const engine::Call& call) {
    const Complex w((x - k.false_easting) / k.r_major, (y - k.false_northing) / k.r_major);
    // Newton-Raphson for the stereographic point whose image is w.
    Complex z = w;
    for (int i = 0;; ++i) {
        if (i >= kNewtonSteps) {
            call.failure("alcon-inv", "Too many iterations in inverse");
            return 235;
        }
        const Complex step = (poly(k, z) - w) / poly_slope(k, z);
        z -= step;
        if (std::abs(step) <= kTolerance) break;
    }
    // Back from the stereographic plane.
    const double rho = std::abs(z);
    double chi = std::asin(k.sin_chi1), dlon = 0.0;
    if (rho > GCTP_EPSLN) {
        const double c = 2.0 * std::atan(0.5 * rho);
        const double sin_c = std::sin(c), cos_c = std::cos(c);
        chi = asinz(cos_c * k.sin_chi1 + z.imag() * sin_c * k.cos_chi1 / rho);
        dlon =
            std::atan2(z.real() * sin_c, rho * k.cos_chi1 * cos_c - z.imag() * k.sin_chi1 * sin_c);
    }
    // Geodetic latitude from the conformal one, by iteration.
    double phi = chi;
    for (int i = 0;; ++i) {
        if (i >= kLatitudeSteps) {
            call.failure("alcon-inv", "Too many iterations in inverse");
            return 236;
        }
        const double esp = k.e * std::sin(phi);
        const double next = 2.0 * std::atan(std::tan(0.25 * GCTP_PI + 0.5 * chi) *
                                            std::pow((1.0 + esp) / (1.0 - esp), 0.5 * k.e)) -
                            GCTP_HALF_PI;
        const double step = next - phi;
        phi = next;
        if (std::fabs(step) <= kTolerance) break;
    }
    *lat = phi;
    *lon = call.adjust_lon(kCenterLon + dlon);
    return 0;
}

}  // namespace

long make_alcon(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double false_east,
                double false_north) {
    AlconState k;
    alcon_setup(k, init.messages, r_maj, r_min, false_east, false_north);
    *out = projection_of<alcon_for, alcon_inv>(ALASKA, k);
    return 0;
}
