// Output chart construction: header edits, REF rewriting, the output grid,
// point mapping, bounds, and a written chart read back and converted again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_source.h"
#include "driver/job.h"
#include "output/sinks.h"
#include "reproject/conversion.h"
#include "reproject/raster_sink.h"
#include "reproject/reproject.h"
#include "reproject/row_cache.h"
#include "reproject/synthetic_chart.h"
#include "support/fake_source.h"
#include "support/output_chart.h"
#include "support/test_support.h"

namespace {

using HdrPtr = std::unique_ptr<vt::FakeSource>;

// A chart on a geographic grid in degrees on WGS 84, of one colour.
HdrPtr geo_grid(double ulx, double uly, double xsize, double ysize, int ncols, int nrows,
                const std::string& knp = "KNP/SC=1,GD=WGS84,PR=GEOGRAPHIC,PP=0.0,SK=0.0,DX=27750,"
                                         "DY=27750\r\n") {
    // The records keep a fixed order with KNP at index 2, where a test swaps in its own record
    // through records()[2]. RA is written from the same ncols and nrows as the grid, so the header
    // and the grid agree on the size.
    return std::make_unique<vt::FakeSource>(
        vt::geographic_grid(ulx, uly, xsize, ysize, ncols, nrows),
        std::vector<std::string>{"VER/3.0\r\n",
                                 "BSB/NA=Grid,NU=1,RA=" + std::to_string(ncols) + "," +
                                     std::to_string(nrows) + ",DU=254\r\n",
                                 knp, "OST/1\r\n", "RGB/1,255,255,255\r\n"});
}

// The values reach the written header: zone 62 comes out as ZO=62 and units_name as UN=degrees of
// arc in the ARC record, datum_name as GD in KNP. Changing one here changes the text the tests
// below compare.
ProjInfo geo_proj() {
    ProjInfo p;
    p.projcode = GEO;
    p.zone = 62;
    p.units = DEGREE;
    p.datum = 12;
    p.proj_name = "GEOGRAPHIC";
    p.datum_name = "WGS_84";
    p.units_name = "degrees of arc";
    return p;
}

// A negative zone is a southern one, as GCTP has it: -59 is zone 59 south. The units are metres; a
// test that wants the refusal of degrees sets them after the call.
ProjInfo utm_proj(long zone) {
    ProjInfo p;
    p.projcode = UTM;
    p.zone = zone;
    p.units = METER;
    p.datum = 12;
    p.proj_name = "UTM";
    p.datum_name = "WGS_84";
    p.units_name = "meters";
    return p;
}

using vt::make_output;

const Context quiet;

// --- replace_value ---------------------------------------------------------------

TEST(ReplaceValue, GrowsShrinksAndKeepsTheRest) {
    // count is the number of comma-separated fields the value takes up: RA=1000,800 needs 2, or
    // the 800 would stay behind as a stray field. result is 0 when a value was replaced and -1
    // when the record or the key was not found. The text replaced runs up to the next comma, so
    // for the last field of a record it includes the line end, and the record comes back without
    // its \r\n.
    const struct {
        const char* label;
        std::vector<std::string> lines;
        const char* record;
        const char* key;
        const char* text;
        int count, result;
        std::vector<std::string> expected;
    } cases[] = {
        {"grows by nine", {"KNP/SC=1,DX=5,DY=5\r\n"}, "KNP", "DX", "1234567890", 1, 0,
         {"KNP/SC=1,DX=1234567890,DY=5\r\n"}},
        {"shrinks", {"KNP/PR=TRANSVERSE MERCATOR,PP=1\r\n"}, "KNP", "PR", "UTM", 1, 0,
         {"KNP/PR=UTM,PP=1\r\n"}},
        {"last field takes the line end", {"KNP/SC=1,SK=12.5\r\n"}, "KNP", "SK", "0.0", 1, 0,
         {"KNP/SC=1,SK=0.0"}},
        {"two fields", {"BSB/NA=Chart,RA=1000,800,DU=254\r\n"}, "BSB", "RA", "17,19", 2, 0,
         {"BSB/NA=Chart,RA=17,19,DU=254\r\n"}},
        {"first matching record only", {"KNP/DX=1,DY=1\r\n", "KNP/DX=2,DY=2\r\n"}, "KNP", "DX",
         "9", 1, 0, {"KNP/DX=9,DY=1\r\n", "KNP/DX=2,DY=2\r\n"}},
        {"empty fields skipped", {"KNP/SC=1,,DX=5,,DY=6\r\n"}, "KNP", "DX", "7", 1, 0,
         {"KNP/SC=1,,DX=7,,DY=6\r\n"}},
        {"text before the slash is not searched", {"KNP/SC=1\r\n"}, "KNP", "KN", "x", 1, -1,
         {"KNP/SC=1\r\n"}},
        {"missing key", {"KNP/SC=1,DX=5\r\n"}, "KNP", "DY", "7", 1, -1, {"KNP/SC=1,DX=5\r\n"}},
        {"missing record", {"KNP/SC=1,DX=5\r\n"}, "BSB", "RA", "7", 1, -1, {"KNP/SC=1,DX=5\r\n"}},
    };
    // Each case edits a copy of its lines. They are compared for the -1 cases too, which shows
    // that a failed search leaves the records as they were.
    for (const auto& c : cases) {
        std::vector<std::string> lines = c.lines;
        EXPECT_EQ(replace_value(lines, c.record, c.key, c.text, c.count), c.result) << c.label;
        EXPECT_EQ(lines, c.expected) << c.label;
    }
}

// --- point mapping and REF records -----------------------------------------------

TEST(RefReproject, RecordsTakeTheOutputPixelAtTheirPosition) {
    // Input pixel (c, r) lies at (0.01 c, 10 - 0.01 r) degrees; output pixel
    // (c, r) at (-1 + 0.02 c, 11 - 0.02 r). REF/1 lies on its input pixel,
    // REF/5 ten output pixels off its own (REF points of real charts miss
    // their grid by up to a few pixels): each takes the output pixel at its
    // position, where the output's rows show that place, not the one its
    // input pixel maps to. Short records and those without a position stay.
    HdrPtr in = geo_grid(0.0, 10.0, 0.01, -0.01, 1000, 1000);
    HdrPtr out = geo_grid(-1.0, 11.0, 0.02, -0.02, 600, 600);
    // Fields 3 and 4 are latitude and longitude, in that order. REF/1 at 8.0 north, 1.0 east gives
    // column (1 + 1) / 0.02 = 100 and row (11 - 8) / 0.02 = 150. REF/3 gives 3.5 / 0.02 = 175 and
    // 9.5 / 0.02 = 475, and REF/5 gives 2.1 / 0.02 = 105 and 2.9 / 0.02 = 145. What follows the
    // position, such as " extra" or a further field, is kept.
    const std::vector<std::string> refs = {
        "REF/1,100,200,8.0,1.0\r\n", "REF/2,5,6\r\n", "REF/3,-10,20,1.5,2.5 extra\r\n",
        "RGB/1,2,3,4\r\n", "REF/4,0,0,1,2,3\r\n", "REF/5,100,200,8.1,1.1\r\n",
        "REF/6,100,200,north,west\r\n"};
    std::vector<std::string> lines = refs;
    // Only the records and the output grid go in: the input chart's grid has no say in where a REF
    // record lands.
    ref_reproject(lines, out->grid());
    const std::vector<std::string> expected = {
        "REF/1,100,150,8.0,1.0\r\n", "REF/2,5,6\r\n", "REF/3,175,475,1.5,2.5 extra\r\n",
        "RGB/1,2,3,4\r\n", "REF/4,150,500,1,2,3\r\n", "REF/5,105,145,8.1,1.1\r\n",
        "REF/6,100,200,north,west\r\n"};
    EXPECT_EQ(lines, expected);

    // A position less the records' DTM (seconds) is on WGS 84.
    lines = {"DTM/36.0,-72.0\r\n", "REF/1,100,200,8.01,0.98\r\n"};
    // 36 seconds are 0.01 degree and -72 seconds -0.02, so the position is 8.01 - 0.01 = 8.0 north
    // and 0.98 + 0.02 = 1.0 east, the place of REF/1 above, and again pixel (100, 150). The
    // position's own text is not shifted, only the pixel fields change.
    ref_reproject(lines, out->grid());
    EXPECT_EQ(lines[1], "REF/1,100,150,8.01,0.98\r\n");
}

TEST(PointMapping, SkewedChartsUseTheStoredFrame) {
    // 100 x 50 stored pixels turned by 30 degrees: the frame's corner is at
    // (0, -49) (the turned corner (86.6, -49.99...) truncated).
    BSBimage image;
    image.width = 100;
    image.height = 50;
    // The turn is set up first, from the stored width and height; the georeference given below
    // then belongs to the frame around the turned chart, not to the stored pixels.
    init_skew(&image, 30.0);
    ASSERT_EQ(image.grid.rot_xmin, 0);
    ASSERT_EQ(image.grid.rot_ymin, -49);
    Grid* chart = &image.grid;
    chart->system.projcode = GEO;
    chart->system.units = DEGREE;
    chart->system.datum = 12;
    chart->ulx = 0.0;
    chart->uly = 10.0;
    chart->xsize = 0.01;
    chart->ysize = -0.01;
    // The output has the frame's origin, pixel size and extent, so an output pixel is a frame
    // position. The extent is 100 cos 30 + 50 sin 30 = 111.6 by 100 sin 30 + 50 cos 30 = 93.3,
    // truncated to 111 x 93.
    HdrPtr out = geo_grid(0.0, 10.0, 0.01, -0.01, 111, 93);

    // Stored pixel (100, 20) turns to (96.6, -32.7), frame position
    // (96.6, 16.3), at 0.966 east, 9.837 north: a REF record there takes
    // the output pixel (97, 16) at its position, whatever the chart's turn.
    std::vector<std::string> lines = {"REF/1,100,20,9.837,0.966\r\n"};
    ref_reproject(lines, out->grid());
    EXPECT_EQ(lines[0], "REF/1,97,16,9.837,0.966\r\n");

    // Mapping into the chart turns frame positions back into stored ones.
    double x = 0, y = 0;
    // Frame position (96, 17) is first moved by the frame's corner to (96, 17 - 49) = (96, -32)
    // and then turned back by 30 degrees, giving about (99.1, 20.3), close to the stored pixel
    // (100, 20) used above.
    get_loc(96, 17, out->grid(), *chart, &x, &y);
    const double s = std::sin(30.0 * GCTP_D2R), c = std::cos(30.0 * GCTP_D2R);
    EXPECT_NEAR(x, c * 96.0 - s * -32.0, 1e-9);
    EXPECT_NEAR(y, s * 96.0 + c * -32.0, 1e-9);
}

// With pixels of one degree on both grids, the input position is out_ulx + col. For out_ulx =
// -0.7, column 0 lies at -0.7 and must give -1, column 1 at 0.3 and must give 0. Adding a half and
// cutting off the fraction would give 0 for -0.7, pulling a point outside the chart onto its first
// column, hence the negative cases.
TEST(PointMapping, ExactPositionsRoundHalfAwayFromZero) {
    HdrPtr in = geo_grid(0.0, 10.0, 1.0, -1.0, 10, 10);
    const struct {
        double out_ulx;
        int col;
        int expected;
    } cases[] = {{-0.7, 0, -1}, {-0.3, 0, 0}, {0.6, 0, 1}, {-1.6, 0, -2}, {-0.7, 1, 0}};
    for (const auto& c : cases) {
        HdrPtr out = geo_grid(c.out_ulx, 10.0, 1.0, -1.0, 10, 10);
        // Neither 99 is an expected result, so a coordinate left unwritten fails the comparison.
        // The two grids share their top edge, so row 0 maps to row 0.
        int x = 99, y = 99;
        get_iloc(c.col, 0, out->grid(), in->grid(), &x, &y);
        EXPECT_EQ(x, c.expected) << c.out_ulx;
        EXPECT_EQ(y, 0);
    }
}

// --- the output chart ---------------------------------------------------------------

TEST(MakeOutput, GeographicOutputOfAMercatorChart) {
    Grid mercator;
    mercator.system.projcode = MERCAT;
    mercator.system.units = METER;
    mercator.system.datum = 12;
    mercator.ulx = 19258000.0;
    mercator.uly = -5015000.0;
    mercator.xsize = 10.0;
    mercator.ysize = -10.0;
    mercator.ncols = 200;
    mercator.nrows = 100;
    const std::vector<std::string> records = {
        "! a comment\r\n",
        "VER/3.07\r\n",
        "BSB/NA=Tasman Bay,NU=NZ61401,RA=200,100,DU=254\r\n",
        "KNP/SC=100000,GD=WGS84,PR=Mercator,PP=-41.000000,PI=10.000,SK=0.000000,TA=90.000000,"
        "UN=METRES,SD=Approximate Lowest Astronomical Tide,DX=10.000000,DY=10.000000\r\n",
        "OST/1\r\n",
        "RGB/1,255,255,255\r\n",
        "DTM/0.0,0.0\r\n",
    };
    vt::FakeSource in(mercator, records);
    // Geographic output asked for in metres is put right rather than refused: the grid gets
    // degrees and a message says so. The correction must stay out of the caller's proj, which is
    // checked further down.
    ProjInfo proj = geo_proj();
    proj.units = METER;
    proj.units_name = "meters";
    std::string err;
    vt::OutputHandle out = make_output(in, proj, &err);
    ASSERT_TRUE(out);
    EXPECT_EQ(err,
              "Sorry, Forcing Geographic to use degrees\nsetup for geographic\n"
              "allocating space needed for lines of data\n");
    // The chart's 10 m pixel over 111000 m to the degree, about 9.009e-05. The comparison is
    // exact, so the factor has to be the same double the conversion multiplies by.
    const double degrees = 10.0 * 9.00900900900901e-06;
    EXPECT_EQ(out->xsize, degrees);
    EXPECT_EQ(out->ysize, -degrees);
    EXPECT_EQ(out->system.projcode, GEO);
    EXPECT_EQ(out->system.units, DEGREE);
    EXPECT_EQ(proj.units, METER) << "the system asked for stays as it was";

    // Three records in front; the palette gains index 0 (the paper's white),
    // the stamp's red at the first free index and the index a lone pixel of 0
    // is coded as.
    const std::vector<std::string>& lines = out.lines();
    // The six are the three records in front and the palette entries RGB/0, RGB/2 and RGB/15: 7
    // records in, 13 out.
    ASSERT_EQ(lines.size(), records.size() + 6);
    EXPECT_EQ(lines[0], "!BSB Vorenza info from Quorvel/Drumlane\r\n");
    EXPECT_EQ(lines[1], "!Vorenza Version 2.0.6\r\n");
    char arc[256];
    // Built from the grid itself, so the record and the grid cannot drift apart. DY is written as
    // a positive size, hence the minus sign on the negative ysize.
    std::snprintf(arc, sizeof arc,
                  "ARC/UX=%f,UY=%f,DX=%g,DY=%g,ZO=62,P3=0.000000,P4=0.000000,P5=0.000000,"
                  "P6=0.000000,P7=0.000000,P8=0.000000,UN=degrees of arc\r\n",
                  out->ulx, out->uly, out->xsize, -out->ysize);
    EXPECT_EQ(lines[2], arc);
    EXPECT_EQ(lines[3], "! a comment\r\n");
    EXPECT_EQ(lines[4], "VER/3.07\r\n");
    EXPECT_EQ(lines[5], "BSB/NA=Tasman Bay,NU=NZ61401,RA=" + std::to_string(out->ncols) +
                                 "," + std::to_string(out->nrows) + ",DU=254\r\n");
    // GD, PR, SK, DX and DY are rewritten and the other fields kept, UN=METRES among them. DY is
    // the last field here, so replacing it also takes the line end, as in the replace_value case
    // above, and the expected text stops without \r\n.
    EXPECT_EQ(lines[6],
              "KNP/SC=100000,GD=WGS_84,PR=GEOGRAPHIC,PP=-41.000000,PI=10.000,SK=0.0,TA=90.000000,"
              "UN=METRES,SD=Approximate Lowest Astronomical Tide,DX=9.00901e-05,DY=9.00901e-05");
    const std::vector<std::string> rest = {"OST/1\r\n",          "RGB/0,255,255,255\r\n",
                                           "RGB/1,255,255,255\r\n", "RGB/2,255,0,0\r\n",
                                           "RGB/15,255,255,255\r\n", "DTM/0.0,0.0\r\n"};
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()), rest);
    // Index 1 is the only one the chart uses, so 2 is the first free one. At depth 4 the indices
    // end at 15, which is the one a lone pixel of 0 is coded as.
    EXPECT_EQ(out.stamp_colour(), 2);
    EXPECT_EQ(out.depth(), 4);
    EXPECT_EQ(out->skewed, 0);

    // The conversion's buffers for resampling, and the chart's rows at their
    // stored width.
    Conversion conversion(quiet, in, *out.get());
    // The buffers follow the output's column count, while the row cache below follows the input's
    // stored width of 200. Mixing up the two widths would overrun one or the other.
    const size_t nc = static_cast<size_t>(out->ncols);
    EXPECT_EQ(conversion.row_buf.size(), nc);
    EXPECT_EQ(conversion.col_index.size(), nc);
    EXPECT_EQ(conversion.row_index.size(), nc);
    EXPECT_EQ(conversion.interp_step, 16);
    EXPECT_EQ(RowCache(in).width(), 200);
}

