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

#include "bsb/sources.h"
#include "driver/batch.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "output/sinks.h"
#include "output/tile_codec.h"
#include "reproject/conversion.h"
#include "reproject/coverage.h"
#include "reproject/memory_plan.h"
#include "reproject/raster_sink.h"
#include "reproject/raster_source.h"
#include "reproject/row_pipeline.h"
#include "reproject/tile_grid.h"

namespace {

struct PlannedChart {
    int index = 0;       // in the job's inputs
    std::string file;    // the chart file
    const SourceFormat* format = nullptr;
    TilePlan plan;
    int cache_rows = 0;  // the most of its stored rows the conversion holds
    ChartFacts facts;    // what the metadata says of it
};

ChartEnd chart_end(const ReprojJob& job, int index) {
    ChartEnd end;
    end.number = index + 1;
    end.total = job.num_inputs;
    end.chart = job.inputs[static_cast<size_t>(index)];
    return end;
}

int encoder_threads(const JobOptions& opts) { return opts.jobs > 0 ? opts.jobs : row_pipeline_cpus(); }

TileBlock block_of(const TilePlan& plan, int zmin) {
    TileBlock block;
    block.zmin = zmin;
    block.zmax = plan.zmax;
    block.col0 = plan.col0;
    block.row0 = plan.row0;
    block.width = plan.width;
    block.height = plan.height;
    return block;
}

// The memory the chart's tiles take, down to zoom 0 whatever the run's
// lowest level turns out to be; false with *why when that is too much.
bool plan_chart_memory(const RasterSource& source, const TileSetSink& set, int threads,
                       int row_workers, PlannedChart* planned, std::string* why) {
    const TilePlan& tiles = planned->plan;
    MemoryPlan plan;
    plan.add("the tiles", set.planned_bytes(block_of(tiles, 0), threads));
    // A grid whose rows alone are too many is not built to be sampled.
    const double rows = output_row_bytes(tiles.width) + static_cast<double>(tiles.height) * sizeof(double);
    if (rows + plan.bytes > kMemoryLimitBytes) {
        plan.add(text_printf("rows of %d pixels", tiles.width), rows);
    } else {
        const Grid out = tile_grid(tiles);
        plan_conversion(source, out, row_pipeline_workers(out, source.grid(), row_workers), &plan);
        planned->cache_rows = plan.cache_rows;
    }
    if (!plan.over()) return true;
    *why = plan.refusal();
    return false;
}

// Opens and plans one chart; false after its one-line refusal.
bool plan_chart(ReprojJob* job, int index, const Context& context, const TileSetSink& set,
                PlannedChart* planned, std::string* why) {
    const std::string& name = job->inputs[static_cast<size_t>(index)];
    std::string resolved;
    const SourceFormat* format = find_raster_source(name, &resolved, context);
    if (!format) {
        *why = "not found, or not a chart";
        return false;
    }
    std::unique_ptr<RasterSource> source = format->open(resolved, context, true);
    if (!source) {
        context.error("Failed to open file %s", shown_name(resolved).c_str());
        *why = "the chart cannot be read";
        return false;
    }
    bool ok = source->missing_rows().empty();
    if (!ok) *why = source->missing_rows();
    if (ok) ok = plan_chart_tiles(*source, job->opts->zoom_min, job->opts->zoom_max,
                                  &planned->plan, why);
    if (ok) ok = plan_chart_memory(*source, set, encoder_threads(*job->opts),
                                         context.options.row_workers, planned, why);
    planned->index = index;
    planned->file = resolved;
    planned->format = format;
    planned->facts = source->facts();
    if (!ok) context.error("Refusing %s: %s", shown_name(resolved).c_str(), why->c_str());
    return ok;
}

// plan_chart, whatever it throws turned into the chart's refusal.
bool plan_chart_caught(ReprojJob* job, int index, const Context& context, const TileSetSink& set,
                       PlannedChart* planned, std::string* why) {
    try {
        return plan_chart(job, index, context, set, planned, why);
    } catch (...) {
        *why = exception_text(std::current_exception());
        context.error("Failed to convert %s: %s",
                      shown_name(job->inputs[static_cast<size_t>(index)]).c_str(), why->c_str());
        return false;
    }
}

std::string degrees(double v) { return text_printf("%.6f", v); }

// The tile set's metadata (MBTiles 1.3): the union of the charts' extents,
// their zoom levels, and what their records say of them.
std::vector<std::pair<std::string, std::string>> metadata_of(
    const std::vector<PlannedChart>& charts, const std::string& file_name,
    const std::string& image_format) {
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
        const ChartFacts& f = c.facts;
        std::string about = f.name.empty() ? c.file : f.name;
        if (!f.number.empty()) about += " (chart " + f.number + ")";
        if (!f.edition.empty()) about += ", edition of " + f.edition;
        if (f.scale > 0.0) about += text_printf(", scale 1:%.0f", f.scale);
        description += (description.empty() ? "" : "; ") + about;
        if (!f.rights.empty() && attribution.find(f.rights) == std::string::npos)
            attribution += (attribution.empty() ? "" : " ") + f.rights;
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
        {"format", image_format},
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
// after saying why.
int tile_chart(ReprojJob* job, const PlannedChart& chart, int zmin, TileSetSink& set,
               const ConversionHooks& hooks, const Context& context, ChartEnd* end) {
    context.note("working on file %d of %d named %s", chart.index + 1, job->num_inputs,
                 shown_name(job->inputs[static_cast<size_t>(chart.index)]).c_str());
    std::unique_ptr<RasterSource> source = chart.format->open(chart.file, context, true);
    if (!source) {
        end->reason = "the chart cannot be read";
        return 1;
    }
    source->report(context);
    Conversion conversion(context, *source, tile_grid(chart.plan));
    conversion.cache_rows = chart.cache_rows;
    // Outside the chart's outline every pixel is transparent (index 0).
    conversion.clip = ChartCoverage::of_chart(*source, &context);
    conversion.stamp_colour = get_reddest(source->colours());
    std::unique_ptr<RasterSink> sink = set.chart(block_of(chart.plan, zmin), source->colours());
    SinkRequest request;
    request.grid = &conversion.out;
    request.source = source.get();
    request.name = set.name();
    request.input = chart.file;
    request.context = &context;
    if (sink->open(request) != SinkOpen::opened) {
        end->reason = "its tiles cannot be made";
        return 1;
    }
    const long long bytes_before = set.tile_bytes();
    RunHooks run_hooks;
    run_hooks.progress = hooks.progress;
    run_hooks.cancelled = hooks.cancelled;
    const RunOutcome outcome = run(conversion, *sink, run_hooks);
    const std::string failure = set.failure();
    if (outcome.status == RunOutcome::Status::cancelled && failure.empty()) {
        end->result = ChartEnd::Result::cancelled;
        end->reason = "cancelled";
        return kLoopCancelled;
    }
    if (!failure.empty() || outcome.status != RunOutcome::Status::written) {
        const std::string why = set.failure();
        end->reason = "its tiles could not be written" + (why.empty() ? "" : ": " + why);
        context.error("Failed to convert %s: %s", shown_name(chart.file).c_str(),
                      end->reason.c_str());
        return 1;
    }
    end->result = ChartEnd::Result::converted;
    end->output = set.name();
    end->bytes = set.tile_bytes() - bytes_before;  // what the chart's tiles added
    end->columns = conversion.out.ncols;
    end->rows = conversion.out.nrows;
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

int tiles_of_charts(ReprojJob* job, const ConversionHooks& hooks, const Context& context);

}  // namespace

int convert_to_tiles(ReprojJob* job, const ConversionHooks& hooks) {
    if (!job || !job->opts) return -1;
    const Context context = job_context(*job, hooks);
    // The tile set, and with it its temporary, is gone by the time an error
    // arrives here.
    try {
        return tiles_of_charts(job, hooks, context);
    } catch (...) {
        context.error("Failed to write %s: %s", shown_name(job->outname).c_str(),
                      exception_text(std::current_exception()).c_str());
        return 1;
    }
}

namespace {

int tiles_of_charts(ReprojJob* job, const ConversionHooks& hooks, const Context& context) {
    const JobOptions& opts = *job->opts;
    const SinkFormat* format = sink_format(opts.format);
    if (!format || !format->tiles()) return -1;
    const int total = std::min(job->num_inputs, static_cast<int>(job->inputs.size()));
    std::unique_ptr<TileSetSink> set_sink = format->make_tile_set();
    TileSetSink& set = *set_sink;

    // Every chart planned before anything is written.
    std::vector<PlannedChart> charts;
    int status = 0;
    for (int i = 0; i < total; ++i) {
        PlannedChart planned;
        std::string why;
        if (plan_chart_caught(job, i, context, set, &planned, &why)) {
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
        context.error("Refusing %s: the charts would make %.0f tiles (zoom %d to %d), more than "
                      "%.0f; give fewer zoom levels with -z.",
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
        context.note("skipped: %s is newer than its charts", shown_name(job->outname).c_str());
        return status;
    }
    // Smallest scale (largest SC) first: the larger scale is drawn last, on top.
    std::stable_sort(charts.begin(), charts.end(), [](const PlannedChart& a, const PlannedChart& b) {
        return a.facts.scale > b.facts.scale;
    });

    if (set.create(job->outname, opts.tile_format, encoder_threads(opts), job->outname_derived,
                   context) != 0)
        return 1;
    for (const PlannedChart& chart : charts) {
        if (hooks.cancelled && hooks.cancelled()) {
            set.abandon();
            return kLoopCancelled;
        }
        const auto start = std::chrono::steady_clock::now();
        ChartEnd end = chart_end(*job, chart.index);
        int result = 1;
        try {
            result = tile_chart(job, chart, zmin, set, hooks, context, &end);
        } catch (...) {
            end.reason = exception_text(std::current_exception());
            context.error("Failed to convert %s: %s", shown_name(chart.file).c_str(),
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
    if (set.finish(metadata_of(charts, job->outname, opts.tile_format)) != 0) return 1;
    std::vector<std::pair<int, long long>> levels;
    for (int z = 0; z < static_cast<int>(set.stored().size()); ++z) {
        if (set.stored()[static_cast<size_t>(z)] > 0)
            levels.emplace_back(z, set.stored()[static_cast<size_t>(z)]);
    }
    for (const auto& [z, stored] : levels) context.note("zoom %d: %lld tiles", z, stored);
    if (hooks.tiles_written) hooks.tiles_written(levels);
    return status;
}

}  // namespace
