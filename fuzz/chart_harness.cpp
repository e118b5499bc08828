// The chart reader on arbitrary bytes: header records, field lookups and
// catalogue records, opening with geo-referencing (a chart without a grid
// stays open, as kapdump opens it), then every row as the conversion reads
// it; of a chart cut short, its whole rows as kapdump reads them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"
#include "fuzz/fuzz.h"
#include "reproject/raster_source.h"
#include "reproject/reproject.h"

namespace {

const char* const kRecords[] = {"VER", "BSB", "NOS", "KNP", "KNQ", "CED", "REF", "PLY",
                                "DTM", "ARC", "IFM", "OST", "RGB", "CPH", "WPX", "PWX",
                                "WPY", "PWY", "ERR", "CRR", "!",   "",    "K"};
const char* const kFields[] = {"NA", "NU", "RA", "DU", "SC", "GD", "PR", "PP", "PI", "SP",
                               "SK", "TA", "UN", "SD", "DX", "DY", "UX", "UY", "ZO", "P3",
                               "ED", "SE", "PN", "PC", "RE", "",   "N",  "RA,"};

// Lookups as the reader, the output construction and the window make them.
void look_up(const std::vector<std::string>& lines) {
    for (const char* key : kRecords) {
        int index = -1;
        get_key_recordi(lines, key, &index);
        get_key_record(lines, key);
    }
    // Every field of the records the program looks into; a few records
    // suffice, each lookup walks its whole record.
    size_t records = 0;
    for (const std::string& record : lines) {
        if (++records > 12) break;
        for (const char* field : kFields) {
            std::string value;
            int pos = -1;
            if (!get_key_valuei(record, field, 1 + static_cast<int>(records % 2), &value, &pos))
                continue;
            bsb_read_int(value.c_str());
            bsb_read_double(value.c_str());
            if (field[0] == 'P' && field[1] == 'R') {
                long special = -1;
                proj_code_from_name(BSB_strtoupper(value), &special);
            }
        }
    }
    std::vector<std::vector<double>> table;
    int n = 0;
    read_ref_points(lines, &table, &n);
    // A folder that is not there: the panels' names are looked at, not found.
    if (BSB_is_catalogue(lines)) BSB_catalogue_panels(lines, "/nonexistent-fuzz/catalogue.BSB");
}

// Pixels of a rotated frame read for one input, at most about: each input
// stays within milliseconds, as a 1 s limit on a busy machine needs.
constexpr long long kRotatedPixels = 1 << 16;

FILE* open_bytes(std::vector<unsigned char>& bytes) {
    return fmemopen(bytes.data(), bytes.size(), "rb");
}

}  // namespace

int fuzz_chart_input(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<unsigned char> bytes(data, data + size);

    if (KapHeader* hdr = bsb_header_new()) {
        hdr->file = open_bytes(bytes);
        if (hdr->file && read_header_lines(hdr, 1000) > 0) look_up(hdr->lines);
        if (hdr->file) std::fclose(hdr->file);
        BSBhdr_free(hdr);
    }

    // Nothing is said: the harness looks for crashes, not words.
    const Context quiet;
    BSBimage image;
    image.hdr = bsb_header_new();
    if (!image.hdr) return 0;
    image.hdr->file = open_bytes(bytes);
    if (!image.hdr->file || UDFinit(&image, quiet, false) != 0) {
        BSB_close(&image);
        return 0;
    }
    // The lookups ran on these lines in the first pass.
    ColourMap colours;
    colours.red = image.red;
    colours.green = image.green;
    colours.blue = image.blue;
    colours.color_min = image.color_min;
    colours.color_max = image.color_max;
    get_reddest(colours);

    // Rows straight from the file, then from the whole raster in memory (in
    // its decoded or, for odd sizes, its coded form) as a conversion with the
    // chart in memory does.
    KapHeader* h = image.hdr;
    const Grid& g = image.grid;
    const bool whole = h->cut_note.empty();
    // The rotated frame of a turned chart can hold far more pixels than its
    // file codes (a few long rows turned by 45 degrees): a spread of its rows
    // covers the turning without spending seconds on one input.
    std::vector<unsigned char> buf(static_cast<size_t>(image.width) + 1);
    const long long frame = static_cast<long long>(image.width) * image.height;
    const int step = static_cast<int>(std::max(1LL, frame / kRotatedPixels));
    for (int row = 0; whole && row < image.height; row += step) BSB_getrow(row, buf.data(), &image);
    const int stored = whole ? (g.skewed ? g.raw_height : image.height) : h->rows_whole;
    std::vector<unsigned char> stored_buf(static_cast<size_t>(g.skewed ? g.raw_width : image.width) + 1);
    BSB_free_image(&image);
    h->compressed = static_cast<int>(size & 1);
    for (int row = 0; row < stored; ++row) BSB_get_preread_row(row, stored_buf.data(), &image);
    // Rows decoded one by one as a conversion's row cache asks for them:
    // down the chart, then back up it in steps.
    BSB_free_image(&image);
    if (whole) {
        for (int row = 0; row < stored; ++row) BSB_decode_row(&image, row, stored_buf.data());
        for (int row = stored - 1; row >= 0; row -= 7) BSB_decode_row(&image, row, stored_buf.data());
    }
    BSB_close(&image);
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_chart_input(data, size);
}
#endif
