// The output system named on the command line (-s, --to): a real chart
// converted with it comes out exactly as with the answers that choose the
// same system in the dialogue; what cannot be had is refused with one line;
// the TIFF names the system to GDAL. Also the help, version and long forms.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "reproject/synthetic_chart.h"
#include "support/test_support.h"

namespace {

// Runs the built program on one shared chart and judges it by exit status, printed text and the
// files it leaves. Most conversions happen in pairs, once with the system named and once with
// answers, a code or other option forms, and the two outputs are compared byte for byte. Refusals
// are checked by their message and by the absence of an output file. For TIFFs, GDAL's reading of
// the system is turned back into coordinates through PROJ and measured against the system asked
// for. The tests share no files, since those that write make their own temporary directory and run
// the program inside it.
std::string chart() { return vt::shared_dir() + "/charts/12205_12.KAP"; }

// Takes args by value so that the program's path can go in front without touching the caller's
// list. Relative names such as "named.kap" land in cwd, which is why the tests read them back
// through dir.file().
vt::RunResult vorenza(std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), vt::vorenza_bin());
    return vt::run_program(args, "", cwd);
}

// Each system with the answers (angles packed DDDMMMSSS.SS) a user gives
// the dialogue for it.
struct Equivalent {
    const char* system;
    // The packed form keeps three digits each for minutes and seconds: 36010000 is 36 degrees 010
    // minutes 000 seconds, or 36.1667 degrees, and -76015000 is 76 degrees 15 minutes west, the
    // -76.25 of the PROJ strings.
    const char* answers;
};

const Equivalent kEquivalents[] = {
    {"EPSG:4326", "0 n"},
    {"EPSG:4269", "0 99"},
    {"EPSG:4267", "0 100"},
    {"EPSG:32618", "1 18 n"},
    {"EPSG:26918", "1 18 99"},
    {"EPSG:26718", "1 18 100"},
    // State Plane where our tables hold the zone; otherwise the zone's
    // projection with the published parameters.
    {"EPSG:32119", "2 1 3200 2"},
    {"EPSG:32054", "2 0 4803 1"},
    {"EPSG:26930", "2 1 102 2"},
    {"EPSG:2264", "4 36010000 34020000 -79000000 33045000 609601.21920243849 0 1 99"},
    {"+proj=tmerc +lat_0=36 +lon_0=-76 +k=0.9999 +x_0=200000 +datum=NAD83",
     "9 -76000000 36000000 0.9999 200000 0 2 99"},
    {"+proj=lcc +lat_1=36 +lat_0=36 +lon_0=-76 +k_0=1 +datum=WGS84",
     "4 36000000 36000000 -76000000 36000000 0 0 2 n"},
    {"+proj=lcc +lat_1=35.5 +lat_2=37 +lat_0=36 +lon_0=-76.5 +x_0=100000 +units=us-ft "
     "+datum=NAD83",
     "4 35030000 37000000 -76030000 36000000 100000 0 1 99"},
    {"EPSG:5070", "3 29030000 45030000 -96000000 23000000 0 0 2 99"},
    {"EPSG:3395", "5 0 0 0 0 2 n"},
    {"+proj=merc +lat_ts=36 +lon_0=-76 +datum=WGS84", "5 -76000000 36000000 0 0 2 n"},
    {"EPSG:3413", "6 -45000000 70000000 0 0 2 n"},
    // The chart turned 176 degrees: its grid was beside it, by either route.
    {"+proj=stere +lat_0=90 +lat_ts=70 +lon_0=100 +datum=WGS84", "6 100000000 70000000 0 0 2 n"},
    {"+proj=poly +lat_0=36 +lon_0=-76 +x_0=500000 +datum=WGS84",
     "7 -76000000 36000000 500000 0 2 n"},
    {"+proj=eqdc +lat_1=35 +lat_2=38 +lat_0=36 +lon_0=-76 +datum=WGS84",
     "8 2 35000000 38000000 -76000000 36000000 0 0 2 n"},
    {"+proj=eqdc +lat_1=36.5 +lat_2=36.5 +lat_0=36 +lon_0=-76 +datum=NAD27",
     "8 1 36030000 -76000000 36000000 0 0 2 100"},
    {"+proj=stere +lat_0=36.2 +lon_0=-76.25 +R=6370997", "10 -76015000 36012000 0 0 2 n"},
    {"+proj=sterea +lat_0=36.2 +lon_0=-76.25 +R=6370997", "10 -76015000 36012000 0 0 2 n"},
    {"EPSG:2163", "11 -100000000 45000000 0 0 2 n"},
    {"+proj=aeqd +lat_0=36 +lon_0=-76 +R=6370997", "12 -76000000 36000000 0 0 2 n"},
    {"+proj=gnom +lat_0=36 +lon_0=-76 +R=6370997", "13 -76000000 36000000 0 0 2 n"},
    {"+proj=ortho +lat_0=36 +lon_0=-76 +R=6370997", "14 -76000000 36000000 0 0 2 n"},
    {"+proj=sinu +lon_0=-76 +R=6370997", "16 -76000000 0 0 2 n"},
    {"+proj=eqc +lat_ts=30 +lon_0=-76 +R=6370997", "17 -76000000 30000000 0 0 2 n"},
    {"+proj=mill +lon_0=-76 +R=6370997", "18 -76000000 0 0 2 n"},
    {"+proj=vandg +lon_0=-76 +R=6370997", "19 -76000000 0 0 0 2 n"},
    {"+proj=omerc +no_uoff +lat_0=36 +lonc=-76 +alpha=30 +k=0.9999 +datum=WGS84",
     "20 0.9999 36000000 0 0 2 -76000000 30000000 2 n"},
};

