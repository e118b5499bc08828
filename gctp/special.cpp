// Named special zones (code 32): a projection, a datum and a parameter set
// under one name, set up through the engine's dispatch.
#include "gctp/gctp_internal.h"

namespace {

// Angles packed DDDMMMSSS.SS, distances metres. Parameters 0 and 1 are not
// read (the datum gives the spheroid).
constexpr GctpSpecial kSpecials[GCTP_NUM_SPECIALS] = {
    {"TEALE_ALBERS", ALBERS, 100,
     {0.0, 0.0, 34000000.0, 40030000.0, -120000000.0, 0.0, 0.0, -4000000.0, 0.0, 0.0, 0.0, 0.0,
      0.0, 0.0, 0.0}},
    {"Michigan_GEOREF", HOM, 99,
     {8.0, 0.0, 0.9996, 337015020.0, -86000000.0, 45018033.0, 2546731.496, -4354009.816, 0.0, 0.0,
      0.0, 0.0, 1.0, 0.0, 0.0}},
    {"Oregon_Lambert", LAMCC, 99,
     {8.0, 0.0, 43000000.0, 45030000.0, -120030000.0, 41045000.0, 400000.0, 0.0, 0.0, 0.0, 0.0,
      0.0, 0.0, 0.0, 0.0}},
};

// The forward initialiser, the inverse initialiser and the listing each read
// their own table; all three hold the records above.
const GctpSpecial* const kForwardSpecials = kSpecials;
const GctpSpecial* const kInverseSpecials = kSpecials;
const GctpSpecial* const kListedSpecials = kSpecials;

// A special: its own projection, under code 32.
class Special final : public engine::Projection {
public:
    explicit Special(ProjectionPtr own)
        : Projection(SPECIALS, forward_of, inverse_of), own_(std::move(own)) {}

private:
    static long forward_of(const Projection& self, double lon, double lat, double* x, double* y,
                           const engine::Call& call) {
        return static_cast<const Special&>(self).own_->forward(lon, lat, x, y, call);
    }
    static long inverse_of(const Projection& self, double x, double y, double* lon, double* lat,
                           const engine::Call& call) {
        return static_cast<const Special&>(self).own_->inverse(x, y, lon, lat, call);
    }

    ProjectionPtr own_;
};

}  // namespace

const GctpSpecial* gctp_special(long index) {
    return check_special(index) == 0 ? &kListedSpecials[index] : nullptr;
}

int check_special(long index) { return index >= 0 && index < GCTP_NUM_SPECIALS ? 0 : -1; }

long make_special(const Init& init, ProjectionPtr* out, long index, long* code) {
    if (check_special(index) != 0) return -1;
    const GctpSpecial& sp = (init.way == GCTP_FORWARD ? kForwardSpecials : kInverseSpecials)[index];
    const engine::Made own = engine::make_projection(sp.proj, 62, sp.parm, sp.datum, init);
    *code = sp.proj;
    if (own.status != 0) return own.status;
    *out = std::make_shared<const Special>(own.projection);
    return 0;
}
