// The output formats: each a sink of its own (reproject/raster_sink.h) and a
// row in the table of sinks.cpp, which the command line, the window and the
// library choose from by name or by a file's extension. Adding an output
// format is its sink's file and that row.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reproject/raster_sink.h"

// How an output's name is asked for when none is given, and again after one
// that cannot be written.
enum class NameQuestions {
    // On the answer stream; again from a terminal after a name that cannot
    // be written. A name made with the suffix is said.
    file,
    // On the answer stream; again on standard input while it is a terminal,
    // up to five failed reads.
    image,
};

struct SinkFormat {
    const char* name;       // "kap", "tiff", "raw", "mbtiles"
    const char* title;      // "KAP", "TIFF", "raw", "MBTiles"
    const char* label;      // in the window's list of formats
    const char* extension;  // of an output named after its chart; "/" for a folder
    // A row sink for each chart's output, or a tile set for a whole run.
    std::unique_ptr<RasterSink> (*make)();
    std::unique_ptr<TileSetSink> (*make_tile_set)();
    NameQuestions questions;
    // One of several charts: the output is named after its chart with the
    // suffix (else its name is asked for).
    bool named_after_chart;
    // The output names its system by EPSG code, which is looked for first.
    bool names_epsg;
    // The files an output of that name consists of besides itself (a TIFF's
    // world file).
    std::vector<std::string> (*companions)(const std::string& name);

    bool tiles() const { return make_tile_set != nullptr; }
    bool folder() const { return extension[0] == '/'; }
};

std::span<const SinkFormat> sink_formats();
// The format of that name; nullptr for none.
const SinkFormat* sink_format(std::string_view name);
// The tile-set format whose extension a file name ends in (any case), the
// folder's for a name ending in "/"; nullptr for none.
const SinkFormat* tile_format_of_file(std::string_view file);
// "MBTiles (.mbtiles)", the tile-set formats of files one after another.
std::string tile_format_list();

// The files an output of the format named name consists of: the name, and
// its companions.
std::vector<std::string> output_files(const SinkFormat& format, const std::string& name);
// The output of the chart input among several, named with the suffix: ""
// for a format whose outputs are asked for, or without a suffix.
std::string several_output_name(const SinkFormat& format, const std::string& input,
                                const std::string& suffix);
