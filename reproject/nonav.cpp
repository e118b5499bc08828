// The navigation warning stamp: its colour and its rows.
#include <algorithm>

#include "reproject/reproject.h"

namespace {

// Picks a palette index for the warning stamp and paints the bitmap, one row per call, into a row
// of palette indices. The bitmap is hexadecimal text, decoded afresh for each row; a character
// that is no hex digit counts as 0 and stamps nothing.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace

int get_reddest(const BSBimage* image) {
    float best = 0.0f;
    int chosen = -1;
    const int n = static_cast<int>(std::min({image->red.size(), image->green.size(),
                                             image->blue.size()}));
    // Exclusive: color_max itself is not tested.
    const int last = std::min(image->color_max, n);
    for (int i = std::max(image->color_min, 0); i < last; ++i) {
        const size_t k = static_cast<size_t>(i);
        const int red = image->red[k];
        const int blue = image->blue[k];
        if (blue != 0) {
            const float ratio = static_cast<float>(red) / static_cast<float>(blue);
            if (ratio > best) {
                best = ratio;
                chosen = i;
            }
        } else if (red > 128 && best < 20.0f) {
            // A red of 200 without blue scores 400, which shuts out later blueless entries, as
            // best is no longer below 20.
            best = 2.0f * static_cast<float>(red);
            chosen = i;
        }
    }
    return chosen < 0 ? 1 : chosen;
}

int addnonav(int row, unsigned char* row_buf, int width, int colour) {
    if (row < 0 || row >= NONAV_HEIGHT || !row_buf) return 0;
    unsigned char bits[NONAV_ROW_DIGITS / 2];
    const char* text = nonav_bitmap + static_cast<long>(row) * NONAV_ROW_DIGITS;
    for (int k = 0; k < NONAV_ROW_DIGITS / 2; ++k) {
        bits[k] = static_cast<unsigned char>(hex_value(text[2 * k]) << 4 | hex_value(text[2 * k + 1]));
    }
    const int last = std::min(NONAV_WIDTH - 1, width - 1);
    for (int x = 0; x <= last; ++x) {
        // Pixel 10 is tested in byte 1 with mask 0x20. Clear bits leave the chart's pixel.
        if (bits[x / 8] & (0x80 >> (x % 8))) row_buf[x] = static_cast<unsigned char>(colour);
    }
    return 0;
}