TEST(OutputSystemOption, SameOutputAsTheEquivalentAnswers) {
    for (const Equivalent& e : kEquivalents) {
        SCOPED_TRACE(e.system);
        // A new directory for each row, so that a file left by the row before cannot pass for this
        // row's output.
        vt::TempDir dir;
        vt::write_file(dir.file("answers"), e.answers + std::string("\n"));
        const auto named = vorenza({"-s", e.system, "-o", "named.kap", chart()}, dir.path());
        ASSERT_EQ(named.status, 0) << named.err;
        const auto answered = vorenza({"-p", "answers", "-o", "answered.kap", chart()}, dir.path());
        ASSERT_EQ(answered.status, 0) << answered.err;
        const std::string kap = vt::read_file(dir.file("named.kap"));
        // Two missing or empty files could compare equal, so the size shows first that a chart was
        // really written.
        EXPECT_GT(kap.size(), 1000u);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two binary charts.
        // Equality holds only while the output carries nothing that differs between the runs, such
        // as its own file name.
        EXPECT_TRUE(kap == vt::read_file(dir.file("answered.kap")));
    }
}

// WKT as PROJ writes it: WKT2 gives codes only to the whole system, so its
// datum is known by name; WKT1 names every part with its code.
TEST(OutputSystemOption, WktAsTheCodeItDescribes) {
    struct Case {
        const char* code;
        PJ_WKT_TYPE type;
    } cases[] = {{"EPSG:4326", PJ_WKT2_2019}, {"EPSG:32119", PJ_WKT2_2019},
                 {"EPSG:2264", PJ_WKT1_GDAL}};
    PJ_CONTEXT* ctx = proj_context_create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        PJ* crs = proj_create(ctx, c.code);
        ASSERT_NE(crs, nullptr);
        // The text belongs to the PJ object and goes when that is destroyed, so it is copied into
        // a string before proj_destroy.
        const std::string wkt = proj_as_wkt(ctx, crs, c.type, nullptr);
        proj_destroy(crs);
        vt::TempDir dir;
        ASSERT_EQ(vorenza({"-s", wkt, "-o", "wkt.kap", chart()}, dir.path()).status, 0);
        ASSERT_EQ(vorenza({"-s", c.code, "-o", "code.kap", chart()}, dir.path()).status, 0);
        EXPECT_TRUE(vt::read_file(dir.file("wkt.kap")) == vt::read_file(dir.file("code.kap")));
    }
    proj_context_destroy(ctx);
}

TEST(OutputSystemOption, TiffAndWorldFileAsWithTheAnswers) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "2 1 3200 2\n");
    // The two runs also mix the option forms: a value after an equals sign, a value as the next
    // argument, and the short letters.
    ASSERT_EQ(vorenza({"--to=EPSG:32119", "--tiff", "--out", "named.tif", chart()}, dir.path())
                  .status,
              0);
    ASSERT_EQ(vorenza({"-t", "--answers", "answers", "-o", "answered.tif", chart()}, dir.path())
                  .status,
              0);
    EXPECT_TRUE(vt::read_file(dir.file("named.tif")) == vt::read_file(dir.file("answered.tif")));
    // The world file's name is the output's name with a w added, named.tif giving named.tifw. It
    // is short text, so EXPECT_EQ may print it on a mismatch.
    EXPECT_EQ(vt::read_file(dir.file("named.tifw")), vt::read_file(dir.file("answered.tifw")));
}

