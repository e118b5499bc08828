// GeoTIFF keys of a TIFF output: where the grid lies and, where GeoTIFF has
// a method that computes exactly what the engine computes, in which
// coordinate system.
#include <geokeys.h>
#include <geovalues.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datum/datum.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"
#include "output/output.h"
#include "reproject/context.h"

namespace {

// GeoTIFF code values (GeoTIFF 1.0 and the EPSG codes it uses).
constexpr int kUserDefined = 32767;
constexpr int kMetre = 9001, kFoot = 9002, kUsSurveyFoot = 9003, kDegree = 9102;
constexpr int kGreenwich = 8901;
constexpr int kGcsWgs84 = 4326, kGcsNad83 = 4269, kGcsNad27 = 4267;
constexpr int kDatumWgs84 = 6326, kDatumNad83 = 6269, kDatumNad27 = 6267;

// The figure a projection computes on, in metres.
struct Figure {
    // Metres on both axes. A sphere is held as a == b, which geographic_keys tests by exact
    // equality to choose its wording.
    double a = 0.0, b = 0.0;
};

// One millimetre on each axis absorbs the rounding of a semi-minor axis derived from flattening or
// eccentricity.
bool same_figure(Figure f, double a, double b) {
    return std::fabs(f.a - a) < 1e-3 && std::fabs(f.b - b) < 1e-3;
}

// EPSG's ellipsoids of the three datums named by code.
constexpr double kWgs84B = 6378137.0 * (1.0 - 1.0 / 298.257223563);
// The two semi-minor axes differ by about 0.1 mm (6356752.31425 against 6356752.31414), below
// same_figure's tolerance. A figure test therefore cannot tell WGS 84 from NAD83; the datum's id
// has to.
constexpr double kGrs80B = 6378137.0 * (1.0 - 1.0 / 298.257222101);

// Appends typed keys to a description it does not own, so the description must outlive it. Order
// of calls is kept and repeats are not looked for: write_geotiff_keys sorts the keys and settles
// duplicates.
class Builder {
public:
    explicit Builder(GeoDescription* d) : d_(d) {}
    // The value is narrowed to 16 bits when the directory is written, so it must lie in 0 to
    // 65535.
    void code(int key, int value) { d_->keys.push_back({key, GeoKeyEntry::Short, value, 0.0, {}}); }
    void number(int key, double value) {
        d_->keys.push_back({key, GeoKeyEntry::Double, 0, value, {}});
    }
    void text(int key, const std::string& value) {
        d_->keys.push_back({key, GeoKeyEntry::Ascii, 0, 0.0, value});
    }

private:
    GeoDescription* d_;
};

// The format must consume exactly one double. Output longer than 63 characters is cut by snprintf,
// not overrun.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Ten significant digits, for citations only: 6356752.314245 reads as 6356752.314. The numeric
// keys carry the full double.
std::string num(double v) { return fmt("%.10g", v); }

// Decimal degrees of a packed angle; false for a malformed one.
bool degrees(double packed, double* out) {
    long status = 0;
    // paksz reports through the engine's error output, which the program keeps silent.
    *out = paksz(packed, &status);
    return status == 0 && std::isfinite(*out);
}

// Leaves the reason untouched on success, which lets callers chain several angles with || and keep
// the message of the one that failed.
bool degrees(double packed, double* out, std::string* why) {
    if (degrees(packed, out)) return true;
    *why = "malformed angle parameter";
    return false;
}

// The geographic coordinate system whose latitudes and longitudes the
// projection is fed: the output datum's, on the figure the engine projects
// with. EPSG codes only where the figure is that datum's own ellipsoid.
// Returns the EPSG geographic code, or 0 for a user-defined one.
int geographic_keys(Builder& k, long datum, Figure fig, std::string* citation) {
    const DatumRecord* rec = datum_record(datum);
    Figure own;
    double r = 0.0;
    const double no_params[GCTP_NPARMS] = {};
    // A registered datum has an ellipsoid of its own.
    const RuntimeDatum* described = runtime_datum(datum);
    if (described)
        own = {described->a, described->b};
    else if (rec)
        sphdz(rec->spheroid, no_params, &own.a, &own.b, &r);
    const bool own_figure = rec && same_figure(fig, own.a, own.b);
    // A record of the table with WGS 84's ellipsoid and no shift is WGS 84
    // in every conversion this program makes.
    const bool wgs84 = own_figure && !described &&
                       (rec->datum_id == kDatumWgs84 ||
                        (rec->spheroid == DATUM_WGS84 && rec->dx == 0.0 && rec->dy == 0.0 &&
                         rec->dz == 0.0 && rec->da == 0.0 && rec->df == 0.0));
    int epsg = 0;
    if (wgs84 && same_figure(fig, 6378137.0, kWgs84B)) {
        epsg = kGcsWgs84;
    } else if (own_figure && rec->datum_id == kDatumNad83 && same_figure(fig, 6378137.0, kGrs80B)) {
        epsg = kGcsNad83;
    } else if (own_figure && rec->datum_id == kDatumNad27 &&
               same_figure(fig, 6378206.4, 6356583.8)) {
        epsg = kGcsNad27;
    }
    const std::string name = rec ? rec->name : "datum " + std::to_string(datum);
    *citation += ", datum " + name;
    if (epsg != 0) {
        k.code(GeographicTypeGeoKey, epsg);
        k.code(GeogAngularUnitsGeoKey, kDegree);
        return epsg;
    }
    std::string figure = fig.a == fig.b ? "sphere of radius " + num(fig.a) + " m"
                                        : "ellipsoid " + num(fig.a) + " m / " + num(fig.b) + " m";
    *citation += " on the " + figure;
    k.code(GeographicTypeGeoKey, kUserDefined);
    k.text(GeogCitationGeoKey, name + " on the " + figure);
    // The datum code only where the figure is the datum's own.
    const bool named = own_figure && rec->datum_id != kUserDefined && rec->datum_id > 0;
    k.code(GeogGeodeticDatumGeoKey, named ? rec->datum_id : kUserDefined);
    k.code(GeogPrimeMeridianGeoKey, kGreenwich);
    k.code(GeogAngularUnitsGeoKey, kDegree);
    k.code(GeogEllipsoidGeoKey, kUserDefined);
    k.number(GeogSemiMajorAxisGeoKey, fig.a);
    k.number(GeogSemiMinorAxisGeoKey, fig.b);
    return 0;
}

struct LinearUnit {
    int epsg = 0;
    // projected_keys divides metre distances by this, so it must be filled by linear_unit before
    // use; the default 0 is not a unit.
    double metres = 0.0;  // metres per unit
    const char* name = "";
};

// Accepts linear units only: degrees and unknown codes return false and leave the result as it
// was.
bool linear_unit(long code, LinearUnit* u) {
    switch (code) {
        case METER: *u = {kMetre, 1.0, "metres"}; return true;
        // The engine's plain FEET is the US survey foot, 1200/3937 m. Taking it for the
        // international foot would shift a coordinate of 1,000,000 ft by about 0.6 m.
        case FEET: *u = {kUsSurveyFoot, 0.3048006096012192, "US survey feet"}; return true;
        case INT_FEET: *u = {kFoot, 0.3048, "international feet"}; return true;
        default: return false;
    }
}

// One projection method with its parameters, angles in degrees, distances
// in metres.
struct Method {
    // Written unchanged as the value of ProjCoordTransGeoKey, so the GctpGeoTiffMethod values have
    // to be GeoTIFF's own method codes.
    int ct = 0;
    struct Param {
        int key;
        double value;
        // True for metre distances, which projected_keys converts to the output unit. Angles and
        // ratios must leave it false or they would be scaled too.
        bool distance;
    };
    std::vector<Param> params;
    // Grows with each added parameter, every piece starting with a comma, so it can follow a
    // projection name directly. Keys and text come from the same call and cannot drift apart.
    std::string text;  // parameters for the citation

