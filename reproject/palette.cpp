/*
 * Settles which colour indices the output adds to the chart's own, and their colour in each
 * palette. plan_output_palette comes first and picks the depth, the paper index and the stamp
 * index; palette_additions then lists the entries one palette lacks under that plan.
 * output_colour_map merges the additions of the palette named by plan.shown into the map on
 * display. The planning step does not set plan.shown, which has to match a palette's key for
 * anything to be added.
 */
#include "reproject/palette.h"

#include <algorithm>
#include <string_view>

#include "reproject/reproject.h"

namespace {

// Green and blue may each reach a quarter of red: (200, 50, 50) passes, (200, 51, 0) does not.
bool saturated_red(const std::array<int, 3>& c) {
    return c[0] >= 64 && 4 * c[1] <= c[0] && 4 * c[2] <= c[0];
}

}  // namespace

const PaletteKind* palette_kind(const std::string& key) {
    for (const PaletteKind& k : kPaletteKinds)
        if (key == k.key) return &k;
    return nullptr;
}

std::string palette_choice_list() {
    std::string list;
    for (const PaletteKind& k : kPaletteKinds) {
        if (std::string_view(k.key) == "RGB") continue;
        list += (list.empty() ? "" : ", ") + std::string(k.key);
    }
    return list;
}

// Refuses RGB just as palette_choice_list leaves it out, so the list and the check agree.
bool palette_choice(const std::string& key) { return key != "RGB" && palette_kind(key); }

// The result points into the caller's vector and lasts only as long as that element stays in
// place; null means no such key.
const PaletteTable* find_palette(const std::vector<PaletteTable>& palettes, const std::string& key) {
    for (const PaletteTable& p : palettes)
        if (p.key == key) return &p;
    return nullptr;
}

// Entries the palette lacks keep their shown colour, and the index range and given flags are
// carried over unchanged.
ColourMap colours_in_palette(const ColourMap& shown, const PaletteTable& palette) {
    ColourMap out = shown;
    const size_t n = std::min({out.red.size(), out.green.size(), out.blue.size()});
    for (size_t i = 0; i < n; ++i) {
        if (!palette.has(static_cast<int>(i))) continue;
        const auto& c = palette.entries[i];
        out.red[i] = static_cast<unsigned char>(c[0]);
        out.green[i] = static_cast<unsigned char>(c[1]);
        out.blue[i] = static_cast<unsigned char>(c[2]);
    }
    return out;
}

std::array<int, 3> stamp_colour_in(const PaletteTable& palette) {
    const PaletteKind* k = palette_kind(palette.key);
    return k ? k->stamp : std::array<int, 3>{255, 0, 0};
}

// The palette's own paper colour comes first, then the default of its kind, then white for an
// unknown key.
std::array<int, 3> outside_colour_in(const PaletteTable& palette, int paper) {
    if (palette.has(paper)) return palette.entries[static_cast<size_t>(paper)];
    const PaletteKind* k = palette_kind(palette.key);
    return k ? k->outside : std::array<int, 3>{255, 255, 255};
}

