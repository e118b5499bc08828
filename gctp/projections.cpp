// The projection catalogue's rows.
#include "gctp/projections.h"

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <string>

#include "gctp/gctp_internal.h"

namespace {

// These two labels are for display only: param_range_problem recognises the offsets by their
// parameter index, not by this text.
constexpr const char* kFE = "False Easting [m]";
constexpr const char* kFN = "False Northing [m]";

// The front ends' parameter rows; several projections share a list.
constexpr ParamDescriptor p_albers[] = {
    {2, "1st Standard Parallel", 1}, {3, "2nd Standard Parallel", 1}, {4, "Central Meridian", 1},
    {5, "Origin of Latitude", 1},    {6, kFE, 0},                      {7, kFN, 0}};
// The leading number of a row is its index in the parameter array, not its place in the list, and
// the 1 or 0 after the label says whether the value is an angle. The label of an angle matters
// too, since param_is_latitude searches it to decide whether the 90 degree limit applies.
constexpr ParamDescriptor p_ps[] = {{4, "Longitude below pole of map", 1},
                                    {5, "Latitude of true scale", 1},
                                    {6, kFE, 0},
                                    {7, kFN, 0}};
constexpr ParamDescriptor p_polyc[] = {
    {4, "Central Meridian", 1}, {5, "Origin of Latitude", 1}, {6, kFE, 0}, {7, kFN, 0}};
// The way with one parallel has no row for parameter 3, although the factory is handed that
// parameter in both ways.
constexpr ParamDescriptor p_equidc1[] = {{2, "Standard Parallel", 1},
                                         {4, "Central Meridian", 1},
                                         {5, "Origin of Latitude", 1},
                                         {6, kFE, 0},
                                         {7, kFN, 0}};
constexpr ParamDescriptor p_equidc2[] = {
    {2, "1st Standard Parallel", 1}, {3, "2nd Standard Parallel", 1}, {4, "Central Meridian", 1},
    {5, "Origin of Latitude", 1},    {6, kFE, 0},                      {7, kFN, 0}};
// Mercator and Equirectangular share this list, so a change to a label or an index here reaches
// both.
constexpr ParamDescriptor p_mercat[] = {
    {4, "Central Meridian", 1}, {5, "Latitude of True Scale", 1}, {6, kFE, 0}, {7, kFN, 0}};
// The scale factor is a plain number, so it is flagged 0 and must also stay out of the row's
// packed mask; read as a packed angle, 0.9996 would mean a fraction of a second of arc.
constexpr ParamDescriptor p_tm[] = {{2, "Scale Factor at Central Meridian", 0, ParamRange::positive},
                                    {4, "Central Meridian", 1},
                                    {5, "Origin of Latitude", 1},
                                    {6, kFE, 0},
                                    {7, kFN, 0}};
// Shared by six rows: the five spherical azimuthal projections that need only a centre and
// offsets, and the ellipsoidal Lambert azimuthal. A projection that needs one more parameter must
// get a list of its own, as the vertical perspective does.
constexpr ParamDescriptor p_stereo[] = {
    {4, "Central Longitude", 1}, {5, "Central Latitude", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_gvnsp[] = {{2, "Height", 0, ParamRange::positive},
                                       {4, "Central Longitude", 1},
                                       {5, "Central Latitude", 1},
                                       {6, kFE, 0},
                                       {7, kFN, 0}};
// The list of the projections that need only a meridian and offsets. The indices skip 5, so
// nothing may assume that neighbouring rows have neighbouring parameters.
constexpr ParamDescriptor p_snsoid[] = {{4, "Central Meridian", 1}, {6, kFE, 0}, {7, kFN, 0}};
constexpr ParamDescriptor p_vgrint[] = {
    {4, "Central Meridian", 1}, {5, "Latitude of Origin", 1}, {6, kFE, 0}, {7, kFN, 0}};
// The center line is given by two points in parameters 8 to 11, longitude before latitude in each
// pair. The two latitude rows get the 90 degree limit through their labels.
constexpr ParamDescriptor p_hom1[] = {{2, "Scale Factor", 0, ParamRange::positive},
                                      {5, "Latitude of Origin", 1},
                                      {8, "Longitude of first point on center line", 1},
                                      {9, "Latitude of first point on center line", 1},
                                      {10, "Longitude of second point on center line", 1},
                                      {11, "Latitude of second point on center line", 1}};
// The rows are not in index order here (5 comes before 4), so a reader must go by param_index and
// never by position.
constexpr ParamDescriptor p_hom2[] = {{2, "Scale Factor", 0, ParamRange::positive},
                                      {3, "Azimuth Angle", 1},
                                      {5, "Latitude of Origin", 1},
                                      {4, "Longitude of Azimuth Point", 1}};
// Parameter 3 is an angle in this list but a plain path number in the Landsat list below. The form
// therefore has to be known before the value can be checked or converted.
constexpr ParamDescriptor p_som1[] = {
    {3, "Inclination of orbit at ascending node, counter-clockwise from equator", 1},
    {4, "Longitude of ascending orbit at equator", 1},
    {8, "Period of satellite revolution in minutes", 0, ParamRange::positive},
    {10, "End of path flag for Landsat: 0 = start, 1 = end", 0, ParamRange::path_end},
    {6, kFE, 0},
    {7, kFN, 0}};
// The two ranges are checked one value at a time. Whether the path exists for the chosen satellite
// takes both values and is left to landsat_path_problem.
constexpr ParamDescriptor p_som2[] = {{2, "Landsat satellite number", 0, ParamRange::satellite},
                                      {3, "Landsatpath number", 0, ParamRange::path},
                                      {6, kFE, 0},
                                      {7, kFN, 0}};
constexpr ParamDescriptor p_alaska[] = {{6, kFE, 0}, {7, kFN, 0}};
// The zone count and the justify method are plain numbers with ranges of their own;
// param_range_problem refuses fractions for both.
constexpr ParamDescriptor p_isinus[] = {{4, "Central Longitude", 1},
                                        {8, "Number of logintudinal zones", 0, ParamRange::zone_count},
                                        {10, "Justify method (0,1, or 2)", 0, ParamRange::justify},
                                        {6, kFE, 0},
                                        {7, kFN, 0}};

// Wraps a single list as a form with an empty name, as there is no choice to label. The span only
// points at the rows, so the array passed in must have static storage, as the lists above do.
constexpr ProjForm one(std::span<const ParamDescriptor> params) { return {"", params}; }

// Builds the mask of parameters that hold packed angles, one bit for each index: angles({4, 5}) is
// 16 + 32 = 48. An index has to be smaller than the number of bits in an unsigned, which the
// highest one used here, 11, is by far.
constexpr unsigned angles(std::initializer_list<int> params) {
    unsigned bits = 0;
    for (int i : params) bits |= 1u << i;
    return bits;
}

using enum GctpFigure;

using engine::Init;
using engine::ProjectionPtr;

// A parameter used as a plain whole number (satellite, path, flag); 0 when
// it is no number at all, saturated when out of range.
long whole(double v) {
    // Only NaN differs from itself. It has to be caught before the cast, because converting it to
    // an integer is undefined.
    if (!(v == v)) return 0;
    // The limits are those of 32 bits even where long is wider, so an oversized value gives the
    // same result on every platform.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    // The cast drops the fraction toward zero: 4.9 becomes 4 and -0.5 becomes 0.
    return static_cast<long>(v);
}

// The zone argument, or else the zone of the packed longitude in parameter
// 0, southern when the packed latitude in parameter 1 is negative.
long utm_make(const GctpSetup& s, const Init& i, ProjectionPtr* o) {
    // A zone that is not 0 wins outright, and the two coordinates in the parameters are then not
    // looked at.
    long zone = s.zone;
    if (zone == 0) {
        long status = 0;
        // This reads the raw packed value from parm and wants degrees, hence paksz and not
        // unpack_angle, which would give radians. A bad field ends the set-up with its status
        // before a zone is worked out.
        const double lon = paksz(s.parm[0], &status, i.messages);
        if (status != 0) return status;
        zone = calc_utm_zone(lon);
        // The sign of a packed angle is the sign of the whole number, so the latitude can be
        // tested without unpacking it. Zone 18 then becomes -18.
        if (s.parm[1] < 0.0) zone = -zone;
    }
    // 0.9996 is the standard UTM scale factor on the central meridian; it is fixed here and cannot
    // be set through the parameters.
    return make_utm(i, o, s.a, s.b, 0.9996, zone);
}

// The orbit way (parameter 12 = 0) reads its inclination and node as
// angles; the Landsat way keeps a path number in parameter 3.
long som_make(const GctpSetup& s, const Init& i, ProjectionPtr* o) {
    // The exact comparison means that any value other than 0, NaN included, selects the Landsat
    // way.
    const bool orbit = s.parm[12] == 0.0;
    double ang[2] = {0.0, 0.0};
    // The loop is skipped altogether for Landsat, because a path number is not a packed angle:
    // path 233 would be read as 233 seconds, over the limit of 60, and paksz would refuse it with
    // 1116.
    for (int k = 0; orbit && k < 2; ++k) {
        long status = 0;
        // Parameter 3 goes to ang[0] as the inclination and parameter 4 to ang[1] as the node,
        // both in radians. The row for this projection has no packed mask, so the conversion has
        // to happen here.
        ang[k] = unpack_angle(s.parm[3 + k], &status, i.messages);
        if (status != 0) return status;
    }
    // Both ways share this one call. Parameter 3 is passed twice, as a whole number and as the
    // unpacked angle, and the last argument says which way was chosen; for Landsat the two angles
    // are simply 0.
    return make_som(i, o, s.a, s.b, whole(s.parm[2]), whole(s.parm[3]), ang[0], ang[1], s.parm[6],
                    s.parm[7], s.parm[8], whole(s.parm[10]), orbit ? 1 : 0);
}

// An index that is none (NaN included) is -1, which the special refuses.
long specials_make(const GctpSetup& s, const Init& i, ProjectionPtr* o) {
    const double p0 = s.parm[0];
    // The range is tested on the double, before the cast, so that the cast is always defined.
    // Fractions are cut toward zero: 3.7 selects 3, and -0.5 still selects 0, while -1 selects
    // none. gctp_central_longitude repeats this test and must agree with it.
    const long index = p0 > -1.0 && p0 < GCTP_NUM_SPECIALS ? static_cast<long>(p0) : -1;
    // make_special reports a code through this pointer; it is not needed here and is dropped.
    long code = 0;
    return make_special(i, o, index, &code);
}

// Each row: code, the names, the front ends' parameter rows (with the
// parameter that tells two ways of giving them apart), what the dispatch needs
// (figure, packed angles, and the factory of the projection's object, which
// takes the same arguments for both directions), GeoTIFF method.
constexpr GctpProjection kRows[] = {
    {.code = GEO,
     .name = "Geographic",
     .menu = "GEOGRAPHIC",
     .header = {"GEOGRAPHIC"},
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_geographic(s, i, o); }},
    {.code = UTM,
     .name = "Universal Transverse Mercator (UTM)",
     .menu = "UTM",
     .header = {"UTM"},
     .report = "UNIVERSAL TRANSVERSE MERCATOR (UTM)",
     .figure = ellipsoid,
     .make = utm_make},
    {.code = SPCS,
     .name = "State Plane Coordinates",
     .menu = "STATE PLANE",
     .header = {"STATE PLANE"},
     .report = "STATE PLANE",
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_stpln(i, o, s.zone, s.datum); }},
    {.code = ALBERS,
     .name = "Albers Conical Equal Area",
     .menu = "ALBERS CONICAL EQ AR",
     .header = {"ALBERS"},
     .report = "ALBERS CONICAL EQUAL-AREA",
     .forms = {one(p_albers)},
     .figure = ellipsoid,
     .packed = angles({2, 3, 4, 5}),
     .geotiff = GEOTIFF_ALBERS,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // The factories take long runs of doubles, so the compiler cannot notice two swapped
             // arguments. The order here has to match the factory's signature exactly: axes, the
             // two parallels, meridian, origin, then offsets.
             return make_alber(i, o, s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = LAMCC,
     .name = "Lambert Conformal Conic",
     .menu = "LAMBERT CONFORMAL",
     .header = {"LAMBERT CONFORMAL CONIC"},
     .report = "LAMBERT CONFORMAL CONIC",
     .forms = {one(p_albers)},
     .figure = ellipsoid,
     .packed = angles({2, 3, 4, 5}),
     .geotiff = GEOTIFF_LAMBERT_CONIC_2SP,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // Same list, mask and argument order as Albers; the two rows differ in the factory,
             // the names and the GeoTIFF method.
             return make_lamcc(i, o, s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = MERCAT,
     .name = "Mercator",
     .menu = "MERCATOR",
     .header = {"MERCATOR"},
     .report = "MERCATOR",
     .forms = {one(p_mercat)},
     .figure = ellipsoid,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_MERCATOR,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             return make_mer(i, o, s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = PS,
     .name = "Polar Stereographic",
     .menu = "POLAR STEREOGRAPHIC",
     .header = {"POLAR STEREOGRAPHIC"},
     .report = "POLAR STEREOGRAPHIC",
     .forms = {one(p_ps)},
     .figure = ellipsoid,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_POLAR_STEREOGRAPHIC,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             return make_ps(i, o, s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = POLYC,
     .name = "Polyconic",
     .menu = "POLYCONIC",
     .header = {"POLYCONIC"},
     .report = "POLYCONIC",
     .forms = {one(p_polyc)},
     .figure = ellipsoid,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_POLYCONIC,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // These reach make_poly as center_lon, center_lat, false_east and false_north. The
             // meridian and origin must be in radians by then, since poly_setup uses them without
             // converting.
             return make_poly(i, o, s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = EQUIDC,
     .name = "Equidistant Conic",
     .menu = "EQUIDISTANT CONIC",
     .header = {"EQUIDISTANT CONIC"},
     .report = "EQUIDISTANT CONIC",
     .forms = {{"type 1 (1 std parallel)", p_equidc1}, {"type 2 (2 std parallels) ", p_equidc2}},
     .form_param = 8,
     .figure = ellipsoid,
     .packed = angles({2, 3, 4, 5}),
     .geotiff = GEOTIFF_EQUIDISTANT_CONIC,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // Parameter 8 is the row's form_param: 0 stands for the first form, with one
             // parallel, and anything else for the second. The factory gets that choice as a bool,
             // after all the numbers.
             return make_eqcon(i, o, s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5], s.p[6], s.p[7],
                               s.p[8] != 0.0);
         },
     .centre_lon = 4},
    {.code = TM,
     .name = "Transverse Mercator",
     .menu = "TRANSVERSE MERCATOR",
     .header = {"TRANSVERSE MERCATOR"},
     .report = "TRANSVERSE MERCATOR (TM)",
     .forms = {one(p_tm)},
     .figure = ellipsoid,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_TRANSVERSE_MERCATOR,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // Parameter 3 is passed over because this projection has no use for it. Parameter 2,
             // the scale factor, goes in as it was given, as it is not in the packed mask.
             return make_tm(i, o, s.a, s.b, s.p[2], s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = STEREO,
     .name = "Stereographic",
     .menu = "STEREOGRAPHIC",
     .header = {"STEREOGRAPHIC"},
     .report = "STEREOGRAPHIC",
     .forms = {one(p_stereo)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_STEREOGRAPHIC,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_ster(i, o, s.r, s.p[4], s.p[5], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = LAMAZ,
     .name = "Lambert Azimuthal Equal Area",
     .menu = "LAMBERT AZIMUTHAL",
     .header = {"LAMBERT AZIMUTHAL EQUAL AREA"},
     .report = "LAMBERT AZIMUTHAL EQUAL-AREA",
     .forms = {one(p_stereo)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_LAMBERT_AZIMUTHAL,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // A row with the sphere figure hands over the single radius s.r, where the ellipsoid
             // rows use s.a and usually s.b. The figure and the arguments in make have to be
             // changed together.
             return make_lamaz(i, o, s.r, s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = AZMEQD,
     .name = "Azimuthal Equidistant",
     .menu = "AZIMUTHAL EQUDISTANT",
     .header = {"AZIMUTHAL"},
     .report = "AZIMUTHAL EQUIDISTANT",
     .forms = {one(p_stereo)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_AZIMUTHAL_EQUIDISTANT,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_azim(i, o, s.r, s.p[4], s.p[5], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = GNOMON,
     .name = "Gnomonic",
     .menu = "GNOMONIC",
     .header = {"GNOMONIC"},
     .report = "GNOMONIC",
     .forms = {one(p_stereo)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_GNOMONIC,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_gnom(i, o, s.r, s.p[4], s.p[5], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = ORTHO,
     .name = "Orthographic",
     .menu = "ORHTOGRAPHIC",
     .header = {"ORTHOGRAPHIC"},
     .report = "ORTHOGRAPHIC",
     .forms = {one(p_stereo)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_ORTHOGRAPHIC,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_orth(i, o, s.r, s.p[4], s.p[5], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = GVNSP,
     .name = "General Vertical Near-Side Perspective",
     .menu = "GVNSP",
     .header = {"GENERAL VERTICAL NEAR-SIDE PERSPECTIVE"},
     .report = "GENERAL VERTICAL NEAR-SIDE PERSPECTIVE",
     .forms = {one(p_gvnsp)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // The height in parameter 2 is a plain number, so it is absent from the mask and goes
             // in between the radius and the centre.
             return make_gvnsp(i, o, s.r, s.p[2], s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = SNSOID,
     .name = "Sinusiodal",
     .menu = "SINUSIODAL",
     .header = {"SINUSOIDAL"},
     .report = "SINUSOIDAL",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .geotiff = GEOTIFF_SINUSOIDAL,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_sin(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = EQRECT,
     .name = "Equirectangular",
     .menu = "EQUIRECTANGULAR",
     .header = {"EQUIRECTANGULAR"},
     .report = "EQUIRECTANGULAR",
     .forms = {one(p_mercat)},
     .figure = sphere,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_EQUIRECTANGULAR,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_equi(i, o, s.r, s.p[4], s.p[5], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = MILLER,
     .name = "Miller Cylindrical",
     .menu = "MILLER",
     .header = {"MILLER"},
     .report = "MILLER CYLINDRICAL",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .geotiff = GEOTIFF_MILLER,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_mill(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    // The window asks for a latitude of origin the engine does not use.
    {.code = VGRINT,
     .name = "Van der Grinten",
     .menu = "VAN DER GRINTEN",
     .header = {"VAN DER GRINTEN"},
     .report = "VAN DER GRINTEN",
     .forms = {one(p_vgrint)},
     .figure = sphere,
     .packed = angles({4}),
     .geotiff = GEOTIFF_VAN_DER_GRINTEN,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_vandg(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    // Both ways' angles are read whichever way is chosen.
    {.code = HOM,
     .name = "(Hotine) Oblique Mercator",
     .menu = "OBLIQUE MERCATOR",
     .header = {"HOTINE OBLIQUE MERCATOR"},
     .report = "OBLIQUE MERCATOR (HOTINE)",
     .forms = {{"type 1 (2 pts)", p_hom1}, {"type 2 (pt + angle)", p_hom2}},
     .form_param = 12,
     .figure = ellipsoid,
     .packed = angles({3, 4, 5, 8, 9, 10, 11}),
     .geotiff = GEOTIFF_OBLIQUE_MERCATOR,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // The factory gets the azimuth of one way and the two points of the other in the same
             // call. Only the last argument, parameter 12 being other than 0, tells it which of
             // them to use.
             return make_omer(i, o, s.a, s.b, s.p[2], s.p[3], s.p[4], s.p[5], s.p[6], s.p[7],
                              s.p[8], s.p[9], s.p[10], s.p[11], s.p[12] != 0.0);
         }},
    // GeoTIFF's Robinson is not the engine's: no method.
    {.code = ROBIN,
     .name = "Robinson",
     .menu = "ROBINSON",
     .header = {"ROBINSON"},
     .report = "ROBINSON",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_rob(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    // The orbit way's angles are read only when it is chosen (som_init).
    {.code = SOM,
     .name = "Space Oblique Mercator (SOM)",
     .menu = "SOM",
     .header = {"SPACE OBLIQUE MERCATOR A", "SPACE OBLIQUE MERCATOR B"},
     .report = "SPACE OBLIQUE MERCATOR",
     .forms = {{"type 1 (orbit specs)", p_som1}, {"type 2 (Landsat)", p_som2}},
     .form_param = 12,
     .figure = ellipsoid,
     .make = som_make},
    {.code = ALASKA,
     .name = "Alaska Conformal",
     .menu = "ALASKA CONFORMAL",
     .header = {"ALASKA CONFORMAL"},
     .report = "ALASKA CONFORMAL",
     .forms = {one(p_alaska)},
     .figure = ellipsoid,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_alcon(i, o, s.a, s.b, s.p[6], s.p[7]); }},
    {.code = GOOD,
     .name = "Interrupted Goode Homolosine",
     .menu = "GOODE",
     .header = {"INTERRUPTED GOODE"},
     .report = "GOODE'S HOMOLOSINE EQUAL-AREA",
     .figure = sphere,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_good(i, o, s.r); }},
    {.code = MOLL,
     .name = "Mollweide",
     .menu = "MOLLWEIDE",
     .header = {"MOLLWEIDE"},
     .report = "MOLLWEIDE",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_molw(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = IMOLL,
     .name = "Interrupted Mollweide",
     .menu = "INTERRUPTED MOLLWEIDE",
     .header = {"INTERRUPTEDMOLLWEIDE"},
     .report = "INTERRUPTED MOLLWEIDE EQUAL-AREA",
     .figure = sphere,
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_imolw(i, o, s.r); }},
    {.code = HAMMER,
     .name = "Hammer",
     .menu = "HAMMER",
     .header = {"HAMMER"},
     .report = "HAMMER",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_ham(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = WAGIV,
     .name = "Wagner IV",
     .menu = "WAGNER IV",
     .header = {"WAGNER IV"},
     .report = "WAGNER IV",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_wiv(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = WAGVII,
     .name = "Wagner VII",
     .menu = "WAGNER VII",
     .header = {"WAGNER VII"},
     .report = "WAGNER VII",
     .forms = {one(p_snsoid)},
     .figure = sphere,
     .packed = angles({4}),
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_wvii(i, o, s.r, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    // In the menu, but neither front end asks for its parameters.
    {.code = OBEQA,
     .name = "Oblated Equal Area",
     .menu = "OBLATED EQ AR",
     .header = {"OBLATED EQ AR"},
     .report = "OBLATED EQUAL-AREA",
     .asked = false,
     .figure = sphere,
     .packed = angles({4, 5, 8}),
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // The arguments do not follow the parameter numbers: centre first, then 2, 3 and 8,
             // then the offsets. Of the middle three only 8 is in the packed mask, so 2 and 3 are
             // taken as plain numbers.
             return make_obleq(i, o, s.r, s.p[4], s.p[5], s.p[2], s.p[3], s.p[8], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = ISINUS,
     .name = "Integerized Sinusoidal",
     .menu = "INTEGERIZED SINUSOIDAL",
     .header = {"INTEGER SINUSOIDAL"},
     .forms = {one(p_isinus)},
     .figure = sphere,
     .packed = angles({4}),
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // The zone count and justify method are passed on as doubles, without going through
             // whole() as the satellite and path numbers do.
             return make_isinus(i, o, s.r, s.p[4], s.p[6], s.p[7], s.p[8], s.p[10]);
         },
     .centre_lon = 4},
    // A special's own name goes into the chart.
    {.code = SPECIALS,
     .name = "Specials (new state defined)",
     .menu = "NEW STATE IMPLEMENTED",
     .make = specials_make},
    // Its latitudes are the datum's own, projected on a sphere of the
    // datum's semi-major axis. GeoTIFF has no such method: only an EPSG
    // code names it.
    {.code = WEBMERC,
     .name = "Web Mercator",
     .menu = "WEB MERCATOR",
     .header = {"WEB MERCATOR"},
     .report = "WEB MERCATOR",
     .forms = {one(p_snsoid)},
     .figure = ellipsoid,
     .packed = angles({4}),
     .make = [](const GctpSetup& s, const Init& i,
                ProjectionPtr* o) { return make_webmerc(i, o, s.a, s.p[4], s.p[6], s.p[7]); },
     .centre_lon = 4},
    {.code = LAEA,
     .name = "Lambert Azimuthal Equal Area (ellipsoid)",
     .menu = "LAMBERT AZIMUTHAL ELLIPSOID",
     .header = {"LAMBERT AZIMUTHAL EQUAL AREA ELLIPSOID"},
     .report = "LAMBERT AZIMUTHAL EQUAL-AREA (ELLIPSOID)",
     .forms = {one(p_stereo)},
     .figure = ellipsoid,
     .packed = angles({4, 5}),
     .geotiff = GEOTIFF_LAMBERT_AZIMUTHAL,
     .make =
         [](const GctpSetup& s, const Init& i, ProjectionPtr* o) {
             // This row has the same GeoTIFF method as the spherical LAMAZ, so a search of the
             // table by method alone meets two rows. The figure is what tells them apart.
             return make_laea(i, o, s.a, s.b, s.p[4], s.p[5], s.p[6], s.p[7]);
         },
     .centre_lon = 4},
    {.code = USDEF, .name = "User defined", .asked = false},
};

// The codes the engine converts are their rows' indices, each with a
// factory; the rows after them are names only.
constexpr bool codes_in_order() {
    for (long i = 0; i < static_cast<long>(std::size(kRows)); ++i) {
        // With code equal to index, gctp_projection can reach a row directly. The factory is
        // demanded as well, so that no code the engine converts can lead to an empty make.
        if (i <= GCTP_LAST_CODE && (kRows[i].code != i || !kRows[i].make)) return false;
        // The trailing rows must have codes above the last engine code, so they can never repeat
        // one of them, and must have no factory.
        if (i > GCTP_LAST_CODE && (kRows[i].code <= GCTP_LAST_CODE || kRows[i].make)) return false;
    }
    return true;
}
// A row that is inserted in the wrong place or loses its factory stops the build here, instead of
// quietly giving callers another projection.
static_assert(codes_in_order());
// The entry points' transform tables hold every code the engine converts.
static_assert(GCTP_LAST_CODE <= GCTP_MAXPROJ);

// The position in this table is the unit code, which gctp_unit relies on. The last field is true
// for the units of length and false for radians, seconds and degrees.
constexpr GctpUnit kUnits[] = {
    {RADIAN, "radians", "Radians", false},
    {FEET, "U.S. feet", "U.S. Feet", true},
    {METER, "meters", "Meters", true},
    {SECOND, "seconds of arc", "Seconds of arc", false},
    {DEGREE, "degrees of arc", "Degrees of arc", false},
    {INT_FEET, "international feet", "International Feet", true},
};

constexpr bool units_in_order() {
    // The size is cast to long so that it compares with the signed index and the signed codes
    // without a change of sign.
    for (long i = 0; i < static_cast<long>(std::size(kUnits)); ++i)
        if (kUnits[i].code != i) return false;
    return true;
}
static_assert(units_in_order());

}  // namespace

const GctpProjection* gctp_projection(long code) {
    // Direct indexing is right only because codes_in_order was asserted above. Codes that are not
    // known to the engine, such as USDEF, fall through to the search, and one that matches no row
    // gives null. The pointer refers to the static table, so it stays valid and the caller must
    // not free it.
    if (gctp_known_code(code)) return &kRows[code];
    for (const GctpProjection& row : kRows)
        if (row.code == code) return &row;
    return nullptr;
}

std::span<const GctpProjection> gctp_projections() { return kRows; }

// Finds the central longitude, in radians, without building the projection. The parameters are
// expected in packed form, as unpack_angle reads them. A false result means there is no single
// meridian to tell or the angle could not be read, so callers have to test it before they use
// *radians.
bool gctp_central_longitude(long code, long zone, const double* parm, long datum,
                            double* radians) {
    long status = 0;
    if (code == UTM) {
        // Zone 0 takes its zone from the first point converted: none to tell yet.
        const long z = zone < 0 ? -zone : zone;
        // North and south zones share their meridian, so only the magnitude counts. Zones are 6
        // degrees wide: zone 1 gives 6 - 183 = -177, zone 18 gives 108 - 183 = -75 and zone 60
        // gives 177.
        if (z < 1 || z > 60) return false;
        *radians = (6.0 * static_cast<double>(z) - 183.0) * GCTP_D2R;
        return true;
    }
    if (code == SPCS) return stpln_zone_centre(zone, datum, radians);
    if (code == SPECIALS) {
        // A special is answered through the projection it is built on, using that definition's own
        // parameters and datum and not the caller's. Here parm[0] is an index and not an angle.
        const double p0 = parm[0];
        const GctpSpecial* sp =
            p0 > -1.0 && p0 < GCTP_NUM_SPECIALS ? gctp_special(static_cast<long>(p0)) : nullptr;
        // Refusing a special that is itself built on SPECIALS keeps the recursion to one level.
        // The zone is passed as 0, so a special built on UTM would get false.
        return sp && sp->proj != SPECIALS &&
               gctp_central_longitude(sp->proj, 0, sp->parm, sp->datum, radians);
    }
    const GctpProjection* row = gctp_projection(code);
    // A negative centre_lon marks a row without a parameter for its central longitude. It must be
    // tested before the value is used as an index into parm.
    if (!row || row->centre_lon < 0) return false;
    // Passing null for the messages keeps this a silent question: a bad angle is reported only
    // through the false result.
    const double lon = unpack_angle(parm[row->centre_lon], &status, nullptr);
    // The output is written only after both tests, so a refused angle leaves the caller's value as
    // it was.
    if (status != 0 || !std::isfinite(lon)) return false;
    *radians = lon;
    return true;
}

std::span<const GctpUnit> gctp_units() { return kUnits; }

const GctpUnit* gctp_unit(long code) {
    // Both bounds are tested before the table is indexed, so a negative or too large code gives
    // null, which callers have to expect.
    return code >= 0 && code < static_cast<long>(std::size(kUnits)) ? &kUnits[code] : nullptr;
}

// The decision rests on the label's wording, and the search is case-sensitive: "Latitude of true
// scale" and "1st Standard Parallel" count, "Central Meridian" does not. A new latitude row needs
// one of the two words in its label, or its value will not be held to 90 degrees. A null label
// counts as empty.
bool param_is_latitude(const ParamDescriptor& row) {
    const std::string label = row.label ? row.label : "";
    return row.is_angle &&
           (label.find("Latitude") != std::string::npos || label.find("Parallel") != std::string::npos);
}

namespace {

// An infinity would pass this test, since its floor is itself; param_range_problem turns such
// values away before it gets here.
bool is_whole(double v) { return std::floor(v) == v; }

// Beyond this a false easting or northing is no place on a map.
constexpr double kMaxOffset = 1e9;

}  // namespace

// Returns an empty string for a good value and otherwise the text to show. Angles are expected in
// packed form, so they have to be converted before this check: 95 decimal degrees would look like
// a tiny packed number and pass the latitude limit.
std::string param_range_problem(const ParamDescriptor& row, double value) {
    // This comes first because NaN makes each later comparison false, and a limit written as
    // "greater than" would then let it through.
    if (!std::isfinite(value)) return "not a finite number";
    // Packed DDDMMMSSS.SS grows with the angle: beyond 90 degrees is beyond 090000000.
    if (param_is_latitude(row) && std::fabs(value) > 90000000.0)
        return "latitudes are -90 to 90 degrees";
    // The limit itself is allowed: 1e9 metres is exactly the 1000000 km of the message. Offsets
    // are found by index, and the is_angle test keeps an angle from being measured against a
    // length.
    if (!row.is_angle && (row.param_index == GCTP_FALSE_EASTING || row.param_index == GCTP_FALSE_NORTHING) &&
        std::fabs(value) > kMaxOffset)
        return "a false easting or northing is at most 1000000 km either way";
    // The checks above hold whatever the range is; this switch adds the rule of the single row.
    // There is no default label, and a value outside the listed ranges ends at the empty string
    // below.
    switch (row.range) {
        case ParamRange::any:
            return "";
        // Zero is refused along with negative numbers. This range serves scale factors, the
        // perspective height and the period of revolution.
        case ParamRange::positive:
            return value > 0.0 ? "" : "it must be more than 0";
        // Both tests are needed: 2.5 fails as not whole, while 3 is whole but leaves 1 when
        // divided by 2. The message takes its upper limit from the same constant as the test, so
        // the two cannot drift apart.
        case ParamRange::zone_count:
            return is_whole(value) && value >= 2 && value <= GCTP_ISINUS_MAX_ROWS &&
                           std::fmod(value, 2.0) == 0.0
                       ? ""
                       : "the number of zones is an even whole number, 2 to " +
                             std::to_string(GCTP_ISINUS_MAX_ROWS);
        case ParamRange::justify:
            return value == 0.0 || value == 1.0 || value == 2.0 ? "" : "the methods are 0, 1 and 2";
        case ParamRange::path_end:
            return value == 0.0 || value == 1.0 ? "" : "the flag is 0 (start) or 1 (end)";
        case ParamRange::satellite:
            return is_whole(value) && value >= 1 && value <= 5
                       ? ""
                       : "Landsat satellites are 1 to 5 (Landsat 7 to 9 share the paths of 4 and 5)";
        // 251 is the widest limit for any satellite, because this function sees one value at a
        // time. The tighter limit for the later ones follows in landsat_path_problem.
        case ParamRange::path:
            return is_whole(value) && value >= 1 && value <= 251 ? "" : "Landsat paths are 1 to 251";
    }
    return "";
}

// Checks the pair once each value has passed its own range: path 240 is accepted with satellite 3
// and refused with satellite 4. It does not look for a path below 1 or an unknown satellite, so it
// adds to param_range_problem and does not replace it.
std::string landsat_path_problem(double satellite, double path) {
    // From Landsat 4 on the satellites follow 233 paths, before 251.
    if (satellite >= 4 && path > 233) return "Landsat 4 and 5 have paths 1 to 233";
    return "";
}

// An unknown code gives an empty string and not null, so the result can be printed or compared
// without a test.
const char* gctp_proj_name(long code) {
    const GctpProjection* row = gctp_projection(code);
    return row ? row->name : "";
}
