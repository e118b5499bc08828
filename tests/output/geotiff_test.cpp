// GeoTIFF keys of converted real charts as GDAL and PROJ read them: the
// coordinate system GDAL finds must put every point where our engine puts it,
// projections GeoTIFF cannot describe carry no system at all, and gdalwarp
// places a UTM output on WGS 84 by its keys alone.
#include <gtest/gtest.h>
#include <proj.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "datum/datum.h"
#include "driver/loop_support.h"
#include "gctp/gctp.h"
#include "output/output.h"
#include "output/sinks.h"
#include "reproject/context.h"

namespace {

using namespace looptest;

// Pi / 180. ground uses it twice, to turn a latitude into radians for the cosine and to get the
// length of one degree along the equator.
constexpr double D2R = 0.017453292519943295;

std::string chart_path(const std::string& name) { return vt::shared_dir() + "/charts/" + name; }

// Strips whitespace from both ends, and a string of nothing but whitespace comes back empty. The
// casts matter because std::isspace is undefined for negative char values, which bytes above 127
// can be.
std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}

// Asks gdalsrsinfo for the system of a raster in one output format, such as proj4, epsg or wkt2.
// What comes back is standard output without surrounding whitespace; the exit status is not passed
// on, so callers judge the text alone.
std::string srsinfo(const std::string& format, const std::string& path) {
    vt::RunResult r = vt::run_program({"/usr/bin/gdalsrsinfo", "-o", format, path});
    return trim(r.out);
}

// The rows through the TIFF sink, as a conversion writes them.
int write_tiff(const ::Grid& grid, const std::string& path, const std::vector<unsigned char>& pixels) {
    // Goes through the sink in its required order: open with the request, rows from the top down,
    // then finish. The first nonzero status stops the rows and skips finish, and becomes the
    // result, so 0 means the whole file was written. The caller must supply nrows * ncols bytes,
    // one byte per pixel, with no padding between rows.
    std::unique_ptr<RasterSink> sink = sink_format("tiff")->make();
    Context context;
    SinkRequest request;
    request.grid = &grid;
    request.name = path;
    request.context = &context;
    int status = sink->open(request) == SinkOpen::opened ? 0 : -1;
    for (int r = 0; status == 0 && r < grid.nrows; ++r)
        status = sink->write_row(r, pixels.data() + static_cast<size_t>(r) * grid.ncols);
    if (status == 0) status = sink->finish();
    return status;
}

// PROJ's conversion between a projected system, given as GDAL's PROJ.4 text,
// and its own geographic system: longitude and latitude in degrees.
class Proj {
public:
    // Builds the transformation from the projected system to the geographic system it is based on.
    // As both share one datum, no datum shift can hide in the comparison. If a step fails, the
    // later ones are skipped and pj_ stays null, which ok() reports.
    explicit Proj(const std::string& definition) : ctx_(proj_context_create()) {
        // With +type=crs PROJ reads the text as a coordinate reference system; without it the same
        // text would describe a bare projection operation, which has no geodetic system to ask
        // for.
        PJ* crs = proj_create(ctx_, (definition + " +type=crs").c_str());
        PJ* geog = crs ? proj_crs_get_geodetic_crs(ctx_, crs) : nullptr;
        PJ* op = geog ? proj_create_crs_to_crs_from_pj(ctx_, crs, geog, nullptr, nullptr) : nullptr;
        // Normalizing fixes the axis order to longitude, latitude and easting, northing, whatever
        // order the systems declare. It returns a new object, so op is still ours to destroy
        // below.
        if (op) pj_ = proj_normalize_for_visualization(ctx_, op);
        for (PJ* p : {crs, geog, op})
            if (p) proj_destroy(p);
    }
    // The transformation belongs to the context, so it has to go first.
    ~Proj() {
        if (pj_) proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    // A copy would hold the same two PROJ handles, and both destructors would destroy them.
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
    bool ok() const { return pj_ != nullptr; }
    // The transformation was created from projected to geographic, so PROJ's forward direction is
    // the inverse projection here. x and y are in the system's own unit, feet for a system in
    // feet, and the results are in degrees. Call it only when ok() is true.
    void inverse(double x, double y, double* lon, double* lat) const {
        PJ_COORD c = proj_trans(pj_, PJ_FWD, proj_coord(x, y, 0, 0));
        *lon = c.xy.x;
        *lat = c.xy.y;
    }
    // The opposite way through the same transformation, hence PJ_INV: degrees in, the system's own
    // linear unit out.
    void forward(double lon, double lat, double* x, double* y) const {
        PJ_COORD c = proj_trans(pj_, PJ_INV, proj_coord(lon, lat, 0, 0));
        *x = c.xy.x;
        *y = c.xy.y;
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_ = nullptr;
};

struct TifGrid {
    int width = 0, height = 0;
    // A world file places the centre of the upper left pixel, so ulx and uly are a pixel centre
    // and not the corner of the raster. ysize is negative when rows run southwards.
    double xsize = 0, ysize = 0, ulx = 0, uly = 0;  // as the world file has them
};

// Combines two sources: the position and pixel size from the world file, whose name is the TIFF's
// plus a "w" (out.tifw), and the dimensions from the TIFF tags. If the TIFF cannot be opened, the
// failure is recorded and width and height stay 0.
TifGrid read_grid(const std::string& tif) {
    TifGrid g;
    // The six numbers of a world file come in the order x size, two rotation terms, y size, x and
    // y of the first pixel centre. The rotation terms are read only to step over them.
    std::istringstream in(vt::read_file(tif + "w"));
    double skip;
    in >> g.xsize >> skip >> skip >> g.ysize >> g.ulx >> g.uly;
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so work only in
    // functions returning void. The same holds for ours and read_warped.
    EXPECT_NE(t, nullptr) << tif;
    if (!t) return g;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    g.width = static_cast<int>(w);
    g.height = static_cast<int>(h);
    TIFFClose(t);
    return g;
}

struct Point {
    double x, y;
};

// Writes a system as vorenza-transform takes it for -s and -t: projection code, zone, unit code,
// datum code, then the GCTP_NPARMS parameters, separated by spaces. params must therefore point to
// at least GCTP_NPARMS values.
std::string system_text(long code, long zone, long units, long datum, const double* params) {
    std::string s = std::to_string(code) + " " + std::to_string(zone) + " " +
                    std::to_string(units) + " " + std::to_string(datum);
    for (int i = 0; i < GCTP_NPARMS; ++i) {
        char buf[40];
        // 17 significant digits bring a double back exactly, so the tool computes with the very
        // parameters of the conversion. The longest such number has 24 characters, which leaves
        // room in the buffer.
        std::snprintf(buf, sizeof buf, " %.17g", params[i]);
        s += buf;
    }
    return s;
}

// Our engine through vorenza-transform; every status must be 0.
std::vector<Point> ours(const std::string& from, const std::string& to,
                        const std::vector<Point>& in) {
    // The points go to the tool's standard input, one per line, and come back in the same order as
    // x, y and a status. Results can thus be matched to the input by index.
    std::string text;
    for (const Point& p : in) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "%.17g %.17g\n", p.x, p.y);
        text += buf;
    }
    vt::RunResult r = vt::run_program({vt::tool_bin("vorenza-transform"), "-s", from, "-t", to}, text);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Point> out;
    std::istringstream lines(r.out);
    Point p;
    long status;
    while (lines >> p.x >> p.y >> status) {
        EXPECT_EQ(status, 0) << from;
        out.push_back(p);
    }
    // A short result is recorded here but does not end the calling test, so callers assert the
    // size again before they index the result.
    EXPECT_EQ(out.size(), in.size()) << r.out;
    return out;
}

