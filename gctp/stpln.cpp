// State Plane Coordinates (code 2): a zone of the compiled-in NAD27 or NAD83
// table sets up Transverse Mercator, Lambert Conformal Conic, Polyconic or
// Hotine Oblique Mercator, whose transforms then do the work.
#include <cmath>
#include <cstdio>

#include "gctp/gctp_internal.h"
#include "gctp/stpln_tables.h"

namespace {

// These are the values a record's proj field holds; stpln_zone_system switches on the same ones as
// bare numbers.
enum StplnType : long { NONE = 0, TRANSVERSE = 1, LAMBERT = 2, POLYCONIC = 3, HOTINE = 4 };

// 27 or 83 for the datum codes State Plane accepts, 0 for any other.
int nad_of(long datum) {
    // Two codes lead to each table: 0 and 100 to NAD27, 8 and 99 to NAD83.
    if (datum == 0 || datum == 100) return 27;
    if (datum == 8 || datum == 99) return 83;
    return 0;
}

// Linear search returning the first match. The result points into the table itself, so callers
// must not free it.
const StplnRecord* find_zone(const StplnTable& table, long zone) {
    for (int i = 0; i < table.count; ++i)
        if (table.records[i].zone == zone) return &table.records[i];
    return nullptr;
}

// DDDMMSS.SS table angle to radians; false on a malformed value.
bool table_angle(double value, double* rad, long* status, engine::Messages* m) {
    // pakcz widens the two-digit minutes and seconds to the three-digit packed form and paksz
    // turns that into degrees: 1203000.0 becomes 120030000.0, then 120.5. Callers start status at
    // 0, and on failure rad is left unset.
    const double deg = paksz(pakcz(value), status, m);
    if (*status != 0) return false;
    *rad = deg * GCTP_D2R;
    return true;
}

// A zone: the projection its record names, under code 2.
class StatePlane final : public engine::Projection {
public:
    // The datum is kept as the caller's code, not as 27 or 83, so stpln_zone_of gives back what
    // was asked for. The projection must not be null, since both transforms dereference it
    // unchecked.
    StatePlane(long zone, long datum, ProjectionPtr zone_projection)
        : Projection(SPCS, forward_of, inverse_of),
          zone_(zone),
          datum_(datum),
          projection_(std::move(zone_projection)) {}
    long zone() const { return zone_; }
    long datum() const { return datum_; }

private:
    static long forward_of(const Projection& self, double lon, double lat, double* x, double* y,
                           const engine::Call& call) {
        // The cast holds because this function is private and is registered only by this class's
        // own constructor.
        return static_cast<const StatePlane&>(self).projection_->forward(lon, lat, x, y, call);
    }
    static long inverse_of(const Projection& self, double x, double y, double* lon, double* lat,
                           const engine::Call& call) {
        return static_cast<const StatePlane&>(self).projection_->inverse(x, y, lon, lat, call);
    }

    long zone_, datum_;
    ProjectionPtr projection_;
};

}  // namespace

