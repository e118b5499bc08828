// One side of a conversion, and one call of the engine entry with it, as the
// engine's own tests make it.
#pragma once

#include <array>

#include "gctp/gctp.h"

using Parms = std::array<double, GCTP_NPARMS>;

struct Side {
    long sys = GEO;
    long zone = 0;
    long unit = DEGREE;
    long datum = 12;
    Parms parm{};
};

// The output point and status, and the units the entry settled on.
struct EngineResult {
    double x = 0.0, y = 0.0;
    long status = -1;
    long inunit = -1, outunit = -1;
};

inline EngineResult engine_call(double x, double y, const Side& in, const Side& out,
                                int allow_nadcon, long ipr = 3, const char* efile = "",
                                long jpr = 4, const char* pfile = "",
                                const double* out_lon_centre = nullptr) {
    EngineResult r;
    double incoor[2] = {x, y}, outcoor[2] = {0.0, 0.0};
    r.inunit = in.unit;
    r.outunit = out.unit;
    r.status = gctp_new(incoor, &in.sys, &in.zone, in.parm.data(), &r.inunit, &in.datum, &ipr,
                        efile, &jpr, pfile, outcoor, &out.datum, &out.sys, &out.zone,
                        out.parm.data(), &r.outunit, allow_nadcon, out_lon_centre);
    r.x = outcoor[0];
    r.y = outcoor[1];
    return r;
}
