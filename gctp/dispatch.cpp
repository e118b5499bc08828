// Dispatch from a projection code to its factory through the catalogue: the
// figure of the datum, the packed angles the projection's row names turned
// into radians, then the row's factory.
//
// A code whose projection is not in this build fails with status
// GCTP_NO_PROJECTION + code (1000-1034, clear of every other engine status).
#include <algorithm>

#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

using engine::Made;

// Geographic coordinates are their own projection.
class Geographic final : public engine::Projection {
public:
    Geographic() : Projection(GEO, same, same) {}

private:
    static long same(const Projection&, double a, double b, double* c, double* d,
                     const engine::Call&) {
        *c = a;
        *d = b;
        return 0;
    }
};

const GctpProjection* row_of(long code, const engine::Init& init, long* status) {
    const GctpProjection* proj = gctp_projection(code);
    if (!proj || !proj->make) {
        if (init.messages)
            init.messages->failure(init.way == GCTP_FORWARD ? "for-init" : "inv-init",
                                   "Projection not available");
        *status = GCTP_NO_PROJECTION + code;
        return nullptr;
    }
    return proj;
}

Made made(const GctpProjection& proj, const GctpSetup& s, const engine::Init& init) {
    Made m;
    m.status = proj.make(s, init, &m.projection);
    if (m.status != 0) m.projection.reset();
    return m;
}

}  // namespace

long make_geographic(const GctpSetup&, const engine::Init&, engine::ProjectionPtr* out) {
    *out = std::make_shared<const Geographic>();
    return 0;
}

namespace engine {

Made make_projection(long code, long zone, const double parm[GCTP_NPARMS], long datum,
                     const Init& init) {
    Made m;
    const GctpProjection* proj = row_of(code, init, &m.status);
    if (!proj) return m;
    GctpSetup s;
    s.parm = parm;
    s.zone = zone;
    s.datum = datum;
    if (proj->figure != GctpFigure::none) {
        // UTM's parameters 0 and 1 hold a position, not axes, so a negative
        // datum means Clarke 1866.
        sphdz(code == UTM && datum < 0 ? 0 : datum, parm, &s.a, &s.b, &s.r, init.messages);
    }
    // A malformed angle stops the set-up before the projection is touched.
    for (int i = 0; i < GCTP_NPARMS; ++i) {
        s.p[i] = parm[i];
        if ((proj->packed >> i & 1u) == 0) continue;
        s.p[i] = unpack_angle(parm[i], &m.status, init.messages);
        if (m.status != 0) return m;
    }
    return made(*proj, s, init);
}

Made make_projection_on(long code, const Figure& figure, const double parm[GCTP_NPARMS],
                        const Init& init) {
    Made m;
    // Geographic coordinates and the specials have no projection of their own.
    if (code == GEO || code == SPECIALS) {
        m.status = GCTP_NO_PROJECTION + code;
        return m;
    }
    const GctpProjection* proj = row_of(code, init, &m.status);
    if (!proj) return m;
    GctpSetup s;
    s.a = figure.a;
    s.b = figure.b;
    s.r = figure.r;
    std::copy(parm, parm + GCTP_NPARMS, s.p);
    s.parm = parm;
    return made(*proj, s, init);
}

}  // namespace engine