TEST(OutputSystemOption, RefusedWithOneLineAndStatus1) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"-s", "EPSG:999999"},
         "Unknown output system \"EPSG:999999\": PROJ reads no coordinate system from it\n"},
        {{"-s", "EPSG:3068"},
         "Output system DHDN / Soldner Berlin (EPSG:3068) refused: the engine has no method "
         "Cassini-Soldner\n"},
        {{"--to", "EPSG:4547"},
         "Output system CGCS2000 / 3-degree Gauss-Kruger CM 114E (EPSG:4547) refused: the datum "
         "China 2000 (EPSG datum 1043) is not in the datum table, and PROJ knows no shift of it "
         "to WGS 84\n"},
    };
    for (const Case& c : cases) {
        vt::TempDir dir;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", "out.kap", chart()});
        const auto r = vorenza(args, dir.path());
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.err, c.line);
        EXPECT_FALSE(vt::file_exists(dir.file("out.kap")));
    }
}

TEST(OutputSystemOption, MissingProjDatabaseNamesThePackage) {
    vt::TempDir dir;
    const char* saved = std::getenv("PROJ_DATA");
    // Copied before setenv, which may invalidate the pointer getenv returned. After that, saved
    // serves only to tell whether the variable was set at all.
    const std::string restore = saved ? saved : "";
    // The empty directory holds no proj.db. The variable is set in this process for the program to
    // inherit, so it has to be put back before the checks, or later tests in the same process
    // would lose the database too.
    setenv("PROJ_DATA", dir.path().c_str(), 1);
    const auto r = vorenza({"-s", "EPSG:32618", "-o", "out.kap", chart()}, dir.path());
    if (saved)
        setenv("PROJ_DATA", restore.c_str(), 1);
    else
        unsetenv("PROJ_DATA");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "PROJ's database proj.db was not found: install the package proj-data\n");
}

TEST(OutputSystemOption, ExcludesTheAnswerFile) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "1 18 n\n");
    for (const auto& args : {std::vector<std::string>{"-s", "EPSG:32618", "-p", "answers"},
                             std::vector<std::string>{"--answers=answers", "--to", "EPSG:32618"}}) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", "out.kap", chart()});
        const auto r = vorenza(all, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("Options -s and -p exclude each other", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nTry '" + vt::vorenza_bin() + " --help' for the options.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find(" -- Reproject a Quorvel chart in BSB format\n"), std::string::npos);
        EXPECT_FALSE(vt::file_exists(dir.file("out.kap")));
    }
}

// --- The TIFF names its system to GDAL ------------------------------------

struct Proj {
    // Owns the context. Copying is deleted because two copies would destroy the same one, and
    // since that declaration suppresses the implicit default constructor, it is asked for again
    // below.
    PJ_CONTEXT* ctx = proj_context_create();
    ~Proj() { proj_context_destroy(ctx); }
    Proj() = default;
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
};

