#include "reproject/palette.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gctp/text.h"
#include "reproject/reproject.h"

namespace {

// The palettes a KAP chart may carry, each with the stamp's colour and the
// colour outside the chart where the chart gives no paper colour. By day a
// full red; at dusk and night a red no brighter than those palettes' own
// light colours; the red-only night palette, whose paper is bright red, a
// dark red.
struct PaletteKind {
    const char* key;
    std::array<int, 3> stamp;
    std::array<int, 3> outside;
};
constexpr PaletteKind kPaletteKinds[] = {
    {"RGB", {255, 0, 0}, {255, 255, 255}}, {"DAY", {255, 0, 0}, {255, 255, 255}},
    {"PRC", {255, 0, 0}, {255, 255, 255}}, {"GRY", {255, 0, 0}, {255, 255, 255}},
    {"PRG", {255, 0, 0}, {255, 255, 255}}, {"DSK", {160, 0, 0}, {128, 128, 128}},
    {"NGT", {128, 0, 0}, {0, 0, 0}},       {"NGR", {64, 0, 0}, {0, 0, 0}},
};

const PaletteKind* kind_of(const std::string& key) {
    for (const PaletteKind& k : kPaletteKinds)
        if (key == k.key) return &k;
    return nullptr;
}

constexpr int kMaxIndex = 127;  // depth 7

struct PaletteRecord {
    std::string key;
    int index = -1;
    std::array<int, 3> rgb{};
};

// A palette record "KEY/index,r,g,b"; false for any other record.
bool parse_palette_record(const std::string& rec, PaletteRecord* out) {
    if (rec.size() < 5 || rec[3] != '/') return false;
    const std::string key = rec.substr(0, 3);
    if (!kind_of(key)) return false;
    const char* s = rec.c_str() + 4;
    int v[4];
    for (int k = 0; k < 4; ++k) {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (end == s) return false;
        v[k] = static_cast<int>(std::clamp(n, -1L, 1000L));
        s = end;
        while (*s == ' ') ++s;
        if (k < 3) {
            if (*s != ',') return false;
            ++s;
        }
    }
    if (v[0] < 0 || v[0] > kMaxIndex) return false;
    out->key = key;
    out->index = v[0];
    for (int k = 0; k < 3; ++k) out->rgb[static_cast<size_t>(k)] = std::clamp(v[k + 1], 0, 255);
    return true;
}

std::string filler_text(int index) { return text_printf("RGB/%d,255,0,0\r\n", index); }

// The reader appends a red RGB entry for every index between the chart's
// last colour and the top of its depth: the records at the end of the
// header that read exactly so.
size_t first_filler(const std::vector<std::string>& lines) {
    size_t first = lines.size();
    while (first > 0) {
        PaletteRecord r;
        const std::string& rec = lines[first - 1];
        if (!parse_palette_record(rec, &r) || r.key != "RGB" || rec != filler_text(r.index)) break;
        --first;
    }
    return first;
}

bool saturated_red(const std::array<int, 3>& c) {
    return c[0] >= 64 && 4 * c[1] <= c[0] && 4 * c[2] <= c[0];
}

std::string palette_text(const std::string& key, int index, const std::array<int, 3>& c) {
    return text_printf("%s/%d,%d,%d,%d\r\n", key.c_str(), index, c[0], c[1], c[2]);
}

// The RGB records (the reader's additions among them) as the reader builds
// its palette from them.
BSBimage rgb_image(const std::vector<std::string>& lines, int depth) {
    BSBimage image;
    const int entries = (1 << std::clamp(depth, 1, 7)) + 1;
    image.red.assign(static_cast<size_t>(entries), 0);
    image.green.assign(static_cast<size_t>(entries), 0);
    image.blue.assign(static_cast<size_t>(entries), 0);
    image.red[0] = image.green[0] = image.blue[0] = 255;
    int lowest = 200, highest = 0;
    for (const std::string& rec : lines) {
        PaletteRecord r;
        if (!parse_palette_record(rec, &r) || r.key != "RGB" || r.index >= entries) continue;
        const size_t i = static_cast<size_t>(r.index);
        image.red[i] = static_cast<unsigned char>(r.rgb[0]);
        image.green[i] = static_cast<unsigned char>(r.rgb[1]);
        image.blue[i] = static_cast<unsigned char>(r.rgb[2]);
        lowest = std::min(lowest, r.index);
        highest = std::max(highest, r.index);
    }
    image.color_min = lowest;
    image.color_max = highest;
    image.ncolors = highest + 1;
    return image;
}

}  // namespace