    void angle(int key, double deg, const char* label) {
        params.push_back({key, deg, false});
        text += std::string(", ") + label + " " + num(deg);
    }
    void ratio(int key, double v, const char* label) {
        params.push_back({key, v, false});
        text += std::string(", ") + label + " " + num(v);
    }
    // The text keeps metres whatever the output unit is, while the keys are converted later:
    // 500000 m is cited as such but stored as about 1640419.948 for international feet.
    void offsets(int east_key, double east, int north_key, double north) {
        params.push_back({east_key, east, true});
        params.push_back({north_key, north, true});
        text += ", false easting " + num(east) + " m, false northing " + num(north) + " m";
    }
};

// The GeoTIFF method of an engine projection (code, 15 parameters as the
// engine takes them). false with the reason when GeoTIFF has none that
// computes the same coordinates.
bool method_for(long code, const double* P, Figure fig, Method* m, std::string* why) {
    // A code the engine table lacks counts as GEOTIFF_NONE and ends in the refusal at the bottom.
    // Each branch decodes all its angles before adding a parameter, so after a false return m
    // holds a method code but no parameters. Keep that order when adding a branch.
    const GctpProjection* proj = gctp_projection(code);
    const GctpGeoTiffMethod method = proj ? proj->geotiff : GEOTIFF_NONE;
    double a1, a2, lon, lat;
    m->ct = method;
    switch (method) {
        case GEOTIFF_ALBERS:
        case GEOTIFF_LAMBERT_CONIC_2SP:
        case GEOTIFF_EQUIDISTANT_CONIC:
            // Parallels sit in P[2] and P[3], the central meridian in P[4], the origin latitude in
            // P[5] and the offsets in P[6] and P[7]. Longitude comes before latitude here, the
            // reverse of the order in which the keys are added.
            if (!degrees(P[2], &a1, why) || !degrees(P[3], &a2, why) ||
                !degrees(P[4], &lon, why) || !degrees(P[5], &lat, why))
                return false;
            // A zero form parameter means one parallel. The method wants two, and equal ones
            // describe the same cone: 45 in P[2] gives 45 and 45.
            if (method == GEOTIFF_EQUIDISTANT_CONIC && P[proj->form_param] == 0.0)
                a2 = a1;  // one standard parallel
            m->angle(ProjStdParallel1GeoKey, a1, "standard parallels");
            m->angle(ProjStdParallel2GeoKey, a2, "and");
            // Lambert with two parallels places its origin with the false origin keys; Albers and
            // equidistant conic use the natural origin and plain false easting and northing.
            // Readers look for the keys of the method named.
            if (method == GEOTIFF_LAMBERT_CONIC_2SP) {
                m->angle(ProjFalseOriginLatGeoKey, lat, "latitude of origin");
                m->angle(ProjFalseOriginLongGeoKey, lon, "central meridian");
                m->offsets(ProjFalseOriginEastingGeoKey, P[6], ProjFalseOriginNorthingGeoKey, P[7]);
                return true;
            }
            m->angle(ProjNatOriginLatGeoKey, lat, "latitude of origin");
            m->angle(ProjNatOriginLongGeoKey, lon, "central meridian");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_MERCATOR:
            if (!degrees(P[4], &lon, why) || !degrees(P[5], &lat, why)) return false;
            m->angle(ProjNatOriginLongGeoKey, lon, "central meridian");
            // For Mercator the engine's P[5] is the latitude of true scale, not an origin, so it
            // goes out as a standard parallel.
            m->angle(ProjStdParallel1GeoKey, lat, "latitude of true scale");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_POLAR_STEREOGRAPHIC:
            if (!degrees(P[4], &lon, why) || !degrees(P[5], &lat, why)) return false;
            // At latitude of true scale 0 the engine still projects about the
            // north pole; GeoTIFF's method has no such case.
            if (lat == 0.0) {
                *why = "latitude of true scale 0";
                return false;
            }
            m->angle(ProjNatOriginLatGeoKey, lat, "latitude of true scale");
            m->angle(ProjStraightVertPoleLongGeoKey, lon, "longitude below the pole");
            // The scale is already fixed by the latitude of true scale, so the factor is 1.
            m->ratio(ProjScaleAtNatOriginGeoKey, 1.0, "scale");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_POLYCONIC:
            if (!degrees(P[4], &lon, why) || !degrees(P[5], &lat, why)) return false;
            m->angle(ProjNatOriginLatGeoKey, lat, "latitude of origin");
            m->angle(ProjNatOriginLongGeoKey, lon, "central meridian");
            m->ratio(ProjScaleAtNatOriginGeoKey, 1.0, "scale");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_TRANSVERSE_MERCATOR:
            if (!degrees(P[4], &lon, why) || !degrees(P[5], &lat, why)) return false;
            m->angle(ProjNatOriginLatGeoKey, lat, "latitude of origin");
            m->angle(ProjNatOriginLongGeoKey, lon, "central meridian");
            // Unlike the polyconic, whose factor is the constant 1, this projection takes its
            // scale from P[2].
            m->ratio(ProjScaleAtNatOriginGeoKey, P[2], "scale factor");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_STEREOGRAPHIC:
        case GEOTIFF_LAMBERT_AZIMUTHAL:
        case GEOTIFF_AZIMUTHAL_EQUIDISTANT:
        case GEOTIFF_GNOMONIC:
        case GEOTIFF_ORTHOGRAPHIC:
            if (!degrees(P[4], &lon, why) || !degrees(P[5], &lat, why)) return false;
            m->angle(ProjCenterLatGeoKey, lat, "centre latitude");
            m->angle(ProjCenterLongGeoKey, lon, "centre longitude");
            // Of these five methods only the stereographic is given a scale key; the others are
            // fixed by centre and offsets alone.
            if (method == GEOTIFF_STEREOGRAPHIC) m->ratio(ProjScaleAtNatOriginGeoKey, 1.0, "scale");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_SINUSOIDAL:
        case GEOTIFF_MILLER:
        case GEOTIFF_VAN_DER_GRINTEN:
            if (!degrees(P[4], &lon, why)) return false;
            // The sinusoidal, Miller and van der Grinten forms have no latitude parameter read
            // from the engine. Miller's centre latitude is written as a constant 0, the equator.
            if (method == GEOTIFF_MILLER) m->angle(ProjCenterLatGeoKey, 0.0, "centre latitude");
            m->angle(ProjCenterLongGeoKey, lon, "central meridian");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_EQUIRECTANGULAR:
            if (!degrees(P[4], &lon, why) || !degrees(P[5], &lat, why)) return false;
            // Northings count from the equator, so the origin latitude is 0. The engine's P[5]
            // only sets where the scale is true and goes into the standard parallel.
            m->angle(ProjCenterLatGeoKey, 0.0, "latitude of origin");
            m->angle(ProjCenterLongGeoKey, lon, "central meridian");
            m->angle(ProjStdParallel1GeoKey, lat, "latitude of true scale");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        case GEOTIFF_OBLIQUE_MERCATOR: {
            double azimuth = 0.0;
            // P[5] is the centre latitude in both forms of the projection, so it is decoded before
            // the form is chosen.
            if (!degrees(P[5], &lat, why)) return false;
            // Non-zero selects the form with an azimuth in P[3] and a centre longitude in P[4].
            // Otherwise P[8] to P[11] hold two points on the line, and both values have to be
            // computed from them.
            if (P[proj->form_param] != 0.0) {
                if (!degrees(P[3], &azimuth, why) || !degrees(P[4], &lon, why)) return false;
            } else {
                // The two-point form: the same line as a centre and an azimuth.
                double p[4];
                for (int i = 0; i < 4; ++i)
                    if (!degrees(P[8 + i], &p[i], why)) return false;
                double lonc = 0.0, az = 0.0;
                // Works in radians on the figure's real axes, because the azimuth through two
                // points depends on the ellipsoid. Results return in radians and are turned back
                // to degrees below.
                if (!gctp_hotine_centre(fig.a, fig.b, lat * GCTP_D2R, p[0] * GCTP_D2R,
                                        p[1] * GCTP_D2R, p[2] * GCTP_D2R, p[3] * GCTP_D2R, &lonc,
                                        &az)) {
                    *why = "centre line points the engine refuses";
                    return false;
                }
                lon = lonc * GCTP_R2D;
                azimuth = az * GCTP_R2D;
            }
            m->angle(ProjCenterLatGeoKey, lat, "centre latitude");
            m->angle(ProjCenterLongGeoKey, lon, "centre longitude");
            m->angle(ProjAzimuthAngleGeoKey, azimuth, "azimuth");
            // Rectified grid angle and azimuth are the same value, as the engine supplies a single
            // angle for both.
            m->angle(ProjRectifiedGridAngleGeoKey, azimuth, "rectified grid angle");
            m->ratio(ProjScaleAtCenterGeoKey, P[2], "scale factor");
            m->offsets(ProjFalseEastingGeoKey, P[6], ProjFalseNorthingGeoKey, P[7]);
            return true;
        }
        case GEOTIFF_NONE:
            break;
    }
    // The engine scales Robinson's table its own way; GeoTIFF's Robinson
    // would put every point elsewhere.
    *why = code == ROBIN ? "no GeoTIFF method computes the engine's Robinson"
                         : "GeoTIFF has no method for this projection";
    return false;
}

// The figure the engine projects a code on: the datum's axes for the
// ellipsoidal projections, the sphere radius for the others.
Figure engine_figure(long code, long datum, const double* P) {
    // One call yields both axes and the sphere radius; the projection's table entry decides which
    // is used. A code without an entry falls to the sphere.
    double a = 0.0, b = 0.0, r = 0.0;
    sphdz(datum, P, &a, &b, &r);
    const GctpProjection* proj = gctp_projection(code);
    if (proj && proj->figure == GctpFigure::ellipsoid) return {a, b};
    return {r, r};
}

// Projected system: user-defined keys for the method on the figure, or an
// EPSG code.
void projected_keys(Builder& k, const Method& m, long datum, Figure fig, const LinearUnit& unit,
                    const std::string& name, std::string* citation) {
    k.code(GTModelTypeGeoKey, ModelTypeProjected);
    k.code(GTRasterTypeGeoKey, RasterPixelIsArea);
    k.code(ProjectedCSTypeGeoKey, kUserDefined);
    std::string geog;
    // The code returned is not needed, since the projected system is user-defined either way.
    // Called before the parameter loop, it puts the figure's axes, if written, ahead of the
    // parameters in the doubles tag.
    geographic_keys(k, datum, fig, &geog);
    *citation = name + m.text + geog + ", " + unit.name;
    k.text(PCSCitationGeoKey, *citation);
    k.code(ProjectionGeoKey, kUserDefined);
    k.code(ProjCoordTransGeoKey, m.ct);
    // This unit and the division in the loop below belong together: a distance stored in another
    // unit than the one named here would misplace the grid.
    k.code(ProjLinearUnitsGeoKey, unit.epsg);
    for (const Method::Param& p : m.params)
        k.number(p.key, p.distance ? p.value / unit.metres : p.value);
}

// UTM zone of the output; 0 when the engine takes it from the first point.
long utm_zone(const GridSystem& out) {
    if (out.zone != 0) return out.zone;
    double lon = 0.0, lat = 0.0;
    if (out.params[0] == 0.0 || !degrees(out.params[0], &lon) || !degrees(out.params[1], &lat))
        return 0;
    const long zone = calc_utm_zone(lon);
    return lat < 0.0 ? -zone : zone;
}

bool utm_keys(Builder& k, const GridSystem& out, std::string* citation, std::string* why) {
    const long zone = utm_zone(out);
    LinearUnit unit;
    if (zone == 0) {
        *why = "zone taken from the first point converted";
        return false;
    }
    if (std::labs(zone) > 60) {
        *why = "zone " + std::to_string(zone);
        return false;
    }
    if (!linear_unit(out.units, &unit)) {
        *why = "unit code " + std::to_string(out.units);
        return false;
    }
    const Figure fig = engine_figure(UTM, out.datum, out.params);
    const long z = std::labs(zone);
    const bool north = zone > 0;
    // EPSG's UTM systems of these datums, which exist only in metres.
    GeoDescription probe;
    Builder scratch(&probe);
    std::string ignored;
    const int gcs = geographic_keys(scratch, out.datum, fig, &ignored);
    int pcs = 0;
    if (unit.epsg == kMetre) {
        if (gcs == kGcsWgs84) pcs = (north ? 32600 : 32700) + static_cast<int>(z);
        if (gcs == kGcsNad83 && north && z <= 23) pcs = 26900 + static_cast<int>(z);
        if (gcs == kGcsNad27 && north && z <= 22) pcs = 26700 + static_cast<int>(z);
    }
    const std::string hemisphere = north ? "N" : "S";
    if (pcs != 0) {
        *citation = "UTM zone " + std::to_string(z) + hemisphere + ignored + ", metres";
        k.code(GTModelTypeGeoKey, ModelTypeProjected);
        k.code(GTRasterTypeGeoKey, RasterPixelIsArea);
        k.code(ProjectedCSTypeGeoKey, pcs);
        k.text(PCSCitationGeoKey, *citation);
        k.code(ProjLinearUnitsGeoKey, kMetre);
        return true;
    }
    Method m;
    m.ct = GEOTIFF_TRANSVERSE_MERCATOR;
    m.angle(ProjNatOriginLatGeoKey, 0.0, "latitude of origin");
    m.angle(ProjNatOriginLongGeoKey, 6.0 * static_cast<double>(z) - 183.0, "central meridian");
    m.ratio(ProjScaleAtNatOriginGeoKey, 0.9996, "scale factor");
    m.offsets(ProjFalseEastingGeoKey, 500000.0, ProjFalseNorthingGeoKey, north ? 0.0 : 10000000.0);
    projected_keys(k, m, out.datum, fig, unit,
                   "UTM zone " + std::to_string(z) + hemisphere + " (Transverse Mercator)",
                   citation);
    return true;
}

// State Plane: the zone's own projection and parameters from our tables.
bool state_plane_keys(Builder& k, const GridSystem& out, std::string* citation,
                      std::string* why) {
    const int nad = out.datum == 0 || out.datum == DATUM_NAD27  ? 27
                    : out.datum == 8 || out.datum == DATUM_NAD83 ? 83
                                                                 : 0;
    LinearUnit unit;
    if (nad == 0) {
        *why = "State Plane on datum " + std::to_string(out.datum);
        return false;
    }
    if (!linear_unit(out.units, &unit)) {
        *why = "unit code " + std::to_string(out.units);
        return false;
    }
    int count = 0;
    const StplnRecord* table = stpln_table(nad, &count);
    const StplnRecord* zone = nullptr;
    for (int i = 0; table && i < count; ++i)
        if (table[i].zone == out.zone && table[i].proj != 0) zone = &table[i];
    if (!zone) {
        *why = "no zone " + std::to_string(out.zone) + " on NAD" + std::to_string(nad);
        return false;
    }
    double P[GCTP_NPARMS] = {};
    const long code = stpln_zone_system(*zone, P);
    if (code == 0) {
        *why = "zone projection type " + std::to_string(zone->proj);
        return false;
    }
    const Figure fig{zone->a, zone->a * std::sqrt(1.0 - zone->es)};
    Method m;
    if (!method_for(code, P, fig, &m, why)) return false;
    std::string name = "State Plane NAD" + std::to_string(nad) + " zone " +
                       std::to_string(out.zone) + " " + zone->state;
    std::string zname = zone->zone_name;
    while (!zname.empty() && zname.back() == ' ') zname.pop_back();
    if (!zname.empty() && zname != "---") name += " " + zname;
    projected_keys(k, m, out.datum, fig, unit, name + " (" + gctp_proj_name(code) + ")",
                   citation);
    return true;
}

std::string parameter_list(const double* P) {
    std::string s = "engine parameters (angles packed DDDMMMSSS.SS)";
    for (int i = 0; i < GCTP_NPARMS; ++i) {
        s += ' ';
        s += num(P[i]);
    }
    return s;
}

// The engine system in words: its projection (and why GeoTIFF cannot name
// it, when it cannot), zone, parameters, unit and datum.
std::string described_system(const GridSystem& out, const std::string& why = "") {
    std::string name = gctp_proj_name(out.projcode);
    if (name.empty()) name = "projection code " + std::to_string(out.projcode);
    std::string text = why.empty() ? name : name + " (" + why + ")";
    if (out.projcode == UTM || out.projcode == SPCS || out.projcode == SPECIALS)
        text += ", zone " + std::to_string(out.zone);
    return text + ", " + parameter_list(out.params) + ", unit " + gctp_unit_name(out.units) +
           ", datum " + datum_name(out.datum);
}

}  // namespace

