// NADCON against PROJ's grid shift with the same GeoTIFFs, and the edge
// cases of the area search, interpolation and inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "datum/datum.h"
#include "datum/proj_oracle.h"
#include "gctp/gctp.h"

namespace {

constexpr double kD2R = M_PI / 180.0;
constexpr double kTol = 1e-8;  // degrees

std::string hgridshift(const std::string& grid) {
    return "+proj=hgridshift +grids=" + grid;
}

struct AreaRow {
    int area;
    const char* grid;
    int columns, rows;
    double xmin, ymin, spacing;
};

const AreaRow kClassic[] = {
    {0, "us_noaa_conus.tif", 273, 121, -131, 20, 0.25},
    {1, "us_noaa_hawaii.tif", 281, 201, -161, 18, 0.025},
    {2, "us_noaa_stgeorge.tif", 121, 61, -171, 56, 0.01667},
    {3, "us_noaa_stlrnc.tif", 81, 41, -172, 62, 0.05},
    {4, "us_noaa_stpaul.tif", 41, 21, -171, 57, 0.05},
    {5, "us_noaa_alaska.tif", 529, 249, -194, 46, 0.125},
    {6, "us_noaa_prvi.tif", 81, 41, -68, 17, 0.05},
};

TEST(NadconIndex, AreasMatchTheTable) {
    int count = 0;
    const NadconArea* index = naddata_init(&count);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(count, 9);
    EXPECT_EQ(naddata_init(nullptr), index);  // built once

    struct {
        int columns, rows;
        double xmin, ymin, spacing;
    } all[9];
    for (const AreaRow& a : kClassic) all[a.area] = {a.columns, a.rows, a.xmin, a.ymin, a.spacing};
    all[7] = {25, 25, -171, 14, 0.25};
    all[8] = {25, 25, -219, 13, 0.25};
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        for (const NadconGridHeader* h : {&index[k].lat_hdr, &index[k].lon_hdr}) {
            EXPECT_EQ(h->columns, all[k].columns);
            EXPECT_EQ(h->rows, all[k].rows);
            EXPECT_EQ(h->nz, 1);
            EXPECT_EQ(h->xmin, all[k].xmin);
            EXPECT_EQ(h->ymin, all[k].ymin);
            EXPECT_NEAR(h->dx, all[k].spacing, 5e-6);
            EXPECT_NEAR(h->dy, all[k].spacing, 5e-6);
            EXPECT_EQ(h->angle, 0.0);
        }
        ASSERT_EQ(index[k].lat_rows.size(), static_cast<size_t>(all[k].rows));
        ASSERT_EQ(index[k].lon_rows.size(), static_cast<size_t>(all[k].rows));
        EXPECT_EQ(index[k].lat_rows[1] - index[k].lat_rows[0], 4 * all[k].columns);
    }
}

// A lattice of points inside each classic grid, NAD27 -> NAD83 and back.
TEST(NadconVsProj, ClassicAreasBothWays) {
    for (const AreaRow& a : kClassic) {
        SCOPED_TRACE(a.grid);
        vt::ProjOp proj(hgridshift(a.grid));
        ASSERT_TRUE(proj.ok());
        const double width = (a.columns - 1) * a.spacing, height = (a.rows - 1) * a.spacing;
        for (int i = 0; i <= 6; ++i) {
            for (int j = 0; j <= 6; ++j) {
                const double lon = a.xmin + width * (0.013 + 0.95 * i / 6.0);
                const double lat = a.ymin + height * (0.027 + 0.95 * j / 6.0);
                SCOPED_TRACE(std::to_string(lon) + ", " + std::to_string(lat));
                double plon, plat;
                ASSERT_TRUE(proj.trans(true, lon, lat, &plon, &plat));
                if (plon - lon > 180) plon -= 360;  // PROJ wraps west of -180
                double nlon, nlat;
                ASSERT_EQ(nadcon(lon, lat, &nlon, &nlat, 1, a.area), 0);
                EXPECT_NEAR(nlon, plon, kTol);
                EXPECT_NEAR(nlat, plat, kTol);

                double blon, blat;
                ASSERT_EQ(nadcon(plon, plat, &blon, &blat, -1, a.area), 0);
                EXPECT_NEAR(blon, lon, kTol);
                EXPECT_NEAR(blat, lat, kTol);
            }
        }
    }
}

