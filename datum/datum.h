// Datum table, Molodensky shifts and NADCON grid shifts.
#pragma once

#include <vector>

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

// Ellipsoid and origin of one side of a Molodensky shift, relative to WGS 84
// (da, df and dx, dy, dz as in DatumRecord).
struct MolodenskyParams {
    double da, df, dx, dy, dz;
};
// Radians in and out; the longitude is not wrapped.
void molodensky_shift(double lat, double lon, const MolodenskyParams& from,
                      const MolodenskyParams& to, double* lat_out, double* lon_out);

// Degrees in and out (longitude in (-360, 0], latitude positive).
// direction +1 NAD27->NAD83, -1 back; area -1 searches. 0 on success.
int nadcon(double lon, double lat, double* lon_out, double* lat_out, int direction, int area);

constexpr int NADCON_AREA_COUNT = 9;

// Header of one NADCON grid (shifts in seconds of arc at the nodes).
struct NadconGridHeader {
    int columns;
    int rows;
    int nz;       // 1
    double xmin;  // longitude of the first column, degrees in (-360, 0]
    double dx;
    double ymin;  // latitude of the first (southernmost) row
    double dy;
    double angle;  // 0
};

// One area of the index: latitude and longitude shift grids of one shape.
// Row starts point into the compiled-in raster (big-endian float32 nodes).
struct NadconArea {
    NadconGridHeader lat_hdr;
    NadconGridHeader lon_hdr;
    std::vector<const unsigned char*> lat_rows;
    std::vector<const unsigned char*> lon_rows;
};

// Builds the area index on first use; stores the area count (9, or 0 when
// the compiled-in grids are unusable) and returns the index.
const NadconArea* naddata_init(int* count);

// Island boxes of the Northern Mariana Islands shifted by Molodensky.
struct NadconIsland {
    char name[16];
    double lon_min, lon_max;  // degrees in (-360, 0]
    double lat_min, lat_max;
    double da, df, dx, dy, dz;
};
constexpr int NADCON_ISLAND_COUNT = 3;
extern const NadconIsland molo_data[NADCON_ISLAND_COUNT];