// Metres on the ground between two positions in degrees.
double ground(double lon1, double lat1, double lon2, double lat2) {
    // Metres in one degree on a sphere of WGS 84's equatorial radius, about 111319.5. The flat
    // formula shrinks longitude by the cosine of the first latitude, which is accurate enough for
    // the tiny distances compared here: 1e-8 degrees of latitude is about 1.1 mm.
    const double m = 6378137.0 * D2R;
    return std::hypot((lon1 - lon2) * m * std::cos(lat1 * D2R), (lat1 - lat2) * m);
}

// One target system and what GDAL should make of it. Angles and numbers are kept apart because the
// engine takes angles in packed degrees, minutes and seconds: the test sends angles through
// deg2pak and stores numbers unchanged. Parameter indices count from 0.
struct CrsCase {
    const char* name;
    const char* chart;
    long code, zone, units, datum;
    std::vector<std::pair<int, double>> angles;   // parameter index, decimal degrees
    std::vector<std::pair<int, double>> numbers;  // parameter index, plain value
    const char* expect;  // in GDAL's PROJ.4 text
    const char* epsg;    // GDAL's EPSG code, "" for a user-defined system
    // PROJ's inverse of the ellipsoidal Lambert azimuthal projection takes
    // the latitude from a truncated series, 1.4 mm off at 29 degrees.
    double inverse_tolerance = 1e-3;
};

// The US survey foot is 1200/3937 m and the international foot exactly 0.3048 m. Any other unit
// code gives 1, so the result means something for linear units only. With it a 60 m pixel becomes
// about 196.85 US survey feet.
double metres_per_unit(long units) {
    return units == FEET ? 0.3048006096012192 : units == INT_FEET ? 0.3048 : 1.0;
}

class ConvertedCrs : public testing::TestWithParam<CrsCase> {};

// Converts a chart into the system of the case, lets GDAL turn the file's keys into PROJ.4 text,
// and gives that text to PROJ. PROJ and our engine then transform the same points, so a wrong key,
// parameter or unit shows up as a distance on the ground. Without the chart or GDAL the case is
// skipped, not failed.
TEST_P(ConvertedCrs, GdalReadsTheSystemOurEngineComputes) {
    const CrsCase& c = GetParam();
    const std::string chart = chart_path(c.chart);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    LoopRun run("tiff", c.zone);
    run.proj.projcode = c.code;
    run.proj.units = c.units;
    run.proj.datum = c.datum;
    // Parameters that neither list mentions keep the value LoopRun gave them.
    for (auto [i, v] : c.angles) run.proj.params[i] = deg2pak(v);
    for (auto [i, v] : c.numbers) run.proj.params[i] = v;
    // a coarse grid keeps the run short; only positions are compared
    run.opts.pixel_size = c.code == GEO ? 0.0005 : 60.0 / metres_per_unit(c.units);
    const std::string tif = dir.file("out.tif");
    ASSERT_EQ(run.run({chart}, tif), 0) << run.err.substr(0, 2000);

    const std::string proj4 = srsinfo("proj4", tif);
    // A substring is enough: GDAL may add further terms, and expected decimals such as 29.66666
    // are cut short on purpose of matching any further digits.
    EXPECT_NE(proj4.find(c.expect), std::string::npos) << proj4;
    if (*c.epsg) {
        EXPECT_NE(srsinfo("epsg", tif).find(c.epsg), std::string::npos);
    }

    const TifGrid g = read_grid(tif);
    // The six samples along each axis must lie well apart. With the smallest accepted width, 21,
    // they fall on columns 0, 4, 8, 12, 16 and 20.
    ASSERT_GT(g.width, 20);
    ASSERT_GT(g.height, 20);
    // a 6 x 6 grid of pixel centres across the chart
    std::vector<Point> grid;
    // i = 5 gives width - 1, the last column, and i = 0 the first. No half pixel is added because
    // ulx and uly are already a pixel centre.
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i)
            grid.push_back({g.ulx + g.xsize * (i * (g.width - 1) / 5.0),
                            g.uly + g.ysize * (j * (g.height - 1) / 5.0)});
    const double* P = run.proj.params;
    const std::string sys = system_text(c.code, c.zone, c.units, c.datum, P);
    // The geographic side uses the same datum code as the projected one, so our engine applies no
    // datum shift either and its result is comparable with PROJ's.
    const std::string geo = system_text(GEO, 0, DEGREE, c.datum, P);
    // For a geographic output the checks end here, with GDAL's text, the EPSG code and the size of
    // the grid already tested.
    if (c.code == GEO) return;  // the grid is longitude and latitude already

    std::vector<Point> geo_ours = ours(sys, geo, grid);
    ASSERT_EQ(geo_ours.size(), grid.size());
    Proj proj(proj4);
    // Fatal, since inverse and forward need the transformation.
    ASSERT_TRUE(proj.ok()) << proj4;
    // Forward differences come out in the system's unit and need this factor to become metres;
    // inverse differences are degrees, which ground converts itself.
    const double unit = metres_per_unit(c.units);
    double worst_inverse = 0, worst_forward = 0;
    for (size_t k = 0; k < grid.size(); ++k) {
        double lon, lat, x, y;
        proj.inverse(grid[k].x, grid[k].y, &lon, &lat);
        worst_inverse = std::max(worst_inverse, ground(lon, lat, geo_ours[k].x, geo_ours[k].y));
        // Starts from our engine's longitude and latitude, not from PROJ's own inverse just above.
        // Feeding PROJ its own result would only show that PROJ agrees with itself.
        proj.forward(geo_ours[k].x, geo_ours[k].y, &x, &y);
        worst_forward = std::max(worst_forward, std::hypot(x - grid[k].x, y - grid[k].y) * unit);
    }
    // Only the inverse has a tolerance per case; the forward direction must stay within 1 mm for
    // every projection.
    EXPECT_LT(worst_inverse, c.inverse_tolerance) << proj4;
    EXPECT_LT(worst_forward, 1e-3) << proj4;
    RecordProperty("worst_metres", std::to_string(std::max(worst_inverse, worst_forward)));
}

