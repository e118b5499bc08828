// Transverse Mercator (code 9), both directions, after Snyder chapter 8.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "gctp/gctp_internal.h"
#include "gctp/tm_core.h"

namespace {

// Below this eccentricity squared the figure is treated as a sphere.
constexpr double SPHERE_ES = 1.0e-5;
constexpr int FOOTPOINT_CORRECTIONS = 7;

using Footpoint = engine::Scratch::Footpoint;

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The footpoint depends on the northing and on these constants alone (every
// other one follows from them).
bool footpoint_of(const Footpoint& fp, const TmConstants& k, double y) {
    return fp.valid && same_bits(fp.y, y) && same_bits(fp.ml0, k.ml0) &&
           same_bits(fp.inv_k0, k.inv_k0) && same_bits(fp.inv_a, k.inv_a) && same_bits(fp.es, k.es);
}

void tm_report(engine::Messages* m, const TmConstants& k) {
    report_title(m, TM);
    radius2(m, k.r_major, k.r_minor);
    genrpt(m, k.scale_factor, "Scale Factor at C. Meridian:    ");
    cenlonmer(m, k.lon_center);
    origin(m, k.lat_origin);
    offsetp(m, k.false_easting, k.false_northing);
}

// Turns (s, c) = (sin a, cos a) into sin and cos of a + h. Small steps use
// short Taylor polynomials (truncation error below 1e-18); larger ones take
// the library's values of the new angle.
inline void rotate(double h, double& s, double& c, double new_angle) {
    const double ah = std::fabs(h);
    double sh, ch;
    const double h2 = h * h;
    if (ah <= 1.0e-9) {
        sh = h;
        ch = 1.0;
    } else if (ah <= 1.0e-5) {
        sh = h * (1.0 - h2 * (1.0 / 6.0));
        ch = 1.0 - h2 * 0.5;
    } else if (ah <= 5.0e-3) {
        sh = h * (1.0 - h2 * (1.0 / 6.0) * (1.0 - h2 * (1.0 / 20.0)));
        ch = 1.0 - h2 * 0.5 * (1.0 - h2 * (1.0 / 12.0) * (1.0 - h2 * (1.0 / 30.0)));
    } else {
        sincos(new_angle, &s, &c);
        return;
    }
    const double s0 = s;
    s = s0 * ch + c * sh;
    c = c * ch - s0 * sh;
}

}  // namespace

void tm_setup(TmConstants& k, double r_maj, double r_min, double scale_fact, double center_lon,
              double center_lat, double false_east, double false_north) {
    set_frame(k, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    k.scale_factor = scale_fact;
    const double ratio = r_min / r_maj;
    k.es = 1.0 - ratio * ratio;
    k.e0 = e0fn(k.es);
    k.e1 = e1fn(k.es);
    k.e2 = e2fn(k.es);
    k.e3 = e3fn(k.es);
    k.ml0 = r_maj * mlfn(k.e0, k.e1, k.e2, k.e3, center_lat);
    k.esp = k.es / (1.0 - k.es);
    const double r = std::sqrt(1.0 - k.es);
    const double n1 = (1.0 - r) / (1.0 + r);
    const double n2 = n1 * n1, n3 = n2 * n1, n4 = n2 * n2;
    k.fp2 = 1.5 * n1 - 27.0 / 32.0 * n3;
    k.fp4 = 21.0 / 16.0 * n2 - 55.0 / 32.0 * n4;
    k.fp6 = 151.0 / 96.0 * n3;
    k.fp8 = 1097.0 / 512.0 * n4;
    k.inv_e0 = 1.0 / k.e0;
    k.inv_a = 1.0 / r_maj;
    k.inv_k0 = 1.0 / scale_fact;
    k.inv_ak = 1.0 / (r_maj * scale_fact);
    k.inv_one_es = 1.0 / (1.0 - k.es);
    k.sphere = k.es < SPHERE_ES;
}

long tm_forward(const TmConstants& k, double lon, double lat, double* x, double* y, const char* tag,
                const engine::Call& call) {
    const double dl = call.adjust_lon(lon - k.lon_center);
    double sin_phi, cos_phi;
    gctpsincos(lat, &sin_phi, &cos_phi);

    if (k.sphere) {
        const double b = cos_phi * std::sin(dl);
        if (std::fabs(std::fabs(b) - 1.0) < GCTP_EPSLN) {
            call.failure(tag, "Point projects into infinity");
            return 93;
        }
        *x = 0.5 * k.r_major * k.scale_factor * std::log((1.0 + b) / (1.0 - b)) + k.false_easting;
        // atan2 form of arccos(cos(lat) cos(dl) / sqrt(1 - b^2)): the same
        // angle, without arccos's loss of precision near the equator.
        double con = std::atan2(std::fabs(sin_phi), cos_phi * std::cos(dl));
        if (lat < 0.0) con = -con;
        *y = k.r_major * k.scale_factor * (con - k.lat_origin) + k.false_northing;
        return 0;
    }

    const double al = cos_phi * dl;
    const double als = al * al;
    const double c = k.esp * cos_phi * cos_phi;
    const double tq = std::tan(lat);
    const double t = tq * tq;
    const double n = k.r_major / std::sqrt(1.0 - k.es * sin_phi * sin_phi);
    const double ml = k.r_major * mlfn(k.e0, k.e1, k.e2, k.e3, lat);

    *x = k.scale_factor * n * al *
             (1.0 +
              als / 6.0 *
                  (1.0 - t + c + als / 20.0 * (5.0 - 18.0 * t + t * t + 72.0 * c - 58.0 * k.esp))) +
         k.false_easting;
    *y = k.scale_factor *
             (ml - k.ml0 +
              n * tq *
                  (als * (0.5 + als / 24.0 *
                                    (5.0 - t + 9.0 * c + 4.0 * c * c +
                                     als / 30.0 *
                                         (61.0 - 58.0 * t + t * t + 600.0 * c - 330.0 * k.esp))))) +
         k.false_northing;
    return 0;
}

// The ellipsoidal inverse's quantities that depend on the northing alone
// (y less the false northing): the footpoint latitude and its functions.
namespace {

long tm_footpoint(const TmConstants& k, double y, Footpoint& fp, const char* tag,
                  const engine::Call& call) {
    // Footpoint latitude: invert the meridian distance series.
    const double con = (k.ml0 + y * k.inv_k0) * k.inv_a;
    const double mu = con * k.inv_e0;
    // Start from the footpoint series in the rectifying latitude (Snyder
    // 3-26) rather than from con itself: it is within about 1e-11 of the
    // converged value, so one correction step (instead of four or five)
    // meets the tolerance. The correction loop, its limit and status 95 are
    // unchanged, so the converged latitude is the same within the tolerance.
    // sin and cos of phi follow phi by rotation through the (small) steps,
    // so the whole inverse needs one library sine and cosine.
    double sin_phi, cos_phi;
    sincos(mu, &sin_phi, &cos_phi);
    double phi;
    {
        const double s2 = 2.0 * sin_phi * cos_phi, c2 = 1.0 - 2.0 * sin_phi * sin_phi;
        const double s4 = 2.0 * s2 * c2, c4 = 1.0 - 2.0 * s2 * s2;
        const double s6 = s4 * c2 + c4 * s2, s8 = 2.0 * s4 * c4;
        phi = mu + k.fp2 * s2 + k.fp4 * s4 + k.fp6 * s6 + k.fp8 * s8;
    }
    rotate(phi - mu, sin_phi, cos_phi, phi);
    for (int i = 1;; ++i) {
        // sin 2phi, 4phi and 6phi from the sine and cosine of phi.
        const double s2 = 2.0 * sin_phi * cos_phi;
        const double s4 = 2.0 * s2 * (1.0 - 2.0 * sin_phi * sin_phi);
        const double s6 = s2 * (3.0 - 4.0 * s2 * s2);
        const double delta = (con + k.e1 * s2 - k.e2 * s4 + k.e3 * s6) * k.inv_e0 - phi;
        phi += delta;
        rotate(delta, sin_phi, cos_phi, phi);
        if (std::fabs(delta) <= GCTP_EPSLN) break;
        if (i >= FOOTPOINT_CORRECTIONS) {
            call.failure(tag, "Latitude failed to converge");
            return 95;
        }
    }

    fp.pole = std::fabs(phi) >= GCTP_HALF_PI;
    if (fp.pole) return 0;

    fp.phi = phi;
    fp.sin_phi = sin_phi;
    fp.cos_phi = cos_phi;
    fp.sec_phi = 1.0 / cos_phi;
    fp.tan_phi = sin_phi * fp.sec_phi;
    fp.c = k.esp * cos_phi * cos_phi;
    fp.cs = fp.c * fp.c;
    fp.t = fp.tan_phi * fp.tan_phi;
    fp.ts = fp.t * fp.t;
    fp.w = 1.0 - k.es * sin_phi * sin_phi;
    // With n = a / sqrt(w) and r = n (1 - es) / w: d = x / (n k0) and
    // n / r = w / (1 - es); written so that only one division remains.
    fp.sqrt_w = std::sqrt(fp.w);
    return 0;
}

}  // namespace

long tm_inverse(const TmConstants& k, double x, double y, double* lon, double* lat, const char* tag,
                const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;

    if (k.sphere) {
        const double f = std::exp(x / (k.r_major * k.scale_factor));
        const double g = 0.5 * (f - 1.0 / f);
        const double d = k.lat_origin + y / (k.r_major * k.scale_factor);
        const double h = std::cos(d);
        // |sin d| rather than sqrt(1 - h^2), which cancels badly for small d.
        const double con = std::fabs(std::sin(d)) / std::sqrt(1.0 + g * g);
        *lat = asinz(con);
        if (d < 0.0) *lat = -*lat;
        if (g == 0.0 && h == 0.0)
            *lon = k.lon_center;
        else
            *lon = call.adjust_lon(std::atan2(g, h) + k.lon_center);
        return 0;
    }

    Footpoint own;
    Footpoint& fp = call.scratch ? call.scratch->footpoint : own;
    if (!footpoint_of(fp, k, y)) {
        fp.valid = false;
        if (const long status = tm_footpoint(k, y, fp, tag, call); status != 0) return status;
        fp.y = y;
        fp.ml0 = k.ml0;
        fp.inv_k0 = k.inv_k0;
        fp.inv_a = k.inv_a;
        fp.es = k.es;
        fp.valid = true;
    }
    if (fp.pole) {
        *lat = sign(y) * GCTP_HALF_PI;
        *lon = k.lon_center;
        return 0;
    }
    const double phi = fp.phi, sec_phi = fp.sec_phi, tan_phi = fp.tan_phi;
    const double c = fp.c, cs = fp.cs, t = fp.t, ts = fp.ts, w = fp.w;
    const double d = x * fp.sqrt_w * k.inv_ak;
    const double ds = d * d;

    *lat = phi - (tan_phi * ds * w * k.inv_one_es) *
                     (0.5 - ds * (1.0 / 24.0) *
                                (5.0 + 3.0 * t + 10.0 * c - 4.0 * cs - 9.0 * k.esp -
                                 ds * (1.0 / 30.0) *
                                     (61.0 + 90.0 * t + 298.0 * c + 45.0 * ts - 252.0 * k.esp -
                                      3.0 * cs)));
    *lon = call.adjust_lon(k.lon_center + d *
                                              (1.0 - ds * (1.0 / 6.0) *
                                                         (1.0 + 2.0 * t + c -
                                                          ds * (1.0 / 20.0) *
                                                              (5.0 - 2.0 * c + 28.0 * t - 3.0 * cs +
                                                               8.0 * k.esp + 24.0 * ts))) *
                                              sec_phi);
    return 0;
}

namespace {

long tm_for(const TmConstants& k, double lon, double lat, double* x, double* y,
            const engine::Call& call) {
    return tm_forward(k, lon, lat, x, y, "tm-for", call);
}

long tm_inv(const TmConstants& k, double x, double y, double* lon, double* lat,
            const engine::Call& call) {
    return tm_inverse(k, x, y, lon, lat, "TM-INVERSE", call);
}

}  // namespace

long make_tm(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double scale_fact,
             double center_lon, double center_lat, double false_east, double false_north) {
    TmConstants k;
    tm_setup(k, r_maj, r_min, scale_fact, center_lon, center_lat, false_east, false_north);
    tm_report(init.messages, k);
    *out = projection_of<tm_for, tm_inv>(TM, k);
    return 0;
}
