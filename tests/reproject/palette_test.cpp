// The output's palettes: the stamp's index and depth, index 0, and the
// records added to every palette.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bsb/kap_source.h"
#include "gctp/text.h"
#include "output/kap_output.h"
#include "reproject/palette.h"

namespace {

// The plan for a chart with these header records, as its reader gives its
// palettes and colours.
PalettePlan plan_of(const std::vector<std::string>& lines, int depth) {
    // The depth is handed over apart from the records, so a caller must pass the one its IFM
    // record states.
    return plan_output_palette(chart_palettes(lines), chart_colour_map(lines, depth), depth);
}

// Both ends are included: records("RGB", 3, 9, ...) gives seven records of one colour.
std::vector<std::string> records(const char* key, int first, int last, int r, int g, int b) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i) out.push_back(text_printf("%s/%d,%d,%d,%d\r\n", key, i, r, g, b));
    return out;
}

// The parts keep their order, which matters here: where a record stands, before or after REF,
// tells the chart's own entries from the reader's.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The whole record is compared, line end included, so a record that lost its \r\n is not found.
bool has(const std::vector<std::string>& lines, const std::string& rec) {
    for (const std::string& l : lines)
        if (l == rec) return true;
    return false;
}

TEST(OutputPalette, StampIndexAndDepth) {
    // NOAA-like: 9 colours in RGB and DAY at depth 4, the reader's red
    // additions 10 to 15 after them.
    const auto noaa = join({{"IFM/4\r\n", "RGB/1,0,0,0\r\n", "RGB/2,255,255,255\r\n"},
                            records("RGB", 3, 9, 200, 200, 200),
                            {"DAY/1,0,0,0\r\n", "DAY/2,250,250,250\r\n"},
                            records("DAY", 3, 9, 190, 190, 190),
                            {"REF/1,1,1,1,1\r\n"},
                            records("RGB", 10, 15, 255, 0, 0)});
    // Every index of depth 4 taken.
    const auto full = join({{"IFM/4\r\n", "RGB/1,0,0,0\r\n", "RGB/2,255,255,255\r\n"},
                            records("RGB", 3, 15, 246, 200, 110),
                            records("NGT", 1, 15, 30, 20, 10)});
    // A red of its own in every palette.
    const auto red = join({{"IFM/3\r\n", "RGB/1,255,255,255\r\n", "RGB/2,250,0,0\r\n",
                            "NGT/1,0,0,0\r\n", "NGT/2,100,10,0\r\n"},
                           records("RGB", 3, 7, 20, 20, 20), records("NGT", 3, 7, 10, 10, 10)});
    // All 127 indices are in use and none is red. There is no free index for the stamp, and the
    // plan stays at depth 7 instead of adding a bit.
    const auto deepest = join({{"IFM/7\r\n"}, records("RGB", 1, 127, 0, 0, 200)});
    // lone_zero is -1 when no index is set aside for it, and paper is the index whose colour index
    // 0 takes. When set, lone_zero is the last index of the planned depth: 15 at depth 4, 31 at
    // depth 5. The stamp takes the first free index, 10 after nine colours, or 16 once 1 to 15 are
    // taken and the depth has grown.
    const struct {
        const char* what;
        std::vector<std::string> lines;
        int depth, want_depth, stamp, lone_zero, paper;
        bool added;
    } cases[] = {
        {"free index after the chart's colours", noaa, 4, 4, 10, 15, 2, true},
        {"no free index: one more bit", full, 4, 5, 16, 31, 2, true},
        {"its own red kept", red, 3, 3, 2, -1, 1, false},
        {"depth 7 full: the reader's choice", deepest, 7, 7, 1, -1, 1, false},
    };
    for (const auto& c : cases) {
        const PalettePlan plan = plan_of(c.lines, c.depth);
        EXPECT_EQ(plan.depth, c.want_depth) << c.what;
        EXPECT_EQ(plan.stamp, c.stamp) << c.what;
        EXPECT_EQ(plan.lone_zero, c.lone_zero) << c.what;
        EXPECT_EQ(plan.paper, c.paper) << c.what;
        EXPECT_EQ(plan.new_stamp_entry, c.added) << c.what;
    }
}

