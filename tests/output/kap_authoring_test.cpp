// The header of a KAP chart made from a source without KAP records: what
// each record holds, REF points where cs2cs puts their positions, names from
// any file name made safe, and the projections chart readers do not know.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "gctp/gctp.h"
#include "gctp/text.h"
#include "output/kap_output.h"
#include "reproject/context.h"
#include "reproject/conversion.h"
#include "reproject/palette.h"
#include "support/fake_source.h"
#include "support/test_support.h"

namespace {

// A UTM zone 18 raster of 400 x 300 pixels of 10 m, two colours, without records.
std::unique_ptr<vt::FakeSource> utm_source(const std::string& path) {
    // Zone 18 has its central meridian at 18 * 6 - 183 = -75 degrees, the PP that the KNP record
    // must show. Pixel 0,0 is expected at ulx, uly itself, and the negative ysize makes the rows
    // run south.
    Grid g;
    g.system.projcode = UTM;
    g.system.zone = 18;
    g.system.units = METER;
    g.system.datum = 12;
    g.system.proj_name = "Universal Transverse Mercator (UTM)";
    g.system.datum_name = "WGS_84";
    g.system.units_name = "meters";
    g.ulx = 400005.0;
    g.uly = 4499995.0;
    g.xsize = 10.0;
    g.ysize = -10.0;
    g.ncols = 400;
    g.nrows = 300;
    // Pixels alternate between indexes 1 and 2 along a row, matching the two RGB records, so both
    // colours are in use.
    auto s = std::make_unique<vt::FakeSource>(
        g, std::vector<std::string>{"RGB/1,255,255,255\r\n", "RGB/2,10,20,30\r\n"}, 2,
        [](int x, int) { return static_cast<unsigned char>(1 + x % 2); });
    s->without_records();
    s->path_to_change() = path;
    return s;
}

// The palette plan comes first because the records are built from it. The output grid is the
// source's own, so the expected positions follow from the numbers in utm_source.
std::vector<std::string> records_of(const RasterSource& source, const Context& context) {
    const PalettePlan plan =
        plan_output_palette(source.palettes(), source.colours(), source.depth());
    return kap_output_records(source, source.grid(), plan, context);
}

// Compares four characters, so key must be exactly three letters; a longer or shorter one finds
// nothing. The lines keep their order.
std::vector<std::string> with_key(const std::vector<std::string>& lines, const char* key) {
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, 4, std::string(key) + "/") == 0) out.push_back(l);
    return out;
}

