// vorenza.convert(...): the command line's conversion of a chart (or of
// charts into one tile set), through the same loop, with the GIL released.
#include <dlfcn.h>

#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/sources.h"
#include "driver/driver.h"
#include "gctp/text.h"
#include "output/sinks.h"
#include "output/tile_codec.h"
#include "python/bridge.h"
#include "reproject/tile_grid.h"

namespace vorenza_python {

// Runs a conversion for Python in three stages. convert() first checks the keywords and copies
// them into C++ values while it holds the GIL, then releases it to resolve the output system,
// expand the inputs and run the conversion loop, and at last takes it back to raise an exception
// or build the result. During the run the hooks lead back here: LiveLines retakes the GIL to
// deliver each line and to look for signals, and a Python exception it catches is kept, stops the
// run and is raised at the end.
std::string resolver_program() {
    Dl_info info{};
    // Looks up which loaded file holds this very function, which is the extension module itself;
    // the companion program is then sought from that file's directory.
    if (dladdr(reinterpret_cast<void*>(&resolver_program), &info) == 0 || !info.dli_fname)
        return "";
    std::string dir = info.dli_fname;
    const size_t slash = dir.rfind('/');
    // "/opt/app/vorenza.so" gives "/opt/app"; a name without a slash gives the current directory.
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return companion_program_in(dir, "vorenza-resolve", VORENZA_LIBEXEC_FROM_PYTHON);
}

namespace {

// How often a running conversion looks for Ctrl+C and a failed callback.
constexpr auto kSignalCheck = std::chrono::milliseconds(100);

// One call's lines handed to Python as they come, the first error kept; a
// Python exception (from the callback, or Ctrl+C) stops the run.
struct LiveLines {
    py::object target;
    SaidLines said;
    // Guards raised and checked. stop is atomic instead, so cancelled() can test it without a
    // lock.
    std::mutex mutex;
    // Holds references to Python objects, so it is filled, moved and dropped with the GIL held.
    std::optional<py::error_already_set> raised;
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point checked;  // never yet

