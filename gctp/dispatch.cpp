// Dispatch from a projection code to its initialiser through the catalogue:
// the figure of the datum, the packed angles the projection's row names
// turned into radians, then the row's initialiser, whose transform goes into
// the table on success.
//
// A code whose projection is not in this build fails with status
// GCTP_NO_PROJECTION + code (1000-1034, clear of every other engine status).
#include <algorithm>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

void init_half(int direction, long code, long zone, const double* parm, long datum, long* iflg,
               GctpTransform table[]) {
    *iflg = 0;
    const GctpProjection* proj = gctp_projection(code);
    if (!proj || !proj->init) {
        p_error("Projection not available", direction == GCTP_FORWARD ? "for-init" : "inv-init");
        *iflg = GCTP_NO_PROJECTION + code;
        return;
    }
    GctpSetup s;
    s.parm = parm;
    s.zone = zone;
    s.datum = datum;
    s.table = table;
    if (proj->figure != GctpFigure::none) {
        // UTM's parameters 0 and 1 hold a position, not axes, so a negative
        // datum means Clarke 1866.
        sphdz(code == UTM && datum < 0 ? 0 : datum, parm, &s.a, &s.b, &s.r);
    }
    // A malformed angle stops the set-up before the projection is touched.
    for (int i = 0; i < GCTP_NPARMS; ++i) {
        s.p[i] = parm[i];
        if ((proj->packed >> i & 1u) == 0) continue;
        s.p[i] = unpack_angle(parm[i], iflg);
        if (*iflg != 0) return;
    }
    *iflg = proj->init(direction, s);
    if (*iflg == 0 && proj->transform[direction]) table[code] = proj->transform[direction];
}

}  // namespace

void for_init(long outsys, long outzone, const double* outparm, long outdatum, long* iflg,
              GctpTransform for_trans[]) {
    init_half(GCTP_FORWARD, outsys, outzone, outparm, outdatum, iflg, for_trans);
}

void inv_init(long insys, long inzone, const double* inparm, long indatum, long* iflg,
              GctpTransform inv_trans[]) {
    init_half(GCTP_INVERSE, insys, inzone, inparm, indatum, iflg, inv_trans);
}

GctpTransform gctp_forward_setup(long code, double a, double b, double r, const double* parm) {
    const GctpProjection* proj = gctp_projection(code);
    if (!proj || !proj->init || !proj->transform[GCTP_FORWARD]) return nullptr;
    GctpSetup s;
    s.a = a;
    s.b = b;
    s.r = r;
    std::copy(parm, parm + GCTP_NPARMS, s.p);
    s.parm = parm;
    return proj->init(GCTP_FORWARD, s) == 0 ? proj->transform[GCTP_FORWARD] : nullptr;
}
