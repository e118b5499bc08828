// The output chart's palettes: the index and colours of the warning stamp,
// and the entries every palette needs for the indices the output uses
// (0 outside the chart, the stamp, and the index a lone pixel of 0 is
// coded as).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "bsb/bsb.h"

// One palette's entries, as its records give them: index -> (r, g, b), -1
// where the palette has no entry.
struct PaletteTable {
    std::string key;  // "RGB", "DAY", ...
    std::vector<std::array<int, 3>> entries;
    bool has(int index) const {
        return index >= 0 && static_cast<size_t>(index) < entries.size() && entries[static_cast<size_t>(index)][0] >= 0;
    }
};

struct PalettePlan {
    int depth = 0;       // the output's colour depth (one more than the chart's when it had no room)
    int stamp = 1;       // palette index of the warning stamp
    bool new_stamp_entry = false;  // the stamp's colour is added to the palettes
    int paper = -1;      // the chart's index whose colour index 0 takes; -1 for none
    int lone_zero = -1;  // 2^depth - 1 when the chart leaves it free: it is given index 0's colours
    std::vector<PaletteTable> palettes;  // the chart's own palettes, in the order of their first records
};

// The chart's palettes from its header records, without the red entries the
// reader appends after the chart's last colour.
std::vector<PaletteTable> chart_palettes(const std::vector<std::string>& lines);

// The palettes the output of a chart with these header records and colour
// depth carries. The stamp keeps the index the reader's choice gives when
// that is a strongly saturated red in every palette or an index no palette
// of the chart defines; otherwise it takes the lowest free index, with one
// more bit of depth when the chart's depth has none (depth 7 with every index
// taken keeps the reader's choice).
PalettePlan plan_output_palette(const std::vector<std::string>& lines, int depth);

// The stamp's colour and index 0's colour in a palette of the given key.
std::array<int, 3> stamp_colour_in(const PaletteTable& palette);
std::array<int, 3> outside_colour_in(const PaletteTable& palette, int paper);

// Header records with the plan's entries added to every palette (and IFM
// set to the plan's depth).
void apply_palette_plan(std::vector<std::string>& lines, const PalettePlan& plan);

// The output's RGB palette as a chart image's (index 0 up to 2^depth), for
// the writers that take their colour map from one.
BSBimage output_palette_image(const BSBhdr& out);
