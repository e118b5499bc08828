// The warning stamp: the bitmap's stored form and layout, the rows and
// columns it changes, and the choice of its colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "reproject/reproject.h"

namespace {

// Pixel x of bitmap row r, read from the text.
bool bitmap_pixel(int r, int x) {
    // A byte is two hex digits and holds eight pixels, the leftmost in its highest bit. Pixel 173
    // is in byte 21, at digit 42 of the row, and in bit 7 - 5 = 2.
    const char* pair = nonav_bitmap + r * NONAV_ROW_DIGITS + 2 * (x / 8);
    const std::string hex(pair, 2);
    const int byte = std::stoi(hex, nullptr, 16);
    return (byte >> (7 - x % 8)) & 1;
}

// The columns come out in ascending order, so front() and back() are the leftmost and rightmost
// pixels set. A blank row gives an empty list, which has to be ruled out before either is used.
std::vector<int> set_columns(int r) {
    std::vector<int> cols;
    for (int x = 0; x < NONAV_WIDTH; ++x)
        if (bitmap_pixel(r, x)) cols.push_back(x);
    return cols;
}

TEST(NonavBitmap, StoredFormAndLayout) {
    const std::string text = nonav_bitmap;
    // 89 rows of 254 digits. A row is 127 bytes or 1016 bits for 1015 pixels, which leaves the one
    // spare bit checked below.
    ASSERT_EQ(text.size(), 22606u);
    EXPECT_EQ(text.find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);

    const struct {
        // First and last column of each word, both included. The columns between the words must be
        // blank in every row, and both edge columns of a word must be used in at least one, so a
        // bitmap shifted by a single column fails.
        int first, last;
    } words[] = {{0, 147}, {173, 309}, {333, 838}, {866, 1014}};
    std::vector<int> column_use(NONAV_WIDTH, 0);
    for (int r = 0; r < NONAV_HEIGHT; ++r) {
        // The bit past the last pixel is unused.
        const int last_byte = std::stoi(text.substr(r * NONAV_ROW_DIGITS + 252, 2), nullptr, 16);
        EXPECT_EQ(last_byte & 1, 0) << r;
        for (int x : set_columns(r)) ++column_use[static_cast<size_t>(x)];
    }
    for (int x = 0; x < NONAV_WIDTH; ++x) {
        bool in_word = false;
        for (const auto& w : words) in_word = in_word || (x >= w.first && x <= w.last);
        if (!in_word) {
            EXPECT_EQ(column_use[static_cast<size_t>(x)], 0) << "column " << x;
        }
    }
    for (const auto& w : words) {
        EXPECT_GT(column_use[static_cast<size_t>(w.first)], 0) << w.first;
        EXPECT_GT(column_use[static_cast<size_t>(w.last)], 0) << w.last;
    }
    // Only the dots of the i's and the top of the l reach row 0, only the g's
    // descender rows 80 to 88; capitals start at row 3.
    for (int r : {0, 80, 88}) {
        const std::vector<int> cols = set_columns(r);
        ASSERT_FALSE(cols.empty()) << r;
        EXPECT_GE(cols.front(), 333) << r;
        EXPECT_LE(cols.back(), 838) << r;
    }
    EXPECT_TRUE(bitmap_pixel(3, 0));    // N
    EXPECT_TRUE(bitmap_pixel(3, 173));  // F
    EXPECT_TRUE(bitmap_pixel(3, 866));  // U
    EXPECT_FALSE(bitmap_pixel(2, 0));
}

// The row is wider than the bitmap, so columns 1015 to 1099 must keep their 9. Rows 0 and 88 are
// the first and last of the bitmap, and pixels clear in it must let the chart show through.
TEST(Addnonav, StampsOnlyTheBitmapsPixelsInItsRows) {
    const int width = 1100;
    for (int row : {0, 3, 40, 70, 88}) {
        std::vector<unsigned char> buf(static_cast<size_t>(width), 9);
        addnonav(row, buf.data(), width, 5);
        for (int x = 0; x < width; ++x) {
            const bool stamped = x < NONAV_WIDTH && bitmap_pixel(row, x);
            EXPECT_EQ(buf[static_cast<size_t>(x)], stamped ? 5 : 9) << row << "," << x;
        }
    }
}

// Row 89 is the first one past the bitmap and -1 the last before it: either would read outside the
// text if the row were not checked first.
TEST(Addnonav, RowsPastTheBitmapAndBeforeItAreUntouched) {
    for (int row : {-1, 89, 90, 5000}) {
        std::vector<unsigned char> buf(1100, 9);
        addnonav(row, buf.data(), 1100, 5);
        EXPECT_EQ(buf, std::vector<unsigned char>(1100, 9)) << row;
    }
}

TEST(Addnonav, NarrowOutputGetsTheLeftPartOnly) {
    // The buffer runs past the width to show nothing beyond it is written.
    std::vector<unsigned char> buf(300, 9);
    // At a width of 100 the first word, which runs to column 147, is cut off in the middle.
    addnonav(40, buf.data(), 100, 5);
    int stamped = 0;
    for (int x = 0; x < 300; ++x) {
        const bool expect = x < 100 && bitmap_pixel(40, x);
        EXPECT_EQ(buf[static_cast<size_t>(x)], expect ? 5 : 9) << x;
        stamped += expect;
    }
    // Without a stamped pixel in the first 100 columns the loop would pass even if nothing were
    // drawn.
    EXPECT_GT(stamped, 0);
}

struct PaletteCase {
    const char* label;
    std::vector<std::vector<int>> entries;  // index, red, green, blue
    // color_max is one past the last index examined, so 1 and 4 mean indices 1 to 3.
    int color_min, color_max, expected;
};

// A blue of 0 leaves no ratio to take, so such a colour counts only with red above 128: 128 itself
// is not enough. Otherwise the largest red / blue wins, and a later red with blue 0 replaces an
// earlier choice only if that one's ratio is below 20: 250 / 10 = 25 stays, 190 / 10 = 19 gives
// way.
TEST(GetReddest, ChoosesByRedOverBlue) {
    const PaletteCase cases[] = {
        {"blue 0 and red above 128 wins", {{1, 255, 255, 255}, {2, 200, 0, 0}, {3, 0, 0, 0}}, 1,
         4, 2},
        {"the largest index is not examined", {{1, 255, 255, 255}, {2, 200, 0, 0}}, 1, 2, 1},
        {"nothing chosen gives 1", {{1, 100, 0, 0}, {2, 0, 0, 0}, {3, 128, 9, 0}}, 1, 4, 1},
        {"a ratio of 20 or more keeps its index", {{5, 250, 0, 10}, {6, 255, 0, 0}}, 5, 7, 5},
        {"a ratio below 20 gives way", {{5, 190, 0, 10}, {6, 255, 0, 0}}, 5, 7, 6},
        {"ties keep the earlier index", {{1, 100, 0, 50}, {2, 100, 9, 50}}, 1, 3, 1},
        {"green takes no part", {{1, 90, 0, 30}, {2, 100, 255, 30}}, 1, 3, 2},
        {"index 0 can be chosen", {{0, 255, 0, 0}, {1, 0, 0, 0}}, 0, 2, 0},
    };
    for (const PaletteCase& c : cases) {
        // Indices without an entry stay black, but each case's range covers only indices it has
        // filled, so the black ones never take part in the choice.
        ColourMap image;
        image.red.assign(16, 0);
        image.green.assign(16, 0);
        image.blue.assign(16, 0);
        for (const auto& e : c.entries) {
            const size_t i = static_cast<size_t>(e[0]);
            image.red[i] = static_cast<unsigned char>(e[1]);
            image.green[i] = static_cast<unsigned char>(e[2]);
            image.blue[i] = static_cast<unsigned char>(e[3]);
        }
        image.color_min = c.color_min;
        image.color_max = c.color_max;
        EXPECT_EQ(get_reddest(image), c.expected) << c.label;
    }
}

}  // namespace
