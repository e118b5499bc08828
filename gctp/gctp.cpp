// The engine's entry points: one conversion from an input system through
// geographic coordinates (and a datum shift) into an output system, with a
// cache so repeated calls on the same systems skip the initialisers.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "datum/datum.h"
#include "gctp/gctp_internal.h"
#include "gctp/projections.h"

namespace {

// Converts a point by taking it to radians or metres, running the input's inverse, the datum shift
// and the output's forward, then scaling to the output unit. All state sits in one Engine per
// thread: transforms left by the initialisers, the arguments they were run with, and a count of
// initialisations per direction and code. gctp_new compares arguments and counts to decide whether
// to initialise again. gctp_prepare takes a snapshot of that state after a successful gctp_new,
// and gctp_run_prepared uses it until a count moves. The remaining conversion entries are wrappers
// round gctp_new.
constexpr int kTableSize = GCTP_MAXPROJ + 1;

// The caller's arguments at the last set-up of one code on one side, which needs_init compares
// with the next call's.
struct CacheEntry {
    long sys = 0;
    long zone = 0;
    long datum = 0;
    double parm[GCTP_NPARMS] = {};
    bool valid = true;     // false after the initialiser failed with these arguments
    bool has_nan = false;  // a compared parameter is NaN, which never compares equal
    unsigned long generation = 0;  // of the projection half, once set up
};

// Each side has one entry per code, so alternating between two different projections keeps both
// set up, while alternating between two UTM zones on the same side initialises on each change.
struct InitCache {
    bool set_up = false;
    CacheEntry in[kTableSize];
    CacheEntry out[kTableSize];
};

// Filled by the initialisers and indexed by system code; a null entry means no transform was set
// for that code.
struct TransformTables {
    GctpTransform forward[kTableSize] = {};
    GctpTransform inverse[kTableSize] = {};
};

// The last unit factor asked for on one side, so a run of calls with the
// same units skips the table look-up.
struct UnitFactor {
    // Matches none of the unit codes, so the first request goes to the table.
    long from = -1;
    long to = -1;
    double factor = 0.0;