TEST(NadconArea, BoundariesAreOutside) {
    struct {
        double lon, lat;
        int area;
    } cases[] = {
        {-131.0, 35.0, 0},     // west edge
        {-62.75, 35.0, 0},     // east edge: xmin + columns * dx
        {-100.0, 20.0, 0},     // south edge
        {-100.0, 50.25, 0},    // north edge
        {-68.0, 18.0, 6},      // Puerto Rico west edge
        {-131.0, 35.0, -1},    // nothing else holds it
        {-140.0, 30.0, -1},    // Pacific, between the grids
        {-100.0, 30.0, 6},     // explicit area that does not hold it
        {-100.0, 30.0, 9},     // no such area
        {-100.0, 30.0, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lon) + ", " + std::to_string(c.lat) + " area " +
                     std::to_string(c.area));
        double lon = 1, lat = 1;
        EXPECT_EQ(nadcon(c.lon, c.lat, &lon, &lat, 1, c.area), -1);
        EXPECT_EQ(nadcon(c.lon, c.lat, &lon, &lat, -1, c.area), -1);
    }
    double lon, lat;
    EXPECT_EQ(nadcon(-130.999, 35.0, &lon, &lat, 1, -1), 0);
}

// Between the last node and the area's far edge the neighbour is the last
// node itself, so the shift there equals the shift on the last node line.
TEST(NadconArea, LastColumnAndRowClamp) {
    vt::ProjOp proj(hgridshift("us_noaa_conus.tif"));
    const struct {
        double lon, lat, node_lon, node_lat;
    } cases[] = {
        {-62.8, 40.1, -63.0, 40.1},  // past the last column
        {-100.3, 50.2, -100.3, 50.0},  // past the last row
        {-62.9, 50.1, -63.0, 50.0},  // both
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lon) + ", " + std::to_string(c.lat));
        double plon, plat;
        ASSERT_TRUE(proj.trans(true, c.node_lon, c.node_lat, &plon, &plat));
        double nlon, nlat;
        ASSERT_EQ(nadcon(c.lon, c.lat, &nlon, &nlat, 1, -1), 0);
        EXPECT_NEAR(nlon - c.lon, plon - c.node_lon, kTol);
        EXPECT_NEAR(nlat - c.lat, plat - c.node_lat, kTol);
    }
}

// The Bering Sea islands come before Alaska in the search.
TEST(NadconArea, IslandGridsBeforeAlaska) {
    const struct {
        double lon, lat;
        const char* grid;
    } cases[] = {
        {-170.25, 57.15, "us_noaa_stpaul.tif"},
        {-169.55, 56.6, "us_noaa_stgeorge.tif"},
        {-170.3, 63.4, "us_noaa_stlrnc.tif"},
        {-150.0, 61.0, "us_noaa_alaska.tif"},
    };
    vt::ProjOp alaska(hgridshift("us_noaa_alaska.tif"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grid);
        vt::ProjOp proj(hgridshift(c.grid));
        double plon, plat, alon, alat, nlon, nlat;
        ASSERT_TRUE(proj.trans(true, c.lon, c.lat, &plon, &plat));
        ASSERT_TRUE(alaska.trans(true, c.lon, c.lat, &alon, &alat));
        ASSERT_EQ(nadcon(c.lon, c.lat, &nlon, &nlat, 1, -1), 0);
        EXPECT_NEAR(nlon, plon, kTol);
        EXPECT_NEAR(nlat, plat, kTol);
    }
    // St. Paul's own grid differs from Alaska's there by far more than the tolerance.
    double slon, slat, alon, alat;
    ASSERT_EQ(nadcon(-170.25, 57.15, &slon, &slat, 1, 4), 0);
    ASSERT_EQ(nadcon(-170.25, 57.15, &alon, &alat, 1, 5), 0);
    EXPECT_GT(std::fabs(slat - alat), 1e-4);
}

TEST(Nadcon, DirectionOtherThanOneFails) {
    for (int direction : {0, 2, -2}) {
        double lon = 7, lat = 7;
        EXPECT_EQ(nadcon(-98.0, 38.0, &lon, &lat, direction, -1), -1);
        EXPECT_EQ(lon, 7);
    }
}

TEST(Nadcon, InverseConvergesWithinTolerance) {
    const double points[][2] = {{-98.0, 38.0}, {-122.4, 37.8}, {-155.5, 19.6}, {-66.1, 18.4},
                                {170.0 - 360.0, 55.0}};
    for (const auto& p : points) {
        SCOPED_TRACE(std::to_string(p[0]) + ", " + std::to_string(p[1]));
        double blon, blat, flon, flat;
        ASSERT_EQ(nadcon(p[0], p[1], &blon, &blat, -1, -1), 0);
        ASSERT_EQ(nadcon(blon, blat, &flon, &flat, 1, -1), 0);
        EXPECT_NEAR(flon, p[0], 1e-9);
        EXPECT_NEAR(flat, p[1], 1e-9);
        EXPECT_GT(std::fabs(blon - p[0]) + std::fabs(blat - p[1]), 1e-5);
    }
}

