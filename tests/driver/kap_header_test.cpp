// What a plotter reads from our KAP headers: every shared chart converted
// to KAP in three systems. Each REF record is the output pixel at its
// position; where the polynomials are kept they land within a pixel of
// every REF record and follow the output's grid; our reader and GDAL (which
// takes the REF points as its ground control points) place the output
// within a pixel of its grid where the REF points hold it; every palette
// defines index 0 and the stamp's index, red; the stamp lies inside the
// chart's outline. Each case prints its figures. Positions move to the
// output's datum with DTM set for readers.
//
// VORENZA_IDENTITY_BIN=/path/to/vorenza runs the conversions with another
// build of the program (to see its figures; its failures are expected).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gctp/text.h"
#include "loop_support.h"
#include "reproject/palette.h"
#include "bsb/kap_source.h"
#include "gctp/gctp.h"
#include "output/kap_output.h"
#include "output/kap_polynomial.h"
#include "reproject/reproject.h"

namespace {

using namespace looptest;

std::string program() {
    const char* other = std::getenv("VORENZA_IDENTITY_BIN");
    return other && *other ? other : vt::vorenza_bin();
}

struct Ref {
    int col, row;
    double lat, lon;
};

std::vector<Ref> refs_of(const std::vector<std::string>& records) {
    std::vector<Ref> refs;
    for (const std::string& r : records) {
        Ref f{};
        int n = 0;
        if (std::sscanf(r.c_str(), "REF/%d,%d,%d,%lf,%lf", &n, &f.col, &f.row, &f.lat, &f.lon) == 5)
            refs.push_back(f);
    }
    return refs;
}

std::vector<std::pair<double, double>> ply_of(const std::vector<std::string>& records) {
    std::vector<std::pair<double, double>> ply;
    for (const std::string& r : records) {
        int n = 0;
        double lat = 0, lon = 0;
        if (std::sscanf(r.c_str(), "PLY/%d,%lf,%lf", &n, &lat, &lon) == 3) ply.emplace_back(lat, lon);
    }
    return ply;
}

bool inside_polygon(const std::vector<std::pair<double, double>>& poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        if ((yi > y) != (yj > y) && x < xi + (y - yi) * (xj - xi) / (yj - yi)) in = !in;
    }
    return in;
}

