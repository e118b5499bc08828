// kapdump shows the geo-referencing the reader computed.
#include <gtest/gtest.h>

#include <map>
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

}  // namespace
