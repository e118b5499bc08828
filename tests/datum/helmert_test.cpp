// Datums registered at run time: their records, their ellipsoid in the
// engine, and their Helmert shifts against PROJ's (a black box) applying the
// same seven parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datum/angles.h"
#include "datum/datum.h"
#include "gctp/gctp.h"
#include "proj_oracle.h"

namespace {

constexpr double kGrs80A = 6378137.0;
constexpr double kGrs80B = 6356752.314140356;

// Metres on the ground between two nearby points given in degrees.
double ground(double lon1, double lat1, double lon2, double lat2) {
    const double m = 6378137.0 * GCTP_D2R;
    return std::hypot((lon1 - lon2) * m * std::cos(lat1 * GCTP_D2R), (lat1 - lat2) * m);
}

RuntimeDatum datum(const char* name, int epsg, double a, double b, HelmertShift shift) {
    RuntimeDatum d;
    d.name = name;
    d.epsg = epsg;
    d.a = a;
    d.b = b;
    d.to_wgs84 = shift;
    return d;
}

TEST(RuntimeDatums, RecordsBeyondTheTable) {
    const long nz = datum_register(datum("NZGD2000", 6167, kGrs80A, kGrs80B, {}));
    ASSERT_GE(nz, DATUM_RUNTIME_FIRST);
    EXPECT_EQ(datum_register(datum("NZGD2000", 6167, kGrs80A, kGrs80B, {})), nz) << "once";
    const long other =
        datum_register(datum("GGRS87", 6121, kGrs80A, kGrs80B, {-199.87, 74.79, 246.62}));
    EXPECT_EQ(other, nz + 1);
    const DatumRecord* r = datum_record(nz);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->index, nz);
    EXPECT_STREQ(r->name, "NZGD2000");
    EXPECT_STREQ(datum_name(nz), "NZGD2000");
    EXPECT_EQ(r->datum_id, 6167);
    EXPECT_EQ(r->spheroid, 8) << "GRS 1980";
    EXPECT_EQ(datum_record(other)->dx, -199.87);
    // The engine projects on the datum's own ellipsoid.
    const double no_params[GCTP_NPARMS] = {};
    double a = 0, b = 0, radius = 0;
    sphdz(nz, no_params, &a, &b, &radius);
    EXPECT_EQ(a, kGrs80A);
    EXPECT_EQ(b, kGrs80B);

    EXPECT_EQ(datum_record(DATUM_COUNT), nullptr);
    EXPECT_EQ(datum_record(other + 1), nullptr) << "no slot given out";
    EXPECT_EQ(runtime_datum(DATUM_WGS84), nullptr);
    EXPECT_EQ(datum_register(datum("flat", 0, 6378137.0, 6400000.0, {})), -1);
    EXPECT_EQ(datum_register(datum("none", 0, 0.0, 0.0, {})), -1);
    // Molodensky is for the table's three-parameter datums only.
    double lat = 0, lon = 0;
    EXPECT_EQ(molodensky(0.7, 0.3, other, &lat, &lon, DATUM_WGS84), -1);
}

// A zero shift takes the datum for WGS 84: the point stays as it is,
// whatever the two ellipsoids.
TEST(RuntimeDatums, ZeroShiftKeepsThePoint) {
    const long etrs = datum_register(datum("ETRS89", 6258, kGrs80A, kGrs80B, {}));
    for (long other : {long{DATUM_WGS84}, 137L}) {
        double lat = 0, lon = 0;
        ASSERT_EQ(datum_shift(0.9, 0.15, other, &lat, &lon, etrs, 1), 0);
        EXPECT_EQ(lat, 0.9);
        EXPECT_EQ(lon, 0.15);
        ASSERT_EQ(datum_shift(0.9, 0.15, etrs, &lat, &lon, other, 1), 0);
        EXPECT_EQ(lat, 0.9);
        EXPECT_EQ(lon, 0.15);
    }
}

struct ShiftCase {
    const char* name;
    RuntimeDatum datum;
    const char* ellps;  // PROJ's name of the datum's ellipsoid
    double lon, lat;    // degrees
};

std::string towgs84(const HelmertShift& h) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g", h.tx, h.ty, h.tz,
                  h.rx, h.ry, h.rz, h.scale_ppm);
    return buf;
}

