#include "output/writer.h"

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
