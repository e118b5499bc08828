/*
 * Converts coordinates between grid systems through transformers that are costly enough to keep.
 * GridEngines::get finds or makes one for a pair of systems; engine_convert asks it at each call,
 * while an EnginePair asks once and holds on to the answer. A UTM target without a zone or first
 * parameter goes through gctp_new instead. Centre longitudes arrive in degrees and are turned to
 * radians before either route, with NaN meaning that none is given.
 */
#include "reproject/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gctp/gctp.h"

namespace {

engine::System engine_system(const GridSystem& s, long datum) {
    engine::System e;
    e.code = s.projcode;
    e.zone = s.zone;
    std::copy(s.params, s.params + GCTP_NPARMS, e.parm);
    e.unit = s.units;
    e.datum = datum;
    return e;
}

// The one case a transformer refuses and the engine's entry converts.
bool utm_zone_from_first_point(const GridSystem& to) {
    return to.projcode == UTM && to.zone == 0 && to.params[0] == 0.0;
}

// The codes are copied to locals because gctp_new takes their addresses. A NaN centre is passed as
// a null pointer.
long legacy_convert(const GridSystem& from, long from_datum, const double in[2],
                    const GridSystem& to, long to_datum, double out[2], double centre) {
    long insys = from.projcode, inzone = from.zone, inunit = from.units, indatum = from_datum;
    long outsys = to.projcode, outzone = to.zone, outunit = to.units, outdatum = to_datum;
    const long silent = 3;
    return gctp_new(in, &insys, &inzone, from.params, &inunit, &indatum, &silent, "", &silent, "",
                    out, &outdatum, &outsys, &outzone, to.params, &outunit, 1,
                    std::isnan(centre) ? nullptr : &centre);
}

}  // namespace

std::shared_ptr<const engine::Transformer> GridEngines::get(const GridSystem& from,
                                                            long from_datum, const GridSystem& to,
                                                            long to_datum,
                                                            double out_lon_centre) const {
    // The two sides and the centre are the whole key: a setting that changes the transformer must
    // be added here and to the comparison, or a wrong one would be handed out.
    Side a{from.projcode, from.zone, from.units, from_datum, {}};
    Side b{to.projcode, to.zone, to.units, to_datum, {}};
    std::copy(from.params, from.params + GCTP_NPARMS, a.parm);
    std::copy(to.params, to.params + GCTP_NPARMS, b.parm);
    // Bit for bit: a NaN centre is the same centre as another NaN.
    const auto same = [](const void* x, const void* y, std::size_t n) {
        // 0.0 and -0.0 differ in their bits, which costs a second entry but gives no wrong match.
        return std::memcmp(x, y, n) == 0;
    };
    const auto same_side = [&](const Side& x, const Side& y) {
        // Compared field by field, so padding bytes in Side play no part.
        return x.code == y.code && x.zone == y.zone && x.unit == y.unit && x.datum == y.datum &&
               same(x.parm, y.parm, sizeof x.parm);
    };
    const bool no_centre = std::isnan(out_lon_centre);
    // Held while a missing transformer is made too, so two threads asking for the same pair get
    // one object and do not build it twice.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Made& m : made_) {
        if (!same_side(m.from, a) || !same_side(m.to, b)) continue;
        if (no_centre ? std::isnan(m.centre) : same(&m.centre, &out_lon_centre, sizeof(double)))
            return m.transformer;
    }
    engine::Options options;
    options.wrap = false;
    options.out_lon_centre = out_lon_centre;
    auto made = std::make_shared<const engine::Transformer>(engine_system(from, from_datum),
                                                            engine_system(to, to_datum), options);
    Made entry{a, b, out_lon_centre, made};
    if (made_.size() < kKept) {
        made_.push_back(std::move(entry));
    } else {
        // When full, entries are replaced in turn, oldest first. If kKept were 4, the fifth would
        // take slot 0 and the sixth slot 1. Whoever still holds a replaced transformer keeps it
        // alive through the shared pointer.
        made_[next_] = std::move(entry);
        next_ = (next_ + 1) % kKept;
    }
    return made;
}

long engine_convert(const Grid& owner, const GridSystem& from, long from_datum, const double in[2],
                    const GridSystem& to, long to_datum, double out[2], double out_lon_centre) {
    const double centre = out_lon_centre * GCTP_D2R;
    // Tested before the lookup, as a transformer refuses this target.
    if (utm_zone_from_first_point(to))
        return legacy_convert(from, from_datum, in, to, to_datum, out, centre);
    return owner.engines.get(from, from_datum, to, to_datum, centre)->convert(in, out);
}

EnginePair::EnginePair(const Grid& owner, const GridSystem& from, long from_datum,
                       const GridSystem& to, long to_datum, double out_lon_centre)
    : from_(from), to_(to), from_datum_(from_datum), to_datum_(to_datum),
      out_lon_centre_(out_lon_centre * GCTP_D2R) {
    // For the refused UTM case transformer_ stays null, and convert() takes that as the sign to
    // use legacy_convert. out_lon_centre_ is in radians already, so neither route scales it again.
    if (!utm_zone_from_first_point(to))
        transformer_ = owner.engines.get(from, from_datum, to, to_datum, out_lon_centre_);
}

long EnginePair::convert(const double in[2], double out[2]) {
    if (!transformer_)
        return legacy_convert(from_, from_datum_, in, to_, to_datum_, out, out_lon_centre_);
    // The shared transformer is const, but scratch_ belongs to this pair and is lent to each call,
    // so each thread needs its own EnginePair.
    return transformer_->convert(in, out, nullptr, &scratch_);
}

ChartForward engine_forward_setup(long code, double a, double b, double r, const double* params) {
    double p[GCTP_NPARMS];
    std::copy(params, params + GCTP_NPARMS, p);
    const engine::Made made = engine::make_projection_on(
        code, engine::Figure{a, b, r}, p, engine::Init{GCTP_FORWARD, nullptr, false});
    // An empty function tells the caller that the setup failed; it must be tested before it is
    // called.
    if (made.status != 0) return nullptr;
    // The projection is captured by value, since made goes out of scope on return.
    return [projection = made.projection](double lon, double lat, double* x, double* y) {
        return projection->forward(lon, lat, x, y, engine::Call{false, nullptr, nullptr});
    };
}

// On false *degrees is left untouched.
bool engine_central_longitude(const GridSystem& system, long datum, double* degrees) {
    double radians = 0.0;
    if (!gctp_central_longitude(system.projcode, system.zone, system.params, datum, &radians))
        return false;
    *degrees = radians * GCTP_R2D;
    return true;
}
