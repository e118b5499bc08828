// The job record, its options and the output projection description that a
// front end fills and the conversion loop consumes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"

constexpr const char* VORENZA_VERSION = "2.0.6";

struct ProjInfo {
    long projcode = 0;
    long zone = 62;
    double params[15] = {};
    long units = 2;
    long datum = 12;
    double resolution = 0.0;  // <= 0: take the input chart's pixel size
    std::string proj_name;
    std::string datum_name;
    std::string units_name;
    // The output system's EPSG code (0: none is known) and the engine system
    // it was found for, as gctp_system_text writes it: the code holds for
    // that system only. Empty until a code is sought.
    int epsg = 0;
    std::string epsg_system;
};

struct JobOptions {
    char out_type = 'B';  // 'B' KAP, 'T' TIFF + world file, 'r' raw, 'M' MBTiles
    int debug = 0;
    std::string param_path;
    FILE* in = stdin;  // answer stream of the console dialogue
    int compressed = 0;
    int angle_mode = 0;  // 0 DDDMMMSSS.SS, 1 DDDMMSS.SS, 2 decimal degrees
    GridFit grid_fit = GridFit::best;  // the grid each chart is placed by (-a, --fit)
    int jobs = 0;        // charts converted at once; 0: one per processor
    bool force = false;  // convert charts whose outputs in outdir are up to date
    // Pixels outside the chart's outline (PLY) made the background index 0
    // (TIFF declares it as no data); map tiles always are.
    bool clip = false;
    int zoom_min = -1, zoom_max = -1;  // map tiles' levels; -1: from the chart
    std::string tile_format = "png";   // map tiles' images: "png" or "webp"
    bool quiet = false;  // -q: nothing printed but errors
};

// The output of one chart of a job in its outdir.
struct PlannedOutput {
    std::string chart;  // the chart's file; empty when there is none
    std::string name;   // its output; empty when the chart has no file
    int same_as = -1;   // the first chart of the job with the same output, or -1
};

struct ReprojJob {
    ProjInfo* proj = nullptr;
    JobOptions* opts = nullptr;
    BSBhdr* out_hdr = nullptr;
    BSBhdr* in_hdr = nullptr;
    BSBimage* image = nullptr;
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
