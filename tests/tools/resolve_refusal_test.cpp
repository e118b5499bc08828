// What the reader of output systems refuses, with the line it says, and
// which record of the datum table a system's datum is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tools/programs/resolve/resolve.h"

namespace {

// Runs resolve_system on tables of system texts and checks both outcomes: a refusal returns false
// and leaves one exact sentence in the string, while a success leaves the number of a datum record
// in the ResolvedSystem. The first test goes from texts PROJ cannot read to parameters the engine
// has no place for, and the second checks the record chosen. The last test changes PROJ_DATA,
// which is state of the whole process, so it puts the variable back before it checks anything.
TEST(ResolveRefusals, OneLineNamingWhatIsMissing) {
    // The line is compared whole, so its wording, the names taken from PROJ and the number formats
    // are all under test.
    struct Case {
        const char* system;
        const char* line;
    } cases[] = {
        {"EPSG:999999", "Unknown output system \"EPSG:999999\": PROJ reads no coordinate system "
                        "from it"},
        {"+proj=nonsense", "Unknown output system \"+proj=nonsense\": PROJ reads no coordinate "
                           "system from it"},
        {"EPSG:3857", "Output system WGS 84 / Pseudo-Mercator (EPSG:3857) refused: the engine has "
                      "no method Popular Visualisation Pseudo Mercator"},
        {"EPSG:25832", "Output system ETRS89 / UTM zone 32N (EPSG:25832) refused: the datum "
                       "European Terrestrial Reference System 1989 ensemble (EPSG datum 6258) is "
                       "not in the datum table"},
        {"EPSG:29873", "Output system Timbalai 1948 / RSO Borneo (m) (EPSG:29873) refused: the "
                       "datum Timbalai 1948 (EPSG datum 6298) is in the datum table "
                       "(Timbalai_1948) on another figure (6377276.345 m / 6356075.413 m) than "
                       "Everest 1830 (1967 Definition) (6377298.556 m / 6356097.55 m)"},
        {"+proj=utm +zone=18 +ellps=GRS80",
         "Output system \"+proj=utm +zone=18 +ellps=GRS80\" refused: the datum Unknown based on "
         "GRS80 ellipsoid has no EPSG code to look up in the datum table"},
        {"EPSG:2136", "Output system Accra / Ghana National Grid (EPSG:2136) refused: the engine "
                      "has no unit Gold Coast foot"},
        {"EPSG:27572", "Output system NTF (Paris) / Lambert zone II (EPSG:27572) refused: its "
                       "prime meridian Paris (2.5969213 grad) is not Greenwich"},
        {"EPSG:4978", "Output system WGS 84 (EPSG:4978) refused: it is neither a geographic nor a "
                      "projected system"},
        // The spherical projections of the engine take its one sphere.
        {"EPSG:3035", "Output system ETRS89-extended / LAEA Europe (EPSG:3035) refused: the engine "
                      "computes Lambert Azimuthal Equal Area on a sphere of radius 6370997 m, not "
                      "on GRS 1980 (6378137 m / 6356752.314 m)"},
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
        // A fresh result and string for each row, so text left by one case cannot satisfy the
        // next.
        ResolvedSystem r;
        std::string why;
        // EXPECT and not ASSERT: a row that fails does not hide the rows after it.
        EXPECT_FALSE(resolve_system(c.system, &r, &why)) << c.system;
        EXPECT_EQ(why, c.line);
    }
}

// By EPSG datum code and figure; where several records carry the code, the
// one the dialogue and NADCON take.
TEST(ResolveDatums, RecordOfTheDatumTable) {
    // Two spellings of one system must reach the same record: EPSG:4267 and +datum=NAD27 both give
    // 100. EPSG:4008 shares the Clarke 1866 figure with them but gives 0, so the figure alone does
    // not decide.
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
        // The datum is read only after a success, hence ASSERT, which ends the test at the first
        // refused row.
        ASSERT_TRUE(resolve_system(c.system, &r, &why)) << c.system << ": " << why;
        EXPECT_EQ(r.system.datum, c.datum) << c.system;
    }
}

TEST(ResolveRefusals, MissingDatabaseNamesThePackage) {
    const char* saved = std::getenv("PROJ_DATA");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell whether the variable was set.
    const std::string restore = saved ? saved : "";
    // The last argument 1 replaces a value that is already there.
    setenv("PROJ_DATA", "/nonexistent", 1);
    ResolvedSystem r;
    std::string why;
    // The result is kept and checked later, so the environment is restored even when the
    // expectation fails.
    const bool resolved = resolve_system("EPSG:32618", &r, &why);
    // A variable that was unset is removed again, not set to empty, since the two are different
    // states.
    if (saved)
        setenv("PROJ_DATA", restore.c_str(), 1);
    else
        unsetenv("PROJ_DATA");
    EXPECT_FALSE(resolved);
    EXPECT_EQ(why, "PROJ's database proj.db was not found: install the package proj-data");
}

}  // namespace
