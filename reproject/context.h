// What one conversion is done with: its options, and where what it has to
// say goes. Nothing below the front ends prints; each says its lines here,
// and the front end that made the context shows them (the console on
// standard error, the window in its boxes).
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

// How much a line matters: debug lines come only with the debug option,
// notes (what is being done, what was written) not when quiet; warnings and
// errors always.
enum class Severity { debug, note, warning, error };

// Which grid a chart is placed by: the header's (REF pairs and SK), the
// least-squares grid over all REF points, or by default the least-squares
// one where the header's misses a REF point by more than a pixel and it
// does better.
enum class GridFit { best, all, header };

// "best", "all" or "header" (the --fit option's words); false for others.
bool grid_fit_from_name(const std::string& name, GridFit* fit);

// Charts that seem to cross the date line are put in the western or the
// eastern hemisphere, or left as they are (-bw, -be, -bn).
enum DatelineMode : int { kDatelineWestern = 0, kDatelineEastern = 1, kDatelineNone = 2 };

struct ConversionOptions {
    int dateline = kDatelineWestern;
    GridFit fit = GridFit::best;
    // A chart whose KNP record gives a skew angle is read turned; off, it
    // is read as stored.
    bool read_skewed = true;
    // The latitude of true scale a Mercator chart is fitted with (radians).
    float mercator_lts = 0.0f;
    // Pixels outside the chart's outline made the background index 0.
    bool clip = false;
    // The palette the output is drawn in; empty: the chart's RGB palette.
    std::string palette;
    bool debug = false;
    bool quiet = false;
    // The chart held in memory in its coded form rather than decoded.
    bool compressed = false;
    // Threads computing a conversion's rows ahead: -1 as the processors
    // allow, 0 none (a chart of a batch, which has a processor of its own).
    int row_workers = -1;
};

// One line (without its end; a line that must stand apart from a progress
// line before it starts with its own line end).
using DiagnosticsCallback = std::function<void(Severity, const std::string&)>;

class Context {
public:
    ConversionOptions options;
    DiagnosticsCallback diagnostics;

    // Whether a line of this severity reaches the callback.
    bool wants(Severity severity) const;
    void say(Severity severity, const std::string& line) const;
    __attribute__((format(printf, 3, 4))) void sayf(Severity severity, const char* format,
                                                    ...) const;
    __attribute__((format(printf, 2, 3))) void note(const char* format, ...) const;
    __attribute__((format(printf, 2, 3))) void warning(const char* format, ...) const;
    __attribute__((format(printf, 2, 3))) void error(const char* format, ...) const;
    __attribute__((format(printf, 2, 3))) void debug(const char* format, ...) const;

private:
    void sayv(Severity severity, const char* format, va_list args) const;
};
