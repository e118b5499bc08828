// What the reader of output systems refuses, with the line it says, and
// which record of the datum table a system's datum is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/programs/resolve/resolve.h"

namespace {

// Feeds system names to resolve_system and checks its three outcomes: a refusal with its exact
// line, a record number of the datum table, or a datum registered at run time with its shift to
// WGS 84. The tests run tables of cases, each with a fresh ResolvedSystem and reason, so nothing
// carries over from one name to the next. The names, figures and shifts expected here depend on
// the PROJ database the resolver reads. The last test changes PROJ_DATA for the whole process and
// puts it back before it asserts, so that tests run later in the process still find the database.
TEST(ResolveRefusals, OneLineNamingWhatIsMissing) {
    // A system PROJ reads by its code is named in the line by PROJ's name with the code in
    // brackets, while a PROJ string is quoted as it was given. "Unknown output system" is for
    // names PROJ cannot read, "refused" for systems it reads but the engine cannot take.
    struct Case {
        const char* system;
        const char* line;
    } cases[] = {
        {"EPSG:999999", "Unknown output system \"EPSG:999999\": PROJ reads no coordinate system "
                        "from it"},
        {"+proj=nonsense", "Unknown output system \"+proj=nonsense\": PROJ reads no coordinate "
                           "system from it"},
        {"EPSG:3068", "Output system DHDN / Soldner Berlin (EPSG:3068) refused: the engine has "
                      "no method Cassini-Soldner"},
        // Datums the table lacks, which PROJ shifts to WGS 84 by no Helmert
        // shift, or by none at all.
        {"EPSG:4547", "Output system CGCS2000 / 3-degree Gauss-Kruger CM 114E (EPSG:4547) "
                      "refused: the datum China 2000 (EPSG datum 1043) is not in the datum "
                      "table, and PROJ knows no shift of it to WGS 84"},
        {"EPSG:5174", "Output system Korean 1985 / Modified Central Belt (EPSG:5174) refused: the "
                      "datum Korean Datum 1985 (EPSG datum 6162) is not in the datum table, and "
                      "PROJ shifts it to WGS 84 by Korean 1985 to WGS 84 (1), which is no Helmert "
                      "shift"},
        {"+proj=utm +zone=18 +ellps=GRS80",
         "Output system \"+proj=utm +zone=18 +ellps=GRS80\" refused: the datum Unknown based on "
         "GRS80 ellipsoid has no EPSG code to look up in the datum table and the system gives "
         "no shift of it to WGS 84"},
        {"EPSG:2136", "Output system Accra / Ghana National Grid (EPSG:2136) refused: the engine "
                      "has no unit Gold Coast foot"},
        {"EPSG:27572", "Output system NTF (Paris) / Lambert zone II (EPSG:27572) refused: its "
                       "prime meridian Paris (2.5969213 grad) is not Greenwich"},
        {"EPSG:4978", "Output system WGS 84 (EPSG:4978) refused: it is neither a geographic nor a "
                      "projected system"},
        // The spherical projections of the engine take its one sphere.
        {"EPSG:9311", "Output system NAD27 / US National Atlas Equal Area (EPSG:9311) refused: the "
                      "engine computes Lambert Azimuthal Equal Area (Spherical) on a sphere of "
                      "radius 6370997 m, not on Clarke 1866 (6378206.4 m / 6356583.8 m)"},
        {"+proj=gnom +lat_0=40 +R=6371000",
         "Output system \"+proj=gnom +lat_0=40 +R=6371000\" refused: the engine computes Gnomonic "
         "on a sphere of radius 6370997 m, not on unknown (6371000 m / 6371000 m)"},
        // Parameters the engine has no room for.
        {"+proj=stere +lat_0=40 +k=0.9 +R=6370997",
         "Output system \"+proj=stere +lat_0=40 +k=0.9 +R=6370997\" refused: the engine's "
         "Stereographic has no Scale factor at natural origin (the system gives 0.9)"},
        {"+proj=eqc +lat_0=10 +R=6370997",
         "Output system \"+proj=eqc +lat_0=10 +R=6370997\" refused: the engine's Equirectangular "
         "has no Latitude of natural origin (the system gives 10)"},
        {"+proj=lcc +lat_1=40 +lat_0=40 +k_0=1.01 +datum=NAD83",
         "Output system \"+proj=lcc +lat_1=40 +lat_0=40 +k_0=1.01 +datum=NAD83\" refused: the "
         "engine's Lambert Conformal Conic has no Scale factor at natural origin (the system "
         "gives 1.01)"},
        {"+proj=omerc +lat_0=36 +lonc=-76 +alpha=30 +gamma=10 +datum=WGS84",
         "Output system \"+proj=omerc +lat_0=36 +lonc=-76 +alpha=30 +gamma=10 +datum=WGS84\" "
         "refused: the engine's (Hotine) Oblique Mercator has no Angle from Rectified to Skew "
         "Grid (the system gives 10)"},
    };
    for (const Case& c : cases) {
        ResolvedSystem r;
        std::string why;
        // These checks do not stop the loop, so one changed line leaves the remaining cases to be
        // reported too.
        EXPECT_FALSE(resolve_system(c.system, &r, &why)) << c.system;
        // The whole line is compared, so a change of wording, of a figure's format or of a name in
        // PROJ's database fails here.
        EXPECT_EQ(why, c.line);
    }
}

// By EPSG datum code and figure; where several records carry the code, the
// one the dialogue and NADCON take.
TEST(ResolveDatums, RecordOfTheDatumTable) {
    // The same datum is reached by an EPSG code and by a PROJ string: EPSG:4326 and +proj=longlat
    // +datum=WGS84 must both give record 12, EPSG:4267 and +datum=NAD27 both record 100.
    struct Case {
        const char* system;
        long datum;
    } cases[] = {
        {"EPSG:4326", 12},  {"+proj=longlat +datum=WGS84", 12}, {"EPSG:4269", 99},
        {"EPSG:4267", 100}, {"+proj=longlat +datum=NAD27", 100}, {"EPSG:4230", 60},
        {"EPSG:4322", 5},   {"EPSG:4277", 108},                 {"EPSG:4008", 0},
        {"EPSG:5498", 99},  // NAD83 + NAVD88 height: its horizontal part
    };
    for (const Case& c : cases) {
        ResolvedSystem r;
        std::string why;
        // Stops at the first name that does not resolve, since the datum number of a failed result
        // would tell nothing.
        ASSERT_TRUE(resolve_system(c.system, &r, &why)) << c.system << ": " << why;
        EXPECT_EQ(r.system.datum, c.datum) << c.system;
    }
}

// A datum the table lacks is described by PROJ's shift to WGS 84 where
// the system lies (or by the system's own TOWGS84), registered beyond the
// table, and said in one line.
TEST(ResolveDatums, DescribedByTheirShiftToWgs84) {
    // One system whose datum has to be described at run time, with what the description must hold.
    // The last case has no EPSG code at all and brings its shift in the string itself.
    struct Case {
        const char* system;
        // 0 for a system given as a PROJ string.
        int epsg;          // the system's code
        // 0 where the datum has no EPSG code, as with a bare ellipsoid and +towgs84.
        int datum_epsg;
        const char* name;  // of the datum, for the chart's GD field
        // Three translations, three rotations and a scale, in the order of the checks below. Empty
        // braces go with the cases whose note says the datum is taken as WGS 84.
        HelmertShift shift;
        // The wording follows the source of the shift: none known, three or seven parameters of a
        // named PROJ transformation, or the system's own TOWGS84.
        const char* note;
    } cases[] = {
        {"EPSG:2193", 2193, 6167, "NZGD2000", {},
         "Datum NZGD2000 taken as WGS 84: PROJ gives it no shift"},
        {"EPSG:4258", 4258, 6258, "ETRS89", {},
         "Datum ETRS89 taken as WGS 84: PROJ gives it no shift"},
        {"EPSG:2100", 2100, 6121, "GGRS87", {-199.87, 74.79, 246.62},
         "Datum GGRS87 shifted to WGS 84 by the engine with the three parameters of PROJ's "
         "GGRS87 to WGS 84 (1)"},
        // EPSG's coordinate frame rotations, in TOWGS84's convention
        {"EPSG:2955", 2955, 6140, "NAD83(CSRS)",
         {-0.991, 1.9072, 0.5129, 0.025789907519493199, 0.0096500989602704024,
          0.01165994323234211, 0.0},
         "Datum NAD83(CSRS) shifted to WGS 84 by the engine with the seven parameters of "
         "PROJ's NAD83(CSRS) to WGS 84 (2)"},
        {"+proj=utm +zone=32 +ellps=intl +towgs84=-87,-98,-121", 0, 0,
         "Unknown based on International 1924", {-87.0, -98.0, -121.0},
         "Datum Unknown based on International 1924 shifted to WGS 84 by the engine with the "
         "three parameters of the system's TOWGS84"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system);
        ResolvedSystem r;
        std::string why;
        ASSERT_TRUE(resolve_system(c.system, &r, &why)) << why;
        EXPECT_EQ(r.epsg, c.epsg);
        // Has to stop the test on failure, because the optional is dereferenced below and reading
        // an empty one is undefined.
        ASSERT_TRUE(r.datum.has_value());
        // Numbers from DATUM_RUNTIME_FIRST on belong to datums registered at run time, so this
        // shows that no record of the built-in table was taken instead.
        EXPECT_GE(r.system.datum, DATUM_RUNTIME_FIRST);
        // The engine finds the datum by its number alone, so what is registered under that number
        // must equal the description handed back in the result.
        EXPECT_EQ(*runtime_datum(r.system.datum), *r.datum);
        EXPECT_EQ(r.datum->epsg, c.datum_epsg);
        EXPECT_EQ(r.datum->name, c.name);
        const HelmertShift& h = r.datum->to_wgs84;
        // The seven parameters are compared one by one, so a failure names the one that is off.
        // The tolerance of 1e-12 leaves room for rounding in the last digits but not for a swapped
        // sign or a wrong unit in the nonzero ones.
        EXPECT_NEAR(h.tx, c.shift.tx, 1e-12);
        EXPECT_NEAR(h.ty, c.shift.ty, 1e-12);
        EXPECT_NEAR(h.tz, c.shift.tz, 1e-12);
        EXPECT_NEAR(h.rx, c.shift.rx, 1e-12);
        EXPECT_NEAR(h.ry, c.shift.ry, 1e-12);
        EXPECT_NEAR(h.rz, c.shift.rz, 1e-12);
        EXPECT_NEAR(h.scale_ppm, c.shift.scale_ppm, 1e-12);
        EXPECT_EQ(r.datum_note, c.note);
    }
}

TEST(ResolveRefusals, MissingDatabaseNamesThePackage) {
    const char* saved = std::getenv("PROJ_DATA");
    // Copied before setenv, which may overwrite or free the text that getenv pointed to.
    const std::string restore = saved ? saved : "";
    // The final 1 replaces a value that is already set; with 0 an existing PROJ_DATA would stay
    // and the database could still be found.
    setenv("PROJ_DATA", "/nonexistent", 1);
    ResolvedSystem r;
    std::string why;
    // The result is kept and checked only after the environment is restored. The grid test
    // resolves this same system, so the name itself is no ground for a refusal.
    const bool resolved = resolve_system("EPSG:32618", &r, &why);
    // After setenv the old pointer serves only to tell unset from set. A variable that was unset
    // is removed again rather than left as an empty string, which is a different state.
    if (saved)
        setenv("PROJ_DATA", restore.c_str(), 1);
    else
        unsetenv("PROJ_DATA");
    EXPECT_FALSE(resolved);
    EXPECT_EQ(why, "PROJ's database proj.db was not found: install the package proj-data");
}

}  // namespace
