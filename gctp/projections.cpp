// The projection catalogue's rows.
#include "gctp/projections.h"

#include <initializer_list>
#include <iterator>

namespace {

constexpr const char* kFE = "False Easting [m]";
constexpr const char* kFN = "False Northing [m]";

// The front ends' parameter rows; several projections share a list.
constexpr ParamDescriptor p_albers[] = {
    {2, "1st Standard Parallel", 1}, {3, "2nd Standard Parallel", 1}, {4, "Central Meridian", 1},
    {5, "Origin of Latitude", 1},    {6, kFE, 0},                      {7, kFN, 0}};
constexpr ParamDescriptor p_ps[] = {{4, "Longitude below pole of map", 1},
                                    {5, "Latitude of true scale", 1},
                                    {6, kFE, 0},
                                    {7, kFN, 0}};
constexpr ParamDescriptor p_polyc[] = {
    {4, "Central Meridian", 1}, {5, "Origin of Latitude", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_equidc1[] = {{2, "Standard Parallel", 1},
                                         {4, "Central Meridian", 1},
                                         {5, "Origin of Latitude", 1},
                                         {6, kFE, 0},
                                         {7, kFN, 0}};
constexpr ParamDescriptor p_equidc2[] = {
    {2, "1st Standard Parallel", 1}, {3, "2nd Standard Parallel", 1}, {4, "Central Meridian", 1},
    {5, "Origin of Latitude", 1},    {6, kFE, 0},                      {7, kFN, 0}};
constexpr ParamDescriptor p_mercat[] = {
    {4, "Central Meridian", 1}, {5, "Latitude of True Scale", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_tm[] = {{2, "Scale Factor at Central Meridian", 0},
                                    {4, "Central Meridian", 1},
                                    {5, "Origin of Latitude", 1},
                                    {6, kFE, 0},
                                    {7, kFN, 0}};
constexpr ParamDescriptor p_stereo[] = {
    {4, "Central Longitude", 1}, {5, "Central Latitude", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_gvnsp[] = {{2, "Height", 0},
                                       {4, "Central Longitude", 1},
                                       {5, "Central Latitude", 1},
                                       {6, kFE, 0},
                                       {7, kFN, 0}};
constexpr ParamDescriptor p_snsoid[] = {{4, "Central Meridian", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_vgrint[] = {
    {4, "Central Meridian", 1}, {5, "Latitude of Origin", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_hom1[] = {{2, "Scale Factor", 0},
                                      {5, "Latitude of Origin", 1},
                                      {8, "Longitude of first point on center line", 1},
                                      {9, "Latitude of first point on center line", 1},
                                      {10, "Longitude of second point on center line", 1},
                                      {11, "Latitude of second point on center line", 1}};
constexpr ParamDescriptor p_hom2[] = {{2, "Scale Factor", 0},
                                      {3, "Azimuth Angle", 1},
                                      {5, "Latitude of Origin", 1},
                                      {4, "Longitude of Azimuth Point", 1}};
constexpr ParamDescriptor p_som1[] = {
    {3, "Inclination of orbit at ascending node, counter-clockwise from equator", 1},
    {4, "Longitude of ascending orbit at equator", 1},
    {8, "Period of satellite revolution in minutes", 0},
    {10, "End of path flag for Landsat: 0 = start, 1 = end", 0},
    {6, kFE, 0},
    {7, kFN, 0}};
constexpr ParamDescriptor p_som2[] = {{2, "Landsat satellite number", 0},
                                      {3, "Landsatpath number", 0},
                                      {6, kFE, 0},
                                      {7, kFN, 0}};
constexpr ParamDescriptor p_alaska[] = {{6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_isinus[] = {{4, "Central Longitude", 1},
                                        {8, "Number of logintudinal zones", 0},
                                        {10, "Justify method (0,1, or 2)", 0},
                                        {6, kFE, 0},
                                        {7, kFN, 0}};

constexpr ProjForm one(std::span<const ParamDescriptor> params) { return {"", params}; }

constexpr unsigned angles(std::initializer_list<int> params) {
    unsigned bits = 0;
    for (int i : params) bits |= 1u << i;
    return bits;
}

using enum GctpFigure;

constexpr GctpProjection kRows[] = {
    {GEO, "Geographic", "GEOGRAPHIC", {"GEOGRAPHIC"}, true, {}, -1, none, 0, GEOTIFF_NONE},
    {UTM, "Universal Transverse Mercator (UTM)", "UTM", {"UTM"}, true, {}, -1, ellipsoid, 0,
     GEOTIFF_NONE},
    {SPCS, "State Plane Coordinates", "STATE PLANE", {"STATE PLANE"}, true, {}, -1, none, 0,
     GEOTIFF_NONE},
    {ALBERS, "Albers Conical Equal Area", "ALBERS CONICAL EQ AR", {"ALBERS"}, true,
     {one(p_albers)}, -1, ellipsoid, angles({2, 3, 4, 5}), GEOTIFF_ALBERS},
    {LAMCC, "Lambert Conformal Conic", "LAMBERT CONFORMAL", {"LAMBERT CONFORMAL CONIC"}, true,
     {one(p_albers)}, -1, ellipsoid, angles({2, 3, 4, 5}), GEOTIFF_LAMBERT_CONIC_2SP},
    {MERCAT, "Mercator", "MERCATOR", {"MERCATOR"}, true, {one(p_mercat)}, -1, ellipsoid,
     angles({4, 5}), GEOTIFF_MERCATOR},
    {PS, "Polar Stereographic", "POLAR STEREOGRAPHIC", {"POLAR STEREOGRAPHIC"}, true,
     {one(p_ps)}, -1, ellipsoid, angles({4, 5}), GEOTIFF_POLAR_STEREOGRAPHIC},
    {POLYC, "Polyconic", "POLYCONIC", {"POLYCONIC"}, true, {one(p_polyc)}, -1, ellipsoid,
     angles({4, 5}), GEOTIFF_POLYCONIC},
    {EQUIDC, "Equidistant Conic", "EQUIDISTANT CONIC", {"EQUIDISTANT CONIC"}, true,
     {{"type 1 (1 std parallel)", p_equidc1}, {"type 2 (2 std parallels) ", p_equidc2}}, 8,
     ellipsoid, angles({2, 3, 4, 5}), GEOTIFF_EQUIDISTANT_CONIC},
    {TM, "Transverse Mercator", "TRANSVERSE MERCATOR", {"TRANSVERSE MERCATOR"}, true,
     {one(p_tm)}, -1, ellipsoid, angles({4, 5}), GEOTIFF_TRANSVERSE_MERCATOR},
    {STEREO, "Stereographic", "STEREOGRAPHIC", {"STEREOGRAPHIC"}, true, {one(p_stereo)}, -1,
     sphere, angles({4, 5}), GEOTIFF_STEREOGRAPHIC},
    {LAMAZ, "Lambert Azimuthal Equal Area", "LAMBERT AZIMUTHAL",
     {"LAMBERT AZIMUTHAL EQUAL AREA"}, true, {one(p_stereo)}, -1, sphere, angles({4, 5}),
     GEOTIFF_LAMBERT_AZIMUTHAL},
    {AZMEQD, "Azimuthal Equidistant", "AZIMUTHAL EQUDISTANT", {"AZIMUTHAL"}, true,
     {one(p_stereo)}, -1, sphere, angles({4, 5}), GEOTIFF_AZIMUTHAL_EQUIDISTANT},
    {GNOMON, "Gnomonic", "GNOMONIC", {"GNOMONIC"}, true, {one(p_stereo)}, -1, sphere,
     angles({4, 5}), GEOTIFF_GNOMONIC},
    {ORTHO, "Orthographic", "ORHTOGRAPHIC", {"ORTHOGRAPHIC"}, true, {one(p_stereo)}, -1, sphere,
     angles({4, 5}), GEOTIFF_ORTHOGRAPHIC},
    {GVNSP, "General Vertical Near-Side Perspective", "GVNSP",
     {"GENERAL VERTICAL NEAR-SIDE PERSPECTIVE"}, true, {one(p_gvnsp)}, -1, sphere,
     angles({4, 5}), GEOTIFF_NONE},
    {SNSOID, "Sinusiodal", "SINUSIODAL", {"SINUSOIDAL"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_SINUSOIDAL},
    {EQRECT, "Equirectangular", "EQUIRECTANGULAR", {"EQUIRECTANGULAR"}, true, {one(p_mercat)},
     -1, sphere, angles({4, 5}), GEOTIFF_EQUIRECTANGULAR},
    {MILLER, "Miller Cylindrical", "MILLER", {"MILLER"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_MILLER},
    // The window asks for a latitude of origin the engine does not use.
    {VGRINT, "Van der Grinten", "VAN DER GRINTEN", {"VAN DER GRINTEN"}, true, {one(p_vgrint)},
     -1, sphere, angles({4}), GEOTIFF_VAN_DER_GRINTEN},
    // Both ways' angles are read whichever way is chosen.
    {HOM, "(Hotine) Oblique Mercator", "OBLIQUE MERCATOR", {"HOTINE OBLIQUE MERCATOR"}, true,
     {{"type 1 (2 pts)", p_hom1}, {"type 2 (pt + angle)", p_hom2}}, 12, ellipsoid,
     angles({3, 4, 5, 8, 9, 10, 11}), GEOTIFF_OBLIQUE_MERCATOR},
    // GeoTIFF's Robinson is not the engine's: no method.
    {ROBIN, "Robinson", "ROBINSON", {"ROBINSON"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE},
    // The orbit way's angles are read only when it is chosen.
    {SOM, "Space Oblique Mercator (SOM)", "SOM",
     {"SPACE OBLIQUE MERCATOR A", "SPACE OBLIQUE MERCATOR B"}, true,
     {{"type 1 (orbit specs)", p_som1}, {"type 2 (Landsat)", p_som2}}, 12, ellipsoid, 0,
     GEOTIFF_NONE},
    {ALASKA, "Alaska Conformal", "ALASKA CONFORMAL", {"ALASKA CONFORMAL"}, true,
     {one(p_alaska)}, -1, ellipsoid, 0, GEOTIFF_NONE},
    {GOOD, "Interrupted Goode Homolosine", "GOODE", {"INTERRUPTED GOODE"}, true, {}, -1, sphere,
     0, GEOTIFF_NONE},
    {MOLL, "Mollweide", "MOLLWEIDE", {"MOLLWEIDE"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE},
    {IMOLL, "Interrupted Mollweide", "INTERRUPTED MOLLWEIDE", {"INTERRUPTEDMOLLWEIDE"}, true, {},
     -1, sphere, 0, GEOTIFF_NONE},
    {HAMMER, "Hammer", "HAMMER", {"HAMMER"}, true, {one(p_snsoid)}, -1, sphere, angles({4}),
     GEOTIFF_NONE},
    {WAGIV, "Wagner IV", "WAGNER IV", {"WAGNER IV"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE},
    {WAGVII, "Wagner VII", "WAGNER VII", {"WAGNER VII"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE},
    // In the menu, but neither front end asks for its parameters.
    {OBEQA, "Oblated Equal Area", "OBLATED EQ AR", {"OBLATED EQ AR"}, false, {}, -1, sphere,
     angles({4, 5, 8}), GEOTIFF_NONE},
    {ISINUS, "Integerized Sinusoidal", "INTEGERIZED SINUSOIDAL", {"INTEGER SINUSOIDAL"}, true,
     {one(p_isinus)}, -1, sphere, angles({4}), GEOTIFF_NONE},
    // A special's own name goes into the chart.
    {SPECIALS, "Specials (new state defined)", "NEW STATE IMPLEMENTED", {}, true, {}, -1, none, 0,
     GEOTIFF_NONE},
    {USDEF, "User defined", nullptr, {}, false, {}, -1, none, 0, GEOTIFF_NONE},
};

// Codes 0..32 are their rows' indices.
constexpr bool codes_in_order() {
    for (long i = 0; i <= SPECIALS; ++i)
        if (kRows[i].code != i) return false;
    return true;
}
static_assert(codes_in_order());

constexpr GctpUnit kUnits[] = {
    {RADIAN, "radians", "Radians", false},
    {FEET, "U.S. feet", "U.S. Feet", true},
    {METER, "meters", "Meters", true},
    {SECOND, "seconds of arc", "Seconds of arc", false},
    {DEGREE, "degrees of arc", "Degrees of arc", false},
    {INT_FEET, "international feet", "International Feet", true},
};

constexpr bool units_in_order() {
    for (long i = 0; i < static_cast<long>(std::size(kUnits)); ++i)
        if (kUnits[i].code != i) return false;
    return true;
}
static_assert(units_in_order());

}  // namespace

const GctpProjection* gctp_projection(long code) {
    if (code >= 0 && code <= SPECIALS) return &kRows[code];
    for (const GctpProjection& row : kRows)
        if (row.code == code) return &row;
    return nullptr;
}

std::span<const GctpProjection> gctp_projections() { return kRows; }

std::span<const GctpUnit> gctp_units() { return kUnits; }

const GctpUnit* gctp_unit(long code) {
    return code >= 0 && code < static_cast<long>(std::size(kUnits)) ? &kUnits[code] : nullptr;
}
