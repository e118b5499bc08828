// The compiled-in logo must be XPM text a toolkit can load: the declared size
// and palette, two characters a pixel, and no pixel outside the palette.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "gui/logo.h"

TEST(Logo, IsWellFormedXpm) {
    const char* const* xpm = logo_xpm();
    int w = 0, h = 0, ncolors = 0, cpp = 0;
    ASSERT_EQ(std::sscanf(xpm[0], "%d %d %d %d", &w, &h, &ncolors, &cpp), 4);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(cpp, 2);
    ASSERT_GT(ncolors, 1);

    std::set<std::string> codes;
    bool has_transparent = false;
    for (int k = 1; k <= ncolors; ++k) {
        ASSERT_NE(xpm[k], nullptr);
        const std::string line = xpm[k];
        ASSERT_GE(line.size(), 5u) << line;
        EXPECT_TRUE(codes.insert(line.substr(0, 2)).second) << "duplicate code in " << line;
        if (line.find("None") != std::string::npos) has_transparent = true;
    }
    EXPECT_TRUE(has_transparent);

    std::set<std::string> used;
    for (int row = 0; row < h; ++row) {
        const char* text = xpm[1 + ncolors + row];
        ASSERT_NE(text, nullptr) << "row " << row;
        const std::string line = text;
        ASSERT_EQ(line.size(), static_cast<size_t>(w * cpp)) << "row " << row;
        for (int i = 0; i < w; ++i) {
            const std::string code = line.substr(static_cast<size_t>(i * cpp), 2);
            EXPECT_TRUE(codes.count(code)) << "row " << row << " col " << i;
            used.insert(code);
        }
    }
    EXPECT_EQ(xpm[1 + ncolors + h], nullptr);
    // The corners lie outside the round picture.
    EXPECT_EQ(std::string(xpm[1 + ncolors]).substr(0, 2), std::string(". "));
    EXPECT_GT(used.size(), 100u);
}
