// kapdump: shows what the reader makes of a KAP chart, and optionally writes
// its raster; lists the charts of a catalogue or a folder.
//   kapdump [--raw FILE] [--rotated FILE] [--load] [--fit-all | --fit best|all|header] CHART
//   kapdump CATALOGUE.BSB | FOLDER
// --raw writes the stored raster (raw_height rows of raw_width bytes; of a
// cut-short chart only the rows it holds whole), --rotated the chart as the
// rest of the program sees it (height rows of width bytes), --load only
// reads the whole raster into memory (for timing), --fit-all opens the chart
// with the least-squares grid over all REF points, --fit with the grid a
// conversion's --fit names (by default that of a conversion without one).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct ChartCloser {
    void operator()(BSBimage* image) const { BSB_close(image); }
};

void print_residual(FILE* out, const char* name, const GridResidual& r) {
    if (r.points == 0) {
        std::fprintf(out, "%s: none\n", name);
        return;
    }
    std::fprintf(out, "%s: worst %.3f px, mean %.3f px (worst %.2f m, mean %.2f m, %d points)\n",
                 name, r.worst_px, r.mean_px, r.worst_m, r.mean_m, r.points);
}

void print_chart_summary(FILE* out, const std::string& file, const BSBimage& image) {
    const Grid& g = image.grid;
    const GridSystem& s = g.system;
    const GridFitReport& f = image.fit;
    std::fprintf(out, "file: %s\n", file.c_str());
    std::fprintf(out, "version: %g\n", static_cast<double>(BSB_version(image)));
    std::fprintf(out, "depth: %d\n", BSB_depth(image));
    std::fprintf(out, "width: %d\n", image.width);
    std::fprintf(out, "height: %d\n", image.height);
    std::fprintf(out, "raw_width: %d\n", g.raw_width);
    std::fprintf(out, "raw_height: %d\n", g.raw_height);
    std::fprintf(out, "ost: %d\n", BSB_ost(image));
    std::fprintf(out, "skew_angle: %.10g\n", g.skewed ? g.skew_angle * 180.0 / M_PI : 0.0);
    std::fprintf(out, "ncolors: %d\n", image.ncolors);
    std::fprintf(out, "color_min: %d\n", image.color_min);
    std::fprintf(out, "color_max: %d\n", image.color_max);
    std::fprintf(out, "index_offset: %ld\n", BSB_index_offset(image));
    std::fprintf(out, "records: %zu\n", BSB_records(image).size());
    if (!image.georeferenced) {
        std::fprintf(out, "georef: none (%s)\n",
                     image.georef_error.empty() ? "no usable grid" : image.georef_error.c_str());
    } else {
        // The geo-referencing: projection description and pixel grid.
        std::fprintf(out, "projcode: %ld\nzone: %ld\nunits: %ld\ndatum: %ld\nparams:", s.projcode,
                     s.zone, s.units, s.datum);
        for (double p : s.params) std::fprintf(out, " %.17g", p);
        std::fprintf(out, "\nulx: %.6f\nuly: %.6f\nxsize: %.12g\nysize: %.12g\nncols: %d\nnrows: %d\n",
                     g.ulx, g.uly, g.xsize, g.ysize, g.ncols, g.nrows);
        // How far the two grids are from the REF points, whichever is in use.
        std::fprintf(out, "grid_fit: %s\n", f.grid_fit_all ? "all reference points" : "prescribed");
        print_residual(out, "residual_prescribed", f.prescribed_residual);
        if (f.all_refs_state == 1) {
            print_residual(out, "residual_all", f.all_refs_residual);
            std::fprintf(out, "angle_all: %.10g\n", f.all_refs_angle);
        } else if (f.all_refs_state == -1) {
            std::fprintf(out, "residual_all: none, the reference points lie on one line\n");
        } else if (f.all_refs_state == -2) {
            std::fprintf(out, "residual_all: none, no usable grid\n");
        } else {
            std::fprintf(out, "residual_all: none\n");
        }
    }
    for (size_t i = 0; i < image.red.size(); ++i)
        std::fprintf(out, "rgb: %zu %d %d %d\n", i, image.red[i], image.green[i], image.blue[i]);
    for (const std::string& line : BSB_records(image)) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::fprintf(out, "record: %s\n", text.c_str());
    }
}

// Rows of width bytes into path, each from row_of (nullptr: the row could
// not be read, which row_of has said).
bool write_rows(const std::string& path, int width, int rows,
                const std::function<const unsigned char*(int)>& row_of) {
    FilePtr out(std::fopen(path.c_str(), "wb"));
    if (!out) {
        std::fprintf(stderr, "kapdump: cannot create %s\n", path.c_str());
        return false;
    }
    for (int row = 0; row < rows; ++row) {
        const unsigned char* p = row_of(row);
        if (!p) return false;
        if (std::fwrite(p, 1, static_cast<size_t>(width), out.get()) != static_cast<size_t>(width)) {
            std::fprintf(stderr, "kapdump: write to %s failed\n", path.c_str());
            return false;
        }
    }
    if (std::fclose(out.release()) != 0) {
        std::fprintf(stderr, "kapdump: write to %s failed\n", path.c_str());
        return false;
    }
    return true;
}

