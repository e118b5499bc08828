// NADCON: NAD27 <-> NAD83 by bilinear interpolation in the compiled-in grids
// of nine areas, with three Mariana islands shifted by Molodensky instead.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "datum/angles.h"
#include "datum/datum.h"
#include "datum/nadcon_blob.h"

const NadconIsland molo_data[NADCON_ISLAND_COUNT] = {
    {"cnmi_tinian", -214.488, -214.315, 14.8234, 15.1157, -69.4, -0.37264639, -93.063, -255.309,
     256.696},
    {"cnmi_saipan", -214.42, -214.15, 15.079, 15.31, -69.4, -0.37264639, -91.766, -255.817,
     255.702},
    {"cnmi_rota", -214.9, -214.691, 14.0957, 14.2128, -69.4, -0.37264639, -96.235, -252.601,
     258.222},
};

namespace {

constexpr int kMaxIterations = 10;
// In degrees, about 0.1 mm on the ground.
constexpr double kTolerance = 1e-9;
constexpr int kMaxNodes = 100000;  // per side; far above any real grid

// Reads the big-endian blob written by tools/generators/nadcon/nadcon_convert.
class BlobReader {
public:
    BlobReader(const unsigned char* p, std::size_t n) : p_(p), left_(n) {}
    // Hands out a pointer into the blob without copying, so the blob must outlive it. When too few
    // bytes are left, nothing moves and *at is not set.
    bool take(std::size_t n, const unsigned char** at) {
        if (n > left_) return false;
        *at = p_;
        p_ += n;
        left_ -= n;
        return true;
    }
    bool u32(std::uint32_t* v) {
        const unsigned char* b;
        if (!take(4, &b)) return false;
        *v = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        return true;
    }
    bool f64(double* d) {
        const unsigned char* b;
        if (!take(8, &b)) return false;
        std::uint64_t v = 0;
        // Building the value byte by byte gives the same result on any host byte order; memcpy
        // then reinterprets the bits without breaking aliasing rules.
        for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
        std::memcpy(d, &v, sizeof *d);
        return true;
    }

private:
    const unsigned char* p_;
    std::size_t left_;
};

// Decodes one node at each access, with no check of column: the caller must keep it within the
// row.
float node(const unsigned char* row, int column) {
    const unsigned char* b = row + 4 * static_cast<std::size_t>(column);
    const std::uint32_t v =
        std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

bool read_grid(BlobReader& in, NadconGridHeader* h, std::vector<const unsigned char*>* rows) {
    std::uint32_t columns, nrows, nz;
    if (!in.u32(&columns) || !in.u32(&nrows) || !in.u32(&nz) || !in.f64(&h->xmin) ||
        !in.f64(&h->dx) || !in.f64(&h->ymin) || !in.f64(&h->dy) || !in.f64(&h->angle))
        return false;
    // The limits come before the casts to int and the size product below, which is then at most 4
    // * 100000 * 100000 bytes and fits a 64-bit size_t.
    if (columns < 1 || nrows < 1 || columns > kMaxNodes || nrows > kMaxNodes || nz != 1)
        return false;
    // Written as !(x > 0) so that NaN is refused too; interpolate() divides by these steps.
    if (!(h->dx > 0) || !(h->dy > 0) || !std::isfinite(h->xmin) || !std::isfinite(h->ymin) ||
        !std::isfinite(h->dx) || !std::isfinite(h->dy))
        return false;
    h->columns = static_cast<int>(columns);
    h->rows = static_cast<int>(nrows);
    h->nz = 1;
    const std::size_t row_bytes = 4 * static_cast<std::size_t>(columns);
    const unsigned char* raster;
    // The whole raster must be present before row pointers are made, as node() does not check them
    // later.
    if (!in.take(row_bytes * nrows, &raster)) return false;
    rows->resize(nrows);
    for (std::uint32_t r = 0; r < nrows; ++r) (*rows)[r] = raster + r * row_bytes;
    return true;
}

// All or nothing: one bad grid gives an empty index. Each area is stored as its latitude grid
// followed by its longitude grid, hence twice as many grids as areas.
std::vector<NadconArea> build_index() {
    const NadconBlob blob = nadcon_blob();
    BlobReader in(blob.data, blob.size);
    const unsigned char* magic;
    std::uint32_t grids;
    if (!in.take(8, &magic) || std::memcmp(magic, "VZNADCN1", 8) != 0 || !in.u32(&grids) ||
        grids != 2 * NADCON_AREA_COUNT)
        return {};
    std::vector<NadconArea> areas(NADCON_AREA_COUNT);
    for (NadconArea& a : areas) {
        if (!read_grid(in, &a.lat_hdr, &a.lat_rows) || !read_grid(in, &a.lon_hdr, &a.lon_rows))
            return {};
        // interpolate() finds the cell from the latitude header alone and uses it in both grids,
        // so their shapes must agree.
        if (a.lat_hdr.columns != a.lon_hdr.columns || a.lat_hdr.rows != a.lon_hdr.rows)
            return {};
    }
    return areas;
}

// Points on the edge are outside. The upper edge lies one step past the last node: with 3 columns
// from 0 in steps of 1, nodes are at 0, 1 and 2 but the area reaches 3.
bool inside(const NadconGridHeader& h, double lon, double lat) {
    return h.xmin < lon && lon < h.xmin + h.columns * h.dx && h.ymin < lat &&
           lat < h.ymin + h.rows * h.dy;
}

// First area holding the point, or only the given one; -1 when none.
int find_area(const NadconArea* index, int count, double lon, double lat, int area) {
    // A given area is not replaced by another one when it misses the point. In a search, the order
    // of the index decides where areas overlap.
    if (area >= 0) return inside(index[area].lat_hdr, lon, lat) ? area : -1;
    for (int i = 0; i < count; ++i) {
        if (inside(index[i].lat_hdr, lon, lat)) return i;
    }
    return -1;
}

// NAD27 -> NAD83 in one area; past the last node the neighbour is clamped.
bool interpolate(const NadconArea& a, double lon, double lat, double* lon_out, double* lat_out) {
    const NadconGridHeader& h = a.lat_hdr;
    const double fx = (lon - h.xmin) / h.dx;
    const double fy = (lat - h.ymin) / h.dy;
    if (!(fx >= 0) || !(fy >= 0) || fx > h.columns || fy > h.rows) return false;
    // With 3 columns and fx = 2.5, j and j2 are both 2 and u is 0.5, so the last node's value
    // carries on unchanged.
    const int j = std::min(static_cast<int>(fx), h.columns - 1);
    const int i = std::min(static_cast<int>(fy), h.rows - 1);
    const int j2 = j + 1 == h.columns ? j : j + 1;
    const int i2 = i + 1 == h.rows ? i : i + 1;
    const double u = fx - j, v = fy - i;
    auto value = [&](const std::vector<const unsigned char*>& g) {
        const double t = node(g[i], j), l = node(g[i], j2);
        const double m = node(g[i2], j), o = node(g[i2], j2);
        // Corner values t = 1, l = 3, m = 5, o = 7 at u = v = 0.5 give 1 + 1 + 2 + 0 = 4, their
        // mean.
        return t + (l - t) * u + (m - t) * v + (o - l - m + t) * u * v;
    };
    const double dlat = value(a.lat_rows);
    // Shifts are in seconds of arc, so 36 is 0.01 degree. A positive longitude shift is subtracted
    // below, moving the point west.
    const double dlon = value(a.lon_rows);
    *lat_out = lat + dlat / 3600.0;
    *lon_out = lon - dlon / 3600.0;
    return true;
}

const NadconIsland* find_island(double lon, double lat) {
    for (const NadconIsland& s : molo_data) {
        if (s.lon_min < lon && lon < s.lon_max && s.lat_min < lat && lat < s.lat_max) return &s;
    }
    return nullptr;
}

}  // namespace

const NadconArea* naddata_init(int* count) {
    // Built once, even when threads race for the first call. A failed build is kept as well and
    // not tried again.
    static const std::vector<NadconArea> index = build_index();
    if (count) *count = static_cast<int>(index.size());
    return index.empty() ? nullptr : index.data();
}

int nadcon(double lon, double lat, double* lon_out, double* lat_out, int direction, int area) {
    if (direction != 1 && direction != -1) return -1;
    int count = 0;
    const NadconArea* index = naddata_init(&count);
    if (!index || area < -1 || area >= count) return -1;

    // Islands come before the grids and ignore the area argument, but they are reached only when
    // the index is usable.
    if (const NadconIsland* s = find_island(lon, lat)) {
        const MolodenskyParams island{s->da, s->df, s->dx, s->dy, s->dz};
        // All zeros describe WGS 84 itself, since these values are differences from it.
        const MolodenskyParams wgs84{0, 0, 0, 0, 0};
        double rlat, rlon;
        if (direction == 1)
            molodensky_shift(lat * GCTP_D2R, lon * GCTP_D2R, island, wgs84, &rlat, &rlon);
        else
            molodensky_shift(lat * GCTP_D2R, lon * GCTP_D2R, wgs84, island, &rlat, &rlon);
        *lat_out = rlat * GCTP_R2D;
        *lon_out = rlon * GCTP_R2D;
        return 0;
    }

    if (direction == 1) {
        const int k = find_area(index, count, lon, lat, area);
        if (k < 0) return -1;
        return interpolate(index[k], lon, lat, lon_out, lat_out) ? 0 : -1;
    }

    // NAD83 -> NAD27: find the NAD27 point whose forward shift is the given one.
    double elon = lon, elat = lat;
    // Starts from the target and adds the remaining error to the guess. For target -100, if the
    // guess -100 shifts to -100.001, the error is +0.001 and the next guess is -99.999.
    for (int it = 0; it < kMaxIterations; ++it) {
        // Looked up again on each pass, because a moved guess may cross into another area or leave
        // them all.
        const int k = find_area(index, count, elon, elat, area);
        if (k < 0) return -1;
        double slon, slat;
        if (!interpolate(index[k], elon, elat, &slon, &slat)) return -1;
        const double dlon = lon - slon, dlat = lat - slat;
        const bool lon_ok = std::fabs(dlon) <= kTolerance;
        const bool lat_ok = std::fabs(dlat) <= kTolerance;
        if (lon_ok && lat_ok) {
            *lon_out = elon;
            *lat_out = elat;
            return 0;
        }
        // A coordinate already within tolerance is held still while the other one settles.
        if (!lon_ok) elon += dlon;
        if (!lat_ok) elat += dlat;
    }
    // No convergence in kMaxIterations passes: the outputs are untouched, and datum_shift() falls
    // back to Molodensky.
    return -1;
}