PalettePlan plan_output_palette(const std::vector<PaletteTable>& palettes, const ColourMap& shown,
                                int depth) {
    PalettePlan plan;
    plan.depth = std::clamp(depth, 1, 7);
    plan.palettes = palettes;
    // One index serves all palettes, so it counts as free only if none of them defines it.
    const auto defined = [&plan](int index) {
        for (const PaletteTable& p : plan.palettes)
            if (p.has(index)) return true;
        return false;
    };

    // Index 0 takes the colour of the chart's paper: its lightest RGB colour
    // (or of its first palette), so the area outside reads as blank paper in
    // every palette: white by day, dark at night.
    const PaletteTable* reference = nullptr;
    for (const PaletteTable& p : plan.palettes)
        if (p.key == "RGB") reference = &p;
    if (!reference && !plan.palettes.empty()) reference = &plan.palettes.front();
    if (reference) {
        int best = -1;
        // Index 0 is left out because it is the one to receive this colour. A negative red marks
        // an absent entry, and equal sums keep the lower index.
        for (size_t i = 1; i < reference->entries.size(); ++i) {
            const auto& c = reference->entries[i];
            if (c[0] < 0) continue;
            const int sum = c[0] + c[1] + c[2];
            if (sum > best) {
                best = sum;
                plan.paper = static_cast<int>(i);
            }
        }
    }

    const int today = get_reddest(shown);
    bool today_red = !plan.palettes.empty() && defined(today);
    // The chart's reddest index can serve as the stamp only if it is a saturated red in every
    // palette; one that lacks it or shows it otherwise rules it out.
    for (const PaletteTable& p : plan.palettes)
        today_red = today_red && p.has(today) && saturated_red(p.entries[static_cast<size_t>(today)]);

    // Leaves out index 0 and the top one: depth 4 searches 1 to 14, and depth 1 has nothing to
    // offer.
    const auto lowest_free = [&defined](int d) {
        for (int i = 1; i < (1 << d) - 1; ++i)
            if (!defined(i)) return i;
        return -1;
    };
    if (today_red) {
        plan.stamp = today;
    } else if (!defined(today) && today >= 1 && today < (1 << plan.depth) - 1) {
        plan.stamp = today;
        plan.new_stamp_entry = true;
    } else if (const int free = lowest_free(plan.depth); free > 0) {
        plan.stamp = free;
        plan.new_stamp_entry = true;
    } else if (plan.depth < 7) {
        // One more bit makes room: with 1 to 14 taken at depth 4, depth 5 can use 15 or the next
        // free index above.
        ++plan.depth;
        plan.stamp = lowest_free(plan.depth);
        plan.new_stamp_entry = true;
    } else {
        // At depth 7 with no index free, the stamp shares the reddest entry and no palette gains
        // one for it.
        plan.stamp = today;
    }
    const int top = (1 << plan.depth) - 1;
    if (!defined(top) && top != plan.stamp) plan.lone_zero = top;
    return plan;
}

// Adds only what the palette lacks, so its own entries are never replaced.
std::vector<std::pair<int, std::array<int, 3>>> palette_additions(const PaletteTable& p,
                                                                 const PalettePlan& plan) {
    std::vector<std::pair<int, std::array<int, 3>>> added;
    if (!p.has(0)) added.push_back({0, outside_colour_in(p, plan.paper)});
    if (plan.new_stamp_entry && !p.has(plan.stamp)) added.push_back({plan.stamp, stamp_colour_in(p)});
    if (plan.lone_zero >= 0 && !p.has(plan.lone_zero))
        added.push_back({plan.lone_zero, outside_colour_in(p, plan.paper)});
    return added;
}

ColourMap output_colour_map(const ColourMap& shown, const PalettePlan& plan) {
    const size_t entries = (size_t{1} << std::clamp(plan.depth, 1, 7)) + 1;
    ColourMap out;
    out.red.assign(entries, 0);
    out.green.assign(entries, 0);
    out.blue.assign(entries, 0);
    out.given.assign(entries, false);
    // White is only a starting value: index 0 stays out of the colour range until the shown map or
    // an addition gives it.
    out.red[0] = out.green[0] = out.blue[0] = 255;
    for (size_t i = 0; i < entries && i < shown.given.size(); ++i) {
        if (!shown.given[i]) continue;
        out.red[i] = shown.red[i];
        out.green[i] = shown.green[i];
        out.blue[i] = shown.blue[i];
        out.given[i] = true;
    }
    for (const PaletteTable& p : plan.palettes) {
        if (p.key != plan.shown) continue;
        for (const auto& [index, c] : palette_additions(p, plan)) {
            const size_t i = static_cast<size_t>(index);
            if (i >= entries) continue;
            out.red[i] = static_cast<unsigned char>(c[0]);
            out.green[i] = static_cast<unsigned char>(c[1]);
            out.blue[i] = static_cast<unsigned char>(c[2]);
            out.given[i] = true;
        }
    }
    // The largest possible index is 128, so the first given entry always replaces 200.
    int lowest = 200, highest = 0;
    for (size_t i = 0; i < entries; ++i) {
        if (!out.given[i]) continue;
        lowest = std::min(lowest, static_cast<int>(i));
        highest = std::max(highest, static_cast<int>(i));
    }
    out.color_min = lowest;
    out.color_max = highest;
    out.ncolors = highest + 1;
    return out;
}
