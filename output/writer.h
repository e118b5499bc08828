// One interface for every output format: the conversion loop opens a writer,
// hands it each finished row, then finishes or abandons it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct BSBhdr;
struct BSBimage;

// What a writer is opened for.
struct OutputRequest {
    // The output chart: its size, grid and projection, header records and
    // colour depth. Stays in place until the writer is finished or abandoned.
    const BSBhdr* out = nullptr;
    // The chart being converted, for its palette (red, green, blue, ncolors).
    const BSBimage* image = nullptr;
    std::string name;   // the output name given; empty: asked for
    // The program made name from the chart's (in --outdir, or for a run of
    // several charts): only a regular file there is replaced, a symbolic
    // link is refused rather than replaced.
    bool derived_name = false;
    std::string input;  // the chart's file name
    // One of several charts: a KAP or TIFF output is named after its chart,
    // with the suffix.
    bool several = false;
    std::string suffix;
    FILE* answers = nullptr;  // where a TIFF's name is asked when none is given
    // The index that marks pixels outside the chart's outline, declared as no
    // data where the format can say so (TIFF); -1 when the output is not
    // clipped.
    int nodata = -1;
    // The output system's EPSG code for a TIFF's keys (0: none known), which
    // holds only for the engine system epsg_system (gctp_system_text).
    int epsg = 0;
    std::string epsg_system;
};

// An output being written. Rows come in order 0, 1, ..., each out->ncols
// palette indices. Until finish() succeeds the output lives under a temporary
// name (output/staged.h: only a regular file or a link at the name is ever
// replaced); a writer destroyed unfinished abandons its output.
class OutputWriter {
public:
    virtual ~OutputWriter() = default;
    // Names the output (the name given, the chart's name with the suffix, or
    // one asked for) and opens it; 0, or -1 after a message.
    virtual int open(const OutputRequest& request) = 0;
    // 0, or -1 when the row could not be written.
    virtual int write_row(int row, const unsigned char* pixels) = 0;
    // Completes the output, forces it to the disk and gives it its final
    // name; 0, or -1 when any of that failed (the output is then dropped).
    virtual int finish() = 0;
    // Drops the output: the temporary goes, an earlier file of the name stays.
    virtual void abandon() = 0;
    // The output's name, once open.
    virtual const std::string& name() const = 0;
};

// The writer of an output type ('B', 'T' or 'r', see JobOptions); nullptr for
// any other.
std::unique_ptr<OutputWriter> make_output_writer(char type);
// The most memory the writer of an output type holds for the output chart
// out (bytes; a plan made before anything is allocated).
double output_writer_planned_bytes(char type, const BSBhdr& out);
// The extension of an output named after its chart (".kap", ".tif", ".raw");
// nullptr for an unknown type.
const char* output_extension(char type);
// The output of the chart input among several, named with the suffix: a KAP
// or TIFF output only (a raw output's name is asked for); "" for none.
std::string several_output_name(char type, const std::string& input, const std::string& suffix);
// The files an output of the type named name consists of: the name, and a
// TIFF's world file.
std::vector<std::string> output_files(char type, const std::string& name);

// Each format's writer: KAP; palette TIFF with its world file and GeoTIFF
// keys; raw bytes.
std::unique_ptr<OutputWriter> make_kap_writer();
std::unique_ptr<OutputWriter> make_tiff_writer();
std::unique_ptr<OutputWriter> make_raw_writer();

// Map tiles: one chart's rows are the global pixel rows row0 .. row0 +
// height - 1 and columns col0 .. col0 + width - 1 of zoom zmax; its tiles of
// zmax down to zmin go into a tile set that the whole run shares (named,
// finished or abandoned by the run, not by the chart's writer).
class TileSet;
struct TileBlock {
    int zmin = 0, zmax = 0;
    long long col0 = 0, row0 = 0;
    int width = 0, height = 0;
};
std::unique_ptr<OutputWriter> make_mbtiles_writer(TileSet& set, const TileBlock& block);
// The most memory a chart's tiles take, with `threads` encoders (bytes; a
// plan made before anything is allocated).
double mbtiles_writer_planned_bytes(const TileBlock& block, int threads);
