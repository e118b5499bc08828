// Program entry, command line and the conversion loop.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "driver/job.h"
#include "reproject/context.h"

namespace transform {
struct System;
}

// The command line, or the window without arguments. The banner comes only
// with --help, --version and questions asked on a terminal.
int vorenza_main(int argc, char** argv);
// The usage text, which lists every option; on standard error unless asked for.
void usage(FILE* to = stderr);
int non_gui_setup(ReprojJob* job, int argc, char** argv);
// What became of one chart of a run.
struct ChartEnd {
    // cancelled: stopped between its rows (the window's Cancel, a signal on
    // the command line), its output dropped.
    enum class Result { converted, skipped, failed, cancelled };
    Result result = Result::failed;
    int number = 0, total = 0;  // its turn in the run, from 1
    std::string chart;          // as named
    std::string output;         // written, or kept when skipped
    int columns = 0, rows = 0;  // of the output written
    long long bytes = 0;        // of the output written
    double seconds = 0.0;
    std::string reason;  // a failure's, one line
};
// What a front end hears from the conversion loop and tells it. Any may be
// empty.
struct ConversionHooks {
    // Every line the conversion says (as the job's options let through).
    DiagnosticsCallback diagnostics;
    // Before each output row, and after the last one written: the rows done so
    // far and the chart's rows.
    std::function<void(int done, int rows)> progress;
    // Asked before each row; true ends the run, the chart's output abandoned.
    std::function<bool()> cancelled;
    // After each chart.
    std::function<void(const ChartEnd&)> ended;
    // After a tile set's file is complete: the tiles stored at each zoom
    // level that has any (zoom, tiles), lowest level first.
    std::function<void(const std::vector<std::pair<int, long long>>& levels)> tiles_written;
};
// The command line's lines: each on standard error.
DiagnosticsCallback console_diagnostics();
// The command line's on a terminal: every line on standard error, "Lines
// completed" for every row, and the charts skipped.
ConversionHooks console_hooks();
// The command line's when standard error is a log: no line per row; the line
// that ends each chart (chart_end_line).
ConversionHooks log_hooks();
// The context a job's charts are converted in: its options, and the hooks'
// diagnostics.
Context job_context(const ReprojJob& job, const ConversionHooks& hooks);
// "finished file N of M named CHART: OUTPUT, C x R pixels, B bytes, S s",
// "skipped file N of M named CHART: OUTPUT is newer than the chart",
// "failed file N of M named CHART: REASON" or "interrupted file N of M named
// CHART: no output written", without the line end; names and the reason
// shown as shown_name shows them.
std::string chart_end_line(const ChartEnd& end);
// main_loop's status when the hooks cancelled the run.
constexpr int kLoopCancelled = 2;
// 0 when every input was converted and written (or skipped, its output in
// outdir being up to date); 1 when one could not be read or was refused (the
// others are still converted) or a write failed; -1 when an output could not
// be described or opened; kLoopCancelled when cancelled (no output of the
// chart being converted, an earlier file of its name kept; the cancel is
// asked before each chart as well as before each row).
int main_loop(ReprojJob* job, const ConversionHooks& hooks);
// Every chart of the job into one MBTiles file (job->outname): the charts of
// smaller scale first, each from its own highest zoom down to the lowest any
// chart needs (or opts->zoom_min..zoom_max). 0 when every chart went in;
// 1 when one was refused or the file could not be written; kLoopCancelled.
int convert_to_tiles(ReprojJob* job, const ConversionHooks& hooks);
void* gmalloc(void* buffer, size_t size);
// The window's entry point, set by a program that links the window; without
// it, starting with no arguments says the window is not in this build.
using WindowEntry = int (*)(ReprojJob* job, int argc, char** argv);
void set_window_entry(WindowEntry entry);

// A program that comes with vorenza: beside the running program (the build
// tree) or under the installed library directory; "" when neither has it.
std::string companion_program(const char* name);
// The same seen from another program or library in dir, whose installed
// copy finds the companions at libexec_from_dir (relative to dir).
std::string companion_program_in(const std::string& dir, const char* name,
                                 const std::string& libexec_from_dir);
// The output system named with -s (EPSG code, PROJ string or WKT), read by
// vorenza-resolve into what the dialogue would have filled for the same
// system. 0, or 1 after an error line saying why.
int output_system_from(const std::string& system, ProjInfo* proj, const Context& context);
// The same read by the resolver at that path ("": none is installed).
int output_system_from(const std::string& system, ProjInfo* proj, const Context& context,
                       const std::string& resolver);
// The EPSG code of the output system, for a TIFF's GeoTIFF keys: the one -s
// gave, or vorenza-resolve's identification of the system (once per
// system); 0 without one.
void find_output_epsg(ProjInfo* proj, const Context& context);
// The same asking the resolver at that path.
void find_output_epsg(ProjInfo* proj, const Context& context, const std::string& resolver);
// "can't open file NAME: it is not a KAP chart", for a file that is no chart.
std::string not_a_chart_line(const std::string& name);
// The system map tiles are drawn from: geographic degrees on WGS 84, named
// as Web Mercator.
ProjInfo map_tile_system();
// Any system text (an EPSG code, PROJ string or WKT, such as a GeoTIFF
// chart's) read by vorenza-resolve, the one at `program` or by default the
// one that comes with this program: the engine system and the system's
// name, or false with one line (without its end) in *why. Prints nothing.
bool resolve_system_text(const std::string& text, transform::System* system, std::string* name,
                         std::string* why, const std::string& program = "");
// resolve_system_text with the resolver at `program` (by default the one that
// comes with this program), as a conversion's context reads a source's system.
SystemTextResolver program_system_resolver(const std::string& program = "");
