// The conversion loop: every input chart of a job to one output file, row by
// row, with progress, the cancel flag and the memory check.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "output/output.h"
#include "reproject/reproject.h"

namespace {

volatile int cancel_flag = 0;

// What one input holds; whatever is still held when the input ends early is
// released here.
struct InputState {
    BSBimage* image = nullptr;
    BSBhdr* out = nullptr;
    TIFF* tif = nullptr;
    ReprojJob* job = nullptr;

    ~InputState() {
        if (tif) TIFFClose(tif);
        if (out) {
            if (out->file) std::fclose(out->file);
            out->file = nullptr;
            BSBhdr_free(out);
        }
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

}  // namespace

void* cancel_repro(void* widget) {
    cancel_flag = 1;
    return widget;
}

int chkavailmem(double bytes) {
    long page = sysconf(_SC_PAGESIZE);
    long pages = sysconf(_SC_AVPHYS_PAGES);
    if (page <= 0 || pages <= 0) return 0;
    return static_cast<double>(page) * static_cast<double>(pages) > bytes ? 1 : 0;
}

void* gmalloc(void* buffer, size_t size) { return std::realloc(buffer, size); }

namespace {
void (*progress_hook)(double) = nullptr;
}

void set_progress_hook(void (*hook)(double fraction)) { progress_hook = hook; }

void progress_bar_update(double fraction) {
    if (progress_hook) progress_hook(fraction);
}

int main_loop(ReprojJob* job, int windowed) {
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

        out->outname = job->outname;
        job->outname.clear();

        long header_bytes = 0;
        switch (opts->out_type) {
        case 'B':
            if (total == 1) {
                if (get_BSB_outfile(out) != 0) return -1;
            } else {
                if (get_outfile_wsuffix(out, resolved, job->suffix, ".kap") != 0) return -1;
                if (open_BSB_outfile(out) != 0) return -1;
            }
            header_bytes = output_BSB_header(out);
            break;
        case 'T':
            if (total == 1) {
                while (get_tiff_outname(out, opts->in) != 0) {
                    // An ended answer stream will never give a name.
                    if (!opts->in || std::feof(opts->in) || std::ferror(opts->in)) {
                        std::fprintf(stderr, "No output file name for %s; giving up.\n",
                                     resolved.c_str());
                        return -1;
                    }
                    std::fprintf(stderr, "Error getting the name for some reason, try again.\n");
                }
            } else if (get_outfile_wsuffix(out, resolved, job->suffix, ".tif") != 0) {
                return -1;
            }
            held.tif = open_tiff_output(out);
            if (!held.tif) return -1;
            start_Tiff(held.tif, out, job->image);
            break;
        case 'r':
            if (get_BSB_outfile(out) != 0) return -1;
            break;
        default:
            std::fprintf(stderr, "unknown output type '%c'\n", opts->out_type);
            return -1;
        }

        int row = 0;
        for (; row < out->nrows && !cancel_flag; ++row) {
            if (!windowed)
                std::fprintf(stderr, "Lines completed: %d / %d\r", row, out->nrows);
            else if (row % 100 == 0)
                progress_bar_update(static_cast<double>(row) / out->nrows);
            do_row_proj(row, out, job->image);
            addnonav(row, out->row_buf.data(), out->ncols, colour);
            int failed = 0;
            if (opts->out_type == 'T')
                failed = TIFFWriteScanline(held.tif, out->row_buf.data(), static_cast<uint32_t>(row), 0) < 0;
            else if (opts->out_type == 'r')
                failed = std::fwrite(out->row_buf.data(), 1, static_cast<size_t>(out->ncols),
                                     out->file) != static_cast<size_t>(out->ncols);
            else
                failed = bsb_write_line(row, out) != 0;
            if (failed) {
                std::fprintf(stderr, "\nWrite failure on line %d! Bailing out!\n", row);
                return 1;
            }
        }
        std::fprintf(stderr, "Lines completed: %d / %d\r", row, out->nrows);

        // A cancelled output keeps what was written, under its final name.
        const std::string final_name = out->staged.name();
        int finished;
        if (opts->out_type == 'T') {
            finished = finish_tiff_output(held.tif, out);
            held.tif = nullptr;
        } else {
            if (opts->out_type == 'r')
                std::fprintf(stderr, "\noutput image size is %d columns by %d rows", out->ncols,
                             out->nrows);
            else if (!cancel_flag)
                write_strip_offsets(static_cast<int>(header_bytes), out->row_sizes, out->nrows,
                                    out->file);
            finished = BSB_finish_outfile(out);
        }
        if (finished != 0) {
            std::fprintf(stderr, "\nWrite failure finishing %s! Bailing out!\n",
                         final_name.c_str());
            return 1;
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    if (windowed) progress_bar_update(1.0);
    cancel_flag = 0;
    return result;
}
