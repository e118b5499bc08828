// Every projection of the family that the console dialogue offers, through
// the whole program: the smallest real chart converted from an answer
// file, the result read back (by our reader through its ARC record where
// that record can describe the projection), and each reference point of
// the chart where the engine, and PROJ where it has the projection, put
// it on the output grid. Alaska Conformal takes a synthetic chart of Kodiak
// instead: at the real chart, 60 degrees from Alaska, that map turns the
// chart over by more than a quarter turn and blows it up eightfold, and
// the output grid (which takes its top from the corners' turn) comes out
// blank.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "gctp/gctp.h"
#include "output/sample_chart.h"
#include "support/said.h"
#include "support/test_support.h"

namespace {

constexpr double D2R = 0.017453292519943295;
constexpr long WGS84 = 12;
const char* const kChart = "12205_12.KAP";  // Mercator, skewed, about 36.2N 76.25W

// Degrees packed DDDMMMSSS.SS (whole minutes only are needed here).
double packed(double deg) {
    const double a = std::fabs(deg);
    const double d = std::trunc(a);
    const double m = std::round((a - d) * 60.0);
    return (deg < 0 ? -1.0 : 1.0) * (d * 1000000.0 + m * 1000.0);
}

struct FamilyChart {
    const char* name;
    long code;
    const char* answers;                       // angles in decimal degrees (-d 2)
    std::vector<std::pair<int, double>> parm;  // what the answers give
    const char* proj;     // PROJ's definition of the output, "" when PROJ has none
    bool arc;             // our reader can take the output's ARC record
    bool kodiak = false;  // convert the synthetic Kodiak chart
};

void PrintTo(const FamilyChart& c, std::ostream* os) {
    *os << c.name;
}

std::vector<FamilyChart> charts() {
    const double cm = packed(-76.25), lat0 = packed(36.0), centre = packed(36.25);
    return {
        {"EquidistantConic",
         EQUIDC,
         "8\n2\n35\n37.5\n-76.25\n36\n0\n0\n2\nn\n",
         {{2, packed(35)}, {3, packed(37.5)}, {4, cm}, {5, lat0}, {8, 1}},
         "+proj=eqdc +ellps=WGS84 +lat_1=35 +lat_2=37.5 +lat_0=36 +lon_0=-76.25",
         true},
        {"Stereographic",
         STEREO,
         "10\n-76.25\n36.25\n0\n0\n2\nn\n",
         {{4, cm}, {5, centre}},
         "+proj=stere +R=6370997 +lat_0=36.25 +lon_0=-76.25",
         true},
        {"LambertAzimuthal",
         LAMAZ,
         "11\n-76.25\n36.25\n1000\n2000\n2\nn\n",
         {{4, cm}, {5, centre}, {6, 1000}, {7, 2000}},
         "+proj=laea +R=6370997 +lat_0=36.25 +lon_0=-76.25 +x_0=1000 +y_0=2000",
         true},
        {"AzimuthalEquidistant",
         AZMEQD,
         "12\n-76.25\n36.25\n0\n0\n2\nn\n",
         {{4, cm}, {5, centre}},
         "+proj=aeqd +R=6370997 +lat_0=36.25 +lon_0=-76.25",
         true},
        {"Gnomonic",
         GNOMON,
         "13\n-76.25\n36.25\n0\n0\n2\nn\n",
         {{4, cm}, {5, centre}},
         "+proj=gnom +R=6370997 +lat_0=36.25 +lon_0=-76.25",
         true},
        {"Orthographic",
         ORTHO,
         "14\n-76.25\n36.25\n0\n0\n2\nn\n",
         {{4, cm}, {5, centre}},
         "+proj=ortho +R=6370997 +lat_0=36.25 +lon_0=-76.25",
         true},
        {"VerticalPerspective",
         GVNSP,
         "15\n35786000\n-76.25\n36.25\n0\n0\n2\nn\n",
         {{2, 35786000}, {4, cm}, {5, centre}},
         "+proj=nsper +R=6370997 +h=35786000 +lat_0=36.25 +lon_0=-76.25",
         true},
        {"Sinusoidal",
         SNSOID,
         "16\n-76.25\n0\n0\n2\nn\n",
         {{4, cm}},
         "+proj=sinu +R=6370997 +lon_0=-76.25",
         true},
        {"Equirectangular",
         EQRECT,
         "17\n-76.25\n36\n0\n0\n2\nn\n",
         {{4, cm}, {5, lat0}},
         "+proj=eqc +R=6370997 +lat_ts=36 +lon_0=-76.25",
         true},
        {"Miller",
         MILLER,
         "18\n-76.25\n0\n0\n2\nn\n",
         {{4, cm}},
         "+proj=mill +R=6370997 +lon_0=-76.25",
         true},
        {"VanDerGrinten",
         VGRINT,
         "19\n-76.25\n36\n0\n0\n2\nn\n",
         {{4, cm}, {5, lat0}},
         "+proj=vandg +R=6370997 +lon_0=-76.25",
         true},
        {"Robinson", ROBIN, "21\n-76.25\n0\n0\n2\nn\n", {{4, cm}}, "", true},
        // Landsat 5, the path whose ground track passes nearest the chart.
        // Its inverse gives longitudes a whole turn east of the chart's
        // (283.7 for -76.3): brought into the chart's range, they land on
        // the chart (the output was all background, then refused, before).
        {"SpaceObliqueMercator",
         SOM,
         "22\nB\n5\n10\n0\n0\n2\nn\n",
         {{2, 5}, {3, 10}, {12, 1}},
         "+proj=lsat +lsat=5 +path=10 +ellps=WGS84",
         false},
        {"AlaskaConformal", ALASKA, "23\n0\n0\n2\nn\n", {}, "", true, true},
        {"InterruptedGoode", GOOD, "24\n2\nn\n", {}, "+proj=igh +R=6370997", true},
        {"Mollweide",
         MOLL,
         "25\n-76.25\n0\n0\n2\nn\n",
         {{4, cm}},
         "+proj=moll +R=6370997 +lon_0=-76.25",
         true},
        {"InterruptedMollweide", IMOLL, "26\n2\nn\n", {}, "", true},
        {"Hammer",
         HAMMER,
         "27\n-76.25\n0\n0\n2\nn\n",
         {{4, cm}},
         "+proj=hammer +R=6370997 +lon_0=-76.25",
         true},
        {"WagnerIV",
         WAGIV,
         "28\n-76.25\n0\n0\n2\nn\n",
         {{4, cm}},
         "+proj=wag4 +R=6370997 +lon_0=-76.25",
         true},
        {"WagnerVII",
         WAGVII,
         "29\n-76.25\n0\n0\n2\nn\n",
         {{4, cm}},
         "+proj=wag7 +R=6370997 +lon_0=-76.25",
         true},
        {"IntegerizedSinusoidal",
         ISINUS,
         "31\n-76.25\n86400\n1\n0\n0\n2\nn\n",
         {{4, cm}, {8, 86400}, {10, 1}},
         "",
         false},
    };
}

// The header records of a KAP file, as written (up to the 0x1A that ends them).
std::vector<std::string> header_lines(const std::string& path) {
    const std::string bytes = vt::read_file(path);
    const std::string text = bytes.substr(0, bytes.find('\x1a'));
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        from = end + 1;
    }
    return lines;
}

