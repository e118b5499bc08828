// The kinds of raster this program reads, and the one that opens a file.
// Adding an input format is a RasterSource of its own and a row in the table
// of sources.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "reproject/raster_source.h"

class Context;

struct SourceFormat {
    const char* name;  // "kap"
    // The file a name stands for ("" for none): the name, or the name with
    // the extensions the format adds, the first that exists.
    std::string (*file_for)(const std::string& name);
    // 1 when name stands for a file of this format (*file: that file); 0
    // when it stands for none of its files (nothing said); -1 when for one
    // it refuses, after an error line saying why.
    int (*find)(const std::string& name, std::string* file, const Context& context);
    // The file opened; nullptr after saying why. With need_grid a raster
    // that cannot be placed is refused. The source keeps a copy of the
    // context for what its reads say: what its callback reaches must outlive
    // the source.
    std::unique_ptr<RasterSource> (*open)(const std::string& file, const Context& context,
                                          bool need_grid);
};

// The formats, in the order they are tried.
const SourceFormat* source_formats(size_t* count);

// The file a chart name stands for, in the first format that has one; ""
// for none. Nothing is read or said.
std::string raster_source_file(const std::string& name);
// The file a chart name stands for and its format: nullptr after an error
// line saying why (a text file without a KAP chart's VER record is refused
// without one).
const SourceFormat* find_raster_source(const std::string& name, std::string* file,
                                       const Context& context);
// The raster a chart name stands for, opened for a conversion or, without
// need_grid, for a look at it; nullptr after saying why. *file (when
// given) receives the file found.
std::unique_ptr<RasterSource> open_raster_source(const std::string& name, const Context& context,
                                                 bool need_grid = true, std::string* file = nullptr);
