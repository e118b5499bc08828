// Math shared by the projections: series and latitude iterations.
#include <cmath>

#include "gctp/gctp_internal.h"

void gctpsincos(double val, double* sin_val, double* cos_val) {
    *sin_val = std::sin(val);
    *cos_val = std::cos(val);
}

// Arcsine for arguments that rounding may push just past 1 or -1: they are clamped, so the result
// is a right angle instead of NaN.
double asinz(double con) {
    if (std::fabs(con) > 1.0) con = con > 1.0 ? 1.0 : -1.0;
    return std::asin(con);
}

// Radius of the parallel at this latitude in units of the semi-major axis; with eccentricity 0 it
// is just cosphi.
double msfnz(double eccent, double sinphi, double cosphi) {
    double con = eccent * sinphi;
    return cosphi / std::sqrt(1.0 - con * con);
}

// Albers' q, which phi1z inverts. The logarithm term becomes 0/0 as the eccentricity vanishes, so
// small values take the limit 2 sin(phi), running from -2 to 2 between the poles. cosphi plays no
// part.
double qsfnz(double eccent, double sinphi, double /*cosphi*/) {
    if (eccent > 1.0e-7) {
        double con = eccent * sinphi;
        return (1.0 - eccent * eccent) *
               (sinphi / (1.0 - con * con) - (0.5 / eccent) * std::log((1.0 - con) / (1.0 + con)));
    }
    return 2.0 * sinphi;
}

// sinphi must be the sine of the same phi. The result is 1 at the equator, 0 at the north pole and
// grows without bound toward the south pole; phi2z inverts it.
double tsfnz(double eccent, double phi, double sinphi) {
    double con = eccent * sinphi;
    double com = 0.5 * eccent;
    con = std::pow((1.0 - con) / (1.0 + con), com);
    return std::tan(0.5 * (GCTP_HALF_PI - phi)) / con;
}

// e0fn to e3fn take the eccentricity squared and give the coefficients for mlfn, with terms up to
// its cube. For 0 they are 1, 0, 0, 0, and mlfn returns phi itself.
double e0fn(double x) { return 1.0 - 0.25 * x * (1.0 + x / 16.0 * (3.0 + 1.25 * x)); }
double e1fn(double x) { return 0.375 * x * (1.0 + 0.25 * x * (1.0 + 0.46875 * x)); }
double e2fn(double x) { return 0.05859375 * x * x * (1.0 + 0.75 * x); }
double e3fn(double x) { return x * x * x * 0.011393229166666666; }

// Unlike the four series above, this takes the eccentricity itself, not its square.
double e4fn(double x) {
    double con = 1.0 + x;
    double com = 1.0 - x;
    return std::sqrt(std::pow(con, con) * std::pow(com, com));
}

// Meridian distance from the equator for a semi-major axis of 1, so callers scale it. phi is in
// radians.
double mlfn(double e0, double e1, double e2, double e3, double phi) {
    return e0 * phi - e1 * std::sin(2.0 * phi) + e2 * std::sin(4.0 * phi) -
           e3 * std::sin(6.0 * phi);
}

// Inverts qsfnz by Newton's method, starting from the spherical answer, which is final for a
// sphere: qs = 1 gives 30 degrees. The flag is written only on failure, so the caller must zero it
// first and test it afterwards, because the -1.0 returned then is also a plausible latitude.
double phi1z(double eccent, double qs, long* flag, engine::Messages* messages) {
    double phi = asinz(0.5 * qs);
    if (eccent < GCTP_EPSLN) return phi;
    double eccnts = eccent * eccent;
    for (int i = 1; i <= 25; ++i) {
        double sinpi, cospi;
        gctpsincos(phi, &sinpi, &cospi);
        double con = eccent * sinpi;
        double com = 1.0 - con * con;
        // Divides by cos(phi), so callers handle the poles themselves, as alber_inv does.
        double dphi = 0.5 * com * com / cospi *
                      (qs / (1.0 - eccnts) - sinpi / com +
                       0.5 / eccent * std::log((1.0 - con) / (1.0 + con)));
        phi += dphi;
        if (std::fabs(dphi) <= 1e-7) return phi;
    }
    if (messages) messages->failure("phi1z-conv", "Convergence error");
    *flag = 1;
    return -1.0;
}

