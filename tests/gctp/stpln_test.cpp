// State Plane: the compiled-in zone tables, the initialisers with their
// memo and failures, every zone against PROJ's published definitions, and
// the engine's code 2 with unit code 6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gctp/gctp_internal.h"
#include "proj_oracle.h"

namespace {

constexpr double D2R = 0.017453292519943295;

// Table angle (DDDMMSS.SS) in decimal degrees.
double table_deg(double v) {
    long flag = 0;
    // pakcz repacks the table's form and paksz turns that into degrees, so -855000 gives -85.8333
    // and 303000 gives 30.5. The flag gets an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    const double d = paksz(pakcz(v), &flag);
    EXPECT_EQ(flag, 0) << "angle " << v;
    return d;
}

std::vector<long> zone_numbers(int nad) {
    int n = 0;
    const StplnRecord* t = stpln_table(nad, &n);
    std::vector<long> out;
    for (int i = 0; i < n; ++i) out.push_back(t[i].zone);
    return out;
}

const StplnRecord* record(int nad, long zone) {
    int n = 0;
    const StplnRecord* t = stpln_table(nad, &n);
    for (int i = 0; i < n; ++i)
        if (t[i].zone == zone) return &t[i];
    return nullptr;
}

// The report levels outlive a test, so they are set before each one and put back after it. Level 3
// mutes error messages and level 4 mutes parameter reports; tests that pass 0 to capture output
// rely on TearDown to silence the library again, even when an ASSERT ended them early.
class Silent : public ::testing::Test {
protected:
    void SetUp() override { init_gctp(3, 4, "", ""); }
    void TearDown() override { init_gctp(3, 4, "", ""); }
};

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST(StplnTable, ZoneOrderAndProjectionCounts) {
    // The order is the table's own, not numeric: 5010 and 5300 follow 102. The 134 entries must
    // match the sum of the NAD27 type counts below, 57 + 75 + 1 + 1.
    const std::vector<long> nad27 = {
        101,  102,  5010, 5300, 201,  202,  203,  301,  302,  401,  402,  403,  404,  405,
        406,  407,  501,  502,  503,  600,  700,  901,  902,  903,  1001, 1002, 5101, 5102,
        5103, 5104, 5105, 1101, 1102, 1103, 1201, 1202, 1301, 1302, 1401, 1402, 1501, 1502,
        1601, 1602, 1701, 1702, 1703, 1801, 1802, 1900, 2001, 2002, 2101, 2102, 2103, 2111,
        2112, 2113, 2201, 2202, 2203, 2301, 2302, 2401, 2402, 2403, 2501, 2502, 2503, 2601,
        2602, 2701, 2702, 2703, 2800, 2900, 3001, 3002, 3003, 3101, 3102, 3103, 3104, 3200,
        3301, 3302, 3401, 3402, 3501, 3502, 3601, 3602, 3701, 3702, 3800, 3901, 3902, 4001,
        4002, 4100, 4201, 4202, 4203, 4204, 4205, 4301, 4302, 4303, 4400, 4501, 4502, 4601,
        4602, 4701, 4702, 4801, 4802, 4803, 4901, 4902, 4903, 4904, 5001, 5002, 5003, 5004,
        5005, 5006, 5007, 5008, 5009, 5201, 5202, 5400};
    // NAD83 merges Montana, Nebraska, South Carolina and Puerto Rico into one
    // zone each and has no California VII.
    std::vector<long> nad83;
    // Integer division renumbers a merged state's first zone, 2501 / 100 * 100 = 2500, and its
    // other zones are dropped along with 407. Four zones renumbered and six removed turn 134 into
    // 128, in unchanged order.
    for (long z : nad27) {
        if (z == 2501 || z == 2601 || z == 3901 || z == 5201)
            nad83.push_back(z / 100 * 100);
        else if (z != 407 && z != 2502 && z != 2503 && z != 2602 && z != 3902 && z != 5202)
            nad83.push_back(z);
    }
    EXPECT_EQ(zone_numbers(27), nad27);
    EXPECT_EQ(zone_numbers(83), nad83);
    EXPECT_EQ(nad83.size(), 128u);

    struct Counts {
        int nad;
        // Rows per projection type. Type 0 marks a zone that has a row but no projection on that
        // datum, which is why the NAD83 counts 5 + 54 + 68 + 1 still add up to 128.
        std::map<long, int> by_type;
    } const expected[] = {{27, {{1, 57}, {2, 75}, {3, 1}, {4, 1}}},
                          {83, {{0, 5}, {1, 54}, {2, 68}, {4, 1}}}};
    for (const Counts& c : expected) {
        int n = 0;
        const StplnRecord* t = stpln_table(c.nad, &n);
        std::map<long, int> got;
        for (int i = 0; i < n; ++i) ++got[t[i].proj];
        EXPECT_EQ(got, c.by_type) << "NAD" << c.nad;
    }
    // Starting at -1 shows that the call itself writes 0 for a datum it has no table for.
    int n = -1;
    EXPECT_EQ(stpln_table(84, &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST(StplnTable, TellingRows) {
    struct Row {
        int nad;
        long zone;
        const char* state;
        const char* zone_name;
        long type;
        double a;
        // The meaning of a slot depends on the type. For types 1 and 2, p[5] is the false easting
        // in metres: 152400.3048006096 is 500000 US survey feet, and 609601.2192024384 is 2000000.
        double p[7];
    } const rows[] = {
        {27, 101, "ALABAMA", "EAST", 1, 6378206.4,
         {-855000, 0.99996, 0, 0, 303000, 152400.3048006096, 0}},
        {83, 101, "ALABAMA", "EAST", 1, 6378137.0, {-855000, 0.99996, 0, 0, 303000, 200000, 0}},
        {27, 5010, "ALASKA", "ZONE NO. 10", 2, 6378206.4,
         {-1760000, 1, 535000, 515000, 510000, 914401.8288036576, 0}},
        {27, 5001, "ALASKA", "ZONE NO. 1", 4, 6378206.4,
         {-1334000, 0.9999, 0, -365211.6315, 570000, 5000000, -5000000}},
        {83, 5001, "ALASKA", "ZONE NO. 1", 4, 6378137.0,
         {-1334000, 0.9999, 0, -365211.6315, 570000, 5000000, -5000000}},
        {27, 2111, "MICHIGAN", "NORTH", 2, 6378450.047,
         {-870000, 1, 470500, 452900, 444700, 609601.2192024384, 0}},
        {27, 5300, "AMERICAN SAMOA", "", 2, 6378206.4,
         {-1700000, 1, -141600, -141600, -141600, 152400.3048006096, 95169.31165862332}},
        {27, 5400, "GUAM ISLAND", "", 3, 6378206.4,
         {1444455.50254, 132820.87887, 50000, 50000, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "NAD" << r.nad << " zone " << r.zone);
        const StplnRecord* rec = record(r.nad, r.zone);
        ASSERT_NE(rec, nullptr);
        EXPECT_STREQ(rec->state, r.state);
        EXPECT_STREQ(rec->zone_name, r.zone_name);
        EXPECT_STREQ(rec->datum_name, r.nad == 27 ? "NAD27" : "NAD83");
        EXPECT_EQ(rec->proj, r.type);
        EXPECT_EQ(rec->a, r.a);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(rec->p[i], r.p[i]) << "p" << i;
    }
}

TEST(StplnTable, SpheroidsAndNamesAcrossDatums) {
    int n27 = 0, n83 = 0;
    const StplnRecord* t27 = stpln_table(27, &n27);
    const StplnRecord* t83 = stpln_table(83, &n83);
    for (int i = 0; i < n27; ++i) {
        const StplnRecord& r = t27[i];
        // Michigan has two sets of NAD27 zones, 2101 to 2103 and 2111 to 2113. The second set has
        // a larger semi-major axis but the same eccentricity squared as the other rows.
        const bool michigan_lambert = r.zone >= 2111 && r.zone <= 2113;
        EXPECT_EQ(r.a, michigan_lambert ? 6378450.047 : 6378206.4) << r.zone;
        EXPECT_EQ(r.es, 0.006768657997291094) << r.zone;
    }
    const std::set<long> none83 = {5300, 2101, 2102, 2103, 5400};
    const std::map<long, std::string> only83 = {
        {2500, "MONTANA"}, {2600, "NEBRASKA"}, {3900, "SOUTH CAROLINA"},
        {5200, "PUERTO RICO AND VIRGIN ISLANDS"}};
    for (int i = 0; i < n83; ++i) {
        const StplnRecord& r = t83[i];
        SCOPED_TRACE(r.zone);
        EXPECT_EQ(r.a, 6378137.0);
        EXPECT_EQ(r.es, 0.0066943800229);
        EXPECT_EQ(r.proj == 0, none83.count(r.zone) == 1);
        if (auto it = only83.find(r.zone); it != only83.end()) {
            EXPECT_EQ(r.state, it->second);
            EXPECT_STREQ(r.zone_name, "   ");
            // The merged zones have no NAD27 row under their new number, so the lookup below would
            // return nullptr and end the test.
            continue;
        }
        const StplnRecord* r27 = record(27, r.zone);
        ASSERT_NE(r27, nullptr);
        EXPECT_STREQ(r.state, r27->state);
        const std::string name27 = r27->zone_name;
        EXPECT_EQ(r.zone_name, name27 == "---" || name27.empty() ? "   " : name27);
    }
}

// ---------------------------------------------------------------------------
// Every zone against PROJ's definitions on the same ellipsoid
// ---------------------------------------------------------------------------

// PROJ init file entries as plain projection definitions: the datum becomes
// its ellipsoid so that no grid shift is applied.
std::map<long, std::string> proj_definitions(int nad) {
    // PROJ_DATA may name several directories separated by colons. They are tried in order before
    // the system directory, and the first one with a readable nad27 or nad83 file wins.
    std::vector<std::string> dirs;
    if (const char* env = std::getenv("PROJ_DATA")) {
        std::stringstream ss(env);
        for (std::string d; std::getline(ss, d, ':');) dirs.push_back(d);
    }
    dirs.push_back("/usr/share/proj");
    std::string text;
    for (const auto& d : dirs) {
        std::ifstream f(d + "/nad" + std::to_string(nad));
        if (f) {
            text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            break;
        }
    }
    std::map<long, std::string> out;
    // Group 1 is the zone number and group 2 its tokens, across line breaks too. If no file was
    // found the text is empty, nothing matches and the map comes back empty, which the caller
    // asserts against.
    const std::regex entry(R"(<(\d+)>([^<]*)<>)");
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        std::stringstream body((*it)[2].str());
        std::string def;
        for (std::string tok; body >> tok;) {
            if (tok == "no_defs") continue;
            if (tok == "datum=NAD27") tok = "ellps=clrk66";
            if (tok == "datum=NAD83") tok = "ellps=GRS80";
            def += " +" + tok;
        }
        out[std::stol((*it)[1].str())] = def;
    }
    return out;
}

// A few points well inside the zone, in degrees.
std::vector<std::pair<double, double>> zone_points(const StplnRecord& r) {
    // p[0] is the central longitude for the types handled here, but the latitude comes from
    // different slots. Alabama East gives 30.5 + 1.5 = 32.0; Michigan North gives the middle of
    // its parallels 47°05' and 45°29', about 46.28. Type 0 has no case, so the caller skips such
    // rows first.
    double lon = table_deg(r.p[0]), lat = 0.0;
    switch (r.proj) {
    case 1: lat = table_deg(r.p[4]) + 1.5; break;
    case 2: lat = 0.5 * (table_deg(r.p[2]) + table_deg(r.p[3])); break;
    case 3: lat = table_deg(r.p[1]); break;
    case 4: lat = table_deg(r.p[4]); break;
    }
    const double step = r.proj == 3 ? 0.1 : 0.5;
    return {{lon, lat}, {lon - step, lat - step}, {lon + step, lat + step}, {lon + step, lat - step}};
}

class StplnVsProj : public Silent, public ::testing::WithParamInterface<int> {};

TEST_P(StplnVsProj, EveryZoneForwardInverseAndRoundTrip) {
    const int nad = GetParam();
    const long datum = nad == 27 ? 0 : 8;
    const auto defs = proj_definitions(nad);
    ASSERT_FALSE(defs.empty()) << "PROJ's nad" << nad << " init file not found";
    int n = 0, tested = 0;
    const StplnRecord* t = stpln_table(nad, &n);
    for (int i = 0; i < n; ++i) {
        const StplnRecord& r = t[i];
        if (r.proj == 0) continue;
        SCOPED_TRACE(::testing::Message() << "NAD" << nad << " zone " << r.zone);
        auto def = defs.find(r.zone);
        ASSERT_NE(def, defs.end());
        vt::ProjOracle ref(def->second);
        ASSERT_TRUE(ref.ok()) << def->second;
        ASSERT_EQ(stplnforint(r.zone, datum), 0);
        ASSERT_EQ(stplninvint(r.zone, datum), 0);
        for (const auto& [lon, lat] : zone_points(r)) {
            SCOPED_TRACE(::testing::Message() << "point " << lon << ", " << lat);
            double x, y, rx, ry, ilon, ilat;
            ASSERT_EQ(stplnfor(lon * D2R, lat * D2R, &x, &y), 0);
            ASSERT_TRUE(ref.forward(lon, lat, &rx, &ry));
            EXPECT_NEAR(x, rx, 0.01);
            EXPECT_NEAR(y, ry, 0.01);

            // The inverse is fed PROJ's coordinates, so an error shared by the forward and inverse
            // code cannot cancel out here. The round trip below could hide such an error but has a
            // tighter bound: 1e-9 degrees is about 0.1 mm on the ground.
            ASSERT_EQ(stplninv(rx, ry, &ilon, &ilat), 0);
            EXPECT_LT(vt::ground_distance(lon, lat, ilon / D2R, ilat / D2R), 0.01);

            ASSERT_EQ(stplninv(x, y, &ilon, &ilat), 0);
            EXPECT_NEAR(ilon / D2R, lon, 1e-9);
            EXPECT_NEAR(ilat / D2R, lat, 1e-9);
        }
        ++tested;
    }
    // Guards against zones being skipped unnoticed: 134 rows for NAD27, and 128 less the five of
    // type 0 for NAD83.
    EXPECT_EQ(tested, nad == 27 ? 134 : 123);
}

INSTANTIATE_TEST_SUITE_P(BothDatums, StplnVsProj, ::testing::Values(27, 83),
                         [](const auto& info) { return "NAD" + std::to_string(info.param); });

// ---------------------------------------------------------------------------
// Initialisers: accepted datums, refusals, messages, memo
// ---------------------------------------------------------------------------

TEST_F(Silent, WhichZonesEachDatumAccepts) {
    // Datums 0 and 100 look in the NAD27 table, 8 and 99 in the NAD83 table. Status 21 covers an
    // unaccepted datum (101 with 12), a zone absent from the table (3901 with 99) and a type 0 row
    // (5400 with 8).
    struct Case {
        long zone, datum, status;
    } const cases[] = {
        {101, 0, 0},    {101, 100, 0},  {101, 8, 0},    {101, 99, 0},   {101, 12, 21},
        {101, 1, 21},   {101, -1, 21},  {5400, 0, 0},   {5400, 100, 0}, {5400, 8, 21},
        {3900, 8, 0},   {3900, 0, 21},  {3901, 0, 0},   {3901, 99, 21}, {2500, 0, 21},
        {407, 8, 21},   {2101, 8, 21},  {2101, 0, 0},   {5300, 99, 21}, {5300, 100, 0},
        {5001, 0, 0},   {5001, 8, 0},   {0, 0, 21},     {-101, 0, 21},  {9999, 8, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zone " << c.zone << " datum " << c.datum);
        EXPECT_EQ(stplnforint(c.zone, c.datum), c.status);
        EXPECT_EQ(stplninvint(c.zone, c.datum), c.status);
    }
}

TEST_F(Silent, RefusalMessages) {
    // Level 0 for errors lets the refusals reach stdout, while 4 keeps parameter reports out of
    // the captured text.
    init_gctp(0, 4, "", "");
    struct Case {
        long zone, datum;
        const char* text;
    } const cases[] = {
        {101, 12, "[state-init] Illegal zone # 101  for spheroid #  12\n"},
        {5400, 8, "[state-init] Illegal zone #5400  for spheroid #   8\n"},
        {-7, 0, "[state-init] Illegal zone #  -7  for spheroid #   0\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(stplnforint(c.zone, c.datum), 21);
        EXPECT_EQ(stplninvint(c.zone, c.datum), 21);
        // Zone and datum are padded to four characters, so -7 prints after two blanks. The text is
        // expected twice because the forward and inverse initialisers print the same message.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.text) + c.text);
    }
}

TEST_F(Silent, ZoneOneOhOneReinitialisesBetweenDatums) {
    // The origin of Alabama East maps onto the false easting of each datum.
    const double lon = -85.833333333333333 * D2R, lat = 30.5 * D2R;
    double x, y, ilon, ilat;
    ASSERT_EQ(stplnforint(101, 0), 0);
    ASSERT_EQ(stplnfor(lon, lat, &x, &y), 0);
    EXPECT_NEAR(x, 152400.3048006096, 1e-6);
    EXPECT_NEAR(y, 0.0, 1e-6);
    // Same zone number, other datum: a memo keyed on the zone alone would skip this set-up and
    // leave x at 152400.3 instead of 200000.
    ASSERT_EQ(stplnforint(101, 8), 0);
    ASSERT_EQ(stplnfor(lon, lat, &x, &y), 0);
    EXPECT_NEAR(x, 200000.0, 1e-6);

    ASSERT_EQ(stplninvint(101, 0), 0);
    ASSERT_EQ(stplninv(152400.3048006096, 0.0, &ilon, &ilat), 0);
    EXPECT_NEAR(ilon, lon, 1e-12);
    ASSERT_EQ(stplninvint(101, 8), 0);
    ASSERT_EQ(stplninv(200000.0, 0.0, &ilon, &ilat), 0);
    EXPECT_NEAR(ilon, lon, 1e-12);
    EXPECT_NEAR(ilat, lat, 1e-12);
}

TEST_F(Silent, RepeatedZoneSkipsTheSetUpAndRefusalsKeepTheLastZone) {
    // Another zone goes first so that 2111 is not the remembered one; otherwise an earlier test in
    // the process could have left it there and the first report would be empty.
    ASSERT_EQ(stplnforint(102, 0), 0);
    // Level 0 for parameters makes a real set-up visible as a printed report. Errors stay muted,
    // so the refusal below adds nothing to the output.
    init_gctp(3, 0, "", "");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(stplnforint(2111, 0), 0);
    const std::string first = ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(stplnforint(2111, 0), 0);
    // The refusal sits between two repeats: if it cleared or replaced the remembered zone, the
    // next call would print a report and the captured text would not be empty.
    EXPECT_EQ(stplnforint(5400, 8), 21);
    ASSERT_EQ(stplnforint(2111, 0), 0);
    const std::string again = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(first.rfind("\nSTATE PLANE PROJECTION PARAMETERS:\n\n   Zone:      2111\n"
                          "   Datum:     NAD 27\n\nLAMBERT CONFORMAL CONIC",
                          0),
              0u)
        << first;
    EXPECT_EQ(again, "");

    // Still Michigan North: its origin maps onto the false easting.
    double x, y;
    // The angles are p[0] and p[4] of zone 2111, -870000 and 444700. Hitting 609601.2 shows that
    // the refused zone left the projection constants alone as well as the memo.
    ASSERT_EQ(stplnfor(-87.0 * D2R, (44.0 + 47.0 / 60.0) * D2R, &x, &y), 0);
    EXPECT_NEAR(x, 609601.2192024384, 1e-6);
    EXPECT_NEAR(y, 0.0, 1e-6);
}

TEST_F(Silent, RepeatedZoneIsSetUpAgainAfterAnotherCallerUsedItsProjection) {
    // The chart reader initialises Transverse Mercator directly; a State
    // Plane zone repeated after that must not run on the reader's constants.
    const double lon = -85.833333333333333 * D2R, lat = 30.5 * D2R;
    double x, y, ilon, ilat;
    ASSERT_EQ(stplnforint(101, 0), 0);
    ASSERT_EQ(stplninvint(101, 0), 0);
    // Overwrites the Transverse Mercator constants that zone 101 uses with another ellipsoid,
    // scale 0.9996, central meridian -1.3 radians and false easting 500000.
    tmforint(6378137.0, 6356752.31414, 0.9996, -1.3, 0.0, 500000.0, 0.0);
    tminvint(6378137.0, 6356752.31414, 0.9996, -1.3, 0.0, 500000.0, 0.0);
    // Zone and datum match the last State Plane call, so a memo comparing just those two would
    // skip the set-up, and the results below would come from the foreign constants.
    ASSERT_EQ(stplnforint(101, 0), 0);
    ASSERT_EQ(stplninvint(101, 0), 0);
    ASSERT_EQ(stplnfor(lon, lat, &x, &y), 0);
    EXPECT_NEAR(x, 152400.3048006096, 1e-6);
    EXPECT_NEAR(y, 0.0, 1e-6);
    ASSERT_EQ(stplninv(152400.3048006096, 0.0, &ilon, &ilat), 0);
    EXPECT_NEAR(ilon, lon, 1e-12);
    EXPECT_NEAR(ilat, lat, 1e-12);
}

TEST_F(Silent, ZoneFiveThousandOneIsTheAzimuthHotine) {
    // The centre of Alaska zone 1 lies on the u axis at the natural origin's
    // distance; its rectified coordinates follow from the azimuth alone.
    ASSERT_EQ(stplnforint(5001, 0), 0);
    double x, y;
    ASSERT_EQ(stplnfor(-(133.0 + 40.0 / 60.0) * D2R, 57.0 * D2R, &x, &y), 0);
    // This is p[3] of the zone, -365211.6315, read as minus 36 degrees, 52 minutes and 11.6315
    // seconds.
    const double az = -(36.0 + 52.0 / 60.0 + 11.6315 / 3600.0) * D2R;
    // Taking off the false easting and northing and dividing by the distance leaves a pure
    // direction, about (-0.6, 0.8), so the check does not depend on scale or on how far the centre
    // lies from the origin.
    const double u = std::hypot(x - 5000000.0, y + 5000000.0);
    EXPECT_NEAR((x - 5000000.0) / u, std::sin(az), 1e-9);
    EXPECT_NEAR((y + 5000000.0) / u, std::cos(az), 1e-9);
}

// ---------------------------------------------------------------------------
// Through the engine: code 2 and unit code 6
// ---------------------------------------------------------------------------

struct EngineResult {
    long status;
    long unit;
    double x, y;
};

// Geographic degrees on the zone's datum to State Plane zone/datum in unit.
EngineResult to_state_plane(double lon, double lat, long zone, long datum, long unit) {
    GctpPoint in{};
    in.coor[0] = lon;
    in.coor[1] = lat;
    in.sys = GEO;
    in.datum = datum;
    in.unit = DEGREE;
    GctpPoint out{};
    out.sys = SPCS;
    out.zone = zone;
    out.datum = datum;
    out.unit = unit;
    const GctpReport silent{3, "", 4, ""};
    const long status = gctp_struct(&in, &out, &silent, 0);
    return {status, out.unit, out.coor[0], out.coor[1]};
}

TEST_F(Silent, UnitSixResolvesOnlyForDatumsZeroAndEight) {
    const double us_ft = 3.280833333333333, int_ft = 3.280839895013124;
    // Datums 100 and 99 are accepted by the initialisers, yet unit code 6 fails for them with
    // status 5 and the unit stays STPLN_TABLE. On datum 8 the resolved unit depends on the state.
    struct Case {
        long zone, datum;
        long status, unit;
        double false_easting_m, per_metre;
    } const cases[] = {
        {101, 0, 0, FEET, 152400.3048006096, us_ft},
        {101, 8, 0, INT_FEET, 200000.0, int_ft},  // Alabama: international feet
        {3601, 8, 0, METER, 2500000.0, 1.0},      // Oregon North: metres
        {3601, 0, 0, FEET, 609601.2192024384, us_ft},
        {101, 100, 5, STPLN_TABLE, 0, 0},
        {101, 99, 5, STPLN_TABLE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "zone " << c.zone << " datum " << c.datum);
        const StplnRecord* rec = record(c.datum == 0 || c.datum == 100 ? 27 : 83, c.zone);
        ASSERT_NE(rec, nullptr);
        // The zone's origin is projected because its x is the false easting alone. Alabama East on
        // datum 0 should give 152400.3048 * 3.2808333 = 500000 US feet, and on datum 8 about
        // 656167.98 international feet.
        const double lon0 = table_deg(rec->p[0]);
        const double lat0 = table_deg(rec->p[4]);  // TM and Lambert: origin
        const EngineResult r = to_state_plane(lon0, lat0, c.zone, c.datum, STPLN_TABLE);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.unit, c.unit);
        if (c.status == 0) {
            EXPECT_NEAR(r.x, c.false_easting_m * c.per_metre, 1e-5);
        }
    }
}

TEST_F(Silent, EngineConvertsBothWaysAndFollowsTheDatum) {
    const EngineResult a = to_state_plane(-85.5, 32.0, 101, 0, METER);
    const EngineResult b = to_state_plane(-85.5, 32.0, 101, 8, METER);
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    // The false eastings differ by 47599.7 m; the 5 m allowance takes up the small effect of the
    // two ellipsoids on a point a third of a degree from the central meridian.
    EXPECT_NEAR(b.x - a.x, 200000.0 - 152400.3048006096, 5.0);  // same place, other false easting

    // Back from State Plane (NAD83, zone 101) to geographic degrees.
    GctpPoint in{};
    in.coor[0] = b.x;
    in.coor[1] = b.y;
    in.sys = SPCS;
    in.zone = 101;
    in.datum = 8;
    in.unit = METER;
    GctpPoint out{};
    out.sys = GEO;
    out.datum = 8;
    out.unit = DEGREE;
    const GctpReport silent{3, "", 4, ""};
    ASSERT_EQ(gctp_struct(&in, &out, &silent, 0), 0);
    EXPECT_NEAR(out.coor[0], -85.5, 1e-9);
    EXPECT_NEAR(out.coor[1], 32.0, 1e-9);

    // The initialiser's refusal comes through as the engine's status, and the next call shows that
    // it does not block a later valid request.
    EXPECT_EQ(to_state_plane(-85.5, 32.0, 101, 12, METER).status, 21);
    EXPECT_EQ(to_state_plane(-85.5, 32.0, 101, 0, METER).status, 0);
}

}  // namespace
