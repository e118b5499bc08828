// The integerized sinusoidal grid (code 31): the handle functions with
// their checks, codes and keys, the initialisers' refusals, the column
// layout of each justify mode, and points beyond the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "family_support.h"

namespace {

using namespace family;

constexpr double PI = GCTP_PI;

// Standard error of one call.
template <typename F>
std::string stderr_of(F f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

// A handle freed at the end of the scope.
struct ForwardHandle {
    IsinHandle* h;
    ForwardHandle(long zones, int justify, double cm = 0.0, double fe = 0.0, double fn = 0.0)
        : h(Isin_for_init(SPHERE, cm, fe, fn, zones, justify)) {}
    ~ForwardHandle() {
        if (h) Isin_for_free(h);
    }
};

struct TwoZoneLayout {
    int justify;
    long columns;
    long centre;
    double x_at_greenwich_45n;  // in units of pi R
};

// Two zones: one band per hemisphere, centred on 45 degrees, with
// 2 * 2 cos 45 = 2.83 columns rounded to 3, or 2 when the count is made even.
// The left edge is 180 degrees west of the central meridian, so Greenwich
// lies halfway along the band: x = (columns / 2 - centre column) * 2 pi R /
// columns.
TEST(IsinusGrid, TwoZonesInEachJustifyMode) {
    const TwoZoneLayout layouts[] = {
        {0, 3, 1, 1.0 / 3.0},   // the extra column right of the axis
        {1, 3, 2, -1.0 / 3.0},  // the extra column left of it
        {2, 2, 1, 0.0},
    };
    for (const TwoZoneLayout& l : layouts) {
        SCOPED_TRACE(testing::Message() << "justify " << l.justify);
        ForwardHandle f(2, l.justify);
        ASSERT_NE(f.h, nullptr);
        ASSERT_EQ(f.h->row.size(), 1u);
        EXPECT_EQ(f.h->row[0].ncol, l.columns);
        EXPECT_EQ(f.h->row[0].icol_cen, l.centre);
        EXPECT_DOUBLE_EQ(f.h->col_dist, 2.0 * PI * SPHERE / static_cast<double>(l.columns));

        double x, y;
        ASSERT_EQ(Isin_fwd(f.h, 0.0, PI / 4.0, &x, &y), 0);
        EXPECT_NEAR(x, l.x_at_greenwich_45n * PI * SPHERE, 1e-6);
        EXPECT_NEAR(y, SPHERE * PI / 4.0, 1e-6);
        // The southern band mirrors the northern one.
        ASSERT_EQ(Isin_fwd(f.h, 0.0, -PI / 4.0, &x, &y), 0);
        EXPECT_NEAR(x, l.x_at_greenwich_45n * PI * SPHERE, 1e-6);

        // Through the engine, with the zones and justify flag in
        // parameters 8 and 10.
        GctpPoint in{};
        in.coor[0] = 0.0;
        in.coor[1] = 45.0;
        in.sys = GEO;
        in.datum = SPHERE_DATUM;
        in.unit = DEGREE;
        GctpPoint out{};
        out.sys = ISINUS;
        out.datum = SPHERE_DATUM;
        out.unit = METER;
        out.parm[8] = 2;
        out.parm[10] = l.justify;
        const GctpReport silent{3, "", 4, ""};
        ASSERT_EQ(gctp_struct(&in, &out, &silent, 0), 0);
        EXPECT_NEAR(out.coor[0], l.x_at_greenwich_45n * PI * SPHERE, 1e-6);
        EXPECT_NEAR(out.coor[1], SPHERE * PI / 4.0, 1e-6);
    }
}

// 18 zones (10-degree bands), central meridian 30E, false easting and
// northing: the band of 25N to 35N has 2 * 18 cos 25 = 32.6 columns,
// rounded to 33, and the band next to the equator 2 * 18 cos 5 = 35.86, so
// 36 columns, each 10 degrees of the equator wide.
TEST(IsinusGrid, ColumnsFollowTheBandsAndOffsetsApply) {
    ForwardHandle f(18, 0, 30.0 * D2R, 1000.0, -2000.0);
    ASSERT_NE(f.h, nullptr);
    ASSERT_EQ(f.h->row.size(), 9u);
    EXPECT_EQ(f.h->row[6].ncol, 33);
    EXPECT_EQ(f.h->row[6].icol_cen, 16);
    EXPECT_EQ(f.h->row[8].ncol, 36);
    EXPECT_NEAR(f.h->col_dist, 2.0 * PI * SPHERE / 36.0, 1e-6);
    // 40E, 30N: f = (40 + 150) / 360 of the band, x = (33 f - 16) columns.
    double x, y;
    ASSERT_EQ(Isin_fwd(f.h, 40.0 * D2R, 30.0 * D2R, &x, &y), 0);
    EXPECT_NEAR(x, (33.0 * 190.0 / 360.0 - 16.0) * f.h->col_dist + 1000.0, 1e-6);
    EXPECT_NEAR(y, SPHERE * 30.0 * D2R - 2000.0, 1e-6);
}

TEST(IsinusGrid, RoundTripsWithinTheBands) {
    init_gctp(3, 4, "", "");
    const Halves h(make_system(ISINUS, SPHERE_DATUM,
                               {{4, packed(-45)}, {6, 500}, {7, 700}, {8, 2160}, {10, 1}}));
    ASSERT_TRUE(h.ready());
    // The grid has 12 bands to a degree; the points keep off their edges,
    // where a band's columns change.
    for (double lat = -89.53; lat <= 89.5; lat += 7.3) {
        for (double lon = -179.5; lon < 180.0; lon += 11.75) {
            SCOPED_TRACE(testing::Message() << "at (" << lon << ", " << lat << ")");
            double x, y, ilon, ilat;
            ASSERT_EQ(h.forward(lon, lat, &x, &y), 0);
            ASSERT_EQ(h.inverse(x, y, &ilon, &ilat), 0);
            EXPECT_NEAR(lon_diff(ilon, lon), 0.0, 1e-9);
            EXPECT_NEAR(ilat, lat, 1e-9);
        }
    }
}

TEST(IsinusGrid, LongitudesBeyondHalfATurnWrap) {
    ForwardHandle f(36, 0);
    ASSERT_NE(f.h, nullptr);
    double x1, y1, x2, y2;
    ASSERT_EQ(Isin_fwd(f.h, 1.5 * PI, 0.3, &x1, &y1), 0);
    ASSERT_EQ(Isin_fwd(f.h, -0.5 * PI, 0.3, &x2, &y2), 0);
    EXPECT_DOUBLE_EQ(x1, x2);
    EXPECT_DOUBLE_EQ(y1, y2);
    // Beyond two turns is out of range.
    EXPECT_EQ(Isin_fwd(f.h, 2.0 * PI + 1e-9, 0.3, &x1, &y1), -2);
}

TEST(IsinusGrid, LatitudeJustBeyondThePoleIsRefused) {
    ForwardHandle f(2, 0);
    ASSERT_NE(f.h, nullptr);
    double x = 1, y = 1;
    std::string err = stderr_of([&] { EXPECT_EQ(Isin_fwd(f.h, 0.0, PI / 2 + 1e-9, &x, &y), -2); });
    EXPECT_EQ(err, "");  // the handle function itself is silent
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    ASSERT_EQ(Isin_fwd(f.h, 0.0, PI / 2, &x, &y), 0);  // the pole itself is in

    // The transform and the engine report it.
    ASSERT_EQ(isinusforinit(SPHERE, 0, 0, 0, 2, 0), 0);
    err = stderr_of([&] { EXPECT_EQ(isinusfor(0.0, -PI / 2 - 1e-9, &x, &y), -1); });
    EXPECT_EQ(err, " error (isinusfor/isinusfor : bad return from Isin_fwd\n");

    GctpPoint in{};
    in.coor[0] = 10.0;
    in.coor[1] = 90.000001;
    in.sys = GEO;
    in.datum = SPHERE_DATUM;
    in.unit = DEGREE;
    GctpPoint out{};
    out.sys = ISINUS;
    out.datum = SPHERE_DATUM;
    out.unit = METER;
    out.parm[8] = 2;
    const GctpReport silent{3, "", 4, ""};
    err = stderr_of([&] { EXPECT_EQ(gctp_struct(&in, &out, &silent, 0), -1); });
    EXPECT_EQ(err, " error (isinusfor/isinusfor : bad return from Isin_fwd\n");
}

TEST(IsinusGrid, InversePointsOffTheGridAreRefused) {
    IsinHandle* h = Isin_inv_init(SPHERE, 0.0, 0.0, 0.0, 2, 0);
    ASSERT_NE(h, nullptr);
    double lon = 1, lat = 1;
    // Beyond the pole: the latitude is reset to 0.
    EXPECT_EQ(Isin_inv(h, 0.0, SPHERE * PI / 2 + 1.0, &lon, &lat), -2);
    EXPECT_EQ(lat, 0.0);
    // Left of the band's first column and right of its last.
    const double width = 2.0 * PI * SPHERE;
    EXPECT_EQ(Isin_inv(h, -width / 3.0 - 1.0, 0.0, &lon, &lat), -2);
    EXPECT_EQ(Isin_inv(h, 2.0 * width / 3.0 + 1.0, 0.0, &lon, &lat), -2);
    ASSERT_EQ(Isin_inv(h, width / 6.0, 0.0, &lon, &lat), 0);
    EXPECT_NEAR(lon, 0.0, 1e-12);

    ASSERT_EQ(isinusinvinit(SPHERE, 0, 0, 0, 2, 0), 0);
    const std::string err =
        stderr_of([&] { EXPECT_EQ(isinusinv(0.0, SPHERE * 2.0, &lon, &lat), -1); });
    EXPECT_EQ(err, " error (isinusinv/isinusinv) : bad return from Isin_inv\n");
    EXPECT_EQ(Isin_inv_free(h), 0);
}

TEST(IsinusHandle, MissingHandleAndWrongKey) {
    double a = 1, b = 1;
    std::string err = stderr_of([&] { EXPECT_EQ(Isin_fwd(nullptr, 0, 0, &a, &b), -1); });
    EXPECT_EQ(err, " error (isinusfor/Isin_fwd) : (-5) invalid handle\n");
    err = stderr_of([&] { EXPECT_EQ(Isin_inv(nullptr, 0, 0, &a, &b), -1); });
    EXPECT_EQ(err, " error (isinusinv/Isin_inv) : (-5) invalid handle\n");
    err = stderr_of([&] { EXPECT_EQ(Isin_for_free(nullptr), -1); });
    EXPECT_EQ(err, " error (isinusfor/Isin_for_free) : (-5) invalid handle\n");

    // A handle that does not carry the key, as after it was freed.
    IsinHandle stale;
    stale.row.resize(1);
    err = stderr_of([&] { EXPECT_EQ(Isin_fwd(&stale, 0, 0, &a, &b), -1); });
    EXPECT_EQ(err, " error (isinusfor/Isin_fwd) : (-6) invalid key\n");
    err = stderr_of([&] { EXPECT_EQ(Isin_inv(&stale, 0, 0, &a, &b), -1); });
    EXPECT_EQ(err, " error (isinusinv/Isin_inv) : (-6) invalid key\n");
    err = stderr_of([&] { EXPECT_EQ(Isin_inv_free(&stale), -1); });
    EXPECT_EQ(err, " error (isinusinv/Isin_inv_free) : (-6) invalid key\n");
}

TEST(IsinusHandle, RefusesParametersItCannotUse) {
    struct Bad {
        double sphere, cm;
        long zones;
        int justify;
    };
    const Bad bad[] = {{0.0, 0, 2, 0},    {SPHERE, 7.0, 2, 0},     {SPHERE, 0, 0, 0},
                       {SPHERE, 0, 3, 0}, {SPHERE, 0, 1296002, 0}, {SPHERE, 0, 2, 3}};
    for (const Bad& p : bad) {
        SCOPED_TRACE(testing::Message()
                     << p.sphere << " " << p.cm << " " << p.zones << " " << p.justify);
        IsinHandle* h = nullptr;
        std::string err =
            stderr_of([&] { h = Isin_for_init(p.sphere, p.cm, 0, 0, p.zones, p.justify); });
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(err, " error (isinusfor/Isin_for_init) : (-4) invalid parameter\n");
        err = stderr_of([&] { h = Isin_inv_init(p.sphere, p.cm, 0, 0, p.zones, p.justify); });
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(err, " error (isinusinv/Isin_inv_init) : (-4) invalid parameter\n");
    }
}

struct InitRefusal {
    double sphere, cm, zones, justify;
    const char* message;
};

// Each check of the initialisers, in the order they are made. The forward
// message has no closing parenthesis after the function name.
TEST(IsinusInit, EachCheckHasItsMessage) {
    const InitRefusal refusals[] = {
        {0.0, 0, 2, 0, "bad parameter; sphere radius invalid"},
        {-1.0, 0, 2, 0, "bad parameter; sphere radius invalid"},
        {SPHERE, 2 * PI + 1e-6, 2, 0, "bad parameter; longitude of central meridian invalid"},
        {SPHERE, 0, 1.98, 0, "bad parameter; nzone out of range"},
        {SPHERE, 0, 1296000.02, 0, "bad parameter; nzone out of range"},
        {SPHERE, 0, 2.5, 0, "bad parameter; nzone not near an integer value"},
        {SPHERE, 0, 3, 0, "bad parameter; nzone not multiple of two"},
        {SPHERE, 0, 2.999, 0, "bad parameter; nzone not multiple of two"},
        {SPHERE, 0, 2, -0.02, "bad parameter; ijustify out of range"},
        {SPHERE, 0, 2, 2.02, "bad parameter; ijustify out of range"},
        {SPHERE, 0, 2, 0.5, "bad parameter; ijustify not near an integer value"},
        {SPHERE, 0, std::nan(""), 0, "bad parameter; nzone out of range"},
    };
    for (const InitRefusal& r : refusals) {
        SCOPED_TRACE(r.message);
        std::string err = stderr_of(
            [&] { EXPECT_EQ(isinusforinit(r.sphere, r.cm, 0, 0, r.zones, r.justify), -1); });
        EXPECT_EQ(err, std::string(" error (isinusfor/isinusforinit : ") + r.message + "\n");
        err = stderr_of(
            [&] { EXPECT_EQ(isinusinvinit(r.sphere, r.cm, 0, 0, r.zones, r.justify), -1); });
        EXPECT_EQ(err, std::string(" error (isinusinv/isinusinvinit) : ") + r.message + "\n");
    }
    // Near enough to whole numbers passes; a failed initialisation left no
    // handle, so the next one has nothing to free.
    EXPECT_EQ(isinusforinit(SPHERE, -2 * PI, 0, 0, 2.005, 1.995), 0);
    EXPECT_EQ(isinusforinit(SPHERE, 0, 0, 0, 1296000, 0), 0);
}

// A handle the radius check of the initialiser lets through (a tiny
// positive radius) is refused by the handle function beneath.
TEST(IsinusInit, RefusedHandleIsReportedUnderItsOwnName) {
    const std::string err = stderr_of([] { EXPECT_EQ(isinusforinit(1e-12, 0, 0, 0, 2, 0), -1); });
    EXPECT_EQ(err,
              " error (isinusfor/Isin_for_init) : (-4) invalid parameter\n"
              " error (isinusfor/Isin_for_init : bad return from Isin_for_init\n");
    const std::string inv = stderr_of([] { EXPECT_EQ(isinusinvinit(1e-12, 0, 0, 0, 2, 0), -1); });
    EXPECT_EQ(inv,
              " error (isinusinv/Isin_inv_init) : (-4) invalid parameter\n"
              " error (isinusinv/Isin_inv_init) : bad return from Isin_inv_init\n");
}

}  // namespace
