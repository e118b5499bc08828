// Two conversions of one chart with different options (system, format, grid
// fit, date-line mode, clip) at once on two threads of one process: each
// gives the bytes it gives alone, and says what it says alone, through its
// own context.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/batch.h"
#include "driver/driver.h"
#include "output/sample_chart.h"
#include "support/test_support.h"

namespace {

struct ChartRun {
    ProjInfo proj;
    JobOptions opts;
    ReprojJob job;
    std::string said;
    ChartEnd end;

    ChartRun(const std::string& chart, const std::string& out, const std::string& format, bool utm) {
        if (utm) {
            proj.projcode = 1;
            proj.zone = 32;
            proj.units = 2;
            proj.proj_name = "UTM";
            proj.units_name = "meters";
        } else {
            proj.projcode = 0;
            proj.zone = 62;
            proj.units = 4;
            proj.proj_name = "Geographic";
            proj.units_name = "degrees";
        }
        proj.datum = 12;
        proj.datum_name = "WGS_84";
        opts.format = format;
        opts.in = nullptr;
        job.proj = &proj;
        job.opts = &opts;
        job.inputs = {chart};
        job.num_inputs = 1;
        job.outname = out;
    }
    void convert() {
        ConversionHooks hooks;
        hooks.diagnostics = [this](Severity, const std::string& line) { said += line + "\n"; };
        convert_chart(&job, 0, hooks, &end);
    }
};

TEST(TwoConversions, OnTwoThreadsAsEachAlone) {
    vt::TempDir dir;
    const std::string chart = dir.file("chart.kap");
    ASSERT_EQ(write_sample_chart(chart, SampleChartSpec()), 0);
    const auto make = [&](const std::string& tag) {
        std::vector<std::unique_ptr<ChartRun>> runs;
        runs.push_back(std::make_unique<ChartRun>(chart, dir.file(tag + ".kap"), "kap", true));
        runs.push_back(std::make_unique<ChartRun>(chart, dir.file(tag + ".raw"), "raw", false));
        ChartRun& other = *runs.back();
        other.opts.grid_fit = GridFit::all;
        other.opts.dateline = kDatelineEastern;
        other.opts.clip = true;
        return runs;
    };
    const auto alone = make("alone");
    for (const auto& r : alone) r->convert();
    const auto together = make("together");
    std::thread second([&] { together[1]->convert(); });
    together[0]->convert();
    second.join();

    for (size_t i = 0; i < alone.size(); ++i) {
        SCOPED_TRACE(alone[i]->opts.format);
        ASSERT_EQ(alone[i]->end.result, ChartEnd::Result::converted) << alone[i]->said;
        ASSERT_EQ(together[i]->end.result, ChartEnd::Result::converted) << together[i]->said;
        const std::string a = vt::read_file(alone[i]->end.output);
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(vt::read_file(together[i]->end.output), a);
        // Each says its own lines, the output's name aside.
        std::string said = together[i]->said;
        for (size_t at; (at = said.find("together")) != std::string::npos;)
            said.replace(at, 8, "alone");
        EXPECT_EQ(said, alone[i]->said);
    }
    // The options differ where they show: the clipped geographic raw output
    // is not the UTM chart.
    EXPECT_NE(vt::read_file(alone[0]->end.output), vt::read_file(alone[1]->end.output));
}

}  // namespace