TEST(MakeOutput, MercatorOutputCarriesItsTrueScaleInsteadOfAnArcRecord) {
    HdrPtr in = geo_grid(170.0, -40.0, 0.001, -0.001, 300, 200);
    ProjInfo proj;
    proj.projcode = MERCAT;
    // Packed degrees, minutes and seconds, as GCTP takes its angles (DDDMMMSSS): 173000000 is 173
    // degrees and -41030000 is -41 degrees 30 minutes. The second comes back as PP=-41.500000 in
    // the KNP record below.
    proj.params[4] = 173000000.0;
    proj.params[5] = -41030000.0;
    proj.proj_name = "Mercator";
    proj.datum_name = "WGS_84";
    proj.units_name = "meters";
    // Index 2 is the KNP record of geo_grid. The record is changed in place, so refresh() has to
    // follow before the source is used.
    in->records()[2] = "KNP/SC=1,GD=WGS84,PR=GEOGRAPHIC,PP=0.0,SK=0.0,DX=100,DY=100\r\n";
    in->refresh();
    // Given, so it stands.
    vt::OutputHandle out = make_output(*in, proj, nullptr, 100.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out.lines()[2], "!ARC line left off for Mercator\r\n");
    // The placeholder begins with "!AR", so it does not count as an ARC record here; only a true
    // one at the start of a line would fail.
    for (const std::string& l : out.lines()) EXPECT_NE(l.compare(0, 3, "ARC"), 0) << l;
    // KNP is at index 5: three records in front, then VER and BSB. PP now holds the latitude of
    // true scale, not the 0.0 of the input.
    EXPECT_EQ(out.lines()[5], "KNP/SC=1,GD=WGS_84,PR=MERCATOR,PP=-41.500000,SK=0.0,DX=100,DY=100");
    EXPECT_EQ(out->xsize, 100.0);
    EXPECT_EQ(out->ysize, -100.0);
}

