// Datum shifts: the choice between NADCON and the three-parameter
// Molodensky transformation (NIMA TR8350.2, ellipsoidal height 0), and the
// Helmert shifts of registered datums through WGS 84.
#include <cmath>

#include "datum/angles.h"
#include "datum/datum.h"

namespace {

using Leg = DatumShift::Leg;

// The table's records hold their ellipsoids as differences from this one, so these two numbers and
// the records' da and df can only change together; b follows from them as a times (1 - f).
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 0.0033528106647474805;
constexpr double kWgs84B = kWgs84A * (1.0 - kWgs84F);

MolodenskyParams params_of(const DatumRecord& r) { return {r.da, r.df, r.dx, r.dy, r.dz}; }

bool nad83_like(long code) {
    return code == DATUM_GRS1980 || code == DATUM_WGS84 || code == DATUM_NAD83;
}

// The shift between two datums of the table (or one datum with itself).
Leg table_leg(long from, long to, bool allow_nadcon) {
    Leg leg;
    const DatumRecord* f = datum_record(from);
    const DatumRecord* t = datum_record(to);
    // The records are looked up before the two codes are compared, so an unknown datum fails even
    // when it is shifted to itself.
    if (!f || !t) {
        leg.kind = Leg::Kind::fail;
        return leg;
    }
    if (from == to) return leg;
    // Registered datums have shifts of their own, not the table's three.
    if (runtime_datum(from) || runtime_datum(to)) {
        leg.kind = Leg::Kind::fail;
        return leg;
    }
    leg.from = params_of(*f);
    leg.to = params_of(*t);
    leg.kind = Leg::Kind::molodensky;
    if (allow_nadcon) {
        // Direction is 1 from NAD27 and -1 towards it; at 0 the leg stays Molodensky. The
        // parameters above are filled in either case, because apply_leg falls back on them when
        // the grids give no answer.
        if (from == DATUM_NAD27 && nad83_like(to)) leg.direction = 1;
        if (to == DATUM_NAD27 && nad83_like(from)) leg.direction = -1;
        if (leg.direction != 0) leg.kind = Leg::Kind::nadcon;
    }
    return leg;
}

// A registered datum to WGS 84 or back; a zero shift leaves the point as it is.
Leg helmert_leg(const RuntimeDatum& d, bool to_wgs84) {
    Leg leg;
    if (d.to_wgs84.is_zero()) return leg;
    leg.kind = to_wgs84 ? Leg::Kind::helmert_to_wgs84 : Leg::Kind::helmert_from_wgs84;
    leg.a = d.a;
    leg.b = d.b;
    leg.helmert = d.to_wgs84;
    return leg;
}

// Carries a point in radians through one leg. Returns 0, or -1 for a failed leg, and then the
// outputs are not written. Only a longitude that comes from the grids heeds wrap.
int apply_leg(const Leg& leg, double lat, double lon, double* lat_out, double* lon_out, bool wrap) {
    switch (leg.kind) {
        case Leg::Kind::copy:
            *lat_out = lat;
            *lon_out = lon;
            return 0;
        case Leg::Kind::fail:
            return -1;
        case Leg::Kind::nadcon: {
            // The grids hold southern areas under positive latitudes.
            const double dlat = std::fabs(lat * GCTP_R2D);
            const double dlon = adjust_lon_neg(lon * GCTP_R2D);
            double nlon = 0, nlat = 0;
            // If nadcon refuses the point, Molodensky takes over and the leg still returns 0. The
            // sign that fabs took off is put back here: 14 degrees south goes in as 14 and comes
            // out negative.
            if (nadcon(dlon, dlat, &nlon, &nlat, leg.direction, -1) == 0) {
                *lat_out = nlat * GCTP_D2R * sign(lat);
                *lon_out = wrap_lon(nlon * GCTP_D2R, wrap);
                return 0;
            }
            molodensky_shift(lat, lon, leg.from, leg.to, lat_out, lon_out);
            return 0;
        }
        case Leg::Kind::molodensky:
            molodensky_shift(lat, lon, leg.from, leg.to, lat_out, lon_out);
            return 0;
        case Leg::Kind::helmert_to_wgs84:
        case Leg::Kind::helmert_from_wgs84: {
            // leg.a and leg.b are the registered datum's axes, so they belong to the start when
            // going to WGS 84 and to the end when coming back.
            const bool forward = leg.kind == Leg::Kind::helmert_to_wgs84;
            double xyz[3], moved[3];
            if (forward) {
                geodetic_to_geocentric(lat, lon, leg.a, leg.b, xyz);
                helmert_apply(leg.helmert, true, xyz, moved);
                geocentric_to_geodetic(moved, kWgs84A, kWgs84B, lat_out, lon_out);
            } else {
                geodetic_to_geocentric(lat, lon, kWgs84A, kWgs84B, xyz);
                helmert_apply(leg.helmert, false, xyz, moved);
                geocentric_to_geodetic(moved, leg.a, leg.b, lat_out, lon_out);
            }
            return 0;
        }
    }
    return -1;
}

}  // namespace

