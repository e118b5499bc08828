// The auxiliary angle of the Mollweide family (Mollweide, Goode's
// Homolosine, Interrupted Mollweide, Wagner IV): t + sin t = c, where t is
// twice Snyder's theta and c a multiple of sin(latitude).
#pragma once

#include <cmath>

#include "gctp/gctp_internal.h"

struct AuxiliaryAngle {
    double t = 0.0;
    int steps = 0;  // Newton steps taken
    bool converged = true;
};

// Newton's method; the left side rises on [-pi, pi] and is concave above 0,
// so from c/2, or near the pole from the cubic term of its series, the steps
// close in monotonically. Stops after max_steps without convergence.
inline AuxiliaryAngle auxiliary_angle(double c, int max_steps) {
    AuxiliaryAngle r;
    const double ac = std::fabs(c);
    if (ac >= GCTP_PI) {
        r.t = c < 0.0 ? -GCTP_PI : GCTP_PI;
        return r;
    }
    double t = ac > 3.0 ? GCTP_PI - std::cbrt(6.0 * (GCTP_PI - ac)) : 0.5 * ac;
    for (;;) {
        if (r.steps >= max_steps) {
            r.converged = false;
            break;
        }
        const double slope = 1.0 + std::cos(t);
        if (slope <= 0.0) break;  // t reached pi: the pole itself
        const double delta = -(t + std::sin(t) - ac) / slope;
        t += delta;
        ++r.steps;
        if (std::fabs(delta) < GCTP_EPSLN) break;
    }
    r.t = c < 0.0 ? -t : t;
    return r;
}
