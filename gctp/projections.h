// The projection catalogue: one row per projection code with what every part
// of the program knows about the projection (its names, the parameters the
// front ends ask for, the figure, packed angles and factory the engine's
// dispatch uses, its GeoTIFF method), and the table of units. A new
// projection is its code in gctp.h, its row in projections.cpp, and its
// constants, factory and transforms in a file of its own (the factory
// declared in gctp_internal.h).
#pragma once

#include <memory>
#include <span>
#include <string>

#include "gctp/gctp.h"

// What a plain number among the parameters may be, beyond being a number.
// Angles are checked by their format, latitudes (their labels say so) to 90
// degrees, false eastings and northings (parameters 6 and 7) to 10^9 m.
enum class ParamRange : unsigned char {
    any,
    positive,    // a scale factor, a height, an orbit's period
    zone_count,  // Integerized Sinusoidal's rows: an even whole number, 2 to GCTP_ISINUS_MAX_ROWS
    justify,     // Integerized Sinusoidal's justify method: 0, 1 or 2
    path_end,    // 0 (start) or 1 (end)
    satellite,   // Landsat 1 to 5
    path,        // Landsat path, 1 to 251
};

// One parameter as the front ends ask for it: the window shows the label
// before an entry, the console asks "label? ". Angles are entered in the
// job's angle format and stored packed (DDDMMMSSS.SS).
struct ParamDescriptor {
    int param_index;  // 0..14
    const char* label;
    int is_angle;
    ParamRange range = ParamRange::any;
};

// Integerized Sinusoidal's most rows: half an arc second each.
constexpr long GCTP_ISINUS_MAX_ROWS = 1296000;
// The row holds a latitude (its label says so).
bool param_is_latitude(const ParamDescriptor& row);
// Why value (packed for an angle) is not one the row's parameter takes, in a
// few words ("latitudes are -90 to 90 degrees"); "" when it is one.
std::string param_range_problem(const ParamDescriptor& row, double value);
// Why path is no path of Landsat satellite (both already in their ranges);
// "" when it is one.
std::string landsat_path_problem(double satellite, double path);

// One way of giving a projection's parameters, rows in the window's order.
struct ProjForm {
    const char* choice;  // the window's button for this way; "" for a projection's only way
    std::span<const ParamDescriptor> params;
};

// What the engine projects on: the datum's axes, or its sphere radius.
enum class GctpFigure { none, ellipsoid, sphere };

// A projection's factory, called with what the engine's dispatch made of the
// caller's arguments: 0 and the projection in *out, or the status that
// refused the set-up.
struct GctpSetup;
namespace engine {
struct Init;
class Projection;
}  // namespace engine
using GctpMake = long (*)(const GctpSetup& setup, const engine::Init& init,
                          std::shared_ptr<const engine::Projection>* out);

// GeoTIFF methods (ProjCoordTransGeoKey values) that compute what the
// engine computes.
enum GctpGeoTiffMethod : int {
    GEOTIFF_NONE = 0,
    GEOTIFF_TRANSVERSE_MERCATOR = 1,
    GEOTIFF_OBLIQUE_MERCATOR = 3,
    GEOTIFF_MERCATOR = 7,
    GEOTIFF_LAMBERT_CONIC_2SP = 8,
    GEOTIFF_LAMBERT_AZIMUTHAL = 10,
    GEOTIFF_ALBERS = 11,
    GEOTIFF_AZIMUTHAL_EQUIDISTANT = 12,
    GEOTIFF_EQUIDISTANT_CONIC = 13,
    GEOTIFF_STEREOGRAPHIC = 14,
    GEOTIFF_POLAR_STEREOGRAPHIC = 15,
    GEOTIFF_EQUIRECTANGULAR = 17,
    GEOTIFF_GNOMONIC = 19,
    GEOTIFF_MILLER = 20,
    GEOTIFF_ORTHOGRAPHIC = 21,
    GEOTIFF_POLYCONIC = 22,
    GEOTIFF_SINUSOIDAL = 24,
    GEOTIFF_VAN_DER_GRINTEN = 25,
};

struct GctpProjection {
    long code = 0;
    const char* name = nullptr;       // the engine's name, also the window's list entry
    const char* menu = nullptr;       // the console menu's entry; nullptr when not offered
    const char* header[2] = {};       // the output chart's name (KNP PR), given by the console;
                                      // the second way's own name where it has one
    const char* report = nullptr;     // title of the engine's parameter report
    bool asked = true;                // the console dialogue offers it
    ProjForm forms[2] = {};           // the second only for projections with two ways
    int form_param = -1;              // parameter that is 1 for the second way, 0 for the first
    GctpFigure figure = GctpFigure::none;
    unsigned packed = 0;              // bit i: parameter i is a packed angle the initialiser takes
    GctpGeoTiffMethod geotiff = GEOTIFF_NONE;
    GctpMake make = nullptr;  // nullptr: no projection behind the code
    int centre_lon = -1;      // parameter of the longitude it centres on; -1: none
};

// The row of a projection code; nullptr for a code without one.
const GctpProjection* gctp_projection(long code);
// Every row in code order, 99 last.
std::span<const GctpProjection> gctp_projections();

// Parameters 6 and 7 of every projection that has them.
constexpr int GCTP_FALSE_EASTING = 6;
constexpr int GCTP_FALSE_NORTHING = 7;
// Parameter 9 of Space Oblique Mercator's orbit form: the Landsat ratio.
constexpr double GCTP_LANDSAT_RATIO = 0.5201613;

struct GctpUnit {
    long code;
    const char* name;    // the engine's and the console's name
    const char* window;  // the window's list entry
    bool linear;
};
// Every unit in code order (0..5).
std::span<const GctpUnit> gctp_units();
// The row of a unit code; nullptr outside 0..5.
const GctpUnit* gctp_unit(long code);