// Degrees on a projected grid give a null handle and a message, unlike metres on a geographic one,
// which are corrected. The 4 in the message is the number of DEGREE.
TEST(MakeOutput, ProjectedOutputInDegreesIsRefused) {
    HdrPtr in = geo_grid(170.0, -40.0, 0.001, -0.001, 30, 20);
    ProjInfo proj = utm_proj(-59);
    proj.units = DEGREE;
    std::string err;
    vt::OutputHandle out = make_output(*in, proj, &err);
    EXPECT_FALSE(out);
    EXPECT_EQ(err, "illegal output units : 4\n");
}

TEST(MakeOutput, GridCoversTheCornersInEitherOrientation) {
    // A 4 x 4 degree input; the output pixel is 27750 m / 111000 = 0.25 degree.
    const struct {
        const char* label;
        double uly, ysize;
        double out_ulx, out_uly;
        int ncols, nrows;
    } cases[] = {
        {"north up: the maximum y", 4.0, -1.0, 0.0, 4.0, 17, 17},
        // The output is north-up all the same: its top is the chart's north.
        {"chart's y growing downwards: the maximum y", 0.0, 1.0, 0.0, 4.0, 17, 17},
    };
    // In the second case y runs from 0 to 0 + 4 x 1 = 4, the same span as the first, so both must
    // give the same grid with its top at 4. The sign of the input's ysize must not reach the
    // output's, which is -0.25 either way.
    for (const auto& c : cases) {
        HdrPtr in = geo_grid(0.0, c.uly, 1.0, c.ysize, 4, 4);
        ProjInfo proj = geo_proj();
        vt::OutputHandle out = make_output(*in, proj);
        ASSERT_TRUE(out) << c.label;
        EXPECT_EQ(out->ulx, c.out_ulx) << c.label;
        EXPECT_EQ(out->uly, c.out_uly) << c.label;
        // (max - min) / size = 16 exactly gives 16 + 1.
        EXPECT_EQ(out->ncols, c.ncols) << c.label;
        EXPECT_EQ(out->nrows, c.nrows) << c.label;
        EXPECT_EQ(out->xsize, 0.25);
        EXPECT_EQ(out->ysize, -0.25);
    }
}