GeoDescription describe_geotiff(const Grid& grid, int epsg) {
    const GridSystem& out = grid.system;
    GeoDescription d;
    if (grid.ysize < 0.0) {
        d.scale = {grid.xsize, -grid.ysize, 0.0};
        d.tie = {0.0, 0.0, 0.0, grid.ulx - 0.5 * grid.xsize, grid.uly - 0.5 * grid.ysize, 0.0};
    } else {
        // y grows downwards: only a full transformation says so.
        d.transform = {grid.xsize, 0.0, 0.0, grid.ulx - 0.5 * grid.xsize,
                       0.0, grid.ysize, 0.0, grid.uly - 0.5 * grid.ysize,
                       0.0, 0.0, 0.0, 0.0,
                       0.0, 0.0, 0.0, 1.0};
    }
    Builder k(&d);
    std::string why;
    std::string citation;
    const bool known_datum = datum_record(out.datum) != nullptr;
    if (!known_datum) {
        why = "datum code " + std::to_string(out.datum);
    } else if (out.projcode == GEO) {
        if (out.units == DEGREE) {
            double a = 0.0, b = 0.0, r = 0.0;
            sphdz(out.datum, out.params, &a, &b, &r);
            k.code(GTModelTypeGeoKey, ModelTypeGeographic);
            k.code(GTRasterTypeGeoKey, RasterPixelIsArea);
            geographic_keys(k, out.datum, {a, b}, &citation);
            citation = "Geographic, degrees" + citation;
            d.crs = true;
        } else {
            why = "geographic in unit code " + std::to_string(out.units);
        }
    } else if (out.projcode == UTM) {
        d.crs = utm_keys(k, out, &citation, &why);
    } else if (out.projcode == SPCS) {
        d.crs = state_plane_keys(k, out, &citation, &why);
    } else {
        long code = out.projcode;
        const double* P = out.params;
        long figure_datum = out.datum;
        std::string name = gctp_proj_name(code);
        if (code == SPECIALS) {
            // The engine takes the special's index from parameter 0 and
            // projects on the special's own datum.
            const double idx = out.params[0];
            const GctpSpecial* s = idx > -1.0 && idx < GCTP_NUM_SPECIALS
                                       ? gctp_special(static_cast<long>(idx))
                                       : nullptr;
            if (s) {
                code = s->proj;
                P = s->parm;
                figure_datum = s->datum;
                name = std::string(s->name) + " (" + gctp_proj_name(code) + ")";
            }
        }
        LinearUnit unit;
        Method m;
        const Figure fig = engine_figure(code, figure_datum, P);
        if (code == SPECIALS) {
            why = "special zone index " + num(out.params[0]);
        } else if (!linear_unit(out.units, &unit)) {
            why = "unit code " + std::to_string(out.units);
        } else if (method_for(code, P, fig, &m, &why)) {
            projected_keys(k, m, out.datum, fig, unit, name, &citation);
            d.crs = true;
        }
    }
    LinearUnit unit;
    const bool geographic = out.projcode == GEO && out.units == DEGREE;
    const bool coded = epsg > 0 && epsg < kUserDefined && known_datum &&
                       (geographic || linear_unit(out.units, &unit));
    if (coded) {
        // The code names the system; the citations still describe it, the
        // way the engine computes it.
        if (!d.crs) citation = described_system(out);
        d.keys.clear();
        k.code(GTModelTypeGeoKey, geographic ? ModelTypeGeographic : ModelTypeProjected);
        k.code(GTRasterTypeGeoKey, RasterPixelIsArea);
        if (geographic) {
            k.code(GeographicTypeGeoKey, epsg);
            k.code(GeogAngularUnitsGeoKey, kDegree);
        } else {
            k.code(ProjectedCSTypeGeoKey, epsg);
            k.text(PCSCitationGeoKey, citation);
            k.code(ProjLinearUnitsGeoKey, unit.epsg);
        }
        d.crs = true;
    } else if (!d.crs) {
        // Position only: a reader must not take these coordinates for
        // latitude and longitude, so no model type or system is claimed.
        d.keys.clear();
        k.code(GTRasterTypeGeoKey, RasterPixelIsArea);
        citation = described_system(out, why);
    }
    d.citation = "Vorenza: " + citation;
    for (char& c : d.citation)
        if (c == '|') c = '/';  // GeoTIFF's ASCII separator
    k.text(GTCitationGeoKey, d.citation);
    return d;
}

