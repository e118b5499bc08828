// A chart opened for a conversion and the output it would have in a system:
// the grid and palettes every format takes, and the header records of a KAP
// output, with what was said on the way.
#pragma once

#include <memory>
#include <string>

#include "bsb/kap_source.h"
#include "output/kap_output.h"
#include "reproject/conversion.h"
#include "reproject/reproject.h"
#include "support/said.h"
#include "support/test_support.h"

namespace vt {

// The chart at path opened with the options; nullptr (with *said holding
// why) when it does not open.
inline std::unique_ptr<KapSource> open_chart(const std::string& path,
                                             const ConversionOptions& options = {},
                                             std::string* said = nullptr) {
    // The chart keeps its context for what its reads say later: the lines
    // go where the chart can still reach them.
    auto text = std::make_shared<std::string>();
    Context context;
    context.options = options;
    context.diagnostics = [text](Severity, const std::string& line) { *text += line + "\n"; };
    std::unique_ptr<KapSource> chart = KapSource::open(path, context);
    if (said) *said = *text;
    return chart;
}

struct OutputChart {
    OutputPlan plan;
    std::vector<std::string> lines;  // a KAP output's header records
};

// An output chart, or none; -> and get() give its grid.
class OutputHandle {
public:
    OutputHandle() = default;
    explicit OutputHandle(std::unique_ptr<OutputChart> chart) : chart_(std::move(chart)) {}
    explicit operator bool() const { return chart_ != nullptr; }
    Grid* operator->() const { return &chart_->plan.grid; }
    Grid* get() const { return chart_ ? &chart_->plan.grid : nullptr; }
    OutputChart& chart() const { return *chart_; }
    const std::vector<std::string>& lines() const { return chart_->lines; }
    int depth() const { return chart_->plan.palette.depth; }
    int stamp_colour() const { return chart_->plan.palette.stamp; }

private:
    std::unique_ptr<OutputChart> chart_;
};

// The output of chart in the system (pixel_size when given); none after a
// failure. *said (when given) receives the lines said.
inline OutputHandle make_output(const RasterSource& chart, const ProjInfo& proj,
                                std::string* said = nullptr, double pixel_size = 0.0,
                                const ConversionOptions& options = {}) {
    Said s(options);
    auto out = std::make_unique<OutputChart>();
    OutputPlan& p = out->plan;
    p.palette = plan_output_palette(chart.palettes(), chart.colours(), chart.depth());
    const bool ok = output_grid(chart, proj, s.context, &p.grid, &p.units_forced, pixel_size);
    if (ok) {
        p.colours = output_colour_map(chart.colours(), p.palette);
        out->lines = kap_output_records(chart, p.grid, p.palette, s.context);
    }
    if (said) *said = s.text;
    return ok ? OutputHandle(std::move(out)) : OutputHandle();
}

}  // namespace vt
