// Map tiles: every chart of a job into one MBTiles file. The charts are
// planned first (zoom levels, extent, the tile count that the size guard
// checks before anything is written), then converted from the smallest scale
// to the largest, so a chart of larger scale is drawn over the others inside
// its own outline.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/batch.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "output/tile_set.h"
#include "output/writer.h"
#include "reproject/coverage.h"
#include "reproject/memory_plan.h"
#include "reproject/reproject.h"
#include "reproject/row_pipeline.h"
#include "reproject/tile_grid.h"

namespace {

struct PlannedChart {
    int index = 0;          // in the job's inputs
    std::string file;       // the chart file
    double scale = 0.0;     // KNP SC; 0 when the chart gives none
    TilePlan plan;
    int cache_rows = 0;     // the most of its stored rows the conversion holds
    std::string name, number, edition, rights;  // what the metadata says of it
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string record_value(const BSBhdr* hdr, const char* record, const char* field) {
    const std::string* rec = get_key_record(hdr->lines, record);
    std::string value;
    if (!rec || !get_key_value(*rec, field, 1, &value)) return "";
    return trimmed(value);
}

// The CRR record's text (the chart's rights), without its key and line end.
std::string rights_of(const BSBhdr* hdr) {
    const std::string* rec = get_key_record(hdr->lines, "CRR");
    return rec && rec->size() > 4 ? trimmed(rec->substr(4)) : "";
}

ChartEnd chart_end(const ReprojJob& job, int index) {
    ChartEnd end;
    end.number = index + 1;
    end.total = job.num_inputs;
    end.chart = job.inputs[static_cast<size_t>(index)];
    return end;
}

int encoder_threads(const JobOptions& opts) { return opts.jobs > 0 ? opts.jobs : row_pipeline_cpus(); }

// The memory the open chart's tiles take, down to zoom 0 whatever the run's
// lowest level turns out to be; false with *why when that is too much.
bool plan_chart_memory(ReprojJob* job, PlannedChart* planned, std::string* why) {
    const TilePlan& tiles = planned->plan;
    MemoryPlan plan;
    TileBlock block;
    block.zmin = 0;
    block.zmax = tiles.zmax;
    block.col0 = tiles.col0;
    block.row0 = tiles.row0;
    block.width = tiles.width;
    block.height = tiles.height;
    plan.add("the tiles", mbtiles_writer_planned_bytes(block, encoder_threads(*job->opts)));
    // A grid whose rows alone are too many is not built to be sampled.
    const double rows = output_row_bytes(tiles.width) + static_cast<double>(tiles.height) * sizeof(double);
    if (rows + plan.bytes > kMemoryLimitBytes) {
        plan.add(text_printf("rows of %d pixels", tiles.width), rows);
    } else {
        std::unique_ptr<BSBhdr, void (*)(BSBhdr*)> out(tile_grid_header(job->image->hdr, tiles),
                                                       BSBhdr_free);
        if (!out) {
            *why = "the output grid cannot be built";
            return false;
        }
        plan_conversion(job->image, out.get(), row_pipeline_workers(out.get(), job->image->hdr),
                        &plan);
        planned->cache_rows = plan.cache_rows;
    }
    if (!plan.over()) return true;
    *why = plan.refusal();
    return false;
}

// Opens and plans one chart; false after its one-line refusal.
bool plan_chart(ReprojJob* job, int index, PlannedChart* planned, std::string* why) {
    const std::string& name = job->inputs[static_cast<size_t>(index)];
    std::string resolved;
    if (!BSB_exist(name, &resolved)) {
        *why = "not found, or not a chart";
        return false;
    }
    if (BSB_open(resolved, job->image) != 0) {
        std::fprintf(stderr, "Failed to open file %s\n", shown_name(resolved).c_str());
        *why = "the chart cannot be read";
        return false;
    }
    const BSBhdr* hdr = job->image->hdr;
    bool ok = hdr->cut_note.empty();
    if (!ok) *why = hdr->cut_note;
    if (ok) ok = plan_chart_tiles(job->image, job->opts->zoom_min, job->opts->zoom_max,
                                  &planned->plan, why);
    if (ok) ok = plan_chart_memory(job, planned, why);
    planned->index = index;
    planned->file = resolved;
    planned->scale = bsb_read_double(record_value(hdr, "KNP", "SC").c_str());
    planned->name = record_value(hdr, "BSB", "NA");
    planned->number = record_value(hdr, "BSB", "NU");
    planned->edition = record_value(hdr, "CED", "ED");
    planned->rights = rights_of(hdr);
    BSB_close(job->image);
    if (!ok) std::fprintf(stderr, "Refusing %s: %s\n", shown_name(resolved).c_str(), why->c_str());
    return ok;
}

// plan_chart, whatever it throws turned into the chart's refusal.
bool plan_chart_caught(ReprojJob* job, int index, PlannedChart* planned, std::string* why) {
    try {
        return plan_chart(job, index, planned, why);
    } catch (...) {
        BSB_close(job->image);
        *why = exception_text(std::current_exception());
        std::fprintf(stderr, "Failed to convert %s: %s\n",
                     shown_name(job->inputs[static_cast<size_t>(index)]).c_str(), why->c_str());
        return false;
    }
}

std::string degrees(double v) { return text_printf("%.6f", v); }

// The tile set's metadata (MBTiles 1.3): the union of the charts' extents,
// their zoom levels, and what their records say of them.
std::vector<std::pair<std::string, std::string>> metadata_of(
    const std::vector<PlannedChart>& charts, const std::string& file_name, TileFormat format) {
    double west = 1e300, south = 1e300, east = -1e300, north = -1e300;
    int zmin = kMaxTileZoom, zmax = 0;
    std::string description, attribution;
    for (const PlannedChart& c : charts) {
        west = std::min(west, c.plan.west);
        east = std::max(east, c.plan.east);
        south = std::min(south, c.plan.south);
        north = std::max(north, c.plan.north);
        zmin = std::min(zmin, c.plan.zmin);
        zmax = std::max(zmax, c.plan.zmax);
        std::string about = c.name.empty() ? c.file : c.name;
        if (!c.number.empty()) about += " (chart " + c.number + ")";
        if (!c.edition.empty()) about += ", edition of " + c.edition;
        if (c.scale > 0.0) about += text_printf(", scale 1:%.0f", c.scale);
        description += (description.empty() ? "" : "; ") + about;
        if (!c.rights.empty() && attribution.find(c.rights) == std::string::npos)
            attribution += (attribution.empty() ? "" : " ") + c.rights;
    }
    // Longitudes past the 180th meridian are given as the bounds convention has them.
    if (east > 180.0) east -= 360.0;
    std::string name = file_name;
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    const double centre_lon = east >= west ? (west + east) / 2.0 : west;
    return {
        {"name", name},
        {"format", tile_format_name(format)},
        {"bounds", degrees(west) + "," + degrees(south) + "," + degrees(east) + "," + degrees(north)},
        {"center", degrees(centre_lon) + "," + degrees((south + north) / 2.0) + "," +
                       std::to_string(zmin)},
        {"minzoom", std::to_string(zmin)},
        {"maxzoom", std::to_string(zmax)},
        {"type", "overlay"},
        {"version", "1"},
        {"description", description},
        {"attribution", attribution},
    };
}

// Converts one planned chart into the tile set; 0, kLoopCancelled, or 1
// after a message.
int tile_chart(ReprojJob* job, const PlannedChart& chart, int zmin, TileSet& set,
               const ConversionHooks& hooks, ChartEnd* end) {
    note_printf("working on file %d of %d named %s\n", chart.index + 1, job->num_inputs,
                shown_name(job->inputs[static_cast<size_t>(chart.index)]).c_str());
    if (BSB_open(chart.file, job->image) != 0) {
        end->reason = "the chart cannot be read";
        return 1;
    }
    struct Held {
        explicit Held(BSBimage* i) : image(i) {}
        BSBimage* image;
        BSBhdr* out = nullptr;
        std::unique_ptr<Conversion> conversion;
        std::unique_ptr<OutputWriter> writer;
        ~Held() {
            writer.reset();
            conversion.reset();
            if (out) BSBhdr_free(out);
            BSB_close(image);
        }
    } held(job->image);
    if (!notes_quiet()) {
        BSB_report_index(job->image->hdr, stderr);
        BSB_report_fit(job->image->hdr, stderr);
    }
    held.out = tile_grid_header(job->image->hdr, chart.plan);
    if (!held.out) {
        std::fprintf(stderr, "Error getting output information.\n");
        end->reason = "the output grid cannot be built";
        return 1;
    }
    BSBhdr* out = held.out;
    const ChartCoverage coverage = ChartCoverage::of_chart(job->image);
    const int colour = get_reddest(job->image);
    TileBlock block;
    block.zmin = zmin;
    block.zmax = chart.plan.zmax;
    block.col0 = chart.plan.col0;
    block.row0 = chart.plan.row0;
    block.width = chart.plan.width;
    block.height = chart.plan.height;
    held.writer = make_mbtiles_writer(set, block);
    OutputRequest request;
    request.out = out;
    request.image = job->image;
    request.name = set.name();
    request.input = chart.file;
    if (held.writer->open(request) != 0) {
        end->reason = "its tiles cannot be made";
        return 1;
    }
    const long long bytes_before = set.tile_bytes();
    held.conversion = std::make_unique<Conversion>(job->image, out);
    held.conversion->cache_rows = chart.cache_rows;
    const auto cancelled = [&hooks] { return hooks.cancelled && hooks.cancelled(); };
    int row = 0;
    for (; row < out->nrows && !cancelled(); ++row) {
        if (hooks.progress) hooks.progress(row, out->nrows);
        do_row_proj(row, *held.conversion);
        addnonav(row, out->row_buf.data(), out->ncols, colour);
        // Outside the chart's outline every pixel is transparent (index 0).
        coverage.clip_row(out->col_index.data(), out->row_index.data(), out->ncols,
                          out->row_buf.data());
        if (held.writer->write_row(row, out->row_buf.data()) != 0) break;
    }
    if (hooks.progress) hooks.progress(row, out->nrows);
    const std::string failure = set.failure();
    if (row < out->nrows && failure.empty()) {
        held.writer->abandon();
        end->result = ChartEnd::Result::cancelled;
        end->reason = "cancelled";
        return kLoopCancelled;
    }
    if (!failure.empty() || held.writer->finish() != 0) {
        const std::string why = set.failure();
        end->reason = "its tiles could not be written" + (why.empty() ? "" : ": " + why);
        std::fprintf(stderr, "Failed to convert %s: %s\n", shown_name(chart.file).c_str(),
                     end->reason.c_str());
        return 1;
    }
    end->result = ChartEnd::Result::converted;
    end->output = set.name();
    end->bytes = set.tile_bytes() - bytes_before;  // what the chart's tiles added
    end->columns = out->ncols;
    end->rows = out->nrows;
    return 0;
}

bool newer_than_every_chart(const std::string& output, const std::vector<PlannedChart>& charts) {
    struct stat out;
    if (lstat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return false;
    for (const PlannedChart& c : charts) {
        struct stat chart;
        if (stat(c.file.c_str(), &chart) != 0) return false;
        if (out.st_mtim.tv_sec < chart.st_mtim.tv_sec ||
            (out.st_mtim.tv_sec == chart.st_mtim.tv_sec &&
             out.st_mtim.tv_nsec <= chart.st_mtim.tv_nsec))
            return false;
    }
    return true;
}

int tiles_of_charts(ReprojJob* job, const ConversionHooks& hooks);

}  // namespace

int convert_to_tiles(ReprojJob* job, const ConversionHooks& hooks) {
    if (!job || !job->opts || !job->image) return -1;
    // The tile set, and with it its temporary, is gone by the time an error
    // arrives here.
    try {
        return tiles_of_charts(job, hooks);
    } catch (...) {
        BSB_close(job->image);
        std::fprintf(stderr, "Failed to write %s: %s\n", shown_name(job->outname).c_str(),
                     exception_text(std::current_exception()).c_str());
        return 1;
    }
}

namespace {

int tiles_of_charts(ReprojJob* job, const ConversionHooks& hooks) {
    const JobOptions& opts = *job->opts;
    TileFormat format = TileFormat::png;
    tile_format_from_name(opts.tile_format, &format);
    const int total = std::min(job->num_inputs, static_cast<int>(job->inputs.size()));
    BSB_set_grid_fit(opts.grid_fit);

    // Every chart planned before anything is written.
    std::vector<PlannedChart> charts;
    int status = 0;
    for (int i = 0; i < total; ++i) {
        PlannedChart planned;
        std::string why;
        if (plan_chart_caught(job, i, &planned, &why)) {
            charts.push_back(std::move(planned));
            continue;
        }
        ChartEnd end = chart_end(*job, i);
        end.reason = why;
        if (hooks.ended) hooks.ended(end);
        status = 1;
    }
    if (charts.empty()) return 1;
    // Asked-for levels hold for every chart; else each chart's own highest
    // level, all down to the lowest any needs.
    int zmin = kMaxTileZoom;
    double tiles = 0.0;
    for (const PlannedChart& c : charts) zmin = std::min(zmin, c.plan.zmin);
    for (PlannedChart& c : charts) {
        c.plan.zmin = zmin;
        c.plan.tiles = count_tiles(c.plan);
        tiles += static_cast<double>(c.plan.tiles);
    }
    if (tiles > kMaxTiles) {
        std::fprintf(stderr,
                     "Refusing %s: the charts would make %.0f tiles (zoom %d to %d), more than "
                     "%.0f; give fewer zoom levels with -z.\n",
                     shown_name(job->outname).c_str(), tiles, zmin,
                     std::max_element(charts.begin(), charts.end(),
                                      [](const PlannedChart& a, const PlannedChart& b) {
                                          return a.plan.zmax < b.plan.zmax;
                                      })->plan.zmax,
                     kMaxTiles);
        return 1;
    }
    // As for the other formats, only a batch into a folder skips.
    if (!job->outdir.empty() && !opts.force && newer_than_every_chart(job->outname, charts)) {
        note_printf("skipped: %s is newer than its charts\n", shown_name(job->outname).c_str());
        return status;
    }
    // Smallest scale (largest SC) first: the larger scale is drawn last, on top.
    std::stable_sort(charts.begin(), charts.end(), [](const PlannedChart& a, const PlannedChart& b) {
        return a.scale > b.scale;
    });

    TileSet set;
    const OutputNaming naming =
        job->outname_derived ? OutputNaming::derived : OutputNaming::given;
    if (set.create(job->outname, format, encoder_threads(opts), naming) != 0) return 1;
    for (const PlannedChart& chart : charts) {
        if (hooks.cancelled && hooks.cancelled()) {
            set.abandon();
            return kLoopCancelled;
        }
        const auto start = std::chrono::steady_clock::now();
        ChartEnd end = chart_end(*job, chart.index);
        int result = 1;
        try {
            result = tile_chart(job, chart, zmin, set, hooks, &end);
        } catch (...) {
            end.reason = exception_text(std::current_exception());
            std::fprintf(stderr, "Failed to convert %s: %s\n", shown_name(chart.file).c_str(),
                         end.reason.c_str());
        }
        end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (hooks.ended) hooks.ended(end);
        // A chart that fails now (its planning passed) ends the whole set:
        // a tile file missing a chart it was asked for is not a result.
        if (result != 0) {
            set.abandon();
            return result;
        }
    }
    if (set.finish(metadata_of(charts, job->outname, format)) != 0) return 1;
    std::vector<std::pair<int, long long>> levels;
    for (int z = 0; z < static_cast<int>(set.stored().size()); ++z) {
        if (set.stored()[static_cast<size_t>(z)] > 0)
            levels.emplace_back(z, set.stored()[static_cast<size_t>(z)]);
    }
    for (const auto& [z, stored] : levels) note_printf("zoom %d: %lld tiles\n", z, stored);
    if (hooks.tiles_written) hooks.tiles_written(levels);
    return status;
}

}  // namespace