// The convex hull of points, counter-clockwise (y down: clockwise on screen).
std::vector<std::pair<double, double>> convex_hull(std::vector<std::pair<double, double>> p) {
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return p;
    const auto cross = [](auto o, auto a, auto b) {
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// A chart position (WGS 84) with the output pixel whose centre the output's
// grid puts there.
struct Placed {
    double lat, lon;
    double col, row;
};

// GDAL's pixel (its pixels' corners at whole numbers) of each position,
// through the KAP's REF points taken as its ground control points.
bool gdal_pixels(const std::string& kap, const std::vector<Placed>& points,
                 std::vector<std::pair<double, double>>* pixels) {
    std::string input;
    for (const Placed& p : points) input += text_printf("%.10f %.10f\n", p.lon, p.lat);
    const vt::RunResult r =
        vt::run_program({"/usr/bin/gdaltransform", "-i", "-t_srs", "EPSG:4326", kap}, input);
    if (r.status != 0) return false;
    std::istringstream out(r.out);
    pixels->clear();
    double x = 0, y = 0, z = 0;
    while (pixels->size() < points.size() && out >> x >> y >> z) pixels->emplace_back(x, y);
    return pixels->size() == points.size();
}

// The worst distance, in output pixels, between GDAL's pixels and the grid's,
// GDAL's taking a REF point as its pixel's corner (half a pixel up and left
// of this program's centre) taken out or left in.
double worst_gdal(const std::vector<Placed>& points, const std::vector<std::pair<double, double>>& gdal,
                  double shift) {
    double worst = 0.0;
    for (size_t i = 0; i < points.size(); ++i)
        worst = std::max(worst, std::hypot(gdal[i].first - shift - points[i].col,
                                           gdal[i].second - shift - points[i].row));
    return worst;
}

// The KAP with each REF pixel replaced by the grid's unrounded one: what GDAL
// makes of REF points that carry no rounding, its own model's limit.
std::string exact_ref_twin(const std::string& kap, const std::string& twin, const Grid& grid) {
    const std::string bytes = vt::read_file(kap);
    const size_t end = bytes.find('\x1a');
    std::istringstream in(bytes.substr(0, end));
    std::string header, line;
    while (std::getline(in, line)) {
        int n = 0, c = 0, r = 0;
        double lat = 0, lon = 0;
        if (std::sscanf(line.c_str(), "REF/%d,%d,%d,%lf,%lf", &n, &c, &r, &lat, &lon) == 5) {
            double x = 0, y = 0;
            chart_pixel_of(lat, lon, grid, &x, &y);
            const size_t fourth = line.find(',', line.find(',', line.find(',') + 1) + 1);
            line = text_printf("REF/%d,%.4f,%.4f", n, x, y) + line.substr(fourth);
        }
        header += line + "\n";
    }
    vt::write_file(twin, header + bytes.substr(end));
    return twin;
}

struct Case {
    const char* chart;
    std::vector<std::string> systems;
};

class KapHeaders : public testing::TestWithParam<Case> {};

TEST_P(KapHeaders, RecordsPalettesAndStampMatchTheOutput) {
    const Case& c = GetParam();
    const std::string chart = vt::shared_dir() + "/charts/" + c.chart;
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    std::unique_ptr<KapSource> input = KapSource::open(chart, Context{});
    ASSERT_TRUE(input);
    const PalettePlan plan =
        plan_output_palette(input->palettes(), input->colours(), input->depth());
    input.reset();

    for (const std::string& system : c.systems) {
        SCOPED_TRACE(std::string(c.chart) + " to " + system);
        vt::TempDir dir;
        const std::string out = dir.file("out.kap");
        const vt::RunResult run = vt::run_program({program(), "-s", system, "-o", out, chart});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> records;
        const Raster kap = read_kap(out, &records);
        ASSERT_GT(kap.width, 0);
        BSBimage image;
        ASSERT_EQ(BSB_open(out, &image, Context{}), 0);
        const Grid* reader = &image.grid;

        // The output's grid: the world file of the same conversion to TIFF,
        // in the system our reader finds in the KAP.
        Grid grid;
        grid.system = reader->system;
        grid.lon_centre = reader->lon_centre;
        const bool arc = get_key_record(records, "ARC") != nullptr;
        if (!arc) {
            // Only a Mercator output goes without its ARC record.
            ASSERT_EQ(reader->system.projcode, MERCAT);
        }
        const std::string tif = dir.file("out.tif");
        ASSERT_EQ(vt::run_program({program(), "-q", "-t", "-s", system, "-o", tif, chart}).status, 0);
        std::istringstream world(vt::read_file(tif + "w"));
        double w[6] = {};
        for (double& v : w) world >> v;
        grid.xsize = w[0];
        grid.ysize = w[3];
        grid.ulx = w[4];
        grid.uly = w[5];
        grid.ncols = kap.width;
        grid.nrows = kap.height;

        // Each REF record: the output pixel at its position, rounded.
        const std::vector<Ref> refs = refs_of(records);
        ASSERT_FALSE(refs.empty());
        std::vector<Placed> at_refs;
        double worst_ref = 0.0;
        for (const Ref& r : refs) {
            double x = 0.0, y = 0.0;
            chart_pixel_of(r.lat, r.lon, grid, &x, &y);
            worst_ref = std::max(worst_ref, std::hypot(x - r.col, y - r.row));
            double lat = 0.0, lon = 0.0;
            chart_geo_to_wgs84(grid, r.lat, r.lon, &lat, &lon);
            at_refs.push_back({lat, lon, x, y});
        }
        EXPECT_LT(worst_ref, 0.75) << "a REF record is not the output pixel at its position";

        // Chart pixels on a lattice over the output, with their positions.
        std::vector<Placed> lattice;
        constexpr int kSteps = 24;
        for (int j = 0; j <= kSteps; ++j)
            for (int i = 0; i <= kSteps; ++i) {
                const int col = (kap.width - 1) * i / kSteps, row = (kap.height - 1) * j / kSteps;
                if (kap.pixels[static_cast<size_t>(row) * kap.width + col] == 0) continue;
                Placed p{0.0, 0.0, double(col), double(row)};
                grid_to_wgs84(grid, col, row, &p.lon, &p.lat);
                lattice.push_back(p);
            }
        ASSERT_GT(lattice.size(), 50u);

        // Where the REF points hold the chart: at them and inside their hull.
        std::vector<std::pair<double, double>> hull_points;
        for (const Placed& r : at_refs) hull_points.emplace_back(r.col, r.row);
        const auto hull = convex_hull(hull_points);
        std::vector<Placed> held;
        for (const Placed& q : lattice)
            if (hull.size() >= 3 && inside_polygon(hull, q.col, q.row)) held.push_back(q);

        // Our reader's grid of the output.
        const auto reader_miss = [&](const std::vector<Placed>& points) {
            double worst = 0.0;
            for (const Placed& p : points) {
                double lat = 0.0, lon = 0.0, x = 0.0, y = 0.0;
                wgs84_to_grid_datum(*reader, p.lat, p.lon, &lat, &lon);
                chart_pixel_of(lat, lon, *reader, &x, &y);
                worst = std::max(worst, std::hypot(x - p.col, y - p.row));
            }
            return worst;
        };
        // Through the ARC record it has the grid itself; a Mercator output,
        // which has none, is fitted to its whole-pixel REF points, which hold
        // it where they lie: beyond them it is reported.
        const double reader_at_refs = reader_miss(at_refs), reader_held = reader_miss(held);
        const double worst_reader = reader_miss(lattice);
        EXPECT_LT(std::max(reader_at_refs, reader_held), 1.0)
            << "our reader places the output elsewhere";
        if (arc) {
            EXPECT_NEAR(reader->ulx, grid.ulx, 1e-5 * grid.xsize);
            EXPECT_NEAR(reader->uly, grid.uly, 1e-5 * grid.xsize);
            EXPECT_EQ(reader->xsize, grid.xsize);
            EXPECT_EQ(reader->ysize, grid.ysize);
            EXPECT_EQ(reader->skewed, 0);
        }

        // Polynomials: kept or all four left out, with their ERR records.
        KapPolynomial p[4];
        int kept = 0;
        const char* keys[4] = {"WPX/", "WPY/", "PWX/", "PWY/"};
        for (int k = 0; k < 4; ++k) {
            const std::string rec = record(records, keys[k]);
            if (rec.empty()) continue;
            p[k] = parse_kap_polynomial(rec);
            EXPECT_GT(p[k].order, 0) << rec;
            ++kept;
        }
        EXPECT_TRUE(kept == 0 || kept == 4) << kept;
        EXPECT_EQ(kept == 0, run.err.find("WPX, WPY, PWX and PWY are left out") != std::string::npos);
        size_t errs = 0;
        for (const std::string& r : records) errs += r.compare(0, 4, "ERR/") == 0;
        EXPECT_EQ(errs, kept ? refs.size() : 0u);
        double worst_poly_ref = -1.0;
        if (kept == 4) {
            worst_poly_ref = 0.0;
            for (size_t k = 0; k < refs.size(); ++k) {
                const Ref& r = refs[k];
                const double px = eval_kap_polynomial(p[0], r.lon, r.lat);
                const double py = eval_kap_polynomial(p[1], r.lon, r.lat);
                worst_poly_ref = std::max(worst_poly_ref, std::hypot(px - r.col, py - r.row));
                // Where the grid puts the REF's position: the polynomials
                // follow it to half a pixel, both ways.
                const double gx = at_refs[k].col, gy = at_refs[k].row;
                EXPECT_LT(std::hypot(px - gx, py - gy), kMaxPolynomialError + 0.01)
                    << "REF at " << r.col << "," << r.row;
                const double lon = eval_kap_polynomial(p[2], gx, gy);
                const double lat = eval_kap_polynomial(p[3], gx, gy);
                EXPECT_LT(std::hypot((lon - r.lon) * std::cos(r.lat * M_PI / 180.0), lat - r.lat) *
                              111320.0 / std::fabs(grid.ysize),
                          kMaxPolynomialError + 0.01);
            }
            EXPECT_LT(worst_poly_ref, 1.0) << "the polynomials miss a REF record";
        }

        // GDAL, from the REF points alone (the polynomials change nothing
        // in its placement): at each of them within a pixel, its corner
        // convention aside, wherever its own model (a polynomial in
        // longitude and latitude, or in Mercator metres for a Mercator
        // chart) can follow the grid, as the same file with unrounded REF
        // pixels tells; elsewhere our records add no pixel to its own miss.
        // Inside and beyond their hull it is reported: there GDAL's
        // polynomial takes the REF pixels' rounding further or runs free.
        std::string gdal_figures = "GDAL not installed";
        if (have_gdal()) {
            std::vector<std::pair<double, double>> at, exact, inside, everywhere, exact_everywhere;
            const std::string twin = exact_ref_twin(out, dir.file("exact.kap"), grid);
            ASSERT_TRUE(gdal_pixels(out, at_refs, &at));
            ASSERT_TRUE(gdal_pixels(twin, at_refs, &exact));
            ASSERT_TRUE(gdal_pixels(out, held, &inside));
            ASSERT_TRUE(gdal_pixels(out, lattice, &everywhere));
            ASSERT_TRUE(gdal_pixels(twin, lattice, &exact_everywhere));
            const double ours = worst_gdal(at_refs, at, 0.0), limit = worst_gdal(at_refs, exact, 0.0);
            if (limit <= 0.5)
                EXPECT_LT(ours, 1.0) << "GDAL places the output elsewhere";
            else
                EXPECT_LT(ours, limit + 1.0) << "our REF records take GDAL further off";
            gdal_figures = text_printf(
                "GDAL %.2f / %.2f / %.2f px (%.2f at REF with its corner convention; with "
                "unrounded REF pixels %.2f at REF, %.2f over the chart)",
                ours, worst_gdal(held, inside, 0.0), worst_gdal(lattice, everywhere, 0.0),
                worst_gdal(at_refs, at, 0.5), limit, worst_gdal(lattice, exact_everywhere, 0.0));
        }
        const std::string figures = text_printf(
            "kap header: %s | %s | REF %.2f px from the grid | polynomials %s | at REF / inside "
            "them / over the chart: reader %.2f / %.2f / %.2f px, %s",
            c.chart, system.c_str(), worst_ref,
            worst_poly_ref < 0 ? "left out" : text_printf("%.2f px from REF", worst_poly_ref).c_str(),
            reader_at_refs, reader_held, worst_reader, gdal_figures.c_str());
        std::printf("%s\n", figures.c_str());
        RecordProperty("figures_" + std::to_string(&system - c.systems.data()), figures);

        // Palettes: index 0 and the stamp's index in each, the stamp red.
        EXPECT_EQ(BSB_depth(image), plan.depth);
        for (const PaletteTable& t : chart_palettes(records)) {
            EXPECT_TRUE(t.has(0)) << t.key;
            ASSERT_TRUE(t.has(plan.stamp)) << t.key;
            const auto& s = t.entries[static_cast<size_t>(plan.stamp)];
            EXPECT_TRUE(s[0] >= 64 && 4 * s[1] <= s[0] && 4 * s[2] <= s[0])
                << t.key << " " << s[0] << "," << s[1] << "," << s[2];
        }

        // The stamp: in one band of rows, inside the outline unless the chart
        // is narrower than it.
        int top = kap.height, bottom = -1, left = kap.width, right = -1;
        for (int y = 0; y < kap.height; ++y)
            for (int x = 0; x < kap.width; ++x)
                if (kap.pixels[static_cast<size_t>(y) * kap.width + x] == plan.stamp) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(bottom, 0) << "no stamp";
        EXPECT_LT(bottom - top, NONAV_HEIGHT);
        if (run.err.find("does not fit wholly inside") == std::string::npos) {
            // The outline's edges are straight on the chart: they bow in the
            // output, so each is followed in small steps.
            std::vector<std::pair<double, double>> outline;
            const auto ply = ply_of(records);
            for (size_t i = 0; i < ply.size(); ++i) {
                const auto [lat1, lon1] = ply[i];
                const auto [lat2, lon2] = ply[(i + 1) % ply.size()];
                for (int k = 0; k < 64; ++k) {
                    double x = 0.0, y = 0.0;
                    chart_pixel_of(lat1 + (lat2 - lat1) * k / 64.0, lon1 + (lon2 - lon1) * k / 64.0,
                                   grid, &x, &y);
                    outline.emplace_back(x, y);
                }
            }
            ASSERT_GE(outline.size(), 3u);
            // A pixel either way for the steps.
            for (const auto& [x, y] : {std::pair{left + 1, top + 1}, {right - 1, top + 1},
                                       {left + 1, bottom - 1}, {right - 1, bottom - 1}})
                EXPECT_TRUE(inside_polygon(outline, x, y)) << x << "," << y;
        }
        BSB_close(&image);
    }
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.chart; *c && *c != '.'; ++c) name.push_back(*c);
    return "Chart" + name;
}

// UTM in the chart's zone, World Mercator and an equal-area or conformal
// conic (the NZ chart: a Lambert system of its own).
const Case kCases[] = {
    {"11361_2.KAP", {"EPSG:32616", "EPSG:3395", "EPSG:5070"}},
    {"11370_2.KAP", {"EPSG:32615", "EPSG:3395", "EPSG:5070"}},
    {"12205_12.KAP", {"EPSG:32618", "EPSG:3395", "EPSG:5070"}},
    {"14771_1.KAP", {"EPSG:32618", "EPSG:3395", "EPSG:5070"}},
    {"14982_1.KAP", {"EPSG:32615", "EPSG:3395", "EPSG:5070"}},
    {"16004_1.KAP", {"EPSG:32606", "EPSG:3395", "EPSG:3338"}},
    {"NZ61401.KAP",
     {"EPSG:32759", "EPSG:3395",
      "+proj=lcc +lat_1=-40 +lat_2=-42 +lat_0=-41 +lon_0=173 +datum=WGS84 +units=m"}},
};

// The big charts take minutes under the sanitizers; the small ones run there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(Charts, KapHeaders, testing::Values(kCases[0], kCases[2]), case_name);
#else
INSTANTIATE_TEST_SUITE_P(Charts, KapHeaders, testing::ValuesIn(kCases), case_name);
#endif

// A datum other than the chart's: the REF and PLY positions move to it, DTM
// holds the mean shift back to WGS 84, and our reader places the REF points
// where their pixels are.
TEST(KapHeaderDatum, PositionsOnTheOutputsDatum) {
    vt::TempDir dir;
    const std::string chart = sample_chart(dir, "sample.kap");
    const std::string out = dir.file("ed50.kap");
    const vt::RunResult run = vt::run_program({vt::vorenza_bin(), "-s", "EPSG:23032", "-o", out, chart});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> in_records, records;
    read_kap(chart, &in_records);
    read_kap(out, &records);
    const std::vector<Ref> before = refs_of(in_records), after = refs_of(records);
    ASSERT_EQ(before.size(), after.size());
    double dtm_lat = 0.0, dtm_lon = 0.0;
    ASSERT_EQ(std::sscanf(record(records, "DTM/").c_str(), "DTM/%lf,%lf", &dtm_lat, &dtm_lon), 2);
    // ED50 lies some seconds north and east of WGS 84 here.
    EXPECT_GT(dtm_lat, 1.0);
    EXPECT_GT(dtm_lon, 1.0);
    BSBimage image;
    ASSERT_EQ(BSB_open(out, &image, Context{}), 0);
    for (size_t i = 0; i < after.size(); ++i) {
        // The same ground point: the new position less DTM is the old one.
        // DTM is the mean shift; over the chart it varies by centimetres.
        EXPECT_NEAR(after[i].lat - dtm_lat / 3600.0, before[i].lat, 1e-5);
        EXPECT_NEAR(after[i].lon - dtm_lon / 3600.0, before[i].lon, 1e-5);
        EXPECT_GT(std::fabs(after[i].lat - before[i].lat), 1.0 / 3600.0);
        double x = 0.0, y = 0.0;
        chart_pixel_of(after[i].lat, after[i].lon, image.grid, &x, &y);
        EXPECT_LT(std::hypot(x - after[i].col, y - after[i].row), 1.0) << i;
    }
    BSB_close(&image);

    // On WGS 84 the positions stay as the chart gives them, to the byte.
    const std::string wgs = dir.file("wgs.kap");
    ASSERT_EQ(vt::run_program({vt::vorenza_bin(), "-s", "EPSG:32632", "-o", wgs, chart}).status, 0);
    read_kap(wgs, &records);
    const std::vector<Ref> same = refs_of(records);
    ASSERT_EQ(same.size(), before.size());
    for (size_t i = 0; i < same.size(); ++i) {
        EXPECT_EQ(same[i].lat, before[i].lat);
        EXPECT_EQ(same[i].lon, before[i].lon);
    }
}

}  // namespace

