// The systems users name that need Web Mercator, the ellipsoidal Lambert
// azimuthal projection or a datum the table lacks: each read into the engine
// system it is, and that system's coordinates against cs2cs's for the same
// EPSG code on a 6 x 6 grid inside the system's area, twice: from the
// system's own geographic coordinates (the projection alone, 1 mm), and from
// WGS 84's (the datum shift included, 1 cm). PROJ shifts every datum here by
// the one Helmert shift the reader took from it; where its choice depends
// on the point (NAD83(HARN) geographic, EPSG:4152, takes the null shift of
// "NAD83(HARN) to WGS 84 (1)" in the middle of its area but the seven
// parameters of "(3)" inside the conterminous states) a system of smaller
// area is used.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gctp/gctp.h"
#include "support/test_support.h"
#include "tools/programs/resolve/resolve.h"

namespace {

struct NamedCase {
    const char* system;
    double west, south, east, north;  // the grid of points, degrees
    long code;                        // the engine projection it is read as
    bool described;                   // its datum is described by PROJ's shift
    double tolerance = 1e-3;          // metres, on the system's own datum
};

const NamedCase kCases[] = {
    {"EPSG:3857", -170, -80, 170, 80, WEBMERC, false},
    {"EPSG:3571", 140, 50, 220, 85, LAEA, false},
    {"EPSG:3572", -170, 50, -110, 85, LAEA, false},
    {"EPSG:3573", -130, 50, -70, 85, LAEA, false},
    {"EPSG:3574", -70, 50, -10, 85, LAEA, false},
    {"EPSG:3575", -20, 50, 40, 85, LAEA, false},
    {"EPSG:3576", 60, 50, 120, 85, LAEA, false},
    {"EPSG:6931", -180, 0, 175, 89, LAEA, false},
    {"EPSG:6932", -180, -89, 175, 0, LAEA, false},
    {"EPSG:3035", -10, 35, 30, 70, LAEA, true},
    // The engine's Transverse Mercator series lose millimetres more than
    // 4 degrees from the central meridian (6 mm at 6 degrees, 17 mm at 7),
    // and about one north of 60 degrees: New Zealand's mainland, 6 degrees
    // either side of NZTM's meridian; Sweden to 69 degrees north.
    {"EPSG:2193", 167, -47, 179, -34, TM, true, 1e-2},
    {"EPSG:3006", 11, 55, 21, 69, UTM, true, 2e-3},
    {"EPSG:2154", -4, 42, 8, 51, LAMCC, true},
    {"EPSG:25832", 6, 47, 12, 57, UTM, true},
    {"EPSG:4258", -10, 35, 30, 70, GEO, true},
    {"EPSG:4167", 166, -47, 178, -34, GEO, true},
    {"EPSG:6339", -126, 35, -120, 49, UTM, true},
    {"EPSG:6340", -120, 30, -114, 48, UTM, true},
    {"EPSG:6341", -114, 30, -108, 48, UTM, true},
    {"EPSG:6342", -108, 30, -102, 48, UTM, true},
    {"EPSG:6343", -102, 30, -96, 48, UTM, true},
    {"EPSG:6344", -96, 30, -90, 48, UTM, true},
    {"EPSG:6345", -90, 30, -84, 48, UTM, true},
    {"EPSG:6346", -84, 30, -78, 48, UTM, true},
    {"EPSG:6347", -78, 30, -72, 48, UTM, true},
    {"EPSG:6348", -72, 40, -66, 47, UTM, true},
    {"EPSG:6350", -120, 28, -75, 48, ALBERS, true},
    {"EPSG:28355", 144, -43, 150, -10, UTM, true},
    {"EPSG:7855", 144, -43, 150, -10, UTM, true},
    {"EPSG:3112", 115, -40, 150, -12, LAMCC, true},
    {"EPSG:2955", -120, 49, -114, 60, UTM, true},
    {"EPSG:2874", -119.5, 33.5, -116, 35, LAMCC, true},
    {"EPSG:2100", 20, 35, 28, 41, TM, true},
    {"EPSG:2326", 113.8, 22.1, 114.4, 22.6, TM, true},
};

struct Pj {
    PJ_CONTEXT* ctx = proj_context_create();
    ~Pj() { proj_context_destroy(ctx); }
    Pj() = default;
    Pj(const Pj&) = delete;
    Pj& operator=(const Pj&) = delete;
};

// cs2cs writes a system's axes in its own order: true when northing (or
// latitude) comes first. By name: a polar system's axes both run "north",
// along two meridians.
bool north_first(const std::string& system) {
    Pj p;
    PJ* crs = proj_create(p.ctx, system.c_str());
    PJ* cs = crs ? proj_crs_get_coordinate_system(p.ctx, crs) : nullptr;
    const char* name = nullptr;
    if (cs)
        proj_cs_get_axis_info(p.ctx, cs, 0, &name, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    const std::string first = name ? name : "";
    const bool north = first.rfind("Northing", 0) == 0 || first.rfind("Latitude", 0) == 0 ||
                       first.rfind("Geodetic latitude", 0) == 0;
    if (cs) proj_destroy(cs);
    if (crs) proj_destroy(crs);
    return north;
}

// The system's own geographic system, as cs2cs names it.
std::string geographic_of(const std::string& system) {
    Pj p;
    PJ* crs = proj_create(p.ctx, system.c_str());
    PJ* geo = crs ? proj_crs_get_geodetic_crs(p.ctx, crs) : nullptr;
    std::string name = geo ? std::string("EPSG:") + proj_get_id_code(geo, 0) : "";
    if (geo) proj_destroy(geo);
    if (crs) proj_destroy(crs);
    return name;
}

std::vector<std::vector<double>> numbers(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        std::vector<double> row;
        for (double v; l >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// Worst distance in metres between the engine's and cs2cs's coordinates of
// the grid, from geographic coordinates on `from` (an EPSG geographic
// system, latitude first) and on the engine datum from_datum.
double worst_against_cs2cs(const NamedCase& c, const ResolvedSystem& r, const std::string& from,
                           long from_datum) {
    std::string latlon;
    std::vector<std::pair<double, double>> points;
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 6; ++i) {
            const double lon = c.west + i * (c.east - c.west) / 5.0;
            const double lat = c.south + j * (c.north - c.south) / 5.0;
            points.emplace_back(lon, lat);
            char line[80];
            std::snprintf(line, sizeof line, "%.12g %.12g\n", lat, lon);
            latlon += line;
        }
    }
    const vt::RunResult proj =
        vt::run_program({"/usr/bin/cs2cs", "-f", "%.10f", from, c.system}, latlon);
    const auto b = numbers(proj.out);
    EXPECT_EQ(b.size(), 36u) << proj.err;
    if (b.size() != 36u) return 1e9;
    const bool swap = north_first(c.system);
    transform::System geo;
    geo.code = GEO;
    geo.unit = DEGREE;
    geo.datum = from_datum;
    double metres = 111320.0;  // a degree of latitude, near enough
    if (c.code != GEO) untfz(r.system.unit, METER, &metres);
    double worst = 0.0;
    for (size_t k = 0; k < points.size(); ++k) {
        const double in[2] = {points[k].first, points[k].second};
        double out[2];
        EXPECT_EQ(transform::transform_point(geo, r.system, in, out, 1), 0) << "point " << k;
        const double x = swap ? b[k][1] : b[k][0], y = swap ? b[k][0] : b[k][1];
        worst = std::max(worst, std::hypot(out[0] - x, out[1] - y) * metres);
    }
    return worst;
}

TEST(NamedSystems, AgreeWithCs2csWithAndWithoutTheDatumShift) {
    if (!vt::file_exists("/usr/bin/cs2cs")) GTEST_SKIP() << "proj-bin not installed";
    for (const NamedCase& c : kCases) {
        SCOPED_TRACE(c.system);
        ResolvedSystem r;
        std::string why;
        ASSERT_TRUE(resolve_system(c.system, &r, &why)) << why;
        EXPECT_EQ(r.system.code, c.code);
        EXPECT_EQ(r.datum.has_value(), c.described);
        const double own = worst_against_cs2cs(c, r, geographic_of(c.system), r.system.datum);
        EXPECT_LE(own, c.tolerance);
        const double shifted = worst_against_cs2cs(c, r, "EPSG:4326", DATUM_WGS84);
        EXPECT_LE(shifted, 1e-2);
        std::printf("%-11s %-42s %-8s own datum %.3f mm, from WGS 84 %.3f mm\n", c.system,
                    gctp_proj_name(r.system.code), r.datum ? r.datum->name.c_str() : "table",
                    own * 1e3, shifted * 1e3);
    }
}

}  // namespace
