// The real charts converted by the program end to end: to UTM in each
// chart's own zone as KAP, raw and TIFF, read back by GDAL and by our own
// reader, placed where PROJ puts their reference points; and one chart each
// to Geographic, Mercator, Polyconic, Lambert conformal conic and State Plane.
#include <gtest/gtest.h>
#include <proj.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "loop_support.h"
#include "reproject/reproject.h"
#include "support/turned_chart.h"

namespace {

using namespace looptest;

constexpr double D2R = 0.017453292519943295;

class Proj {
public:
    explicit Proj(const std::string& definition)
        : ctx_(proj_context_create()), pj_(proj_create(ctx_, definition.c_str())) {}
    ~Proj() {
        if (pj_) proj_destroy(pj_);
        proj_context_destroy(ctx_);
    }
    Proj(const Proj&) = delete;
    Proj& operator=(const Proj&) = delete;
    bool ok() const { return pj_ != nullptr; }
    void forward(double lat, double lon, double* x, double* y) const {
        PJ_COORD c = proj_trans(pj_, PJ_FWD, proj_coord(lon * D2R, lat * D2R, 0, 0));
        *x = c.xy.x;
        *y = c.xy.y;
    }
    void inverse(double x, double y, double* lat, double* lon) const {
        PJ_COORD c = proj_trans(pj_, PJ_INV, proj_coord(x, y, 0, 0));
        *lat = c.lp.phi / D2R;
        *lon = c.lp.lam / D2R;
    }

private:
    PJ_CONTEXT* ctx_;
    PJ* pj_;
};

// An output system: a PROJ definition, or geographic degrees.
struct OutputSystem {
    std::string definition;  // empty: longitude and latitude in degrees
    void place(double lat, double lon, double* x, double* y) const {
        if (definition.empty()) {
            *x = lon;
            *y = lat;
            return;
        }
        Proj p(definition);
        p.forward(lat, lon, x, y);
    }
};

struct Ref {
    int n;
    double x, y, lat, lon;
};

std::vector<Ref> ref_records(const std::vector<std::string>& records) {
    std::vector<Ref> refs;
    for (const std::string& r : records) {
        Ref ref;
        if (std::sscanf(r.c_str(), "REF/%d,%lf,%lf,%lf,%lf", &ref.n, &ref.x, &ref.y, &ref.lat, &ref.lon) == 5)
            refs.push_back(ref);
    }
    return refs;
}

struct World {
    double xsize, ysize, ulx, uly;
};

World read_world(const std::string& path) {
    std::istringstream in(vt::read_file(path));
    double v[6] = {};
    for (double& x : v) in >> x;
    return {v[0], v[3], v[4], v[5]};
}

// The PROJ definition of the grid that the chart reader fits to a chart.
std::string chart_projection(const std::vector<std::string>& records) {
    std::string knp = record(records, "KNP/");
    std::string pr, pp;
    get_key_value(knp, "PR", 1, &pr);
    get_key_value(knp, "PP", 1, &pp);
    BSB_strtoupper(pr);
    const std::string cm = std::to_string(std::atof(pp.c_str()));
    if (pr.rfind("MERCATOR", 0) == 0) return "+proj=merc +ellps=GRS80 +lon_0=0 +lat_ts=0";
    if (pr.rfind("POLYCONIC", 0) == 0) return "+proj=poly +ellps=GRS80 +lat_0=0 +lon_0=" + cm;
    if (pr.rfind("LAMBERT CONFORMAL CONIC", 0) == 0)
        return "+proj=lcc +ellps=GRS80 +lat_1=" + std::to_string(47 + 2 / 60.0) +
               " +lat_2=" + std::to_string(48 + 3 / 60.0) + " +lat_0=0 +lon_0=" + cm;
    ADD_FAILURE() << "no PROJ definition for " << pr;
    return "";
}

// Where each output REF record lies against PROJ, and how far the input
// chart's own fitted grid is from its REF points at the same places (which
// the REF records no longer carry: each is the output pixel at its position).
struct Placement {
    size_t points = 0;
    double max_error = 0;     // output REF pixel vs PROJ's pixel of its lat/lon
    double max_residual = 0;  // input fit residual, in output pixels
};

Placement check_placement(const std::string& input, const std::vector<std::string>& out_records,
                          const World& world, const OutputSystem& system) {
    Placement p;
    BSBimage image;
    int status = BSB_open(input, &image, Context{});
    EXPECT_EQ(status, 0) << input;
    if (status != 0) return p;
    const std::vector<Ref> in_refs = ref_records(BSB_records(image));
    double dlat = 0, dlon = 0;
    std::string dtm = record(BSB_records(image), "DTM/");
    if (!dtm.empty()) std::sscanf(dtm.c_str(), "DTM/%lf,%lf", &dlat, &dlon);
    Proj in_proj(chart_projection(BSB_records(image)));
    EXPECT_TRUE(in_proj.ok());

    for (const Ref& out : ref_records(out_records)) {
        const Ref* in = nullptr;
        for (const Ref& r : in_refs)
            if (r.n == out.n) in = &r;
        if (!in || !in_proj.ok()) continue;
        const double lat = out.lat - dlat / 3600, lon = out.lon - dlon / 3600;
        double X, Y;
        system.place(lat, lon, &X, &Y);
        const double px = (X - world.ulx) / world.xsize, py = (Y - world.uly) / world.ysize;

        // the input REF pixel on the fitted input grid, then to the output
        std::vector<double> cx{in->x}, cy{in->y};
        double* table[2] = {cx.data(), cy.data()};
        if (image.grid.skewed) BSB_rotate_refs(table, 1, image.grid);
        double flat, flon, FX, FY;
        in_proj.inverse(image.ulx + cx[0] * image.xres, image.uly - cy[0] * image.yres, &flat, &flon);
        system.place(flat, flon, &FX, &FY);
        const double fx = (FX - world.ulx) / world.xsize, fy = (FY - world.uly) / world.ysize;

        const double error = std::hypot(out.x - px, out.y - py);
        const double residual = std::hypot(fx - px, fy - py);
        p.max_error = std::max(p.max_error, error);
        p.max_residual = std::max(p.max_residual, residual);
        ++p.points;
    }
    BSB_close(&image);
    return p;
}

std::string chart_path(const std::string& name) { return vt::shared_dir() + "/charts/" + name; }

struct Converted {
    vt::RunResult run;
    std::string path;
};

Converted convert(vt::TempDir& dir, const std::string& chart, const std::string& answers,
                  const std::string& type_option, const std::string& out_name,
                  const std::vector<std::string>& extra = {}) {
    std::string answer_file = dir.file(out_name + ".answers");
    vt::write_file(answer_file, answers);
    std::vector<std::string> argv{vt::vorenza_bin()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!type_option.empty()) argv.push_back(type_option);
    Converted c{{}, dir.file(out_name)};
    argv.insert(argv.end(), {"-p", answer_file, "-o", c.path, chart});
    c.run = vt::run_program(argv);
    EXPECT_EQ(c.run.status, 0) << c.run.err.substr(0, 2000);
    EXPECT_TRUE(vt::file_exists(c.path)) << out_name;
    return c;
}

// The UTM zone of a chart's reference points, negative in the south.
long utm_zone(const std::string& chart) {
    BSBimage image;
    int status = BSB_open(chart, &image, Context{});
    if (status != 0) return 0;
    double lat = 0, lon = 0;
    std::vector<Ref> refs = ref_records(BSB_records(image));
    for (const Ref& r : refs) {
        lat += r.lat / refs.size();
        lon += r.lon / refs.size();
    }
    BSB_close(&image);
    long zone = static_cast<long>(std::floor((lon + 180) / 6)) + 1;
    return lat < 0 ? -zone : zone;
}

void report(const std::string& what, const Placement& p) {
    std::printf("%s: %zu REF points, max error %.3f px, max input fit residual %.3f px\n",
                what.c_str(), p.points, p.max_error, p.max_residual);
    testing::Test::RecordProperty("max_ref_error_px", std::to_string(p.max_error));
    testing::Test::RecordProperty("max_fit_residual_px", std::to_string(p.max_residual));
}

class RealChartToUtm : public testing::TestWithParam<const char*> {};

TEST_P(RealChartToUtm, ConvertsReadsBackAndPlacesItsReferencePoints) {
    const std::string chart = chart_path(GetParam());
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    vt::TempDir dir;
    const long zone = utm_zone(chart);
    ASSERT_NE(zone, 0);
    const std::string answers = "1\n" + std::to_string(zone) + "\nn\n";

    Converted kap = convert(dir, chart, answers, "", "out.kap");
    Converted raw = convert(dir, chart, answers, "-r", "out.raw");
    Converted tif = convert(dir, chart, answers, "-t", "out.tif");

    std::vector<std::string> records;
    Raster ours = read_kap(kap.path, &records);
    ASSERT_GT(ours.width, 0);
    Raster raw_raster{ours.width, ours.height, file_bytes(raw.path)};
    ASSERT_EQ(raw_raster.pixels.size(), static_cast<size_t>(ours.width) * ours.height);
    int depth = 0;
    std::sscanf(record(records, "IFM/").c_str(), "IFM/%d", &depth);
    ASSERT_GE(depth, 1);
    EXPECT_EQ(ours.pixels, as_stored_in_kap(raw_raster, depth)) << "our reader reads our KAP";
    expect_row_index(file_bytes(kap.path), ours.height);

    GdalInfo info = gdal_info(kap.path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.driver, "BSB");
    EXPECT_EQ(info.width, ours.width);
    EXPECT_EQ(info.height, ours.height);
    int ra_w = 0, ra_h = 0;
    std::string bsb = record(records, "BSB/"), ra;
    ASSERT_TRUE(get_key_value(bsb, "RA", 2, &ra));
    std::sscanf(ra.c_str(), "%d,%d", &ra_w, &ra_h);
    EXPECT_EQ(info.width, ra_w);
    EXPECT_EQ(info.height, ra_h);
    EXPECT_EQ(info.colours, rgb_records(records));
    EXPECT_TRUE(gdal_pixels(kap.path, dir) == expected_gdal_pixels(raw_raster, depth))
        << "gdal_translate of our KAP against our raw output";

    Raster tiff = read_tiff(tif.path);
    EXPECT_TRUE(tiff.pixels == raw_raster.pixels) << "TIFF rows are the raw rows";
    const World world = read_world(tif.path + "w");
    GdalInfo tinfo = gdal_info(tif.path);
    ASSERT_TRUE(tinfo.has_geotransform);
    EXPECT_NEAR(tinfo.gt[0], world.ulx - world.xsize / 2, 1e-6);
    EXPECT_NEAR(tinfo.gt[3], world.uly - world.ysize / 2, 1e-6);
    EXPECT_DOUBLE_EQ(tinfo.gt[1], world.xsize);
    EXPECT_DOUBLE_EQ(tinfo.gt[5], world.ysize);

    const std::string utm = "+proj=utm +ellps=WGS84 +zone=" + std::to_string(std::labs(zone)) +
                            (zone < 0 ? " +south" : "");
    Placement p = check_placement(chart, records, world, {utm});
    report(std::string(GetParam()) + " to UTM " + std::to_string(zone), p);
    EXPECT_GE(p.points, 3u);
    // Whole pixels: at most half a pixel either way.
    EXPECT_LE(p.max_error, 0.75) << "input fit residual " << p.max_residual;

    // Our reader opens the output through its ARC record and converts it again.
    BSBimage again;
    ASSERT_EQ(BSB_open(kap.path, &again, Context{}), 0);
    EXPECT_NEAR(again.ulx, world.ulx, 1e-3);
    EXPECT_NEAR(again.uly, world.uly, 1e-3);
    EXPECT_NEAR(again.xres, world.xsize, 1e-9);
    BSB_close(&again);
    LoopRun second("tiff", zone);
    second.opts.pixel_size = 4 * world.xsize;  // coarser: only the mapping is checked
    ASSERT_EQ(second.run({kap.path}, dir.file("again.tif")), 0) << second.err.substr(0, 2000);
    LoopRun second_kap("kap", zone);
    second_kap.opts.pixel_size = 4 * world.xsize;
    ASSERT_EQ(second_kap.run({kap.path}, dir.file("again.kap")), 0);
    std::vector<std::string> again_records;
    Raster twice = read_kap(dir.file("again.kap"), &again_records);
    EXPECT_NEAR(twice.width, ours.width / 4.0, 2);
    Placement p2 = check_placement(chart, again_records, read_world(dir.file("again.tifw")), {utm});
    report(std::string(GetParam()) + " converted again at 4x pixel size", p2);
    EXPECT_LE(p2.max_error, 0.75) << "placed as the first output";
}

// Under the sanitizers the big charts take too long; the small ones still
// cover every projection of the set (Mercator, skewed Mercator).
#if defined(__SANITIZE_ADDRESS__)
INSTANTIATE_TEST_SUITE_P(Charts, RealChartToUtm,
                         testing::Values("11361_2.KAP", "12205_12.KAP", "11370_2.KAP"));
#else
INSTANTIATE_TEST_SUITE_P(Charts, RealChartToUtm,
                         testing::Values("11361_2.KAP", "11370_2.KAP", "12205_12.KAP", "14771_1.KAP",
                                         "14982_1.KAP", "16004_1.KAP", "NZ61401.KAP"));
#endif

// With -a each chart's grid is fitted to all its REF points; whatever the
// grid, every output REF record is the output pixel where PROJ puts its
// latitude and longitude: rounding the REF pixels to whole numbers takes up
// to 0.71 px. (Before, a REF record was its input pixel carried through
// the grids, and took the fit's residual along: up to 3.9 output pixels on
// 14771_1.)
struct FitAllCase {
    const char* chart;
    double bound;  // output pixels
};

// Checks that every REF record of a converted KAP chart lies within bound
// output pixels of where PROJ puts its latitude and longitude in the UTM
// zone; returns the number of REF records.
size_t expect_refs_placed(const std::string& kap_path, long zone, double bound,
                          const std::string& what) {
    // The output grid from its ARC record, as our reader takes it.
    BSBimage out;
    std::string err;
    Context context;
    context.diagnostics = [&err](Severity, const std::string& line) { err += line + "\n"; };
    const int status = BSB_open(kap_path, &out, context);
    EXPECT_EQ(status, 0) << err;
    if (status != 0) return 0;
    const World world{out.grid.xsize, out.grid.ysize, out.grid.ulx, out.grid.uly};
    const std::vector<std::string> records = BSB_records(out);
    BSB_close(&out);

    double dlat = 0, dlon = 0;
    const std::string dtm = record(records, "DTM/");
    if (!dtm.empty()) std::sscanf(dtm.c_str(), "DTM/%lf,%lf", &dlat, &dlon);
    const OutputSystem utm{"+proj=utm +ellps=WGS84 +zone=" + std::to_string(std::labs(zone)) +
                           (zone < 0 ? " +south" : "")};
    double worst = 0;
    const std::vector<Ref> refs = ref_records(records);
    for (const Ref& r : refs) {
        double X, Y;
        utm.place(r.lat - dlat / 3600, r.lon - dlon / 3600, &X, &Y);
        const double error =
            std::hypot(r.x - (X - world.ulx) / world.xsize, r.y - (Y - world.uly) / world.ysize);
        EXPECT_LE(error, bound) << what << " REF " << r.n;
        worst = std::max(worst, error);
    }
    std::printf("%s to UTM %ld with -a: %zu REF points, max error %.3f px\n", what.c_str(), zone,
                refs.size(), worst);
    return refs.size();
}

class RealChartFitAllToUtm : public testing::TestWithParam<FitAllCase> {};

TEST_P(RealChartFitAllToUtm, PlacesEveryReferencePointWherePROJDoes) {
    const std::string chart = chart_path(GetParam().chart);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const long zone = utm_zone(chart);
    ASSERT_NE(zone, 0);
    Converted kap = convert(dir, chart, "1\n" + std::to_string(zone) + "\nn\n", "", "out.kap", {"-a"});
    EXPECT_EQ(kap.run.err.find("-a fits the grid"), std::string::npos) << "no advice under -a";

    const size_t points = expect_refs_placed(kap.path, zone, GetParam().bound, GetParam().chart);
    EXPECT_GE(points, 3u);
}

#if defined(__SANITIZE_ADDRESS__)
INSTANTIATE_TEST_SUITE_P(Charts, RealChartFitAllToUtm,
                         testing::Values(FitAllCase{"11361_2.KAP", 0.75}, FitAllCase{"12205_12.KAP", 0.75}));
#else
INSTANTIATE_TEST_SUITE_P(Charts, RealChartFitAllToUtm,
                         testing::Values(FitAllCase{"11361_2.KAP", 0.75}, FitAllCase{"11370_2.KAP", 0.75},
                                         FitAllCase{"12205_12.KAP", 0.75}, FitAllCase{"14771_1.KAP", 0.75},
                                         FitAllCase{"14982_1.KAP", 0.75}, FitAllCase{"16004_1.KAP", 0.75},
                                         FitAllCase{"NZ61401.KAP", 0.75}),
                         [](const testing::TestParamInfo<FitAllCase>& info) {
                             std::string name = info.param.chart;
                             return name.substr(0, name.find('.'));
                         });
#endif

// By default a chart whose header's grid misses a REF point by more than a
// pixel is placed by the grid fitted to all its REF points, which does
// better on each of these: its output is -a's, byte for byte, said in one
// line, and its REF records lie where PROJ puts them. The others keep the
// header's grid: --fit header's output.
struct DefaultFitCase {
    const char* chart;
    bool fitted;   // the header's grid misses by more than a pixel
    double bound;  // output pixels, for the fitted grid
};

class RealChartDefaultFit : public testing::TestWithParam<DefaultFitCase> {};

TEST_P(RealChartDefaultFit, FittedWhereTheHeadersGridMissesByMoreThanAPixel) {
    const DefaultFitCase& c = GetParam();
    const std::string chart = chart_path(c.chart);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const long zone = utm_zone(chart);
    const std::string answers = "1\n" + std::to_string(zone) + "\nn\n";
    Converted plain = convert(dir, chart, answers, "", "default.kap");
    Converted forced = convert(dir, chart, answers, "", "forced.kap",
                               c.fitted ? std::vector<std::string>{"-a"}
                                        : std::vector<std::string>{"--fit", "header"});
    EXPECT_TRUE(vt::read_file(plain.path) == vt::read_file(forced.path));
    const bool said = plain.run.err.find(
                          " and is used instead (--fit header keeps the header's)\n") !=
                      std::string::npos;
    EXPECT_EQ(said, c.fitted) << plain.run.err.substr(0, 2000);
    if (c.fitted) {
        EXPECT_GE(expect_refs_placed(plain.path, zone, c.bound, c.chart), 3u);
    }
}

std::string default_fit_name(const testing::TestParamInfo<DefaultFitCase>& info) {
    const std::string name = info.param.chart;
    return name.substr(0, name.find('.'));
}

#if defined(__SANITIZE_ADDRESS__)
INSTANTIATE_TEST_SUITE_P(Charts, RealChartDefaultFit,
                         testing::Values(DefaultFitCase{"11361_2.KAP", false, 0},
                                         DefaultFitCase{"12205_12.KAP", false, 0}),
                         default_fit_name);
#else
// Header grids' worst misses: 0.55, 1.07, 0.90, 3.33 and 7.26 px.
INSTANTIATE_TEST_SUITE_P(Charts, RealChartDefaultFit,
                         testing::Values(DefaultFitCase{"11361_2.KAP", false, 0},
                                         DefaultFitCase{"11370_2.KAP", true, 0.75},
                                         DefaultFitCase{"12205_12.KAP", false, 0},
                                         DefaultFitCase{"14982_1.KAP", true, 0.75},
                                         DefaultFitCase{"14771_1.KAP", true, 0.75}),
                         default_fit_name);
#endif

// The options end to end on a small synthetic chart whose SK is 1 degree
// off: by default the fitted grid is chosen, in one line; with --fit header
// one line of advice; with -a (or --fit all) none and the REF records
// placed; REF points on one line give their message once and the usual grid.
TEST(FitAllOption, AdviceWithoutItPlacementWithItAndTheLinedUpMessage) {
    vt::TempDir dir;
    const synth::ChartSpec s = synth::sk_one_degree_off(800, 600);
    const std::string chart = dir.file("turned.kap");
    vt::write_file(chart, synth::make_turned_chart(s, 30.0).kap);
    synth::ChartSpec lined = s;
    lined.refs = {{50, 50}, {400, 300}, {750, 550}};
    lined.skew = 1.0;
    const std::string lined_chart = dir.file("lined.kap");
    vt::write_file(lined_chart, synth::make_turned_chart(lined, 0.5).kap);

    const std::string advice = "The grid misses a reference point by ";
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    Converted header = convert(dir, chart, "1\n32\nn\n", "", "header.kap", {"--fit", "header"});
    EXPECT_EQ(count(header.run.err, advice), 1u) << header.run.err.substr(0, 2000);
    EXPECT_EQ(count(header.run.err, "; -a fits the grid to all reference points\n"), 1u);

    Converted fitted = convert(dir, chart, "1\n32\nn\n", "", "fitted.kap", {"-a"});
    EXPECT_EQ(count(fitted.run.err, advice), 0u);
    EXPECT_EQ(count(fitted.run.err, "used instead"), 0u);
    EXPECT_EQ(expect_refs_placed(fitted.path, 32, 1.5, "turned.kap"), 16u);

    // By default the header's grid misses by pixels, so the fitted one is
    // used and the output is -a's, byte for byte; --fit all is -a.
    Converted plain = convert(dir, chart, "1\n32\nn\n", "", "plain.kap");
    EXPECT_EQ(count(plain.run.err, advice), 0u);
    EXPECT_EQ(count(plain.run.err, "The header's grid misses a reference point by "), 1u)
        << plain.run.err.substr(0, 2000);
    EXPECT_EQ(count(plain.run.err, " and is used instead (--fit header keeps the header's)\n"), 1u);
    Converted all = convert(dir, chart, "1\n32\nn\n", "", "all.kap", {"--fit=all"});
    for (const Converted* c : {&plain, &all})
        EXPECT_TRUE(vt::read_file(c->path) == vt::read_file(fitted.path)) << c->path;
    EXPECT_FALSE(vt::read_file(header.path) == vt::read_file(fitted.path));

    Converted lined_run = convert(dir, lined_chart, "1\n32\nn\n", "", "lined_fitted.kap", {"-a"});
    EXPECT_EQ(count(lined_run.run.err, "lie on one line"), 1u) << lined_run.run.err.substr(0, 2000);
    Converted lined_plain = convert(dir, lined_chart, "1\n32\nn\n", "", "lined_plain.kap");
    EXPECT_TRUE(vt::read_file(lined_run.path) == vt::read_file(lined_plain.path));

    // The options are in the usage text, -a with its long form; a word
    // --fit does not know is refused.
    const vt::RunResult usage = vt::run_program({vt::vorenza_bin(), "--help"});
    EXPECT_NE(usage.out.find("\t-a, --fit-all = fit the grid to all reference points\n"),
              std::string::npos)
        << usage.out;
    EXPECT_NE(usage.out.find("\t--fit best|all|header = the grid the chart is placed by"),
              std::string::npos)
        << usage.out;
    const vt::RunResult wrong = vt::run_program({vt::vorenza_bin(), "--fit", "most", chart});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("Invalid grid fit (--fit): give best, all or header.\n"),
              std::string::npos)
        << wrong.err;
}

