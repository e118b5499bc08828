// Datum shifts: the choice between NADCON and the three-parameter
// Molodensky transformation (NIMA TR8350.2, ellipsoidal height 0).
#include <cmath>

#include "datum/angles.h"
#include "datum/datum.h"

namespace {

// The da and df of a datum are differences from this ellipsoid, so these two constants must match
// the table.
constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 0.0033528106647474805;

MolodenskyParams params_of(const DatumRecord& r) { return {r.da, r.df, r.dx, r.dy, r.dz}; }

bool nad83_like(long code) {
    return code == DATUM_GRS1980 || code == DATUM_WGS84 || code == DATUM_NAD83;
}

}  // namespace

void molodensky_shift(double lat, double lon, const MolodenskyParams& from,
                      const MolodenskyParams& to, double* lat_out, double* lon_out) {
    const double DX = from.dx - to.dx;
    const double DY = from.dy - to.dy;
    const double DZ = from.dz - to.dz;
    // Differences are stored as WGS 84 minus ellipsoid, so subtracting restores the source axis:
    // da = -69.4 gives 6378206.4. The flattening difference is stored times 10000.
    const double a = kWgs84A - from.da;
    const double f = kWgs84F - from.df / 10000.0;
    const double es = 2.0 * f - f * f;
    const double Da = (kWgs84A - to.da) - a;
    const double Df = (kWgs84F - to.df / 10000.0) - f;

    const double slat = std::sin(lat), clat = std::cos(lat);
    const double slon = std::sin(lon), clon = std::cos(lon);
    const double w2 = 1.0 - es * slat * slat;
    // Rn is the radius of curvature across the meridian, Rm the one along it; they turn metres
    // into radians below.
    const double Rn = a / std::sqrt(w2);
    const double Rm = a * (1.0 - es) / std::pow(w2, 1.5);

    const double dlat = (-DX * slat * clon - DY * slat * slon + DZ * clat +
                         Da * Rn * es * slat * clat / a +
                         Df * (Rm / (1.0 - f) + Rn * (1.0 - f)) * slat * clat) /
                        Rm;
    // Rn * clat is the radius of the parallel at this latitude.
    const double dlon = (-DX * slon + DY * clon) / (Rn * clat);
    *lat_out = lat + dlat;
    *lon_out = lon + dlon;
}

int molodensky(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
               long to_datum) {
    const DatumRecord* from = datum_record(from_datum);
    const DatumRecord* to = datum_record(to_datum);
    if (!from || !to) return -1;
    // Equal codes return the input bit for bit. The test follows the lookup, so an unknown code
    // fails even when both are equal.
    if (from_datum == to_datum) {
        *lat_out = lat;
        *lon_out = lon;
        return 0;
    }
    molodensky_shift(lat, lon, params_of(*from), params_of(*to), lat_out, lon_out);
    return 0;
}

int datum_shift(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
                long to_datum, int allow_nadcon) {
    if (allow_nadcon) {
        int direction = 0;
        // The grids join NAD27 to NAD83; GRS 1980 and WGS 84 are treated as NAD83 here.
        if (from_datum == DATUM_NAD27 && nad83_like(to_datum)) direction = 1;
        if (to_datum == DATUM_NAD27 && nad83_like(from_datum)) direction = -1;
        if (direction != 0) {
            // The grids hold southern areas under positive latitudes.
            const double dlat = std::fabs(lat * GCTP_R2D);
            // The grids count longitude from -360 to 0, so 145 degrees east becomes -215.
            // adjust_lon() wraps the result again, if its switch is on.
            const double dlon = adjust_lon_neg(lon * GCTP_R2D);
            double nlon = 0, nlat = 0;
            // A failure, such as a point outside the grids, is not an error: the original input
            // goes on to molodensky() below.
            if (nadcon(dlon, dlat, &nlon, &nlat, direction, -1) == 0) {
                *lat_out = nlat * GCTP_D2R * sign(lat);
                *lon_out = adjust_lon(nlon * GCTP_D2R);
                return 0;
            }
        }
    }
    return molodensky(lat, lon, from_datum, lat_out, lon_out, to_datum);
}