    long get(long in, long out, double* f) {
        if (in == from && out == to) {
            *f = factor;
            return 0;
        }
        const long status = untfz(in, out, f);
        // A failed look-up leaves the remembered pair and its factor together, still valid for the
        // next call.
        if (status != 0) return status;
        from = in;
        to = out;
        factor = *f;
        return 0;
    }
};

// Initialisation generations of each projection half.
struct Generations {
    // Indexed by GctpDirection first, then by projection code.
    unsigned long count[2][kTableSize] = {};
};

struct Engine {
    Generations generations;
    InitCache cache;
    TransformTables tables;
    GctpStats stats;
    UnitFactor in_unit;
    UnitFactor out_unit;
};
// Initialisers run on one thread do not count as set-up on another: each thread has its own
// tables, cache and counts.
thread_local Engine g_engine;

// Parameters 13 and 14 take no part in the decision.
constexpr int kCompared = 13;

// The projection whose state a system's set-up leaves behind: a special
// zone sets up its own projection.
long state_code(long sys, const double* parm) {
    // The comparisons come before the cast, so a NaN or far-off value falls through to the plain
    // code. The cast drops the fraction: 1.7 picks special zone 1.
    if (sys == SPECIALS && parm[0] > -1.0 && parm[0] < GCTP_NUM_SPECIALS) {
        if (const GctpSpecial* sp = gctp_special(static_cast<long>(parm[0]))) return sp->proj;
    }
    return sys;
}

// Tells whether one side must be set up again before its transform can be used for these
// arguments. State Plane always answers yes.
bool needs_init(const CacheEntry& e, int direction, long sys, long zone, long datum,
                const double* parm) {
    if (!e.valid || e.sys != sys || e.zone != zone || e.datum != datum || sys == SPCS) return true;
    if (e.has_nan) return true;
    // Somebody else initialised this half since the engine did.
    if (gctp_init_generation(direction, state_code(sys, parm)) != e.generation) return true;
    // Identical bits with no NaN among them are equal values; only when the
    // bits differ (0 against -0, or a real change) compare as numbers.
    std::uint64_t diff = 0;
    // Gathers the differences of all compared parameters into one word, so an unchanged system is
    // settled without comparing doubles.
    for (int i = 0; i < kCompared; ++i)
        diff |= std::bit_cast<std::uint64_t>(e.parm[i]) ^ std::bit_cast<std::uint64_t>(parm[i]);
    if (diff == 0) return false;
    for (int i = 0; i < kCompared; ++i)
        if (e.parm[i] != parm[i]) return true;
    return false;
}

// Run before the initialiser, so the entry is marked valid in advance: the caller has to clear
// valid when the initialiser fails and store the generation when it succeeds.
void record(CacheEntry& e, long sys, long zone, long datum, const double* parm) {
    e.sys = sys;
    e.zone = zone;
    e.datum = datum;
    std::memcpy(e.parm, parm, sizeof e.parm);
    e.valid = true;
    e.has_nan = false;
    for (int i = 0; i < kCompared; ++i)
        if (std::isnan(parm[i])) e.has_nan = true;
}

// Unit 6 on State Plane means the zone's legal unit on NAD27 (datum 0) or
// NAD83 (datum 8); other systems keep the unit they were given.
long resolve_unit(long sys, long zone, long datum, long* unit) {
    // Rewrites the caller's unit in place. On a datum other than 0 or 8 the code stays 6 and the
    // unit look-up decides what becomes of it.
    if (sys == SPCS && *unit == STPLN_TABLE) {
        if (datum == 0)
            *unit = FEET;
        else if (datum == 8)
            *unit = gctp_stpln_unit(zone);
    }
    return *unit;
}

// Legal unit of each state's State Plane zones, indexed by zone / 100.
constexpr long kStplnUnit[] = {
    1, 5, 1, 1, 5, 1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 5, 2, 1, 2, 5, 1, 2,
    2, 2, 1, 1, 1, 5, 2, 1, 5, 2, 2, 5, 2, 1, 1, 5, 2, 2, 1, 2, 1, 2, 2, 1, 2, 2, 2,
};

// Closes what init_gctp may have opened; gctp_new leaves through here on success and failure
// alike.
long finish(long status) {
    close_file();
    return status;
}

}  // namespace

// Moving the count makes the cached entry for this code look out of date, so the next needs_init
// asks for a new set-up and prepared pairs that check this half return GCTP_STALE. Codes outside
// the tables are ignored.
void gctp_note_init(int direction, long code) {
    if ((direction != GCTP_FORWARD && direction != GCTP_INVERSE) || code < 0 || code >= kTableSize)
        return;
    ++g_engine.generations.count[direction][code];
}

unsigned long gctp_init_generation(int direction, long code) {
    if ((direction != GCTP_FORWARD && direction != GCTP_INVERSE) || code < 0 || code >= kTableSize)
        return 0;
    return g_engine.generations.count[direction][code];
}

const char* gctp_proj_name(long code) {
    const GctpProjection* row = gctp_projection(code);
    return row ? row->name : "";
}

// Zone 405 divides to 4, whose entry is 5, international feet.
long gctp_stpln_unit(long zone) {
    long state = zone / 100;
    if (state < 0 || state >= static_cast<long>(sizeof kStplnUnit / sizeof kStplnUnit[0])) return 0;
    return kStplnUnit[state];
}

// Counts of the calling thread alone.
const GctpStats& gctp_stats() { return g_engine.stats; }

namespace {

// A failed shift leaves the point as it is.
void shift_or_keep(double* lat, double* lon, long from, long to, int allow_nadcon) {
    double lat_out, lon_out;
    // The shift writes to temporaries, so a failure cannot leave one coordinate shifted and the
    // other not.
    if (datum_shift(*lat, *lon, from, &lat_out, &lon_out, to, allow_nadcon) == 0) {
        *lat = lat_out;
        *lon = lon_out;
    }
}

}  // namespace

