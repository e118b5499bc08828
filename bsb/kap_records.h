// KAP palette records, as the reader takes them and the writer writes them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

struct PaletteRecord {
    std::string key;
    int index = -1;
    std::array<int, 3> rgb{};
};

// A palette record "KEY/index,r,g,b" of a palette kind reproject/palette.h
// knows; false for any other record.
bool parse_palette_record(const std::string& rec, PaletteRecord* out);
// "KEY/index,r,g,b" with its CR LF.
std::string palette_record_text(const std::string& key, int index, const std::array<int, 3>& c);
// The red RGB record the reader appends for an index between the chart's
// last colour and the top of its depth.
std::string filler_record_text(int index);
// Where the reader's appended records begin: the records at the end of the
// header that read exactly so (lines.size() for none).
size_t first_filler_record(const std::vector<std::string>& lines);