// Tinian, Saipan and Rota take their island's Molodensky shift.
TEST(Nadcon, MarianaIslandsUseMolodensky) {
    for (const NadconIsland& s : molo_data) {
        SCOPED_TRACE(s.name);
        const double lon = 0.5 * (s.lon_min + s.lon_max), lat = 0.5 * (s.lat_min + s.lat_max);
        const MolodenskyParams island{s.da, s.df, s.dx, s.dy, s.dz}, wgs84{0, 0, 0, 0, 0};
        double rlat, rlon;
        molodensky_shift(lat * GCTP_D2R, lon * GCTP_D2R, island, wgs84, &rlat, &rlon);
        double nlon, nlat;
        ASSERT_EQ(nadcon(lon, lat, &nlon, &nlat, 1, -1), 0);
        EXPECT_DOUBLE_EQ(nlat, rlat * GCTP_R2D);
        EXPECT_DOUBLE_EQ(nlon, rlon * GCTP_R2D);
        double blon, blat;
        ASSERT_EQ(nadcon(nlon, nlat, &blon, &blat, -1, -1), 0);
        EXPECT_NEAR(blon, lon, 1e-6);
        EXPECT_NEAR(blat, lat, 1e-6);
    }
    EXPECT_STREQ(molo_data[0].name, "cnmi_tinian");
    EXPECT_STREQ(molo_data[1].name, "cnmi_saipan");
    EXPECT_STREQ(molo_data[2].name, "cnmi_rota");
}

// American Samoa and Guam are sampled from the newer grids; at the nodes of
// the 0.25 degree areas inside those grids they agree with PROJ, and
// datum_shift restores American Samoa's southern sign.
TEST(NadconVsProj, SamoaAndGuamThroughDatumShift) {
    const struct {
        const char* grid;
        double lon, lat;  // true degrees, east positive
    } cases[] = {
        {"us_noaa_nadcon5_as62_nad83_1993_as.tif", -170.75, -14.25},
        {"us_noaa_nadcon5_as62_nad83_1993_as.tif", -169.5, -14.25},
        {"us_noaa_nadcon5_as62_nad83_1993_as.tif", -170.5, -15.75},
        {"us_noaa_nadcon5_gu63_nad83_1993_guamcnmi.tif", 144.75, 13.5},
        {"us_noaa_nadcon5_gu63_nad83_1993_guamcnmi.tif", 146.5, 16.0},
        {"us_noaa_nadcon5_gu63_nad83_1993_guamcnmi.tif", 143.0, 18.75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.grid) + " " + std::to_string(c.lon) + ", " +
                     std::to_string(c.lat));
        vt::ProjOp proj(hgridshift(c.grid));
        double plon, plat;
        ASSERT_TRUE(proj.trans(true, c.lon, c.lat, &plon, &plat));
        double olat, olon;
        ASSERT_EQ(datum_shift(c.lat * kD2R, c.lon * kD2R, 100, &olat, &olon, 12, 1), 0);
        EXPECT_NEAR(olat / kD2R, plat, kTol);
        EXPECT_NEAR(olon / kD2R, plon, kTol);

        double blat, blon;
        ASSERT_EQ(datum_shift(olat, olon, 12, &blat, &blon, 100, 1), 0);
        EXPECT_NEAR(blat / kD2R, c.lat, kTol);
        EXPECT_NEAR(blon / kD2R, c.lon, kTol);
    }
    // The grid itself is looked up with the latitude's magnitude.
    double lon, lat;
    EXPECT_EQ(nadcon(-170.75, 14.25, &lon, &lat, 1, -1), 0);
    EXPECT_EQ(nadcon(-170.75, -14.25, &lon, &lat, 1, -1), -1);
}

// Beyond the newer grids the areas hold the nearest edge value.
TEST(NadconArea, SampledAreasHoldEdgeValuesOutsideTheSource) {
    vt::ProjOp proj(hgridshift("us_noaa_nadcon5_gu63_nad83_1993_guamcnmi.tif"));
    double plon, plat;
    ASSERT_TRUE(proj.trans(true, 143.0, 15.0, &plon, &plat));
    double nlon, nlat;  // 141.5 E: west of the source grid's first column at 143 E
    ASSERT_EQ(nadcon(141.5 - 360.0, 15.0, &nlon, &nlat, 1, 8), 0);
    EXPECT_NEAR(nlon - (141.5 - 360.0), plon - 143.0, kTol);
    EXPECT_NEAR(nlat - 15.0, plat - 15.0, kTol);
}

}  // namespace
