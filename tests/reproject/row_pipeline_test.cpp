// Row positions computed ahead on worker threads: every output row comes
// out as the calling thread computes it alone, whatever the number of
// workers and whatever order the rows are asked for in; a conversion ended
// early stops its workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/job.h"
#include "gctp/gctp.h"
#include "reproject/conversion.h"
#include "reproject/engine.h"
#include "reproject/reproject.h"
#include "reproject/row_pipeline.h"
#include "support/output_chart.h"
#include "support/test_support.h"

namespace {

const Context quiet;

// The skewed 12205_12 chart to UTM 18: positions through the engine and the
// rotation of the stored raster, rows fetched through the row cache.
struct SkewedToUtm {
    std::unique_ptr<KapSource> source;
    vt::OutputHandle out;
    std::unique_ptr<Conversion> conversion;
    bool ok = false;

    explicit SkewedToUtm(const std::string& chart) {
        source = vt::open_chart(chart);
        if (source) {
            ProjInfo proj;
            proj.projcode = UTM;
            proj.zone = 18;
            proj.units = METER;
            proj.datum = 12;
            proj.proj_name = "UTM";
            proj.datum_name = "WGS_84";
            proj.units_name = "meters";
            // coarser than the chart: rows stay cheap under the sanitizers
            out = vt::make_output(*source, proj, nullptr, 20.0);
        }
        ok = source && out && out->nrows > 20;
        if (ok) conversion = std::make_unique<Conversion>(quiet, *source, *out.get());
    }

    // Output row `row` with its input positions, as do_row_proj leaves them.
    std::vector<int> row(int r) {
        do_row_proj(r, *conversion);
        const Conversion& c = *conversion;
        std::vector<int> v(c.col_index.begin(), c.col_index.end());
        v.insert(v.end(), c.row_index.begin(), c.row_index.end());
        v.insert(v.end(), c.row_buf.begin(), c.row_buf.end());
        return v;
    }
};

std::string chart_path() { return vt::shared_dir() + "/charts/12205_12.KAP"; }

class RowPipelineTest : public testing::Test {
protected:
    void TearDown() override { row_pipeline_force_workers(-1); }
};

TEST_F(RowPipelineTest, EveryWorkerCountGivesTheRowsOfTheCallingThread) {
    if (!vt::file_exists(chart_path())) GTEST_SKIP() << "no chart " << chart_path();
    std::vector<std::vector<int>> alone;
    {
        row_pipeline_force_workers(0);
        SkewedToUtm c(chart_path());
        ASSERT_TRUE(c.ok);
        for (int r = 0; r < c.out->nrows; ++r) alone.push_back(c.row(r));
    }
    for (int workers : {1, 2, 3}) {
        row_pipeline_force_workers(workers);
        SkewedToUtm c(chart_path());
        ASSERT_TRUE(c.ok);
        ASSERT_EQ(static_cast<size_t>(c.out->nrows), alone.size());
        for (int r = 0; r < c.out->nrows; ++r) {
            ASSERT_EQ(c.row(r), alone[static_cast<size_t>(r)]) << workers << " workers, row " << r;
            if (r == 0) {
                EXPECT_TRUE(c.conversion->pipeline) << "workers started at row 0";
            }
        }
    }
}

TEST_F(RowPipelineTest, RowsOutOfTurnAreComputedByTheCaller) {
    if (!vt::file_exists(chart_path())) GTEST_SKIP() << "no chart " << chart_path();
    row_pipeline_force_workers(0);
    SkewedToUtm serial(chart_path());
    ASSERT_TRUE(serial.ok);
    row_pipeline_force_workers(2);
    SkewedToUtm c(chart_path());
    ASSERT_TRUE(c.ok);
    // in turn, then a jump, a repeat, a step back, and a new start at row 0
    for (int r : {0, 1, 2, 9, 9, 3, 4, 0, 1, 2}) {
        EXPECT_EQ(c.row(r), serial.row(r)) << "row " << r;
    }
    EXPECT_TRUE(c.conversion->pipeline) << "row 0 started the workers again";
}

TEST_F(RowPipelineTest, TakeRefusesAnyRowButTheNext) {
    if (!vt::file_exists(chart_path())) GTEST_SKIP() << "no chart " << chart_path();
    SkewedToUtm c(chart_path());
    ASSERT_TRUE(c.ok);
    RowPipeline p(*c.out.get(), c.source->grid(), 16, 2);
    const size_t n = static_cast<size_t>(c.out->ncols);
    std::vector<int> cols(n, -7), rows(n, -7);
    EXPECT_FALSE(p.take(1, cols, rows));
    EXPECT_EQ(cols, std::vector<int>(n, -7)) << "left unchanged";
    std::vector<int> short_cols(n - 1);
    EXPECT_FALSE(p.take(0, short_cols, rows)) << "a buffer of another width";
    EXPECT_TRUE(p.take(0, cols, rows));
    EXPECT_FALSE(p.take(0, cols, rows)) << "row 0 is taken";
    EXPECT_TRUE(p.take(1, cols, rows));
}

// A conversion cancelled after a few rows: the workers are blocked ahead of
// the rows taken, or still computing, when the conversion goes.
TEST_F(RowPipelineTest, EndingTheConversionStopsTheWorkers) {
    if (!vt::file_exists(chart_path())) GTEST_SKIP() << "no chart " << chart_path();
    row_pipeline_force_workers(3);
    for (int taken : {0, 1, 5}) {
        SkewedToUtm c(chart_path());
        ASSERT_TRUE(c.ok);
        for (int r = 0; r <= taken; ++r) c.row(r);
        EXPECT_TRUE(c.conversion->pipeline);
    }  // joins, or the test hangs
}

TEST_F(RowPipelineTest, WorkersByProcessors) {
    Grid out, in;
    out.nrows = 100;
    out.ncols = 100;
    in.system.projcode = MERCAT;
    const int expected = row_pipeline_cpus() >= 2 ? std::min(row_pipeline_cpus(), 4) : 0;
    EXPECT_EQ(row_pipeline_workers(out, in), expected);
    out.nrows = 1;
    EXPECT_EQ(row_pipeline_workers(out, in), 0) << "one row";
    out.nrows = 100;
    // UTM zone 0 takes its zone from the first point its engine converts.
    in.system.projcode = UTM;
    in.system.zone = 0;
    EXPECT_EQ(row_pipeline_workers(out, in), 0);
    in.system.params[0] = -75000000.0;
    EXPECT_EQ(row_pipeline_workers(out, in), expected);
}

}  // namespace
