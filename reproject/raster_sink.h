// Where a conversion's rows go. A row sink writes one chart's output (KAP,
// TIFF, raw); a tile set takes the charts of a whole run into one set of map
// tiles, each chart through a row sink of its own block of the tile grid.
// The formats are chosen from the registry in output/sinks.h.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reproject/grid.h"

class Context;
class RasterSource;
struct ColourMap;
struct PalettePlan;

// What a sink is opened for.
struct SinkRequest {
    // The output grid; stays in place until the sink is finished or abandoned.
    const Grid* grid = nullptr;
    // The chart converted: its records and what it says of itself.
    const RasterSource* source = nullptr;
    // The output's palettes: the colour map its indices are shown in, and
    // what was added to the chart's palettes (the KAP sink writes them).
    const ColourMap* colours = nullptr;
    const PalettePlan* palette = nullptr;
    std::string name;
    // The program made name from the chart's (in an output folder, or for a
    // run of several charts): only a regular file there is replaced, a
    // symbolic link is refused rather than replaced.
    bool derived_name = false;
    // The chart's file: an output that is that same file is refused.
    std::string input;
    // The index that marks pixels outside the chart's outline, declared as
    // no data where the format can say so (TIFF); -1 when not clipped.
    int nodata = -1;
    const Context* context = nullptr;  // where the sink says what it does
};

enum class SinkOpen {
    opened,
    name_refused,  // the name cannot be written (said); another may be tried
    failed,        // said why
};

// An output being written. Rows come in order 0, 1, ..., each grid->ncols
// palette indices. Until finish() succeeds the output lives under a
// temporary name; a sink destroyed unfinished abandons its output.
class RasterSink {
public:
    virtual ~RasterSink() = default;
    // Before the output's name is known and its grid judged: a sink whose
    // header is made from the chart and the grid makes it here, saying what
    // it finds. Opening prepares a sink not prepared yet.
    virtual void prepare(const SinkRequest& request) { (void)request; }
    // Opens the output under request.name (no name is asked for here).
    virtual SinkOpen open(const SinkRequest& request) = 0;
    // 0, or -1 when the row could not be written.
    virtual int write_row(int row, const unsigned char* pixels) = 0;
    // Completes the output, forces it to the disk and gives it its final
    // name; 0, or -1 when any of that failed (the output is then dropped).
    virtual int finish() = 0;
    // Drops the output: the temporary goes, an earlier file of the name stays.
    virtual void abandon() = 0;
    // The output's name, once open.
    virtual const std::string& name() const = 0;
    // The most memory the sink holds for an output of that grid (bytes; a
    // plan made before anything is allocated).
    virtual double planned_bytes(const Grid& grid) const {
        (void)grid;
        return 0.0;
    }
};

// One chart's part of a tile set: its rows are the global pixel rows row0
// .. row0 + height - 1 and columns col0 .. col0 + width - 1 of zoom zmax,
// and its tiles go from zmax down to zmin.
struct TileBlock {
    int zmin = 0, zmax = 0;
    long long col0 = 0, row0 = 0;
    int width = 0, height = 0;
};

class TileSetSink {
public:
    virtual ~TileSetSink() = default;
    // The file for name, its tiles' images in image_format ("png",
    // "webp") made by `threads` encoders; 0, or -1 after saying why.
    virtual int create(const std::string& name, const std::string& image_format, int threads,
                       bool derived_name, const Context& context) = 0;
    // The sink of one chart's block; its rows' indices are shown in colours.
    virtual std::unique_ptr<RasterSink> chart(const TileBlock& block, const ColourMap& colours) = 0;
    // The metadata, then the file completed, forced to the disk and given
    // its name; 0, or -1 after saying why (the file is then dropped).
    virtual int finish(const std::vector<std::pair<std::string, std::string>>& metadata) = 0;
    // Drops the set: the temporary goes, an earlier file of the name stays.
    virtual void abandon() = 0;
    virtual const std::string& name() const = 0;
    // Tiles stored per zoom level, and the bytes of their images; read
    // between charts.
    virtual const std::array<long long, 32>& stored() const = 0;
    virtual long long tile_bytes() const = 0;
    // Why a tile could not be stored; empty while every one was.
    virtual std::string failure() = 0;
    // The most memory a chart's tiles take, with `threads` encoders (bytes;
    // a plan made before anything is allocated).
    virtual double planned_bytes(const TileBlock& block, int threads) const = 0;
};
