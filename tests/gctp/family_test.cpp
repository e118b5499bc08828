// The projection family against PROJ (a black box): forward within a
// millimetre over each projection's usual domain, our inverse of PROJ's
// coordinates back on the point, and our own round trip within 1e-9
// degree. Projections without a PROJ counterpart have round trips here and
// hand-derived values in family_worked_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "family_support.h"
#include "proj_oracle.h"

namespace {

using namespace family;

struct Domain {
    double lon_min, lon_max, lon_step;
    double lat_min, lat_max, lat_step;
};

struct ProjCase {
    const char* name;
    System system;
    std::string proj;  // empty: no PROJ counterpart, round trip only
    Domain domain;
    double tolerance = 1e-3;  // metres
};

std::string sphere(const std::string& def) {
    return def + " +R=6370997";
}

// Centre and parameters of the oblique azimuthal cases.
System oblique(long code) {
    return make_system(code, SPHERE_DATUM, {{4, packed(-100)}, {5, packed(40)}});
}
constexpr Domain kAroundOblique{-140, -60, 10, 10, 70, 10};
constexpr Domain kWorld{-170, 170, 20, -85, 85, 10};

std::vector<ProjCase> cases() {
    return {
        {"eqdc_two_parallels",
         make_system(EQUIDC, WGS84_DATUM,
                     {{2, packed(30)},
                      {3, packed(50)},
                      {4, packed(-100)},
                      {5, packed(40)},
                      {6, 500000},
                      {7, 200000},
                      {8, 1}}),
         "+proj=eqdc +ellps=WGS84 +lat_1=30 +lat_2=50 +lat_0=40 +lon_0=-100 +x_0=500000 "
         "+y_0=200000",
         {-150, -50, 10, 10, 70, 5}},
        {"eqdc_one_parallel",
         make_system(EQUIDC, WGS84_DATUM, {{2, packed(45)}, {4, packed(10)}, {5, packed(30)}}),
         "+proj=eqdc +ellps=WGS84 +lat_1=45 +lat_2=45 +lat_0=30 +lon_0=10",
         {-30, 50, 10, 20, 70, 5}},
        {"eqdc_south",
         make_system(
             EQUIDC, WGS84_DATUM,
             {{2, packed(-20)}, {3, packed(-45)}, {4, packed(135)}, {5, packed(-30)}, {8, 1}}),
         "+proj=eqdc +ellps=WGS84 +lat_1=-20 +lat_2=-45 +lat_0=-30 +lon_0=135",
         {100, 170, 10, -60, -5, 5}},
        {"stere_oblique", oblique(STEREO), sphere("+proj=stere +lat_0=40 +lon_0=-100"),
         kAroundOblique},
        {"stere_north_pole",
         make_system(STEREO, SPHERE_DATUM, {{4, packed(-45)}, {5, packed(90)}}),
         sphere("+proj=stere +lat_0=90 +lon_0=-45"),
         {-170, 170, 20, 30, 85, 5}},
        {"stere_south_pole",
         make_system(STEREO, SPHERE_DATUM, {{4, packed(0)}, {5, packed(-90)}}),
         sphere("+proj=stere +lat_0=-90 +lon_0=0"),
         {-170, 170, 20, -85, -30, 5}},
        {"laea_oblique",
         oblique(LAMAZ),
         sphere("+proj=laea +lat_0=40 +lon_0=-100"),
         {-170, 170, 20, -60, 85, 10}},
        {"laea_equatorial",
         make_system(LAMAZ, SPHERE_DATUM, {{6, 1000}, {7, -2000}}),
         sphere("+proj=laea +lat_0=0 +lon_0=0 +x_0=1000 +y_0=-2000"),
         {-170, 170, 20, -80, 80, 10}},
        // Lambert azimuthal equal area on the ellipsoid: both poles, the
        // oblique aspect of EPSG:3035 and one in the south, the equatorial.
        {"laea_ellipsoid_north_pole",
         make_system(LAEA, WGS84_DATUM, {{4, packed(10)}, {5, packed(90)}}),
         "+proj=laea +ellps=WGS84 +lat_0=90 +lon_0=10",
         {-170, 170, 20, -30, 85, 5}},
        {"laea_ellipsoid_south_pole",
         make_system(LAEA, 8, {{4, packed(-45)}, {5, packed(-90)}, {6, 1000}, {7, -500}}),
         "+proj=laea +ellps=GRS80 +lat_0=-90 +lon_0=-45 +x_0=1000 +y_0=-500",
         {-170, 170, 20, -85, 30, 5}},
        {"laea_ellipsoid_europe",
         make_system(LAEA, 8, {{4, packed(10)}, {5, packed(52)}, {6, 4321000}, {7, 3210000}}),
         "+proj=laea +ellps=GRS80 +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000",
         {-40, 60, 5, 20, 85, 5}},
        {"laea_ellipsoid_south_oblique",
         make_system(LAEA, WGS84_DATUM, {{4, packed(173)}, {5, packed(-40.5)}}),
         "+proj=laea +ellps=WGS84 +lat_0=-40.5 +lon_0=173",
         {100, 250, 10, -85, 20, 5}},
        {"laea_ellipsoid_equatorial",
         make_system(LAEA, WGS84_DATUM, {{4, packed(-20)}}),
         "+proj=laea +ellps=WGS84 +lat_0=0 +lon_0=-20",
         {-140, 100, 20, -80, 80, 10}},
        {"aeqd_oblique",
         oblique(AZMEQD),
         sphere("+proj=aeqd +lat_0=40 +lon_0=-100"),
         {-170, 170, 20, -80, 85, 15}},
        {"aeqd_south_pole",
         make_system(AZMEQD, SPHERE_DATUM, {{4, packed(60)}, {5, packed(-90)}}),
         sphere("+proj=aeqd +lat_0=-90 +lon_0=60"),
         {-170, 170, 20, -85, 80, 15}},
        {"gnom_oblique", oblique(GNOMON), sphere("+proj=gnom +lat_0=40 +lon_0=-100"),
         kAroundOblique},
        {"ortho_oblique",
         oblique(ORTHO),
         sphere("+proj=ortho +lat_0=40 +lon_0=-100"),
         {-160, -40, 10, -20, 85, 5}},
        {"nsper",
         make_system(GVNSP, SPHERE_DATUM, {{2, 3000000}, {4, packed(-100)}, {5, packed(40)}}),
         sphere("+proj=nsper +h=3000000 +lat_0=40 +lon_0=-100"),
         {-130, -70, 10, 15, 65, 5}},
        {"sinu", make_system(SNSOID, SPHERE_DATUM, {{4, packed(-100)}, {6, 500000}, {7, 1000000}}),
         sphere("+proj=sinu +lon_0=-100 +x_0=500000 +y_0=1000000"), kWorld},
        {"eqc", make_system(EQRECT, SPHERE_DATUM, {{4, packed(-100)}, {5, packed(30)}}),
         sphere("+proj=eqc +lon_0=-100 +lat_ts=30"), kWorld},
        {"mill", make_system(MILLER, SPHERE_DATUM, {{4, packed(-100)}}),
         sphere("+proj=mill +lon_0=-100"), kWorld},
        // PROJ's own Van der Grinten loses digits within a degree of the
        // equator and the central meridian; the grid keeps clear of both.
        {"vandg",
         make_system(VGRINT, SPHERE_DATUM, {{4, packed(-100)}}),
         sphere("+proj=vandg +lon_0=-100"),
         {-170, 170, 20, -85, 85, 10}},
        {"webmerc",
         make_system(WEBMERC, WGS84_DATUM, {{4, packed(-100)}, {6, 1000}, {7, -2000}}),
         "+proj=webmerc +ellps=WGS84 +lon_0=-100 +x_0=1000 +y_0=-2000", kWorld},
        {"webmerc_on_grs80", make_system(WEBMERC, 8, {}), "+proj=webmerc +ellps=GRS80",
         {-170, 170, 20, -89, 89, 4}},
        {"moll", make_system(MOLL, SPHERE_DATUM, {{4, packed(-100)}}),
         sphere("+proj=moll +lon_0=-100"), kWorld},
        {"hammer", make_system(HAMMER, SPHERE_DATUM, {{4, packed(-100)}}),
         sphere("+proj=hammer +lon_0=-100"), kWorld},
        {"wag4", make_system(WAGIV, SPHERE_DATUM, {{4, packed(-100)}}),
         sphere("+proj=wag4 +lon_0=-100"), kWorld},
        {"wag7", make_system(WAGVII, SPHERE_DATUM, {{4, packed(-100)}}),
         sphere("+proj=wag7 +lon_0=-100"), kWorld},
        {"goode_interrupted",
         make_system(GOOD, SPHERE_DATUM, {}),
         sphere("+proj=igh"),
         {-175, 175, 10, -85, 85, 5}},
        // PROJ's Alaska keeps its own Clarke 1866 eccentricity (es = 0.00676866).
        {"alsk_ellipsoid",
         make_system(ALASKA, -1, {{0, 6378206.4}, {1, 0.00676866}}),
         "+proj=alsk +ellps=clrk66",
         {-172, -132, 5, 52, 72, 2.5}},
        {"alsk_sphere",
         make_system(ALASKA, SPHERE_DATUM, {}),
         sphere("+proj=alsk"),
         {-172, -132, 5, 52, 72, 2.5}},
        {"oea",
         make_system(OBEQA, SPHERE_DATUM,
                     {{2, 1}, {3, 2}, {4, packed(-100)}, {5, packed(45)}, {8, packed(30)}}),
         sphere("+proj=oea +m=1 +n=2 +theta=30 +lat_0=45 +lon_0=-100"),
         {-130, -70, 10, 20, 70, 10}},
        {"oea_wide",
         make_system(OBEQA, SPHERE_DATUM,
                     {{2, 3}, {3, 2.5}, {4, packed(20)}, {5, packed(-10)}, {8, packed(-20)}}),
         // PROJ finds the distance from the centre by acos and loses
         // centimetres right at the centre, so the grid steps around it.
         sphere("+proj=oea +m=3 +n=2.5 +theta=-20 +lat_0=-10 +lon_0=20"),
         {-40, 80, 10, -55, 35, 10}},
        // PROJ's lsat stops its iterations at 1e-7: its own forward and
        // inverse disagree by millimetres and its forward is off by up to
        // 3 cm where it stopped early (within 0.3 mm where it did not).
        {"lsat5_path30",
         make_system(SOM, 8, {{2, 5}, {3, 30}, {12, 1}}),
         "+proj=lsat +lsat=5 +path=30 +ellps=GRS80",
         {-109, -103, 1, 15, 50, 5},
         0.05},
        {"lsat2_path120",
         make_system(SOM, 8, {{2, 2}, {3, 120}, {12, 1}}),
         "+proj=lsat +lsat=2 +path=120 +ellps=GRS80",
         {120, 134, 2, -30, 70, 10},
         0.05},
        // Round trips only.
        {"imolw", make_system(IMOLL, SPHERE_DATUM, {}), "", {-175, 175, 10, -85, 85, 5}},
        {"robin",
         make_system(ROBIN, SPHERE_DATUM, {{4, packed(-100)}}),
         "",
         {-170, 170, 20, -87.5, 87.5, 2.5}},
        {"som_orbit",
         make_system(SOM, WGS84_DATUM,
                     {{3, packed(98.2)},
                      {4, packed(82.948068669527897)},
                      {8, 98.88412017167381},
                      {6, 1000},
                      {7, 2000}}),
         "",
         {-110, -102, 2, -60, 70, 10}},
    };
}

void PrintTo(const ProjCase& c, std::ostream* os) {
    *os << c.name;
}

class FamilyAgainstProj : public testing::TestWithParam<ProjCase> {
protected:
    void SetUp() override { init_gctp(3, 4, "", ""); }
};

std::string point_name(double lon, double lat) {
    return "at (" + std::to_string(lon) + ", " + std::to_string(lat) + ")";
}

// Each grid point of the domain, longitudes wrapped into [-180, 180).
template <typename F>
void each_point(const Domain& d, F f) {
    for (double lat = d.lat_min; lat <= d.lat_max + 1e-9; lat += d.lat_step)
        for (double lon = d.lon_min; lon <= d.lon_max + 1e-9; lon += d.lon_step)
            f(std::remainder(lon, 360.0), lat);
}

TEST_P(FamilyAgainstProj, ForwardMatchesAndInverseReturns) {
    const ProjCase& c = GetParam();
    if (c.proj.empty()) GTEST_SKIP() << "no PROJ counterpart";
    vt::ProjOracle ref(c.proj);
    ASSERT_TRUE(ref.ok()) << c.proj;
    Halves h(c.system);
    ASSERT_TRUE(h.ready()) << h.fwd_status << " " << h.inv_status;

    int points = 0;
    double worst = 0.0;
    each_point(c.domain, [&](double lon, double lat) {
        SCOPED_TRACE(point_name(lon, lat));
        double x, y, rx, ry;
        ASSERT_EQ(h.forward(lon, lat, &x, &y), 0);
        ASSERT_TRUE(ref.forward(lon, lat, &rx, &ry));
        const double d = std::hypot(x - rx, y - ry);
        worst = std::max(worst, d);
        EXPECT_LE(d, c.tolerance) << "ours " << x << ", " << y << " PROJ " << rx << ", " << ry;

        // Our inverse of PROJ's coordinates lands on the point; where the
        // map shrinks the ground (near the pole lines) a map difference
        // grows on the ground, hence the factor.
        double ilon, ilat;
        ASSERT_EQ(h.inverse(rx, ry, &ilon, &ilat), 0);
        EXPECT_LE(vt::ground_distance(lon, lat, lon + lon_diff(ilon, lon), ilat),
                  3.0 * c.tolerance);
        ++points;
    });
    RecordProperty("points", points);
    RecordProperty("worst_metres", std::to_string(worst));
}

TEST_P(FamilyAgainstProj, RoundTripWithinANanodegree) {
    const ProjCase& c = GetParam();
    Halves h(c.system);
    ASSERT_TRUE(h.ready()) << h.fwd_status << " " << h.inv_status;
    each_point(c.domain, [&](double lon, double lat) {
        SCOPED_TRACE(point_name(lon, lat));
        double x, y, ilon, ilat;
        ASSERT_EQ(h.forward(lon, lat, &x, &y), 0);
        ASSERT_EQ(h.inverse(x, y, &ilon, &ilat), 0);
        EXPECT_NEAR(lon_diff(ilon, lon), 0.0, 1e-9);
        EXPECT_NEAR(ilat, lat, 1e-9);
    });
}

INSTANTIATE_TEST_SUITE_P(Family, FamilyAgainstProj, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<ProjCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
