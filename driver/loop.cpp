// The conversion loop: every input chart of a job to its output, row by row,
// through the output's sink, with progress, cancel and the lines said going
// through the caller's hooks.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bsb/sources.h"
#include "driver/batch.h"
#include "driver/driver.h"
#include "driver/output_names.h"
#include "gctp/text.h"
#include "output/naming.h"
#include "output/sinks.h"
#include "reproject/conversion.h"
#include "reproject/coverage.h"
#include "reproject/extent.h"
#include "reproject/memory_plan.h"
#include "reproject/raster_sink.h"
#include "reproject/raster_source.h"
#include "reproject/row_pipeline.h"

namespace {

// The carriage return leaves the cursor at the start of the line, so each call overwrites the
// count before it. convert_chart_rows writes the line end once the chart is done.
void report_lines(int done, int rows) {
    std::fprintf(stderr, "Lines completed: %d / %d\r", done, rows);
}

// ": No space left on device" for a failed write that set errno; "" when
// it did not.
std::string errno_reason(int error) {
    // The error number is passed in rather than read from errno here, since calls made between the
    // failure and the message may change errno.
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// Strictly newer, with nanoseconds deciding only when the seconds are equal: 100 s 7 ns is newer
// than 100 s 5 ns, but two equal times give false both ways. chart_up_to_date therefore converts
// again when output and chart have the same time.
bool newer(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// An unknown format name falls back to the first registered format, so the callers here need no
// null check; the registry must hold at least one. The fallback serves planning only:
// convert_chart_rows looks the name up again and fails the chart when it is unknown.
const SinkFormat& format_of(const ReprojJob& job) {
    const SinkFormat* f = sink_format(job.opts->format);
    return f ? *f : sink_formats().front();
}

}  // namespace

// Only what a conversion itself needs is copied. Options such as the output format, the pixel size
// and whether names may be asked for are read from the job directly, so a new option has no effect
// on a conversion's context until it is added here.
ConversionOptions conversion_options(const JobOptions& opts) {
    ConversionOptions o;
    o.dateline = opts.dateline;
    o.fit = opts.grid_fit;
    o.clip = opts.clip;
    o.debug = opts.debug != 0;
    o.quiet = opts.quiet;
    o.compressed = opts.compressed != 0;
    o.source_system = opts.source_system;
    o.chart_name = opts.chart_name;
    o.chart_number = opts.chart_number;
    o.row_workers = opts.row_workers;
    o.palette = opts.palette;
    return o;
}

// Built afresh at each call from the job as it stands. A job without options keeps the defaults of
// Context and passes an empty resolver path, which stands for the resolver that comes with the
// program.
Context job_context(const ReprojJob& job, const ConversionHooks& hooks) {
    Context context;
    if (job.opts) context.options = conversion_options(*job.opts);
    context.diagnostics = hooks.diagnostics;
    context.resolve_system = program_system_resolver(job.opts ? job.opts->resolver : "");
    return context;
}

DiagnosticsCallback console_diagnostics() {
    return [](Severity, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

// The cancelled hook stays empty, so a caller that wants to stop a run sets it on the result. A
// converted or failed chart gets no closing line from here.
ConversionHooks console_hooks() {
    ConversionHooks hooks;
    hooks.diagnostics = console_diagnostics();
    hooks.progress = report_lines;
    hooks.ended = [](const ChartEnd& end) {
        if (end.result == ChartEnd::Result::skipped)
            std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
    };
    return hooks;
}

// Leaving progress empty does more than drop the row counts: convert_chart_rows also leaves out
// the line end that would close them, so the log gets no blank lines.
ConversionHooks log_hooks() {
    ConversionHooks hooks;
    hooks.diagnostics = console_diagnostics();
    hooks.ended = [](const ChartEnd& end) {
        std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
    };
    return hooks;
}

// Only the fields that belong to the result are used, so a skipped chart needs no size or time.
// The failed case leaves the switch, and the return after it also gives the function a value for a
// result outside the enumeration.
std::string chart_end_line(const ChartEnd& end) {
    const std::string chart = shown_name(end.chart), output = shown_name(end.output);
    switch (end.result) {
        case ChartEnd::Result::converted:
            return text_printf(
                "finished file %d of %d named %s: %s, %d x %d pixels, %lld bytes, %.2f s",
                end.number, end.total, chart.c_str(), output.c_str(), end.columns, end.rows,
                end.bytes, end.seconds);
        case ChartEnd::Result::skipped:
            return text_printf("skipped file %d of %d named %s: %s is newer than the chart",
                               end.number, end.total, chart.c_str(), output.c_str());
        case ChartEnd::Result::cancelled:
            return text_printf("interrupted file %d of %d named %s: no output written",
                               end.number, end.total, chart.c_str());
        case ChartEnd::Result::failed:
            break;
    }
    // A reason is one line; the names in it are shown as every name is.
    return text_printf("failed file %d of %d named %s: %s", end.number, end.total, chart.c_str(),
                       shown_name(end.reason).c_str());
}

// As realloc does: a null buffer gives a new block, and a failure returns null with the old block
// still allocated. A caller keeps its old pointer until the result is known to be non-null, or
// that block is lost.
void* gmalloc(void* buffer, size_t size) { return std::realloc(buffer, size); }

// Fills job->planned with one entry per input in the same order, since chart_up_to_date and
// convert_chart_rows look entries up by the chart's index. Without an outdir the list stays empty,
// which both of them take to mean that nothing was planned.
void plan_outputs(ReprojJob* job) {
    job->planned.clear();
    if (job->outdir.empty()) return;
    const char* extension = format_of(*job).extension;
    std::map<std::string, int> first;
    for (int i = 0; i < static_cast<int>(job->inputs.size()); ++i) {
        PlannedOutput p;
        p.chart = raster_source_file(job->inputs[static_cast<size_t>(i)]);
        if (!p.chart.empty()) {
            p.name = get_outfile_in_dir(job->outdir, p.chart, extension);
            // The palette goes into the name before names are compared, so duplicates are found
            // among the final names.
            if (!job->opts->palette.empty())
                p.name = palette_output_name(p.name, job->opts->palette);
            // emplace keeps the first index stored under a name. If inputs 0 and 2 share an
            // output, input 2 gets 0 back and is marked as a duplicate of it; input 0 gets its own
            // index, which the next line turns into -1.
            p.same_as = first.emplace(p.name, i).first->second;
            if (p.same_as == i) p.same_as = -1;
        }
        // A chart without a file still gets its entry, or every later index would be off by one.
        job->planned.push_back(std::move(p));
    }
}

// True only when all the files of the planned output are regular and newer than the chart; then
// *end is filled as skipped. In every other case *end is left alone and the chart goes on to
// convert_chart.
bool chart_up_to_date(const ReprojJob& job, int index, ChartEnd* end) {
    if (job.opts->force || static_cast<size_t>(index) >= job.planned.size()) return false;
    const PlannedOutput& p = job.planned[static_cast<size_t>(index)];
    struct stat chart, out;
    // A chart that shares its output with an earlier one is never skipped here, so that
    // convert_chart_rows gets to refuse it by name instead of the other chart's output passing for
    // its own.
    if (p.name.empty() || p.same_as >= 0 || stat(p.chart.c_str(), &chart) != 0) return false;
    // A link there is not the output but something to refuse.
    for (const std::string& file : output_files(format_of(job), p.name)) {
        if (lstat(file.c_str(), &out) != 0 || !S_ISREG(out.st_mode) || !newer(out, chart))
            return false;
    }
    *end = ChartEnd{};
    end->result = ChartEnd::Result::skipped;
    end->number = index + 1;
    end->total = job.num_inputs;
    end->chart = job.inputs[static_cast<size_t>(index)];
    end->output = p.name;
    return true;
}

namespace {

int convert_chart_rows(ReprojJob* job, int index, const ConversionHooks& hooks, ChartEnd* end);

}  // namespace

// Wraps convert_chart_rows so that an exception becomes an ordinary failed chart. The clock is
// started here as well because the inner one is gone once the exception arrives.
int convert_chart(ReprojJob* job, int index, const ConversionHooks& hooks, ChartEnd* end) {
    const auto start = std::chrono::steady_clock::now();
    // Whatever is thrown fails this chart alone: its output, temporary and
    // all, is gone by the time the error arrives here.
    try {
        return convert_chart_rows(job, index, hooks, end);
    } catch (...) {
        const std::string why = exception_text(std::current_exception());
        const std::string& name = job->inputs[static_cast<size_t>(index)];
        job_context(*job, hooks).error("Failed to convert %s: %s", shown_name(name).c_str(),
                                       why.c_str());
        *end = ChartEnd{};
        // The result needs no setting: a fresh ChartEnd starts as failed.
        end->number = index + 1;
        end->total = job->num_inputs;
        end->chart = name;
        end->reason = why;
        end->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Zero lets main_loop go on to the next chart; the failed result in *end is what makes the
        // run's status 1.
        return 0;
    }
}

namespace {

// A return of 0 lets the run continue, whether the chart was converted or refused; any other
// status ends the run in main_loop. *end starts as failed and is changed only on cancel or
// success, so an early return reports a failure. The refusals come before open_output, so they
// leave no output behind.
int convert_chart_rows(ReprojJob* job, int index, const ConversionHooks& hooks, ChartEnd* end) {
    const auto start = std::chrono::steady_clock::now();
    JobOptions* opts = job->opts;
    const int total = job->num_inputs;
    const std::string& name = job->inputs[static_cast<size_t>(index)];
    const Context context = job_context(*job, hooks);
    *end = ChartEnd{};
    end->number = index + 1;
    end->total = total;
    end->chart = name;
    const auto elapsed = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Records the reason and the time and hands the status back, so each exit is a single return.
    // The result is left as it is.
    const auto failed = [&](const std::string& reason, int status) {
        end->reason = reason;
        end->seconds = elapsed();
        return status;
    };

    context.note("working on file %d of %d named %s", index + 1, total, shown_name(name).c_str());
    std::string resolved;
    const SourceFormat* source_format = find_raster_source(name, &resolved, context);
    if (!source_format) return failed("not found, or not a chart", 0);
    std::unique_ptr<RasterSource> source = source_format->open(resolved, context, true);
    if (!source) {
        context.error("Failed to open file %s", shown_name(resolved).c_str());
        return failed("the chart cannot be read", 0);
    }
    // A non-empty text means the chart lacks rows, and it is refused as a whole rather than
    // converted with gaps.
    if (!source->missing_rows().empty()) {
        context.error("Refusing %s: %s", shown_name(resolved).c_str(),
                      source->missing_rows().c_str());
        return failed(source->missing_rows(), 0);
    }
    if (const std::string refusal = palette_refusal(*source, context); !refusal.empty()) {
        context.error("Refusing %s: %s", shown_name(resolved).c_str(), refusal.c_str());
        return failed(refusal, 0);
    }
    // Local copies, because the job's own name is cleared further down before the output is
    // opened.
    std::string outname = job->outname;
    bool derived = job->outname_derived;
    if (!job->outdir.empty() && static_cast<size_t>(index) < job->planned.size()) {
        const PlannedOutput& p = job->planned[static_cast<size_t>(index)];
        // Converting this chart would replace the output of the earlier one in the same run.
        if (p.same_as >= 0) {
            const std::string reason = "its output " + p.name + " is also the output of " +
                                       job->inputs[static_cast<size_t>(p.same_as)];
            context.error("Refusing %s: %s", shown_name(resolved).c_str(),
                          shown_name(reason).c_str());
            return failed(reason, 0);
        }
        outname = p.name;
        derived = true;
    }
    // Warnings, not errors: -q leaves them out.
    source->report(context);

    OutputPlan plan;
    // Unlike the refusals around it, a failure here returns -1 and stops the run.
    if (!plan_output(*source, *job->proj, context, &plan, opts->pixel_size)) {
        context.error("Error getting output information.");
        return failed("the output grid cannot be built", -1);
    }
    // Looked up without the fallback of format_of, which would quietly write another format than
    // the one named.
    const SinkFormat* chosen = sink_format(opts->format);
    std::unique_ptr<RasterSink> sink = chosen && chosen->make ? chosen->make() : nullptr;
    if (!sink) {
        context.error("unknown output type '%s'", shown_name(opts->format).c_str());
        return failed("unknown output type '" + opts->format + "'", -1);
    }
    SinkRequest request;
    // The request points into plan, source and context. All three are declared before the sink and
    // so outlive it; keep that order when moving declarations.
    request.grid = &plan.grid;
    request.source = source.get();
    request.colours = &plan.colours;
    request.palette = &plan.palette;
    request.input = resolved;
    request.context = &context;
    // The sink sees the grid and the source here, before any name is settled, so it can refuse the
    // chart without an output being opened. The name and the no-data index are added to the
    // request later.
    sink->prepare(request);
    if (!sink->refusal().empty()) {
        context.error("Refusing %s: %s", shown_name(resolved).c_str(), sink->refusal().c_str());
        return failed(sink->refusal(), 0);
    }
    const std::string refusal = output_size_refusal(source->grid(), plan.grid);
    if (!refusal.empty()) {
        context.error("Refusing %s: %s.", shown_name(resolved).c_str(), refusal.c_str());
        context.error("Is the zone or projection far from the chart?");
        return failed(refusal, 0);
    }
    const std::string empty = output_chart_refusal(source->grid(), plan.grid, context);
    if (!empty.empty()) {
        context.error("Refusing %s: %s", shown_name(resolved).c_str(), empty.c_str());
        return failed(empty, 0);
    }

    // Every buffer the conversion takes is known before the first is.
    MemoryPlan memory;
    plan_conversion(*source, plan.grid, row_pipeline_workers(plan.grid, source->grid(), context.options.row_workers),
                    &memory);
    // Added before over() is asked, so that the limit is held against the writer's memory together
    // with the conversion's.
    memory.add("the output's writer", sink->planned_bytes(plan.grid));
    if (memory.over()) {
        const std::string refusal = memory.refusal();
        context.error("Refusing %s: %s.", shown_name(resolved).c_str(), refusal.c_str());
        return failed(refusal, 0);
    }

    Conversion conversion(context, *source, plan.grid);
    // The row cache takes the size the memory plan settled on, which keeps the conversion to what
    // was just checked.
    conversion.cache_rows = memory.cache_rows;
    // The stamp's colour and place belong to the output grid and palettes.
    conversion.stamp_colour = plan.palette.stamp;
    conversion.stamp = stamp_place(*source, plan.grid, context);
    // -k: outside the chart's outline, the index positions outside the
    // raster have (0).
    if (opts->clip) {
        conversion.clip = ChartCoverage::of_chart(*source, &context);
        // Set before open_output, since that is the call that hands the finished request to the
        // sink.
        request.nodata = 0;
    }
    request.name = outname;
    request.derived_name = derived;
    // A given name serves one chart only. With two inputs and no outdir, the second would
    // otherwise be written over the first; instead it starts with an empty name and gets one from
    // open_output.
    job->outname.clear();
    job->outname_derived = false;
    // The hook may be empty, and calling an empty std::function throws.
    const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
    // failed supplies the reason and the time; the result is then changed to cancelled, and the
    // status makes main_loop stop.
    const auto stopped = [&] {
        failed("cancelled", kLoopCancelled);
        end->result = ChartEnd::Result::cancelled;
        return kLoopCancelled;
    };
    // Outputs in outdir are named here; beside the charts, with the suffix.
    const bool several = total > 1 && job->outdir.empty();
    if (open_output(*sink, &request, *chosen, opts->in, several, job->suffix, context,
                    opts->ask_names) != 0) {
        // A question for the output's name that a signal cut short.
        if (cancelled()) return stopped();
        return failed("its output cannot be opened", -1);
    }

    RunHooks run_hooks;
    run_hooks.progress = hooks.progress;
    run_hooks.cancelled = hooks.cancelled;
    const RunOutcome outcome = run(conversion, *sink, run_hooks);
    switch (outcome.status) {
        case RunOutcome::Status::written:
            break;
        case RunOutcome::Status::cancelled:
            return stopped();
        case RunOutcome::Status::write_failed: {
            const std::string why = errno_reason(outcome.error);
            // The leading line end moves the message off the unfinished progress line.
            context.error("\nWrite failure on line %d%s! Bailing out!", outcome.row, why.c_str());
            return failed(text_printf("write failure on row %d of %s%s", outcome.row,
                                      sink->name().c_str(), why.c_str()),
                          1);
        }
        case RunOutcome::Status::finish_failed: {
            const std::string why = errno_reason(outcome.error);
            context.error("\nWrite failure finishing %s%s! Bailing out!",
                          shown_name(sink->name()).c_str(), why.c_str());
            return failed("write failure finishing " + sink->name() + why, 1);
        }
    }
    // The line end closes the progress line, on the stream that has it.
    if (hooks.progress) std::fputc('\n', stderr);
    end->result = ChartEnd::Result::converted;
    end->output = sink->name();
    end->columns = plan.grid.ncols;
    end->rows = plan.grid.nrows;
    struct stat st;
    // Only the file the sink names is measured, and the size stays 0 when it cannot be read.
    if (stat(end->output.c_str(), &st) == 0) end->bytes = st.st_size;
    end->seconds = elapsed();
    return 0;
}

}  // namespace

// Charts are taken in order. A refused chart is remembered in result and the loop goes on: with
// the second of three refused, the third is still converted and the return is 1. A non-zero status
// from convert_chart ends the loop at once and is returned as it is.
int main_loop(ReprojJob* job, const ConversionHooks& hooks) {
    if (!job || !job->opts) return -1;
    if (job->num_inputs > 0 && !job->proj) return -1;
    plan_outputs(job);
    // Done once before the loop and kept in job->proj, so that the charts of the run share the
    // answer.
    if (format_of(*job).names_epsg && job->num_inputs > 0)
        find_output_epsg(job->proj, job_context(*job, hooks));
    // The smaller of the two counts, so that no index runs past inputs when num_inputs is larger.
    const int total = std::min(job->num_inputs, static_cast<int>(job->inputs.size()));
    int result = 0;  // 1 once a chart failed
    for (int i = 0; i < total; ++i) {
        // The ended hook is not called for charts that were never started; outputs already
        // finished stay.
        if (hooks.cancelled && hooks.cancelled()) return kLoopCancelled;
        ChartEnd end;
        int status = 0;
        if (!chart_up_to_date(*job, i, &end)) status = convert_chart(job, i, hooks, &end);
        // Called before the status is acted on, so the chart that ends a run is reported too.
        if (hooks.ended) hooks.ended(end);
        if (status != 0) return status;
        if (end.result == ChartEnd::Result::failed) result = 1;
    }
    return result;
}