struct OtherProjection {
    const char* name;
    const char* chart;
    const char* answers;  // angles in decimal degrees (-d 2)
    const char* output;   // PROJ definition; empty for geographic
};

class RealChartToOther : public testing::TestWithParam<OtherProjection> {};

TEST_P(RealChartToOther, ConvertsAndPlacesItsReferencePoints) {
    const OtherProjection& c = GetParam();
    const std::string chart = chart_path(c.chart);
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    Converted kap = convert(dir, chart, c.answers, "", "out.kap", {"-d", "2"});
    Converted tif = convert(dir, chart, c.answers, "-t", "out.tif", {"-d", "2"});
    std::vector<std::string> records;
    Raster ours = read_kap(kap.path, &records);
    EXPECT_GT(ours.width, 100);
    EXPECT_GT(ours.height, 100);
    EXPECT_EQ(read_tiff(tif.path).height, ours.height);
    Placement p = check_placement(chart, records, read_world(tif.path + "w"), {c.output});
    report(std::string(c.chart) + " to " + c.name, p);
    EXPECT_GE(p.points, 3u);
    // Whole pixels: at most half a pixel either way.
    EXPECT_LE(p.max_error, 0.75) << "input fit residual " << p.max_residual;
}

INSTANTIATE_TEST_SUITE_P(
    Charts, RealChartToOther,
    testing::Values(
        OtherProjection{"Geographic", "12205_12.KAP", "0\nn\n", ""},
        OtherProjection{"Mercator", "11361_2.KAP", "5\n-89.4\n29.0\n0\n0\n2\nn\n",
                        "+proj=merc +ellps=WGS84 +lon_0=-89.4 +lat_ts=29"},
        OtherProjection{"Polyconic", "12205_12.KAP", "7\n-76.25\n36.0\n0\n0\n2\nn\n",
                        "+proj=poly +ellps=WGS84 +lon_0=-76.25 +lat_0=36"},
        OtherProjection{"LambertConformalConic", "11361_2.KAP",
                        "4\n28.5\n29.5\n-89.4\n28.0\n0\n0\n2\nn\n",
                        "+proj=lcc +ellps=WGS84 +lat_1=28.5 +lat_2=29.5 +lon_0=-89.4 +lat_0=28"}),
    [](const testing::TestParamInfo<OtherProjection>& info) { return std::string(info.param.name); });

// NAD83 State Plane, Louisiana South (FIPS 1702), in metres. The REF records
// must be rewritten on the output's own datum: State Plane refuses WGS 84.
TEST(RealChartToStatePlane, ConvertsAndPlacesItsReferencePoints) {
    const std::string chart = chart_path("11361_2.KAP");
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const char* answers = "2\n1\n1702\n2\n";
    Converted kap = convert(dir, chart, answers, "", "out.kap");
    Converted tif = convert(dir, chart, answers, "-t", "out.tif");
    std::vector<std::string> records;
    read_kap(kap.path, &records);
    Placement p = check_placement(chart, records, read_world(tif.path + "w"),
                                  {"+proj=lcc +ellps=GRS80 +lat_1=30.7 +lat_2=29.3 +lat_0=28.5 "
                                   "+lon_0=-91.3333333333333 +x_0=1000000 +y_0=0"});
    report("11361_2.KAP to State Plane 1702", p);
    EXPECT_GE(p.points, 3u);
    // Whole pixels: at most half a pixel either way.
    EXPECT_LE(p.max_error, 0.75) << "input fit residual " << p.max_residual;
}

}  // namespace