long make_stpln(const Init& init, ProjectionPtr* out, long zone, long datum) {
    engine::Messages* m = init.messages;
    const bool forward = init.way == GCTP_FORWARD;
    const int nad = nad_of(datum);
    const StplnRecord* rec = nullptr;
    // A zone of zero or less, or a datum without a table, leaves rec null and so ends in the same
    // error as a zone that is not found.
    if (zone > 0 && nad != 0) {
        const StplnTable& table = nad == 27 ? (forward ? kStplnNad27Forward : kStplnNad27Inverse)
                                            : (forward ? kStplnNad83Forward : kStplnNad83Inverse);
        rec = find_zone(table, zone);
    }
    // A record may exist and still name no projection; it is refused with status 21 like an absent
    // one.
    if (rec == nullptr || rec->proj == NONE) {
        char msg[96];
        if (forward)
            std::snprintf(msg, sizeof msg, "Illegal zone #%4d  for spheroid #%4d",
                          static_cast<int>(zone), static_cast<int>(datum));
        else
            std::snprintf(msg, sizeof msg, "Illegal zone #%4ld  for spheroid #%4ld", zone, datum);
        if (m) m->failure("state-init", msg);
        return 21;
    }

    // The State Plane heading, zone and datum are reported before the zone's projection is made,
    // so they precede the lines that projection reports for itself.
    report_title(m, SPCS);
    genrpt_long(m, zone, "Zone:     ");
    genrpt_long(m, nad, "Datum:     NAD");

    const double a = rec->a;
    // The records store the semi-major axis and the eccentricity squared, so the semi-minor axis
    // follows as b = a sqrt(1 - es).
    const double b = a * std::sqrt(1.0 - rec->es);
    const double* p = rec->p;
    long status = 0;
    // Each r variable holds the radians of the p slot with the same number. What a slot means
    // depends on the projection, so each case converts only the slots that are angles.
    double r0 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0, r1 = 0.0;
    ProjectionPtr projection;
    switch (rec->proj) {
    case TRANSVERSE:
        if (!table_angle(p[0], &r0, &status, m) || !table_angle(p[4], &r4, &status, m))
            return status;
        status = make_tm(init, &projection, a, b, p[1], r0, r4, p[5], p[6]);
        break;
    case LAMBERT:
        if (!table_angle(p[0], &r0, &status, m) || !table_angle(p[2], &r2, &status, m) ||
            !table_angle(p[3], &r3, &status, m) || !table_angle(p[4], &r4, &status, m))
            return status;
        // The standard parallel in slot 3 goes ahead of the one in slot 2; stpln_zone_system
        // writes them in the same order.
        status = make_lamcc(init, &projection, a, b, r3, r2, r0, r4, p[5], p[6]);
        break;
    case POLYCONIC:
        if (!table_angle(p[0], &r0, &status, m) || !table_angle(p[1], &r1, &status, m))
            return status;
        // Polyconic records are packed tighter: the latitude sits in slot 1 and the offsets in
        // slots 2 and 3, where the other types use slots 4, 5 and 6.
        status = make_poly(init, &projection, a, b, r0, r1, p[2], p[3]);
        break;
    case HOTINE:
        if (!table_angle(p[0], &r0, &status, m) || !table_angle(p[3], &r3, &status, m) ||
            !table_angle(p[4], &r4, &status, m))
            return status;
        // The closing 1 corresponds to the parm[12] = 1.0 that stpln_zone_system sets for the same
        // records; the four zeros before it are arguments a zone record has no values for.
        status =
            make_omer(init, &projection, a, b, p[1], r3, r0, r4, p[5], p[6], 0.0, 0.0, 0.0, 0.0, 1);
        break;
    default:
        // Not produced by the generator; treat like a missing zone.
        if (m) m->failure("state-init", "Unknown projection type in the zone table");
        return 21;
    }
    // No zone of the tables is refused by its projection.
    if (status != 0) return status;
    *out = std::make_shared<const StatePlane>(zone, datum, std::move(projection));
    return 0;
}

// Recognises a State Plane projection by its dynamic type. For any other it returns false and
// leaves both outputs untouched.
bool stpln_zone_of(const engine::Projection& p, long* zone, long* datum) {
    const auto* sp = dynamic_cast<const StatePlane*>(&p);
    if (!sp) return false;
    *zone = sp->zone();
    *datum = sp->datum();
    return true;
}

// Takes 27 or 83, not a datum code. Any other value gives a null pointer and a count of 0; count
// itself may be null.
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
    // No message sink is passed, so a malformed angle shows only as a false return.
    long status = 0;
    return table_angle(rec->p[0], radians, &status, nullptr);
}

// The records keep their angles as DDDMMSS.SS.
long stpln_zone_system(const StplnRecord& zone, double parm[GCTP_NPARMS]) {
    // Each case below sets only the parameters its projection needs, so the rest must already be
    // zero. Parameters 0 and 1 stay zero for every type.
    for (int i = 0; i < GCTP_NPARMS; ++i) parm[i] = 0.0;
    const double* p = zone.p;
    switch (zone.proj) {
        case 1:
            parm[2] = p[1];
            // Angles stay packed here, only widened by pakcz, while make_stpln takes them on to
            // radians. Scale factors and offsets are copied as they are.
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
        // A record without a known projection yields code 0 and an all-zero parameter set.
        default:
            return 0;
    }
}