// Greatest distance in metres between two systems' coordinates of a 6 x 6
// grid, both from the first one's geographic system; negative on failure.
double distance(const std::string& a, const std::string& b, double west, double south,
                double east, double north) {
    Proj p;
    PJ* sa = proj_create(p.ctx, a.c_str());
    PJ* sb = proj_create(p.ctx, b.c_str());
    // From here each step runs only if the one before gave an object, so a failure anywhere leaves
    // na or nb null and the result at -1.
    PJ* geo = sa ? proj_crs_get_geodetic_crs(p.ctx, sa) : nullptr;
    PJ* ta = geo ? proj_create_crs_to_crs_from_pj(p.ctx, geo, sa, nullptr, nullptr) : nullptr;
    // Starts from the first system's geographic system, not from b's own, so that a different
    // datum in b shows up as a distance as well.
    PJ* tb = geo && sb ? proj_create_crs_to_crs_from_pj(p.ctx, geo, sb, nullptr, nullptr) : nullptr;
    // Puts longitude or easting first whatever axis order the system declares. EPSG:4326 declares
    // latitude first, and the grid below is given as longitude, latitude. The result is a new
    // object, so ta still needs its own destroy.
    PJ* na = ta ? proj_normalize_for_visualization(p.ctx, ta) : nullptr;
    PJ* nb = tb ? proj_normalize_for_visualization(p.ctx, tb) : nullptr;
    double worst = na && nb ? 0.0 : -1.0;
    for (int k = 0; k < 36 && worst >= 0.0; ++k) {
        // k % 6 is the column and k / 6 the row; dividing by 5 puts both ends on the grid. For -77
        // to -75 the columns are 0.4 degrees apart, and k = 35 gives the north-east corner.
        const PJ_COORD c = proj_coord(west + (k % 6) * (east - west) / 5.0,
                                      south + (k / 6) * (north - south) / 5.0, 0.0, 0.0);
        const PJ_COORD ra = proj_trans(na, PJ_FWD, c), rb = proj_trans(nb, PJ_FWD, c);
        // The difference is in the unit of the coordinates compared, which is degrees when the
        // systems are geographic.
        const double d = std::hypot(ra.xy.x - rb.xy.x, ra.xy.y - rb.xy.y);
        // A failed transformation gives infinite coordinates, so d becomes infinite or NaN; the -1
        // then ends the loop and is returned.
        worst = std::isfinite(d) ? std::max(worst, d) : -1.0;
    }
    // Done before the return, because p destroys the context on leaving the function and these
    // objects must be gone by then.
    for (PJ* o : {sa, sb, geo, ta, tb, na, nb})
        if (o) proj_destroy(o);
    return worst;
}

