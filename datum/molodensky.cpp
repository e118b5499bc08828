// Datum shifts: the choice between NADCON and the three-parameter
// Molodensky transformation (NIMA TR8350.2, ellipsoidal height 0).
#include <cmath>

#include "datum/angles.h"
#include "datum/datum.h"

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 0.0033528106647474805;

MolodenskyParams params_of(const DatumRecord& r) { return {r.da, r.df, r.dx, r.dy, r.dz}; }

bool nad83_like(long code) {
    return code == DATUM_GRS1980 || code == DATUM_WGS84 || code == DATUM_NAD83;
}

constexpr double kWgs84B = kWgs84A * (1.0 - kWgs84F);

// A registered datum's point to WGS 84 (forward) or back through its
// Helmert shift; a zero shift leaves the point as it is.
void runtime_shift(const RuntimeDatum& d, bool forward, double* lat, double* lon) {
    if (d.to_wgs84.is_zero()) return;
    double xyz[3], moved[3];
    if (forward) {
        geodetic_to_geocentric(*lat, *lon, d.a, d.b, xyz);
        helmert_apply(d.to_wgs84, true, xyz, moved);
        geocentric_to_geodetic(moved, kWgs84A, kWgs84B, lat, lon);
    } else {
        geodetic_to_geocentric(*lat, *lon, kWgs84A, kWgs84B, xyz);
        helmert_apply(d.to_wgs84, false, xyz, moved);
        geocentric_to_geodetic(moved, d.a, d.b, lat, lon);
    }
}

// Through WGS 84 when either side is a registered datum; the table's
// datums reach WGS 84 as they always do (NADCON or Molodensky).
int shift_through_wgs84(double lat, double lon, long from, double* lat_out, double* lon_out,
                        long to, int allow_nadcon) {
    double la = lat, lo = lon;
    if (const RuntimeDatum* d = runtime_datum(from)) {
        runtime_shift(*d, true, &la, &lo);
    } else if (from != DATUM_WGS84) {
        if (datum_shift(lat, lon, from, &la, &lo, DATUM_WGS84, allow_nadcon) != 0) return -1;
    }
    if (const RuntimeDatum* d = runtime_datum(to)) {
        runtime_shift(*d, false, &la, &lo);
    } else if (to != DATUM_WGS84) {
        const double wla = la, wlo = lo;
        if (datum_shift(wla, wlo, DATUM_WGS84, &la, &lo, to, allow_nadcon) != 0) return -1;
    }
    *lat_out = la;
    // The shift only; the longitude keeps its turn (charts across the
    // 180th meridian run with the wrap switched off).
    *lon_out = lon + std::remainder(lo - lon, 2.0 * GCTP_PI);
    return 0;
}

}  // namespace

void molodensky_shift(double lat, double lon, const MolodenskyParams& from,
                      const MolodenskyParams& to, double* lat_out, double* lon_out) {
    const double DX = from.dx - to.dx;
    const double DY = from.dy - to.dy;
    const double DZ = from.dz - to.dz;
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
    const DatumRecord* from = datum_record(from_datum);
    const DatumRecord* to = datum_record(to_datum);
    if (!from || !to) return -1;
    if (from_datum == to_datum) {
        *lat_out = lat;
        *lon_out = lon;
        return 0;
    }
    // Registered datums have shifts of their own, not the table's three.
    if (runtime_datum(from_datum) || runtime_datum(to_datum)) return -1;
    molodensky_shift(lat, lon, params_of(*from), params_of(*to), lat_out, lon_out);
    return 0;
}

int datum_shift(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
                long to_datum, int allow_nadcon) {
    if (from_datum != to_datum && (runtime_datum(from_datum) || runtime_datum(to_datum)))
        return shift_through_wgs84(lat, lon, from_datum, lat_out, lon_out, to_datum, allow_nadcon);
    if (allow_nadcon) {
        int direction = 0;
        if (from_datum == DATUM_NAD27 && nad83_like(to_datum)) direction = 1;
        if (to_datum == DATUM_NAD27 && nad83_like(from_datum)) direction = -1;
        if (direction != 0) {
            // The grids hold southern areas under positive latitudes.
            const double dlat = std::fabs(lat * GCTP_R2D);
            const double dlon = adjust_lon_neg(lon * GCTP_R2D);
            double nlon = 0, nlat = 0;
            if (nadcon(dlon, dlat, &nlon, &nlat, direction, -1) == 0) {
                *lat_out = nlat * GCTP_D2R * sign(lat);
                *lon_out = adjust_lon(nlon * GCTP_D2R);
                return 0;
            }
        }
    }
    return molodensky(lat, lon, from_datum, lat_out, lon_out, to_datum);
}
