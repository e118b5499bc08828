/*
 * Turns an output type's letter into what depends on it: the writer, its planned memory, the file
 * extension, the name among several charts and the files produced; a new type needs its case in
 * each switch.
 */
#include "output/writer.h"

#include <algorithm>
#include <cstdint>

#include "bsb/bsb.h"

#include "output/naming.h"
#include "output/output.h"

double output_writer_planned_bytes(char type, const BSBhdr& out) {
    // Negative sizes count as 0, so the plan is never negative.
    const double ncols = std::max(out.ncols, 0), nrows = std::max(out.nrows, 0);
    switch (type) {
        // With 4-byte ints, 1000 columns by 500 rows plan 2002 + 2000 + 2000 = 6002 bytes.
        case 'B':
            // A row coded at a time, and each row's size for the index.
            return 2.0 * (ncols + 1) + nrows * sizeof(int) + nrows * sizeof(uint32_t);
        case 'T':
            // libtiff's strip of a row and its table of strips.
            return 2.0 * ncols + nrows * 2.0 * sizeof(uint64_t) + 65536.0;
        default:
            return 0.0;
    }
}

std::unique_ptr<OutputWriter> make_output_writer(char type) {
    switch (type) {
        case 'B':
            return make_kap_writer();
        case 'T':
            return make_tiff_writer();
        case 'r':
            return make_raw_writer();
        default:
            return nullptr;
    }
}

const char* output_extension(char type) {
    switch (type) {
        case 'B':
            return ".kap";
        case 'T':
            return ".tif";
        case 'r':
            return ".raw";
        default:
            return nullptr;
    }
}

std::string several_output_name(char type, const std::string& input, const std::string& suffix) {
    // Both types let through have an extension, so output_extension() can't give nullptr below.
    if (type != 'B' && type != 'T') return "";
    std::string name;
    return get_outfile_wsuffix(&name, input, suffix, output_extension(type)) == 0 ? name : "";
}

std::vector<std::string> output_files(char type, const std::string& name) {
    if (type == 'T') return {name, world_file_name(name)};
    return {name};
}
