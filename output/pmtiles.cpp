// The parts of PMTiles that its writer and its reader share: tile ids, the
// header, directories and their gzip compression.
#include "output/pmtiles.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The first tile id of zoom z: the 4^0 + 4^1 + ... + 4^(z-1) tiles above it.
// Zoom 32 is where the ids end.
uint64_t first_id_of_zoom(int z) {
    // Zoom 32 would shift a 64-bit value by 64 bits, which is undefined, so the end is returned as
    // a constant.
    if (z > kPMTilesMaxZoom) return kPMTilesEndOfIds;
    // The geometric sum in closed form: zoom 3 gives (64 - 1) / 3 = 21, which is 1 + 4 + 16.
    return ((uint64_t{1} << (2 * z)) - 1) / 3;
}

// Place of (x, y) along the Hilbert curve over a 2^z square. Each step takes
// the quadrant of the next bit down, counts the cells of the quadrants the
// curve has passed, and turns the rest so the quadrant's curve starts where
// the whole one does.
uint64_t hilbert_position(int z, uint64_t x, uint64_t y) {
    uint64_t d = 0;
    // s is the side of a quadrant, halved each step. At zoom 0 it starts at 0, the loop is skipped
    // and the single tile has position 0.
    for (uint64_t s = z > 0 ? uint64_t{1} << (z - 1) : 0; s > 0; s >>= 1) {
        const uint64_t rx = (x & s) ? 1 : 0;
        const uint64_t ry = (y & s) ? 1 : 0;
        // The curve visits the quadrants (rx, ry) in the order (0,0), (0,1), (1,1), (1,0), which
        // the expression numbers 0 to 3; each one passed holds s * s cells.
        d += s * s * ((3 * rx) ^ ry);
        // Dropping the bit just used leaves coordinates below s, so the reflections s - 1 - x and
        // s - 1 - y cannot wrap below zero.
        x &= s - 1;
        y &= s - 1;
        if (ry == 0) {
            if (rx == 1) {
                x = s - 1 - x;
                y = s - 1 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

// The inverse: from the smallest quadrant up.
void hilbert_place(int z, uint64_t d, uint64_t* x, uint64_t* y) {
    // px and py are the place within the square of side s solved so far. Each level takes two bits
    // of d, turns that square and only then shifts it into its quadrant, undoing
    // hilbert_position() in reverse order. For z = 1 and d = 2, rx and ry are both 1, giving (1,
    // 1).
    uint64_t px = 0, py = 0;
    for (int level = 0; level < z; ++level) {
        const uint64_t s = uint64_t{1} << level;
        const uint64_t rx = 1 & (d >> 1);
        const uint64_t ry = 1 & (d ^ rx);
        if (ry == 0) {
            if (rx == 1) {
                px = s - 1 - px;
                py = s - 1 - py;
            }
            std::swap(px, py);
        }
        px += s * rx;
        py += s * ry;
        d >>= 2;
    }
    *x = px;
    *y = py;
}

void put_u64(uint8_t* p, uint64_t v) {
    // Shifting fixes the low byte first whatever the byte order of the machine.
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

void put_position(uint8_t* p, double degrees) {
    // Degrees are stored as whole units of 1e-7, so -1.5 becomes -15000000.
    double v = std::round(degrees * 1e7);
    // Converting a double outside the range of int32_t is undefined, so values are clamped first;
    // the negated comparison is what also catches NaN.
    if (!(v >= -2147483648.0)) v = -2147483648.0;  // NaN too
    if (v > 2147483647.0) v = 2147483647.0;
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(v));
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

double get_position(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = u << 8 | p[i];
    // The cast back to signed restores western and southern positions, which are negative.
    return static_cast<int32_t>(u) / 1e7;
}

void put_varint(std::vector<uint8_t>* out, uint64_t v) {
    // Seven bits go out at a time, lowest first, with the top bit set while more follow: 300
    // becomes 172, 2.
    while (v >= 0x80) {
        out->push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out->push_back(static_cast<uint8_t>(v));
}

// A varint at bytes[*at]; false when it runs past the end or past 64 bits.
bool get_varint(const std::vector<uint8_t>& bytes, size_t* at, uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (*at >= bytes.size()) return false;
        const uint8_t b = bytes[(*at)++];
        // The tenth byte has room only for bit 63. A larger value would lose bits or carry on past
        // 64, so it is refused.
        if (shift == 63 && b > 1) return false;
        *v |= uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return true;
    }
    return false;
}

const char kMagic[] = "PMTiles";

}  // namespace

uint64_t pmtiles_tile_id(int z, uint64_t x, uint64_t y) {
    // At zoom 1 the tile (1, 0) is last on the curve, at position 3, and has id 1 + 3 = 4.
    return first_id_of_zoom(z) + hilbert_position(z, x, y);
}

bool pmtiles_tile_of_id(uint64_t id, int* z, uint64_t* x, uint64_t* y) {
    for (int level = 0; level <= kPMTilesMaxZoom; ++level) {
        // Levels are tried upwards, so the first one whose successor starts beyond id holds it: id
        // 4 is not below 1 but is below 5, so it is position 3 of zoom 1.
        if (id < first_id_of_zoom(level + 1)) {
            *z = level;
            hilbert_place(level, id - first_id_of_zoom(level), x, y);
            return true;
        }
    }
    return false;
}

std::array<uint8_t, kPMTilesHeaderBytes> pmtiles_encode_header(const PMTilesHeader& h) {
    std::array<uint8_t, kPMTilesHeaderBytes> b{};
    // Seven bytes leave out the terminating zero; the version goes in the eighth.
    std::memcpy(b.data(), kMagic, 7);
    b[7] = 3;
    // These byte positions must stay in step with pmtiles_decode_header().
    put_u64(&b[8], h.root_offset);
    put_u64(&b[16], h.root_length);
    put_u64(&b[24], h.metadata_offset);
    put_u64(&b[32], h.metadata_length);
    put_u64(&b[40], h.leaves_offset);
    put_u64(&b[48], h.leaves_length);
    put_u64(&b[56], h.data_offset);
    put_u64(&b[64], h.data_length);
    put_u64(&b[72], h.addressed_tiles);
    put_u64(&b[80], h.tile_entries);
    put_u64(&b[88], h.tile_contents);
    b[96] = h.clustered ? 1 : 0;
    b[97] = h.internal_compression;
    b[98] = h.tile_compression;
    b[99] = h.tile_type;
    b[100] = static_cast<uint8_t>(h.min_zoom);
    b[101] = static_cast<uint8_t>(h.max_zoom);
    put_position(&b[102], h.west);
    put_position(&b[106], h.south);
    put_position(&b[110], h.east);
    put_position(&b[114], h.north);
    b[118] = static_cast<uint8_t>(h.center_zoom);
    put_position(&b[119], h.center_lon);
    put_position(&b[123], h.center_lat);
    return b;
}

bool pmtiles_decode_header(const uint8_t* b, size_t size, PMTilesHeader* h, std::string* why) {
    // The size is tested first, so neither memcmp() nor the fixed positions below can read past
    // the end of a short buffer.
    if (size < kPMTilesHeaderBytes || std::memcmp(b, kMagic, 7) != 0) {
        *why = "not a PMTiles file (no PMTiles header)";
        return false;
    }
    if (b[7] != 3) {
        *why = "PMTiles version " + std::to_string(b[7]) + ", not version 3";
        return false;
    }
    h->root_offset = get_u64(&b[8]);
    h->root_length = get_u64(&b[16]);
    h->metadata_offset = get_u64(&b[24]);
    h->metadata_length = get_u64(&b[32]);
    h->leaves_offset = get_u64(&b[40]);
    h->leaves_length = get_u64(&b[48]);
    h->data_offset = get_u64(&b[56]);
    h->data_length = get_u64(&b[64]);
    h->addressed_tiles = get_u64(&b[72]);
    h->tile_entries = get_u64(&b[80]);
    h->tile_contents = get_u64(&b[88]);
    h->clustered = b[96] != 0;
    h->internal_compression = b[97];
    h->tile_compression = b[98];
    h->tile_type = b[99];
    h->min_zoom = b[100];
    h->max_zoom = b[101];
    h->west = get_position(&b[102]);
    h->south = get_position(&b[106]);
    h->east = get_position(&b[110]);
    h->north = get_position(&b[114]);
    h->center_zoom = b[118];
    h->center_lon = get_position(&b[119]);
    h->center_lat = get_position(&b[123]);
    return true;
}

std::vector<uint8_t> pmtiles_encode_directory(const std::vector<PMTilesEntry>& entries) {
    std::vector<uint8_t> out;
    out.reserve(entries.size() * 5 + 8);
    put_varint(&out, entries.size());
    uint64_t last_id = 0;
    for (const PMTilesEntry& e : entries) {
        // Entries must come in rising tile id order, or the unsigned difference wraps. Ids 5, 6, 9
        // are written as 5, 1, 3.
        put_varint(&out, e.tile_id - last_id);
        last_id = e.tile_id;
    }
    for (const PMTilesEntry& e : entries) put_varint(&out, e.run_length);
    for (const PMTilesEntry& e : entries) put_varint(&out, e.length);
    for (size_t i = 0; i < entries.size(); ++i) {
        const PMTilesEntry& e = entries[i];
        // True when this content starts exactly where the previous entry's ends.
        const bool follows =
            i > 0 && e.offset == entries[i - 1].offset + entries[i - 1].length;
        // Real offsets are stored one higher to keep 0 free for "follows". Offset 0 with length
        // 100, then offset 100, are written as 1 and 0.
        put_varint(&out, follows ? 0 : e.offset + 1);
    }
    return out;
}

bool pmtiles_decode_directory(const std::vector<uint8_t>& bytes, std::vector<PMTilesEntry>* entries,
                              std::string* why) {
    entries->clear();
    size_t at = 0;
    uint64_t n = 0;
    // Each failure goes through here, so the caller gets a reason and an empty list, not a
    // half-filled one.
    const auto damaged = [&](const char* what) {
        *why = what;
        entries->clear();
        return false;
    };
    if (!get_varint(bytes, &at, &n)) return damaged("a directory is cut short");
    if (n == 0) return damaged("a directory has no entries");
    // Every entry takes four varints of at least a byte each.
    if (n > (bytes.size() - at) / 4) return damaged("a directory claims more entries than it holds");
    // The count was bounded by the bytes left, so a damaged one cannot ask for a huge allocation.
    entries->resize(n);
    uint64_t id = 0, v = 0;
        for (PMTilesEntry& e : *entries) {
        if (!get_varint(bytes, &at, &v)) return damaged("a directory is cut short");
        // Comparing with the room left avoids an overflowing sum and keeps id at or below
        // kPMTilesEndOfIds, which the subtraction relies on next time round.
        if (v > kPMTilesEndOfIds - id) return damaged("a directory's tile id is past the highest zoom level");
        id += v;
        e.tile_id = id;
    }
    for (PMTilesEntry& e : *entries) {
        if (!get_varint(bytes, &at, &v)) return damaged("a directory is cut short");
        if (v > std::numeric_limits<uint32_t>::max()) return damaged("a directory's run length is too large");
        e.run_length = static_cast<uint32_t>(v);
    }
    for (PMTilesEntry& e : *entries) {
        if (!get_varint(bytes, &at, &v)) return damaged("a directory is cut short");
        if (v == 0) return damaged("a directory has an entry of no bytes");
        if (v > std::numeric_limits<uint32_t>::max()) return damaged("a directory's length is too large");
        e.length = static_cast<uint32_t>(v);
    }
    for (size_t i = 0; i < entries->size(); ++i) {
        PMTilesEntry& e = (*entries)[i];
        if (!get_varint(bytes, &at, &v)) return damaged("a directory is cut short");
        if (v == 0) {
            // The first entry has no predecessor to follow, so 0 has no meaning there.
            if (i == 0) return damaged("a directory's first offset is missing");
            const PMTilesEntry& prev = (*entries)[i - 1];
            if (prev.offset > std::numeric_limits<uint64_t>::max() - prev.length)
                return damaged("a directory's offset is too large");
            e.offset = prev.offset + prev.length;
        } else {
            e.offset = v - 1;
        }
    }
    // The columns must use up the input exactly; leftover bytes mean the count and the data
    // disagree.
    if (at != bytes.size()) return damaged("a directory has bytes after its entries");
    for (size_t i = 0; i < entries->size(); ++i) {
        const PMTilesEntry& e = (*entries)[i];
        // Checked for each entry before it serves as prev, so the sum for prev_end cannot
        // overflow.
        if (e.run_length > kPMTilesEndOfIds - e.tile_id)
            return damaged("a directory's run goes past the highest zoom level");
        if (i == 0) continue;
        const PMTilesEntry& prev = (*entries)[i - 1];
        // A leaf entry has run length 0 but still takes up its first id, so two entries cannot
        // share one. After id 10 with run 3 the next id may be 13 but not 12.
        const uint64_t prev_end = prev.tile_id + (prev.run_length > 0 ? prev.run_length : 1);
        if (e.tile_id < prev_end) return damaged("a directory's tile ids are out of order or overlap");
    }
    return true;
}

std::vector<uint8_t> pmtiles_gzip(const uint8_t* data, size_t size) {
    // zlib counts its input in a uInt, so a larger size would be cut off by the cast below.
    if (size > std::numeric_limits<uInt>::max()) return {};
    z_stream zs{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound() is the worst-case size, which lets a single deflate() call with Z_FINISH
    // complete the stream.
    std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(size)) + 32);
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Even empty input produces a gzip header and trailer, so an empty result can only mean
    // failure.
    if (status != Z_STREAM_END) return {};
    return out;
}

bool pmtiles_gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>* out,
                    std::string* why) {
    out->clear();
    if (size > std::numeric_limits<uInt>::max()) {
        *why = "a compressed section is too large";
        return false;
    }
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK) {
        *why = "zlib could not start";
        return false;
    }
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    constexpr size_t kStep = 64 * 1024;
    int status = Z_OK;
    for (;;) {
        const size_t have = out->size();
        // Tested before growing, so the output passes the limit by at most one step. The test is
        // strict because a stream of exactly limit bytes may need another call to reach its end.
        if (have > limit) break;
        out->resize(have + kStep);
        zs.next_out = out->data() + have;
        zs.avail_out = static_cast<uInt>(kStep);
        status = inflate(&zs, Z_NO_FLUSH);
        // Trims the step to what inflate() wrote, so the next turn appends directly after it.
        out->resize(have + (kStep - zs.avail_out));
        // Z_OK means progress was made and the loop goes on. Input that stops early makes no
        // progress on a later call, which returns Z_BUF_ERROR and ends the loop.
        if (status != Z_OK) break;
    }
    // The stream must have ended, with its trailer checked by zlib, and have used all the input; a
    // second stream behind it counts as extra bytes.
    const bool whole = status == Z_STREAM_END && zs.avail_in == 0;
    inflateEnd(&zs);
    // The limit is judged first, since leaving the loop for it can leave status at Z_OK or even
    // Z_STREAM_END.
    if (out->size() > limit) {
        *why = "a compressed section expands to more than " + std::to_string(limit >> 20) + " MiB";
    } else if (status == Z_STREAM_END && !whole) {
        *why = "a compressed section has bytes after its end";
    } else if (status == Z_BUF_ERROR || (status == Z_OK && zs.avail_in == 0)) {
        *why = "a compressed section is cut short";
    } else if (!whole) {
        *why = "a compressed section is damaged";
    }
    if (whole && out->size() <= limit) return true;
    // Partial output is dropped, so a false result comes with an empty vector.
    out->clear();
    return false;
}