TEST(KapAuthoring, RecordsOfASourceWithoutAny) {
    const auto source = utm_source("/charts/harbour.tif");
    const std::vector<std::string> lines = records_of(*source, Context{});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "!BSB Vorenza info from Quorvel/Drumlane\r\n");
    EXPECT_EQ(lines[2].compare(0, 19, "ARC/UX=400005.00000"), 0) << lines[2];
    EXPECT_EQ(with_key(lines, "VER"), std::vector<std::string>{"VER/3.0\r\n"});
    EXPECT_EQ(with_key(lines, "BSB"),
              std::vector<std::string>{"BSB/NA=harbour,NU=harbour,RA=400,300,DU=254\r\n"});
    // The scale fits the pixel size: at the 254 pixels to the inch of the BSB record a pixel is
    // 0.1 mm wide, and 10 m over 0.1 mm is 100000.
    EXPECT_EQ(with_key(lines, "KNP"),
              std::vector<std::string>{
                  "KNP/SC=100000,GD=WGS_84,PR=UTM,PP=-75.000000,PI=UNKNOWN,SP=UNKNOWN,SK=0.0,"
                  "TA=90.0000000,UN=UNKNOWN,SD=UNKNOWN,DX=10,DY=10\r\n"});
    EXPECT_EQ(with_key(lines, "OST"), std::vector<std::string>{"OST/1\r\n"});
    EXPECT_EQ(with_key(lines, "DTM"), std::vector<std::string>{"DTM/0.0,0.0\r\n"});
    const std::vector<std::string> rgb = with_key(lines, "RGB");
    EXPECT_NE(std::find(rgb.begin(), rgb.end(), "RGB/2,10,20,30\r\n"), rgb.end());
    EXPECT_EQ(with_key(lines, "IFM").size(), 1u);
    EXPECT_GE(with_key(lines, "PLY").size(), 4u);
    // The first CR, LF or 0x1A must be the closing CR. An earlier line end would split the record
    // for a reader, and an earlier 0x1A would end the header.
    for (const std::string& l : lines) {
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l.substr(l.size() - 2), "\r\n") << l;
        EXPECT_EQ(l.find_first_of("\r\n\x1a"), l.size() - 2) << l;
    }

    // 16 REF points on a 4 x 4 grid from corner to corner, each where cs2cs
    // puts its position in the zone.
    const std::vector<std::string> refs = with_key(lines, "REF");
    ASSERT_EQ(refs.size(), 16u);
    std::string input;
    std::vector<std::array<double, 2>> pixels;
    for (const std::string& r : refs) {
        int n = 0, col = 0, row = 0;
        double lat = 0, lon = 0;
        // Column and row are read as whole numbers, so the position must belong to the pixel as
        // printed. A third of a pixel lost in rounding would be 3.3 m off, against the 0.001 m
        // allowed below.
        ASSERT_EQ(std::sscanf(r.c_str(), "REF/%d,%d,%d,%lf,%lf", &n, &col, &row, &lat, &lon), 5);
        pixels.push_back({double(col), double(row)});
        // cs2cs takes longitude first for +proj=longlat, the reverse of the order in the REF
        // record.
        input += text_printf("%.10f %.10f\n", lon, lat);
    }
    EXPECT_EQ(pixels.front()[0], 0);
    EXPECT_EQ(pixels.back()[0], 399);
    EXPECT_EQ(pixels.back()[1], 299);
    const vt::RunResult r = vt::run_program(
        {"/usr/bin/cs2cs", "-f", "%.4f", "+proj=longlat", "+datum=WGS84", "+to", "+proj=utm",
         "+zone=18", "+datum=WGS84"},
        input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    // cs2cs answers one line for each input line, in order. The z is read just to get to the next
    // point.
    for (const auto& p : pixels) {
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(out >> x >> y >> z);
        EXPECT_NEAR(x, 400005.0 + p[0] * 10.0, 0.001);
        // Minus, because rows count downwards while northings grow upwards: row 299 lies 2990 m
        // south of row 0.
        EXPECT_NEAR(y, 4499995.0 - p[1] * 10.0, 0.001);
    }
}

// A file name may hold anything; the fields hold neither the comma that
// ends them nor a line end or the header's end byte.
TEST(KapAuthoring, NamesFromAnyFileNameOrTheOptions) {
    // The comma and the four bytes CR, LF, 0x1A and 0x01 each become an underscore while the space
    // stays, which gives "Bay_ North____".
    const auto source = utm_source(std::string("/x/Bay, North\r\n\x1a") + "\x01.tif");
    const std::vector<std::string> lines = records_of(*source, Context{});
    EXPECT_EQ(with_key(lines, "BSB")[0],
              "BSB/NA=Bay_ North____,NU=Bay_ North____,RA=400,300,DU=254\r\n");
    // Names from the options win over the file name and go through the same replacement, so the
    // comma in the chart name becomes an underscore as well.
    Context named;
    named.options.chart_name = "Harbour, East";
    named.options.chart_number = "1234";
    EXPECT_EQ(with_key(records_of(*source, named), "BSB")[0],
              "BSB/NA=Harbour_ East,NU=1234,RA=400,300,DU=254\r\n");
}

TEST(KapAuthoring, OnlyProjectionsChartReadersKnow) {
    const struct {
        long code;
        bool made;
    } cases[] = {{MERCAT, true}, {TM, true},      {UTM, true},   {LAMCC, true},
                 {POLYC, true},  {ALBERS, false}, {PS, false},   {GEO, false},
                 {SPCS, false},  {WEBMERC, false}, {STEREO, false}};
    for (const auto& c : cases) {
        // Only the projection code is set, so the answer has to come from it. An empty text means
        // that the chart can be made; a refusal must fit on one line.
        GridSystem sys;
        sys.projcode = c.code;
        const std::string why = kap_projection_refusal(sys);
        EXPECT_EQ(why.empty(), c.made) << c.code << ": " << why;
        if (!c.made) {
            EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        }
    }
}

}  // namespace