    void say(Severity severity, const std::string& line) {
        // Stored before the callback runs, so the first error is known even if the callback
        // raises. Lines that come after a failed callback, until the run stops, are still
        // delivered.
        said.add(severity, line);
        py::gil_scoped_acquire locked;
        try {
            deliver(target, severity, line);
        } catch (py::error_already_set& e) {
            keep(std::move(e));
        }
    }
    void keep(py::error_already_set&& e) {
        std::lock_guard<std::mutex> lock(mutex);
        // The first exception wins; a later one stays with the caller, which drops it while
        // holding the GIL.
        if (!raised) raised.emplace(std::move(e));
        stop = true;
    }
    bool cancelled() {
        if (stop) return true;
        std::unique_lock<std::mutex> lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        // Limits how often the GIL is asked for: 40 ms after a check this returns false at once,
        // 120 ms after it looks again. checked is set before the unlock, so other threads calling
        // meanwhile do not queue up as well.
        if (now - checked < kSignalCheck) return false;
        checked = now;
        // The mutex must go before the GIL is awaited. say() calls keep() with the GIL held and
        // waits there for this mutex; holding one while waiting for the other would lock both
        // threads up for good.
        lock.unlock();
        py::gil_scoped_acquire locked;
        if (PyErr_CheckSignals() != 0) keep(py::error_already_set());
        return stop;
    }
};

int zoom_level(const py::handle& value) {
    // In Python bool is a subclass of int, so True would otherwise pass as level 1.
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
        throw py::type_error("zoom levels are integers");
    const long level = value.cast<long>();
    if (level < 0 || level > kMaxTileZoom)
        throw py::value_error(text_printf("zoom levels go from 0 to %d", kMaxTileZoom));
    return static_cast<int>(level);
}

// zoom=N or zoom=(MIN, MAX) into the job's levels.
void read_zoom(const py::object& zoom, JobOptions* opts) {
    if (zoom.is_none()) return;
    if (py::isinstance<py::int_>(zoom)) {
        opts->zoom_min = opts->zoom_max = zoom_level(zoom);
        return;
    }
    // A str is a sequence too: "12" has length 2 and would be taken for a pair without its own
    // test.
    if (!py::isinstance<py::sequence>(zoom) || py::isinstance<py::str>(zoom) ||
        py::len(zoom) != 2)
        throw py::type_error("zoom is a level or a (MIN, MAX) pair");
    const py::sequence pair = zoom;
    opts->zoom_min = zoom_level(pair[0]);
    opts->zoom_max = zoom_level(pair[1]);
    if (opts->zoom_min > opts->zoom_max)
        throw py::value_error("zoom (MIN, MAX): MIN is above MAX");
}

std::vector<std::string> input_names(const py::object& path) {
    std::vector<std::string> names;
    // A single path is recognised first, because a str can be iterated as well: "a.kap" would
    // become five names of one character. Anything else is walked as an iterable of paths.
    if (py::isinstance<py::str>(path) || py::isinstance<py::bytes>(path) ||
        py::hasattr(path, "__fspath__")) {
        names.push_back(path_text(path));
    } else {
        for (const py::handle item : path)
            names.push_back(path_text(py::reinterpret_borrow<py::object>(item)));
    }
    if (names.empty()) throw py::value_error("no chart given");
    return names;
}

py::dict convert(const py::object& path, const py::object& out, const py::object& system,
                 const std::string& format_name, const std::string& fit,
                 const std::string& dateline, bool clip, bool quiet, bool debug,
                 bool compressed, const py::object& zoom, const std::string& tile_format,
                 const py::object& pixel_size, const py::object& diagnostics) {
    const SinkFormat* format = sink_format(format_name);
    if (!format) {
        std::string names;
        for (const SinkFormat& f : sink_formats())
            names += std::string(names.empty() ? "" : ", ") + f.name;
        throw py::value_error("Unknown output format '" + format_name + "': give " + names + ".");
    }
    const bool tiles = format->tiles();
    JobOptions opts;
    opts.format = format->name;
    opts.in = nullptr;
    opts.ask_names = false;
    opts.resolver = resolver_program();
    opts.grid_fit = grid_fit_of(fit);
    opts.dateline = dateline_of(dateline);
    opts.clip = clip;
    opts.quiet = quiet;
    opts.debug = debug ? 1 : 0;
    opts.compressed = compressed ? 1 : 0;
    if (!pixel_size.is_none()) {
        opts.pixel_size = pixel_size.cast<double>();
        // Written as a negated range so that NaN, which fails every comparison, is refused along
        // with zero, negative and infinite sizes.
        if (!(opts.pixel_size > 0.0 && opts.pixel_size < 1e12))
            throw py::value_error("pixel_size is a positive size in the output's units");
    }
    if (tiles) {
        read_zoom(zoom, &opts);
        // Only receives the parsed value to prove the name valid; the options carry the name
        // itself.
        TileFormat images;
        if (!tile_format_from_name(tile_format, &images))
            throw py::value_error("Invalid tile format '" + tile_format + "': give png or webp.");
        opts.tile_format = tile_format;
        if (!system.is_none())
            throw py::value_error("Map tiles are drawn in Web Mercator: system does not apply "
                                  "to them.");
    } else {
        // An explicit tile_format="png" equals the default and so is accepted for other formats.
        // The default in add_convert() must stay the same as this text.
        if (!zoom.is_none() || tile_format != "png")
            throw py::value_error("zoom and tile_format are for map tiles (format=\"mbtiles\").");
        if (system.is_none())
            throw py::type_error("convert() needs the output system (system=\"EPSG:n\", a PROJ "
                                 "string or WKT)");
    }
    const std::vector<std::string> names = input_names(path);
    const std::string outname = path_text(out);
    if (outname.empty()) throw py::value_error("no output name given");
    if (tiles && !tile_format_of_file(outname))
        throw py::value_error("Map tiles go into " + tile_format_list() +
                              " files, named with that extension: " + shown_name(outname));
    const std::string system_text = system.is_none() ? "" : std::string(py::str(system));

    LiveLines live;
    live.target = diagnostics_target(diagnostics);
    ConversionHooks hooks;
    // The hooks refer to live, ends and levels by reference, so these must outlast the run.
    hooks.diagnostics = [&live](Severity severity, const std::string& line) {
        live.say(severity, line);
    };
    hooks.cancelled = [&live] { return live.cancelled(); };
    std::vector<ChartEnd> ends;
    hooks.ended = [&ends](const ChartEnd& end) { ends.push_back(end); };
    std::vector<std::pair<int, long long>> levels;
    hooks.tiles_written = [&levels](const std::vector<std::pair<int, long long>>& l) {
        levels = l;
    };

    ReprojJob job;
    job.opts = &opts;
    job.outname = outname;
    ProjInfo proj;
    int status = 0;
    std::string refusal, refused_name;
    {
        // Up to the end of this block Python objects may be touched only through live, which takes
        // the GIL itself. That is why paths and system were turned into strings before, and why a
        // refusal is noted here and raised after the block.
        py::gil_scoped_release unlocked;
        const Context context = job_context(job, hooks);
        // In the command line's order: the system, the charts named, the
        // first of them found.
        if (tiles) {
            proj = map_tile_system();
        } else {
            const std::string resolver = resolver_program();
            status = output_system_from(system_text, &proj, context, resolver);
            if (status == 0 && format->names_epsg) find_output_epsg(&proj, context, resolver);
        }
        // Catalogues and folders stand for the charts they hold.
        for (size_t i = 0; i < names.size() && status == 0; ++i) {
            for (ChartEntry& entry : BSB_expand_input(names[i])) {
                if (!entry.failure.empty()) {
                    // Only the first failure becomes the exception, but the loop goes on, so each
                    // failed entry is reported as an error line.
                    if (refusal.empty()) {
                        refusal = shown_name(entry.failure);
                        refused_name = entry.path;
                    }
                    context.error("%s", shown_name(entry.failure).c_str());
                } else {
                    job.inputs.push_back(std::move(entry.path));
                }
            }
        }
        job.num_inputs = static_cast<int>(job.inputs.size());
        // Counted after expansion, so a single folder that holds two charts is refused as well.
        if (status == 0 && refusal.empty() && !tiles && job.num_inputs > 1)
            refusal = "Multiple input files and only one output file.";
        if (status == 0 && refusal.empty()) {
            std::string file;
            if (!find_raster_source(job.inputs[0], &file, context)) {
                refused_name = job.inputs[0];
                // An existing file is refused as not being a chart; otherwise the first error said
                // is used, and the general line only when nothing was said.
                refusal = !raster_source_file(refused_name).empty()
                              ? not_a_chart_line(refused_name)
                              : live.said.first_error();
                if (refusal.empty())
                    refusal = "not found, or not a chart: " + shown_name(refused_name);
            }
        }
        if (status == 0 && refusal.empty()) {
            job.proj = &proj;
            status = tiles ? convert_to_tiles(&job, hooks) : main_loop(&job, hooks);
        }
    }
    // Comes before the other outcomes: a stopped run may also report a failure, which would hide
    // the KeyboardInterrupt or the callback's own exception. It is raised even if the conversion
    // finished.
    if (live.raised) {
        py::error_already_set e = std::move(*live.raised);
        live.raised.reset();
        throw e;
    }
    if (!refusal.empty()) raise_refusal(refusal, refused_name);
    const ChartEnd* failed = nullptr;
    // Keeps the first chart that was not converted. One such chart raises below even when status
    // is 0, so a tile set with a failed chart does not return normally.
    for (const ChartEnd& end : ends)
        if (end.result != ChartEnd::Result::converted && !failed) failed = &end;
    if (status != 0 || failed) {
        std::string why = live.said.first_error();
        if (why.empty() && failed) why = chart_end_line(*failed);
        if (why.empty()) why = "the conversion failed";
        raise_refusal(why, failed ? failed->chart : names.front());
    }
    py::dict result;
    // For a single chart the name comes from the chart's end record, not from the out argument,
    // unless no end was recorded.
    result["path"] = tiles ? outname : (ends.empty() ? outname : ends.back().output);
    if (!tiles && !ends.empty()) {
        result["columns"] = ends.back().columns;
        result["rows"] = ends.back().rows;
        result["bytes"] = ends.back().bytes;
    }
    if (tiles) {
        py::dict per_level;
        // Levels (3, 12) and (4, 40) give {3: 12, 4: 40}.
        for (const auto& [level, count] : levels) per_level[py::int_(level)] = count;
        result["tiles"] = per_level;
    }
    return result;
}

}  // namespace

void add_convert(py::module_& module) {
    // path, out, system and format may be given by position, the rest only by keyword. system
    // defaults to None for the sake of map tiles; convert() raises TypeError when another format
    // lacks it.
    module.def("convert", &convert, py::arg("path"), py::arg("out"), py::arg("system") = py::none(),
               py::arg("format") = "kap", py::kw_only(), py::arg("fit") = "best",
               py::arg("dateline") = "western", py::arg("clip") = false,
               py::arg("quiet") = false, py::arg("debug") = false, py::arg("compressed") = false,
               py::arg("zoom") = py::none(), py::arg("tile_format") = "png",
               py::arg("pixel_size") = py::none(), py::arg("diagnostics") = py::none(),
               "Converts the chart at path into out, as `vorenza -s SYSTEM -o OUT` does: format "
               "\"kap\", \"tiff\" (with its world file), \"raw\" or \"mbtiles\" (path may then "
               "be a list of charts; no system). fit, dateline, clip, quiet, debug, compressed, "
               "zoom and tile_format are the command line's --fit, -b, -k, -q, -D, -c, -z and "
               "--tile-format. The lines the conversion says go to diagnostics(severity, line) "
               "or the logger 'vorenza'. Returns what was written; raises FileNotFoundError or "
               "vorenza.Error with the program's line.");
    // The lambda runs once, as the module is set up, and lists the same formats that convert()
    // names when it refuses an unknown one.
    module.attr("formats") = [] {
        std::vector<std::string> names;
        for (const SinkFormat& f : sink_formats()) names.push_back(f.name);
        return names;
    }();
}

}  // namespace vorenza_python
