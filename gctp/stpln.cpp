// State Plane Coordinates (code 2): a zone of the compiled-in NAD27 or NAD83
// table sets up Transverse Mercator, Lambert Conformal Conic, Polyconic or
// Hotine Oblique Mercator, whose transforms then do the work.
#include <cmath>
#include <cstdio>

#include "gctp/gctp_internal.h"
#include "gctp/stpln_tables.h"

namespace {

enum StplnType : long { NONE = 0, TRANSVERSE = 1, LAMBERT = 2, POLYCONIC = 3, HOTINE = 4 };

// The last successful initialisation of one direction. The engine calls the
// initialiser for every State Plane conversion, so a repeat of the same zone
// and datum must not redo the projection set-up. The projection state is
// shared with every other caller, though (the chart reader initialises TM,
// Lambert and Polyconic directly), so a repeat is trusted only while that
// projection half's initialisation generation is the one recorded here.
struct StplnHalf {
    bool set = false;
    long zone = 0;
    long datum = 0;
    long type = NONE;
    unsigned long generation = 0;
};

thread_local StplnHalf stpln_fwd;
thread_local StplnHalf stpln_inv;

long transform(long type, bool forward, double a, double b, double* c, double* d) {
    switch (type) {
    case TRANSVERSE: return forward ? tmfor(a, b, c, d) : tminv(a, b, c, d);
    case LAMBERT: return forward ? lamccfor(a, b, c, d) : lamccinv(a, b, c, d);
    case POLYCONIC: return forward ? polyfor(a, b, c, d) : polyinv(a, b, c, d);
    case HOTINE: return forward ? omerfor(a, b, c, d) : omerinv(a, b, c, d);
    default:
        p_error("No State Plane zone set up", forward ? "state-for" : "state-inv");
        return 21;
    }
}

// The engine code of the projection a zone type sets up.
long projection_of(long type) {
    switch (type) {
    case TRANSVERSE: return TM;
    case LAMBERT: return LAMCC;
    case POLYCONIC: return POLYC;
    case HOTINE: return HOM;
    default: return -1;
    }
}

unsigned long generation_of(long type, bool forward) {
    return gctp_init_generation(forward ? GCTP_FORWARD : GCTP_INVERSE, projection_of(type));
}

// 27 or 83 for the datum codes State Plane accepts, 0 for any other.
int nad_of(long datum) {
    if (datum == 0 || datum == 100) return 27;
    if (datum == 8 || datum == 99) return 83;
    return 0;
}

const StplnRecord* find_zone(const StplnTable& table, long zone) {
    for (int i = 0; i < table.count; ++i)
        if (table.records[i].zone == zone) return &table.records[i];
    return nullptr;
}

// DDDMMSS.SS table angle to radians; false on a malformed value.
bool table_angle(double value, double* rad, long* status) {
    const double deg = paksz(pakcz(value), status);
    if (*status != 0) return false;
    *rad = deg * GCTP_D2R;
    return true;
}

// Projection initialisers of one direction, in the argument orders of the
// projections themselves.
struct StplnInits {
    decltype(&tmforint) tm;
    decltype(&lamccforint) lamcc;
    decltype(&polyforint) poly;
    decltype(&omerforint) omer;
};

long stpln_init(StplnHalf& half, const StplnInits& init, const StplnTable& nad27,
                const StplnTable& nad83, long zone, long datum, bool forward) {
    if (half.set && half.zone == zone && half.datum == datum &&
        generation_of(half.type, forward) == half.generation)
        return 0;

    const int nad = nad_of(datum);
    const StplnRecord* rec = nullptr;
    if (zone > 0 && nad != 0) rec = find_zone(nad == 27 ? nad27 : nad83, zone);
    if (rec == nullptr || rec->proj == NONE) {
        char msg[96];
        if (forward)
            std::snprintf(msg, sizeof msg, "Illegal zone #%4d  for spheroid #%4d",
                          static_cast<int>(zone), static_cast<int>(datum));
        else
            std::snprintf(msg, sizeof msg, "Illegal zone #%4ld  for spheroid #%4ld", zone, datum);
        p_error(msg, "state-init");
        return 21;
    }

    report_title(SPCS);
    genrpt_long(zone, "Zone:     ");
    genrpt_long(nad, "Datum:     NAD");

    const double a = rec->a;
    const double b = a * std::sqrt(1.0 - rec->es);
    const double* p = rec->p;
    long status = 0;
    double r0 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0, r1 = 0.0;
    switch (rec->proj) {
    case TRANSVERSE:
        if (!table_angle(p[0], &r0, &status) || !table_angle(p[4], &r4, &status)) return status;
        init.tm(a, b, p[1], r0, r4, p[5], p[6]);
        break;
    case LAMBERT:
        if (!table_angle(p[0], &r0, &status) || !table_angle(p[2], &r2, &status) ||
            !table_angle(p[3], &r3, &status) || !table_angle(p[4], &r4, &status))
            return status;
        init.lamcc(a, b, r3, r2, r0, r4, p[5], p[6]);
        break;
    case POLYCONIC:
        if (!table_angle(p[0], &r0, &status) || !table_angle(p[1], &r1, &status)) return status;
        init.poly(a, b, r0, r1, p[2], p[3]);
        break;
    case HOTINE:
        if (!table_angle(p[0], &r0, &status) || !table_angle(p[3], &r3, &status) ||
            !table_angle(p[4], &r4, &status))
            return status;
        init.omer(a, b, p[1], r3, r0, r4, p[5], p[6], 0.0, 0.0, 0.0, 0.0, 1);
        break;
    default:
        // Not produced by the generator; treat like a missing zone.
        p_error("Unknown projection type in the zone table", "state-init");
        return 21;
    }

    half.set = true;
    half.zone = zone;
    half.datum = datum;
    half.type = rec->proj;
    half.generation = generation_of(rec->proj, forward);
    return 0;
}

}  // namespace

