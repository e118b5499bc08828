// Our PMTiles files as the format's reference reader (the npm package
// pmtiles, run by node) reads them: its header fields, its metadata, every
// tile's bytes, the absence of the tiles not written, and its tile ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/pmtiles.h"
#include "support/pmtiles_reference.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Metadata = std::vector<std::pair<std::string, std::string>>;
using vt::TilePlace;

// One tile to hand to the writer. The bytes are kept as text so that a case can be read at a
// glance; the same place may occur twice in a list, and then the later one counts.
struct Put {
    int z;
    long x, y;
    std::string data;
};

// The header as the reference reader names its fields, from ours.
std::map<std::string, double> expected_header(const PMTilesHeader& h) {
    // Counts and offsets become doubles so that one comparison serves them and the degrees alike;
    // whole numbers below 2^53 stay exact. The version and the two compressions are fixed numbers
    // rather than fields of h, so they check the file and not merely our own header. The clustered
    // flag is left out: the reference gives it as "true", which std::stod cannot parse.
    return {
        {"specVersion", 3},
        {"rootDirectoryOffset", static_cast<double>(h.root_offset)},
        {"rootDirectoryLength", static_cast<double>(h.root_length)},
        {"jsonMetadataOffset", static_cast<double>(h.metadata_offset)},
        {"jsonMetadataLength", static_cast<double>(h.metadata_length)},
        {"leafDirectoryOffset", static_cast<double>(h.leaves_offset)},
        {"leafDirectoryLength", static_cast<double>(h.leaves_length)},
        {"tileDataOffset", static_cast<double>(h.data_offset)},
        {"tileDataLength", static_cast<double>(h.data_length)},
        {"numAddressedTiles", static_cast<double>(h.addressed_tiles)},
        {"numTileEntries", static_cast<double>(h.tile_entries)},
        {"numTileContents", static_cast<double>(h.tile_contents)},
        {"internalCompression", 2},
        {"tileCompression", 1},
        {"tileType", h.tile_type},
        {"minZoom", h.min_zoom},
        {"maxZoom", h.max_zoom},
        {"minLon", h.west},
        {"minLat", h.south},
        {"maxLon", h.east},
        {"maxLat", h.north},
        {"centerZoom", h.center_zoom},
        {"centerLon", h.center_lon},
        {"centerLat", h.center_lat},
    };
}

