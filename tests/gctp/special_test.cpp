// Named special zones (code 32): each converts like PROJ's equivalent
// definition, bad indices are refused, and the listing's layout.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "gctp/gctp_internal.h"
#include "proj_oracle.h"

namespace {

// Error mode 3 and report mode 4 send nothing anywhere, so the empty file names are never needed.
const GctpReport kSilent{3, "", 4, ""};

// A point in degrees, longitude first. The value-initialised struct leaves the projection
// parameters at zero.
GctpPoint geographic(double lon, double lat, long datum) {
    GctpPoint p{};
    p.coor[0] = lon;
    p.coor[1] = lat;
    p.sys = GEO;
    p.datum = datum;
    p.unit = DEGREE;
    return p;
}

// The zone index travels as a double in parameter 0. The coordinates start at zero, for the
// conversion or the caller to fill in.
GctpPoint special(double index, long datum) {
    GctpPoint p{};
    p.sys = SPECIALS;
    p.datum = datum;
    p.unit = METER;
    p.parm[0] = index;
    return p;
}

struct SpecialCase {
    long index;
    const char* name;
    long proj, datum;
    double lon, lat;  // a point inside the zone, degrees
    const char* reference;
};

// The definitions as PROJ writes them; parameters as in the engine's table.
const SpecialCase kCases[] = {
    {0, "TEALE_ALBERS", ALBERS, 100, -119.5, 37.2,
     "+proj=aea +ellps=clrk66 +lat_1=34 +lat_2=40d30 +lon_0=-120 +lat_0=0 +x_0=0 +y_0=-4000000"},
    // The u axis starts at the natural origin, rotated by the azimuth.
    {1, "Michigan_GEOREF", HOM, 99, -85.5, 44.8,
     "+proj=omerc +no_uoff +ellps=GRS80 +k=0.9996 +alpha=337d15'20 +lonc=-86 +lat_0=45d18'33 "
     "+x_0=2546731.496 +y_0=-4354009.816"},
    {2, "Oregon_Lambert", LAMCC, 99, -121.0, 44.0,
     "+proj=lcc +ellps=GRS80 +lat_1=43 +lat_2=45d30 +lon_0=-120d30 +lat_0=41d45 +x_0=400000 "
     "+y_0=0"},
};

// Both sides use the zone's own datum, so no datum shift mixes into the comparison and only the
// projection is tested.
TEST(Special, EachConvertsLikeItsProjDefinitionBothWays) {
    for (const SpecialCase& c : kCases) {
        SCOPED_TRACE(c.name);
        vt::ProjOracle ref(c.reference);
        ASSERT_TRUE(ref.ok());
        double rx, ry;
        ASSERT_TRUE(ref.forward(c.lon, c.lat, &rx, &ry));

        GctpPoint in = geographic(c.lon, c.lat, c.datum);
        GctpPoint out = special(static_cast<double>(c.index), c.datum);
        ASSERT_EQ(gctp_struct(&in, &out, &kSilent, 0), 0);
        EXPECT_NEAR(out.coor[0], rx, 0.01);
        EXPECT_NEAR(out.coor[1], ry, 0.01);

        GctpPoint back_in = special(static_cast<double>(c.index), c.datum);
        // The way back starts from PROJ's coordinates, not from the engine's own output, so equal
        // and opposite errors in the two directions cannot cancel out.
        back_in.coor[0] = rx;
        back_in.coor[1] = ry;
        GctpPoint back = geographic(0, 0, c.datum);
        ASSERT_EQ(gctp_struct(&back_in, &back, &kSilent, 0), 0);
        EXPECT_NEAR(back.coor[0], c.lon, 1e-8);
        EXPECT_NEAR(back.coor[1], c.lat, 1e-8);
    }
}

TEST(Special, IndexIsTheIntegerPartOfParameterZero) {
    // 2.9 is Oregon_Lambert; its origin maps onto the false easting.
    GctpPoint in = geographic(-120.5, 41.75, 99);
    // Cutting 2.9 gives 2; rounding would give 3, which is refused below.
    GctpPoint out = special(2.9, 99);
    ASSERT_EQ(gctp_struct(&in, &out, &kSilent, 0), 0);
    EXPECT_NEAR(out.coor[0], 400000.0, 1e-6);
    EXPECT_NEAR(out.coor[1], 0.0, 1e-6);

    // The special's own parameter 0 (8.0) is no index.
    for (double bad : {8.0, 3.0, -1.0, -7.5}) {
        // Index 3 is the first one past the table, and the negative values check the lower end. A
        // fresh output point is built each time, so an earlier refusal cannot affect the next one.
        GctpPoint o = special(bad, 99);
        EXPECT_EQ(gctp_struct(&in, &o, &kSilent, 0), -1) << bad;
    }
}

TEST(Special, InitialisersWriteTheProjectionCodeOrRefuseTheIndex) {
    // The initialisers take no report settings, so the engine's own switches are silenced before
    // the refusals below.
    init_gctp(3, 4, "", "");
    // Indexed directly by projection code, hence the extra element for the highest one.
    GctpTransform table[GCTP_MAXPROJ + 1] = {};
    for (const SpecialCase& c : kCases) {
        long code = -5;
        EXPECT_EQ(specialforinit(&code, c.index, table), 0) << c.name;
        EXPECT_EQ(code, c.proj);
        // Success must also fill the slot of the underlying projection, since that is the function
        // a caller would run next.
        EXPECT_NE(table[c.proj], nullptr);
        code = -5;
        EXPECT_EQ(specialinvinit(&code, c.index, table), 0) << c.name;
        EXPECT_EQ(code, c.proj);
    }
    // The start value -5 is no projection code, so finding it afterwards proves that a refusal
    // leaves the caller's variable alone.
    for (long bad : {-1L, 3L, 100L}) {
        long code = -5;
        EXPECT_EQ(specialforinit(&code, bad, table), -1);
        EXPECT_EQ(specialinvinit(&code, bad, table), -1);
        EXPECT_EQ(code, -5);
    }
}

// gctp_special and check_special have to agree on the valid range: for a bad index one returns
// null and the other -1. Adding a zone means extending kCases and the literal 3 used in these
// tests.
TEST(Special, TableAndIndexCheck) {
    for (const SpecialCase& c : kCases) {
        const GctpSpecial* s = gctp_special(c.index);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, c.name);
        EXPECT_EQ(s->proj, c.proj);
        EXPECT_EQ(s->datum, c.datum);
        EXPECT_EQ(check_special(c.index), 0);
    }
    EXPECT_EQ(gctp_special(1)->parm[12], 1.0);  // Michigan_GEOREF: azimuth form
    EXPECT_EQ(gctp_special(3), nullptr);
    EXPECT_EQ(gctp_special(-1), nullptr);
    EXPECT_EQ(check_special(-1), -1);
    EXPECT_EQ(check_special(GCTP_NUM_SPECIALS), -1);
}

TEST(Special, ListingPutsTwoOnALine) {
    // Names left-aligned in 32 columns.
    auto field = [](const std::string& name) { return name + std::string(32 - name.size(), ' '); };
    // The line break follows the second entry of a pair. With three zones the last line stays
    // open, ending in the separator and without a newline.
    const std::string expected = "000 " + field("TEALE_ALBERS") + " | 001 " +
                                 field("Michigan_GEOREF") + "\n002 " + field("Oregon_Lambert") +
                                 " | ";
    ::testing::internal::CaptureStdout();
    list_specials();
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
    ::testing::internal::CaptureStdout();
    // This second entry point must print exactly the same text.
    listspecials_();
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), expected);
}

}  // namespace
