// Chart geo-referencing: packed angles, the date line, the scale fit, the
// projection description, ARC records, refused charts, and the fit of
// synthetic and real charts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "gctp/projections.h"
#include "reproject/synthetic_chart.h"
#include "support/said.h"
#include "support/test_support.h"
#include "support/turned_chart.h"

namespace {

// The options the charts of a test are opened with.
ConversionOptions options_in_force;

// Takes the options as they are at the moment of the call, so a FitMode has to be alive before it.
// No diagnostics callback is set here; tests that compare messages open their charts with
// open_bytes instead.
Context opening() {
    Context c;
    c.options = options_in_force;
    return c;
}

// An opened chart that is closed when the test ends.
struct OpenedChart {
    BSBimage image;
    // Stays -1 until open_bytes has run, so a chart never opened cannot pass for a good one.
    int status = -1;
    std::string err;
    ~OpenedChart() { BSB_close(&image); }
};

// Each call writes to the same name, chart.kap. Tests that keep several charts open in one folder
// look at their headers, grids and fits, not at rows that would have to come from the file.
// Options are read here, so a change to options_in_force counts from the next call on.
void open_bytes(const std::string& bytes, const vt::TempDir& dir, OpenedChart* c) {
    const std::string path = dir.file("chart.kap");
    vt::write_file(path, bytes);
    vt::Said said(options_in_force);
    c->status = BSB_open(path, &c->image, said.context);
    c->err = said.text;
}

// What BSB_report_fit says of an opened chart.
std::string fit_report(const BSBimage& image, int* lines = nullptr) {
    // The text is gathered by a Said of its own, apart from what the opening said. The number of
    // lines that BSB_report_fit returns goes to the caller when asked for.
    vt::Said said;
    const int n = BSB_report_fit(image.fit, said.context);
    if (lines) *lines = n;
    return said.text;
}

// Tests derived from this may change options_in_force freely and share one temporary folder for
// the length of a test.
class GeorefTest : public testing::Test {
protected:
    // The options are a global of the file. Without the reset a date line mode set by one test
    // would apply to the charts of the next; TearDown also runs after a failed ASSERT has left the
    // test early.
    void TearDown() override { options_in_force = ConversionOptions{}; }
    vt::TempDir dir;
};

// --- packed angles -------------------------------------------------------

TEST(PackedAngles, ConvertBothWays) {
    // A packed angle is degrees times 1000000 plus minutes times 1000 plus seconds, with the sign
    // in front of the whole. So -45.5 is -(45000000 + 30000), 0.25 is 15 minutes or 15000, and
    // -0.0125 is 45 seconds or -45.
    const struct {
        double deg, pak;
    } cases[] = {
        {-45.5, -45030000.0},    {45.5, 45030000.0},      {0.25, 15000.0},
        {-120.5, -120030000.0},  {10.0 + 30.0 / 3600.0, 10000030.0},
        {173.0, 173000000.0},    {-0.0125, -45.0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(deg2pak(c.deg), c.pak, 1e-6) << c.deg;
        EXPECT_NEAR(pak2deg(c.pak), c.deg, 1e-12) << c.pak;
    }
    // Half a degree is exact in binary, so no rounding is accepted for it in either direction.
    EXPECT_EQ(deg2pak(-45.5), -45030000.0);
    EXPECT_EQ(pak2deg(-45030000.0), -45.5);
}

// --- the date line -------------------------------------------------------

TEST(Dateline, EachModeMovesOnlyChartsThatSpanIt) {
    // Mode 0 takes 360 from the eastern longitudes, 179.5 becoming -180.5; mode 1 adds 360 to the
    // western ones, -179.9 becoming 180.1; mode 2 leaves them. The small chart has both signs as
    // well, but lies around 0 and must not move in any mode.
    const std::vector<double> spanning = {-179.5, 179.5, -179.9};
    const std::vector<double> small = {-10.0, 10.0};
    const struct {
        int mode;
        std::vector<double> in, out;
    } cases[] = {
        {0, spanning, {-179.5, -180.5, -179.9}},
        {1, spanning, {180.5, 179.5, 180.1}},
        {2, spanning, spanning},
        {0, small, small},
        {1, small, small},
        {2, small, small},
    };
    for (const auto& c : cases) {
        // A copy, since apply_dateline changes the list it is given.
        std::vector<double> lon = c.in;
        apply_dateline(lon, c.mode);
        ASSERT_EQ(lon.size(), c.out.size());
        for (size_t i = 0; i < lon.size(); ++i) EXPECT_NEAR(lon[i], c.out[i], 1e-12) << c.mode;
    }
}

// --- the scale fit ---------------------------------------------------------

TEST(MeanScale, UsesOnlyPairsFarApart) {
    // Pixels 0, 50, 300: the pair (0, 50) is within 100 pixels.
    const double p[] = {0.0, 50.0, 300.0};
    // The middle value makes the near pair stand out: (1999 - 1000) / 50 = 19.98. Were that pair
    // counted, the mean would fall from 20.002 to about 19.995 and the test would see it.
    const double P[] = {1000.0, 1999.0, 7000.0};
    // Pairs (0,300): 6000/300 = 20; (50,300): 5001/250 = 20.004.
    EXPECT_NEAR(mean_scale(p, P, 3), (20.0 + 20.004) / 2.0, 1e-12);
    // Projected coordinates less than one unit apart do not count.
    const double Q[] = {5.0, 5.5, 5.9};
    // All the differences, 0.5, 0.9 and 0.4, are below one unit, so no pair is left and the result
    // is 0.
    EXPECT_EQ(mean_scale(p, Q, 3), 0.0);
    // No pair at all.
    EXPECT_EQ(mean_scale(p, P, 2), 0.0);
    // A single point has no pair to turn down and gives 1, whereas 0 says that there were pairs
    // but none could be used.
    EXPECT_EQ(mean_scale(p, P, 1), 1.0);
}

// The distances are 50, 5, 5 and 5. Three points tie, and the first of them, index 1, has to win,
// so the comparison must be a strict one.
TEST(NearestRefToOrigin, FirstOfTheNearest) {
    double xs[] = {30.0, 4.0, 3.0, 0.0};
    double ys[] = {40.0, 3.0, 4.0, 5.0};
    // The table is an array of columns, all x values and then all y values, not of points.
    double* table[2] = {xs, ys};
    EXPECT_EQ(nearest_ref_to_origin(table, 4), 1);
    // Moving the last point onto the origin makes it the nearest outright, which shows that the
    // search does not stop at the first small distance.
    xs[3] = 0.0;
    ys[3] = 0.0;
    EXPECT_EQ(nearest_ref_to_origin(table, 4), 3);
}

// --- projection names ------------------------------------------------------

TEST(ProjectionNames, NamesThisProgramWritesMapToCodes) {
    // special is -1 for an ordinary projection and 0, 1 or 2 for the three named under SPECIALS. A
    // name that gives no projection yields -1 for both. Upper and lower case are treated alike,
    // and both spellings of the sinusoidal projection have to be read.
    const struct {
        const char* name;
        long code, special;
    } cases[] = {
        {"GEOGRAPHIC", GEO, -1},
        {"Geographic", GEO, -1},
        {"UTM", UTM, -1},
        {"UNIVERSAL TRANSVERSE MERCATOR (UTM)", UTM, -1},
        {"STATE PLANE", SPCS, -1},
        {"STATE PLANE COORDINATES", SPCS, -1},
        {"ALBERS", ALBERS, -1},
        {"ALBERS CONICAL EQUAL AREA", ALBERS, -1},
        {"LAMBERT CONFORMAL CONIC", LAMCC, -1},
        {"MERCATOR", MERCAT, -1},
        {"TRANSVERSE MERCATOR", TM, -1},
        {"LAMBERT AZIMUTHAL EQUAL AREA", LAMAZ, -1},
        {"AZIMUTHAL", AZMEQD, -1},
        {"AZIMUTHAL EQUIDISTANT", AZMEQD, -1},
        {"GENERAL VERTICAL NEAR-SIDE PERSPECTIVE", GVNSP, -1},
        {"SINUSIODAL", SNSOID, -1},
        {"SINUSOIDAL", SNSOID, -1},
        {"MILLER CYLINDRICAL", MILLER, -1},
        {"HOTINE OBLIQUE MERCATOR", HOM, -1},
        {"(HOTINE) OBLIQUE MERCATOR", HOM, -1},
        {"SPACE OBLIQUE MERCATOR A", SOM, -1},
        {"SPACE OBLIQUE MERCATOR B", SOM, -1},
        {"INTERRUPTED GOODE", GOOD, -1},
        {"INTERRUPTEDMOLLWEIDE", IMOLL, -1},
        {"OBLATED EQ AR", OBEQA, -1},
        {"OBLATED EQUAL AREA", OBEQA, -1},
        {"INTEGER SINUSOIDAL", ISINUS, -1},
        {"INTEGERIZED SINUSOIDAL", ISINUS, -1},
        {"TEALE_ALBERS", SPECIALS, 0},
        {"MICHIGAN_GEOREF", SPECIALS, 1},
        {"Oregon_Lambert", SPECIALS, 2},
        {"SPECIALS (NEW STATE DEFINED)", -1, -1},
        {"USER DEFINED", -1, -1},
        {"NOWHERE", -1, -1},
        {"", -1, -1},
    };
    for (const auto& c : cases) {
        // Starts at a value that no case expects, so a call that leaves special unset shows up.
        long special = 99;
        EXPECT_EQ(proj_code_from_name(c.name, &special), c.code) << c.name;
        EXPECT_EQ(special, c.special) << c.name;
    }
}

// A projection added to the catalogue reads back by each of its names.
TEST(ProjectionNames, EveryCatalogueNameReadsBack) {
    for (const GctpProjection& row : gctp_projections()) {
        // Codes from SPECIALS on are left out: their names also set special, which the check below
        // wants to be -1. The test above covers them by name.
        if (row.code >= SPECIALS) continue;
        long special = 99;
        EXPECT_EQ(proj_code_from_name(row.name, &special), row.code) << row.name;
        for (const char* header : row.header) {
            // The list of header names has a fixed size, and a null marks a place not used.
            if (!header) continue;
            EXPECT_EQ(proj_code_from_name(header, &special), row.code) << header;
            EXPECT_EQ(special, -1) << header;
        }
    }
}

// --- the chart description ---------------------------------------------------

TEST(ChartDescription, FromKnpNameAndParameter) {
    // Angles are compared in degrees: a packed angle may carry 60 seconds.
    const struct {
        const char* name;
        long code;
        // The index into GridSystem::params of the value to compare; angle says whether that value
        // is packed and has to go through pak2deg first.
        int param;
        double value;
        bool angle;
    } cases[] = {
        {"Mercator", MERCAT, 5, 0.0, true},
        {"TRANSVERSE MERCATOR", TM, 2, 0.9996, false},
        {"UTM", TM, 4, -75.0, true},
        {"tm", TM, 4, -75.0, true},
        {"UNIVERSAL TRANSVERSE MERCATOR", TM, 5, 0.0, true},
        {"POLYCONIC", POLYC, 4, -75.0, true},
        {"LAMBERT CONFORMAL CONIC", LAMCC, 2, 47.0 + 2.0 / 60.0, true},
        {"LAMBERT CONFORMAL CONIC", LAMCC, 3, 48.05, true},
        {"LAMBERT", LAMCC, 4, -75.0, true},
    };
    // A chart whose header holds the records given.
    struct Chart {
        BSBimage image;
        // No file is involved: the image gets a new header with just these records. That is enough
        // for init_std_BSB_proj, which takes the Albers parallels from the KNP record there.
        explicit Chart(std::vector<std::string> lines = {}) {
            image.hdr = bsb_header_new();
            image.hdr->lines = std::move(lines);
        }
        // The header was made by hand, so it is released by hand as well; no file was opened that
        // BSB_close would have to see to.
        ~Chart() { BSBhdr_free(image.hdr); }
        const GridSystem& system() const { return image.grid.system; }
    };
    for (const auto& c : cases) {
        Chart chart;
        ASSERT_EQ(init_std_BSB_proj(&chart.image, c.name, -75.0, 0.0f), 0) << c.name;
        const GridSystem& h = chart.system();
        // The UTM names come out as TM with the chart's own meridian in params[4], and zone stays
        // 0. The scale factor 0.9996 is checked for TRANSVERSE MERCATOR, which shares that code.
        EXPECT_EQ(h.projcode, c.code) << c.name;
        EXPECT_EQ(h.zone, 0);
        EXPECT_EQ(h.units, METER);
        EXPECT_EQ(h.datum, 12);
        // 6378137 m is the equatorial radius of the WGS 84 ellipsoid.
        EXPECT_EQ(h.params[0], 6378137.0);
        const double v = c.angle ? pak2deg(h.params[c.param]) : h.params[c.param];
        EXPECT_NEAR(v, c.value, 1e-9) << c.name << " parameter " << c.param;
    }
    // P5 and P6, the two standard parallels, go to params[2] and params[3], the meridian to
    // params[4] and P1, the latitude of origin, to params[5]. The four values all differ, so a
    // mix-up between them shows.
    const std::vector<std::string> lines = {"KNP/SC=1,PR=ALBERS,PP=-96,P1=23.0,P5=29.5,P6=45.5\r\n"};
    Chart albers(lines);
    ASSERT_EQ(init_std_BSB_proj(&albers.image, "ALBERS", -96.0, 0.0f), 0);
    EXPECT_EQ(albers.system().projcode, ALBERS);
    EXPECT_NEAR(pak2deg(albers.system().params[2]), 29.5, 1e-9);
    EXPECT_NEAR(pak2deg(albers.system().params[3]), 45.5, 1e-9);
    EXPECT_NEAR(pak2deg(albers.system().params[4]), -96.0, 1e-9);
    EXPECT_NEAR(pak2deg(albers.system().params[5]), 23.0, 1e-9);
    // The same records under the spherical name: two equal axes describe a sphere, here of 6370997
    // m.
    Chart sphere(lines);
    ASSERT_EQ(init_std_BSB_proj(&sphere.image, "ALBERS SPHERICAL", -96.0, 0.0f), 0);
    EXPECT_EQ(sphere.system().params[0], 6370997.0);
    EXPECT_EQ(sphere.system().params[1], 6370997.0);
}

// --- synthetic charts: the fit puts every REF on its pixel -------------------

struct FitCase {
    const char* label;
    synth::ChartSpec layout;
    // The date line mode the chart must be opened with, so that the longitudes of its REF points
    // land on the side where the layout was computed.
    int dateline_mode;
};

// Lists the layouts as a few base charts with variations put on them. The helpers take a ChartSpec
// by value and return the changed copy, so they can be nested, as in shifted(skewed(tm, -20)), and
// the base stays as it was.
std::vector<FitCase> fit_cases() {
    using synth::ChartSpec;
    auto layout = [](const char* pr, double pp, double lon0, double lat0) {
        ChartSpec s;
        s.pr = pr;
        s.pp = pp;
        s.lon0 = lon0;
        s.lat0 = lat0;
        return s;
    };
    auto skewed = [](ChartSpec s, double angle) {
        s.skew = angle;
        return s;
    };
    // The DTM shifts are in seconds of arc: 1.8 is 0.0005 degrees of latitude and -3.6 is -0.001
    // degrees of longitude. They have opposite signs and different sizes, so an exchange of the
    // two or a wrong sign moves the grid.
    auto shifted = [](ChartSpec s) {
        s.dtm = true;
        s.dtm_lat = 1.8;
        s.dtm_lon = -3.6;
        return s;
    };
    const ChartSpec mer = layout("MERCATOR", -41.0, 173.2, -41.1);
    const ChartSpec tm = layout("TRANSVERSE MERCATOR", 173.0, 173.6, -41.0);
    const ChartSpec utm = layout("UTM", -75.0, -74.2, 40.5);
    const ChartSpec poly = layout("POLYCONIC", -75.817, -75.75, 44.45);
    const ChartSpec lcc = layout("LAMBERT CONFORMAL CONIC", -90.6, -90.5, 48.1);
    ChartSpec alb = layout("ALBERS", -96.0, -95.0, 37.0);
    // Albers cannot be described without these KNP fields; a chart lacking P1 is among the refused
    // ones below.
    alb.knp_extra = ",P1=23.0,P5=29.5,P6=45.5";
    // The same waters, centred once on -180 and once on 180. The first belongs to mode 0, which
    // keeps the western longitudes, the second to mode 1, which keeps the eastern ones; with the
    // modes exchanged the grid would lie a full turn away.
    ChartSpec west = layout("MERCATOR", 0.0, -180.0, -17.0);
    ChartSpec east = layout("Mercator", 0.0, 180.0, -17.0);
    ChartSpec none = layout("MERCATOR", 0.0, 180.0, 52.0);
    // The longitudes are written past 180 instead of wrapping round, so they already run on
    // without a jump and mode 2 has nothing to move.
    none.wrap = false;
    return {
        {"mercator", mer, 0},
        {"mercator lower case, skew, DTM", shifted(skewed(layout("mercator", -41, 173.2, -41.1), 30)), 0},
        {"transverse mercator", tm, 0},
        {"transverse mercator, skew, DTM", shifted(skewed(tm, -20)), 0},
        {"utm", utm, 0},
        {"utm, DTM", shifted(utm), 0},
        {"universal transverse mercator, skew", skewed(layout("UNIVERSAL TRANSVERSE MERCATOR", 15, 15.3, 60), 311.8), 0},
        {"polyconic", poly, 0},
        {"polyconic, skew, DTM", shifted(skewed(poly, 45.07)), 0},
        {"lambert conformal conic", lcc, 0},
        {"lambert conformal conic, skew, DTM", shifted(skewed(lcc, 10)), 0},
        {"albers", alb, 0},
        {"albers, skew, DTM", shifted(skewed(alb, 343.47)), 0},
        {"date line, western", west, 0},
        {"date line, eastern", east, 1},
        {"date line, eastern, skew, DTM", shifted(skewed(east, 30)), 1},
        {"date line, none, longitudes past 180", none, 2},
    };
}

TEST_F(GeorefTest, FittedGridPutsEveryRefOnItsPixel) {
    for (const FitCase& fc : fit_cases()) {
        SCOPED_TRACE(fc.label);
        synth::Chart chart = synth::make_chart(fc.layout);
        // Set before open_bytes, which reads the options. The fixture's TearDown puts the default
        // back.
        options_in_force.dateline = fc.dateline_mode;
        OpenedChart c;
        open_bytes(chart.kap, dir, &c);
        ASSERT_EQ(c.status, 0) << c.err;
        const Grid* h = &c.image.grid;
        // For a skewed chart the grid covers the frame around the turned raster, so its size is
        // compared with the frame's and not with that of the stored raster.
        EXPECT_EQ(h->ncols, chart.frame_w);
        EXPECT_EQ(h->nrows, chart.frame_h);
        EXPECT_EQ(h->skewed, fc.layout.skew != 0.0 ? 1 : 0);
        EXPECT_NEAR(h->ulx, chart.ulx, 0.2);
        EXPECT_NEAR(h->uly, chart.uly, 0.2);
        EXPECT_NEAR(h->xsize, fc.layout.xres, 1e-4);
        // Rows run southward while projected y grows northward, hence the minus sign.
        EXPECT_NEAR(h->ysize, -fc.layout.yres, 1e-4);
        // The size and corner checks above would not notice a wrong meridian or projection by
        // themselves. Here each position goes through the projection and the finished grid and
        // must come back within a hundredth of a pixel of where the chart was drawn.
        for (const synth::Ref& r : chart.refs) {
            double px = 0, py = 0;
            synth::grid_pixel(h, r.lon, r.lat, &px, &py);
            EXPECT_NEAR(px, r.fx, 0.01) << "REF at " << r.x << "," << r.y;
            EXPECT_NEAR(py, r.fy, 0.01) << "REF at " << r.x << "," << r.y;
        }
    }
}

// --- charts the fit refuses --------------------------------------------------

TEST_F(GeorefTest, UnusableChartsAreRefusedWithAMessage) {
    synth::ChartSpec base;
    base.pr = "MERCATOR";
    base.lon0 = 10;
    base.lat0 = 50;
    // Its builder is kept so that a case can exchange one record of an otherwise good chart;
    // whatever is refused is then due to that record.
    const synth::Chart good = synth::make_chart(base);
    auto with = [&](const std::string& key, const std::string& record) {
        synth::KapFile b = good.builder;
        b.set_record(key, record);
        return b.build();
    };
    // Removes the REF records of the good chart and adds the ones given. The numbers allowed
    // depend on how many there are: with two records, REF/0 and REF/3 both fall outside 1 to 2.
    auto refs_only = [&](const std::vector<std::string>& refs) {
        synth::KapFile b = good.builder;
        b.drop_record("REF");
        for (const auto& r : refs) b.records.push_back(r);
        return b.build();
    };
    synth::ChartSpec close = base;
    // The largest distance is 90 pixels across and 70 down. As mean_scale wants more than 100
    // pixels between two points, no pair counts and no scale can be found.
    close.refs = {{10, 10}, {60, 80}, {100, 20}};
    const struct {
        const char* label;
        std::string bytes;
        // A part of the message that is looked for in the text, so the wording around it may
        // change.
        const char* message;
    } cases[] = {
        {"no PR", with("KNP", "KNP/SC=1,GD=WGS84,PP=0.0,SK=0.0"), "no projection name (PR)"},
        {"TM without PP", with("KNP", "KNP/SC=1,GD=WGS84,PR=TRANSVERSE MERCATOR,SK=0.0"),
         "no projection parameter (PP)"},
        {"unknown projection", with("KNP", "KNP/SC=1,PR=GNOMONIC,PP=0.0,SK=0.0"),
         "Unknown projection type 'GNOMONIC'"},
        {"lambert that is not conformal conic",
         with("KNP", "KNP/SC=1,PR=LAMBERT AZIMUTHAL,PP=0.0,SK=0.0"),
         "LAMBERT AZIMUTHAL not supported yet."},
        {"albers without P1", with("KNP", "KNP/SC=1,PR=ALBERS,PP=-96,P5=29.5,P6=45.5,SK=0.0"),
         "Failed to find P1 for Albers"},
        {"one REF", refs_only({"REF/1,10,10,50.0,10.0"}), "at least 2 are needed"},
        {"no REF", refs_only({}), "at least 2 are needed"},
        {"REF number 0", refs_only({"REF/0,10,10,50.0,10.0", "REF/1,900,900,49.9,10.2"}),
         "outside 1 to 2"},
        {"REF number past n", refs_only({"REF/1,10,10,50.0,10.0", "REF/3,900,900,49.9,10.2"}),
         "outside 1 to 2"},
        {"REF number twice", refs_only({"REF/1,10,10,50.0,10.0", "REF/1,900,900,49.9,10.2"}),
         "given twice"},
        {"unreadable REF", refs_only({"REF/1,10,10,50.0,10.0", "REF/2,900,north"}),
         "Unreadable reference point"},
        {"REF points close together", synth::make_chart(close).kap,
         "No pair of reference points"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        OpenedChart oc;
        open_bytes(c.bytes, dir, &oc);
        EXPECT_EQ(oc.status, -1);
        // A refused chart must leave no header behind, as callers take a null hdr to mean that
        // nothing is open.
        EXPECT_EQ(oc.image.hdr, nullptr);
        EXPECT_NE(oc.err.find(c.message), std::string::npos) << oc.err;
    }
}

// --- ARC records ----------------------------------------------------------------

std::string arc_chart(const std::string& pr, const std::string& gd, const std::string& arc) {
    // The DX and DY of 20 in the KNP record differ from what the ARC records below give, so a grid
    // size taken from the wrong record is noticed.
    synth::KapFile b = synth::plain_chart(40, 30, 3);
    b.set_record("KNP", "KNP/SC=1,GD=" + gd + ",PR=" + pr + ",PP=0.0,SK=0.0,DX=20,DY=20");
    b.records.push_back(arc);
    return b.build();
}

TEST_F(GeorefTest, ArcChartTakesItsGridAndDescriptionFromItsHeader) {
    // The field Pn ends up in params[n - 1]: P3 = 0.9996 in params[2], P5 = 173000000, packed for
    // 173 degrees, in params[4], and P8 in params[7]. The text stops after UN= so that each case
    // can add its unit.
    const std::string tail = ",P3=0.999600,P4=0.000000,P5=173000000.000000,P6=0.000000,"
                             "P7=500000.000000,P8=10000000.000000,UN=";
    const struct {
        const char* pr;
        const char* gd;
        const char* zone;
        const char* un;
        long code, zone_out, units, datum;
        // For the projections under SPECIALS, params[0] carries the number that
        // proj_code_from_name gives as special: 0 for TEALE_ALBERS, 1 for MICHIGAN_GEOREF. param8
        // stays 0 for the equidistant conic here because its P4 is 0.
        double param0, param8;
    } cases[] = {
        {"UTM", "WGS_84", "-59", "meters", UTM, -59, METER, 12, 0, 0},
        {"UNIVERSAL TRANSVERSE MERCATOR (UTM)", "WGS_84", "18", "Meters", UTM, 18, METER, 12, 0, 0},
        {"TRANSVERSE MERCATOR", "GRS_1980", "62", "international feet", TM, 62, 5, 8, 0, 0},
        {"GEOGRAPHIC", "WGS_84", "62", "degrees of arc", GEO, 62, DEGREE, 12, 0, 0},
        {"STATE PLANE", "North_America_1927_mean", "3601", "U.S. feet", SPCS, 3601, FEET, 100, 0, 0},
        {"TEALE_ALBERS", "Clark_1866", "0", "meters", SPECIALS, 0, METER, 0, 0, 0},
        {"MICHIGAN_GEOREF", "Clark_1866", "0", "meters", SPECIALS, 1, METER, 0, 1, 0},
        {"EQUIDISTANT CONIC", "wgs_84", "62", "meters", EQUIDC, 62, METER, 12, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pr);
        const std::string arc = std::string("ARC/UX=1000.500000,UY=-2000.250000,DX=12.5,DY=7.25,ZO=") +
                                c.zone + tail + c.un;
        OpenedChart oc;
        open_bytes(arc_chart(c.pr, c.gd, arc), dir, &oc);
        ASSERT_EQ(oc.status, 0) << oc.err;
        const Grid* h = &oc.image.grid;
        const GridSystem& sys = h->system;
        EXPECT_EQ(sys.projcode, c.code);
        EXPECT_EQ(sys.zone, c.zone_out);
        EXPECT_EQ(sys.units, c.units);
        EXPECT_EQ(sys.datum, c.datum);
        EXPECT_EQ(sys.params[0], c.param0);
        EXPECT_EQ(sys.params[2], 0.9996);
        EXPECT_EQ(sys.params[4], 173000000.0);
        EXPECT_EQ(sys.params[7], 10000000.0);
        EXPECT_EQ(sys.params[8], c.param8);
        // Exact comparisons are in order: 1000.5, -2000.25, 12.5 and 7.25 have exact binary forms,
        // and an ARC grid is copied from the record, not fitted.
        EXPECT_EQ(h->ulx, 1000.5);
        EXPECT_EQ(h->uly, -2000.25);
        EXPECT_EQ(h->xsize, 12.5);
        // DY is given as a positive size. The grid stores it negative, as its rows run downward,
        // while yres of the image keeps the positive value.
        EXPECT_EQ(h->ysize, -7.25);
        EXPECT_EQ(h->ncols, 40);
        EXPECT_EQ(h->nrows, 30);
        EXPECT_EQ(oc.image.xres, 12.5);
        EXPECT_EQ(oc.image.yres, 7.25);
    }
}

// A P4 other than 0 is a second standard parallel, here 45 degrees beside 30, and params[8]
// becomes 1 to say so. The equidistant conic in the table above has P4 = 0 and keeps 0 there.
TEST_F(GeorefTest, ArcEquidistantConicWithTwoParallelsIsTypeTwo) {
    OpenedChart oc;
    open_bytes(arc_chart("EQUIDISTANT CONIC", "WGS_84",
                         "ARC/UX=0,UY=0,DX=1,DY=1,ZO=62,P3=30000000.0,P4=45000000.0,P5=0,P6=0,"
                         "P7=0,P8=0,UN=meters"),
               dir, &oc);
    ASSERT_EQ(oc.status, 0) << oc.err;
    EXPECT_EQ(oc.image.grid.system.params[3], 45000000.0);
    EXPECT_EQ(oc.image.grid.system.params[8], 1.0);
}

TEST_F(GeorefTest, ArcChartWithUnknownNamesIsRefused) {
    // Ends in UN= so that a case can add a unit. The cases that test a lacking unit or a negative
    // DX write out their whole record instead.
    const std::string arc_head = "ARC/UX=0,UY=0,DX=1,DY=1,ZO=0,P3=0,P4=0,P5=0,P6=0,P7=0,P8=0,UN=";
    const struct {
        const char* pr;
        const char* gd;
        std::string arc;
        const char* message;
    } cases[] = {
        {"ZENITHAL", "WGS_84", arc_head + "meters", "Unknown projection type 'ZENITHAL'"},
        {"MERCATOR", "WGS_84", arc_head + "furlongs", "Unknown units 'furlongs'"},
        {"MERCATOR", "WGS_84", "ARC/UX=0,UY=0,DX=1,DY=1,ZO=0", "without units (UN)"},
        {"MERCATOR", "Atlantis", arc_head + "meters", "Unknown datum 'Atlantis'"},
        {"HOTINE OBLIQUE MERCATOR", "WGS_84", arc_head + "meters", "cannot describe"},
        {"MERCATOR", "WGS_84", "ARC/UX=0,UY=0,DX=-1,DY=1,ZO=0,UN=meters", "unusable grid values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        OpenedChart oc;
        open_bytes(arc_chart(c.pr, c.gd, c.arc), dir, &oc);
        EXPECT_EQ(oc.status, -1);
        EXPECT_NE(oc.err.find(c.message), std::string::npos) << oc.err;
    }
}

// An ARC record needs both sizes to give a grid. Had this one been used, ulx would be 1 and xsize
// 3; the checks expect the values of the synthetic chart, fitted from its REF points.
TEST_F(GeorefTest, ArcRecordWithoutDyLeavesTheFitToTheRefPoints) {
    synth::ChartSpec s;
    s.pr = "MERCATOR";
    s.lon0 = 10;
    s.lat0 = 50;
    synth::Chart chart = synth::make_chart(s);
    chart.builder.records.push_back("ARC/UX=1.0,UY=2.0,DX=3.0,ZO=0,UN=meters");
    OpenedChart oc;
    open_bytes(chart.builder.build(), dir, &oc);
    ASSERT_EQ(oc.status, 0) << oc.err;
    EXPECT_EQ(oc.image.grid.system.projcode, MERCAT);
    EXPECT_NEAR(oc.image.grid.ulx, chart.ulx, 0.01);
    EXPECT_NEAR(oc.image.grid.xsize, s.xres, 1e-6);
}

// --- the seven real charts -------------------------------------------------------

// Pixel distance between each REF pixel and where the fitted grid puts the
// REF's position, in the stored raster's frame.
struct Residual {
    double max = 0, mean = 0;
    int n = 0;
};

// Works out the misfit anew from the header's records and the finished grid, without using what
// the reader reports about its own fit, so the two can be held against each other. The steps have
// to follow the reader's: DTM shift first, then the date line, then projection.
Residual fit_residual(const BSBimage& image) {
    const Grid* h = &image.grid;
    const std::vector<std::string>& lines = image.hdr->lines;
    std::vector<std::vector<double>> refs;
    int n = 0;
    EXPECT_EQ(read_ref_points(lines, &refs, &n), 0);
    // Both shifts stay 0 when the chart has no DTM record, which leaves the positions as they are.
    double dlat = 0, dlon = 0;
    if (const std::string* dtm = get_key_record(lines, "DTM")) {
        std::sscanf(dtm->c_str(), "DTM/%lf,%lf", &dlat, &dlon);
    }
    // read_ref_points fills columns: 0 and 1 are the pixel, 2 the latitude and 3 the longitude.
    std::vector<double> lon = refs[3];
    for (double& v : lon) v -= dlon / 3600.0;
    // Must be the mode the chart was opened with; otherwise a chart across the date line would
    // show points a full turn off.
    apply_dateline(lon, image.context.options.dateline);
    Residual r;
    r.n = n;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        double px = 0, py = 0;
        synth::grid_pixel(h, lon[k], refs[2][k] - dlat / 3600.0, &px, &py);
        // The grid of a skewed chart counts pixels in the turned frame, while REF records count
        // them in the stored raster. Adding rot_xmin and rot_ymin undoes the shift of the frame,
        // and the two lines after that undo the turn.
        if (h->skewed) {
            // Back into the stored raster, unrounded.
            const double X = px + h->rot_xmin, Y = py + h->rot_ymin;
            px = h->skew_cos * X - h->skew_sin * Y;
            py = h->skew_sin * X + h->skew_cos * Y;
        }
        const double d = std::hypot(px - refs[0][k], py - refs[1][k]);
        r.max = std::max(r.max, d);
        // Adds up the mean share by share. Without points the loop does not run, so there is no
        // division by zero.
        r.mean += d / n;
    }
    return r;
}

TEST(RealCharts, FittedGridMeetsTheReferencePoints) {
    // NZ61401's REF points lie on an exact Mercator grid, so its fit is exact
    // but for rounding. The US charts' REF pixels are whole numbers (up to
    // half a pixel off) and the scale is an unweighted mean over all pairs
    // more than 100 pixels apart, where a pair 101 pixels apart can be 0.5%
    // off; across 7000 to 11000 pixels that leaves a few pixels at the far
    // side. A skewed chart is fitted from REF pixels that the rotation
    // truncates to whole pixels of the rotated frame, which adds about a
    // pixel more. The bounds are the measured residuals with some room; a
    // wrong grid (axis, sign, meridian, scale factor) is off by hundreds.
    const struct {
        const char* file;
        double max_bound, mean_bound;
    } charts[] = {
        {"NZ61401.KAP", 0.05, 0.02}, {"16004_1.KAP", 1.2, 0.7},  {"11361_2.KAP", 1.0, 0.5},
        {"14982_1.KAP", 5.0, 2.5},   {"11370_2.KAP", 2.0, 1.2},  {"12205_12.KAP", 3.0, 2.0},
        {"14771_1.KAP", 10.0, 5.0},
    };
    for (const auto& c : charts) {
        SCOPED_TRACE(c.file);
        BSBimage image;
        // opening() hands over the options in force. This is a plain TEST without a fixture, so it
        // relies on earlier tests having put the defaults back.
        ASSERT_EQ(BSB_open(vt::shared_dir() + "/charts/" + c.file, &image, opening()), 0);
        const Residual r = fit_residual(image);
        std::printf("%-13s %3d REF points: largest %.3g px, mean %.3g px\n", c.file, r.n, r.max,
                    r.mean);
        EXPECT_LT(r.max, c.max_bound);
        EXPECT_LT(r.mean, c.mean_bound);
        BSB_close(&image);
    }
}

// --- the least-squares grid over all REF points ------------------------------

// Opens charts by the given grid while it lives; then by the default again.
struct FitMode {
    // Sets the mode at once and goes back to GridFit::best at the end, not to whatever was set
    // before. Two of them must therefore not be nested: the end of the inner one would cancel the
    // outer one as well.
    explicit FitMode(GridFit fit) { options_in_force.fit = fit; }
    ~FitMode() { options_in_force.fit = GridFit::best; }
};
// Opens charts with the least-squares grid while it lives.
struct FitAll : FitMode {
    FitAll() : FitMode(GridFit::all) {}
};

// The angle between two directions whichever way they are written: 340 and -20 differ by 360,
// whose remainder is 0, and 340.2 and -20 by 0.2. A plain difference would call them a full turn
// apart.
double turn_difference(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

TEST(RealCharts, LeastSquaresGridMeetsTheReferencePoints) {
    // Prescribed worst residuals: 0.55, 1.07, 0.90, 7.26, 3.33, 0.77, 0 px.
    const struct {
        const char* file;
        double bound;
    } charts[] = {
        {"11361_2.KAP", 1.0}, {"11370_2.KAP", 1.0}, {"12205_12.KAP", 1.0}, {"14771_1.KAP", 4.0},
        {"14982_1.KAP", 1.0}, {"16004_1.KAP", 1.0}, {"NZ61401.KAP", 1.0},
    };
    // Has to live through the whole loop, since opening() looks at the options anew for each
    // chart.
    FitAll on;
    for (const auto& c : charts) {
        SCOPED_TRACE(c.file);
        BSBimage image;
        ASSERT_EQ(BSB_open(vt::shared_dir() + "/charts/" + c.file, &image, opening()), 0);
        const Grid* h = &image.grid;
        EXPECT_EQ(image.fit.grid_fit_all, 1);
        const GridResidual& all = image.fit.all_refs_residual;
        const GridResidual& pre = image.fit.prescribed_residual;
        // The engine's own view of the grid now in the header, as the
        // conversion will use it.
        const Residual seen = fit_residual(image);
        std::printf("%-13s worst %.3f px (prescribed %.3f), mean %.3f px (%.3f)\n", c.file,
                    all.worst_px, pre.worst_px, all.mean_px, pre.mean_px);
        // All points must have gone into the fit; one left out could make the residual look better
        // than it is.
        EXPECT_EQ(all.points, seen.n);
        EXPECT_LE(all.worst_px, c.bound);
        // Least squares makes the sum of the squares smallest, not the worst single miss, so the
        // worst is given a hundredth of a pixel of room.
        EXPECT_LE(all.worst_px, pre.worst_px + 0.01);
        // The figures the reader reports must agree with those worked out here from the records
        // and the grid.
        EXPECT_NEAR(seen.max, all.worst_px, 0.01);
        EXPECT_NEAR(seen.mean, all.mean_px, 0.01);
        // Ground metres: a Mercator grid's metre is cos(latitude) m on the
        // ground; the other projections here keep their scale near 1. The
        // worst in metres lies between the worst in pixels at the smallest
        // and at the largest ground size of a pixel.
        std::vector<std::vector<double>> refs;
        int n = 0;
        ASSERT_EQ(read_ref_points(image.hdr->lines, &refs, &n), 0);
        const auto [lo, hi] = std::minmax_element(refs[2].begin(), refs[2].end());
        double small = h->xsize, large = h->xsize;
        if (h->system.projcode == MERCAT) {
            // The higher latitude gives the smaller pixel: at 60 degrees the cosine is 0.5 and a
            // projected metre is half a metre of ground. Taking the lower of the two end latitudes
            // for the largest pixel holds for a chart on one side of the equator.
            small *= std::cos(std::max(std::fabs(*lo), std::fabs(*hi)) * M_PI / 180.0);
            large *= std::cos(std::min(std::fabs(*lo), std::fabs(*hi)) * M_PI / 180.0);
        }
        // The two per cent cover the small changes of scale in the other projections, for which
        // small and large are both just xsize.
        EXPECT_GE(all.worst_m, 0.98 * all.worst_px * small);
        EXPECT_LE(all.worst_m, 1.02 * all.worst_px * large + 1e-6);
        BSB_close(&image);
    }
}

class LeastSquaresGrid : public GeorefTest {
protected:
    // This replaces the TearDown of GeorefTest, so that one has to be called from here to restore
    // the remaining options, the date line mode among them.
    void TearDown() override {
        options_in_force.fit = GridFit::best;
        GeorefTest::TearDown();
    }
};

TEST_F(LeastSquaresGrid, FindsTheTrueTurnAndSizesWhateverSkSays) {
    using synth::ChartSpec;
    // sk is what the header claims; the true turn is given to make_turned_chart separately. The
    // sizes 3.7 and 4.1 differ so that exchanged axes would show.
    auto layout = [](const char* pr, double pp, double lon0, double lat0, double sk) {
        ChartSpec s;
        s.pr = pr;
        s.pp = pp;
        s.lon0 = lon0;
        s.lat0 = lat0;
        s.skew = sk;
        s.xres = 3.7;
        s.yres = 4.1;
        return s;
    };
    // The turn is wrong by 0.2 to 0.8 degrees in these cases. 340.2 stands for -19.8, so against
    // -20 it is off by 0.2, and the last two cases cover a chart that is turned though its header
    // denies it, and the reverse.
    const struct {
        const char* label;
        ChartSpec layout;
        double angle;
    } cases[] = {
        {"mercator, SK 0.6 too high", layout("MERCATOR", 0, 173.2, -41.1, 30.6), 30.0},
        {"polyconic, SK 45.07 for 44.5", layout("POLYCONIC", -75.817, -75.75, 44.45, 45.07), 44.5},
        {"transverse mercator, turned back", layout("TRANSVERSE MERCATOR", 173, 173.6, -41, 340.2), -20.0},
        {"lambert, SK 0 for a small turn", layout("LAMBERT CONFORMAL CONIC", -90.6, -90.5, 48.1, 0), 0.8},
        {"mercator, SK 0.3 for none", layout("MERCATOR", 0, 10.0, 54.3, 0.3), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const synth::TurnedChart chart = synth::make_turned_chart(c.layout, c.angle);
        OpenedChart plain;
        {
            // In a block of its own, so that the default mode is back before the next chart is
            // opened.
            FitMode header(GridFit::header);
            open_bytes(chart.kap, dir, &plain);
        }
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.image.fit.grid_fit_all, 0);
        // The fit over all points is worked out even when the header's grid is forced; state 1
        // says that it succeeded, and grid_fit_all 0 that it was not used.
        EXPECT_EQ(plain.image.fit.all_refs_state, 1);
        EXPECT_GT(plain.image.fit.prescribed_residual.worst_px, 1.0) << "SK is wrong";

        // By default the header's grid misses by more than a pixel, so the
        // least-squares grid is chosen: the same grid as when asked for.
        OpenedChart chosen;
        open_bytes(chart.kap, dir, &chosen);
        ASSERT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_EQ(chosen.image.fit.grid_fit_all, 1);
        // fit_all_chosen tells a fit that the reader chose from one that was asked for: it is 1
        // here and 0 for the chart opened under FitAll below, though both use the same grid.
        EXPECT_EQ(chosen.image.fit.fit_all_chosen, 1);

        FitAll on;
        OpenedChart fitted;
        open_bytes(chart.kap, dir, &fitted);
        ASSERT_EQ(fitted.status, 0) << fitted.err;
        const Grid* h = &fitted.image.grid;
        const GridFitReport& f = fitted.image.fit;
        const Grid& ch = chosen.image.grid;
        EXPECT_EQ(f.grid_fit_all, 1);
        EXPECT_EQ(f.fit_all_chosen, 0);
        // Compared for equality, without tolerance: choosing the fit and asking for it must lead
        // to the very same numbers.
        for (const auto& [a, b] : {std::pair{h->ulx, ch.ulx},
                                   {h->uly, ch.uly},
                                   {h->xsize, ch.xsize},
                                   {h->ysize, ch.ysize},
                                   {h->skew_angle, ch.skew_angle}})
            EXPECT_EQ(a, b);
        // skew_angle is in radians, while all_refs_angle in the report is in degrees. A grid that
        // is not skewed counts as a turn of 0.
        const double turn = h->skewed ? h->skew_angle * 180.0 / M_PI : 0.0;
        EXPECT_LT(turn_difference(turn, c.angle), 0.001) << turn;
        EXPECT_LT(turn_difference(f.all_refs_angle, c.angle), 0.001);
        EXPECT_NEAR(h->xsize / c.layout.xres, 1.0, 1e-6);
        EXPECT_NEAR(-h->ysize / c.layout.yres, 1.0, 1e-6);
        EXPECT_LT(f.all_refs_residual.worst_px, 0.01);
        EXPECT_LT(fit_residual(fitted.image).max, 0.01);
    }
}

TEST_F(LeastSquaresGrid, FewLinedUpFarOrMirroredPointsGiveAGridOrAMessage) {
    synth::ChartSpec base;
    base.pr = "MERCATOR";
    base.lon0 = 10.0;
    base.lat0 = 54.3;
    base.skew = 10.0;
    auto with_refs = [&](std::vector<std::pair<int, int>> refs) {
        synth::ChartSpec s = base;
        s.refs = std::move(refs);
        return s;
    };
    // With the angle held at SK, two points give four equations for the corner and the two pixel
    // sizes, so they are met exactly even when SK is wrong. Points on one line cannot settle a
    // turn and two sizes. The four nearly in line stray by about 3 and 2 pixels: at x = 500 the
    // line from the first to the last has y = 433, not 430.
    const struct {
        const char* label;
        synth::ChartSpec layout;
        double angle;
        int state;           // all_refs_state
        const char* report;  // BSB_report_fit's line with -a, "" for none
    } cases[] = {
        {"two points keep SK and fit exactly", with_refs({{100, 80}, {1400, 1000}}), 10.0, 1, ""},
        {"two points, SK wrong: still exact at SK", with_refs({{100, 80}, {1400, 1000}}), 12.0, 1, ""},
        {"three points on a line", with_refs({{100, 100}, {700, 600}, {1300, 1100}}), 10.0, -1,
         "lie on one line"},
        {"four points nearly on a line", with_refs({{100, 100}, {500, 430}, {900, 765}, {1300, 1100}}),
         10.0, -1, "lie on one line"},
        {"points outside the raster", with_refs({{-400, -300}, {2100, -50}, {-90, 1650}, {1900, 1500}, {800, 600}}),
         11.0, 1, ""},
        {"points far outside the raster", with_refs({{-90000, -40000}, {60000, 2000}, {500, 70000}}),
         9.5, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const synth::TurnedChart chart = synth::make_turned_chart(c.layout, c.angle);
        OpenedChart plain;
        // Opened in the default mode, before FitAll comes into force, to have a grid to compare
        // with.
        open_bytes(chart.kap, dir, &plain);
        ASSERT_EQ(plain.status, 0) << plain.err;
        FitAll on;
        OpenedChart oc;
        open_bytes(chart.kap, dir, &oc);
        ASSERT_EQ(oc.status, 0) << oc.err;
        const Grid* h = &oc.image.grid;
        const GridFitReport& f = oc.image.fit;
        const Grid* p = &plain.image.grid;
        EXPECT_EQ(f.all_refs_state, c.state);
        EXPECT_EQ(f.grid_fit_all, c.state == 1 ? 1 : 0);
        // Points in line or far out could bring a division by almost nothing into the fit; none of
        // that may reach the grid.
        for (double v : {h->ulx, h->uly, h->xsize, h->ysize, h->skew_angle})
            EXPECT_TRUE(std::isfinite(v));
        if (c.state == 1) {
            // Two points are met exactly but for rounding; the cases with more points get a wider
            // bound.
            EXPECT_LT(f.all_refs_residual.worst_px, c.layout.refs.size() == 2 ? 0.01 : 0.05);
            EXPECT_LE(f.all_refs_residual.worst_px, f.prescribed_residual.worst_px + 0.01);
            // Two points cannot correct SK, so the angle must be that of the plain chart to the
            // last bit. With more points the true turn is found, whatever SK says.
            if (c.layout.refs.size() == 2) EXPECT_EQ(h->skew_angle, p->skew_angle);
            else EXPECT_LT(turn_difference(h->skew_angle * 180.0 / M_PI, c.angle), 0.001);
        } else {
            // The grid from pairs and SK, exactly as without -a.
            EXPECT_EQ(h->ulx, p->ulx);
            EXPECT_EQ(h->uly, p->uly);
            EXPECT_EQ(h->xsize, p->xsize);
            EXPECT_EQ(h->ysize, p->ysize);
            EXPECT_EQ(h->skew_angle, p->skew_angle);
            EXPECT_EQ(h->ncols, p->ncols);
        }
        const std::string line = fit_report(oc.image);
        // An empty report means that silence is expected, not that the text goes unchecked.
        if (*c.report) EXPECT_NE(line.find(c.report), std::string::npos) << line;
        else EXPECT_EQ(line, "");
    }
}

TEST_F(LeastSquaresGrid, UnusablePointsKeepThePrescribedGridWithAMessage) {
    // A mirrored chart (REF longitudes growing westward), and a REF pixel
    // so far out that its square overflows.
    synth::ChartSpec s;
    s.pr = "MERCATOR";
    s.lon0 = 10.0;
    s.lat0 = 54.3;
    synth::TurnedChart chart = synth::make_turned_chart(s, 0.0);
    synth::KapFile b = chart.builder;
    // A reference into the builder's own records, so the replacement counts in the build that
    // follows. The text from character 7 to the next comma lies in the x pixel of the last record;
    // 1e300 squared is past the largest double, about 1.8e308.
    std::string& ref = b.records.back();
    ref.replace(7, ref.find(',', 7) - 7, "1e300");
    const std::string far = b.build();
    synth::ChartSpec m = s;
    m.xres = -s.xres;  // the true grid runs westward
    const std::string mirrored = synth::make_turned_chart(m, 0.0).kap;
    for (const std::string* bytes : {&mirrored, static_cast<const std::string*>(&far)}) {
        FitAll on;
        OpenedChart oc;
        open_bytes(*bytes, dir, &oc);
        ASSERT_EQ(oc.status, 0) << oc.err;
        const Grid* h = &oc.image.grid;
        // -2 stands for points from which no usable grid follows, as against -1 for points on one
        // line.
        EXPECT_EQ(oc.image.fit.all_refs_state, -2);
        EXPECT_EQ(oc.image.fit.grid_fit_all, 0);
        // The grid kept must be free of the infinities that the overflow brings into the rejected
        // fit.
        for (double v : {h->ulx, h->uly, h->xsize, h->ysize}) EXPECT_TRUE(std::isfinite(v));
        int said = 0;
        EXPECT_NE(fit_report(oc.image, &said).find("no usable grid"), std::string::npos);
        EXPECT_EQ(said, 1);
    }
    // By default the mirrored chart keeps the header's grid, which misses by
    // far, and says that no grid fits all its REF points.
    OpenedChart oc;
    // FitAll ended with the loop, so this chart is opened in the default mode.
    open_bytes(mirrored, dir, &oc);
    ASSERT_EQ(oc.status, 0) << oc.err;
    EXPECT_EQ(oc.image.fit.grid_fit_all, 0);
    int said = 0;
    const std::string line = fit_report(oc.image, &said);
    EXPECT_EQ(said, 1);
    EXPECT_NE(line.find(" on average; no grid fits all reference points at once\n"),
              std::string::npos)
        << line;
}

TEST_F(LeastSquaresGrid, ReportLineOnlyForAFarPrescribedGrid) {
    synth::ChartSpec s;
    s.pr = "MERCATOR";
    s.lon0 = 10.0;
    s.lat0 = 54.3;
    // The header says 31 degrees for both charts. off is turned by 30, so its header is a degree
    // wrong, while good is turned by 31 and fits.
    s.skew = 31.0;
    s.xres = s.yres = 20.0;
    const synth::TurnedChart off = synth::make_turned_chart(s, 30.0);
    const synth::TurnedChart good = synth::make_turned_chart(s, 31.0);
    // The header's grid forced: advice; by default: the grid chosen instead.
    enum class Line { none, advice, chosen };
    // A line is due just when the header's grid misses by far. Forced, it brings the advice to use
    // -a; by default the other grid is taken and the line says so; with the fit asked for there is
    // nothing to tell. The chart whose header is right stays silent in all three modes.
    const struct {
        const synth::TurnedChart* chart;
        GridFit fit;
        Line line;
    } cases[] = {{&off, GridFit::header, Line::advice}, {&off, GridFit::best, Line::chosen},
                 {&off, GridFit::all, Line::none},      {&good, GridFit::header, Line::none},
                 {&good, GridFit::best, Line::none},    {&good, GridFit::all, Line::none}};
    for (const auto& c : cases) {
        FitMode mode(c.fit);
        OpenedChart oc;
        open_bytes(c.chart->kap, dir, &oc);
        ASSERT_EQ(oc.status, 0) << oc.err;
        const GridResidual& r = oc.image.fit.prescribed_residual;
        const GridResidual& a = oc.image.fit.all_refs_residual;
        int lines = 0;
        const std::string text = fit_report(oc.image, &lines);
        EXPECT_EQ(lines, c.line == Line::none ? 0 : 1) << text;
        if (c.line == Line::none) {
            EXPECT_EQ(text, "");
            continue;
        }
        char expected[300];
        // The expected line is formatted from the residuals stored in the image, so the wording,
        // the rounding and the choice of figures are all checked, without fixing the numbers
        // themselves here.
        if (c.line == Line::advice)
            std::snprintf(expected, sizeof expected,
                          "The grid misses a reference point by %.1f px (%.0f m), %.1f px (%.0f m) "
                          "on average; -a fits the grid to all reference points\n",
                          r.worst_px, r.worst_m, r.mean_px, r.mean_m);
        else
            std::snprintf(expected, sizeof expected,
                          "The header's grid misses a reference point by %.1f px (%.0f m); the "
                          "grid fitted to all reference points misses by at most %.1f px (%.0f m) "
                          "and is used instead (--fit header keeps the header's)\n",
                          r.worst_px, r.worst_m, a.worst_px, a.worst_m);
        EXPECT_EQ(text, expected);
        // Makes sure that the chart really misses by far, so that the line above was not printed
        // for a trifle. A degree of turn moves a point 1000 pixels from the centre by about 17.
        EXPECT_GT(r.worst_px, 2.0);
        // Mercator at 54.3 degrees: a projected metre is cos(54.3) m on the ground.
        EXPECT_NEAR(r.worst_m, r.worst_px * 20.0 * std::cos(54.3 * M_PI / 180.0),
                    0.1 * r.worst_m);
    }
}

}  // namespace