constexpr const char* kSmall = "11361_2.KAP";  // Southwest Pass, Louisiana

// Each row gives name, chart, projection, zone, unit, datum, angles, numbers, expected text and
// EPSG code. Zone 62 stands in rows whose projection has no zones, and a negative UTM zone means
// the southern hemisphere. UTM in feet is expected as a plain transverse Mercator with zone 16's
// central meridian, 16 * 6 - 183 = -87. Parameter 8 set to 1 selects two standard parallels for
// the equidistant conic, and parameter 12 set to 1 the azimuth form of the Hotine projection.
INSTANTIATE_TEST_SUITE_P(
    Projections, ConvertedCrs,
    testing::Values(
        CrsCase{"GeographicWgs84", kSmall, GEO, 62, DEGREE, 12, {}, {}, "+proj=longlat +datum=WGS84", "EPSG:4326"},
        CrsCase{"GeographicNad27", kSmall, GEO, 62, DEGREE, 100, {}, {}, "+proj=longlat +datum=NAD27", "EPSG:4267"},
        CrsCase{"GeographicNad83", kSmall, GEO, 62, DEGREE, 99, {}, {}, "+proj=longlat +datum=NAD83", "EPSG:4269"},
        CrsCase{"GeographicTokyo", kSmall, GEO, 62, DEGREE, 132, {}, {}, "+proj=longlat +a=6377397.155 +rf=299.15281", ""},
        CrsCase{"UtmWgs84", kSmall, UTM, 16, METER, 12, {}, {}, "+proj=utm +zone=16 +datum=WGS84", "EPSG:32616"},
        CrsCase{"UtmWgs84South", kSmall, UTM, -16, METER, 137, {}, {}, "+proj=utm +zone=16 +south +datum=WGS84", "EPSG:32716"},
        CrsCase{"UtmNad83", kSmall, UTM, 16, METER, 99, {}, {}, "+proj=utm +zone=16 +datum=NAD83", "EPSG:26916"},
        CrsCase{"UtmNad27", kSmall, UTM, 16, METER, 100, {}, {}, "+proj=utm +zone=16 +datum=NAD27", "EPSG:26716"},
        CrsCase{"UtmNad27Feet", kSmall, UTM, 16, FEET, 100, {}, {}, "+proj=tmerc +lat_0=0 +lon_0=-87 +k=0.9996 +x_0=500000 +y_0=0 +datum=NAD27 +units=us-ft", ""},
        CrsCase{"UtmTokyo", kSmall, UTM, 16, METER, 132, {}, {}, "+proj=utm +zone=16 +a=6377397.155", ""},
        CrsCase{"Albers", kSmall, ALBERS, 62, METER, 12, {{2, 28.5}, {3, 29.5}, {4, -89.4}, {5, 28}}, {{6, 1000}, {7, -2000}}, "+proj=aea", ""},
        CrsCase{"LambertConformalConic", kSmall, LAMCC, 62, INT_FEET, 12, {{2, 28.5}, {3, 29.5}, {4, -89.4}, {5, 28}}, {{6, 300000}}, "+proj=lcc", ""},
        CrsCase{"Mercator", kSmall, MERCAT, 62, METER, 99, {{4, -89.4}, {5, 29}}, {{6, 100}, {7, 200}}, "+proj=merc +lat_ts=29", ""},
        CrsCase{"PolarStereographic", kSmall, PS, 62, METER, 12, {{4, -89.4}, {5, 60}}, {}, "+proj=stere +lat_0=90 +lat_ts=60", ""},
        CrsCase{"PolarStereographicSouth", kSmall, PS, 62, METER, 12, {{4, -89.4}, {5, -71}}, {}, "+proj=stere +lat_0=-90 +lat_ts=-71", ""},
        CrsCase{"Polyconic", kSmall, POLYC, 62, FEET, 100, {{4, -89.4}, {5, 29}}, {}, "+proj=poly", ""},
        CrsCase{"EquidistantConicOneParallel", kSmall, EQUIDC, 62, METER, 12, {{2, 29}, {4, -89.4}, {5, 28}}, {}, "+proj=eqdc", ""},
        CrsCase{"EquidistantConicTwoParallels", kSmall, EQUIDC, 62, METER, 12, {{2, 28.5}, {3, 29.5}, {4, -89.4}, {5, 28}}, {{8, 1}}, "+proj=eqdc", ""},
        CrsCase{"TransverseMercator", kSmall, TM, 62, FEET, 12, {{4, -89.4}, {5, 28}}, {{2, 0.9999}, {6, 200000}}, "+proj=tmerc", ""},
        CrsCase{"Stereographic", kSmall, STEREO, 62, METER, 12, {{4, -89.4}, {5, 29}}, {}, "+proj=stere +lat_0=29", ""},
        CrsCase{"LambertAzimuthal", kSmall, LAMAZ, 62, METER, 12, {{4, -89.4}, {5, 29}}, {}, "+proj=laea", ""},
        CrsCase{"LambertAzimuthalEllipsoid", kSmall, LAEA, 62, METER, 99, {{4, -89.4}, {5, 29}}, {{6, 1000}, {7, 2000}}, "+proj=laea +lat_0=29 +lon_0=-89.4 +x_0=1000 +y_0=2000 +datum=NAD83", "", 2e-3},
        CrsCase{"LambertAzimuthalEllipsoidNorthPole", kSmall, LAEA, 62, METER, 12, {{4, -100}, {5, 90}}, {}, "+proj=laea +lat_0=90 +lon_0=-100 +x_0=0 +y_0=0 +datum=WGS84", "", 2e-3},
        CrsCase{"AzimuthalEquidistant", kSmall, AZMEQD, 62, METER, 12, {{4, -89.4}, {5, 29}}, {}, "+proj=aeqd", ""},
        CrsCase{"Gnomonic", kSmall, GNOMON, 62, METER, 12, {{4, -89.4}, {5, 29}}, {}, "+proj=gnom", ""},
        CrsCase{"Orthographic", kSmall, ORTHO, 62, METER, 12, {{4, -89.4}, {5, 29}}, {}, "+proj=ortho", ""},
        CrsCase{"Sinusoidal", kSmall, SNSOID, 62, METER, 12, {{4, -89.4}}, {}, "+proj=sinu", ""},
        CrsCase{"Equirectangular", kSmall, EQRECT, 62, METER, 12, {{4, -89.4}, {5, 29}}, {}, "+proj=eqc +lat_ts=29", ""},
        CrsCase{"Miller", kSmall, MILLER, 62, METER, 12, {{4, -89.4}}, {}, "+proj=mill", ""},
        CrsCase{"VanDerGrinten", kSmall, VGRINT, 62, METER, 12, {{4, -89.4}}, {}, "+proj=vandg", ""},
        CrsCase{"HotineAzimuth", kSmall, HOM, 62, METER, 12, {{3, -45}, {4, -89.4}, {5, 29}}, {{2, 0.9999}, {12, 1}}, "+proj=omerc +no_uoff", ""},
        CrsCase{"HotineTwoPoints", kSmall, HOM, 62, METER, 12, {{5, 29}, {8, -90}, {9, 28}, {10, -89}, {11, 30}}, {{2, 0.9999}}, "+proj=omerc +no_uoff", ""},
        // State Plane: every projection kind on both datums, feet and metres
        CrsCase{"StatePlaneTmNad27Feet", kSmall, SPCS, 2301, FEET, 100, {}, {}, "+proj=tmerc +lat_0=29.66666", ""},
        CrsCase{"StatePlaneTmNad27Metres", kSmall, SPCS, 2301, METER, 100, {}, {}, "+proj=tmerc", ""},
        CrsCase{"StatePlaneTmNad83Feet", kSmall, SPCS, 2301, FEET, 99, {}, {}, "+proj=tmerc", ""},
        CrsCase{"StatePlaneTmNad83Metres", kSmall, SPCS, 2301, METER, 99, {}, {}, "+proj=tmerc +lat_0=29.5 +lon_0=-88.83333", ""},
        CrsCase{"StatePlaneLccNad27Feet", kSmall, SPCS, 1702, FEET, 100, {}, {}, "+proj=lcc +lat_0=28.66666", ""},
        CrsCase{"StatePlaneLccNad27Metres", kSmall, SPCS, 1702, METER, 100, {}, {}, "+proj=lcc", ""},
        CrsCase{"StatePlaneLccNad83Feet", kSmall, SPCS, 1702, FEET, 99, {}, {}, "+proj=lcc", ""},
        CrsCase{"StatePlaneLccNad83Metres", kSmall, SPCS, 1702, METER, 99, {}, {}, "+proj=lcc +lat_0=28.5", ""},
        CrsCase{"StatePlaneLccMichiganNad27", kSmall, SPCS, 2111, FEET, 100, {}, {}, "+a=6378450.047", ""},
        CrsCase{"StatePlaneInternationalFeet", kSmall, SPCS, 1702, INT_FEET, 99, {}, {}, "+units=ft", ""},
        CrsCase{"StatePlaneHotineNad27Feet", kSmall, SPCS, 5001, FEET, 100, {}, {}, "+proj=omerc +no_uoff +lat_0=57", ""},
        CrsCase{"StatePlaneHotineNad27Metres", kSmall, SPCS, 5001, METER, 100, {}, {}, "+proj=omerc", ""},
        CrsCase{"StatePlaneHotineNad83Feet", kSmall, SPCS, 5001, FEET, 99, {}, {}, "+proj=omerc", ""},
        CrsCase{"StatePlaneHotineNad83Metres", kSmall, SPCS, 5001, METER, 99, {}, {}, "+proj=omerc", ""},
        CrsCase{"StatePlanePolyconicNad27Feet", "NZ61401.KAP", SPCS, 5400, FEET, 100, {}, {}, "+proj=poly +lat_0=13.47246", ""},
        CrsCase{"StatePlanePolyconicNad27Metres", "NZ61401.KAP", SPCS, 5400, METER, 100, {}, {}, "+proj=poly", ""},
        // the named special zones, each through its own projection
        CrsCase{"SpecialTealeAlbers", kSmall, SPECIALS, 0, METER, 100, {}, {{0, 0}}, "+proj=aea", ""},
        CrsCase{"SpecialMichiganGeoref", kSmall, SPECIALS, 1, METER, 99, {}, {{0, 1}}, "+proj=omerc", ""},
        CrsCase{"SpecialOregonLambert", kSmall, SPECIALS, 2, METER, 99, {}, {{0, 2}}, "+proj=lcc", ""}),
    [](const testing::TestParamInfo<CrsCase>& info) { return std::string(info.param.name); });

