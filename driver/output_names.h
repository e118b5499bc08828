// The questions for output names: the suffix of several charts' outputs,
// and a name when none is given or the one given cannot be written.
#pragma once

#include <cstdio>
#include <string>

#include "reproject/raster_sink.h"

class Context;
struct SinkFormat;

// Asks for the suffix (prompting on a terminal) and reads it into *suffix,
// at most size - 1 characters; a failed read leaves it as it was.
char* get_output_suffix(std::string* suffix, int size, FILE* answers);
// 0 when *name is set (already, or read now from answers), -1 when none
// could be read. Prompts when standard input is a terminal.
int get_tiff_outname(std::string* name, FILE* answers);

// Opens the sink under request->name, asking for a name on the answer
// stream as the format's questions say when none is given (or, from a
// terminal, after one that cannot be written; request->name and
// derived_name follow). One of several charts with a format named after
// its chart takes the name made with the suffix, asked nothing. 0, or -1
// after saying why (input: the chart's name, for the line that gives up).
// Without ask (a library's run) nothing is asked, anywhere: only the name
// given, or made with the suffix, is tried.
int open_output(RasterSink& sink, SinkRequest* request, const SinkFormat& format, FILE* answers,
                bool several, const std::string& suffix, const Context& context,
                bool ask = true);