// The whole text is compared, so the order of the corners (UL, LR, UR, LL) counts as well as the
// numbers. The limits widen as the corners come in: after UL they are 0,0 and 4,4, after LR 0,4
// and 0,4, and the other two change nothing.
TEST(MakeOutput, DebugPrintsTheCorners) {
    HdrPtr in = geo_grid(0.0, 4.0, 1.0, -1.0, 4, 4);
    ProjInfo proj = geo_proj();
    ConversionOptions debug;
    debug.debug = true;
    std::string err;
    // A pixel size of 0.0 means none is given: it is worked out from the KNP record's DX and DY,
    // here 0.25 degree.
    vt::OutputHandle out = make_output(*in, proj, &err, 0.0, debug);
    ASSERT_TRUE(out);
    EXPECT_EQ(err,
              "setup for geographic\n"
              "Transform from old to new:\n"
              "UL x,y=0,4 min,maxX=0,0 min,maxY=4,4\n"
              "in coor was 0, 4\n"
              "LR x,y=4,0 min,maxX=0,4 min,maxY=0,4\n"
              "in coor was 4, 0\n"
              "old pix size is 1, -1\n"
              "UR x,y=4,4 min,maxX=0,4 min,maxY=0,4\n"
              "in coor was 4, 4\n"
              "LL x,y=0,0 min,maxX=0,4 min,maxY=0,4\n"
              "in coor was 0, 0\n"
              "edge and outline, 4 points: min,maxX=0,4 min,maxY=0,4\n"
              "ny = (4 - 0)/0.25 +1 = 17\n"
              "allocating space needed for lines of data\n");
}