// Sets up whichever side needs it, then converts one point. inunit and outunit may be rewritten
// when they hold State Plane's unit code 6, so a caller reusing them sees the resolved unit.
long gctp_new(const double* incoor, const long* insys, const long* inzone, const double* inparm,
              long* inunit, const long* indatum, const long* ipr, const char* efile,
              const long* jpr, const char* pfile, double* outcoor, const long* outdatum,
              const long* outsys, const long* outzone, const double* outparm, long* outunit,
              int allow_nadcon, const double* out_lon_centre) {
    Engine& eng = g_engine;

    long status = init_gctp(*ipr, *jpr, efile, pfile);
    if (status != 0) return finish(status);

    // Both codes index the cache and transform tables below, so they are checked before anything
    // is looked up.
    if (!gctp_known_code(*insys)) {
        p_error("Insys is illegal", "GCTP-INPUT");
        return finish(1);
    }
    if (!gctp_known_code(*outsys)) {
        p_error("Outsys is illegal", "GCTP-OUTPUT");
        return finish(2);
    }

    bool first = !eng.cache.set_up;
    if (first) {
        eng.cache = InitCache{};
        eng.cache.set_up = true;
    }
    const bool same_datum = *indatum == *outdatum;

    // Input side.
    CacheEntry& in_entry = eng.cache.in[*insys];
    // Geographic input with no change of datum needs no set-up after the first call, so its entry
    // is not even compared.
    bool init_in = first || (!(*insys == GEO && same_datum) &&
                             needs_init(in_entry, GCTP_INVERSE, *insys, *inzone, *indatum, inparm));

    double factor;
    resolve_unit(*insys, *inzone, *indatum, inunit);
    // Projections work in metres and geographic coordinates in radians, so the factor leads to one
    // or the other.
    status = eng.in_unit.get(*inunit, *insys == GEO ? RADIAN : METER, &factor);
    if (status != 0) return finish(status);
    double x = incoor[0] * factor;
    double y = incoor[1] * factor;

    if (init_in) {
        // The caller's own parameters are recorded, not the copy altered below; otherwise the next
        // identical call would compare unequal and initialise again.
        record(in_entry, *insys, *inzone, *indatum, inparm);
        double parm[GCTP_NPARMS];
        std::memcpy(parm, inparm, sizeof parm);
        // Zone 17 gives 6 * 17 - 183 = -81, packed as -81000000. Zone 0 with a position in
        // parameter 0 keeps what the caller packed there.
        if (*insys == UTM && !(*inzone == 0 && inparm[0] != 0.0)) {
            // The initialiser finds the zone from the packed central meridian.
            parm[0] = (6.0 * static_cast<double>(*inzone) - 183.0) * 1000000.0;
            // The sign of the latitude carries the hemisphere: a negative zone is south.
            parm[1] = *inzone < 0 ? -40000000.0 : 40000000.0;
        }
        // Counted before the outcome is known, so refused set-ups are included.
        ++eng.stats.inverse_inits;
        inv_init(*insys, *inzone, parm, *indatum, &status, eng.tables.inverse);
        if (status != 0) {
            in_entry.valid = false;
            return finish(status);
        }
        // Read after the initialiser has run, so that its own step in the count is not taken for
        // somebody else's. For a special zone it is the count of the projection behind it.
        in_entry.generation = gctp_init_generation(GCTP_INVERSE, state_code(*insys, inparm));
    }

    // For geographic input these are already longitude and latitude in radians, in that order.
    double lon = x, lat = y;
    if (*insys != GEO) {
        GctpTransform inv = eng.tables.inverse[*insys];
        if (!inv) return finish(GCTP_NO_PROJECTION + *insys);
        status = inv(x, y, &lon, &lat);
        // The output side has not been touched yet: neither set up nor written to.
        if (status != 0) return finish(status);
    }

    if (!same_datum) shift_or_keep(&lat, &lon, *indatum, *outdatum, allow_nadcon);
    // Comes after the shift, which may change the longitude, and before the forward that needs it
    // near its middle. With a middle of 180 degrees, -170 becomes 190.
    if (out_lon_centre) lon = lon_within_half_turn(lon, *out_lon_centre);

    // Output side.
    CacheEntry& out_entry = eng.cache.out[*outsys];
    bool init_out =
        first || (!(*outsys == GEO && same_datum) &&
                  needs_init(out_entry, GCTP_FORWARD, *outsys, *outzone, *outdatum, outparm));
    if (init_out) {
        record(out_entry, *outsys, *outzone, *outdatum, outparm);
        double parm[GCTP_NPARMS];
        std::memcpy(parm, outparm, sizeof parm);
        // The cache holds the caller's zero, not this position, so later calls with the same
        // arguments match and stay in the zone of the first point, even for points that lie in
        // another.
        if (*outsys == UTM && outparm[0] == 0.0) {
            // Zone 0 takes its zone from the first point converted.
            parm[0] = pakr2dm(lon);
            parm[1] = pakr2dm(lat);
        }
        ++eng.stats.forward_inits;
        for_init(*outsys, *outzone, parm, *outdatum, &status, eng.tables.forward);
        if (status != 0) {
            out_entry.valid = false;
            return finish(status);
        }
        out_entry.generation = gctp_init_generation(GCTP_FORWARD, state_code(*outsys, outparm));
    }

    if (*outsys == GEO) {
        outcoor[0] = lon;
        outcoor[1] = lat;
    } else {
        GctpTransform fwd = eng.tables.forward[*outsys];
        if (!fwd) return finish(GCTP_NO_PROJECTION + *outsys);
        // Writes straight into outcoor, which may therefore have changed when a failure is
        // returned.
        status = fwd(lon, lat, &outcoor[0], &outcoor[1]);
        if (status != 0) return finish(status);
    }

    resolve_unit(*outsys, *outzone, *outdatum, outunit);
    status = eng.out_unit.get(*outsys == GEO ? RADIAN : METER, *outunit, &factor);
    // A refused output unit leaves outcoor in radians or metres, unscaled.
    if (status != 0) return finish(status);
    outcoor[0] *= factor;
    outcoor[1] *= factor;

    return finish(0);
}