// A projection that must leave the file without a coordinate system. The citation is the text by
// which a person can still tell what the grid is in, so it has to survive into GDAL's report.
struct NoMethodCase {
    const char* name;
    long code;
    std::vector<std::pair<int, double>> angles;
    std::vector<std::pair<int, double>> numbers;
    const char* citation;  // in the system name GDAL shows
    bool kodiak = false;   // a chart of Kodiak, inside the system's area
    bool refused = false;  // no output pixel can be mapped back: refused
};

class NoMethod : public testing::TestWithParam<NoMethodCase> {};

// A reader must not find a geographic or projected system that would
// misplace the chart; the position and the citation are all it gets.
TEST_P(NoMethod, PositionAndCitationOnly) {
    const NoMethodCase& c = GetParam();
    vt::TempDir dir;
    std::string chart = chart_path(kSmall);
    if (c.kodiak) {
        // Draws a small chart at Kodiak in the temporary directory, because the Louisiana chart
        // lies far outside the area of the Alaska projection. It is written before the existence
        // check, which then covers either chart.
        SampleChartSpec kodiak;
        kodiak.name = "Kodiak";
        kodiak.west = -152.45;
        kodiak.east = -152.30;
        kodiak.south = 57.74;
        chart = sample_chart(dir, "kodiak.kap", kodiak);
    }
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    // Zone 0 is the point of the UTM case; the other cases get 62. Unit and datum are left as
    // LoopRun sets them.
    LoopRun run("tiff", c.code == UTM ? 0 : 62);
    run.proj.projcode = c.code;
    for (auto [i, v] : c.angles) run.proj.params[i] = deg2pak(v);
    for (auto [i, v] : c.numbers) run.proj.params[i] = v;
    run.opts.pixel_size = 60.0;
    const std::string tif = dir.file("out.tif");
    // A refused chart must give exit status 1, a message naming the chart, and no file left
    // behind. There is then nothing for GDAL to read, so the case ends here.
    if (c.refused) {
        EXPECT_EQ(run.run({chart}, tif), 1);
        EXPECT_NE(run.err.find("Refusing " + chart + ": "), std::string::npos) << run.err;
        EXPECT_FALSE(vt::file_exists(tif));
        return;
    }
    ASSERT_EQ(run.run({chart}, tif), 0) << run.err.substr(0, 2000);
    EXPECT_EQ(srsinfo("proj4", tif).find("+proj"), std::string::npos);
    vt::RunResult r = vt::run_program({"/usr/bin/gdalinfo", tif});
    // The searches below look for text that must be absent and would pass on empty output, so
    // gdalinfo has to have succeeded first.
    ASSERT_EQ(r.status, 0) << r.err;
    // These are the opening keywords of geographic and projected systems in both the older and the
    // newer form of WKT, so the check does not depend on which one gdalinfo prints.
    for (const char* claim : {"GEOGCRS", "PROJCRS", "GEOGCS", "PROJCS", "BASEGEOGCRS"})
        EXPECT_EQ(r.out.find(claim), std::string::npos) << claim << "\n" << r.out;
    EXPECT_NE(r.out.find(c.citation), std::string::npos) << r.out;
    const TifGrid g = read_grid(tif);
    GdalInfo info = gdal_info(tif);
    ASSERT_TRUE(info.has_geotransform);
    // GDAL's geotransform starts at the outer corner of the first pixel, the world file at its
    // centre, so they differ by half a pixel. With a ysize of -60 the corner lies 30 units above
    // uly, which is why subtracting ysize / 2 is right for both signs.
    EXPECT_NEAR(info.gt[0], g.ulx - g.xsize / 2, 1e-6);
    EXPECT_NEAR(info.gt[3], g.uly - g.ysize / 2, 1e-6);
    EXPECT_DOUBLE_EQ(info.gt[1], g.xsize);
    EXPECT_DOUBLE_EQ(info.gt[5], g.ysize);
}

