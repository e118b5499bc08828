// Colours within one pixel, on our grid or on it taken every few pixels,
// and how two extents lie against each other.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "peer/peer_compare.h"

namespace peer {

namespace {

// A transparent pixel on either side never matches, so two transparent pixels do not count as
// agreement either.
bool same_colour(Colour a, Colour b, int tolerance) {
    if (alpha_of(a) == 0 || alpha_of(b) == 0) return false;
    // Setting both alpha bytes to 255 leaves only red, green and blue to decide.
    if (tolerance == 0) return (a | 0xFFu) == (b | 0xFFu);
    for (int shift : {24, 16, 8}) {
        // The channels are made signed before subtracting; as unsigned values, 10 - 12 would wrap
        // to a huge number.
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(d) > tolerance) return false;
    }
    return true;
}

}  // namespace

bool agreement_within_one_pixel(RowSource& peer, RowSource& ours, int stride,
                                int colour_tolerance, Agreement* result, std::string* error) {
    *result = Agreement();
    if (stride < 1 || stride % 2 == 0) {
        *error = "the stride must be odd";
        return false;
    }
    // Integer division drops the columns and rows left over: 100 of our columns at stride 3 need a
    // peer 33 wide.
    if (peer.width() != ours.width() / stride || peer.height() != ours.height() / stride) {
        *error = "the peer's grid is " + std::to_string(peer.width()) + " x " +
                 std::to_string(peer.height()) + ", ours every " + std::to_string(stride) +
                 " pixels " + std::to_string(ours.width() / stride) + " x " +
                 std::to_string(ours.height() / stride);
        return false;
    }
    const int offset = stride / 2;
    // Our last three rows read, by row number modulo 3.
    std::array<std::vector<Colour>, 3> ring;
    int last_read = -1;
    std::vector<Colour> peer_row;
    for (int j = 0; j < peer.height(); ++j) {
        if (!peer.row(j, &peer_row, error)) return false;
        const int centre = stride * j + offset;
        // The row below the centre is needed too, except at our bottom edge, where the last row is
        // the limit.
        const int need = std::min(centre + 1, ours.height() - 1);
        // Rows between two centres are read as well, since a RowSource gives its rows in turn. The
        // ring then ends at centre + 1, or at our last row.
        while (last_read < need) {
            ++last_read;
            if (!ours.row(last_read, &ring[static_cast<size_t>(last_read % 3)], error)) return false;
        }
        for (int i = 0; i < peer.width(); ++i) {
            const Colour p = peer_row[static_cast<size_t>(i)];
            if (alpha_of(p) == 0) continue;
            ++result->peer_pixels;
            const int x = stride * i + offset;
            bool found = false;
            for (int dy : {0, -1, 1}) {
                const int y = centre + dy;
                // Slot y % 3 holds row y only while y is among the last three rows read.
                if (y < 0 || y > last_read || y < last_read - 2) continue;
                const std::vector<Colour>& row = ring[static_cast<size_t>(y % 3)];
                for (int dx : {0, -1, 1}) {
                    const int xx = x + dx;
                    if (xx < 0 || xx >= ours.width()) continue;
                    if (same_colour(p, row[static_cast<size_t>(xx)], colour_tolerance)) {
                        found = true;
                        break;
                    }
                }
                if (found) break;
            }
            // Adds one at most per peer pixel, however many neighbours have its colour.
            result->matched += found;
        }
    }
    return true;
}

int stride_for(const Grid& grid, double max_pixels) {
    // With 1000 x 1000 pixels and a limit of 200000, stride 1 leaves 1000000 and stride 3 leaves
    // 333 x 333 = 110889, so 3 is returned. The product is taken in double, where it cannot
    // overflow an int.
    int stride = 1;
    while (static_cast<double>(grid.width / stride) * (grid.height / stride) > max_pixels) stride += 2;
    return stride;
}

Grid strided(const Grid& grid, int stride) {
    Grid g = grid;
    g.width = grid.width / stride;
    g.height = grid.height / stride;
    // The corner stays and the pixels grow, so 100 columns at stride 3 become 33 covering our
    // first 99.
    g.xsize = grid.xsize * stride;
    g.ysize = grid.ysize * stride;
    return g;
}

double ExtentFit::worst() const { return std::max({west, east, north, south}); }

ExtentFit extent_fit(const Grid& ours, const Grid& peer_own) {
    ExtentFit f;
    const double px = std::fabs(ours.xsize), py = std::fabs(ours.ysize);
    // Each difference is ordered so that positive means the peer reaches further: our minx 100,
    // its minx 90 and pixels of 5 give 2.
    f.west = (ours.minx() - peer_own.minx()) / px;
    f.east = (peer_own.maxx() - ours.maxx()) / px;
    f.north = (peer_own.maxy() - ours.maxy()) / py;
    f.south = (ours.miny() - peer_own.miny()) / py;
    const double own_area = (peer_own.maxx() - peer_own.minx()) * (peer_own.maxy() - peer_own.miny());
    // An empty peer extent gives 0 rather than a division by zero.
    f.area_ratio = own_area > 0 ? (ours.maxx() - ours.minx()) * (ours.maxy() - ours.miny()) / own_area : 0;
    return f;
}

}  // namespace peer