TEST(OutputSystemOption, GdalReadsTheTiffAsTheSameSystem) {
    if (std::system("gdalsrsinfo --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdal-bin not installed";
    struct Case {
        const char* system;
        bool coded;  // the keys carry the EPSG code itself
        double west, south, east, north;  // near the chart
    } cases[] = {
        {"EPSG:4326", true, -77, 35, -75, 37},   {"EPSG:4269", true, -77, 35, -75, 37},
        {"EPSG:4267", true, -77, 35, -75, 37},   {"EPSG:32618", true, -77, 35, -75, 37},
        {"EPSG:26918", true, -77, 35, -75, 37},  {"EPSG:26718", true, -77, 35, -75, 37},
        {"EPSG:32119", true, -77, 35, -75, 37},  {"EPSG:2264", true, -77, 35, -75, 37},
        {"EPSG:32054", true, -77, 35, -75, 37},  {"EPSG:5070", true, -77, 35, -75, 37},
        {"EPSG:3395", true, -77, 35, -75, 37},   {"EPSG:3413", true, -77, 35, -75, 37},
        // A deprecated code, which GDAL reads as its replacement: described.
        {"EPSG:2163", false, -77, 35, -75, 37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        vt::TempDir dir;
        ASSERT_EQ(vorenza({"-t", "-s", c.system, "-o", "out.tif", chart()}, dir.path()).status, 0);
        // The EPSG codes GDAL finds for the keys, then the system it reads.
        const auto info = vt::run_program({"/usr/bin/gdalsrsinfo", "-e", dir.file("out.tif")});
        const size_t wkt = info.out.find("OGC WKT2:2019 :\n");
        ASSERT_NE(wkt, std::string::npos) << info.out << info.err;
        std::string line = c.system;
        line += '\n';
        if (c.coded) {
            EXPECT_EQ(info.out.find(line), 1u) << info.out;
        }
        const double d = distance(c.system, info.out.substr(wkt + 16), c.west, c.south, c.east,
                                  c.north);
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 1e-3);
    }
}

// The EPSG code GDAL finds in a TIFF's keys; "" for none.
std::string epsg_read_back(const std::string& tif) {
    const auto info = vt::run_program({"/usr/bin/gdalsrsinfo", "-e", tif});
    const size_t start = info.out.find("EPSG:");
    if (start != 1) return "";
    return info.out.substr(start, info.out.find('\n', start) - start);
}

// Every kind of system a code names, on a small chart where the system
// lies: the TIFF made with -s EPSG:n names n to GDAL; where the dialogue can
// choose the same system (its datum is in the table), the TIFF made with
// those answers names n too, byte for byte the same file.
TEST(OutputSystemOption, TiffKeysNameTheCode) {
    if (std::system("gdalsrsinfo --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdal-bin not installed";
    struct Case {
        int code;
        double lon, lat;      // the chart's centre
        const char* answers;  // "" where the dialogue cannot choose the system
    } cases[] = {
        {4326, -76.5, 35.5, "0 n"},
        {4269, -76.5, 35.5, "0 99"},
        {4267, -76.5, 35.5, "0 100"},
        {32618, -76.5, 35.5, "1 18 n"},
        {32718, -75.5, -20.0, "1 -18 n"},
        {26918, -76.5, 35.5, "1 18 99"},
        {26718, -76.5, 35.5, "1 18 100"},
        // State Plane in metres and feet on NAD83 and NAD27
        {32119, -78.5, 35.5, "2 1 3200 2"},
        {2264, -78.5, 35.5, "4 36010000 34020000 -79000000 33045000 609601.21920243849 0 1 99"},
        {26982, -90.5, 29.5, "2 1 1702 2"},
        {3452, -90.5, 29.5, "2 1 1702 1"},
        {32054, -89.5, 43.0, "2 0 4803 1"},
        // Albers and Lambert
        {5070, -96.0, 38.0, "3 29030000 45030000 -96000000 23000000 0 0 2 99"},
        {3338, -150.0, 61.0, "3 55000000 65000000 -154000000 50000000 0 0 2 99"},
        {3347, -91.9, 63.4, "4 49000000 77000000 -91052000 63023026.43 6200000 3000000 2 99"},
        // World Mercator, Web Mercator, polar stereographic both hemispheres
        {3395, 10.2, 54.3, "5 0 0 0 0 2 n"},
        {3857, 10.2, 54.3, "33 0 0 0 2 n"},
        {3413, -45.0, 75.0, "6 -45000000 70000000 0 0 2 n"},
        {3995, -45.0, 75.0, "6 0 71000000 0 0 2 n"},
        {3031, -60.0, -65.0, "6 0 -71000000 0 0 2 n"},
        {3976, -60.0, -65.0, "6 0 -70000000 0 0 2 n"},
        // Lambert azimuthal equal area on the ellipsoid
        {3571, 175.0, 65.0, "34 180000000 90000000 0 0 2 n"},
        {3575, 10.2, 54.3, "34 10000000 90000000 0 0 2 n"},
        {3035, 10.2, 54.3, ""},
        // Datums the table lacks
        {2193, 174.0, -41.0, ""},
        {2154, 2.5, 47.0, ""},
        {25832, 10.2, 54.3, ""},
        {4258, 10.2, 54.3, ""},
        {6348, -69.0, 44.0, ""},
        {28355, 147.0, -35.0, ""},
        {7855, 147.0, -35.0, ""},
        {2955, -117.0, 51.0, ""},
        {2874, -117.5, 34.2, ""},
        {2100, 24.0, 38.0, ""},
    };
    for (const Case& c : cases) {
        const std::string code = "EPSG:" + std::to_string(c.code);
        SCOPED_TRACE(code);
        vt::TempDir dir;
        synth::ChartSpec layout;
        layout.pr = "MERCATOR";
        layout.lon0 = c.lon;
        layout.lat0 = c.lat;
        layout.width = 200;
        layout.height = 150;
        layout.xres = layout.yres = 40.0;
        vt::write_file(dir.file("chart.kap"), synth::make_chart(layout).kap);
        const auto named =
            vorenza({"-t", "-s", code, "-o", "named.tif", dir.file("chart.kap")}, dir.path());
        ASSERT_EQ(named.status, 0) << named.err;
        const std::string from_code = epsg_read_back(dir.file("named.tif"));
        EXPECT_EQ(from_code, code);
        std::string from_answers = "(no answers)";
        if (*c.answers) {
            vt::write_file(dir.file("answers"), c.answers + std::string("\n"));
            const auto answered = vorenza(
                {"-t", "-p", "answers", "-o", "answered.tif", dir.file("chart.kap")}, dir.path());
            ASSERT_EQ(answered.status, 0) << answered.err;
            from_answers = epsg_read_back(dir.file("answered.tif"));
            EXPECT_EQ(from_answers, code);
            EXPECT_TRUE(vt::read_file(dir.file("named.tif")) ==
                        vt::read_file(dir.file("answered.tif")));
        }
        std::printf("-s %-11s gdalsrsinfo -e: %-11s  from the answers: %s\n", code.c_str(),
                    from_code.c_str(), from_answers.c_str());
    }
}

// A KAP run without -s never starts the reader of systems: nothing of PROJ
// is needed to write a chart.
TEST(OutputSystemOption, KapWithoutSystemNeverStartsTheResolver) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "1 18 n\n");
    // A resolver that leaves a trace where vorenza would find it: beside a
    // copy of the program.
    const std::string bin = dir.file("vorenza");
    vt::write_file(bin, vt::read_file(vt::vorenza_bin()));
    vt::write_file(dir.file("vorenza-resolve"),
                   "#!/bin/sh\ntouch " + dir.file("resolver-ran") + "\nexit 1\n");
    ASSERT_EQ(std::system(("chmod +x " + bin + " " + dir.file("vorenza-resolve")).c_str()), 0);
    const auto kap = vt::run_program({bin, "-p", "answers", "-o", "out.kap", chart()}, "", dir.path());
    ASSERT_EQ(kap.status, 0) << kap.err;
    EXPECT_FALSE(vt::file_exists(dir.file("resolver-ran")));
    // A TIFF asks it for the code, and goes on without one when it fails.
    const auto tif = vt::run_program({bin, "-t", "-p", "answers", "-o", "out.tif", chart()}, "",
                                     dir.path());
    ASSERT_EQ(tif.status, 0) << tif.err;
    EXPECT_TRUE(vt::file_exists(dir.file("resolver-ran")));
    EXPECT_EQ(epsg_read_back(dir.file("out.tif")), "EPSG:32618");  // UTM names its own code
}

// --- Help, version and long forms ------------------------------------------

TEST(CommandLineHelp, HelpListsEveryOptionAndExits0) {
    for (const char* option : {"--help", "-h"}) {
        const auto r = vorenza({option}, "");
        EXPECT_EQ(r.status, 0) << option;
        EXPECT_EQ(r.err, "") << option;
        for (const char* text :
             {" -- Reproject a Quorvel chart in BSB format\n", "\t-s system, --to system = ",
              "\t-p answers, --answers answers = ", "\t-t, --tiff = ", "\t-r, --raw = ",
              "\t\tWithout -t or -r the output is a KAP chart.\n", "\t-o outfile, --out outfile = ",
              "\t-a, --fit-all = ", "\t-c = ", "\t-b = ", "\t-d = ", "\t-D = ", "\t-i value = ",
              "\t-v, --version = ", "\t-h, --help = ", "\t-j N, --jobs N = ",
              "\t--outdir dir = ", "\t--force = ", "\t-q, --quiet = "})
            EXPECT_NE(r.out.find(text), std::string::npos) << option << ": " << text;
        EXPECT_EQ(r.out.find("(default)"), std::string::npos);
    }
    const auto version = vorenza({"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.find("Quorvel/Drumlane Vorenza version 2.0.6 compiled "),
              std::string("Vorenza version 2.0.6.  Quorvel Drumlane.\n").size());
    EXPECT_EQ(version.err, "");
    const auto unknown = vorenza({"--tiff=yes", chart()}, "");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err.rfind("Option --tiff takes no value.\n", 0), 0u);
}

TEST(CommandLineHelp, LongFormsActAsTheShortOnes) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "1 18 n\n");
    ASSERT_EQ(vorenza({"-t", "-a", "-p", "answers", "-o", "short.tif", chart()}, dir.path()).status,
              0);
    ASSERT_EQ(vorenza({"--tiff", "--fit-all", "--answers", "answers", "--out=long.tif", chart()},
                      dir.path())
                  .status,
              0);
    EXPECT_TRUE(vt::read_file(dir.file("short.tif")) == vt::read_file(dir.file("long.tif")));
    // The raw pair swaps the forms of the TIFF pair: here --answers has the equals sign and --out
    // takes the next argument, so both ways of giving a value are tried for each.
    ASSERT_EQ(vorenza({"--raw", "--answers=answers", "--out", "long.raw", chart()}, dir.path())
                  .status,
              0);
    ASSERT_EQ(vorenza({"-r", "-p", "answers", "-o", "short.raw", chart()}, dir.path()).status, 0);
    EXPECT_TRUE(vt::read_file(dir.file("short.raw")) == vt::read_file(dir.file("long.raw")));
}

}  // namespace