DatumShift::DatumShift(long from, long to, bool allow_nadcon) {
    const RuntimeDatum* f = runtime_datum(from);
    const RuntimeDatum* t = runtime_datum(to);
    if (from == to || (!f && !t)) {
        first_ = table_leg(from, to, allow_nadcon);
        return;
    }
    // Through WGS 84 when either side is a registered datum; the table's
    // datums reach WGS 84 as they always do (NADCON or Molodensky).
    through_wgs84_ = true;
    if (f)
        first_ = helmert_leg(*f, true);
    else if (from != DATUM_WGS84)
        first_ = table_leg(from, DATUM_WGS84, allow_nadcon);
    // A side that is WGS 84 itself keeps its default leg, which leaves the point as it is; two
    // registered datums give two Helmert legs.
    if (t)
        second_ = helmert_leg(*t, false);
    else if (to != DATUM_WGS84)
        second_ = table_leg(DATUM_WGS84, to, allow_nadcon);
}

// With two legs the results wait in la and lo until both have succeeded, so a failure leaves the
// caller's outputs alone. The longitude keeps its turn: 190 degrees in and -169.9 from the legs
// differ by -359.9, which the remainder makes 0.1, and 190.1 comes out.
int DatumShift::apply(double lat, double lon, double* lat_out, double* lon_out, bool wrap) const {
    if (!through_wgs84_) return apply_leg(first_, lat, lon, lat_out, lon_out, wrap);
    double la = lat, lo = lon;
    if (apply_leg(first_, lat, lon, &la, &lo, wrap) != 0) return -1;
    const double wla = la, wlo = lo;
    if (apply_leg(second_, wla, wlo, &la, &lo, wrap) != 0) return -1;
    *lat_out = la;
    // The shift only; the longitude keeps its turn (charts across the
    // 180th meridian run with the wrap switched off).
    *lon_out = lon + std::remainder(lo - lon, 2.0 * GCTP_PI);
    return 0;
}

void molodensky_shift(double lat, double lon, const MolodenskyParams& from,
                      const MolodenskyParams& to, double* lat_out, double* lon_out) {
    const double DX = from.dx - to.dx;
    const double DY = from.dy - to.dy;
    const double DZ = from.dz - to.dz;
    // da is the WGS 84 axis minus the datum's, so a da of -69.4 gives 6378206.4; df is stored
    // times 10000, hence the division below.
    const double a = kWgs84A - from.da;
    const double f = kWgs84F - from.df / 10000.0;
    const double es = 2.0 * f - f * f;
    const double Da = (kWgs84A - to.da) - a;
    const double Df = (kWgs84F - to.df / 10000.0) - f;

    const double slat = std::sin(lat), clat = std::cos(lat);
    const double slon = std::sin(lon), clon = std::cos(lon);
    const double w2 = 1.0 - es * slat * slat;
    const double Rn = a / std::sqrt(w2);
    const double Rm = a * (1.0 - es) / std::pow(w2, 1.5);

    // The bracket is a distance north in metres, which the meridian's radius Rm turns into
    // radians; the eastward one is divided by the radius of the parallel, Rn times clat.
    const double dlat = (-DX * slat * clon - DY * slat * slon + DZ * clat +
                         Da * Rn * es * slat * clat / a +
                         Df * (Rm / (1.0 - f) + Rn * (1.0 - f)) * slat * clat) /
                        Rm;
    const double dlon = (-DX * slon + DY * clon) / (Rn * clat);
    *lat_out = lat + dlat;
    *lon_out = lon + dlon;
}

int molodensky(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
               long to_datum) {
    // No grids and no way through WGS 84: a pair of different datums with a registered one among
    // them gives -1 here, where datum_shift uses the Helmert shift.
    return apply_leg(table_leg(from_datum, to_datum, false), lat, lon, lat_out, lon_out, true);
}

int datum_shift(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
                long to_datum, int allow_nadcon, bool wrap) {
    return DatumShift(from_datum, to_datum, allow_nadcon != 0)
        .apply(lat, lon, lat_out, lon_out, wrap);
}
