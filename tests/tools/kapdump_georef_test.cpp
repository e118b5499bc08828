// kapdump shows the geo-referencing the reader computed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::map<std::string, std::string> summary_values(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return values;
}

TEST(KapdumpGeoref, ShowsProjectionAndGrid) {
    const vt::RunResult r =
        vt::run_program({vt::tool_bin("kapdump"), vt::shared_dir() + "/charts/NZ61401.KAP"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto v = summary_values(r.out);
    EXPECT_EQ(v.at("projcode"), "5");
    EXPECT_EQ(v.at("zone"), "0");
    EXPECT_EQ(v.at("units"), "2");
    EXPECT_EQ(v.at("datum"), "12");
    std::istringstream params(v.at("params"));
    std::vector<double> p;
    for (double x; params >> x;) p.push_back(x);
    ASSERT_EQ(p.size(), 15u);
    EXPECT_EQ(p[0], 6378137.0);
    EXPECT_EQ(v.at("ncols"), "10517");
    EXPECT_EQ(v.at("nrows"), "6966");
    // 10 m at 41 degrees south is 10 / cos(41) m on the Mercator grid.
    EXPECT_NEAR(std::stod(v.at("xsize")), 13.231, 0.001);
    EXPECT_NEAR(std::stod(v.at("ysize")), -13.231, 0.001);
    // 172.75 degrees east on the Mercator grid, less 351 pixels.
    EXPECT_NEAR(std::stod(v.at("ulx")), 6378137.0 * 172.75 * 3.14159265358979323846 / 180.0 - 351 * 13.231027, 1.0);
    EXPECT_LT(std::stod(v.at("uly")), 0.0);
}

// Worst and mean residual in pixels from a "worst W px, mean M px ..." line.
std::pair<double, double> residual_px(const std::string& text) {
    double worst = -1, mean = -1;
    std::sscanf(text.c_str(), "worst %lf px, mean %lf px", &worst, &mean);
    return {worst, mean};
}

TEST(KapdumpGeoref, ShowsBothFitsResidualsAndWhichGridIsInUse) {
    const std::string chart = vt::shared_dir() + "/charts/14771_1.KAP";
    const vt::RunResult plain =
        vt::run_program({vt::tool_bin("kapdump"), "--fit", "header", chart});
    const vt::RunResult fitted = vt::run_program({vt::tool_bin("kapdump"), "--fit-all", chart});
    const vt::RunResult chosen = vt::run_program({vt::tool_bin("kapdump"), chart});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    const auto p = summary_values(plain.out), f = summary_values(fitted.out);
    const auto c = summary_values(chosen.out);
    EXPECT_EQ(p.at("grid_fit"), "prescribed");
    EXPECT_EQ(f.at("grid_fit"), "all reference points");
    // The header's grid misses by 7 px, so by default the fitted one is in use.
    EXPECT_EQ(c.at("grid_fit"), "all reference points");
    for (const char* key : {"ulx", "uly", "xsize", "ysize", "skew_angle"})
        EXPECT_EQ(c.at(key), f.at(key)) << key;
    // The same two fits either way; only the grid in use differs.
    EXPECT_EQ(p.at("residual_prescribed"), f.at("residual_prescribed"));
    EXPECT_EQ(p.at("residual_all"), f.at("residual_all"));
    const auto [pre_worst, pre_mean] = residual_px(p.at("residual_prescribed"));
    const auto [all_worst, all_mean] = residual_px(p.at("residual_all"));
    EXPECT_NEAR(pre_worst, 7.26, 0.05);
    EXPECT_NEAR(all_worst, 3.94, 0.05);
    EXPECT_LT(all_mean, pre_mean);
    EXPECT_NE(p.at("residual_all").find("101 points"), std::string::npos);
    // The header's SK is 45.0741597; the fitted turn is in use unless the
    // header's grid is asked for.
    EXPECT_NEAR(std::stod(p.at("skew_angle")), 45.0741597, 1e-7);
    EXPECT_NEAR(std::stod(f.at("skew_angle")), std::stod(f.at("angle_all")), 1e-9);
    EXPECT_NEAR(std::stod(f.at("angle_all")), 45.067, 0.001);
    EXPECT_NE(p.at("xsize"), f.at("xsize"));
}

}  // namespace