namespace {

// The stamp's bounding box in a raw output of the sample layout, and the
// stamp's index (the first the layout leaves free).
struct StampBox {
    int top = -1, left = -1;
};
StampBox stamp_box(const std::string& raw_path, int width, int stamp) {
    const Bytes raw = file_bytes(raw_path);
    StampBox b;
    int top = 1 << 30, left = 1 << 30;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != stamp) continue;
        top = std::min(top, static_cast<int>(i / width));
        left = std::min(left, static_cast<int>(i % width));
    }
    if (top < (1 << 30)) b = {top, left};
    return b;
}

// A north-up output keeps the stamp in the raster's corner when the chart
// has no outline; with an outline inside the raster the stamp moves just
// inside the outline's upper-left corner.
TEST(StampPlace, CornerOrJustInsideTheOutline) {
    vt::TempDir dir;
    SampleChartSpec layout;
    layout.width = 1600;
    layout.height = 600;
    const std::string plain = sample_chart(dir, "plain.kap", layout);
    SampleChartSpec framed = layout;
    const int corners[4][2] = {{150, 60}, {1450, 60}, {1450, 540}, {150, 540}};
    for (int k = 0; k < 4; ++k) {
        const auto p = sample_chart_latlon(layout, corners[k][0], corners[k][1]);
        framed.extra_records.push_back(text_printf("PLY/%d,%.10f,%.10f\r\n", k + 1, p[0], p[1]));
    }
    const auto upper_left = sample_chart_latlon(layout, 150, 60);
    const std::string outlined = sample_chart(dir, "framed.kap", framed);
    for (const std::string& chart : {plain, outlined}) {
        SCOPED_TRACE(chart);
        const std::string kap = dir.file("out.kap"), raw = dir.file("out.raw");
        ASSERT_EQ(vt::run_program({vt::vorenza_bin(), "-s", "EPSG:3395", "-o", kap, chart}).status, 0);
        ASSERT_EQ(vt::run_program({vt::vorenza_bin(), "-s", "EPSG:3395", "-r", "-o", raw, chart}).status, 0);
        std::vector<std::string> records;
        const Raster out = read_kap(kap, &records);
        // Five colours: the stamp takes index 6.
        const StampBox b = stamp_box(raw, out.width, 6);
        if (chart == plain) {
            // Its first set pixels: the dots in row 0, the N from column 0.
            EXPECT_EQ(b.top, 0);
            EXPECT_EQ(b.left, 0);
            continue;
        }
        BSBimage image;
        ASSERT_EQ(BSB_open(kap, &image, Context{}), 0);
        double x = 0.0, y = 0.0;
        chart_pixel_of(upper_left[0], upper_left[1], image.grid, &x, &y);
        BSB_close(&image);
        EXPECT_GE(b.left, x);
        EXPECT_GE(b.top, y);
        EXPECT_LT(b.left + b.top, x + y + 8) << b.left << "," << b.top << " for " << x << "," << y;
    }
}

}  // namespace