INSTANTIATE_TEST_SUITE_P(
    Projections, NoMethod,
    testing::Values(
        NoMethodCase{"Robinson", ROBIN, {{4, -89.4}}, {}, "Robinson"},
        NoMethodCase{"Mollweide", MOLL, {{4, -89.4}}, {}, "Mollweide"},
        NoMethodCase{"Hammer", HAMMER, {{4, -89.4}}, {}, "Hammer"},
        NoMethodCase{"WagnerIV", WAGIV, {{4, -89.4}}, {}, "Wagner IV"},
        NoMethodCase{"WagnerVII", WAGVII, {{4, -89.4}}, {}, "Wagner VII"},
        NoMethodCase{"NearSidePerspective", GVNSP, {{4, -89.4}, {5, 29}}, {{2, 1000000}}, "Near-Side Perspective"},
        NoMethodCase{"AlaskaConformal", ALASKA, {}, {}, "Alaska Conformal", true},
        // Named by its EPSG code only (3857 and its kin).
        NoMethodCase{"WebMercatorWithoutItsCode", WEBMERC, {{4, -89.4}}, {}, "Web Mercator"},
        // The engine's UTM inverse has no zone 0, so no output pixel finds
        // its chart pixel: the output, all background, is refused.
        NoMethodCase{"UtmZoneFromFirstPoint", UTM, {}, {}, "zone taken from the first point", false,
                     true}),
    [](const testing::TestParamInfo<NoMethodCase>& info) { return std::string(info.param.name); });

// Wraps the six geotransform terms so that they travel as one object: origin x, x size, a rotation
// term, origin y, a rotation term, y size.
struct Gt {
    double gt[6] = {};
};

// A raster GDAL wrote, with its geotransform.
Raster read_warped(const std::string& path, Gt* gt) {
    GdalInfo info = gdal_info(path);
    EXPECT_TRUE(info.has_geotransform) << path;
    std::copy(info.gt, info.gt + 6, gt->gt);
    return read_tiff(path);
}

