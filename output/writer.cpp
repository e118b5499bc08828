/*
 * Turns an output type letter into its writer, file extension and set of file names. An unknown
 * letter gives nullptr from the first two lookups.
 */
#include "output/writer.h"

#include "output/naming.h"
#include "output/output.h"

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
    // Stopping other letters here also means output_extension below cannot hand a null extension
    // to the naming call.
    if (type != 'B' && type != 'T') return "";
    std::string name;
    return get_outfile_wsuffix(&name, input, suffix, output_extension(type)) == 0 ? name : "";
}

std::vector<std::string> output_files(char type, const std::string& name) {
    if (type == 'T') return {name, world_file_name(name)};
    return {name};
}