// Seven parameters (OSGB36, Hong Kong 1980, NAD83(CSRS)) and three (GGRS87,
// a large shift on Bessel), each way, against PROJ's geographic-to-
// geographic conversion with the same TOWGS84: within a millimetre.
TEST(RuntimeDatums, HelmertShiftAsProjAppliesIt) {
    const ShiftCase cases[] = {
        {"OSGB36",
         datum("OSGB36", 6277, 6377563.396, 6356256.910,
               {446.448, -125.157, 542.06, 0.15, 0.247, 0.842, -20.489}),
         "airy", -3.5, 55.4},
        {"Hong Kong 1980",
         datum("Hong Kong 1980", 6611, 6378388.0, 6356911.946127947,
               {-162.619, -276.959, -161.764, 0.067753, -2.243649, -1.158827, -1.094246}),
         "intl", 114.14, 22.35},
        {"NAD83(CSRS)",
         datum("NAD83(CSRS)", 6140, kGrs80A, kGrs80B,
               {-0.991, 1.9072, 0.5129, 0.0257899, 0.0096501, 0.0116599, 0}),
         "GRS80", -117.0, 66.25},
        {"GGRS87", datum("GGRS87", 6121, kGrs80A, kGrs80B, {-199.87, 74.79, 246.62}), "GRS80", 23.9,
         38.3},
        {"Bessel 3", datum("Bessel 3", 0, 6377397.155, 6356078.962818189, {598.1, 73.7, 418.2}),
         "bessel", 9.0, 51.2},
    };
    for (const ShiftCase& c : cases) {
        SCOPED_TRACE(c.name);
        const long code = datum_register(c.datum);
        ASSERT_GE(code, DATUM_RUNTIME_FIRST);
        vt::ProjOp to_wgs84("+proj=pipeline +step +proj=cart +ellps=" + std::string(c.ellps) +
                            " +step +proj=helmert +convention=position_vector " +
                            [&] {
                                const HelmertShift& h = c.datum.to_wgs84;
                                char buf[300];
                                std::snprintf(buf, sizeof buf,
                                              "+x=%.17g +y=%.17g +z=%.17g +rx=%.17g +ry=%.17g "
                                              "+rz=%.17g +s=%.17g",
                                              h.tx, h.ty, h.tz, h.rx, h.ry, h.rz, h.scale_ppm);
                                return std::string(buf);
                            }() +
                            " +step +inv +proj=cart +ellps=WGS84");
        ASSERT_TRUE(to_wgs84.ok()) << towgs84(c.datum.to_wgs84);
        for (double dlat : {-1.0, 0.0, 1.0}) {
            for (double dlon : {-1.0, 0.0, 1.0}) {
                const double lon = c.lon + dlon, lat = c.lat + dlat;
                double plon = 0, plat = 0;
                ASSERT_TRUE(to_wgs84.trans(true, lon, lat, &plon, &plat));
                double olat = 0, olon = 0;
                ASSERT_EQ(
                    datum_shift(lat * GCTP_D2R, lon * GCTP_D2R, code, &olat, &olon, DATUM_WGS84, 1),
                    0);
                EXPECT_LE(ground(olon / GCTP_D2R, olat / GCTP_D2R, plon, plat), 1e-3);
                // and from WGS 84 onto the datum (not the round trip: the
                // height the shift gave the point is dropped on the way)
                double blon = 0, blat = 0;
                ASSERT_TRUE(to_wgs84.trans(false, lon, lat, &blon, &blat));
                ASSERT_EQ(
                    datum_shift(lat * GCTP_D2R, lon * GCTP_D2R, DATUM_WGS84, &olat, &olon, code, 1),
                    0);
                EXPECT_LE(ground(olon / GCTP_D2R, olat / GCTP_D2R, blon, blat), 1e-3);
            }
        }
    }
}

// Between a registered datum and a table datum other than WGS 84 the point
// goes through WGS 84: the table's Molodensky shift, then the Helmert shift.
TEST(RuntimeDatums, TableDatumsThroughWgs84) {
    const long ggrs =
        datum_register(datum("GGRS87", 6121, kGrs80A, kGrs80B, {-199.87, 74.79, 246.62}));
    const double lat = 38.3 * GCTP_D2R, lon = 23.9 * GCTP_D2R;
    double wlat = 0, wlon = 0, direct_lat = 0, direct_lon = 0, lat2 = 0, lon2 = 0;
    ASSERT_EQ(molodensky(lat, lon, 60, &wlat, &wlon, DATUM_WGS84), 0);  // ED50 mean
    ASSERT_EQ(datum_shift(wlat, wlon, DATUM_WGS84, &lat2, &lon2, ggrs, 1), 0);
    ASSERT_EQ(datum_shift(lat, lon, 60, &direct_lat, &direct_lon, ggrs, 1), 0);
    EXPECT_DOUBLE_EQ(direct_lat, lat2);
    EXPECT_DOUBLE_EQ(direct_lon, lon2);
}

// Earth-centred coordinates and back, at the equator, the poles and between.
TEST(RuntimeDatums, GeocentricRoundTrip) {
    for (double lat_deg : {-90.0, -89.9999999, -45.0, 0.0, 30.0, 89.99, 90.0}) {
        for (double lon_deg : {-179.5, 0.0, 120.25}) {
            double xyz[3];
            geodetic_to_geocentric(lat_deg * GCTP_D2R, lon_deg * GCTP_D2R, kGrs80A, kGrs80B, xyz);
            double lat = 0, lon = 0;
            geocentric_to_geodetic(xyz, kGrs80A, kGrs80B, &lat, &lon);
            EXPECT_NEAR(lat / GCTP_D2R, lat_deg, 1e-12) << lat_deg << " " << lon_deg;
            if (std::fabs(lat_deg) < 90.0) {
                EXPECT_NEAR(lon / GCTP_D2R, lon_deg, 1e-12);
            }
        }
    }
}

// The longitude keeps its turn: charts across the 180th meridian convert
// with longitudes beyond 180 degrees.
TEST(RuntimeDatums, ShiftKeepsTheLongitudesTurn) {
    const long shifted =
        datum_register(datum("Fiji shift", 0, kGrs80A, kGrs80B, {10.0, -20.0, 5.0}));
    const double lon = 181.0 * GCTP_D2R, lat = -17.0 * GCTP_D2R;
    double olat = 0, olon = 0;
    ASSERT_EQ(datum_shift(lat, lon, DATUM_WGS84, &olat, &olon, shifted, 1), 0);
    EXPECT_NEAR(olon, lon, 1e-5);
    EXPECT_GT(olon, GCTP_PI);
}

}  // namespace