// The frame (80 x 120) and the stored raster (100 x 50) differ in both directions, so a row cache
// that took its size from the frame would show. With skewed set, raw_width and raw_height are the
// size of the rows read.
TEST(MakeOutput, SkewedInputIsReadAtItsStoredWidth) {
    HdrPtr in = geo_grid(0.0, 4.0, 0.01, -0.01, 80, 120);
    in->grid_to_change().skewed = 1;
    in->grid_to_change().raw_width = 100;
    in->grid_to_change().raw_height = 50;
    ProjInfo proj = geo_proj();
    vt::OutputHandle out = make_output(*in, proj);
    ASSERT_TRUE(out);
    RowCache rows(*in);
    EXPECT_EQ(rows.width(), 100);
    EXPECT_EQ(rows.rows(), 50);
}

// A grid the conversion refuses for its size gets its size, for the message;
// its row buffers would come with its conversion, which is made only after
// the refusal: for a zone far from the chart they would take hundreds of
// megabytes.
TEST(MakeOutput, RefusedGridGetsNoRowBuffers) {
    // The input spans 0.8 by 1.2 degrees. DX=1110 is 0.01 degree, its own pixel size, and gives a
    // grid of about its own size; DX=1 is 1/111000 degree and gives about 88,800 by 133,200
    // pixels.
    const struct {
        const char* knp;
        bool refused;
    } cases[] = {
        {"KNP/SC=1,GD=WGS84,PR=GEOGRAPHIC,PP=0.0,SK=0.0,DX=1110,DY=1110\r\n", false},
        {"KNP/SC=1,GD=WGS84,PR=GEOGRAPHIC,PP=0.0,SK=0.0,DX=1,DY=1\r\n", true},
    };
    for (const auto& c : cases) {
        HdrPtr in = geo_grid(0.0, 4.0, 0.01, -0.01, 80, 120, c.knp);
        ProjInfo proj = geo_proj();
        vt::OutputHandle out = make_output(*in, proj);
        // The refusal is not a failure of make_output: the handle is there in both cases, because
        // the message needs the grid's size.
        ASSERT_TRUE(out) << c.knp;
        EXPECT_EQ(output_too_large(in->grid(), *out.get()), c.refused)
            << out->ncols << " x " << out->nrows;
        // The message is empty exactly when the grid is accepted, so the two functions must decide
        // alike.
        EXPECT_EQ(output_size_refusal(in->grid(), *out.get()).empty(), !c.refused);
        EXPECT_GT(out->ncols, 0);
    }
}

