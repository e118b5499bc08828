// The memory a conversion plans before it allocates: the band of stored rows
// an output row reaches across (a few rows for a chart that is not turned,
// the whole raster for one turned by 45 degrees), the coded file for a chart
// kept coded, and the row cache held to the band planned.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <optional>

#include "bsb/bsb.h"
#include "bsb/kap_source.h"
#include "gctp/gctp.h"
#include "reproject/context.h"
#include "reproject/conversion.h"
#include "reproject/memory_plan.h"
#include "reproject/reproject.h"
#include "reproject/row_cache.h"
#include "support/test_support.h"
#include "support/turned_chart.h"

namespace {

// A chart of the given layout, opened, and its geographic output grid.
struct Planned {
    vt::TempDir dir;
    std::unique_ptr<KapSource> chart;
    std::optional<Grid> out;

    explicit Planned(const std::string& kap) {
        vt::write_file(dir.file("chart.kap"), kap);
        const Context quiet;
        chart = KapSource::open(dir.file("chart.kap"), quiet);
        if (chart) {
            GridSystem system;
            system.projcode = GEO;
            system.units = DEGREE;
            system.datum = 12;
            OutputPlan plan;
            if (plan_output(*chart, system, quiet, &plan)) out = plan.grid;
        }
    }
};

synth::ChartSpec layout(int side) {
    synth::ChartSpec s = synth::sk_one_degree_off(side, side);
    s.skew = 0.0;
    return s;
}

TEST(MemoryPlan, TheBandFollowsTheTurn) {
    const int side = 3000;
    struct {
        const char* what;
        double angle;
        int fewest, most;  // cache rows planned
    } cases[] = {
        {"not turned: a band of a few rows and the margin", 0.0, 1, 600},
        {"turned by 45 degrees: the whole raster", 45.0, side, side},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        synth::ChartSpec s = layout(side);
        s.skew = c.angle;
        Planned p(synth::make_turned_chart(s, c.angle).kap);
        ASSERT_TRUE(p.out);
        MemoryPlan plan;
        plan_conversion(*p.chart, *p.out, 0, &plan);
        EXPECT_GE(plan.cache_rows, c.fewest);
        EXPECT_LE(plan.cache_rows, c.most);
        EXPECT_FALSE(plan.over());
        // The rows and the band are its parts.
        EXPECT_GE(plan.bytes, output_row_bytes(p.out->ncols) + plan.cache_rows * (side + 1.0));
    }
}

TEST(MemoryPlan, ACodedChartHoldsItsFile) {
    Planned p(synth::make_turned_chart(layout(800), 0.0).kap);
    ASSERT_TRUE(p.out);
    p.chart->keep_coded(true);
    MemoryPlan plan;
    plan_conversion(*p.chart, *p.out, 0, &plan);
    EXPECT_EQ(plan.cache_rows, 0);
    const double file = static_cast<double>(vt::read_file(p.dir.file("chart.kap")).size());
    EXPECT_GE(plan.bytes, file + output_row_bytes(p.out->ncols));
}

TEST(MemoryPlan, ARefusalNamesTheLargestPart) {
    MemoryPlan plan;
    plan.add("rows of 9 pixels", 81.0);
    plan.add("a band", 2.0 * 1024 * 1024 * 1024);
    EXPECT_TRUE(plan.over());
    EXPECT_EQ(plan.refusal(),
              "converting it would need 2049 MiB of memory (a band: 2048 MiB), more than 960 MiB");
    EXPECT_FALSE(output_rows_fit(2e9));
    EXPECT_TRUE(output_rows_fit(1e6));
}

// The room held to the band planned: rows beyond it are decoded again, the
// same pixels.
TEST(MemoryPlan, TheRowCacheKeepsToItsLimit) {
    Planned p(synth::make_turned_chart(layout(600), 0.0).kap);
    ASSERT_TRUE(p.chart);
    RowCache limited(*p.chart), whole(*p.chart);
    limited.limit(70);
    // Up and down the chart twice: a band wider than the limit.
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 0; r < 600; r += 3) {
            const int row = pass ? 599 - r : r;
            const unsigned char* a = limited.get(row);
            const unsigned char* b = whole.get(row);
            ASSERT_TRUE(a && b);
            ASSERT_EQ(std::string(a, a + 600), std::string(b, b + 600)) << row;
        }
    int held = 0;
    const unsigned char* const* rows = limited.held();
    for (int r = 0; r < 600; ++r) held += rows[r] != nullptr;
    EXPECT_LE(held, 70);
}

}  // namespace
