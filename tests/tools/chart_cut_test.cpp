// chart-cut: a cut of NZ61401 holds, pixel for pixel, the chart's pixels it
// samples, each placed where the chart places it; its scale follows the
// sampling; a window outside the chart or without enough reference points is
// refused and leaves no file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bsb/bsb.h"
#include "reproject/extent.h"
#include "reproject/reproject.h"
#include "support/test_support.h"

namespace {

// Runs chart-cut as a separate program and reads its output back with the chart reader, so a cut
// is judged by its pixels, positions and header scale. One test walks source and cut side by side
// on a coarse lattice; the other gives options that must be refused and checks status, message and
// leftover files. Chart closes its image when it leaves scope, also when an ASSERT ends the test
// early.
struct Chart {
    BSBimage image;
    ~Chart() { BSB_close(&image); }
};

// A chart without a KNP record and a KNP without an SC value both give "", so the caller's
// comparison fails with a message instead of following a null pointer.
std::string knp_scale(const BSBimage& image) {
    std::string value;
    const std::string* knp = get_key_record(BSB_records(image), "KNP");
    return knp && get_key_value(*knp, "SC", 0, &value) ? value : "";
}

TEST(ChartCut, PixelsAndPlacesFollowTheCut) {
    const std::string chart = vt::shared_dir() + "/charts/NZ61401.KAP";
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    struct Case {
        const char* window;  // nullptr: the whole chart
        int col0, row0, every;
        const char* scale;
    };
    // col0 and row0 repeat the first two numbers of the window. The expected scale is 100000 times
    // the step, so every third pixel gives 300000.
    const Case cases[] = {
        {"4900,4550,2400,1600", 4900, 4550, 1, "100000"},
        {"3000,2000,2600,1700", 3000, 2000, 3, "300000"},
        {nullptr, 0, 0, 4, "400000"},
    };
    Chart source;
    ASSERT_EQ(BSB_open(chart, &source.image, Context{}), 0);
    vt::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window ? c.window : "whole chart") + " every " +
                     std::to_string(c.every));
        // The cases share one output name. The cut opened below is closed at the end of each
        // round, before the tool writes the next one over it.
        const std::string out = dir.file("cut.kap");
        std::vector<std::string> args = {vt::tool_bin("chart-cut"), chart, out, "--every",
                                         std::to_string(c.every)};
        if (c.window) args.insert(args.end(), {"--window", c.window});
        const vt::RunResult run = vt::run_program(args);
        ASSERT_EQ(run.status, 0) << run.err;
        Chart cut;
        ASSERT_EQ(BSB_open(out, &cut.image, Context{}), 0);
        EXPECT_EQ(knp_scale(cut.image), c.scale);
        std::vector<unsigned char> row(static_cast<size_t>(cut.image.width) + 1);
        std::vector<unsigned char> from(static_cast<size_t>(source.image.width) + 1);
        double worst_m = 0;
        // Cut pixel (i, j) must be the source pixel at col0 + i * every, row0 + j * every: in the
        // second case cut pixel (89, 97) is source pixel (3267, 2291).
        for (int j = 0; j < cut.image.height; j += 97) {
            ASSERT_NE(BSB_getnormalrow(j, row.data(), &cut.image), nullptr);
            ASSERT_NE(BSB_getnormalrow(c.row0 + j * c.every, from.data(), &source.image), nullptr);
            for (int i = 0; i < cut.image.width; i += 89) {
                ASSERT_EQ(row[i], from[c.col0 + i * c.every]) << "pixel " << i << "," << j;
                double lon0, lat0, lon1, lat1;
                grid_to_wgs84(cut.image.grid, i, j, &lon1, &lat1);
                grid_to_wgs84(source.image.grid, c.col0 + i * c.every, c.row0 + j * c.every, &lon0,
                              &lat0);
                worst_m = std::max(worst_m, ground_metres(lon0, lat0, lon1, lat1));
            }
        }
        // The chart's pixel is 10 m: a cut misplaced by one would show.
        EXPECT_LT(worst_m, 2.0);
    }
}

TEST(ChartCut, RefusalsLeaveNoFile) {
    const std::string chart = vt::shared_dir() + "/charts/NZ61401.KAP";
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string out = dir.file("cut.kap");
    // The second window starts at the largest signed 64-bit number, where start plus width no
    // longer fits that type; it must still be refused as outside the chart.
    const struct {
        std::vector<std::string> options;
        const char* words;
    } cases[] = {
        {{"--window", "10000,0,1000,100"}, "outside the chart"},
        {{"--window", "9223372036854775807,0,1000,100"}, "outside the chart"},
        {{"--window", "400,400,300,300"}, "reference points"},
        {{"--palette", "NGR"}, "no palette NGR"},
        {{"--every", "0"}, "give 1 to 64"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {vt::tool_bin("chart-cut"), chart, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const vt::RunResult run = vt::run_program(args);
        EXPECT_EQ(run.status, 1) << c.options[1];
        EXPECT_NE(run.err.find(c.words), std::string::npos) << run.err;
        // No case may create the shared output name, so a file left by one would fail the later
        // cases too.
        EXPECT_FALSE(vt::file_exists(out));
        EXPECT_FALSE(vt::file_exists(out + ".part"));
    }
}

}  // namespace
