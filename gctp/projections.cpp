// The projection catalogue's rows.
#include "gctp/projections.h"

#include <initializer_list>
#include <iterator>

#include "gctp/gctp_internal.h"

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

// The direction's initialiser of a pair that takes the same arguments.
template <typename Init>
constexpr Init pick(int direction, Init forward, Init inverse) {
    return direction == GCTP_FORWARD ? forward : inverse;
}

// A parameter used as a plain whole number (satellite, path, flag); 0 when
// it is no number at all, saturated when out of range.
long whole(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<long>(v);
}

long geo_init(int, const GctpSetup&) { return 0; }

// The zone argument, or else the zone of the packed longitude in parameter
// 0, southern when the packed latitude in parameter 1 is negative.
long utm_init(int direction, const GctpSetup& s) {
    long zone = s.zone;
    if (zone == 0) {
        long status = 0;
        const double lon = paksz(s.parm[0], &status);
        if (status != 0) return status;
        zone = calc_utm_zone(lon);
        if (s.parm[1] < 0.0) zone = -zone;
    }
    return pick(direction, utmforint, utminvint)(s.a, s.b, 0.9996, zone);
}

// The orbit way (parameter 12 = 0) reads its inclination and node as
// angles; the Landsat way keeps a path number in parameter 3.
long som_init(int direction, const GctpSetup& s) {
    const bool orbit = s.parm[12] == 0.0;
    double ang[2] = {0.0, 0.0};
    for (int i = 0; orbit && i < 2; ++i) {
        long status = 0;
        const double deg = paksz(s.parm[3 + i], &status);
        if (status != 0) return status;
        ang[i] = deg * 3600.0 * GCTP_S2R;
    }
    return pick(direction, somforint, sominvint)(s.a, s.b, whole(s.parm[2]), whole(s.parm[3]),
                                                 ang[0], ang[1], s.parm[6], s.parm[7], s.parm[8],
                                                 whole(s.parm[10]), orbit ? 1 : 0);
}

// The special's own projection fills its entry; code 32 then shares it. An
// index that is none (NaN included) is -1, which the special refuses.
long specials_init(int direction, const GctpSetup& s) {
    const double p0 = s.parm[0];
    const long index = p0 > -1.0 && p0 < GCTP_NUM_SPECIALS ? static_cast<long>(p0) : -1;
    long code = 0;
    const long status = pick(direction, specialforinit, specialinvinit)(&code, index, s.table);
    if (status == 0) s.table[SPECIALS] = s.table[code];
    return status;
}

