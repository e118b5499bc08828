// The job record, its options and the output system that a front end fills
// and the conversion loop consumes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "reproject/context.h"
#include "reproject/grid.h"
#include "reproject/raster_sink.h"
#include "reproject/version.h"

// The front ends' name for the output system.
using ProjInfo = GridSystem;

struct JobOptions {
    // The output format's name in the registry of output/sinks.h.
    std::string format = "kap";
    int debug = 0;
    std::string param_path;
    FILE* in = stdin;  // answer stream of the console dialogue and the name questions
    // Output names may be asked for (on the answer stream or a terminal);
    // false for a library's run, where a name that cannot be written fails.
    bool ask_names = true;
    int compressed = 0;
    int angle_mode = 0;  // 0 DDDMMMSSS.SS, 1 DDDMMSS.SS, 2 decimal degrees
    GridFit grid_fit = GridFit::best;  // the grid each chart is placed by (-a, --fit)
    int dateline = kDatelineWestern;   // -b
    int jobs = 0;        // threads; 0: one per processor
    bool force = false;  // convert charts whose outputs in outdir are up to date
    // Pixels outside the chart's outline (PLY) made the background index 0
    // (TIFF declares it as no data); map tiles always are.
    bool clip = false;
    int zoom_min = -1, zoom_max = -1;  // map tiles' levels; -1: from the chart
    std::string tile_format = "png";   // map tiles' images: "png" or "webp"
    int tile_size = 256;               // map tiles' side in pixels: 256 or 512
    TileLook tile_look;                // map tiles' background (--background)
    // --palette: the chart's palettes the outputs are drawn in, one output
    // each (the key in its name); empty: the chart's RGB colours, one output.
    std::vector<std::string> palettes;
    // The one of them this run's outputs are drawn in; empty: RGB.
    std::string palette;
    bool quiet = false;  // -q: nothing printed but errors
    // The vorenza-resolve a source's system is read by; "": the one that
    // comes with the running program (a library's caller names its own).
    std::string resolver;
    // The output's pixel in its units; 0: the chart's own (no option gives
    // another, but the library's callers may).
    double pixel_size = 0.0;
    // A GeoTIFF chart's system (--source-system); empty: its keys'.
    std::string source_system;
    // A KAP chart made from a source without KAP records: its name and
    // number; empty: the source's file name.
    std::string chart_name, chart_number;
    // Threads computing a chart's rows ahead: -1 as the processors allow.
    int row_workers = -1;
};

// The options a conversion of the job's charts is made with.
ConversionOptions conversion_options(const JobOptions& opts);

// The output of one chart of a job in its outdir.
struct PlannedOutput {
    std::string chart;  // the chart's file; empty when there is none
    std::string name;   // its output; empty when the chart has no file
    int same_as = -1;   // the first chart of the job with the same output, or -1
};

struct ReprojJob {
    ProjInfo* proj = nullptr;
    JobOptions* opts = nullptr;
    std::vector<std::string> inputs;
    int num_inputs = 0;
    std::string outname;  // empty: none given
    // outname was made by the program from a chart's name (the window's
    // outputs of several charts, a tile set named after its first chart):
    // only a regular file there is replaced.
    bool outname_derived = false;
    std::string suffix;   // at most 100 characters
    // The outputs go here under their charts' names; empty: named as given,
    // asked for, or beside the charts with the suffix.
    std::string outdir;
    std::vector<PlannedOutput> planned;  // one per input when outdir is set
    // What was said of names given that stand for no chart to convert (a
    // catalogue's missing panel), one line each.
    std::vector<std::string> input_failures;
};