// The bounds are the outer edges of the corner pixels, not their centres: 10 + 4 x 0.5 = 12 east
// and 50 - 8 x 0.25 = 48 south.
TEST(Bounds, FourCornersInDegrees) {
    HdrPtr h = geo_grid(10.0, 50.0, 0.5, -0.25, 4, 8);
    const GeoBounds b = get_bounds(h->grid());
    EXPECT_NEAR(b.west, 10.0, 1e-12);
    EXPECT_NEAR(b.east, 12.0, 1e-12);
    EXPECT_NEAR(b.north, 50.0, 1e-12);
    EXPECT_NEAR(b.south, 48.0, 1e-12);
}

// --- a written chart reads back and converts again ---------------------------------

TEST(MakeOutput, WrittenChartReadsBackWithItsGridAndConvertsAgain) {
    vt::TempDir dir;
    synth::ChartSpec s;
    s.pr = "TRANSVERSE MERCATOR";
    s.pp = 173.0;
    s.lon0 = 173.4;
    s.lat0 = -41.2;
    s.width = 600;
    s.height = 400;
    const synth::Chart chart = synth::make_chart(s);
    vt::write_file(dir.file("in.kap"), chart.kap);
    std::unique_ptr<KapSource> image = KapSource::open(dir.file("in.kap"), quiet);
    ASSERT_TRUE(image);

    // The chart lies around 173.4 east, 41.2 south, within zone 59 (168 to 174 east) and south of
    // the equator, hence -59.
    ProjInfo proj = utm_proj(-59);
    proj.proj_name = "Universal Transverse Mercator (UTM)";
    vt::OutputHandle out = make_output(*image, proj);
    ASSERT_TRUE(out);
    const std::string path = dir.file("out.kap");
    std::unique_ptr<RasterSink> writer = sink_format("kap")->make();
    SinkRequest request;
    // The request holds plain pointers to the grid, the source and the plan, all owned by out and
    // image. Both must stay alive while the writer works, so image is released only after
    // finish().
    request.grid = out.get();
    request.source = image.get();
    request.colours = &out.chart().plan.colours;
    request.palette = &out.chart().plan.palette;
    request.name = path;
    request.context = &quiet;
    ASSERT_EQ(writer->open(request), SinkOpen::opened);
    Conversion conversion(quiet, *image, *out.get());
    for (int row = 0; row < out->nrows; ++row) {
        // row_buf holds a single output row and is filled again for each one, so a row has to be
        // written before the next is made.
        do_row_proj(row, conversion);
        ASSERT_EQ(writer->write_row(row, conversion.row_buf.data()), 0);
    }
    ASSERT_EQ(writer->finish(), 0);
    image.reset();

    // From here on only the file counts: the source it was made from is gone, and the grid must
    // come from the records written.
    std::unique_ptr<KapSource> again = KapSource::open(path, quiet);
    ASSERT_TRUE(again);
    const Grid* h = &again->grid();
    EXPECT_EQ(h->system.projcode, UTM);
    EXPECT_EQ(h->system.zone, -59);
    EXPECT_EQ(h->system.units, METER);
    EXPECT_EQ(h->system.datum, 12);
    // The corner is written with six decimals, which leaves an error of at most 5e-7, and the
    // pixel size with six significant digits, a relative error of at most 5e-6. The ysize
    // tolerance is taken from xsize because ysize is negative, and a negative tolerance could
    // never be met.
    EXPECT_NEAR(h->ulx, out->ulx, 1e-6);
    EXPECT_NEAR(h->uly, out->uly, 1e-6);
    EXPECT_NEAR(h->xsize, out->xsize, 1e-5 * out->xsize);
    EXPECT_NEAR(h->ysize, out->ysize, 1e-5 * out->xsize);
    EXPECT_EQ(h->ncols, out->ncols);
    EXPECT_EQ(h->nrows, out->nrows);

    // The rewritten REF records sit where the output grid puts their positions.
    std::vector<std::vector<double>> refs;
    int n = 0;
    ASSERT_EQ(read_ref_points(again->header_records(), &refs, &n), 0);
    // As many REF records as the synthetic chart was given: none is lost on the way.
    ASSERT_EQ(n, static_cast<int>(chart.refs.size()));
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        double px = 0, py = 0;
        // The columns of refs are pixel column, pixel row, latitude and longitude, so longitude
        // (3) goes in before latitude (2). A REF pixel is a whole number and may be off by half a
        // pixel; the extra 0.001 allows for the rounding of the grid in the header.
        synth::grid_pixel(h, refs[3][k], refs[2][k], &px, &py);
        EXPECT_NEAR(px, refs[0][k], 0.501) << "REF " << i + 1;
        EXPECT_NEAR(py, refs[1][k], 0.501) << "REF " << i + 1;
    }

    // The chart written carries the records added by the first conversion, and planning a second
    // one has to cope with them. Only the plan is made here, no rows.
    ProjInfo geo = geo_proj();
    vt::OutputHandle second = make_output(*again, geo);
    EXPECT_TRUE(second);
}

}  // namespace