// gdalwarp takes the UTM output to WGS 84 geographic from its keys alone.
// To see where it puts the chart, a raster on the same grid, written by the
// same writer, carries a marker at each REF point (the nearest pixel of our
// grid) and is warped the same way.
TEST(GdalWarp, UtmOutputLandsOnWgs84ByItsKeysAlone) {
    const std::string chart = chart_path(kSmall);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    // The answers have to choose UTM zone 16, because the marker raster and the transformations
    // below are fixed to that system.
    vt::write_file(dir.file("answers"), "1\n16\nn\n");
    const std::string tif = dir.file("out.tif");
    vt::RunResult conv = vt::run_program(
        {vt::vorenza_bin(), "-t", "-p", dir.file("answers"), "-o", tif, chart});
    ASSERT_EQ(conv.status, 0) << conv.err;
    const std::string warped = dir.file("wgs84.tif");
    vt::RunResult warp =
        vt::run_program({"/usr/bin/gdalwarp", "-q", "-r", "near", "-t_srs", "EPSG:4326", tif, warped});
    // gdalwarp was given a target system but no source system, so it can succeed only if it finds
    // the source in the file's keys.
    ASSERT_EQ(warp.status, 0) << warp.err;
    EXPECT_NE(srsinfo("epsg", warped).find("EPSG:4326"), std::string::npos);

    // the chart's REF points on our grid
    const TifGrid g = read_grid(tif);
    // REF records of a KAP header hold an index, the chart pixel x and y, then latitude before
    // longitude. Point takes longitude as x, hence the swapped order. Records that do not yield
    // all five fields are passed over.
    std::vector<std::string> records;
    read_kap(chart, &records);
    std::vector<Point> refs;
    for (const std::string& r : records) {
        int n;
        double x, y, lat, lon;
        if (std::sscanf(r.c_str(), "REF/%d,%lf,%lf,%lf,%lf", &n, &x, &y, &lat, &lon) == 5)
            refs.push_back({lon, lat});
    }
    ASSERT_GE(refs.size(), 3u);
    // Marker k is drawn with pixel value k + 1, which must fit in an unsigned char, and 0 is left
    // for the background.
    ASSERT_LT(refs.size(), 200u);
    const double no_params[GCTP_NPARMS] = {};
    std::vector<Point> utm =
        ours(system_text(GEO, 0, DEGREE, 12, no_params), system_text(UTM, 16, METER, 12, no_params), refs);
    ASSERT_EQ(utm.size(), refs.size());

    ::Grid hdr;
    const std::string markers = dir.file("markers.tif");
    // The marker raster takes its grid from the converted chart, term by term. gdalwarp derives
    // the output grid from the input grid and system, so any difference here would make the two
    // warped rasters incomparable.
    hdr.ncols = g.width;
    hdr.nrows = g.height;
    hdr.xsize = g.xsize;
    hdr.ysize = g.ysize;
    hdr.ulx = g.ulx;
    hdr.uly = g.uly;
    hdr.system.projcode = UTM;
    hdr.system.zone = 16;
    hdr.system.units = METER;
    hdr.system.datum = 12;
    std::vector<unsigned char> pixels(static_cast<size_t>(g.width) * g.height, 0);
    std::vector<Point> marker_at;  // pixel of each marker
    for (size_t k = 0; k < utm.size(); ++k) {
        // ulx and uly are the centre of pixel 0, so rounding the quotient gives the nearest pixel
        // directly. With ulx 1000 and a 10 m pixel, x = 1037 gives 3.7 and so column 4. For rows
        // both the difference and ysize are negative, which makes r positive.
        const int c = static_cast<int>(std::lround((utm[k].x - g.ulx) / g.xsize));
        const int r = static_cast<int>(std::lround((utm[k].y - g.uly) / g.ysize));
        // The marker reaches one pixel to each side of its centre, so the centre must keep off the
        // border or the writes below would leave the row or the buffer.
        ASSERT_TRUE(c >= 1 && r >= 1 && c + 1 < g.width && r + 1 < g.height) << c << "," << r;
        marker_at.push_back({static_cast<double>(c), static_cast<double>(r)});
        // A block of 3 x 3 pixels, because nearest neighbour resampling can drop a single pixel.
        // Its centre can still be found as the mean of its pixels. Where two blocks overlap, the
        // later marker overwrites the earlier.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                pixels[static_cast<size_t>(r + dy) * g.width + c + dx] = static_cast<unsigned char>(k + 1);
    }
    ASSERT_EQ(write_tiff(hdr, markers, pixels), 0);
    // Equal WKT ties the two files together: GDAL sees the same system in the markers as in the
    // converted chart, so what the markers show holds for the chart.
    EXPECT_EQ(srsinfo("wkt2", markers), srsinfo("wkt2", tif)) << "the same keys";

    const std::string marked = dir.file("markers-wgs84.tif");
    // Nearest neighbour is essential here, as the pixel values identify the markers and blending
    // would invent other values.
    warp = vt::run_program({"/usr/bin/gdalwarp", "-q", "-r", "near", "-t_srs", "EPSG:4326",
                            markers, marked});
    ASSERT_EQ(warp.status, 0) << warp.err;
    Gt wg, mg;
    Raster w = read_warped(warped, &wg);
    Raster m = read_warped(marked, &mg);
    ASSERT_EQ(w.width, m.width);
    ASSERT_EQ(w.height, m.height);
    // With the same size and the same geotransform, a pixel position measured in the marker raster
    // means the same place in the warped chart.
    for (int i = 0; i < 6; ++i) ASSERT_DOUBLE_EQ(wg.gt[i], mg.gt[i]) << "the same warped grid";

    double worst = 0;
    for (size_t k = 0; k < refs.size(); ++k) {
        // Sums the centres of the pixels that carry this marker's value; dividing by n gives the
        // centre of the block. Columns 10, 11 and 12 contribute 10.5, 11.5 and 12.5, with a mean
        // of 11.5, the middle of column 11.
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x)
                if (m.pixels[static_cast<size_t>(y) * m.width + x] == k + 1) {
                    sx += x + 0.5;
                    sy += y + 0.5;
                    ++n;
                }
        // Also keeps the divisions by n below from dividing by zero.
        ASSERT_GT(n, 0) << "marker " << k + 1 << " lost";
        // where the marker's pixel centre lies, by our engine
        const Point centre{g.ulx + marker_at[k].x * g.xsize, g.uly + marker_at[k].y * g.ysize};
        const double utm_params[GCTP_NPARMS] = {};
        std::vector<Point> geo = ours(system_text(UTM, 16, METER, 12, utm_params),
                                      system_text(GEO, 0, DEGREE, 12, utm_params), {centre});
        ASSERT_EQ(geo.size(), 1u);
        // Turns longitude and latitude into fractional pixels by undoing the geotransform. The
        // rotation terms are left out, which fits a raster whose rows run along parallels.
        // Positions count from the outer corner, matching the 0.5 added to the pixel indices
        // above.
        const double px = (geo[0].x - mg.gt[0]) / mg.gt[1], py = (geo[0].y - mg.gt[3]) / mg.gt[5];
        const double error = std::hypot(sx / n - px, sy / n - py);
        worst = std::max(worst, error);
        // The limit is one pixel of the warped raster. It is measured from the centre of the
        // marker's pixel and not from the REF point, so the rounding to our grid does not count as
        // an error; the distance to the REF point is only printed.
        EXPECT_LE(error, 1.0) << "REF " << k + 1;
        // and the REF point itself, half a grid pixel away at most
        const double rx = (refs[k].x - mg.gt[0]) / mg.gt[1], ry = (refs[k].y - mg.gt[3]) / mg.gt[5];
        std::printf("REF %zu: marker %.2f px from its place (%+.2f, %+.2f), %.2f px from the REF point\n",
                    k + 1, error, sx / n - px, sy / n - py, std::hypot(sx / n - rx, sy / n - ry));
    }
    RecordProperty("worst_px", std::to_string(worst));
}

