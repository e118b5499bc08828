// The engine's older entry points, on top of the projection objects. Their
// signatures imply state for the process: init_gctp's print modes, the
// longitude wrap switch, one set-up per projection and direction that each
// initialiser replaces and each transform uses, and gctp()'s cache of the
// last system of each code and direction, so that repeated calls skip the
// set-up. All of it lives in one object here, and calls take turns on its
// lock. The object API (gctp/engine.h) uses none of it.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "datum/datum.h"
#include "gctp/gctp_internal.h"
#include "gctp/legacy.h"
#include "gctp/projections.h"

// All that gctp_run_prepared needs, worked out once by gctp_prepare. A run then has just two
// pointers to compare before it converts, instead of the parameter comparisons and look-ups of
// gctp_new.
struct GctpPreparedPair {
    long insys = 0, outsys = 0;
    // False for a geographic side when both datums are equal, because gctp_new's cache test asks
    // for no set-up there and so nothing can go stale.
    bool check_in = false, check_out = false;  // sides the entry would check
    // Holding the projections keeps them alive, so an equal pointer in the engine's halves means
    // the same set-up and not a new one at a reused address.
    engine::ProjectionPtr inv, fwd;            // the set-ups prepared with
    // in_factor turns the caller's units into radians or metres before the inverse step.
    // out_factor turns the result into the caller's output units at the end.
    double in_factor = 1.0, out_factor = 1.0;
    bool shift = false;
    DatumShift datum_shift;
    bool centred = false;  // out_lon_centre given
    double out_lon_centre = 0.0;
};

namespace {

using engine::Made;
using engine::ProjectionPtr;

// Projection codes index the tables directly, from 0 up to and including GCTP_MAXPROJ.
constexpr int kTableSize = GCTP_MAXPROJ + 1;

// Parameters 13 and 14 take no part in the decision.
constexpr int kCompared = 13;

// The arguments of the last set-up gctp_new asked for, for one code and direction. They are kept
// as the caller passed them, before any UTM rewriting, so that needs_init can compare like with
// like.
struct CacheEntry {
    long sys = 0;
    long zone = 0;
    long datum = 0;
    double parm[GCTP_NPARMS] = {};
    bool valid = true;     // false after the set-up failed with these arguments
    // needs_init compares bit patterns first, and two identical NaNs would pass that test. This
    // flag forces a new set-up instead.
    bool has_nan = false;  // a compared parameter is NaN, which never compares equal
    // The set-up made for these arguments, kept alive so that no later one
    // can take its address.
    ProjectionPtr built;
};

// The last unit factor asked for on one side, so a run of calls with the
// same units skips the table look-up.
struct UnitFactor {
    long from = -1;
    long to = -1;
    double factor = 0.0;

    // Just a successful look-up is remembered. A failed one leaves the previous pair in place, and
    // asking for it again runs untfz again with its message.
    long get(long in, long out, double* f, engine::Messages* m) {
        if (in == from && out == to) {
            *f = factor;
            return 0;
        }
        const long status = untfz(in, out, f, m);
        if (status != 0) return status;
        from = in;
        to = out;
        factor = *f;
        return 0;
    }
};

// The last datum shift asked for.
struct ShiftCache {
    // Without this flag a first request that matched the zero defaults would get a shift that was
    // never built for it.
    bool set = false;
    long from = 0, to = 0;
    bool nadcon = false;
    DatumShift shift;

