// The output's palettes: the index and colours of the warning stamp, and
// the entries every palette needs for the indices the output uses (0
// outside the chart, the stamp, and the index a lone pixel of 0 is coded
// as).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "reproject/raster_source.h"

// The palettes a chart may carry, each with the stamp's colour and the
// colour outside the chart where the chart gives no paper colour. By day a
// full red; at dusk and night a red no brighter than those palettes' own
// light colours; the red-only night palette, whose paper is bright red, a
// dark red.
struct PaletteKind {
    const char* key;
    std::array<int, 3> stamp;
    std::array<int, 3> outside;
};
inline constexpr PaletteKind kPaletteKinds[] = {
    {"RGB", {255, 0, 0}, {255, 255, 255}}, {"DAY", {255, 0, 0}, {255, 255, 255}},
    {"PRC", {255, 0, 0}, {255, 255, 255}}, {"GRY", {255, 0, 0}, {255, 255, 255}},
    {"PRG", {255, 0, 0}, {255, 255, 255}}, {"DSK", {160, 0, 0}, {128, 128, 128}},
    {"NGT", {128, 0, 0}, {0, 0, 0}},       {"NGR", {64, 0, 0}, {0, 0, 0}},
};
// The kind of a palette key; nullptr for a key that names none.
const PaletteKind* palette_kind(const std::string& key);

struct PalettePlan {
    int depth = 0;       // the output's colour depth (one more than the chart's when it had no room)
    int stamp = 1;       // palette index of the warning stamp
    bool new_stamp_entry = false;  // the stamp's colour is added to the palettes
    int paper = -1;      // the chart's index whose colour index 0 takes; -1 for none
    int lone_zero = -1;  // 2^depth - 1 when the chart leaves it free: it is given index 0's colours
    std::vector<PaletteTable> palettes;  // the chart's own palettes, in the order it gives them
    // The palette whose colours the output is shown in (its RGB colours).
    std::string shown = "RGB";
};

// The palette keys a chart may be drawn in besides its RGB: "DAY, DSK, ..."
// for messages, and whether key is one.
std::string palette_choice_list();
bool palette_choice(const std::string& key);
// The palette of that key among the chart's; nullptr for none.
const PaletteTable* find_palette(const std::vector<PaletteTable>& palettes, const std::string& key);
// The colours `shown` as the chart's palette `key` gives them: each index
// that palette gives takes its colour there, any other keeps its own.
ColourMap colours_in_palette(const ColourMap& shown, const PaletteTable& palette);

// The palettes the output of a chart with these palettes, shown in these
// colours at this colour depth, carries. The stamp keeps the index the
// colours' reddest gives when that is a strongly saturated red in every
// palette or an index no palette of the chart defines; otherwise it takes
// the lowest free index, with one more bit of depth when the chart's depth
// has none (depth 7 with every index taken keeps the reddest).
PalettePlan plan_output_palette(const std::vector<PaletteTable>& palettes, const ColourMap& shown,
                                int depth);

// The stamp's colour and index 0's colour in a palette of the given key.
std::array<int, 3> stamp_colour_in(const PaletteTable& palette);
std::array<int, 3> outside_colour_in(const PaletteTable& palette, int paper);

// What the plan adds to a palette: (index, colour), index 0 first.
std::vector<std::pair<int, std::array<int, 3>>> palette_additions(const PaletteTable& palette,
                                                                 const PalettePlan& plan);

// The colours the output's indices are shown in: the chart's, with the
// plan's additions to its palette plan.shown, over 2^plan.depth + 1 entries; the
// range from the lowest to the highest index given, and ncolors the highest
// plus one.
ColourMap output_colour_map(const ColourMap& shown, const PalettePlan& plan);
