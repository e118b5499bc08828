// Datum table, Molodensky shifts and NADCON grid shifts.
#pragma once

constexpr int DATUM_COUNT = 141;
constexpr int DATUM_WGS84 = 12;
constexpr int DATUM_GRS1980 = 8;
constexpr int DATUM_NAD83 = 99;
constexpr int DATUM_NAD27 = 100;

struct DatumRecord {
    int index;
    char name[40];
    int spheroid;  // spheroid code 0..22
    double da;     // a(WGS 84) - a(ellipsoid), metres
    double df;     // (f(WGS 84) - f(ellipsoid)) * 10000
    double dx, dy, dz;
    int datum_id;  // EPSG geodetic datum code, 32767 where none
};

// nullptr outside 0..140
const DatumRecord* datum_record(long code);
const char* datum_name(long code);  // "" outside 0..140

// Radians in and out; 0 on success.
int datum_shift(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
                long to_datum, int allow_nadcon);
int molodensky(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
               long to_datum);

// Degrees in and out (longitude in (-360, 0], latitude positive).
// direction +1 NAD27->NAD83, -1 back; area -1 searches. 0 on success.
int nadcon(double lon, double lat, double* lon_out, double* lat_out, int direction, int area);

struct NadconArea;
const NadconArea* naddata_init(int* count);