bool write_stored_raster(const std::string& path, BSBimage* image) {
    const Grid& g = image->grid;
    std::vector<unsigned char> buf(static_cast<size_t>(g.raw_width) + 1);
    return write_rows(path, g.raw_width, BSB_rows_whole(*image), [&](int row) {
        const unsigned char* p = BSB_get_preread_row(row, buf.data(), image);
        if (!p) std::fprintf(stderr, "kapdump: stored row %d could not be read\n", row);
        return p;
    });
}

bool write_rotated_raster(const std::string& path, BSBimage* image) {
    std::vector<unsigned char> buf(static_cast<size_t>(image->width) + 1);
    return write_rows(path, image->width, image->height, [&](int row) -> const unsigned char* {
        std::fill(buf.begin(), buf.end(), 0);
        if (BSB_getrow(row, buf.data(), image) == 0) return buf.data();
        std::fprintf(stderr, "kapdump: row %d could not be read\n", row);
        return nullptr;
    });
}

int usage() {
    std::fprintf(stderr,
                 "usage: kapdump [--raw FILE] [--rotated FILE] [--load]\n"
                 "               [--fit-all | --fit best|all|header] CHART\n"
                 "       kapdump CATALOGUE.BSB | FOLDER\n");
    return 1;
}

// The charts a catalogue or folder stands for, one "chart:" line each; 1
// when one is missing.
int list_charts(const std::vector<ChartEntry>& entries) {
    int status = 0;
    for (const ChartEntry& entry : entries) {
        if (entry.failure.empty()) {
            std::printf("chart: %s\n", entry.path.c_str());
        } else {
            std::fflush(stdout);
            std::fprintf(stderr, "kapdump: %s\n", entry.failure.c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string raw_path, rotated_path, chart;
    bool load = false, fit_given = false;
    Context context;
    context.diagnostics = [](Severity, const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--raw" || arg == "--rotated") && i + 1 < argc) {
            (arg == "--raw" ? raw_path : rotated_path) = argv[++i];
        } else if (arg == "--load") {
            load = true;
        } else if (arg == "--fit-all") {
            fit_given = true;
            context.options.fit = GridFit::all;
        } else if (arg == "--fit" && i + 1 < argc) {
            GridFit fit = GridFit::best;
            if (!grid_fit_from_name(argv[++i], &fit)) return usage();
            fit_given = true;
            context.options.fit = fit;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (chart.empty()) {
            chart = arg;
        } else {
            return usage();
        }
    }
    if (chart.empty()) return usage();

    const std::vector<ChartEntry> entries = BSB_expand_input(chart);
    if (entries.size() != 1 || entries[0].path != chart || !entries[0].failure.empty()) {
        if (load || fit_given || !raw_path.empty() || !rotated_path.empty()) {
            std::fprintf(stderr, "kapdump: %s is a catalogue or a folder; the options need one chart\n",
                         chart.c_str());
            return 1;
        }
        return list_charts(entries);
    }

    std::string resolved;
    if (!BSB_exist(chart, &resolved, context)) return 1;
    // Only the least-squares grid needs the chart geo-referenced; without it
    // the rest is still shown.
    BSBimage image;
    if ((fit_given ? BSB_open(resolved, &image, context)
                   : BSB_open_raster(resolved, &image, context)) != 0)
        return 1;
    std::unique_ptr<BSBimage, ChartCloser> closer(&image);
    BSB_report_index(image, context);

    if (load && BSB_read_whole_file(&image) != 0) {
        std::fprintf(stderr, "kapdump: not enough memory for the whole raster\n");
        return 1;
    }
    print_chart_summary(stdout, resolved, image);
    std::fflush(stdout);
    const std::string& cut = BSB_cut_note(image);
    if (!raw_path.empty() && !write_stored_raster(raw_path, &image)) return 1;
    if (!cut.empty()) {
        // One line for the chart and what became of the rasters asked for.
        std::string line = "kapdump: " + resolved + ": " + cut;
        if (!raw_path.empty())
            line += "; its " + std::to_string(BSB_rows_whole(image)) + " whole rows are in " + raw_path;
        if (!rotated_path.empty()) line += "; --rotated needs every row, " + rotated_path + " not written";
        std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    if (!rotated_path.empty() && !write_rotated_raster(rotated_path, &image)) return 1;
    return 0;
}