std::vector<PaletteTable> chart_palettes(const std::vector<std::string>& lines) {
    std::vector<PaletteTable> tables;
    const size_t end = first_filler(lines);
    for (size_t i = 0; i < end; ++i) {
        PaletteRecord r;
        if (!parse_palette_record(lines[i], &r)) continue;
        auto t = std::find_if(tables.begin(), tables.end(),
                              [&r](const PaletteTable& p) { return p.key == r.key; });
        if (t == tables.end()) {
            tables.push_back({r.key, {}});
            t = tables.end() - 1;
        }
        if (t->entries.size() <= static_cast<size_t>(r.index))
            t->entries.resize(static_cast<size_t>(r.index) + 1, {-1, -1, -1});
        t->entries[static_cast<size_t>(r.index)] = r.rgb;
    }
    return tables;
}

std::array<int, 3> stamp_colour_in(const PaletteTable& palette) {
    const PaletteKind* k = kind_of(palette.key);
    return k ? k->stamp : std::array<int, 3>{255, 0, 0};
}

std::array<int, 3> outside_colour_in(const PaletteTable& palette, int paper) {
    if (palette.has(paper)) return palette.entries[static_cast<size_t>(paper)];
    const PaletteKind* k = kind_of(palette.key);
    return k ? k->outside : std::array<int, 3>{255, 255, 255};
}

PalettePlan plan_output_palette(const std::vector<std::string>& lines, int depth) {
    PalettePlan plan;
    plan.depth = std::clamp(depth, 1, 7);
    plan.palettes = chart_palettes(lines);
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

    const BSBimage today_image = rgb_image(lines, plan.depth);
    const int today = get_reddest(&today_image);
    bool today_red = !plan.palettes.empty() && defined(today);
    for (const PaletteTable& p : plan.palettes)
        today_red = today_red && p.has(today) && saturated_red(p.entries[static_cast<size_t>(today)]);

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
        ++plan.depth;
        plan.stamp = lowest_free(plan.depth);
        plan.new_stamp_entry = true;
    } else {
        plan.stamp = today;
    }
    const int top = (1 << plan.depth) - 1;
    if (!defined(top) && top != plan.stamp) plan.lone_zero = top;
    return plan;
}

void apply_palette_plan(std::vector<std::string>& lines, const PalettePlan& plan) {
    const size_t fillers = first_filler(lines);
    std::vector<std::vector<std::string>> before(lines.size()), after(lines.size());
    for (const PaletteTable& p : plan.palettes) {
        std::vector<std::pair<int, std::array<int, 3>>> added;
        if (!p.has(0)) added.push_back({0, outside_colour_in(p, plan.paper)});
        if (plan.new_stamp_entry && !p.has(plan.stamp)) added.push_back({plan.stamp, stamp_colour_in(p)});
        if (plan.lone_zero >= 0 && !p.has(plan.lone_zero))
            added.push_back({plan.lone_zero, outside_colour_in(p, plan.paper)});

        size_t first = lines.size(), last = 0;
        for (size_t i = 0; i < fillers; ++i) {
            PaletteRecord r;
            if (!parse_palette_record(lines[i], &r) || r.key != p.key) continue;
            first = std::min(first, i);
            last = i;
        }
        if (first == lines.size()) continue;
        for (const auto& [index, colour] : added) {
            const std::string text = palette_text(p.key, index, colour);
            // An index the reader filled in keeps its place in the header.
            bool replaced = false;
            for (size_t i = fillers; p.key == "RGB" && i < lines.size(); ++i) {
                if (lines[i] == filler_text(index)) {
                    lines[i] = text;
                    replaced = true;
                }
            }
            if (!replaced) (index == 0 ? before[first] : after[last]).push_back(text);
        }
    }
    std::vector<std::string> out;
    out.reserve(lines.size() + 32);
    for (size_t i = 0; i < lines.size(); ++i) {
        out.insert(out.end(), before[i].begin(), before[i].end());
        out.push_back(std::move(lines[i]));
        out.insert(out.end(), after[i].begin(), after[i].end());
    }
    lines = std::move(out);
    for (std::string& rec : lines) {
        if (rec.compare(0, 4, "IFM/") != 0) continue;
        if (std::atoi(rec.c_str() + 4) != plan.depth) rec = text_printf("IFM/%d\r\n", plan.depth);
        break;
    }
}

BSBimage output_palette_image(const BSBhdr& out) { return rgb_image(out.lines, out.mode); }