// With indices 1 to 15 taken in all four palettes the depth grows to 5, the stamp gets 16 and the
// lone zero 31. The paper is index 2, so indices 0 and 31 copy entry 2 of each palette: white in
// RGB but black in NGT. The stamp's red is dimmed for the night palettes, 128 in NGT and 64 in
// NGR.
TEST(OutputPalette, EveryPaletteGetsIndexZeroTheStampAndTheLoneZeroIndex) {
    std::vector<std::string> lines = join(
        {{"IFM/4\r\n", "RGB/1,0,0,0\r\n", "RGB/2,255,255,255\r\n"}, records("RGB", 3, 15, 9, 9, 9),
         {"DAY/1,0,0,0\r\n", "DAY/2,255,255,255\r\n"}, records("DAY", 3, 15, 9, 9, 9),
         {"NGT/1,55,55,55\r\n", "NGT/2,0,0,0\r\n"}, records("NGT", 3, 15, 9, 9, 9),
         {"NGR/1,0,0,0\r\n", "NGR/2,255,0,0\r\n"}, records("NGR", 3, 15, 9, 0, 0),
         {"DTM/0.0,0.0\r\n"}});
    const PalettePlan plan = plan_of(lines, 4);
    apply_palette_plan(lines, plan);
    EXPECT_EQ(lines[0], "IFM/5\r\n");
    // Index 0 first in each palette, in the paper's colour of that palette.
    EXPECT_EQ(lines[1], "RGB/0,255,255,255\r\n");
    for (const char* rec : {"DAY/0,255,255,255\r\n", "NGT/0,0,0,0\r\n", "NGR/0,255,0,0\r\n",
                            "RGB/16,255,0,0\r\n", "DAY/16,255,0,0\r\n", "NGT/16,128,0,0\r\n",
                            "NGR/16,64,0,0\r\n", "RGB/31,255,255,255\r\n", "NGT/31,0,0,0\r\n"})
        EXPECT_TRUE(has(lines, rec)) << rec;
    // The new entries stay with their palette's records.
    const auto at = [&lines](const std::string& rec) {
        // Gives the position of the first match, or -1. If both records of a pair below were
        // missing, -1 would be compared with 0, so the check still fails.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == rec) return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(at("DAY/16,255,0,0\r\n"), at("DAY/15,9,9,9\r\n") + 1);
    EXPECT_EQ(at("DAY/0,255,255,255\r\n") + 1, at("DAY/1,0,0,0\r\n"));
    // The entries added to NGR, the last palette, go in before DTM and not at the end of the
    // header.
    EXPECT_EQ(lines.back(), "DTM/0.0,0.0\r\n");
}

TEST(OutputPalette, TheReadersRedsKeepTheirPlace) {
    std::vector<std::string> lines = join({{"IFM/3\r\n", "RGB/1,0,0,0\r\n", "RGB/2,255,255,255\r\n",
                                            "DAY/1,0,0,0\r\n", "DAY/2,240,240,240\r\n", "REF/1\r\n"},
                                           records("RGB", 3, 7, 255, 0, 0)});
    // Taken before apply_palette_plan() changes the records, since output_colour_map() below has
    // to start from the chart's own colours.
    const ColourMap shown = chart_colour_map(lines, 3);
    const PalettePlan plan = plan_of(lines, 3);
    // The reds after REF do not count as the chart's own colours, so 3 is free for the stamp
    // although a record RGB/3 exists.
    EXPECT_EQ(plan.stamp, 3);
    apply_palette_plan(lines, plan);
    // RGB/3 is already the stamp's red and stays where it is, behind REF, as do 4 to 6. RGB/7 is
    // there too, but as the lone zero's index it turns from red to the paper's white in place. DAY
    // had no entries past 2, so it gains 3 and 7 next to its own records, 7 in its own paper
    // colour 240.
    const std::vector<std::string> want = {
        "IFM/3\r\n",           "RGB/0,255,255,255\r\n", "RGB/1,0,0,0\r\n",
        "RGB/2,255,255,255\r\n", "DAY/0,240,240,240\r\n", "DAY/1,0,0,0\r\n",
        "DAY/2,240,240,240\r\n", "DAY/3,255,0,0\r\n",     "DAY/7,240,240,240\r\n",
        "REF/1\r\n",           "RGB/3,255,0,0\r\n",     "RGB/4,255,0,0\r\n",
        "RGB/5,255,0,0\r\n",     "RGB/6,255,0,0\r\n",     "RGB/7,255,255,255\r\n"};
    EXPECT_EQ(lines, want);
    // The writers' colour map, made from the chart's colours and the plan,
    // is the one the records written give.
    const ColourMap map = output_colour_map(shown, plan);
    // Indices 0 to 7, all of depth 3. Index 0 sums to 3 x 255 = 765, white; green 255 at index 7
    // shows that it is the paper's colour and no longer the reader's red.
    EXPECT_EQ(map.ncolors, 8);
    EXPECT_EQ(map.red[0] + map.green[0] + map.blue[0], 765);
    EXPECT_EQ(map.red[3], 255);
    EXPECT_EQ(map.green[3], 0);
    EXPECT_EQ(map.green[7], 255);
    // Reading the edited records back must give the same map field by field, or the pixels of one
    // writer would be shown in other colours than those of another.
    const ColourMap written = chart_colour_map(lines, plan.depth);
    EXPECT_EQ(map.red, written.red);
    EXPECT_EQ(map.green, written.green);
    EXPECT_EQ(map.blue, written.blue);
    EXPECT_EQ(map.given, written.given);
    EXPECT_EQ(map.ncolors, written.ncolors);
    EXPECT_EQ(map.color_min, written.color_min);
    EXPECT_EQ(map.color_max, written.color_max);
}

}  // namespace
