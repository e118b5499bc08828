// PMTiles seeds: sets put together from their sections, with and without
// compression of the directories and metadata, and sets from our writer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "output/pmtiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One seed before encoding. Entries are written as tile id, offset, length, run length; a run
// length of 0 marks an entry that points to a leaf directory instead of tiles. The nth such entry
// in root belongs to the nth vector in leaves, so both must be added in the same order.
struct Set {
    std::string name;
    std::vector<PMTilesEntry> root;                 // leaf entries' offsets are filled in
    std::vector<std::vector<PMTilesEntry>> leaves;  // the root's leaf entries in order
    std::string metadata;
    std::string data;
    int max_zoom = 3;
};

// Used for directories and metadata only. The gzip flag given here must be the one file_of gets,
// which writes it to the header as the internal compression.
Bytes packed(const Bytes& plain, bool gzip) { return gzip ? pmtiles_gzip(plain.data(), plain.size()) : plain; }

// The file of its sections in the order our writer puts them.
Bytes file_of(const Bytes& root, const Bytes& meta, const Bytes& leaves, const std::string& data,
              bool gzip, int max_zoom) {
    PMTilesHeader h;
    // Each section starts where the one before it ends, so a root of 30 bytes and metadata of 40
    // put the leaves 70 bytes past the header. The inserts at the end must keep this order.
    h.root_offset = kPMTilesHeaderBytes;
    h.root_length = root.size();
    h.metadata_offset = h.root_offset + h.root_length;
    h.metadata_length = meta.size();
    h.leaves_offset = h.metadata_offset + h.metadata_length;
    h.leaves_length = leaves.size();
    h.data_offset = h.leaves_offset + h.leaves_length;
    h.data_length = data.size();
    h.clustered = true;
    h.internal_compression =
        static_cast<uint8_t>(gzip ? PMTilesCompression::gzip : PMTilesCompression::none);
    // Tile data goes into the file as it is, even when the directories are gzipped.
    h.tile_compression = static_cast<uint8_t>(PMTilesCompression::none);
    h.tile_type = static_cast<uint8_t>(PMTilesTileType::png);
    h.max_zoom = max_zoom;
    h.west = -63.5;
    h.south = 44.9;
    h.east = -62.25;
    h.north = 45.75;
    h.center_zoom = 2;
    h.center_lon = -62.9;
    h.center_lat = 45.3;
    const auto header = pmtiles_encode_header(h);
    Bytes file(header.begin(), header.end());
    for (const Bytes* b : {&root, &meta, &leaves}) file.insert(file.end(), b->begin(), b->end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// Empty text gives a section of length 0 in both variants, not a gzip stream of nothing.
Bytes metadata_of(const std::string& json, bool gzip) {
    return json.empty() ? Bytes() : packed(Bytes(json.begin(), json.end()), gzip);
}

// Leaves are packed first because the root has to hold their packed sizes, and the root itself is
// encoded last. The offsets are filled in on a copy, so the set stays as it was.
Bytes assemble(const Set& s, bool gzip) {
    Bytes leaves;
    std::vector<PMTilesEntry> root = s.root;
    size_t leaf = 0;
    for (PMTilesEntry& e : root) {
        if (e.run_length != 0 || leaf >= s.leaves.size()) continue;
        const Bytes b = packed(pmtiles_encode_directory(s.leaves[leaf++]), gzip);
        // Counted from the start of the leaf section, not of the file: the first leaf gets 0, the
        // second the packed size of the first.
        e.offset = leaves.size();
        e.length = static_cast<uint32_t>(b.size());
        leaves.insert(leaves.end(), b.begin(), b.end());
    }
    return file_of(packed(pmtiles_encode_directory(root), gzip), metadata_of(s.metadata, gzip), leaves,
                   s.data, gzip, s.max_zoom);
}

// Covers escapes, a surrogate pair, nested values, an exponent and raw UTF-8. The space after \xA9
// also ends that hex escape, which would otherwise take in a following hex digit such as c.
const char kRichMetadata[] =
    "{ \"name\": \"Seed \\\"set\\\" \\u00e9 \\ud83d\\ude00 \\/ \\b\\f\\n\\r\\t\",\n"
    "  \"minzoom\": 0, \"maxzoom\": 3, \"scale\": -1.5e-3,\n"
    "  \"bounds\": [-63.5, 44.9, -62.25, 45.75],\n"
    "  \"vector_layers\": [{\"id\": \"a\", \"fields\": {}}, [], [true, false, null]],\n"
    "  \"attribution\": \"\xC2\xA9 chart office\", \"empty\": {} }";

std::vector<Set> sets() {
    std::vector<Set> list;
    list.push_back({"one_tile", {{0, 0, 4, 1}}, {}, "{\"name\":\"one\"}", "tile", 0});
    // Zoom 1 and 2: a run of four tiles of one content, a content shared by
    // tiles apart, the rest each its own.
    {
        Set s{"runs_and_shared", {}, {}, "{\"name\":\"runs\",\"format\":\"png\"}", "", 2};
        s.data = "sea!land1land2coast";
        // Offsets into data: sea! at 0, land1 at 4, land2 at 9, coast at 14. Tiles 1 to 4 are all
        // of zoom 1; sea! serves tiles 0, 5 to 7 and 10.
        s.root = {{0, 0, 4, 1}, {1, 4, 5, 4}, {5, 0, 4, 3}, {8, 9, 5, 1}, {9, 14, 5, 1}, {10, 0, 4, 1}};
        list.push_back(s);
    }
    // Zoom 2's 16 tiles in leaves of four entries.
    {
        Set s{"leaves", {}, {}, "{\"name\":\"leaves\"}", "", 3};
        for (int i = 0; i < 16; ++i) s.data += static_cast<char>('a' + i);
        s.root.push_back({0, 0, 1, 1});
        for (int leaf = 0; leaf < 4; ++leaf) {
            std::vector<PMTilesEntry> entries;
            for (int k = 0; k < 4; ++k) {
                // Zoom 2 starts at id 5, after 1 + 4 tiles, so its tiles are 5 to 20. Tile 15 here
                // has id 20, and its run of two covers 21, the first id of zoom 3; hence max_zoom
                // 3.
                const uint64_t tile = static_cast<uint64_t>(leaf * 4 + k);
                // The last run reaches into zoom 3.
                entries.push_back({5 + tile, tile, 1, tile == 15 ? 2u : 1u});
            }
            // The leaf's first tile id: 5, 9, 13 or 17. assemble fills in offset and length.
            s.root.push_back({5 + static_cast<uint64_t>(leaf) * 4, 0, 0, 0});
            s.leaves.push_back(entries);
        }
        list.push_back(s);
    }
    list.push_back({"rich_metadata", {{0, 0, 4, 1}, {1, 0, 4, 4}}, {}, kRichMetadata, "tile", 1});
    list.push_back({"no_metadata", {{0, 0, 4, 1}}, {}, "", "tile", 0});
    return list;
}

// A leaf below a leaf: the root's only entry points to the upper leaf,
// first in the leaf section, whose only entry points past itself to the
// lower one.
Bytes nested_leaves(bool gzip) {
    const Bytes lower = packed(pmtiles_encode_directory({{0, 0, 4, 1}, {1, 0, 4, 4}}), gzip);
    const auto lower_size = static_cast<uint32_t>(lower.size());
    Bytes upper;
    // The upper leaf's entry must hold the upper leaf's own packed size as its offset, and that
    // size can change with the offset written. So sizes are tried until one encodes to itself.
    for (uint32_t guess = 4; guess < 64; ++guess) {
        upper = packed(pmtiles_encode_directory({{0, guess, lower_size, 0}}), gzip);
        if (upper.size() == guess) break;
    }
    // Covers the upper leaf alone; the lower one is reached only through the upper's entry.
    const Bytes root = packed(pmtiles_encode_directory({{0, 0, static_cast<uint32_t>(upper.size()), 0}}), gzip);
    Bytes leaves = upper;
    leaves.insert(leaves.end(), lower.begin(), lower.end());
    return file_of(root, metadata_of("{\"name\":\"deep\"}", gzip), leaves, "tile", gzip, 1);
}

bool write_bytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // A failed open also gives false, since the write then does nothing and the stream stays
    // failed.
    return static_cast<bool>(out);
}

// Our writer's sets: the top levels, some tiles alike; with leaves of three.
int writer_sets(const std::string& dir) {
    int written = 0;
    for (const uint32_t leaf_entries : {0u, 3u}) {
        const std::string name = dir + "/writer_" + (leaf_entries ? "leaves" : "root") + ".pmtiles";
        PMTilesWriter writer;
        // With 0 the writer keeps its own directory sizes.
        if (leaf_entries) writer.set_directory_sizes(0, leaf_entries);
        std::string why;
        if (!writer.create(name, TileFormat::png, &why)) return -1;
        for (int z = 0; z <= 2; ++z)
            for (long x = 0; x < (1L << z); ++x)
                for (long y = 0; y < (1L << z); ++y) {
                    // Of the 21 tiles 8 are "sea". The others differ from each other, as x and y
                    // stay below 10: zoom 2, x 1, y 0 gives t210.
                    const std::string tile = (x + y) % 3 == 0 ? "sea" : "t" + std::to_string(z * 100 + x * 10 + y);
                    if (!writer.put_tile(z, x, y, Bytes(tile.begin(), tile.end()))) return -1;
                }
        // The quotes and the tab need escaping in JSON, and the lone \xE9 byte is not valid UTF-8.
        const std::vector<std::pair<std::string, std::string>> metadata = {
            {"name", "Seed"}, {"format", "png"}, {"bounds", "-63.5,44.9,-62.25,45.75"},
            {"center", "-62.9,45.3,2"}, {"minzoom", "0"}, {"maxzoom", "2"},
            {"description", "a \"quoted\" tab\t and \xE9 in Latin-1"}};
        if (!writer.finish(metadata, &why)) {
            std::fprintf(stderr, "fuzz_seeds: %s\n", why.c_str());
            return -1;
        }
        ++written;
    }
    return written;
}

}  // namespace

// Returns the number of files written, or -1 at the first failure, leaving earlier files in place.
// Five sets and the nested one, each in two variants, plus two from the writer make 14.
int write_pmtiles_seeds(const std::string& dir) {
    int written = 0;
    for (const bool gzip : {true, false}) {
        const std::string suffix = gzip ? "_gzip.pmtiles" : "_plain.pmtiles";
        for (const Set& s : sets()) {
            if (!write_bytes(dir + "/" + s.name + suffix, assemble(s, gzip))) return -1;
            ++written;
        }
        if (!write_bytes(dir + "/nested_leaves" + suffix, nested_leaves(gzip))) return -1;
        ++written;
    }
    const int ours = writer_sets(dir);
    if (ours < 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot write the PMTiles seeds of our writer in %s\n", dir.c_str());
        return -1;
    }
    return written + ours;
}