    // The reference points into the cache, and the next request with other arguments overwrites
    // what it refers to. Use it while the turn is held and before calling get again.
    const DatumShift& get(long f, long t, bool n) {
        if (!set || f != from || t != to || n != nadcon) {
            shift = DatumShift(f, t, n);
            from = f;
            to = t;
            nadcon = n;
            set = true;
        }
        return shift;
    }
};

// Whose turn it is at the entry points. A call holds it for a conversion's
// time at most, so a caller that has to wait spins, yielding.
class Turn {
public:
    // The acquire here pairs with the release in unlock, so the next holder sees all that the last
    // one wrote. The lock is not recursive: code that already holds the turn must use helpers such
    // as run_half and set_up_half, because calling an entry point that locks would spin forever.
    void lock() {
        while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    void unlock() { busy_.clear(std::memory_order_release); }

private:
    // Since C++20 a default-constructed flag starts clear, so the turn is free at start-up and
    // needs no initialiser.
    std::atomic_flag busy_;
};

// Apart from lon_adjust, these fields are read and written with the turn held. A new entry point
// that touches them has to take the turn first.
struct LegacyEngine {
    std::atomic<int> lon_adjust{1};  // set_lon_adjust's switch, read without the turn
    Turn turn;
    LegacyPrinter printer;
    // Set by the first gctp_new. Until then gctp_prepare refuses, because the entries describe no
    // set-up yet.
    bool cache_set_up = false;
    CacheEntry in[kTableSize];
    CacheEntry out[kTableSize];
    // Shared by gctp_new, the table initialisers and the direct ones. Any of them can replace a
    // half, which is why cache entries and prepared pairs check the pointer before relying on it.
    ProjectionPtr halves[2][kTableSize];  // [direction][code]
    // One work area serves every call, which works because a transform runs with the turn held.
    engine::Scratch scratch{};
    GctpStats stats;
    UnitFactor in_unit, out_unit;
    ShiftCache shift;
};

// The one mutable object of the engine: the older entry points' state, set
// up before the program starts.
constinit LegacyEngine g_legacy;

LegacyEngine& legacy_engine() { return g_legacy; }

// The switch is read afresh at each use. During one gctp_new another thread can change it between
// the set-up, the transforms and the datum shift.
bool wrapping() { return legacy_engine().lon_adjust.load(std::memory_order_relaxed) != 0; }

engine::Init init_for(LegacyEngine& e, int direction) {
    return engine::Init{static_cast<GctpDirection>(direction), &e.printer, wrapping()};
}

engine::Call call_of(LegacyEngine& e) { return engine::Call{wrapping(), &e.printer, &e.scratch}; }

// Guards the indexing of both halves and kTransforms, since direction and code may come straight
// from a caller.
bool known_half(int direction, long code) {
    return (direction == GCTP_FORWARD || direction == GCTP_INVERSE) && code >= 0 &&
           code < kTableSize;
}

// A half set up anew; a refused set-up keeps the one before, but for the
// integerized sinusoidal grid, whose refused set-up has freed its handle.
void replace_half(LegacyEngine& e, int direction, long code, long status, ProjectionPtr p) {
    // The table is indexed when the set-up succeeded or the code is ISINUS. A refused code outside
    // the table is therefore never used as an index.
    if (status == 0)
        e.halves[direction][code] = std::move(p);
    else if (code == ISINUS)
        e.halves[direction][code].reset();
}

// State Plane repeats its last zone and datum without setting it up again.
bool stpln_repeat(const LegacyEngine& e, int direction, long zone, long datum) {
    // The zone and datum are asked of the projection itself, so there is no second record to fall
    // out of step when a half is replaced. An empty half counts as no repeat.
    const ProjectionPtr& h = e.halves[direction][SPCS];
    long z = 0, d = 0;
    return h && stpln_zone_of(*h, &z, &d) && z == zone && d == datum;
}

// One direction of a system set up through its catalogue row into its half.
long set_up_half(LegacyEngine& e, int direction, long code, long zone, const double* parm,
                 long datum) {
    // A repeat keeps the existing object, so its pointer stays the same and the factory is not
    // run.
    if (code == SPCS && stpln_repeat(e, direction, zone, datum)) return 0;
    Made m = engine::make_projection(code, zone, parm, datum, init_for(e, direction));
    replace_half(e, direction, code, m.status, std::move(m.projection));
    return m.status;
}

long run_half(LegacyEngine& e, int direction, long code, double a, double b, double* c, double* d) {
    // An unusable index and an empty half give the same kind of status. The code is added to the
    // base value, so the caller can tell which projection was missing.
    if (!known_half(direction, code)) return GCTP_NO_PROJECTION + code;
    const engine::Projection* p = e.halves[direction][code].get();
    if (!p) return GCTP_NO_PROJECTION + code;
    const engine::Call call = call_of(e);
    // Forward takes longitude and latitude and gives x and y. Inverse takes x and y and gives
    // longitude and latitude, so a, b, c and d change meaning with the direction.
    return direction == GCTP_FORWARD ? p->forward(a, b, c, d, call) : p->inverse(a, b, c, d, call);
}

// A direct initialiser: the factory's projection into the half.
template <typename Make>
long direct_init(int direction, long code, Make make) {
    // The factory runs with the turn held and reports through the Init it is given. A new half no
    // longer matches the built pointer of its cache entry, so the next gctp_new with that code
    // sets it up again, even if its own arguments have not changed.
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    ProjectionPtr p;
    const long status = make(init_for(e, direction), &p);
    replace_half(e, direction, code, status, std::move(p));
    return status;
}

long direct_transform(int direction, long code, double a, double b, double* c, double* d) {
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    return run_half(e, direction, code, a, b, c, d);
}

// The transforms of the specials' own half (code 32).
long specialsfor(double lon, double lat, double* x, double* y) {
    return direct_transform(GCTP_FORWARD, SPECIALS, lon, lat, x, y);
}
long specialsinv(double x, double y, double* lon, double* lat) {
    return direct_transform(GCTP_INVERSE, SPECIALS, x, y, lon, lat);
}

// Every half's transform, by direction and code; geographic has none.
constexpr GctpTransform kTransforms[2][kTableSize] = {
    {nullptr, utmfor,   stplnfor, alberfor, lamccfor,  merfor,      psfor,      polyfor, eqconfor,
     tmfor,   sterfor,  lamazfor, azimfor,  gnomfor,   orthfor,     gvnspfor,   sinfor,  equifor,
     millfor, vandgfor, omerfor,  robfor,   somfor,    alconfor,    goodfor,    molwfor, imolwfor,
     hamfor,  wivfor,   wviifor,  obleqfor, isinusfor, specialsfor, webmercfor, laeafor},
    {nullptr, utminv,   stplninv, alberinv, lamccinv,  merinv,      psinv,      polyinv, eqconinv,
     tminv,   sterinv,  lamazinv, aziminv,  gnominv,   orthinv,     gvnspinv,   sininv,  equiinv,
     millinv, vandginv, omerinv,  robinv,   sominv,    alconinv,    goodinv,    molwinv, imolwinv,
     haminv,  wivinv,   wviiinv,  obleqinv, isinusinv, specialsinv, webmercinv, laeainv},
};

void table_init(int direction, long code, long zone, const double* parm, long datum, long* iflg,
                GctpTransform table[]) {
    // The table receives a plain function that works on the engine's current half, not on a set-up
    // of its own. Two tables filled for the same code and direction therefore both follow
    // whichever set-up came last.
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    *iflg = set_up_half(e, direction, code, zone, parm, datum);
    // Geographic has a null transform, so its slot in the caller's table stays as it was, as it
    // does after a failed set-up.
    if (*iflg == 0 && known_half(direction, code) && kTransforms[direction][code])
        table[code] = kTransforms[direction][code];
}

// True means the half has to be set up again before use. The parameters compared are the caller's
// own, so a side whose UTM parameters were rewritten still matches on the next call.
bool needs_init(const CacheEntry& e, const ProjectionPtr& half, long sys, long zone, long datum,
                const double* parm) {
    // State Plane answers true every time. set_up_half then decides whether the zone and datum
    // really changed. An entry whose set-up failed is also tried again, even with the same
    // arguments.
    if (!e.valid || e.sys != sys || e.zone != zone || e.datum != datum || sys == SPCS) return true;
    if (e.has_nan) return true;
    // Somebody else set this half up since.
    if (e.built != half) return true;
    // Identical bits with no NaN among them are equal values; only when the
    // bits differ (0 against -0, or a real change) compare as numbers.
    std::uint64_t diff = 0;
    // The differences are gathered without leaving early, so diff is 0 just when all the compared
    // parameters match bit for bit. This settles the usual case of repeated calls.
    for (int i = 0; i < kCompared; ++i)
        diff |= std::bit_cast<std::uint64_t>(e.parm[i]) ^ std::bit_cast<std::uint64_t>(parm[i]);
    if (diff == 0) return false;
    // Slower check for differing bits. 0.0 against -0.0 differs in the sign bit but compares
    // equal, so the set-up is kept. A NaN newly passed in compares unequal and forces a new one.
    for (int i = 0; i < kCompared; ++i)
        if (e.parm[i] != parm[i]) return true;
    return false;
}

// Called before the set-up is attempted. Marking the entry valid is provisional: set_up_side
// clears the flag if the set-up is refused and fills built if it succeeds.
void record(CacheEntry& e, long sys, long zone, long datum, const double* parm) {
    e.sys = sys;
    e.zone = zone;
    e.datum = datum;
    // Copies the whole array, including the parameters left out of the comparison, so parm must
    // point at GCTP_NPARMS values.
    std::memcpy(e.parm, parm, sizeof e.parm);
    e.valid = true;
    e.has_nan = false;
    e.built.reset();
    for (int i = 0; i < kCompared; ++i)
        if (std::isnan(parm[i])) e.has_nan = true;
}

// A side of gctp_new set up for its cache entry.
long set_up_side(LegacyEngine& e, int direction, CacheEntry& entry, long sys, long zone,
                 const double* parm, long datum) {
    // sys indexes the halves below, so callers must have checked it with gctp_known_code, as
    // gctp_new does.
    const long status = set_up_half(e, direction, sys, zone, parm, datum);
    if (status != 0) {
        entry.valid = false;
        return status;
    }
    // The entry now shares the half's pointer. needs_init relies on this identity to notice a half
    // replaced by another entry point.
    entry.built = e.halves[direction][sys];
    return 0;
}

// When the shift fails, the coordinates stay as they were and the conversion goes on with them. No
// status is returned for this.
void shift_or_keep(LegacyEngine& e, double* lat, double* lon, long from, long to,
                   int allow_nadcon) {
    const DatumShift& shift = e.shift.get(from, to, allow_nadcon != 0);
    // The results go to temporaries first, so the caller's pair changes as a whole or not at all.
    double lat_out, lon_out;
    if (shift.apply(*lat, *lon, &lat_out, &lon_out, wrapping()) == 0) {
        *lat = lat_out;
        *lon = lon_out;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The longitude wrap switch
// ---------------------------------------------------------------------------
void set_lon_adjust(int flag) { legacy_engine().lon_adjust.store(flag, std::memory_order_relaxed); }
int get_lon_adjust() { return legacy_engine().lon_adjust.load(std::memory_order_relaxed); }
double adjust_lon(double x) { return wrap_lon(x, wrapping()); }

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------
long gctp_new(const double* incoor, const long* insys, const long* inzone, const double* inparm,
              long* inunit, const long* indatum, const long* ipr, const char* efile,
              const long* jpr, const char* pfile, double* outcoor, const long* outdatum,
              const long* outsys, const long* outzone, const double* outparm, long* outunit,
              int allow_nadcon, const double* out_lon_centre) {
    LegacyEngine& eng = legacy_engine();
    std::lock_guard<Turn> lock(eng.turn);
    engine::Messages* m = &eng.printer;

    // Print modes come first, so that a message about a bad code or unit already goes where this
    // call asked for it.
    long status = eng.printer.set_modes(*ipr, *jpr, efile, pfile);
    if (status != 0) return status;

    // Both codes are checked before anything else because they index the cache entries and the
    // halves below.
    if (!gctp_known_code(*insys)) {
        m->failure("GCTP-INPUT", "Insys is illegal");
        return 1;
    }
    if (!gctp_known_code(*outsys)) {
        m->failure("GCTP-OUTPUT", "Outsys is illegal");
        return 2;
    }

    // The first call sets up both sides whatever the entries say, even a geographic side with
    // equal datums.
    const bool first = !eng.cache_set_up;
    if (first) {
        for (CacheEntry& c : eng.in) c = CacheEntry{};
        for (CacheEntry& c : eng.out) c = CacheEntry{};
        // Set before the set-ups are tried, so a first call that fails later does not clear the
        // entries again next time.
        eng.cache_set_up = true;
    }
    const bool same_datum = *indatum == *outdatum;

    // Input side.
    CacheEntry& in_entry = eng.in[*insys];
    // A geographic side needs no set-up while the datums agree. Otherwise the entry and the
    // current half decide.
    const bool init_in = first || (!(*insys == GEO && same_datum) &&
                                   needs_init(in_entry, eng.halves[GCTP_INVERSE][*insys], *insys,
                                              *inzone, *indatum, inparm));

    double factor;
    *inunit = gctp_resolve_unit(*insys, *inzone, *indatum, *inunit);
    // Input goes to radians for geographic and to metres for the rest. The look-up comes before
    // record, so a refused unit leaves the input entry and its half as they were.
    status = eng.in_unit.get(*inunit, *insys == GEO ? RADIAN : METER, &factor, m);
    if (status != 0) return status;
    const double x = incoor[0] * factor;
    const double y = incoor[1] * factor;

    if (init_in) {
        // The caller's parameters are recorded, not the copy changed below. Recording the copy
        // would make the next identical call look different and repeat the set-up.
        record(in_entry, *insys, *inzone, *indatum, inparm);
        double parm[GCTP_NPARMS];
        std::memcpy(parm, inparm, sizeof parm);
        // A zone number takes precedence. The parameters stand as given just when the zone is 0
        // and the first one is not. For zone 33 the central meridian is 6 * 33 - 183 = 15 degrees,
        // packed as 15000000.
        if (*insys == UTM && !(*inzone == 0 && inparm[0] != 0.0)) {
            // The factory finds the zone from the packed central meridian.
            parm[0] = (6.0 * static_cast<double>(*inzone) - 183.0) * 1000000.0;
            parm[1] = *inzone < 0 ? -40000000.0 : 40000000.0;
        }
        // Counted before the outcome is known, so refused set-ups are included.
        ++eng.stats.inverse_inits;
        status = set_up_side(eng, GCTP_INVERSE, in_entry, *insys, *inzone, parm, *indatum);
        if (status != 0) return status;
    }

    // For geographic input these are already the longitude and latitude in radians, with longitude
    // first. For the others run_half overwrites both.
    double lon = x, lat = y;
    if (*insys != GEO) {
        status = run_half(eng, GCTP_INVERSE, *insys, x, y, &lon, &lat);
        if (status != 0) return status;
    }

    if (!same_datum) shift_or_keep(eng, &lat, &lon, *indatum, *outdatum, allow_nadcon);
    // Follows the datum shift, so that the shift cannot move the longitude off the chosen turn
    // again.
    if (out_lon_centre) lon = lon_within_half_turn(lon, *out_lon_centre);

    // Output side.
    CacheEntry& out_entry = eng.out[*outsys];
    // The output side is set up after the input point has been converted, because a UTM output
    // without parameters needs that point's position.
    const bool init_out = first || (!(*outsys == GEO && same_datum) &&
                                    needs_init(out_entry, eng.halves[GCTP_FORWARD][*outsys],
                                               *outsys, *outzone, *outdatum, outparm));
    if (init_out) {
        record(out_entry, *outsys, *outzone, *outdatum, outparm);
        double parm[GCTP_NPARMS];
        std::memcpy(parm, outparm, sizeof parm);
        // The entry recorded above keeps the caller's zero, so later points with the same
        // arguments match it and stay in the first point's zone, even when they lie in another
        // one.
        if (*outsys == UTM && outparm[0] == 0.0) {
            // Zone 0 takes its zone from the first point converted.
            parm[0] = pakr2dm(lon);
            parm[1] = pakr2dm(lat);
        }
        ++eng.stats.forward_inits;
        status = set_up_side(eng, GCTP_FORWARD, out_entry, *outsys, *outzone, parm, *outdatum);
        if (status != 0) return status;
    }

    if (*outsys == GEO) {
        outcoor[0] = lon;
        outcoor[1] = lat;
    } else {
        // Writes straight into outcoor, in metres. The caller's output unit is applied further
        // down.
        status = run_half(eng, GCTP_FORWARD, *outsys, lon, lat, &outcoor[0], &outcoor[1]);
        if (status != 0) return status;
    }

    *outunit = gctp_resolve_unit(*outsys, *outzone, *outdatum, *outunit);
    // outcoor is already written here but not yet scaled, so its values count just when the
    // returned status is 0.
    status = eng.out_unit.get(*outsys == GEO ? RADIAN : METER, *outunit, &factor, m);
    if (status != 0) return status;
    outcoor[0] *= factor;
    outcoor[1] *= factor;
    return 0;
}

void gctp_prepare(GctpPrepared* p, long insys, long inzone, const double* inparm, long inunit,
                  long indatum, long outdatum, long outsys, long outzone, const double* outparm,
                  long outunit, int allow_nadcon, const double* out_lon_centre) {
    *p = GctpPrepared{};
    // *p has been cleared above, so each early return below leaves it not ready and the caller has
    // to go on using gctp_new. Preparing succeeds when a gctp_new with these arguments would need
    // no set-up.
    LegacyEngine& eng = legacy_engine();
    std::lock_guard<Turn> lock(eng.turn);
    if (!eng.cache_set_up || !gctp_known_code(insys) || !gctp_known_code(outsys)) return;
    // State Plane sets itself up on every call and may change the unit.
    if (insys == SPCS || outsys == SPCS) return;
    auto pair = std::make_shared<GctpPreparedPair>();
    const bool same_datum = indatum == outdatum;
    pair->insys = insys;
    pair->outsys = outsys;
    pair->check_in = !(insys == GEO && same_datum);
    pair->check_out = !(outsys == GEO && same_datum);
    // References into the live table. They stay valid because the turn is held until the end, and
    // the pair takes its own copies further down.
    const ProjectionPtr& inv = eng.halves[GCTP_INVERSE][insys];
    const ProjectionPtr& fwd = eng.halves[GCTP_FORWARD][outsys];
    // The same test as in gctp_new. A half that is out of date is not set up here: a gctp_new with
    // these arguments has to do that first.
    if (pair->check_in && needs_init(eng.in[insys], inv, insys, inzone, indatum, inparm)) return;
    if (pair->check_out && needs_init(eng.out[outsys], fwd, outsys, outzone, outdatum, outparm))
        return;
    engine::Messages* m = &eng.printer;
    // Shares the unit cache with gctp_new, so preparing right after a conversion finds the factor
    // without a table look-up.
    if (eng.in_unit.get(inunit, insys == GEO ? RADIAN : METER, &pair->in_factor, m) != 0) return;
    if (eng.out_unit.get(outsys == GEO ? RADIAN : METER, outunit, &pair->out_factor, m) != 0)
        return;
    // gctp_run_prepared calls through these pointers without testing them, so a missing projection
    // is accepted just for geographic, which it skips.
    if (insys != GEO && !inv) return;
    if (outsys != GEO && !fwd) return;
    pair->inv = inv;
    pair->fwd = fwd;
    pair->shift = !same_datum;
    // The pair builds its own shift instead of referring to the shared cache, which the next
    // conversion between other datums would overwrite.
    if (pair->shift) pair->datum_shift = DatumShift(indatum, outdatum, allow_nadcon != 0);
    pair->centred = out_lon_centre != nullptr;
    if (out_lon_centre) pair->out_lon_centre = *out_lon_centre;
    // The pair is handed over once it is complete, and ready is set last.
    p->pair = std::move(pair);
    p->ready = true;
}

// The same steps as gctp_new's once its checks have passed.
// Not vectorised: the projection writes lon and lat one by one, and reading
// them back as one pair stalls on every point.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
long gctp_run_prepared(const GctpPrepared& p, const double* incoor, double* outcoor) {
    // GCTP_STALE says nothing about the point. No output has been written, and the caller should
    // go back to gctp_new and prepare again.
    if (!p.ready || !p.pair) return GCTP_STALE;
    const GctpPreparedPair& k = *p.pair;
    LegacyEngine& eng = legacy_engine();
    std::lock_guard<Turn> lock(eng.turn);
    // Any new object in the half makes the pair stale, even one set up with equal arguments,
    // because pointers are compared and not parameters.
    if (k.check_in && eng.halves[GCTP_INVERSE][k.insys] != k.inv) return GCTP_STALE;
    if (k.check_out && eng.halves[GCTP_FORWARD][k.outsys] != k.fwd) return GCTP_STALE;
    // The wrap switch is read once here, so the transforms and the datum shift of one point agree
    // on it. Messages follow whichever print modes were set last, since a prepared run takes none
    // of its own.
    const engine::Call call = call_of(eng);
    const double x = incoor[0] * k.in_factor;
    const double y = incoor[1] * k.in_factor;
    double lon = x, lat = y;
    if (k.insys != GEO) {
        const long status = k.inv->inverse(x, y, &lon, &lat, call);
        if (status != 0) return status;
    }
    if (k.shift) {
        double lat_out, lon_out;
        // As in shift_or_keep, a failed shift leaves the point on its input datum and the run
        // continues.
        if (k.datum_shift.apply(lat, lon, &lat_out, &lon_out, call.wrap) == 0) {
            lat = lat_out;
            lon = lon_out;
        }
    }
    if (k.centred) lon = lon_within_half_turn(lon, k.out_lon_centre);
    if (k.outsys == GEO) {
        outcoor[0] = lon;
        outcoor[1] = lat;
    } else {
        // Both transforms share one Call and its scratch area, which is why the turn is held for
        // the whole point.
        const long status = k.fwd->forward(lon, lat, &outcoor[0], &outcoor[1], call);
        if (status != 0) return status;
    }
    outcoor[0] *= k.out_factor;
    outcoor[1] *= k.out_factor;
    return 0;
}

void gctp(const double* incoor, const long* insys, const long* inzone, const double* inparm,
          long* inunit, const long* indatum, const long* ipr, const char* efile, const long* jpr,
          const char* pfile, double* outcoor, const long* outsys, const long* outzone,
          const double* outparm, long* outunit, const long* outdatum, const char* /*fn27*/,
          const char* /*fn83*/, long* iflg) {
    *iflg = gctp_new(incoor, insys, inzone, inparm, inunit, indatum, ipr, efile, jpr, pfile,
                     outcoor, outdatum, outsys, outzone, outparm, outunit, 1);
}

long gctp_struct(const GctpPoint* in, GctpPoint* out, const GctpReport* report, int allow_nadcon) {
    // gctp_new may rewrite the input unit, so it gets a local copy and the const input stays
    // unchanged. The output unit has no such copy, and out->unit can come back changed.
    long inunit = in->unit;
    return gctp_new(in->coor, &in->sys, &in->zone, in->parm, &inunit, &in->datum, &report->ipr,
                    report->efile, &report->jpr, report->pfile, out->coor, &out->datum, &out->sys,
                    &out->zone, out->parm, &out->unit, allow_nadcon);
}

// Every argument is a pointer and the name ends in an underscore, the usual form for calls from
// Fortran. Print modes are not arguments here: each call sets both to the value below.
void sgctp_(const double* incoor, const long* insys, const long* inzone, const double* inparm,
            long* inunit, const long* indatum, double* outcoor, const long* outsys,
            const long* outzone, const double* outparm, long* outunit, const long* outdatum,
            long* iflg) {
    const long terminal = 0;
    gctp(incoor, insys, inzone, inparm, inunit, indatum, &terminal, "", &terminal, "", outcoor,
         outsys, outzone, outparm, outunit, outdatum, "", "", iflg);
}

// The list holds, in order, the input coordinates, system, zone, parameters, unit and datum, then
// the same six for the output. The integer slots must point at long values, since the casts cannot
// check their width. Slots 4, 6 and 10 can be written to.
long gctpargv(int /*ignored*/, void* list[12]) {
    const long silent = 3;
    long iflg = 0;
    gctp(static_cast<const double*>(list[0]), static_cast<const long*>(list[1]),
         static_cast<const long*>(list[2]), static_cast<const double*>(list[3]),
         static_cast<long*>(list[4]), static_cast<const long*>(list[5]), &silent, "/dev/null",
         &silent, "/dev/null", static_cast<double*>(list[6]), static_cast<const long*>(list[7]),
         static_cast<const long*>(list[8]), static_cast<const double*>(list[9]),
         static_cast<long*>(list[10]), static_cast<const long*>(list[11]), "", "", &iflg);
    return iflg;
}

// Returns a copy taken under the turn, so the counts belong together even while other threads
// convert.
GctpStats gctp_stats() {
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    return e.stats;
}

// ---------------------------------------------------------------------------
// Set-ups of one half
// ---------------------------------------------------------------------------
void for_init(long outsys, long outzone, const double* outparm, long outdatum, long* iflg,
              GctpTransform for_trans[]) {
    // The caller's table changes just on success. *iflg is set either way.
    table_init(GCTP_FORWARD, outsys, outzone, outparm, outdatum, iflg, for_trans);
}

void inv_init(long insys, long inzone, const double* inparm, long indatum, long* iflg,
              GctpTransform inv_trans[]) {
    table_init(GCTP_INVERSE, insys, inzone, inparm, indatum, iflg, inv_trans);
}

// Takes the figure's axes and radius directly instead of deriving them from a datum code. The
// returned function works on the engine's forward half for this code, so a later set-up of that
// half changes what it computes.
GctpTransform gctp_forward_setup(long code, double a, double b, double r, const double* parm) {
    const GctpProjection* row = gctp_projection(code);
    // A row in the catalogue also shows that the code is known, so indexing kTransforms below
    // stays in range.
    if (!row || !row->make || code == GEO || code == SPECIALS) return nullptr;
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    Made m =
        engine::make_projection_on(code, engine::Figure{a, b, r}, parm, init_for(e, GCTP_FORWARD));
    replace_half(e, GCTP_FORWARD, code, m.status, std::move(m.projection));
    // Null reports a refused set-up. The earlier half, if there was one, usually remains in use;
    // replace_half has the exception.
    return m.status == 0 ? kTransforms[GCTP_FORWARD][code] : nullptr;
}

long specialforinit(long* code, long index, GctpTransform for_trans[]) {
    const GctpSpecial* sp = gctp_special(index);
    // An unknown index leaves *code and the table untouched.
    if (!sp) return -1;
    long status = 0;
    // The transform lands in the slot of the underlying projection, not the special's index, so
    // the caller needs *code to find it. *code is written even when the set-up was refused.
    for_init(sp->proj, 62, sp->parm, sp->datum, &status, for_trans);
    *code = sp->proj;
    return status;
}

long specialinvinit(long* code, long index, GctpTransform inv_trans[]) {
    const GctpSpecial* sp = gctp_special(index);
    if (!sp) return -1;
    long status = 0;
    // Same contract as specialforinit, but for the inverse half. The two directions are set up
    // independently, so a caller converting both ways calls both.
    inv_init(sp->proj, 62, sp->parm, sp->datum, &status, inv_trans);
    *code = sp->proj;
    return status;
}

long stplnforint(long zone, long sphere) {
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    // The repeat test and the replacement happen within one turn, so no other thread can change
    // the half between them. That is why direct_init, which takes the turn itself, is not used.
    if (stpln_repeat(e, GCTP_FORWARD, zone, sphere)) return 0;
    ProjectionPtr p;
    const long status = make_stpln(init_for(e, GCTP_FORWARD), &p, zone, sphere);
    replace_half(e, GCTP_FORWARD, SPCS, status, std::move(p));
    return status;
}

long stplninvint(long zone, long sphere) {
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    // Tests the inverse half alone. A forward set-up of the same zone does not count as a repeat
    // here.
    if (stpln_repeat(e, GCTP_INVERSE, zone, sphere)) return 0;
    ProjectionPtr p;
    const long status = make_stpln(init_for(e, GCTP_INVERSE), &p, zone, sphere);
    replace_half(e, GCTP_INVERSE, SPCS, status, std::move(p));
    return status;
}

// Each projection's pair of initialisers, taking what its factory takes.
#define GCTP_LEGACY_INITS(forward, inverse, stem, code, PARAMS, ...)                          \
    long forward PARAMS {                                                                     \
        return direct_init(GCTP_FORWARD, code, [&](const engine::Init& i, ProjectionPtr* p) { \
            return make_##stem(i, p, __VA_ARGS__);                                            \
        });                                                                                   \
    }                                                                                         \
    long inverse PARAMS {                                                                     \
        return direct_init(GCTP_INVERSE, code, [&](const engine::Init& i, ProjectionPtr* p) { \
            return make_##stem(i, p, __VA_ARGS__);                                            \
        });                                                                                   \
    }
// The names are built from the stem: lamaz gives lamazfor and lamazinv. kTransforms refers to
// these functions, so the stem and code here must agree with its columns.
#define GCTP_LEGACY_TRANSFORMS(stem, code)                           \
    long stem##for(double lon, double lat, double* x, double* y) {   \
        return direct_transform(GCTP_FORWARD, code, lon, lat, x, y); \
    }                                                                \
    long stem##inv(double x, double y, double* lon, double* lat) {   \
        return direct_transform(GCTP_INVERSE, code, x, y, lon, lat); \
    }
// PARAMS comes in parentheses so that its commas stay inside one macro argument. The stem must
// also name the factory, as lamaz does make_lamaz. isinus spells its initialisers differently and
// stpln has its own written out above, so those two use the parts of this macro directly.
#define GCTP_LEGACY(stem, code, PARAMS, ...)                                       \
    GCTP_LEGACY_INITS(stem##forint, stem##invint, stem, code, PARAMS, __VA_ARGS__) \
    GCTP_LEGACY_TRANSFORMS(stem, code)

// The trailing arguments go to the factory by position. Two doubles in the wrong order still
// compile, so compare each list with the factory's parameters when changing one.
GCTP_LEGACY(utm, UTM, (double a, double b, double k0, long zone), a, b, k0, zone)
GCTP_LEGACY(alber, ALBERS,
            (double a, double b, double lat1, double lat2, double lon0, double lat0, double fe,
             double fn),
            a, b, lat1, lat2, lon0, lat0, fe, fn)
GCTP_LEGACY(lamcc, LAMCC,
            (double a, double b, double lat1, double lat2, double lon0, double lat0, double fe,
             double fn),
            a, b, lat1, lat2, lon0, lat0, fe, fn)
GCTP_LEGACY(mer, MERCAT, (double a, double b, double lon0, double lat0, double fe, double fn), a, b,
            lon0, lat0, fe, fn)
GCTP_LEGACY(ps, PS, (double a, double b, double lon0, double lat0, double fe, double fn), a, b,
            lon0, lat0, fe, fn)
GCTP_LEGACY(poly, POLYC, (double a, double b, double lon0, double lat0, double fe, double fn), a, b,
            lon0, lat0, fe, fn)
GCTP_LEGACY(eqcon, EQUIDC,
            (double a, double b, double lat1, double lat2, double lon0, double lat0, double fe,
             double fn, long mode),
            a, b, lat1, lat2, lon0, lat0, fe, fn, mode)
GCTP_LEGACY(tm, TM, (double a, double b, double k0, double lon0, double lat0, double fe, double fn),
            a, b, k0, lon0, lat0, fe, fn)
GCTP_LEGACY(ster, STEREO, (double r, double lon0, double lat0, double fe, double fn), r, lon0, lat0,
            fe, fn)
GCTP_LEGACY(lamaz, LAMAZ, (double r, double lon0, double lat0, double fe, double fn), r, lon0, lat0,
            fe, fn)
GCTP_LEGACY(azim, AZMEQD, (double r, double lon0, double lat0, double fe, double fn), r, lon0, lat0,
            fe, fn)
GCTP_LEGACY(gnom, GNOMON, (double r, double lon0, double lat0, double fe, double fn), r, lon0, lat0,
            fe, fn)
GCTP_LEGACY(orth, ORTHO, (double r, double lon0, double lat0, double fe, double fn), r, lon0, lat0,
            fe, fn)
GCTP_LEGACY(gvnsp, GVNSP, (double r, double h, double lon0, double lat0, double fe, double fn), r,
            h, lon0, lat0, fe, fn)
GCTP_LEGACY(sin, SNSOID, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(equi, EQRECT, (double r, double lon0, double lat1, double fe, double fn), r, lon0, lat1,
            fe, fn)
GCTP_LEGACY(mill, MILLER, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(vandg, VGRINT, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(omer, HOM,
            (double a, double b, double k0, double azimuth, double lon_orig, double lat_orig,
             double fe, double fn, double lon1, double lat1, double lon2, double lat2, long mode),
            a, b, k0, azimuth, lon_orig, lat_orig, fe, fn, lon1, lat1, lon2, lat2, mode)
GCTP_LEGACY(rob, ROBIN, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(som, SOM,
            (double a, double b, long satnum, long path, double alf, double lon, double fe,
             double fn, double time, long start1, long flag),
            a, b, satnum, path, alf, lon, fe, fn, time, start1, flag)
GCTP_LEGACY(alcon, ALASKA, (double a, double b, double fe, double fn), a, b, fe, fn)
GCTP_LEGACY(good, GOOD, (double r), r)
GCTP_LEGACY(molw, MOLL, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(imolw, IMOLL, (double r), r)
GCTP_LEGACY(ham, HAMMER, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(wiv, WAGIV, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(wvii, WAGVII, (double r, double lon0, double fe, double fn), r, lon0, fe, fn)
GCTP_LEGACY(obleq, OBEQA,
            (double r, double lon0, double lat0, double m, double n, double theta, double fe,
             double fn),
            r, lon0, lat0, m, n, theta, fe, fn)
GCTP_LEGACY(webmerc, WEBMERC, (double a, double lon0, double fe, double fn), a, lon0, fe, fn)
GCTP_LEGACY(laea, LAEA, (double a, double b, double lon0, double lat0, double fe, double fn), a, b,
            lon0, lat0, fe, fn)
GCTP_LEGACY_INITS(isinusforinit, isinusinvinit, isinus, ISINUS,
                  (double r, double lon0, double fe, double fn, double zones, double justify), r,
                  lon0, fe, fn, zones, justify)
GCTP_LEGACY_TRANSFORMS(isinus, ISINUS)
GCTP_LEGACY_TRANSFORMS(stpln, SPCS)

// ---------------------------------------------------------------------------
// Print modes and the helpers' forms that print as they say
// ---------------------------------------------------------------------------
long init_gctp(long ipr, long jpr, const char* efile, const char* pfile) {
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    // The modes last until the next call that sets them, and that includes every gctp_new.
    return e.printer.set_modes(ipr, jpr, efile, pfile);
}

// Every message goes out whole at once; there is no file left open.
void close_file() {}

namespace {

// f with the printer, on the engine's turn.
template <typename F>
auto with_printer(F f) {
    // f runs inside the turn, so it must use the overloads that take a Messages pointer. The forms
    // below without one come back here and would wait for themselves.
    LegacyEngine& e = legacy_engine();
    std::lock_guard<Turn> lock(e.turn);
    return f(static_cast<engine::Messages*>(&e.printer));
}

}  // namespace

void p_error(const char* what, const char* where) {
    // The arguments swap places: callers give the text first, while failure takes the place first.
    with_printer([&](engine::Messages* m) { m->failure(where, what); });
}
void ptitle(const char* name) {
    // The extra m selects the overload that prints without locking, here and in the functions that
    // follow. Leaving it out would call this same function again and never return.
    with_printer([&](engine::Messages* m) { ptitle(m, name); });
}
void report_title(long code) {
    with_printer([&](engine::Messages* m) { report_title(m, code); });
}
void radius(double r) {
    with_printer([&](engine::Messages* m) { radius(m, r); });
}
void radius2(double a, double b) {
    with_printer([&](engine::Messages* m) { radius2(m, a, b); });
}
void cenlon(double lon) {
    with_printer([&](engine::Messages* m) { cenlon(m, lon); });
}
void cenlonmer(double lon) {
    with_printer([&](engine::Messages* m) { cenlonmer(m, lon); });
}
void cenlat(double lat) {
    with_printer([&](engine::Messages* m) { cenlat(m, lat); });
}
void origin(double lat) {
    with_printer([&](engine::Messages* m) { origin(m, lat); });
}
void stanparl(double lat1, double lat2) {
    with_printer([&](engine::Messages* m) { stanparl(m, lat1, lat2); });
}
void stparl1(double lat) {
    with_printer([&](engine::Messages* m) { stparl1(m, lat); });
}
void offsetp(double fe, double fn) {
    with_printer([&](engine::Messages* m) { offsetp(m, fe, fn); });
}
void genrpt(double value, const char* label) {
    with_printer([&](engine::Messages* m) { genrpt(m, value, label); });
}
void genrpt_long(long value, const char* label) {
    with_printer([&](engine::Messages* m) { genrpt_long(m, value, label); });
}
void pblank() {
    with_printer([&](engine::Messages* m) { pblank(m); });
}

double phi1z(double eccent, double qs, long* flag) {
    // The returned value means something just when *flag reports success, so check the flag first.
    return with_printer([&](engine::Messages* m) { return phi1z(eccent, qs, flag, m); });
}
double phi2z(double eccent, double ts, long* flag) {
    // lamcc_inv calls the overload with call.messages because it already runs inside the turn.
    // This form is for callers outside the engine.
    return with_printer([&](engine::Messages* m) { return phi2z(eccent, ts, flag, m); });
}
double phi3z(double ml, double e0, double e1, double e2, double e3, long* flag) {
    return with_printer([&](engine::Messages* m) { return phi3z(ml, e0, e1, e2, e3, flag, m); });
}
long phi4z(double eccent, double e0, double e1, double e2, double e3, double a, double b, double* c,
           double* phi) {
    // Both c and phi are results, written through the pointers, while the return value is the
    // status.
    return with_printer(
        [&](engine::Messages* m) { return phi4z(eccent, e0, e1, e2, e3, a, b, c, phi, m); });
}
double paksz(double ang, long* iflg) {
    return with_printer([&](engine::Messages* m) { return paksz(ang, iflg, m); });
}
long untfz(long inunit, long outunit, double* factor) {
    // Looks the factor up each time and leaves the engine's remembered unit factors alone, so
    // calling it does not disturb a run of conversions.
    return with_printer([&](engine::Messages* m) { return untfz(inunit, outunit, factor, m); });
}
long sphdz(long isph, const double* parm, double* r_major, double* r_minor, double* radius) {
    // The axes and the radius come back through the three pointers, and the return value is the
    // status from the overload.
    return with_printer(
        [&](engine::Messages* m) { return sphdz(isph, parm, r_major, r_minor, radius, m); });
}