namespace {

constexpr uint16_t kGeoPixelScaleTag = 33550;
constexpr uint16_t kGeoTiePointsTag = 33922;
constexpr uint16_t kGeoTransformationTag = 34264;
constexpr uint16_t kGeoKeyDirectoryTag = 34735;
// Above 32767, so it needs an unsigned 16-bit type; this and the ASCII tag's number are also
// stored inside the directory as the place of a value.
constexpr uint16_t kGeoDoubleParamsTag = 34736;
constexpr uint16_t kGeoAsciiParamsTag = 34737;

// The GeoTIFF tags, which libtiff does not know by itself.
const TIFFFieldInfo kGeoTiffFields[] = {
    {kGeoPixelScaleTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoPixelScale")},
    {kGeoTiePointsTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("GeoTiePoints")},
    {kGeoTransformationTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoTransformationMatrix")},
    {kGeoKeyDirectoryTag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoKeyDirectory")},
    {kGeoDoubleParamsTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
     const_cast<char*>("GeoDoubleParams")},
    {kGeoAsciiParamsTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
     const_cast<char*>("GeoASCIIParams")},
};

}  // namespace

int write_geotiff_keys(TIFF* tif, const Grid* out, int epsg, const Context* context) {
    if (!tif || !out) return -1;
    for (const TIFFFieldInfo& f : kGeoTiffFields) {
        if (!TIFFFindField(tif, f.field_tag, TIFF_ANY) && TIFFMergeFieldInfo(tif, &f, 1) != 0) {
            if (context) context->error("unable to write GeoTIFF keys");
            return -1;
        }
    }
    const GeoDescription d = describe_geotiff(*out, epsg);
    bool ok = true;
    if (d.transform[15] != 0.0) {
        ok = TIFFSetField(tif, kGeoTransformationTag, 16, d.transform.data()) == 1;
    } else {
        ok = TIFFSetField(tif, kGeoTiePointsTag, 6, d.tie.data()) == 1 &&
             TIFFSetField(tif, kGeoPixelScaleTag, 3, d.scale.data()) == 1;
    }
    // The key directory: a header (version 1, revision 1.0, key count), then
    // four shorts a key in ascending key order: the key, where its value is
    // (0: the next short itself, else the tag holding it), its count and
    // the value or its place. Doubles go to their own tag in the order the
    // keys were given, texts to the ASCII tag in key order, each ended by
    // '|' (the layout earlier versions wrote through libgeotiff). A key given
    // again keeps its place and takes the last value.
    std::map<int, const GeoKeyEntry*> keys;
    std::map<int, uint16_t> double_at;
    std::vector<double> doubles;
    for (const GeoKeyEntry& e : d.keys) {
        keys[e.key] = &e;
        if (e.kind != GeoKeyEntry::Double) continue;
        const auto place = static_cast<uint16_t>(doubles.size());
        const auto [at, added] = double_at.try_emplace(e.key, place);
        if (added)
            doubles.push_back(e.value);
        else
            doubles[at->second] = e.value;
    }
    std::vector<uint16_t> directory = {1, 1, 0, static_cast<uint16_t>(keys.size())};
    std::string ascii;
    for (const auto& [key, e] : keys) {
        const auto id = static_cast<uint16_t>(key);
        switch (e->kind) {
            case GeoKeyEntry::Short:
                directory.insert(directory.end(), {id, 0, 1, static_cast<uint16_t>(e->code)});
                break;
            case GeoKeyEntry::Double:
                directory.insert(directory.end(), {id, kGeoDoubleParamsTag, 1, double_at[key]});
                break;
            case GeoKeyEntry::Ascii:
                directory.insert(directory.end(),
                                 {id, kGeoAsciiParamsTag, static_cast<uint16_t>(e->text.size() + 1),
                                  static_cast<uint16_t>(ascii.size())});
                ascii += e->text + '|';
                break;
        }
    }
    ok = ok && TIFFSetField(tif, kGeoKeyDirectoryTag, static_cast<uint32_t>(directory.size()),
                            directory.data()) == 1;
    if (ok && !doubles.empty())
        ok = TIFFSetField(tif, kGeoDoubleParamsTag, static_cast<uint32_t>(doubles.size()),
                          doubles.data()) == 1;
    if (ok && !ascii.empty()) ok = TIFFSetField(tif, kGeoAsciiParamsTag, ascii.c_str()) == 1;
    if (!ok) {
        if (context) context->error("unable to write GeoTIFF keys");
        return -1;
    }
    return 0;
}