// Sets up no projection itself. It reads the calling thread's cache, so the gctp_new call it
// relies on must have run on the same thread.
void gctp_prepare(GctpPrepared* p, long insys, long inzone, const double* inparm, long inunit,
                  long indatum, long outdatum, long outsys, long outzone, const double* outparm,
                  long outunit, int allow_nadcon, const double* out_lon_centre) {
    Engine& eng = g_engine;
    *p = GctpPrepared{};
    if (!eng.cache.set_up || !gctp_known_code(insys) || !gctp_known_code(outsys)) return;
    // State Plane sets itself up on every call and may change the unit.
    if (insys == SPCS || outsys == SPCS) return;
    const bool same_datum = indatum == outdatum;
    // A side that is geographic with no datum change has no set-up to go out of date, so its
    // generation is not watched.
    p->check_in = !(insys == GEO && same_datum);
    p->check_out = !(outsys == GEO && same_datum);
    if (p->check_in && needs_init(eng.cache.in[insys], GCTP_INVERSE, insys, inzone, indatum, inparm))
        return;
    if (p->check_out &&
        needs_init(eng.cache.out[outsys], GCTP_FORWARD, outsys, outzone, outdatum, outparm))
        return;
    if (eng.in_unit.get(inunit, insys == GEO ? RADIAN : METER, &p->in_factor) != 0) return;
    if (eng.out_unit.get(outsys == GEO ? RADIAN : METER, outunit, &p->out_factor) != 0) return;
    if (insys != GEO && !(p->inv = eng.tables.inverse[insys])) return;
    if (outsys != GEO && !(p->fwd = eng.tables.forward[outsys])) return;
    p->in_code = state_code(insys, inparm);
    p->out_code = state_code(outsys, outparm);
    // Snapshots of the counts; gctp_run_prepared compares them to notice that a transform's
    // constants have been replaced since.
    p->in_generation = gctp_init_generation(GCTP_INVERSE, p->in_code);
    p->out_generation = gctp_init_generation(GCTP_FORWARD, p->out_code);
    p->engine = &eng;
    p->insys = insys;
    p->outsys = outsys;
    p->indatum = indatum;
    p->outdatum = outdatum;
    p->allow_nadcon = allow_nadcon;
    p->centred = out_lon_centre != nullptr;
    // Copied by value, so the caller's variable need not outlive this call.
    if (out_lon_centre) p->out_lon_centre = *out_lon_centre;
    // Set last, so each early return above leaves the pair unready.
    p->ready = true;
}

