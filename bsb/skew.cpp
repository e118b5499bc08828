// Skewed charts: the stored raster is turned by the KNP SK angle; the rest of
// the program sees the bounding box of it turned back (the rotated frame).
#include <algorithm>
#include <cmath>

#include "bsb/bsb.h"
#include "bsb/kap_header.h"

namespace {

// Truncation toward zero that stays defined for values beyond the int range.
int trunc_to_int(double v) {
    // Both range tests are negated so that NaN, which fails every comparison, is caught here and
    // gives 0; values at or below -2^31 give the smallest int.
    if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
    if (!(v < 2147483648.0)) return 2147483647;
    return static_cast<int>(v);
}

}  // namespace

BSBimage* init_skew(BSBimage* image, double angle_deg) {
    Grid& g = image->grid;
    g.skewed = 1;
    g.skew_angle = angle_deg * M_PI / 180.0;
    g.skew_sin = std::sin(g.skew_angle);
    g.skew_cos = std::cos(g.skew_angle);
    g.raw_width = image->width;
    g.raw_height = image->height;
    rotatedsize(image);
    if (image->hdr) image->hdr->skew_row.assign(static_cast<size_t>(std::max(g.raw_width, 0)), 0);
    return image;
}

int rotatexy(int x, int y, int* ox, int* oy, double s, double c) {
    *ox = trunc_to_int(c * x - s * y);
    *oy = trunc_to_int(s * x + c * y);
    return 0;
}

int rotatedsize(BSBimage* image) {
    Grid& g = image->grid;
    const double s = std::sin(-g.skew_angle), c = std::cos(-g.skew_angle);
    const int w = g.raw_width, ht = g.raw_height;
    int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    const int corners[3][2] = {{w, 0}, {w, ht}, {0, ht}};
    for (const auto& corner : corners) {
        int x, y;
        rotatexy(corner[0], corner[1], &x, &y, s, c);
        xmin = std::min(xmin, x);
        xmax = std::max(xmax, x);
        ymin = std::min(ymin, y);
        ymax = std::max(ymax, y);
    }
    image->width = xmax - xmin;
    image->height = ymax - ymin;
    g.rot_xmin = xmin;
    g.rot_ymin = ymin;
    return 0;
}

double** BSB_rotate_refs(double** table, int n, const Grid& grid) {
    // Unrounded: a REF point is the centre of its stored pixel on skewed
    // charts as on the others, and the point mapping turns positions back
    // unrounded too. Whole pixels here put the grid up to a pixel off.
    const double s = std::sin(-grid.skew_angle), c = std::cos(-grid.skew_angle);
    for (int i = 0; i < n; ++i) {
        const double x = table[0][i], y = table[1][i];
        table[0][i] = c * x - s * y - grid.rot_xmin;
        table[1][i] = s * x + c * y - grid.rot_ymin;
    }
    return table;
}

int fill_skew_row(unsigned char* buf, int row, BSBimage* image, BSBRowGetter get_row) {
    const Grid& g = image->grid;
    const unsigned char* stored = nullptr;
    int fetched = -1;
    for (int col = 0; col < image->width; ++col) {
        int x, y;
        rotatexy(col + g.rot_xmin, row + g.rot_ymin, &x, &y, g.skew_sin, g.skew_cos);
        if (y < 0 || y >= g.raw_height || x < 0 || x >= g.raw_width) {
            buf[col] = 0;
            continue;
        }
        if (y != fetched) {
            stored = get_row(y, image->hdr->skew_row.data(), image);
            if (!stored) return -1;
            fetched = y;
        }
        buf[col] = stored[x];
    }
    return 0;
}
