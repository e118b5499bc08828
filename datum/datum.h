// Datum table, Molodensky shifts and NADCON grid shifts.
#pragma once

#include <string>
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

// nullptr outside 0..140 and the registered datums' codes
const DatumRecord* datum_record(long code);
const char* datum_name(long code);  // "" outside 0..140 and the registered codes

// The shift of a datum to WGS 84 as a seven-parameter Helmert
// transformation in the position-vector convention (WKT's TOWGS84):
// translations in metres, rotations in seconds of arc, scale in parts per
// million.
struct HelmertShift {
    double tx = 0.0, ty = 0.0, tz = 0.0;
    double rx = 0.0, ry = 0.0, rz = 0.0;
    double scale_ppm = 0.0;
    bool is_zero() const {
        return tx == 0.0 && ty == 0.0 && tz == 0.0 && rx == 0.0 && ry == 0.0 && rz == 0.0 &&
               scale_ppm == 0.0;
    }
    bool operator==(const HelmertShift&) const = default;
};

// A datum the table lacks, described at run time (by the reader of output
// systems): its name, EPSG datum code, ellipsoid and shift to WGS 84. A
// datum whose shift is zero is WGS 84 to every conversion: its latitudes and
// longitudes are taken as they are, the ellipsoid serving the projection.
struct RuntimeDatum {
    std::string name;
    int epsg = 0;             // EPSG geodetic datum code, 0 when it has none
    double a = 0.0, b = 0.0;  // semi-major and semi-minor axes, metres
    HelmertShift to_wgs84;
    bool operator==(const RuntimeDatum&) const = default;
};
// Codes of registered datums, after the table's (which keeps its 141).
constexpr long DATUM_RUNTIME_FIRST = 1000;
constexpr int DATUM_RUNTIME_LIMIT = 16;
// Registers a datum for the rest of the process and returns its code (the
// code it has already when registered before), or -1 for axes that are no
// ellipsoid or when every slot is taken. A code once given names the same
// datum for good; registering and reading may happen on several threads.
long datum_register(const RuntimeDatum& datum);
// The registered datum of a code; nullptr for any other code.
const RuntimeDatum* runtime_datum(long code);

// Ellipsoid and origin of one side of a Molodensky shift, relative to WGS 84
// (da, df and dx, dy, dz as in DatumRecord).
struct MolodenskyParams {
    double da, df, dx, dy, dz;
};

// Geodetic latitude and longitude (radians, height 0) on the ellipsoid of
// axes a, b to earth-centred x, y, z (metres), and back (the height
// dropped).
void geodetic_to_geocentric(double lat, double lon, double a, double b, double xyz[3]);
void geocentric_to_geodetic(const double xyz[3], double a, double b, double* lat, double* lon);
// The shift applied to earth-centred coordinates, towards WGS 84 (forward)
// or back.
void helmert_apply(const HelmertShift& shift, bool forward, const double in[3], double out[3]);

// The shift between two datums, its method chosen once when it is made:
// none (equal datums), Molodensky, NADCON (Molodensky where the grids have
// no answer), or through WGS 84 with the Helmert shift of a registered
// datum. Immutable: one shift serves any number of threads at once.
class DatumShift {
public:
    DatumShift() = default;  // the identity
    DatumShift(long from_datum, long to_datum, bool allow_nadcon);
    // Radians in and out; 0 on success, -1 when there is no shift for the
    // point (the outputs are then untouched). wrap false keeps the longitude
    // unwrapped, as charts across the 180th meridian are converted.
    int apply(double lat, double lon, double* lat_out, double* lon_out, bool wrap) const;

    // One step through WGS 84, or the whole shift between two table datums.
    struct Leg {
        enum class Kind { copy, fail, molodensky, nadcon, helmert_to_wgs84, helmert_from_wgs84 };
        Kind kind = Kind::copy;
        MolodenskyParams from{}, to{};  // molodensky, and nadcon's where the grids have none
        int direction = 0;              // nadcon: +1 NAD27 to NAD83, -1 back
        double a = 0.0, b = 0.0;        // helmert: the registered datum's ellipsoid
        HelmertShift helmert;
    };

private:
    bool through_wgs84_ = false;
    Leg first_, second_;  // second_ only through WGS 84
};

// Radians in and out; 0 on success. wrap as for DatumShift::apply.
int datum_shift(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
                long to_datum, int allow_nadcon, bool wrap = true);
int molodensky(double lat, double lon, long from_datum, double* lat_out, double* lon_out,
               long to_datum);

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