// Each row: code, name, menu entry, chart header names, asked by the
// console, the ways of giving the parameters and the parameter that tells
// them apart, figure, packed angles, GeoTIFF method, initialiser (one call
// for both directions, which take the same arguments), transforms.
constexpr GctpProjection kRows[] = {
    {GEO, "Geographic", "GEOGRAPHIC", {"GEOGRAPHIC"}, true, {}, -1, none, 0, GEOTIFF_NONE,
     geo_init, {}},
    {UTM, "Universal Transverse Mercator (UTM)", "UTM", {"UTM"}, true, {}, -1, ellipsoid, 0,
     GEOTIFF_NONE, utm_init, {utmfor, utminv}},
    {SPCS, "State Plane Coordinates", "STATE PLANE", {"STATE PLANE"}, true, {}, -1, none, 0,
     GEOTIFF_NONE,
     [](int d, const GctpSetup& s) { return pick(d, stplnforint, stplninvint)(s.zone, s.datum); },
     {stplnfor, stplninv}},
    {ALBERS, "Albers Conical Equal Area", "ALBERS CONICAL EQ AR", {"ALBERS"}, true,
     {one(p_albers)}, -1, ellipsoid, angles({2, 3, 4, 5}), GEOTIFF_ALBERS,
     [](int d, const GctpSetup& s) {
         return pick(d, alberforint, alberinvint)(s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5],
                                                  s.p[6], s.p[7]);
     },
     {alberfor, alberinv}},
    {LAMCC, "Lambert Conformal Conic", "LAMBERT CONFORMAL", {"LAMBERT CONFORMAL CONIC"}, true,
     {one(p_albers)}, -1, ellipsoid, angles({2, 3, 4, 5}), GEOTIFF_LAMBERT_CONIC_2SP,
     [](int d, const GctpSetup& s) {
         return pick(d, lamccforint, lamccinvint)(s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5],
                                                  s.p[6], s.p[7]);
     },
     {lamccfor, lamccinv}},
    {MERCAT, "Mercator", "MERCATOR", {"MERCATOR"}, true, {one(p_mercat)}, -1, ellipsoid,
     angles({4, 5}), GEOTIFF_MERCATOR,
     [](int d, const GctpSetup& s) {
         return pick(d, merforint, merinvint)(s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {merfor, merinv}},
    {PS, "Polar Stereographic", "POLAR STEREOGRAPHIC", {"POLAR STEREOGRAPHIC"}, true,
     {one(p_ps)}, -1, ellipsoid, angles({4, 5}), GEOTIFF_POLAR_STEREOGRAPHIC,
     [](int d, const GctpSetup& s) {
         return pick(d, psforint, psinvint)(s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {psfor, psinv}},
    {POLYC, "Polyconic", "POLYCONIC", {"POLYCONIC"}, true, {one(p_polyc)}, -1, ellipsoid,
     angles({4, 5}), GEOTIFF_POLYCONIC,
     [](int d, const GctpSetup& s) {
         return pick(d, polyforint, polyinvint)(s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {polyfor, polyinv}},
    {EQUIDC, "Equidistant Conic", "EQUIDISTANT CONIC", {"EQUIDISTANT CONIC"}, true,
     {{"type 1 (1 std parallel)", p_equidc1}, {"type 2 (2 std parallels) ", p_equidc2}}, 8,
     ellipsoid, angles({2, 3, 4, 5}), GEOTIFF_EQUIDISTANT_CONIC,
     [](int d, const GctpSetup& s) {
         return pick(d, eqconforint, eqconinvint)(s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5],
                                                  s.p[6], s.p[7], s.p[8] != 0.0);
     },
     {eqconfor, eqconinv}},
    {TM, "Transverse Mercator", "TRANSVERSE MERCATOR", {"TRANSVERSE MERCATOR"}, true,
     {one(p_tm)}, -1, ellipsoid, angles({4, 5}), GEOTIFF_TRANSVERSE_MERCATOR,
     [](int d, const GctpSetup& s) {
         return pick(d, tmforint, tminvint)(s.a, s.b, s.p[2], s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {tmfor, tminv}},
    {STEREO, "Stereographic", "STEREOGRAPHIC", {"STEREOGRAPHIC"}, true, {one(p_stereo)}, -1,
     sphere, angles({4, 5}), GEOTIFF_STEREOGRAPHIC,
     [](int d, const GctpSetup& s) {
         return pick(d, sterforint, sterinvint)(s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {sterfor, sterinv}},
    {LAMAZ, "Lambert Azimuthal Equal Area", "LAMBERT AZIMUTHAL",
     {"LAMBERT AZIMUTHAL EQUAL AREA"}, true, {one(p_stereo)}, -1, sphere, angles({4, 5}),
     GEOTIFF_LAMBERT_AZIMUTHAL,
     [](int d, const GctpSetup& s) {
         return pick(d, lamazforint, lamazinvint)(s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {lamazfor, lamazinv}},
    {AZMEQD, "Azimuthal Equidistant", "AZIMUTHAL EQUDISTANT", {"AZIMUTHAL"}, true,
     {one(p_stereo)}, -1, sphere, angles({4, 5}), GEOTIFF_AZIMUTHAL_EQUIDISTANT,
     [](int d, const GctpSetup& s) {
         return pick(d, azimforint, aziminvint)(s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {azimfor, aziminv}},
    {GNOMON, "Gnomonic", "GNOMONIC", {"GNOMONIC"}, true, {one(p_stereo)}, -1, sphere,
     angles({4, 5}), GEOTIFF_GNOMONIC,
     [](int d, const GctpSetup& s) {
         return pick(d, gnomforint, gnominvint)(s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {gnomfor, gnominv}},
    {ORTHO, "Orthographic", "ORHTOGRAPHIC", {"ORTHOGRAPHIC"}, true, {one(p_stereo)}, -1, sphere,
     angles({4, 5}), GEOTIFF_ORTHOGRAPHIC,
     [](int d, const GctpSetup& s) {
         return pick(d, orthforint, orthinvint)(s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {orthfor, orthinv}},
    {GVNSP, "General Vertical Near-Side Perspective", "GVNSP",
     {"GENERAL VERTICAL NEAR-SIDE PERSPECTIVE"}, true, {one(p_gvnsp)}, -1, sphere,
     angles({4, 5}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, gvnspforint, gvnspinvint)(s.r, s.p[2], s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {gvnspfor, gvnspinv}},
    {SNSOID, "Sinusiodal", "SINUSIODAL", {"SINUSOIDAL"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_SINUSOIDAL,
     [](int d, const GctpSetup& s) {
         return pick(d, sinforint, sininvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {sinfor, sininv}},
    {EQRECT, "Equirectangular", "EQUIRECTANGULAR", {"EQUIRECTANGULAR"}, true, {one(p_mercat)},
     -1, sphere, angles({4, 5}), GEOTIFF_EQUIRECTANGULAR,
     [](int d, const GctpSetup& s) {
         return pick(d, equiforint, equiinvint)(s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
     },
     {equifor, equiinv}},
    {MILLER, "Miller Cylindrical", "MILLER", {"MILLER"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_MILLER,
     [](int d, const GctpSetup& s) {
         return pick(d, millforint, millinvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {millfor, millinv}},
    // The window asks for a latitude of origin the engine does not use.
    {VGRINT, "Van der Grinten", "VAN DER GRINTEN", {"VAN DER GRINTEN"}, true, {one(p_vgrint)},
     -1, sphere, angles({4}), GEOTIFF_VAN_DER_GRINTEN,
     [](int d, const GctpSetup& s) {
         return pick(d, vandgforint, vandginvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {vandgfor, vandginv}},
    // Both ways' angles are read whichever way is chosen.
    {HOM, "(Hotine) Oblique Mercator", "OBLIQUE MERCATOR", {"HOTINE OBLIQUE MERCATOR"}, true,
     {{"type 1 (2 pts)", p_hom1}, {"type 2 (pt + angle)", p_hom2}}, 12, ellipsoid,
     angles({3, 4, 5, 8, 9, 10, 11}), GEOTIFF_OBLIQUE_MERCATOR,
     [](int d, const GctpSetup& s) {
         return pick(d, omerforint, omerinvint)(s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5], s.p[6],
                                                s.p[7], s.p[8], s.p[9], s.p[10], s.p[11],
                                                s.p[12] != 0.0);
     },
     {omerfor, omerinv}},
    // GeoTIFF's Robinson is not the engine's: no method.
    {ROBIN, "Robinson", "ROBINSON", {"ROBINSON"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, robforint, robinvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {robfor, robinv}},
    // The orbit way's angles are read only when it is chosen (som_init).
    {SOM, "Space Oblique Mercator (SOM)", "SOM",
     {"SPACE OBLIQUE MERCATOR A", "SPACE OBLIQUE MERCATOR B"}, true,
     {{"type 1 (orbit specs)", p_som1}, {"type 2 (Landsat)", p_som2}}, 12, ellipsoid, 0,
     GEOTIFF_NONE, som_init, {somfor, sominv}},
    {ALASKA, "Alaska Conformal", "ALASKA CONFORMAL", {"ALASKA CONFORMAL"}, true,
     {one(p_alaska)}, -1, ellipsoid, 0, GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, alconforint, alconinvint)(s.a, s.b, s.p[6], s.p[7]);
     },
     {alconfor, alconinv}},
    {GOOD, "Interrupted Goode Homolosine", "GOODE", {"INTERRUPTED GOODE"}, true, {}, -1, sphere,
     0, GEOTIFF_NONE,
     [](int d, const GctpSetup& s) { return pick(d, goodforint, goodinvint)(s.r); },
     {goodfor, goodinv}},
    {MOLL, "Mollweide", "MOLLWEIDE", {"MOLLWEIDE"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, molwforint, molwinvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {molwfor, molwinv}},
    {IMOLL, "Interrupted Mollweide", "INTERRUPTED MOLLWEIDE", {"INTERRUPTEDMOLLWEIDE"}, true, {},
     -1, sphere, 0, GEOTIFF_NONE,
     [](int d, const GctpSetup& s) { return pick(d, imolwforint, imolwinvint)(s.r); },
     {imolwfor, imolwinv}},
    {HAMMER, "Hammer", "HAMMER", {"HAMMER"}, true, {one(p_snsoid)}, -1, sphere, angles({4}),
     GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, hamforint, haminvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {hamfor, haminv}},
    {WAGIV, "Wagner IV", "WAGNER IV", {"WAGNER IV"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, wivforint, wivinvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {wivfor, wivinv}},
    {WAGVII, "Wagner VII", "WAGNER VII", {"WAGNER VII"}, true, {one(p_snsoid)}, -1, sphere,
     angles({4}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, wviiforint, wviiinvint)(s.r, s.p[4], s.p[6], s.p[7]);
     },
     {wviifor, wviiinv}},
    // In the menu, but neither front end asks for its parameters.
    {OBEQA, "Oblated Equal Area", "OBLATED EQ AR", {"OBLATED EQ AR"}, false, {}, -1, sphere,
     angles({4, 5, 8}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, obleqforint, obleqinvint)(s.r, s.p[4], s.p[5], s.p[2], s.p[3], s.p[8],
                                                  s.p[6], s.p[7]);
     },
     {obleqfor, obleqinv}},
    {ISINUS, "Integerized Sinusoidal", "INTEGERIZED SINUSOIDAL", {"INTEGER SINUSOIDAL"}, true,
     {one(p_isinus)}, -1, sphere, angles({4}), GEOTIFF_NONE,
     [](int d, const GctpSetup& s) {
         return pick(d, isinusforinit, isinusinvinit)(s.r, s.p[4], s.p[6], s.p[7], s.p[8],
                                                      s.p[10]);
     },
     {isinusfor, isinusinv}},
    // A special's own name goes into the chart.
    {SPECIALS, "Specials (new state defined)", "NEW STATE IMPLEMENTED", {}, true, {}, -1, none, 0,
     GEOTIFF_NONE, specials_init, {}},
    {USDEF, "User defined", nullptr, {}, false, {}, -1, none, 0, GEOTIFF_NONE, nullptr, {}},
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
