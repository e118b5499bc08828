// Transverse Mercator arithmetic shared by the TM, UTM and State Plane
// projections. Each keeps its own constants; this only holds the formulas.
#pragma once

#include "gctp/gctp_internal.h"

struct TmConstants : ProjFrame {
    double scale_factor = 0.0;
    double es = 0.0;
    double esp = 0.0;
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    double ml0 = 0.0;  // metres
    // Footpoint series coefficients of sin 2mu ... sin 8mu (Snyder 3-26).
    double fp2 = 0.0, fp4 = 0.0, fp6 = 0.0, fp8 = 0.0;
    // Reciprocals of e0, a, k0, a k0 and 1 - es, so the inverse multiplies.
    double inv_e0 = 0.0, inv_a = 0.0, inv_k0 = 0.0, inv_ak = 0.0, inv_one_es = 0.0;
    bool sphere = false;
};

// Derives the series constants; sets `sphere` from the eccentricity.
void tm_setup(TmConstants& k, double r_maj, double r_min, double scale_fact, double center_lon,
              double center_lat, double false_east, double false_north);

// Failures are said with the caller's tag: status 93 forward, 95 inverse.
// The inverse keeps the footpoint of the last northing in the call's
// scratch, when it has one.
long tm_forward(const TmConstants& k, double lon, double lat, double* x, double* y, const char* tag,
                const engine::Call& call);
long tm_inverse(const TmConstants& k, double x, double y, double* lon, double* lat, const char* tag,
                const engine::Call& call);