long stplnforint(long zone, long sphere) {
    gctp_note_init(GCTP_FORWARD, SPCS);
    static const StplnInits init{tmforint, lamccforint, polyforint, omerforint};
    return stpln_init(stpln_fwd, init, kStplnNad27Forward, kStplnNad83Forward, zone, sphere, true);
}

long stplninvint(long zone, long sphere) {
    gctp_note_init(GCTP_INVERSE, SPCS);
    static const StplnInits init{tminvint, lamccinvint, polyinvint, omerinvint};
    return stpln_init(stpln_inv, init, kStplnNad27Inverse, kStplnNad83Inverse, zone, sphere,
                      false);
}

long stplnfor(double lon, double lat, double* x, double* y) {
    return transform(stpln_fwd.type, true, lon, lat, x, y);
}

long stplninv(double x, double y, double* lon, double* lat) {
    return transform(stpln_inv.type, false, x, y, lon, lat);
}

const StplnRecord* stpln_table(int nad, int* count) {
    const StplnTable* t = nad == 27 ? &kStplnNad27Forward : nad == 83 ? &kStplnNad83Forward : nullptr;
    if (count) *count = t ? t->count : 0;
    return t ? t->records : nullptr;
}

bool stpln_zone_centre(long zone, long datum, double* radians) {
    const int nad = nad_of(datum);
    const StplnRecord* rec =
        zone > 0 && nad != 0 ? find_zone(nad == 27 ? kStplnNad27Forward : kStplnNad83Forward, zone)
                             : nullptr;
    // A Hotine zone's p[0] is the longitude of its origin, not of a meridian it centres on.
    if (!rec || (rec->proj != TRANSVERSE && rec->proj != LAMBERT && rec->proj != POLYCONIC))
        return false;
    long status = 0;
    return table_angle(rec->p[0], radians, &status);
}

// The records keep their angles as DDDMMSS.SS.
long stpln_zone_system(const StplnRecord& zone, double parm[GCTP_NPARMS]) {
    for (int i = 0; i < GCTP_NPARMS; ++i) parm[i] = 0.0;
    const double* p = zone.p;
    switch (zone.proj) {
        case 1:
            parm[2] = p[1];
            parm[4] = pakcz(p[0]);
            parm[5] = pakcz(p[4]);
            parm[6] = p[5];
            parm[7] = p[6];
            return TM;
        case 2:
            parm[2] = pakcz(p[3]);
            parm[3] = pakcz(p[2]);
            parm[4] = pakcz(p[0]);
            parm[5] = pakcz(p[4]);
            parm[6] = p[5];
            parm[7] = p[6];
            return LAMCC;
        case 3:
            parm[4] = pakcz(p[0]);
            parm[5] = pakcz(p[1]);
            parm[6] = p[2];
            parm[7] = p[3];
            return POLYC;
        case 4:
            parm[2] = p[1];
            parm[3] = pakcz(p[3]);
            parm[4] = pakcz(p[0]);
            parm[5] = pakcz(p[4]);
            parm[6] = p[5];
            parm[7] = p[6];
            parm[12] = 1.0;
            return HOM;
        default:
            return 0;
    }
}