// Key choices that need no reader: which systems are named, and how the
// grid is tied.
TEST(GeoTiffDescription, NamesOnlyWhatTheTablesDefine) {
    // Each row gives a system, whether it should be described as one, and a piece of the citation,
    // which has to be there in either case. The false rows each break one condition, such as a
    // zone, datum or unit that the tables do not have.
    struct Case {
        const char* what;
        long code, zone, units, datum;
        bool crs;
        const char* citation;
    } cases[] = {
        {"UTM beyond zone 60", UTM, 61, METER, 12, false, "(zone 61)"},
        {"datum outside the table", UTM, 16, METER, 141, false, "datum code 141"},
        {"negative datum", MERCAT, 62, METER, -1, false, "datum code -1"},
        {"geographic in radians", GEO, 62, RADIAN, 12, false, "geographic in unit code 0"},
        {"projected in degrees", MERCAT, 62, DEGREE, 12, false, "unit code 4"},
        {"State Plane on WGS 84", SPCS, 1702, METER, 12, false, "State Plane on datum 12"},
        {"State Plane zone missing on NAD83", SPCS, 407, METER, 99, false, "no zone 407 on NAD83"},
        {"State Plane Guam on NAD83", SPCS, 5400, METER, 99, false, "no zone 5400 on NAD83"},
        {"State Plane on datum 0 is NAD27's table", SPCS, 5400, FEET, 0, true, "State Plane NAD27 zone 5400 GUAM ISLAND"},
        {"Polar stereographic about latitude 0", PS, 62, METER, 12, false, "latitude of true scale 0"},
        {"Robinson", ROBIN, 62, METER, 12, false, "engine's Robinson"},
        {"Integerized sinusoidal", ISINUS, 62, METER, 12, false, "no method for this projection"},
    };
    for (const Case& c : cases) {
        ::Grid h;
        h.system.projcode = c.code;
        h.system.zone = c.zone;
        h.system.units = c.units;
        h.system.datum = c.datum;
        h.xsize = 10;
        h.ysize = -10;
        h.ulx = 1000;
        h.uly = 2000;
        // Works from the grid header alone, without writing a file or running GDAL.
        const GeoDescription d = describe_geotiff(h);
        EXPECT_EQ(d.crs, c.crs) << c.what;
        EXPECT_NE(d.citation.find(c.citation), std::string::npos) << c.what << ": " << d.citation;
        bool model = false;
        for (const GeoKeyEntry& k : d.keys) model |= k.key == 1024;  // GTModelTypeGeoKey
        EXPECT_EQ(model, c.crs) << c.what << ": no model type without a system";
        // The tie binds raster corner (0, 0) to the outer corner of the first pixel. The centre
        // (1000, 2000) with 10 unit pixels gives 1000 - 5 = 995 and 2000 + 5 = 2005. Position and
        // scale are expected even in the rows without a system.
        EXPECT_EQ(d.tie, (std::array<double, 6>{0, 0, 0, 995, 2005, 0})) << c.what;
        EXPECT_EQ(d.scale, (std::array<double, 3>{10, 10, 0})) << c.what;
    }

    // y growing downwards cannot be a pixel scale: a full transformation
    ::Grid down;
    // Only the sign of ysize matters here, so unit and datum keep the defaults of Grid.
    down.system.projcode = UTM;
    down.system.zone = 16;
    down.xsize = 10;
    down.ysize = 10;
    down.ulx = 1000;
    down.uly = 2000;
    const GeoDescription d = describe_geotiff(down);
    EXPECT_TRUE(d.crs);
    // The matrix is stored row by row, with the offsets in the fourth column. As y now grows with
    // the row number, the corner lies below the centre value: 2000 - 10 / 2 = 1995. The scale
    // stays zero, so the file does not carry two placements.
    EXPECT_EQ(d.transform, (std::array<double, 16>{10, 0, 0, 995, 0, 10, 0, 1995, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(d.scale, (std::array<double, 3>{0, 0, 0}));
}

// An EPSG code names the system: the projected or geographic type key
// takes it, the citations keep describing what the engine computes, and no
// parameter key could contradict the code's definition.
TEST(GeoTiffDescription, EpsgCodeNamesTheSystem) {
    struct Case {
        const char* what;
        long code, zone, units, datum;
        int epsg;
        int type_key;  // ProjectedCSTypeGeoKey 3072 or GeographicTypeGeoKey 2048
        const char* citation;
    } cases[] = {
        {"Mercator", MERCAT, 62, METER, 12, 3395, 3072, "Mercator, central meridian 0"},
        {"Web Mercator, which GeoTIFF has no method for", WEBMERC, 62, METER, 12, 3857, 3072,
         "Web Mercator, engine parameters"},
        {"State Plane in feet", SPCS, 1702, FEET, 99, 3452, 3072, "State Plane NAD83 zone 1702"},
        {"geographic", GEO, 62, DEGREE, 99, 4269, 2048, "Geographic, degrees, datum North_America_'83"},
    };
    for (const Case& c : cases) {
        ::Grid h;
        h.system.projcode = c.code;
        h.system.zone = c.zone;
        h.system.units = c.units;
        h.system.datum = c.datum;
        h.xsize = 10;
        h.ysize = -10;
        // The code is passed beside the header. Web Mercator shows the effect: without a code it
        // gets no system, as in the NoMethod cases, and with 3857 it does.
        const GeoDescription d = describe_geotiff(h, c.epsg);
        EXPECT_TRUE(d.crs) << c.what;
        EXPECT_NE(d.citation.find(c.citation), std::string::npos) << c.what << ": " << d.citation;
        // Stays 0 when the expected type key is missing, so the comparison after the loop catches
        // an absent key as well as a wrong code.
        int type = 0;
        for (const GeoKeyEntry& k : d.keys) {
            if (k.key == c.type_key) type = k.code;
            // ProjectionGeoKey, ProjCoordTransGeoKey, the parameters
            EXPECT_TRUE(k.key < 3074 || k.key == 3076 || k.key > 3099)
                << c.what << ": parameter key " << k.key;
            // Key 2050 is the geodetic datum key. The code already fixes the datum, so a second
            // statement of it could disagree.
            EXPECT_NE(k.key, 2050) << c.what << ": datum key beside the code";
        }
        EXPECT_EQ(type, c.epsg) << c.what;
    }
    // A code is no system in a unit GeoTIFF cannot name.
    ::Grid radians;
    radians.system.projcode = GEO;
    radians.system.units = RADIAN;
    EXPECT_FALSE(describe_geotiff(radians, 4326).crs);
}

// A datum described at run time is named by its EPSG datum code and its own
// ellipsoid, as GDAL then reads it.
TEST(GeoTiffDescription, RegisteredDatumByItsCode) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    RuntimeDatum nzgd;
    nzgd.name = "NZGD2000";
    nzgd.epsg = 6167;
    nzgd.a = 6378137.0;
    // The two axes must yield the flattening the WKT shows: a / (a - b) = 6378137 / 21384.68586,
    // about 298.2572221.
    nzgd.b = 6356752.314140356;
    const long datum = datum_register(nzgd);
    // Codes for datums registered at run time start at DATUM_RUNTIME_FIRST; a lower value would
    // mean that the registration did not give such a code.
    ASSERT_GE(datum, DATUM_RUNTIME_FIRST);
    vt::TempDir dir;
    ::Grid h;
    h.system.projcode = TM;
    // Transverse Mercator parameters by index: 2 is the scale factor, 4 the central meridian, 6
    // and 7 the false easting and northing. The meridian is in packed form, degrees * 1000000 +
    // minutes * 1000 + seconds, so 173000000 is 173 degrees.
    h.system.params[2] = 0.9996;
    h.system.params[4] = 173000000.0;
    h.system.params[6] = 1600000.0;
    h.system.params[7] = 10000000.0;
    h.system.units = METER;
    h.system.datum = datum;
    h.ncols = 8;
    h.nrows = 6;
    h.xsize = 10;
    h.ysize = -10;
    h.ulx = 1600000;
    h.uly = 5400000;
    const GeoDescription d = describe_geotiff(h);
    ASSERT_TRUE(d.crs);
    EXPECT_NE(d.citation.find("datum NZGD2000"), std::string::npos) << d.citation;
    const std::string tif = dir.file("nz.tif");
    ASSERT_EQ(write_tiff(h, tif, std::vector<unsigned char>(8 * 6, 1)), 0);
    const std::string wkt = srsinfo("wkt2", tif);
    // The full name comes from the EPSG datum code, since the datum was registered under the short
    // name NZGD2000, which the citation above carries.
    EXPECT_NE(wkt.find("DATUM[\"New Zealand Geodetic Datum 2000\""), std::string::npos) << wkt;
    EXPECT_NE(wkt.find("6378137,298.257222101"), std::string::npos) << wkt;
}

// The counterpart in GDAL of the transformation matrix checked without a file in
// NamesOnlyWhatTheTablesDefine: a raster whose y grows with the row number must not come back
// flipped.
TEST(GeoTiffDescription, DownwardGridReadsBackDownward) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    ::Grid h;
    const std::string down = dir.file("down.tif");
    h.system.projcode = UTM;
    h.system.zone = 16;
    h.ncols = 8;
    h.nrows = 6;
    h.xsize = 10;
    h.ysize = 10;
    h.ulx = 500000;
    h.uly = 3000000;
    ASSERT_EQ(write_tiff(h, down, std::vector<unsigned char>(8 * 6, 1)), 0);
    GdalInfo info = gdal_info(down);
    ASSERT_TRUE(info.has_geotransform);
    EXPECT_DOUBLE_EQ(info.gt[0], 499995);
    // Half a pixel is subtracted on both axes, 3000000 - 5, because the y size is positive; a
    // northward grid would have 3000005 here.
    EXPECT_DOUBLE_EQ(info.gt[3], 2999995);
    EXPECT_DOUBLE_EQ(info.gt[1], 10);
    EXPECT_DOUBLE_EQ(info.gt[5], 10);
    // The header sets neither unit nor datum, so this also relies on Grid defaulting to metres and
    // WGS 84.
    EXPECT_NE(srsinfo("epsg", down).find("EPSG:32616"), std::string::npos);
}

}  // namespace
