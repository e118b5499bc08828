// The datum table: listed rows, the da/df-by-spheroid rule and lookups.
#include <gtest/gtest.h>

#include <string>

#include "datum/datum.h"

namespace {

struct Row {
    int code;
    const char* name;
    int spheroid;
    double da, df, dx, dy, dz;
    int id;
};

// A sample of the table, with the values written out in full so that they do not depend on the
// rule checked further down. Both WGS_84 rows, 12 and 137, share a name but differ in their id, so
// a name does not identify a row.
const Row kRows[] = {
    {0, "Clark_1866", 0, -69.4, -0.37264639, 0, 0, 0, 6008},
    {2, "Bessel", 2, 739.845, 0.10037483, 0, 0, 0, 6004},
    {4, "European Mean 1950", 4, -251.0, -0.14192702, -87, -98, -121, 6022},
    {5, "WGS_72", 5, 2.0, 0.0003121057, 0, 0, 5, 6322},
    {8, "GRS_1980", 8, 0.0, -1.6e-07, 0, 0, 0, 6019},
    {12, "WGS_84", 12, 0, 0, 0, 0, 0, 6030},
    {19, "sphere", 19, 7140.0, 33.528, 0, 0, 0, 6035},
    {20, "Puerto_Rico", 0, -69.4, -0.37264639, 11, 72, -101, 6008},
    {25, "Alaska/Canada_NAD_27", 0, -69.4, -0.3726439, -9, 151, 185, 6267},
    {33, "Australian_Geod_1984", 14, -23.0, -0.00081204, -128.5, -53, 153.4, 6203},
    {66, "Ghana", 12, 0, 0, 0, 0, 0, 6326},
    {68, "Guam_1963", 0, -69.4, -0.37264639, -100, -248, 259, 6008},
    {99, "North_America_'83", 8, 0.0, -1.6e-07, 0, 0, 0, 6269},
    {100, "North_America_1927_mean", 0, -69.4, -0.37264639, -8, 160, 176, 6267},
    {102, "Old_Egyptian", 20, -63.0, 0.00480795, -130, 110, -13, 6020},
    {106, "Old_Hawaiian_mean", 0, -69.4, -0.37264639, 89, -279, -183, 32767},
    {108, "Ordnance_Survey_of_Great_Britain_'36", 9, 573.604, 0.11960023, 375, -111, 431, 6277},
    {118, "SAD-69/Brazil", 21, -23.0, -0.00081204, -60, -2, -41, 32767},
    {122, "Schwarzeck", 2, 653.135, 0.10037483, 616, 97, -251, 6293},
    {126, "South_Asia", 22, -18.0, 0.00480795, 7, -10, -26, 32767},
    {132, "Tokyo_mean", 2, 739.845, 0.10037483, -128, 481, 664, 6301},
    {137, "WGS_84", 12, 0, 0, 0, 0, 0, 6326},
    {140, "Zanderij", 4, -251.0, -0.14192702, -265, 120, -358, 6311},
};

TEST(DatumTable, ListedRows) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.code);
        const DatumRecord* r = datum_record(row.code);
        // The checks after this one read through the pointer, so a missing record has to end the
        // test here.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, row.code);
        EXPECT_STREQ(r->name, row.name);
        EXPECT_STREQ(datum_name(row.code), row.name);
        EXPECT_EQ(r->spheroid, row.spheroid);
        EXPECT_DOUBLE_EQ(r->da, row.da);
        EXPECT_DOUBLE_EQ(r->df, row.df);
        EXPECT_DOUBLE_EQ(r->dx, row.dx);
        EXPECT_DOUBLE_EQ(r->dy, row.dy);
        EXPECT_DOUBLE_EQ(r->dz, row.dz);
        EXPECT_EQ(r->datum_id, row.id);
    }
}

// da and df come from the record's spheroid, save the listed exceptions.
TEST(DatumTable, EllipsoidFollowsSpheroid) {
    // Spheroids 20 to 22 have no row of their own, since code 20, for one, is the datum
    // Puerto_Rico on spheroid 0. Their values are listed here and found by spheroid minus 20.
    const struct {
        int spheroid;
        double da, df;
    } extra[] = {{20, -63.0, 0.00480795}, {21, -23.0, -0.00081204}, {22, -18.0, 0.00480795}};
    for (int code = 0; code < DATUM_COUNT; ++code) {
        SCOPED_TRACE(code);
        const DatumRecord* r = datum_record(code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->index, code);
        ASSERT_GE(r->spheroid, 0);
        ASSERT_LE(r->spheroid, 22);
        // The first 20 codes are the spheroids themselves, which is what allows a spheroid number
        // to be used as a datum code below.
        if (code < 20) {
            EXPECT_EQ(r->spheroid, code);
        }
        double da, df;
        // Tokyo_mean, code 132, has spheroid 2 and so must repeat the da of row 2, 739.845.
        // South_Asia, code 126, has spheroid 22 and takes the third extra entry, -18.
        if (r->spheroid < 20) {
            da = datum_record(r->spheroid)->da;
            df = datum_record(r->spheroid)->df;
        } else {
            da = extra[r->spheroid - 20].da;
            df = extra[r->spheroid - 20].df;
        }
        // These codes carry a df with fewer digits than the -0.37264639 of their spheroid. The gap
        // is tiny but far beyond what EXPECT_DOUBLE_EQ tolerates.
        if (code == 25 || code == 26 || code == 34 || code == 36 || code == 41 || code == 42)
            df = -0.3726439;
        // Only da departs from spheroid 2 here, and df still follows it.
        if (code == 122) da = 653.135;
        EXPECT_DOUBLE_EQ(r->da, da);
        EXPECT_DOUBLE_EQ(r->df, df);
        // The name is stored in a fixed array, so its length must stay below the array size to
        // leave room for the terminator.
        EXPECT_LT(std::string(r->name).size(), sizeof r->name);
        EXPECT_TRUE(r->datum_id == 32767 || (r->datum_id >= 6000 && r->datum_id < 7000));
    }
}

TEST(DatumTable, CodesOutsideTheTable) {
    // The values lie just below the first code, just past the last one, 140, and far beyond it.
    // The name lookup answers with an empty string where the record lookup gives null, so its
    // result can be printed without a check.
    for (long code : {-1L, 141L, 1000L}) {
        EXPECT_EQ(datum_record(code), nullptr);
        EXPECT_STREQ(datum_name(code), "");
    }
}

}  // namespace
