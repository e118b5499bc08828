// Every kind of system the program takes with -s: the engine system it is
// read as, and that system's coordinates, from vorenza-transform, against
// PROJ's own for the same name (cs2cs) on a 6 x 6 grid of points inside
// the system's area of use, each on the system's own datum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gctp/gctp.h"
#include "support/test_support.h"
#include "tools/programs/resolve/resolve.h"

namespace {

struct GridCase {
    const char* system;      // as given to -s
    const char* geographic;  // the system's own geographic system, for cs2cs
    double west, south, east, north;
    long code;  // the engine projection it is read as
    bool north_first = false;  // the system's axes in cs2cs's order
};

// EPSG names go to cs2cs as they are (their geographic systems take
// latitude first); PROJ strings as the words of "GEOGRAPHIC +to SYSTEM".
const GridCase kCases[] = {
    {"EPSG:4326", "EPSG:4326", -80, 25, -65, 45, GEO},
    {"EPSG:4269", "EPSG:4269", -80, 25, -65, 45, GEO},
    {"EPSG:4267", "EPSG:4267", -80, 25, -65, 45, GEO},
    {"EPSG:32618", "EPSG:4326", -78, 25, -72, 45, UTM},
    {"EPSG:32718", "EPSG:4326", -78, -45, -72, -10, UTM},
    {"EPSG:26918", "EPSG:4269", -78, 25, -72, 45, UTM},
    {"EPSG:26718", "EPSG:4267", -78, 25, -72, 45, UTM},
    {"+proj=utm +zone=16 +datum=WGS84", "+proj=longlat +datum=WGS84", -90, 25, -84, 45, UTM},
    // State Plane: the zone where our tables hold it (Vermont's published
    // scale factor is the tables' 1 - 1/28000 rounded), else its own
    // projection with the published parameters (North Carolina's false
    // easting of 2000000 US feet is 0.8 mm from the tables' 609601.22 m).
    {"EPSG:32119", "EPSG:4269", -84.3, 33.8, -75.5, 36.6, SPCS},
    {"EPSG:2264", "EPSG:4269", -84.3, 33.8, -75.5, 36.6, LAMCC},
    {"EPSG:32054", "EPSG:4267", -91.4, 42.5, -86.8, 44.3, SPCS},
    {"EPSG:26931", "EPSG:4269", -141, 54.6, -129.9, 60.4, SPCS},
    {"EPSG:26731", "EPSG:4267", -141, 54.6, -129.9, 60.4, HOM},
    {"EPSG:32145", "EPSG:4269", -73.4, 42.7, -71.5, 45.0, SPCS},
    {"+proj=tmerc +lat_0=36 +lon_0=-76 +k=0.9999 +x_0=200000 +datum=NAD83",
     "+proj=longlat +datum=NAD83", -78, 34, -74, 38, TM},
    {"EPSG:27700", "EPSG:4277", -6, 50, 2, 58, TM},
    {"EPSG:2085", "EPSG:4267", -85, 21.5, -76, 23.5, LAMCC, true},
    {"+proj=lcc +lat_1=36 +lat_0=36 +lon_0=-76 +k_0=1 +datum=WGS84",
     "+proj=longlat +datum=WGS84", -90, 30, -60, 42, LAMCC},
    {"+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +datum=WGS84",
     "+proj=longlat +datum=WGS84", -110, 28, -80, 48, LAMCC},
    {"EPSG:5070", "EPSG:4269", -120, 25, -70, 48, ALBERS},
    {"EPSG:3338", "EPSG:4269", -170, 52, -135, 70, ALBERS},
    {"EPSG:3395", "EPSG:4326", -80, -60, 80, 80, MERCAT},
    {"+proj=merc +k=0.9 +lon_0=-76 +datum=WGS84", "+proj=longlat +datum=WGS84", -90, 0, -60, 50,
     MERCAT},
    {"+proj=merc +lat_ts=36 +lon_0=-76 +datum=WGS84", "+proj=longlat +datum=WGS84", -90, 0, -60,
     50, MERCAT},
    {"EPSG:3413", "EPSG:4326", -80, 60, -10, 85, PS},
    {"EPSG:3031", "EPSG:4326", 0, -85, 90, -60, PS},
    {"EPSG:5041", "EPSG:4326", -180, 84, 180, 89.5, PS},
    {"+proj=poly +lat_0=36 +lon_0=-76 +datum=WGS84", "+proj=longlat +datum=WGS84", -82, 30, -70,
     42, POLYC},
    {"+proj=eqdc +lat_1=35 +lat_2=38 +lat_0=36 +lon_0=-76 +datum=WGS84",
     "+proj=longlat +datum=WGS84", -82, 30, -70, 42, EQUIDC},
    {"+proj=eqdc +lat_1=36 +lat_2=36 +lat_0=36 +lon_0=-76 +datum=NAD27",
     "+proj=longlat +datum=NAD27", -82, 30, -70, 42, EQUIDC},
    {"+proj=stere +lat_0=36.2 +lon_0=-76.25 +R=6370997", "+proj=longlat +R=6370997", -90, 25,
     -60, 45, STEREO},
    {"+proj=sterea +lat_0=36.2 +lon_0=-76.25 +R=6370997", "+proj=longlat +R=6370997", -90, 25,
     -60, 45, STEREO},
    {"+proj=stere +lat_0=90 +lon_0=-100 +R=6370997", "+proj=longlat +R=6370997", -180, 50, 180,
     85, STEREO},
    {"EPSG:2163", "EPSG:4052", -125, 25, -65, 50, LAMAZ},
    {"+proj=laea +lat_0=36 +lon_0=-76 +x_0=100000 +R=6370997", "+proj=longlat +R=6370997", -91,
     21, -61, 51, LAMAZ},
    {"+proj=aeqd +lat_0=36 +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -91, 21, -61, 51,
     AZMEQD},
    {"+proj=gnom +lat_0=36 +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -91, 21, -61, 51,
     GNOMON},
    {"+proj=ortho +lat_0=36 +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -91, 21, -61, 51,
     ORTHO},
    {"+proj=sinu +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -120, -60, -30, 60, SNSOID},
    {"+proj=eqc +lat_ts=30 +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -120, -60, -30,
     60, EQRECT},
    {"+proj=mill +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -120, -60, -30, 60, MILLER},
    // PROJ's own Van der Grinten loses a centimetre within a degree or two
    // of the centre near the equator; the engine's is right there.
    {"+proj=vandg +lon_0=-76 +R=6370997", "+proj=longlat +R=6370997", -100, 20, -52, 60, VGRINT},
    {"EPSG:3078", "EPSG:4269", -90, 41.7, -82.4, 48.3, HOM},
    {"+proj=omerc +no_uoff +lat_0=36 +lonc=-76 +alpha=30 +k=0.9999 +datum=WGS84",
     "+proj=longlat +datum=WGS84", -82, 30, -70, 42, HOM},
    {"+proj=omerc +lat_0=36 +lonc=-76 +alpha=30 +k=0.9999 +datum=WGS84",
     "+proj=longlat +datum=WGS84", -82, 30, -70, 42, HOM},
};

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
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

TEST(ResolvedSystems, AgreeWithProjOnA6x6Grid) {
    for (const GridCase& c : kCases) {
        SCOPED_TRACE(c.system);
        ResolvedSystem r;
        std::string why;
        ASSERT_TRUE(resolve_system(c.system, &r, &why)) << why;
        EXPECT_EQ(r.system.code, c.code);

        const bool epsg = std::string(c.system).rfind("EPSG:", 0) == 0;
        std::string lonlat, latlon;
        for (int j = 0; j < 6; ++j) {
            for (int i = 0; i < 6; ++i) {
                char line[80];
                const double lon = c.west + i * (c.east - c.west) / 5.0;
                const double lat = c.south + j * (c.north - c.south) / 5.0;
                std::snprintf(line, sizeof line, "%.12g %.12g\n", lon, lat);
                lonlat += line;
                std::snprintf(line, sizeof line, "%.12g %.12g\n", lat, lon);
                latlon += line;
            }
        }
        const std::string geographic = "0 0 4 " + std::to_string(r.system.datum);
        const vt::RunResult ours = vt::run_program(
            {vt::tool_bin("vorenza-transform"), "-s", geographic, "-t", format_system(r.system)},
            lonlat);
        std::vector<std::string> oracle{"/usr/bin/cs2cs", "-f", "%.9f"};
        if (c.north_first) oracle.push_back("-s");
        if (epsg) {
            oracle.insert(oracle.end(), {c.geographic, c.system});
        } else {
            for (const std::string& w : words(c.geographic)) oracle.push_back(w);
            oracle.push_back("+to");
            for (const std::string& w : words(c.system)) oracle.push_back(w);
        }
        const vt::RunResult proj = vt::run_program(oracle, epsg ? latlon : lonlat);
        const auto a = numbers(ours.out), b = numbers(proj.out);
        ASSERT_EQ(a.size(), 36u) << ours.err;
        ASSERT_EQ(b.size(), 36u) << proj.err;
        double metres = 111320.0;  // a degree of latitude, near enough
        if (c.code != GEO) untfz(r.system.unit, METER, &metres);
        double worst = 0.0;
        for (size_t k = 0; k < 36; ++k) {
            ASSERT_EQ(a[k][2], 0.0) << "engine status at point " << k;
            // cs2cs gives a geographic system's latitude first.
            const double x = epsg && c.code == GEO ? b[k][1] : b[k][0];
            const double y = epsg && c.code == GEO ? b[k][0] : b[k][1];
            worst = std::max(worst, std::hypot(a[k][0] - x, a[k][1] - y) * metres);
        }
        EXPECT_LE(worst, 1e-3);
        std::printf("%-70s %s  worst %.3f mm\n", c.system, gctp_proj_name(r.system.code),
                    worst * 1e3);
    }
}

}  // namespace
