// Lambert Azimuthal Equal Area on the ellipsoid (code 34), both directions,
// polar and oblique (the equatorial is the oblique with the centre on the
// equator), after Snyder chapter 24 and EPSG method 9820. The sphere's form
// is code 11 (lamaz.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gctp/gctp_internal.h"

namespace {

// Maps the ellipsoid with true areas by first turning latitude into q, a quantity proportional to
// the area between the equator and a parallel. Setup derives the eccentricity, q at the pole and
// the equal-area sphere's radius, in that order because each needs the one before, then picks the
// aspect. Polar aspects take the map radius straight from q, while the oblique one projects from
// the equal-area sphere. The inverse recovers q from the map and leaves latitude_of_q to iterate
// back to a latitude.
enum class Aspect { north, south, oblique };

struct LaeaState : ProjFrame {
    double e = 0.0, es = 0.0;
    double qp = 0.0;  // q at the pole
    double rq = 0.0;  // radius of the sphere of equal area
    Aspect aspect = Aspect::oblique;
    double sin_b1 = 0.0, cos_b1 = 1.0;  // authalic latitude of the centre
    double d = 1.0;                     // scale that keeps the centre's scale 1
};
// Snyder 3-12; 2 sin(lat) on a sphere.
double q_of(const LaeaState& k, double sin_phi) {
    // The general formula divides by 2e, so a nearly spherical figure takes the limit instead.
    if (k.e < 1e-7) return 2.0 * sin_phi;
    const double es = k.e * sin_phi;
    return (1.0 - k.es) *
           (sin_phi / (1.0 - es * es) - std::log((1.0 - es) / (1.0 + es)) / (2.0 * k.e));
}

void laea_setup(LaeaState& k, engine::Messages* m, double r_maj, double r_min, double center_lon,
                double center_lat, double false_east, double false_north) {
    set_frame(k, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    const double ratio = r_min / r_maj;
    k.es = 1.0 - ratio * ratio;
    k.e = std::sqrt(k.es);
    k.qp = q_of(k, 1.0);
    // On a sphere qp is 2 and this is simply r_maj.
    k.rq = r_maj * std::sqrt(0.5 * k.qp);
    // A centre within GCTP_EPSLN of a pole must take the polar form, since cos_b1 goes to 0 there
    // and the scale d divides by it.
    if (std::fabs(center_lat - GCTP_HALF_PI) <= GCTP_EPSLN) {
        k.aspect = Aspect::north;
    } else if (std::fabs(center_lat + GCTP_HALF_PI) <= GCTP_EPSLN) {
        k.aspect = Aspect::south;
    } else {
        k.aspect = Aspect::oblique;
        const double sin_phi = std::sin(center_lat);
        k.sin_b1 = q_of(k, sin_phi) / k.qp;
        k.cos_b1 = std::sqrt(1.0 - k.sin_b1 * k.sin_b1);
        const double m1 = std::cos(center_lat) / std::sqrt(1.0 - k.es * sin_phi * sin_phi);
        // On a sphere m1 and cos_b1 are both the cosine of the centre's latitude, so d is 1.
        k.d = r_maj * m1 / (k.rq * k.cos_b1);
    }

    report_title(m, LAEA);
    radius2(m, r_maj, r_min);
    cenlon(m, center_lon);
    cenlat(m, center_lat);
    offsetp(m, false_east, false_north);
}

// The latitude whose q is the given one (Snyder 3-16), to 1e-12 radians;
// the poles where q reaches the pole's.
bool latitude_of_q(const LaeaState& k, double q, double* phi) {
    const double s = q / k.qp;
    // Taken before the iteration, whose step divides by the cosine of latitude. It also absorbs a
    // ratio that rounding has pushed just past 1, where asin would give NaN.
    if (std::fabs(s) >= 1.0 - 1e-15) {
        *phi = std::copysign(GCTP_HALF_PI, s);
        return true;
    }
    // The authalic latitude is the first guess; each Newton step then corrects it by the remaining
    // error in q.
    double lat = std::asin(s);
    if (k.e < 1e-7) {
        *phi = std::asin(0.5 * q);
        return true;
    }
    for (int i = 0; i < 20; ++i) {
        const double sin_phi = std::sin(lat), cos_phi = std::cos(lat);
        const double es = k.e * sin_phi;
        const double w = 1.0 - es * es;
        const double step =
            w * w / (2.0 * cos_phi) *
            (q / (1.0 - k.es) - sin_phi / w + std::log((1.0 - es) / (1.0 + es)) / (2.0 * k.e));
        lat += step;
        if (std::fabs(step) <= 1e-12) {
            *phi = lat;
            return true;
        }
    }
    // After 20 steps without settling, phi is left unwritten and the caller reports the failure.
    return false;
}

// The antipode of the centre spreads over the whole rim, at twice the equal-area radius, so there
// is no single point to return.
long circle_failure(const LaeaState& k, const engine::Call& call) {
    char mess[80];
    std::snprintf(mess, sizeof mess, "Point projects to a circle of radius = %f\n", 2.0 * k.rq);
    call.failure("laea-forward", mess);
    return 343;
}

long laea_for(const LaeaState& k, double lon, double lat, double* x, double* y,
              const engine::Call& call) {
    const double dlon = call.adjust_lon(lon - k.lon_center);
    const double sin_dl = std::sin(dlon), cos_dl = std::cos(dlon);
    const double q = q_of(k, std::sin(lat));
    if (k.aspect != Aspect::oblique) {
        // The opposite pole is the whole bounding circle.
        const bool north = k.aspect == Aspect::north;
        if (std::fabs(lat + (north ? GCTP_HALF_PI : -GCTP_HALF_PI)) <= GCTP_EPSLN)
            return circle_failure(k, call);
        // The squared radius is proportional to the area between the pole and the parallel. On a
        // sphere the equator has q = 0 and lands at 1.414 radii. The floor at 0 covers rounding at
        // the pole itself.
        const double rho = k.r_major * std::sqrt(std::max(0.0, north ? k.qp - q : k.qp + q));
        *x = k.false_easting + rho * sin_dl;
        *y = k.false_northing + (north ? -rho : rho) * cos_dl;
        return 0;
    }
    // Rounding may carry the ratio past 1, which would make the square root below NaN.
    const double sin_b = std::max(-1.0, std::min(1.0, q / k.qp));
    const double cos_b = std::sqrt(1.0 - sin_b * sin_b);
    // At the antipode the rounding of q leaves a few units in the last place.
    const double denom = 1.0 + k.sin_b1 * sin_b + k.cos_b1 * cos_b * cos_dl;
    if (denom <= 1e-14) return circle_failure(k, call);
    // denom is 1 plus the cosine of the angular distance from the centre. At 90 degrees it is 1,
    // so b is 1.414 rq.
    const double b = k.rq * std::sqrt(2.0 / denom);
    *x = k.false_easting + b * k.d * cos_b * sin_dl;
    *y = k.false_northing + b / k.d * (k.cos_b1 * sin_b - k.sin_b1 * cos_b * cos_dl);
    return 0;
}

long laea_inv(const LaeaState& k, double x, double y, double* lon, double* lat,
              const engine::Call& call) {
    x -= k.false_easting;
    y -= k.false_northing;
    double q = 0.0;
    if (k.aspect != Aspect::oblique) {
        const bool north = k.aspect == Aspect::north;
        const double rho2 = x * x + y * y;
        const double a2 = k.r_major * k.r_major;
        // The rim of the polar map, where q reaches the value of the opposite pole, with a small
        // allowance for rounding.
        if (rho2 > 2.0 * a2 * k.qp * (1.0 + 1e-15)) {
            call.failure("laea-inverse", "Input data error");
            return 345;
        }
        // Inverts the forward radius: on a sphere a squared radius of 2 a2 gives q = 0, the
        // equator.
        q = north ? k.qp - rho2 / a2 : rho2 / a2 - k.qp;
        *lon = call.adjust_lon(k.lon_center + std::atan2(x, north ? -y : y));
    } else {
        // Removes the stretch by d that the forward direction put on x and its inverse on y,
        // leaving plain coordinates on the equal-area sphere.
        const double ex = x / k.d, ny = y * k.d;
        const double rho = std::sqrt(ex * ex + ny * ny);
        const double half = rho / (2.0 * k.rq);
        if (half > 1.0 + 1e-15) {
            call.failure("laea-inverse", "Input data error");
            return 345;
        }
        // The centre is answered directly, as the formulas below divide by rho.
        if (rho <= GCTP_EPSLN) {
            *lon = k.lon_center;
            *lat = k.lat_origin;
            return 0;
        }
        // The map radius is the chord 2 rq sin(c / 2), so a radius of 1.414 rq gives c = 90
        // degrees.
        const double c = 2.0 * asinz(half);
        const double sin_c = std::sin(c), cos_c = std::cos(c);
        const double sin_b =
            std::max(-1.0, std::min(1.0, cos_c * k.sin_b1 + ny * sin_c * k.cos_b1 / rho));
        q = k.qp * sin_b;
        *lon = call.adjust_lon(
            k.lon_center + std::atan2(ex * sin_c, rho * k.cos_b1 * cos_c - ny * k.sin_b1 * sin_c));
    }
    if (!latitude_of_q(k, q, lat)) {
        call.failure("laea-inverse", "Latitude failed to converge");
        return 345;
    }
    return 0;
}

}  // namespace

long make_laea(const Init& init, ProjectionPtr* out, double r_maj, double r_min, double center_lon,
               double center_lat, double false_east, double false_north) {
    LaeaState k;
    laea_setup(k, init.messages, r_maj, r_min, center_lon, center_lat, false_east, false_north);
    *out = projection_of<laea_for, laea_inv>(LAEA, k);
    return 0;
}
