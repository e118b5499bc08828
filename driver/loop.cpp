// The conversion loop: every input chart of a job to its output, row by row,
// through the output's writer, with progress and cancel from the caller's
// hooks, and the memory check.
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

#include "bsb/bsb.h"
#include "driver/batch.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "output/naming.h"
#include "output/writer.h"
#include "reproject/coverage.h"
#include "reproject/extent.h"
#include "reproject/memory_plan.h"
#include "reproject/palette.h"
#include "reproject/reproject.h"
#include "reproject/row_pipeline.h"

namespace {

// What one input holds; whatever is still held when the input ends early is
// released here, an unfinished output first.
struct InputState {
    BSBimage* image = nullptr;
    BSBhdr* out = nullptr;
    std::unique_ptr<OutputWriter> writer;
    std::unique_ptr<Conversion> conversion;
    ReprojJob* job = nullptr;

    ~InputState() {
        writer.reset();
        conversion.reset();
        if (out) BSBhdr_free(out);
        if (image && image->hdr) BSB_close(image);
        BSB_set_input_guard("");
        if (job) {
            job->out_hdr = nullptr;
            job->in_hdr = nullptr;
        }
    }
};


// Why the output of in is refused for its size; "" when it is not.
std::string output_size_refusal(const BSBhdr* in, const BSBhdr* out) {
    if (!output_too_large(in, out)) return "";
    const double in_pixels = static_cast<double>(in->ncols) * in->nrows;
    const double out_pixels = static_cast<double>(out->ncols) * out->nrows;
    return text_printf("the output would be %d columns by %d rows, %.0f times the chart's %d by %d "
                   "pixels",
                   out->ncols, out->nrows, in_pixels > 0 ? out_pixels / in_pixels : 0.0,
                   in->ncols, in->nrows);
}

// The row index has one entry per row, whatever the input's OST said.
void set_one_row_per_entry(BSBhdr* out) {
    for (std::string& rec : out->lines) {
        if (rec.compare(0, 4, "OST/") != 0) continue;
        if (std::atoi(rec.c_str() + 4) != 1) rec = "OST/1\r\n";
    }
}

void report_lines(int done, int rows) {
    std::fprintf(stderr, "Lines completed: %d / %d\r", done, rows);
}

// ": No space left on device" for a failed write that set errno; "" when
// it did not.
std::string errno_reason(int error) {
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

bool newer(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec != b.st_mtim.tv_sec ? a.st_mtim.tv_sec > b.st_mtim.tv_sec
                                                : a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

}  // namespace

ConversionHooks console_hooks() {
    ConversionHooks hooks;
    hooks.progress = report_lines;
    hooks.ended = [](const ChartEnd& end) {
        if (end.result == ChartEnd::Result::skipped)
            std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
    };
    return hooks;
}

ConversionHooks log_hooks() {
    ConversionHooks hooks;
    hooks.ended = [](const ChartEnd& end) {
        std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
    };
    return hooks;
}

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

int chkavailmem(double bytes) {
    long page = sysconf(_SC_PAGESIZE);
    long pages = sysconf(_SC_AVPHYS_PAGES);
    if (page <= 0 || pages <= 0) return 0;
    return static_cast<double>(page) * static_cast<double>(pages) > bytes ? 1 : 0;
}

void* gmalloc(void* buffer, size_t size) { return std::realloc(buffer, size); }

void plan_outputs(ReprojJob* job) {
    job->planned.clear();
    if (job->outdir.empty()) return;
    const char* extension = output_extension(job->opts->out_type);
    std::map<std::string, int> first;
    for (int i = 0; i < static_cast<int>(job->inputs.size()); ++i) {
        PlannedOutput p;
        p.chart = BSB_chart_file(job->inputs[static_cast<size_t>(i)]);
        if (!p.chart.empty()) {
            p.name = get_outfile_in_dir(job->outdir, p.chart, extension);
            p.same_as = first.emplace(p.name, i).first->second;
            if (p.same_as == i) p.same_as = -1;
        }
        job->planned.push_back(std::move(p));
    }
}

bool chart_up_to_date(const ReprojJob& job, int index, ChartEnd* end) {
    if (job.opts->force || static_cast<size_t>(index) >= job.planned.size()) return false;
    const PlannedOutput& p = job.planned[static_cast<size_t>(index)];
    struct stat chart, out;
    if (p.name.empty() || p.same_as >= 0 || stat(p.chart.c_str(), &chart) != 0) return false;
    // A link there is not the output but something to refuse.
    for (const std::string& file : output_files(job.opts->out_type, p.name)) {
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

int convert_chart(ReprojJob* job, int index, const ConversionHooks& hooks, ChartEnd* end) {
    const auto start = std::chrono::steady_clock::now();
    // Whatever is thrown fails this chart alone: its output, temporary and
    // all, is gone by the time the error arrives here.
    try {
        return convert_chart_rows(job, index, hooks, end);
    } catch (...) {
        const std::string why = exception_text(std::current_exception());
        const std::string& name = job->inputs[static_cast<size_t>(index)];
        std::fprintf(stderr, "Failed to convert %s: %s\n", shown_name(name).c_str(), why.c_str());
        *end = ChartEnd{};
        end->number = index + 1;
        end->total = job->num_inputs;
        end->chart = name;
        end->reason = why;
        end->seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return 0;
    }
}

namespace {

int convert_chart_rows(ReprojJob* job, int index, const ConversionHooks& hooks, ChartEnd* end) {
    const auto start = std::chrono::steady_clock::now();
    JobOptions* opts = job->opts;
    const int total = job->num_inputs;
    const std::string& name = job->inputs[static_cast<size_t>(index)];
    *end = ChartEnd{};
    end->number = index + 1;
    end->total = total;
    end->chart = name;
    const auto elapsed = [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const auto failed = [&](const std::string& reason, int status) {
        end->reason = reason;
        end->seconds = elapsed();
        return status;
    };

    note_printf("working on file %d of %d named %s\n", index + 1, total, shown_name(name).c_str());
    std::string resolved;
    if (!BSB_exist(name, &resolved)) return failed("not found, or not a chart", 0);
    if (BSB_open(resolved, job->image) != 0) {
        std::fprintf(stderr, "Failed to open file %s\n", shown_name(resolved).c_str());
        return failed("the chart cannot be read", 0);
    }
    InputState held;
    held.image = job->image;
    held.job = job;
    const BSBhdr* chart = job->image->hdr;
    if (!chart->cut_note.empty()) {
        std::fprintf(stderr, "Refusing %s: %s\n", shown_name(resolved).c_str(),
                     chart->cut_note.c_str());
        return failed(chart->cut_note, 0);
    }
    std::string outname = job->outname;
    bool derived = job->outname_derived;
    if (!job->outdir.empty() && static_cast<size_t>(index) < job->planned.size()) {
        const PlannedOutput& p = job->planned[static_cast<size_t>(index)];
        if (p.same_as >= 0) {
            const std::string reason = "its output " + p.name + " is also the output of " +
                                       job->inputs[static_cast<size_t>(p.same_as)];
            std::fprintf(stderr, "Refusing %s: %s\n", shown_name(resolved).c_str(),
                         shown_name(reason).c_str());
            return failed(reason, 0);
        }
        outname = p.name;
        derived = true;
    }
    BSB_set_input_guard(resolved);
    job->in_hdr = job->image->hdr;
    // Warnings, not errors: -q leaves them out.
    if (!notes_quiet()) {
        BSB_report_index(job->in_hdr, stderr);
        BSB_report_fit(job->in_hdr, stderr);
    }

    held.out = job->out_hdr = mknew_BSBhdr(job->in_hdr, job->proj);
    if (!held.out) {
        std::fprintf(stderr, "Error getting output information.\n");
        return failed("the output grid cannot be built", -1);
    }
    BSBhdr* out = held.out;
    const std::string refusal = output_size_refusal(job->in_hdr, out);
    if (!refusal.empty()) {
        std::fprintf(stderr, "Refusing %s: %s.\nIs the zone or projection far from the chart?\n",
                     shown_name(resolved).c_str(), refusal.c_str());
        return failed(refusal, 0);
    }
    const std::string empty = output_chart_refusal(job->in_hdr, out);
    if (!empty.empty()) {
        std::fprintf(stderr, "Refusing %s: %s\n", shown_name(resolved).c_str(), empty.c_str());
        return failed(empty, 0);
    }
    set_one_row_per_entry(out);

    if (opts->compressed &&
        chkavailmem(static_cast<double>(job->image->width) * job->image->height * 0.5))
        opts->compressed = 0;
    out->compressed = job->in_hdr->compressed = opts->compressed;

    // Every buffer the conversion takes is known before the first is.
    MemoryPlan plan;
    plan_conversion(job->image, out, row_pipeline_workers(out, job->in_hdr), &plan);
    plan.add("the output's writer", output_writer_planned_bytes(opts->out_type, *out));
    if (plan.over()) {
        const std::string refusal = plan.refusal();
        std::fprintf(stderr, "Refusing %s: %s.\n", resolved.c_str(), refusal.c_str());
        return failed(refusal, 0);
    }

    held.writer = make_output_writer(opts->out_type);
    if (!held.writer) {
        std::fprintf(stderr, "unknown output type '%c'\n", opts->out_type);
        return failed(text_printf("unknown output type '%c'", opts->out_type), -1);
    }
    // The stamp's colour and place belong to the output grid and palettes.
    const int colour = out->stamp_colour;
    const StampPlace place = stamp_place(job->image, out);
    // The writers' colour map is the output's RGB palette.
    const BSBimage palette = output_palette_image(*out);
    OutputRequest request;
    request.out = out;
    request.image = &palette;
    request.name = outname;
    request.derived_name = derived;
    request.input = resolved;
    // Outputs in outdir are named here; beside the charts, by the writer.
    request.several = total > 1 && job->outdir.empty();
    request.suffix = job->suffix;
    request.answers = opts->in;
    request.epsg = job->proj->epsg;
    request.epsg_system = job->proj->epsg_system;
    // -k: outside the chart's outline, the index positions outside the
    // raster have (0).
    std::optional<ChartCoverage> coverage;
    if (opts->clip) {
        coverage = ChartCoverage::of_chart(job->image);
        request.nodata = 0;
    }
    job->outname.clear();
    job->outname_derived = false;
    const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
    const auto stopped = [&] {
        failed("cancelled", kLoopCancelled);
        end->result = ChartEnd::Result::cancelled;
        return kLoopCancelled;
    };
    if (held.writer->open(request) != 0) {
        // A question for the output's name that a signal cut short.
        if (cancelled()) return stopped();
        return failed("its output cannot be opened", -1);
    }

    held.conversion = std::make_unique<Conversion>(job->image, out);
    held.conversion->cache_rows = plan.cache_rows;
    int row = 0;
    for (; row < out->nrows && !cancelled(); ++row) {
        if (hooks.progress) hooks.progress(row, out->nrows);
        do_row_proj(row, *held.conversion);
        addnonav_at(row, out->row_buf.data(), out->ncols, colour, place);
        if (coverage)
            coverage->clip_row(out->col_index.data(), out->row_index.data(), out->ncols,
                               out->row_buf.data());
        errno = 0;
        if (held.writer->write_row(row, out->row_buf.data()) != 0) {
            const std::string why = errno_reason(errno);
            std::fprintf(stderr, "\nWrite failure on line %d%s! Bailing out!\n", row,
                         why.c_str());
            return failed(text_printf("write failure on row %d of %s%s", row,
                                      held.writer->name().c_str(), why.c_str()),
                          1);
        }
    }
    if (hooks.progress) hooks.progress(row, out->nrows);
    // A cancelled output is dropped whole: a part of a chart is no chart.
    if (row < out->nrows) {
        held.writer->abandon();
        return stopped();
    }

    errno = 0;
    if (held.writer->finish() != 0) {
        const std::string why = errno_reason(errno);
        std::fprintf(stderr, "\nWrite failure finishing %s%s! Bailing out!\n",
                     shown_name(held.writer->name()).c_str(), why.c_str());
        return failed("write failure finishing " + held.writer->name() + why, 1);
    }
    // The line end closes the progress line, on the stream that has it.
    if (hooks.progress) std::fputc('\n', stderr);
    end->result = ChartEnd::Result::converted;
    end->output = held.writer->name();
    end->columns = out->ncols;
    end->rows = out->nrows;
    struct stat st;
    if (stat(end->output.c_str(), &st) == 0) end->bytes = st.st_size;
    end->seconds = elapsed();
    return 0;
}

}  // namespace

int main_loop(ReprojJob* job, const ConversionHooks& hooks) {
    if (!job || !job->opts || !job->image) return -1;
    if (job->num_inputs > 0 && !job->proj) return -1;
    BSB_set_grid_fit(job->opts->grid_fit);
    plan_outputs(job);
    if (job->opts->out_type == 'T' && job->num_inputs > 0) find_output_epsg(job->proj);
    const int total = std::min(job->num_inputs, static_cast<int>(job->inputs.size()));
    int result = 0;  // 1 once a chart failed
    for (int i = 0; i < total; ++i) {
        if (hooks.cancelled && hooks.cancelled()) return kLoopCancelled;
        ChartEnd end;
        int status = 0;
        if (!chart_up_to_date(*job, i, &end)) status = convert_chart(job, i, hooks, &end);
        if (hooks.ended) hooks.ended(end);
        if (status != 0) return status;
        if (end.result == ChartEnd::Result::failed) result = 1;
    }
    return result;
}
