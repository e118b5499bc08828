// Program entry, command line and the conversion loop.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "reproject/job.h"

// banner: false in the window program, which vorenza starts after printing it.
int vorenza_main(int argc, char** argv, bool banner = true);
// The usage text, which lists every option; on standard error unless asked for.
void usage(FILE* to = stderr);
int non_gui_setup(ReprojJob* job, int argc, char** argv);
// What a front end hears from the conversion loop and tells it. Either may be
// empty.
struct ConversionHooks {
    // Before each output row: the rows done so far and the chart's rows.
    std::function<void(int done, int rows)> progress;
    // Asked before each row; true ends the run, the chart's output abandoned.
    std::function<bool()> cancelled;
    // After an output is complete under its final name: that name and the
    // output's size in pixels.
    std::function<void(const std::string& name, int columns, int rows)> finished;
};
// The command line's: "Lines completed" on standard error for every row.
ConversionHooks console_hooks();
// main_loop's status when the hooks cancelled the run.
constexpr int kLoopCancelled = 2;
// 0 when every input was converted and written; 1 when one was skipped or
// refused (the others are still converted) or a write failed; -1 when an
// output could not be described or opened; kLoopCancelled when cancelled
// (no output of the chart being converted, an earlier file of its name kept).
int main_loop(ReprojJob* job, const ConversionHooks& hooks);
int chkavailmem(double bytes);
void* gmalloc(void* buffer, size_t size);
// The window's entry point, set by a program that links the window; without
// it, starting with no arguments says the window is not in this build.
using WindowEntry = int (*)(ReprojJob* job, int argc, char** argv);
void set_window_entry(WindowEntry entry);

// A program that comes with vorenza: beside the running program (the build
// tree) or under the installed library directory; "" when neither has it.
std::string companion_program(const char* name);
// The output system named with -s (EPSG code, PROJ string or WKT), read by
// vorenza-resolve into what the dialogue would have filled for the same
// system. 0, or 1 after saying why on standard error.
int output_system_from(const std::string& system, ProjInfo* proj);