// Inverts tsfnz by putting each latitude back into the eccentricity term. ts = 0 gives the north
// pole and ts = 1 the equator, both on the first pass. As in phi1z, success leaves the flag
// untouched.
double phi2z(double eccent, double ts, long* flag, engine::Messages* messages) {
    double eccnth = 0.5 * eccent;
    double phi = GCTP_HALF_PI - 2.0 * std::atan(ts);
    for (int i = 0; i <= 15; ++i) {
        double con = eccent * std::sin(phi);
        double dphi =
            GCTP_HALF_PI - 2.0 * std::atan(ts * std::pow((1.0 - con) / (1.0 + con), eccnth)) - phi;
        phi += dphi;
        if (std::fabs(dphi) <= 1e-10) return phi;
    }
    if (messages) messages->failure("phi2z-conv", "Convergence error");
    *flag = 2;
    return 2.0;
}

// Inverts mlfn by solving for the linear term e0 * phi and repeating with the new phi. This one
// does clear the flag on success.
double phi3z(double ml, double e0, double e1, double e2, double e3, long* flag,
             engine::Messages* messages) {
    double phi = ml;
    for (int i = 0; i < 15; ++i) {
        double dphi = (ml + e1 * std::sin(2.0 * phi) - e2 * std::sin(4.0 * phi) +
                       e3 * std::sin(6.0 * phi)) / e0 - phi;
        phi += dphi;
        if (std::fabs(dphi) <= 1e-10) {
            *flag = 0;
            return phi;
        }
    }
    if (messages)
        messages->failure("PHI3Z-CONV", "Latitude failed to converge after 15 iterations");
    *flag = 3;
    return 3.0;
}

// Newton iteration of the Polyconic inverse (Snyder 18-19); eccent is the
// eccentricity squared. c receives tan(phi) sqrt(1 - es sin^2 phi).
long phi4z(double eccent, double e0, double e1, double e2, double e3, double a, double b, double* c,
           double* phi, engine::Messages* messages) {
    *phi = a;
    for (int i = 0; i < 15; ++i) {
        double sinphi = std::sin(*phi);
        double tanphi = std::tan(*phi);
        *c = tanphi * std::sqrt(1.0 - eccent * sinphi * sinphi);
        double sin2ph = std::sin(2.0 * *phi);
        double ml = e0 * *phi - e1 * sin2ph + e2 * std::sin(4.0 * *phi) - e3 * std::sin(6.0 * *phi);
        // Derivative of ml with respect to phi, needed for the Newton step.
        double mlp = e0 - 2.0 * e1 * std::cos(2.0 * *phi) + 4.0 * e2 * std::cos(4.0 * *phi) -
                     6.0 * e3 * std::cos(6.0 * *phi);
        double con1 = 2.0 * ml + *c * (ml * ml + b) - 2.0 * a * (*c * ml + 1.0);
        // c and sin2ph are both 0 at the equator and both serve as divisors, so a start of a = 0
        // must be handled before calling.
        double con2 = eccent * sin2ph * (ml * ml + b - 2.0 * a * ml) / (2.0 * *c);
        double con3 = 2.0 * (a - ml) * (*c * mlp - 2.0 / sin2ph) - 2.0 * mlp;
        double dphi = con1 / (con2 + con3);
        *phi += dphi;
        // c was computed before this last correction, so it belongs to a latitude at most 1e-10
        // radians away.
        if (std::fabs(dphi) <= 1e-10) return 0;
    }
    if (messages) messages->failure("phi4z-conv", "Lattitude failed to converge");
    return 4;
}
