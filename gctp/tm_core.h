// Transverse Mercator arithmetic shared by the TM and UTM modules. Each
// module owns its own state records; this only holds the formulas.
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
    // The footpoint quantities of the last northing the ellipsoidal inverse
    // took: they depend on the northing alone, and a chart row keeps it.
    struct Footpoint {
        bool valid = false;
        double y = 0.0;  // less the false northing
        bool pole = false;
        double phi = 0.0, sin_phi = 0.0, cos_phi = 0.0, sec_phi = 0.0, tan_phi = 0.0;
        double c = 0.0, cs = 0.0, t = 0.0, ts = 0.0, w = 0.0, sqrt_w = 0.0;
    };
    mutable Footpoint footpoint;
};

// Derives the series constants; sets `sphere` from the eccentricity.
void tm_setup(TmConstants& k, double r_maj, double r_min, double scale_fact, double center_lon,
              double center_lat, double false_east, double false_north);

// Failures are reported with the caller's tag: status 93 forward, 95 inverse.
long tm_forward(const TmConstants& k, double lon, double lat, double* x, double* y,
                const char* tag);
long tm_inverse(const TmConstants& k, double x, double y, double* lon, double* lat,
                const char* tag);