TEST(PMTilesReferenceReader, ReadsOurFilesTileForTile) {
    std::vector<Put> small = {
        {3, 4, 2, "sea"}, {3, 5, 2, "sea"}, {3, 5, 3, "sea"}, {3, 4, 3, "coast"},
        {4, 9, 5, "first"}, {4, 8, 4, "sea"}, {4, 9, 4, "sea"}, {4, 9, 5, "drawn over"},
        {5, 17, 9, "sea"}, {5, 18, 10, "harbour"},
    };
    // A neighbour along the curve changes x + y by one, so two "sea" tiles never follow each other
    // and no run forms: the level needs 65536 entries, though many share one content. For example
    // 3/4 is "sea" (sum 7), while 1/0 is "256".
    std::vector<Put> whole_level;
    for (long x = 0; x < 256; ++x)
        for (long y = 0; y < 256; ++y)
            whole_level.push_back({8, x, y, (x + y) % 7 == 0 ? "sea" : std::to_string(x * 256 + y)});
    // Both sets get this metadata. The second holds only zoom 8 while minzoom and maxzoom say 3
    // and 5, so the zoom checks below pass only if the header takes its levels from the tiles.
    const Metadata metadata = {
        {"name", "Tasman Bay"},
        {"format", "png"},
        {"bounds", "172.5,-41.5,173.5,-40.5"},
        {"center", "173,-41,9"},
        {"minzoom", "3"},
        {"maxzoom", "5"},
        {"type", "overlay"},
        {"version", "1"},
        {"description", "TASMAN BAY \"quoted\", a tab\t and \\"},
        // Latin-1, as chart headers often are: UTF-8 in the file.
        {"attribution", "\xA9 LINZ"},
    };
    // The changed entry is reached with back(), so the attribution has to stay last in the list
    // above. The lists are compared as vectors, which makes the order of the keys count too.
    Metadata as_read = metadata;
    as_read.back().second = "\xC2\xA9 LINZ";
    const struct {
        const char* what;
        // A reference, not a copy: the lists above must outlive the cases.
        const std::vector<Put>& puts;
        TileFormat format;
        bool leaves;
    } cases[] = {
        {"runs, shared contents and a replaced tile", small, TileFormat::png, false},
        {"leaf directories", whole_level, TileFormat::webp, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir dir;
        const std::string path = dir.file("set.pmtiles");
        PMTilesWriter writer;
        std::string why;
        ASSERT_TRUE(writer.create(path, c.format, &why)) << why;
        // Keyed by place, so a second put overwrites the first, just as the file should: the small
        // set makes ten puts but nine tiles.
        std::map<TilePlace, std::string> want;
        for (const Put& p : c.puts) {
            ASSERT_TRUE(writer.put_tile(p.z, p.x, p.y, Bytes(p.data.begin(), p.data.end())));
            want[{p.z, p.x, p.y}] = p.data;
        }
        ASSERT_TRUE(writer.finish(metadata, &why)) << why;
        const PMTilesHeader h = writer.header();
        EXPECT_EQ(h.leaves_length > 0, c.leaves);

        std::vector<TilePlace> asked;
        for (const auto& [place, data] : want) asked.push_back(place);
        // Tuples sort by their first member, the zoom, so the first and last keys hold the lowest
        // and highest level.
        const int zmin = std::get<0>(want.begin()->first), zmax = std::get<0>(want.rbegin()->first);
        // For the small set (zooms 3 to 5) these are 3/0/0, 5/31/31, 4/1/0, 2/0/0 and 6/1/1, none
        // of them written. For the whole of zoom 8 the first three do exist, so the loops below
        // pass over any place found in want.
        const std::vector<TilePlace> not_written = {
            {zmin, 0, 0}, {zmax, (1L << zmax) - 1, (1L << zmax) - 1}, {(zmin + zmax) / 2, 1, 0},
            {zmin - 1, 0, 0}, {zmax + 1, 1, 1}};
        for (const TilePlace& p : not_written)
            if (!want.count(p)) asked.push_back(p);
        const vt::ReferenceRead read = vt::read_with_reference(path, asked);
        // Stops here on a failure, since the at() calls that follow would throw on a header that
        // was not read.
        ASSERT_EQ(read.failure, "");

        EXPECT_EQ(read.header.at("clustered"), "true");
        EXPECT_EQ(read.header.at("numAddressedTiles"), std::to_string(want.size()));
        EXPECT_EQ(read.header.at("minZoom"), std::to_string(zmin));
        EXPECT_EQ(read.header.at("maxZoom"), std::to_string(zmax));
        for (const auto& [name, value] : expected_header(h)) {
            ASSERT_TRUE(read.header.count(name)) << name;
            // The tolerance matters for the degrees alone; the other values are whole numbers and
            // so must be equal.
            EXPECT_NEAR(std::stod(read.header.at(name)), value, 1e-7) << name;
        }
        EXPECT_EQ(read.metadata, as_read);
        // Equal counts, with each wanted tile found below, leave no room for an extra one.
        EXPECT_EQ(read.tiles.size(), want.size());
        for (const auto& [place, data] : want) {
            const auto got = read.tiles.find(place);
            ASSERT_NE(got, read.tiles.end())
                << std::get<0>(place) << "/" << std::get<1>(place) << "/" << std::get<2>(place);
            EXPECT_EQ(std::string(got->second.begin(), got->second.end()), data);
        }
        for (const TilePlace& p : not_written) {
            if (!want.count(p)) {
                EXPECT_TRUE(read.absent.count(p));
            }
        }
        for (const auto& [place, id] : read.ids) {
            const auto& [z, x, y] = place;
            EXPECT_EQ(id, pmtiles_tile_id(z, static_cast<uint64_t>(x), static_cast<uint64_t>(y)));
        }
    }
}

}  // namespace