struct Grid {
    double ulx = 0, uly = 0, dx = 0, dy = 0;
};

bool arc_grid(const std::vector<std::string>& lines, Grid* g) {
    for (const std::string& l : lines)
        if (std::sscanf(l.c_str(), "ARC/UX=%lf,UY=%lf,DX=%lf,DY=%lf", &g->ulx, &g->uly, &g->dx,
                        &g->dy) == 4)
            return true;
    return false;
}

struct Ref {
    int col, row;
    double lat, lon;
};

std::map<int, Ref> refs(const std::vector<std::string>& lines) {
    std::map<int, Ref> out;
    for (const std::string& l : lines) {
        int n, col, row;
        double lat, lon;
        if (std::sscanf(l.c_str(), "REF/%d,%d,%d,%lf,%lf", &n, &col, &row, &lat, &lon) == 5)
            out[n] = {col, row, lat, lon};
    }
    return out;
}

class ProjOutput {
public:
    explicit ProjOutput(const char* def)
        : ctx_(proj_context_create()), pj_(*def ? proj_create(ctx_, def) : nullptr) {}
    ~ProjOutput() {
        if (pj_) proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    ProjOutput(const ProjOutput&) = delete;
    ProjOutput& operator=(const ProjOutput&) = delete;
    bool ok() const { return pj_ != nullptr; }
    void forward(double lon, double lat, double* x, double* y) const {
        const PJ_COORD c = proj_trans(pj_, PJ_FWD, proj_coord(lon * D2R, lat * D2R, 0, 0));
        *x = c.xy.x;
        *y = c.xy.y;
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

class FamilyThroughTheProgram : public testing::TestWithParam<FamilyChart> {};

TEST_P(FamilyThroughTheProgram, ConvertsReadsBackAndPlacesTheReferencePoints) {
    const FamilyChart& c = GetParam();
    vt::TempDir dir;
    std::string chart = vt::shared_dir() + "/charts/" + kChart;
    if (c.kodiak) {
        SampleChartSpec kodiak;
        kodiak.name = "Kodiak";
        kodiak.west = -152.45;
        kodiak.east = -152.30;
        kodiak.south = 57.74;
        chart = dir.file("kodiak.kap");
        ASSERT_EQ(write_sample_chart(chart, kodiak), 0);
    }
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    const std::string answers = dir.file("answers"), out = dir.file("out.kap");
    vt::write_file(answers, c.answers);
    const vt::RunResult run =
        vt::run_program({vt::vorenza_bin(), "-d", "2", "-p", answers, "-o", out, chart});
    ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
    ASSERT_TRUE(vt::file_exists(out));

    const std::vector<std::string> lines = header_lines(out);
    Grid grid;
    ASSERT_TRUE(arc_grid(lines, &grid));
    ASSERT_GT(grid.dx, 0.0);
    int width = 0, height = 0;
    for (const std::string& l : lines) {
        const size_t at = l.find("RA=");
        if (l.compare(0, 4, "BSB/") == 0 && at != std::string::npos)
            std::sscanf(l.c_str() + at, "RA=%d,%d", &width, &height);
    }
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);

    // The output system as the answers describe it.
    GctpPoint sys{};
    sys.sys = c.code;
    sys.datum = WGS84;
    sys.unit = METER;
    sys.zone = 62;
    for (const auto& [i, v] : c.parm) sys.parm[i] = v;

    if (c.arc) {
        BSBimage back;
        vt::Said said;
        const int status = BSB_open(out, &back, said.context);
        ASSERT_EQ(status, 0) << said.text;
        EXPECT_EQ(back.grid.system.projcode, c.code);
        EXPECT_EQ(back.grid.system.datum, WGS84);
        for (int i = 2; i <= 7; ++i)
            EXPECT_NEAR(back.grid.system.params[i], sys.parm[i], 1e-6) << i;
        EXPECT_NEAR(back.ulx, grid.ulx, 1e-6);
        EXPECT_GT(back.width, 100);
        EXPECT_GT(back.height, 100);
        // Not one blank raster: a chart has many colours on most rows.
        std::vector<unsigned char> row(static_cast<size_t>(back.width) + 1);
        BSB_getrow(back.height / 2, row.data(), &back);
        std::map<unsigned char, int> colours;
        for (int x = 0; x < back.width; ++x) ++colours[row[static_cast<size_t>(x)]];
        EXPECT_GE(colours.size(), 3u);
        BSB_close(&back);
    }

    // Each REF record is the output pixel at its position (the chart's
    // DTM is 0): the engine's place of it, rounded, and PROJ's.
    const std::map<int, Ref> out_refs = refs(lines);
    ASSERT_GE(out_refs.size(), 3u);
    const ProjOutput oracle(c.proj);
    if (*c.proj) {
        ASSERT_TRUE(oracle.ok()) << c.proj;
    }
    const GctpReport silent{3, "", 4, ""};
    double worst = 0.0;
    for (const auto& [n, o] : out_refs) {
        SCOPED_TRACE(testing::Message() << "REF " << n);
        GctpPoint geo{};
        geo.coor[0] = o.lon;
        geo.coor[1] = o.lat;
        geo.sys = GEO;
        geo.zone = 62;
        geo.datum = WGS84;
        geo.unit = DEGREE;
        GctpPoint out_pt = sys;
        ASSERT_EQ(gctp_struct(&geo, &out_pt, &silent, 1), 0);
        const double ex = (out_pt.coor[0] - grid.ulx) / grid.dx;
        const double ey = (grid.uly - out_pt.coor[1]) / grid.dy;
        const double miss = std::hypot(o.col - ex, o.row - ey);
        worst = std::max(worst, miss);
        // Whole pixels: at most half a pixel either way.
        EXPECT_LE(miss, 0.75) << "REF at " << o.col << ", " << o.row << ", expected " << ex << ", "
                              << ey;
        // The chart lies within the output raster, however the map turns it.
        EXPECT_TRUE(o.col >= -1 && o.col <= width && o.row >= -1 && o.row <= height)
            << o.col << ", " << o.row << " in " << width << " x " << height;

        if (oracle.ok()) {
            double X, Y;
            oracle.forward(o.lon, o.lat, &X, &Y);
            EXPECT_LE(std::hypot((X - grid.ulx) / grid.dx - ex, (grid.uly - Y) / grid.dy - ey),
                      0.01)
                << "PROJ puts the point elsewhere";
        }
    }
    RecordProperty("worst_ref_miss_px", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Family, FamilyThroughTheProgram, testing::ValuesIn(charts()),
                         [](const testing::TestParamInfo<FamilyChart>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
