// The coordinate system of a GeoTIFF chart as a text vorenza-resolve reads:
// the EPSG code its keys name, or a WKT made from its user-defined keys, so
// that PROJ reads the system and the resolver maps it onto the engine as
// it does every system named with -s.
#include <geokeys.h>
#include <geovalues.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bsb/geotiff_reader.h"
#include "datum/datum.h"
#include "gctp/gctp.h"

namespace {

constexpr int kUserDefined = KvUserDefined;
constexpr double kRadiansPerDegree = 0.0174532925199433;
constexpr int kGreenwich = 8901;

// 17 significant digits, so the number reads back as the same double: 0.9996 is written
// 0.99960000000000004. The buffer is ample, as the longest such text has 24 characters.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// A name from the file, safe inside a WKT string: printable ASCII without
// quotes, at most 80 characters.
std::string wkt_name(const std::string& given, const char* fallback) {
    // Unwanted characters are dropped, not replaced. A quote would end the WKT string early and
    // break the text after it. Trailing blanks go after the cut at 80, and a name with nothing
    // left gives the fallback.
    std::string out;
    for (char c : given) {
        if (out.size() >= 80) break;
        if (c >= 0x20 && c < 0x7f && c != '"') out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out.empty() ? fallback : out;
}

// 0 stands for an absent key and kUserDefined for a description by other keys, so neither may be
// looked up as a code.
bool is_code(int v) { return v > 0 && v < kUserDefined; }

// The resolver speaks of the system it reads as an output system; here it
// is the chart's own.
std::string as_chart_system(std::string why) {
    // rfind from position 0 tests just the start of the text; a message that begins otherwise
    // passes unchanged.
    const std::string output = "Output system ";
    if (why.rfind(output, 0) == 0) why.replace(0, output.size(), "The chart's coordinate system ");
    return why;
}

// Typed reads of the key map: a key of another kind counts as absent. It holds a reference, not a
// copy, so the map must outlive it, and keys added later are seen. projected_wkt counts on this
// when utm_conversion adds a zone's parameters after its Keys object was made.
class Keys {
public:
    explicit Keys(const GeoKeys& keys) : keys_(keys) {}
    bool has(int id) const { return keys_.count(id) != 0; }
    // A short key's value; 0 when absent or not a short.
    int code(int id) const {
        const auto it = keys_.find(id);
        return it != keys_.end() && it->second.kind == GeoKeyValue::code ? it->second.short_value : 0;
    }
    // Leaves *v as it was when it returns false, so callers can put their default there first:
    // method_of sets 90, projected_wkt the rule's fallback. A key of several numbers gives its
    // first; the list must not be empty.
    bool number(int id, double* v) const {
        const auto it = keys_.find(id);
        if (it == keys_.end() || it->second.kind != GeoKeyValue::doubles) return false;
        *v = it->second.numbers.front();
        return true;
    }
    std::string text(int id) const {
        const auto it = keys_.find(id);
        return it != keys_.end() && it->second.kind == GeoKeyValue::text ? it->second.ascii : "";
    }

private:
    const GeoKeys& keys_;
};

// ---------------------------------------------------------------------------
// The geodetic part: datum, ellipsoid, prime meridian, angular unit
// ---------------------------------------------------------------------------

struct Geodetic {
    // Filled in two steps: angular_unit sets degrees_per_unit, then geodetic_by_code or
    // geodetic_by_keys sets the rest. datum_wkt writes it out. The defaults stand where the keys
    // are silent.
    std::string name = "unknown";
    std::string datum_name = "unknown";
    int datum_epsg = 0;
    double a = 0.0, inverse_flattening = 0.0;  // 0: a sphere
    double prime_meridian = 0.0;               // degrees east of Greenwich
    double degrees_per_unit = 1.0;             // of the angles in the keys
};

// The equal case avoids a division by zero and gives 0, which WKT reads as a sphere. For 6378137
// and 6356752.314 the result is about 298.257.
double inverse_flattening(double a, double b) { return a == b ? 0.0 : a / (a - b); }

// A record of the datum table with this EPSG datum code; nullptr for none.
const DatumRecord* datum_by_epsg(int epsg) {
    for (long code = 0; code < DATUM_COUNT; ++code) {
        const DatumRecord* rec = datum_record(code);
        if (rec && rec->datum_id == epsg) return rec;
    }
    return nullptr;
}

// The table's spheroid number alone picks the axes, so sphdz gets zeros for its parameters; of its
// results r is not used.
void figure_of(const DatumRecord& rec, Geodetic* g) {
    const double no_params[GCTP_NPARMS] = {};
    double a = 0.0, b = 0.0, r = 0.0;
    sphdz(rec.spheroid, no_params, &a, &b, &r);
    g->a = a;
    g->inverse_flattening = inverse_flattening(a, b);
}

// Finds the factor that turns the keys' angles into degrees. It must run before geodetic_by_keys,
// method_of and utm_conversion, which all work with it.
bool angular_unit(const Keys& k, double* degrees, std::string* why) {
    const int unit = k.code(GeogAngularUnitsGeoKey);
    switch (unit) {
        case 0:
        case Angular_Degree:
        case 9122:  // degree (supplier to define representation)
            *degrees = 1.0;
            return true;
        case Angular_Radian: *degrees = 1.0 / kRadiansPerDegree; return true;
        case Angular_Arc_Minute: *degrees = 1.0 / 60.0; return true;
        case Angular_Arc_Second: *degrees = 1.0 / 3600.0; return true;
        // 400 to the circle: 360 / 400 = 0.9.
        case Angular_Grad:
        case Angular_Gon: *degrees = 0.9; return true;
        // The size key is in radians: 0.0157079632679 gives about 0.9 degrees. The quotient is
        // tested, not just the size, because a huge size can overflow in the division. A missing
        // or bad size falls through to the message below.
        case kUserDefined: {
            double radians = 0.0;
            if (k.number(GeogAngularUnitSizeGeoKey, &radians) && radians > 0.0 &&
                std::isfinite(radians / kRadiansPerDegree)) {
                *degrees = radians / kRadiansPerDegree;
                return true;
            }
            break;
        }
        default: break;
    }
    *why = "the GeoTIFF keys give angles in the unit EPSG " + std::to_string(unit) +
           ", which this reader does not know";
    return false;
}

// The geographic system the keys name by code, through the resolver.
bool geodetic_by_code(int code, const SystemResolver& resolve, Geodetic* g, std::string* why) {
    // The resolver turns the code into a system of the engine. From that come the name and, by its
    // datum number, the table record that gives the datum's own name, EPSG code and figure.
    transform::System s;
    std::string name;
    if (!resolve("EPSG:" + std::to_string(code), &s, &name, why)) {
        *why = as_chart_system(*why);
        return false;
    }
    const DatumRecord* rec = datum_record(s.datum);
    // A code for a projected system may resolve without error, so the result has to be GEO and its
    // datum in the table.
    if (s.code != GEO || !rec) {
        *why = "the GeoTIFF keys' geographic system EPSG:" + std::to_string(code) +
               " is not a geographic system";
        return false;
    }
    g->name = wkt_name(name, "unknown");
    g->datum_name = wkt_name(rec->name, "unknown");
    g->datum_epsg = is_code(rec->datum_id) ? rec->datum_id : 0;
    figure_of(*rec, g);
    return true;
}

// The geographic system the user-defined keys describe.
bool geodetic_by_keys(const Keys& k, Geodetic* g, std::string* why) {
    const int datum = k.code(GeogGeodeticDatumGeoKey);
    const DatumRecord* rec = is_code(datum) ? datum_by_epsg(datum) : nullptr;
    // Kept even when the table lacks the datum: with axes in the keys the system can still be
    // written, and the code goes into the WKT as the datum's ID.
    if (is_code(datum)) g->datum_epsg = datum;
    g->name = wkt_name(k.text(GeogCitationGeoKey), "unknown");
    // The resolver finds the datum by its code; the name only shows.
    g->datum_name = is_code(datum) ? "EPSG datum " + std::to_string(datum)
                                   : wkt_name(k.text(GeogCitationGeoKey), "unknown");

    const int linear = k.code(GeogLinearUnitsGeoKey);
    double metres_per_unit = 1.0;
    if (linear == kUserDefined) {
        if (!k.number(GeogLinearUnitSizeGeoKey, &metres_per_unit) || !(metres_per_unit > 0.0)) {
            *why = "the GeoTIFF keys give the ellipsoid in a unit without a size";
            return false;
        }
    } else if (linear != 0 && linear != Linear_Meter) {
        *why = "the GeoTIFF keys give the ellipsoid in the unit EPSG " + std::to_string(linear) +
               ", which this reader does not know";
        return false;
    }
    double a = 0.0, b = 0.0, invf = 0.0;
    // The axes in the keys come first, then the table's figure for the datum; with neither, the
    // system is refused. A semi-major axis alone is refused too, even for a datum in the table.
    if (k.number(GeogSemiMajorAxisGeoKey, &a)) {
        a *= metres_per_unit;
        if (!(a > 0.0 && std::isfinite(a))) {
            *why = "the GeoTIFF keys give a semi-major axis of " + num(a);
            return false;
        }
        g->a = a;
        if (k.number(GeogSemiMinorAxisGeoKey, &b)) {
            b *= metres_per_unit;
            // b equal to a is a sphere and passes; a longer b would make the flattening negative.
            if (!(b > 0.0 && b <= a)) {
                *why = "the GeoTIFF keys give a semi-minor axis of " + num(b);
                return false;
            }
            g->inverse_flattening = inverse_flattening(a, b);
        } else if (k.number(GeogInvFlatteningGeoKey, &invf)) {
            // A pure ratio, so the axis unit does not apply to it; where both are given, the
            // semi-minor axis wins.
            g->inverse_flattening = invf;
        } else {
            *why = "the GeoTIFF keys give a semi-major axis without a semi-minor axis or flattening";
            return false;
        }
    } else if (rec) {
        figure_of(*rec, g);
    } else {
        // The ellipsoid's code is read only for the message: there is no lookup of an ellipsoid by
        // code here. An ellipsoid code is named before a datum code, and the general wording is
        // left for when both are missing.
        const int ellipsoid = k.code(GeogEllipsoidGeoKey);
        *why = is_code(ellipsoid)
                   ? "the GeoTIFF keys name the ellipsoid EPSG " + std::to_string(ellipsoid) +
                         " by code alone, for a datum not in the datum table"
               : is_code(datum)
                   ? "the GeoTIFF keys' datum EPSG " + std::to_string(datum) +
                         " is not in the datum table"
                   : "the GeoTIFF keys give neither a known datum nor an ellipsoid";
        return false;
    }
    const int meridian = k.code(GeogPrimeMeridianGeoKey);
    double longitude = 0.0;
    // A longitude wins over the meridian's code. It is in the keys' angular unit: 2.5969213 grads
    // x 0.9 = 2.33722917 degrees. A code alone passes for Greenwich only, as there is no table of
    // other meridians here.
    if (k.number(GeogPrimeMeridianLongGeoKey, &longitude)) {
        g->prime_meridian = longitude * g->degrees_per_unit;
        if (!std::isfinite(g->prime_meridian)) {
            *why = "the GeoTIFF keys give a prime meridian of no finite longitude in degrees";
            return false;
        }
    } else if (meridian != 0 && meridian != kGreenwich) {
        *why = "the GeoTIFF keys name the prime meridian EPSG " + std::to_string(meridian) +
               " without its longitude";
        return false;
    }
    return true;
}

// The same text serves for all angles, since they are turned into degrees before they are written.
std::string degree_unit() { return "ANGLEUNIT[\"degree\"," + num(kRadiansPerDegree) + "]"; }

// Writes DATUM and PRIMEM, two neighbours at one level, to be placed inside a geographic or base
// system by the caller. DATUM is left open until the ID has been added, so its closing bracket
// comes with PRIMEM.
std::string datum_wkt(const Geodetic& g) {
    std::string s = "DATUM[\"" + g.datum_name + "\",ELLIPSOID[\"" + g.datum_name + " ellipsoid\"," +
                    num(g.a) + "," + num(g.inverse_flattening) + ",LENGTHUNIT[\"metre\",1]]";
    if (g.datum_epsg != 0) s += ",ID[\"EPSG\"," + std::to_string(g.datum_epsg) + "]";
    s += "],PRIMEM[\"" + std::string(g.prime_meridian == 0.0 ? "Greenwich" : "prime meridian") +
         "\"," + num(g.prime_meridian) + "," + degree_unit() + "]";
    return s;
}

// ---------------------------------------------------------------------------
// The projection: GeoTIFF's methods as EPSG and PROJ name them
// ---------------------------------------------------------------------------

enum class Kind { angle, length, scale };

// How one WKT parameter is found in the keys: projected_wkt tries keys in order, then either
// refuses (required) or takes fallback. The EPSG number and the name go into the text as they
// stand.
struct ParamRule {
    int epsg = 0;  // 0 ends the list
    const char* name = "";
    Kind kind = Kind::angle;
    int keys[3] = {};  // the GeoTIFF keys that may hold it, the first one given wins
    bool required = false;
    double fallback = 0.0;
    // A parameter GeoTIFF may carry that the method has not: given only
    // when it is not the value the method assumes (the resolver then names it).
    bool only_if_not_fallback = false;
};

// A projection method as the WKT names it, with its parameters in the order written. Unused slots
// are zero and end the list; the two Hotine rows fill all seven, so a longer method needs a larger
// array.
struct MethodRule {
    const char* name;
    int epsg;  // 0: a method PROJ knows by name
    ParamRule params[7];
};

constexpr int NatLat = ProjNatOriginLatGeoKey, NatLong = ProjNatOriginLongGeoKey;
constexpr int FalseLat = ProjFalseOriginLatGeoKey, FalseLong = ProjFalseOriginLongGeoKey;
constexpr int CenLat = ProjCenterLatGeoKey, CenLong = ProjCenterLongGeoKey;
constexpr int FE = ProjFalseEastingGeoKey, FN = ProjFalseNorthingGeoKey;
constexpr int FOE = ProjFalseOriginEastingGeoKey, FON = ProjFalseOriginNorthingGeoKey;
constexpr int CenE = ProjCenterEastingGeoKey, CenN = ProjCenterNorthingGeoKey;
constexpr int SP1 = ProjStdParallel1GeoKey, SP2 = ProjStdParallel2GeoKey;
constexpr int ScaleNat = ProjScaleAtNatOriginGeoKey, ScaleCen = ProjScaleAtCenterGeoKey;
constexpr int PoleLong = ProjStraightVertPoleLongGeoKey;

// Files put the same value under different keys, so a rule may list its own key first and then the
// neighbours: a file that gives just the centre's latitude still places the natural origin.
constexpr ParamRule kLatOrigin{8801, "Latitude of natural origin", Kind::angle, {NatLat, CenLat, FalseLat}};
constexpr ParamRule kLonOrigin{8802, "Longitude of natural origin", Kind::angle, {NatLong, CenLong, FalseLong}};
constexpr ParamRule kScale{8805, "Scale factor at natural origin", Kind::scale, {ScaleNat, ScaleCen}, false, 1.0};
constexpr ParamRule kEasting{8806, "False easting", Kind::length, {FE, FOE, CenE}};
constexpr ParamRule kNorthing{8807, "False northing", Kind::length, {FN, FON, CenN}};
constexpr ParamRule kLatFalse{8821, "Latitude of false origin", Kind::angle, {FalseLat, NatLat, CenLat}};
constexpr ParamRule kLonFalse{8822, "Longitude of false origin", Kind::angle, {FalseLong, NatLong, CenLong}};
constexpr ParamRule kParallel1{8823, "Latitude of 1st standard parallel", Kind::angle, {SP1}, true};
// With one parallel given, SP1 serves for both: 45 alone gives 45 and 45, a cone touching along
// that parallel.
constexpr ParamRule kParallel2{8824, "Latitude of 2nd standard parallel", Kind::angle, {SP2, SP1}, true};
constexpr ParamRule kEastingFalse{8826, "Easting at false origin", Kind::length, {FOE, FE}};
constexpr ParamRule kNorthingFalse{8827, "Northing at false origin", Kind::length, {FON, FN}};
constexpr ParamRule kLatCentre{8811, "Latitude of projection centre", Kind::angle, {CenLat, NatLat}};
constexpr ParamRule kLonCentre{8812, "Longitude of projection centre", Kind::angle, {CenLong, NatLong}};
constexpr ParamRule kAzimuth{8813, "Azimuth of initial line", Kind::angle, {ProjAzimuthAngleGeoKey}, true};
constexpr ParamRule kRectified{8814, "Angle from Rectified to Skew Grid", Kind::angle,
                               {ProjRectifiedGridAngleGeoKey, ProjAzimuthAngleGeoKey}, true};
constexpr ParamRule kScaleLine{8815, "Scale factor on initial line", Kind::scale, {ScaleCen, ScaleNat}, false, 1.0};
// For methods without an origin latitude: 0 is left out of the WKT, while 10 is written, so that
// the resolver meets it instead of the value being lost.
constexpr ParamRule kLatNoOrigin{8801, "Latitude of natural origin", Kind::angle, {CenLat, NatLat}, false, 0.0, true};
constexpr ParamRule kNoScale{8805, "Scale factor at natural origin", Kind::scale, {ScaleNat, ScaleCen}, false, 1.0, true};

constexpr MethodRule kTransverseMercator{"Transverse Mercator", 9807,
                                         {kLatOrigin, kLonOrigin, kScale, kEasting, kNorthing}};
constexpr MethodRule kTransverseMercatorSouth{"Transverse Mercator (South Orientated)", 9808,
                                              {kLatOrigin, kLonOrigin, kScale, kEasting, kNorthing}};
constexpr MethodRule kLambert2{"Lambert Conic Conformal (2SP)", 9802,
                               {kLatFalse, kLonFalse, kParallel1, kParallel2, kEastingFalse, kNorthingFalse}};
constexpr MethodRule kLambert1{"Lambert Conic Conformal (1SP)", 9801,
                               {kLatOrigin, kLonOrigin, kScale, kEasting, kNorthing}};
constexpr MethodRule kAlbers{"Albers Equal Area", 9822,
                             {kLatFalse, kLonFalse, kParallel1, kParallel2, kEastingFalse, kNorthingFalse}};
constexpr MethodRule kMercatorA{"Mercator (variant A)", 9804,
                                {kLatOrigin, kLonOrigin, kScale, kEasting, kNorthing}};
constexpr MethodRule kMercatorB{"Mercator (variant B)", 9805,
                                {kParallel1, kLonOrigin, kEasting, kNorthing}};
// The latitude is required because its sign tells which pole is meant. method_of assumes 90 when
// the key is missing and so picks this rule, which then refuses the system for want of it.
constexpr MethodRule kPolarA{"Polar Stereographic (variant A)", 9810,
                             {{8801, "Latitude of natural origin", Kind::angle, {NatLat}, true},
                              {8802, "Longitude of natural origin", Kind::angle, {PoleLong, NatLong}},
                              kScale, kEasting, kNorthing}};
constexpr MethodRule kPolarB{"Polar Stereographic (variant B)", 9829,
                             {{8832, "Latitude of standard parallel", Kind::angle, {NatLat, SP1}, true},
                              {8833, "Longitude of origin", Kind::angle, {PoleLong, NatLong}},
                              kNoScale, kEasting, kNorthing}};
constexpr MethodRule kPolyconic{"American Polyconic", 9818,
                                {kLatOrigin, kLonOrigin, kEasting, kNorthing, kNoScale}};
constexpr MethodRule kEquidistantConic{"Equidistant Conic", 1119,
                                       {kLatFalse, kLonFalse, kParallel1, kParallel2, kEastingFalse,
                                        kNorthingFalse}};
// The two Hotine rows differ in where the easting and northing are counted: A at the natural
// origin, B at the projection centre. Each asks for its own pair of keys first.
constexpr MethodRule kHotineA{"Hotine Oblique Mercator (variant A)", 9812,
                              {kLatCentre, kLonCentre, kAzimuth, kRectified, kScaleLine,
                               {8806, "False easting", Kind::length, {FE, CenE}},
                               {8807, "False northing", Kind::length, {FN, CenN}}}};
constexpr MethodRule kHotineB{"Hotine Oblique Mercator (variant B)", 9815,
                              {kLatCentre, kLonCentre, kAzimuth, kRectified, kScaleLine,
                               {8816, "Easting at projection centre", Kind::length, {CenE, FE}},
                               {8817, "Northing at projection centre", Kind::length, {CenN, FN}}}};
constexpr MethodRule kStereographic{"Stereographic", 0,
                                    {kLatOrigin, kLonOrigin, kScale, kEasting, kNorthing}};
constexpr MethodRule kObliqueStereographic{"Oblique Stereographic", 9809,
                                           {kLatOrigin, kLonOrigin, kScale, kEasting, kNorthing}};
constexpr MethodRule kLambertAzimuthal{"Lambert Azimuthal Equal Area", 9820,
                                       {kLatOrigin, kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kAzimuthalEquidistant{"Azimuthal Equidistant", 0,
                                           {kLatOrigin, kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kGnomonic{"Gnomonic", 0, {kLatOrigin, kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kOrthographic{"Orthographic", 9840, {kLatOrigin, kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kEquirectangular{"Equidistant Cylindrical", 1028,
                                      {{8823, "Latitude of 1st standard parallel", Kind::angle, {SP1}},
                                       kLonOrigin, kEasting, kNorthing, kLatNoOrigin}};
constexpr MethodRule kMiller{"Miller Cylindrical", 0, {kLonOrigin, kEasting, kNorthing, kLatNoOrigin}};
constexpr MethodRule kSinusoidal{"Sinusoidal", 0, {kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kVanDerGrinten{"Van Der Grinten", 0, {kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kCassini{"Cassini-Soldner", 9806, {kLatOrigin, kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kRobinson{"Robinson", 0, {kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kNewZealand{"New Zealand Map Grid", 9811, {kLatOrigin, kLonOrigin, kEasting, kNorthing}};
constexpr MethodRule kCylindricalEqualArea{"Lambert Cylindrical Equal Area", 9835,
                                           {kParallel1, kLonOrigin, kEasting, kNorthing}};

// The method of a ProjCoordTransGeoKey code; the variant of Mercator and of
// polar stereographic follows from the parameters given. nullptr when
// GeoTIFF's code has no counterpart here.
const MethodRule* method_of(int transform, const Keys& k, double degrees_per_unit) {
    switch (transform) {
        case CT_TransverseMercator: return &kTransverseMercator;
        case CT_TransvMercator_SouthOrientated: return &kTransverseMercatorSouth;
        case CT_ObliqueMercator: return &kHotineA;
        case CT_HotineObliqueMercatorAzimuthCenter: return &kHotineB;
        // A standard parallel, present in whatever kind, makes it variant B; otherwise the scale
        // at the origin defines it.
        case CT_Mercator: return k.has(SP1) ? &kMercatorB : &kMercatorA;
        case CT_LambertConfConic_2SP: return &kLambert2;
        case CT_LambertConfConic_1SP: return &kLambert1;
        case CT_LambertAzimEqualArea: return &kLambertAzimuthal;
        case CT_AlbersEqualArea: return &kAlbers;
        case CT_AzimuthalEquidistant: return &kAzimuthalEquidistant;
        case CT_EquidistantConic: return &kEquidistantConic;
        case CT_Stereographic: return &kStereographic;
        case CT_PolarStereographic: {
            // The latitude of origin at a pole is variant A (a scale at the
            // pole); elsewhere it is the latitude of true scale (variant B).
            double lat = 90.0;
            // The latitude is compared in degrees, so 100 grads counts as a pole (100 x 0.9 = 90),
            // as does -90 degrees, while 71 picks variant B. The margin takes up rounding in the
            // unit's factor.
            k.number(NatLat, &lat);
            return std::fabs(std::fabs(lat * degrees_per_unit) - 90.0) < 1e-9 ? &kPolarA : &kPolarB;
        }
        case CT_ObliqueStereographic: return &kObliqueStereographic;
        case CT_Equirectangular: return &kEquirectangular;
        case CT_CassiniSoldner: return &kCassini;
        case CT_Gnomonic: return &kGnomonic;
        case CT_MillerCylindrical: return &kMiller;
        case CT_Orthographic: return &kOrthographic;
        case CT_Polyconic: return &kPolyconic;
        case CT_Robinson: return &kRobinson;
        case CT_Sinusoidal: return &kSinusoidal;
        case CT_VanDerGrinten: return &kVanDerGrinten;
        case CT_NewZealandMapGrid: return &kNewZealand;
        case CT_CylindricalEqualArea: return &kCylindricalEqualArea;
        default: return nullptr;
    }
}

struct LinearUnit {
    std::string name;
    double metres = 1.0;
};

// Gives the unit of the false eastings, northings and axes. Lengths are not converted but written
// with this unit; metres serves as its size in the WKT.
bool linear_unit(const Keys& k, LinearUnit* u, std::string* why) {
    const int code = k.code(ProjLinearUnitsGeoKey);
    switch (code) {
        case 0:
        case Linear_Meter: *u = {"metre", 1.0}; return true;
        case Linear_Foot: *u = {"foot", 0.3048}; return true;
        // About 0.3048006 m, not the 0.3048 of the foot above; at a false easting of 2000000 feet
        // the two lie about 1.2 m apart.
        case Linear_Foot_US_Survey: *u = {"US survey foot", 1200.0 / 3937.0}; return true;
        case kUserDefined:
            if (k.number(ProjLinearUnitSizeGeoKey, &u->metres) && u->metres > 0.0) {
                u->name = "unit of " + num(u->metres) + " m";
                return true;
            }
            *why = "the GeoTIFF keys give a linear unit without a size";
            return false;
        default:
            *why = "the GeoTIFF keys give distances in the unit EPSG " + std::to_string(code) +
                   ", which the engine does not have";
            return false;
    }
}

// The parameters of a UTM zone that ProjectionGeoKey names by its EPSG
// conversion code (16001..16060 north, 16101..16160 south), in the keys'
// own units; false for any other code.
bool utm_conversion(int code, double degrees_per_unit, double metres_per_unit, GeoKeys* keys) {
    const bool north = code >= 16001 && code <= 16060;
    const bool south = code >= 16101 && code <= 16160;
    if (!north && !south) return false;
    // The last two digits are the zone: 16033 and 16133 are both zone 33, whose central meridian
    // is 6 x 33 - 183 = 15 degrees east.
    const int zone = code % 100;
    // Values are divided by the keys' unit factors because projected_wkt reads them back as if the
    // file had given them: in grads, 15 degrees is stored as 16.667 and comes out as 15 again. An
    // existing key of the same number is replaced.
    auto set = [keys](int id, double v) {
        GeoKeyValue value;
        value.kind = GeoKeyValue::doubles;
        value.numbers = {v};
        (*keys)[id] = value;
    };
    GeoKeyValue method;
    method.short_value = CT_TransverseMercator;
    (*keys)[ProjCoordTransGeoKey] = method;
    set(NatLat, 0.0);
    set(NatLong, (6.0 * zone - 183.0) / degrees_per_unit);
    set(ScaleNat, 0.9996);
    set(FE, 500000.0 / metres_per_unit);
    set(FN, (north ? 0.0 : 10000000.0) / metres_per_unit);
    return true;
}

// Builds a projected system from user-defined keys: units first, then the method, then the base
// system, then the parameters. The angular unit leads because it is needed wherever an angle is
// read later.
bool projected_wkt(const GeoKeys& given, const SystemResolver& resolve, std::string* text,
                   std::string* why) {
    // A copy, so that a zone's parameters can be added without changing the caller's keys.
    GeoKeys keys = given;
    const Keys k(keys);
    Geodetic g;
    if (!angular_unit(k, &g.degrees_per_unit, why)) return false;
    LinearUnit unit;
    if (!linear_unit(k, &unit, why)) return false;
    const int projection = k.code(ProjectionGeoKey);
    // A method given in the keys wins over the conversion's code. Without one, a UTM code is
    // expanded into keys and any other code is refused.
    if (!k.has(ProjCoordTransGeoKey) && is_code(projection) &&
        !utm_conversion(projection, g.degrees_per_unit, unit.metres, &keys)) {
        *why = "the GeoTIFF keys name the projection only by its EPSG code " +
               std::to_string(projection) + ", which this reader does not expand";
        return false;
    }
    const int transform = k.code(ProjCoordTransGeoKey);
    const MethodRule* method = method_of(transform, k, g.degrees_per_unit);
    if (!method) {
        *why = transform == 0 ? "the GeoTIFF keys give a projected system without its projection"
                              : "the GeoTIFF keys' projection method " + std::to_string(transform) +
                                    " has no counterpart in PROJ or the engine";
        return false;
    }
    // A geographic code wins over the separate datum and ellipsoid keys, which are then not looked
    // at.
    const int gcs = k.code(GeographicTypeGeoKey);
    const double degrees_per_unit = g.degrees_per_unit;
    if (is_code(gcs) ? !geodetic_by_code(gcs, resolve, &g, why) : !geodetic_by_keys(k, &g, why))
        return false;
    g.degrees_per_unit = degrees_per_unit;

    // One unit for the length parameters and both axes, so a false easting is written in the
    // file's own numbers.
    const std::string length = "LENGTHUNIT[\"" + unit.name + "\"," + num(unit.metres) + "]";
    std::string params;
    for (const ParamRule& p : method->params) {
        if (p.epsg == 0) break;
        double v = p.fallback;
        bool found = false;
        for (int key : p.keys)
            if (key != 0 && !found) found = k.number(key, &v);
        if (!found && p.required) {
            *why = "the GeoTIFF keys give " + std::string(method->name) + " without its " +
                   p.name;
            return false;
        }
        // Just a value from the keys is in their unit; a fallback is already in degrees and must
        // not be scaled.
        if (p.kind == Kind::angle && found) v *= g.degrees_per_unit;
        // Units from the keys can turn a finite value into none.
        if (!std::isfinite(v)) {
            *why = "the GeoTIFF keys give " + std::string(method->name) + " a " + p.name +
                   " that is no finite number";
            return false;
        }
        if (p.only_if_not_fallback && v == p.fallback) continue;
        params += ",PARAMETER[\"" + std::string(p.name) + "\"," + num(v) + ",";
        params += p.kind == Kind::angle    ? degree_unit()
                  : p.kind == Kind::length ? length
                                           : std::string("SCALEUNIT[\"unity\",1]");
        params += ",ID[\"EPSG\"," + std::to_string(p.epsg) + "]]";
    }
    // The projected system's own citation is preferred to the general one. With neither, or
    // nothing printable in it, the name is "GeoTIFF keys".
    std::string name = k.text(PCSCitationGeoKey);
    if (name.empty()) name = k.text(GTCitationGeoKey);
    *text = "PROJCRS[\"" + wkt_name(name, "GeoTIFF keys") + "\",BASEGEOGCRS[\"" + g.name + "\"," +
            datum_wkt(g) + "],CONVERSION[\"GeoTIFF keys\",METHOD[\"" + method->name + "\"" +
            (method->epsg != 0 ? ",ID[\"EPSG\"," + std::to_string(method->epsg) + "]" : "") + "]" +
            params + "],CS[Cartesian,2],AXIS[\"easting (X)\",east,ORDER[1]," + length +
            "],AXIS[\"northing (Y)\",north,ORDER[2]," + length + "]]";
    return true;
}

bool geographic_wkt(const GeoKeys& keys, std::string* text, std::string* why) {
    const Keys k(keys);
    Geodetic g;
    if (!angular_unit(k, &g.degrees_per_unit, why) || !geodetic_by_keys(k, &g, why)) return false;
    // The WKT has its axes in degrees, and the grid's own coordinates are not converted: 50 grads
    // would be read as 50 degrees instead of 45.
    if (g.degrees_per_unit != 1.0) {
        *why = "the GeoTIFF keys give latitudes and longitudes in a unit other than degrees";
        return false;
    }
    *text = "GEOGCRS[\"" + g.name + "\"," + datum_wkt(g) +
            ",CS[ellipsoidal,2],AXIS[\"longitude\",east,ORDER[1]," + degree_unit() +
            "],AXIS[\"latitude\",north,ORDER[2]," + degree_unit() + "]]";
    return true;
}

}  // namespace

// Picks the shortest description the resolver can read: an EPSG code where a key holds one, else a
// WKT from the other keys. Where a code is found, the keys that describe the system in detail are
// not compared with it.
bool geotiff_system_text(const GeoKeys& keys, const SystemResolver& resolve, std::string* text,
                         std::string* why) {
    const Keys k(keys);
    const int model = k.code(GTModelTypeGeoKey);
    const int pcs = k.code(ProjectedCSTypeGeoKey);
    const int gcs = k.code(GeographicTypeGeoKey);
    if (model == ModelTypeGeocentric) {
        *why = "the GeoTIFF keys give a geocentric (earth-centred) system";
        return false;
    }
    // Model 0 means the key is absent; the kind then follows from the type keys, projected first.
    // With no model and no projected key, a geographic 4326 gives EPSG:4326.
    const bool projected = model == ModelTypeProjected || (model == 0 && pcs != 0);
    const bool geographic = model == ModelTypeGeographic || (model == 0 && pcs == 0 && gcs != 0);
    if (projected) {
        if (is_code(pcs)) {
            *text = "EPSG:" + std::to_string(pcs);
            return true;
        }
        return projected_wkt(keys, resolve, text, why);
    }
    if (geographic) {
        if (is_code(gcs)) {
            *text = "EPSG:" + std::to_string(gcs);
            return true;
        }
        return geographic_wkt(keys, text, why);
    }
    *why = keys.empty() ? "the file has no GeoTIFF keys naming its coordinate system"
                        : "the GeoTIFF keys name no coordinate system";
    return false;
}

// Grid, keys and system are checked in that order and *out is written last, so a failure leaves it
// untouched. A system named by the caller replaces the one in the keys, and both kinds of text go
// through the same resolver.
bool georeference_geotiff(const GeoTiffRaster& raster, const std::string& assigned,
                          const SystemResolver& resolve, GeoTiffGeoreference* out,
                          std::string* why) {
    if (raster.grid_source() == GridSource::none) {
        *why = raster.grid_problem().empty()
                   ? "nothing places its pixels: no GeoTIFF tie point, pixel scale or "
                     "transformation, and no world file (.tfw, .tifw, .wld) beside it"
                   : raster.grid_problem();
        return false;
    }
    // Damaged keys are refused even for a named system: whether the grid
    // counts from pixel corners or centres is one of them.
    if (!raster.keys_problem().empty()) {
        *why = raster.keys_problem();
        return false;
    }
    GeoTiffGeoreference g;
    if (!assigned.empty()) {
        g.system_text = assigned;
    } else if (!geotiff_system_text(raster.keys(), resolve, &g.system_text, why)) {
        if (raster.keys().empty()) *why += ": name it (an EPSG code, PROJ string or WKT)";
        return false;
    }
    // The resolver may already have been asked for the base system alone; here it reads the whole
    // text and gives the engine's system and its name.
    if (!resolve(g.system_text, &g.system, &g.system_name, why)) {
        *why = as_chart_system(*why);
        return false;
    }
    g.grid = raster.grid();
    *out = g;
    return true;
}