// The same steps as gctp_new's once its checks have passed.
// Not vectorised: the projection writes lon and lat one by one, and reading
// them back as one pair stalls on every point.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
long gctp_run_prepared(const GctpPrepared& p, const double* incoor, double* outcoor) {
    // The transforms depend on set-up made on the preparing thread, so on another thread, whose
    // g_engine has a different address, the pair is stale.
    if (!p.ready || p.engine != &g_engine) return GCTP_STALE;
    // Both counts are checked before the point is read, which keeps outcoor untouched on a stale
    // return.
    if (p.check_in && gctp_init_generation(GCTP_INVERSE, p.in_code) != p.in_generation)
        return GCTP_STALE;
    if (p.check_out && gctp_init_generation(GCTP_FORWARD, p.out_code) != p.out_generation)
        return GCTP_STALE;
    const double x = incoor[0] * p.in_factor;
    const double y = incoor[1] * p.in_factor;
    double lon = x, lat = y;
    if (p.insys != GEO) {
        const long status = p.inv(x, y, &lon, &lat);
        if (status != 0) return finish(status);
    }
    if (p.indatum != p.outdatum) shift_or_keep(&lat, &lon, p.indatum, p.outdatum, p.allow_nadcon);
    if (p.centred) lon = lon_within_half_turn(lon, p.out_lon_centre);
    if (p.outsys == GEO) {
        outcoor[0] = lon;
        outcoor[1] = lat;
    } else {
        const long status = p.fwd(lon, lat, &outcoor[0], &outcoor[1]);
        if (status != 0) return finish(status);
    }
    outcoor[0] *= p.out_factor;
    outcoor[1] *= p.out_factor;
    return 0;
}

// The two trailing file names are accepted and ignored, and NADCON is always allowed.
void gctp(const double* incoor, const long* insys, const long* inzone, const double* inparm,
          long* inunit, const long* indatum, const long* ipr, const char* efile, const long* jpr,
          const char* pfile, double* outcoor, const long* outsys, const long* outzone,
          const double* outparm, long* outunit, const long* outdatum, const char* /*fn27*/,
          const char* /*fn83*/, long* iflg) {
    *iflg = gctp_new(incoor, insys, inzone, inparm, inunit, indatum, ipr, efile, jpr, pfile,
                     outcoor, outdatum, outsys, outzone, outparm, outunit, 1);
}

long gctp_struct(const GctpPoint* in, GctpPoint* out, const GctpReport* report, int allow_nadcon) {
    // A copy, because a State Plane unit may be rewritten and the input record is const. The
    // output record's unit is passed directly and does show the change.
    long inunit = in->unit;
    return gctp_new(in->coor, &in->sys, &in->zone, in->parm, &inunit, &in->datum, &report->ipr,
                    report->efile, &report->jpr, report->pfile, out->coor, &out->datum, &out->sys,
                    &out->zone, out->parm, &out->unit, allow_nadcon);
}

void sgctp_(const double* incoor, const long* insys, const long* inzone, const double* inparm,
            long* inunit, const long* indatum, double* outcoor, const long* outsys,
            const long* outzone, const double* outparm, long* outunit, const long* outdatum,
            long* iflg) {
    const long terminal = 0;
    gctp(incoor, insys, inzone, inparm, inunit, indatum, &terminal, "", &terminal, "", outcoor,
         outsys, outzone, outparm, outunit, outdatum, "", "", iflg);
}

// Entries follow the argument order of sgctp_ without its status, which is returned instead. The
// casts check nothing, so each pointer must have the exact type named; entries 4, 6 and 10 are
// written to, and the parameter arrays need 15 doubles each.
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
