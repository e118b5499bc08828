// The conversion loop: every input chart of a job to its output, row by row,
// through the output's writer, with progress and cancel from the caller's
// hooks, and the memory check.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "output/naming.h"
#include "output/writer.h"
#include "reproject/reproject.h"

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

bool output_size_refused(const BSBhdr* in, const BSBhdr* out, const std::string& name) {
    if (!output_too_large(in, out)) return false;
    const double in_pixels = static_cast<double>(in->ncols) * in->nrows;
    const double out_pixels = static_cast<double>(out->ncols) * out->nrows;
    std::fprintf(stderr,
                 "Refusing %s: the output would be %d columns by %d rows, %.0f times the "
                 "chart's %d by %d pixels.\nIs the zone or projection far from the chart?\n",
                 name.c_str(), out->ncols, out->nrows, in_pixels > 0 ? out_pixels / in_pixels : 0.0,
                 in->ncols, in->nrows);
    return true;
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

}  // namespace

ConversionHooks console_hooks() {
    ConversionHooks hooks;
    hooks.progress = report_lines;
    return hooks;
}

int chkavailmem(double bytes) {
    long page = sysconf(_SC_PAGESIZE);
    long pages = sysconf(_SC_AVPHYS_PAGES);
    if (page <= 0 || pages <= 0) return 0;
    return static_cast<double>(page) * static_cast<double>(pages) > bytes ? 1 : 0;
}

void* gmalloc(void* buffer, size_t size) { return std::realloc(buffer, size); }

int main_loop(ReprojJob* job, const ConversionHooks& hooks) {
    if (!job || !job->opts || !job->image) return -1;
    if (job->num_inputs > 0 && !job->proj) return -1;
    JobOptions* opts = job->opts;
    BSB_set_fit_all(opts->fit_all);
    const int total = job->num_inputs;
    int result = 0;  // 1 once an input was skipped or refused
    for (int n = 1; n <= total && n <= static_cast<int>(job->inputs.size()); ++n) {
        const std::string& name = job->inputs[static_cast<size_t>(n - 1)];
        std::fprintf(stderr, "working on file %d of %d named %s\n", n, total, name.c_str());
        std::string resolved;
        if (!BSB_exist(name, &resolved)) {
            result = 1;
            continue;
        }
        if (BSB_open(resolved, job->image) != 0) {
            std::fprintf(stderr, "Failed to open file %s\n", resolved.c_str());
            result = 1;
            continue;
        }
        InputState held;
        held.image = job->image;
        held.job = job;
        if (!job->image->hdr->cut_note.empty()) {
            std::fprintf(stderr, "Refusing %s: %s\n", resolved.c_str(),
                         job->image->hdr->cut_note.c_str());
            result = 1;
            continue;
        }
        BSB_set_input_guard(resolved);
        job->in_hdr = job->image->hdr;
        BSB_report_index(job->in_hdr, stderr);
        BSB_report_fit(job->in_hdr, stderr);
        const int colour = get_reddest(job->image);

        held.out = job->out_hdr = mknew_BSBhdr(job->in_hdr, job->proj);
        if (!held.out) {
            std::fprintf(stderr, "Error getting output information.\n");
            return -1;
        }
        BSBhdr* out = held.out;
        if (output_size_refused(job->in_hdr, out, resolved)) {
            result = 1;
            continue;
        }
        set_one_row_per_entry(out);

        if (opts->compressed &&
            chkavailmem(static_cast<double>(job->image->width) * job->image->height * 0.5))
            opts->compressed = 0;
        out->compressed = job->in_hdr->compressed = opts->compressed;

        held.writer = make_output_writer(opts->out_type);
        if (!held.writer) {
            std::fprintf(stderr, "unknown output type '%c'\n", opts->out_type);
            return -1;
        }
        OutputRequest request;
        request.out = out;
        request.image = job->image;
        request.name = job->outname;
        request.input = resolved;
        request.several = total > 1;
        request.suffix = job->suffix;
        request.answers = opts->in;
        job->outname.clear();
        if (held.writer->open(request) != 0) return -1;

        const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
        held.conversion = std::make_unique<Conversion>(job->image, out);
        int row = 0;
        for (; row < out->nrows && !cancelled(); ++row) {
            if (hooks.progress) hooks.progress(row, out->nrows);
            do_row_proj(row, *held.conversion);
            addnonav(row, out->row_buf.data(), out->ncols, colour);
            if (held.writer->write_row(row, out->row_buf.data()) != 0) {
                std::fprintf(stderr, "\nWrite failure on line %d! Bailing out!\n", row);
                return 1;
            }
        }
        report_lines(row, out->nrows);
        // A cancelled output is dropped whole: a part of a chart is no chart.
        if (row < out->nrows) {
            held.writer->abandon();
            return kLoopCancelled;
        }

        if (held.writer->finish() != 0) {
            std::fprintf(stderr, "\nWrite failure finishing %s! Bailing out!\n",
                         held.writer->name().c_str());
            return 1;
        }
        if (hooks.finished) hooks.finished(held.writer->name(), out->ncols, out->nrows);
        std::printf("\n");
        std::fflush(stdout);
    }
    return result;
}
