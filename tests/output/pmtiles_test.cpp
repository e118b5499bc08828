// The PMTiles container: tile ids on the Hilbert curve, the writer (runs,
// shared contents, leaf directories, replaced tiles, the file appearing only
// when complete) read back by our reader, and the reader on damaged and
// hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "output/pmtiles.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Metadata = std::vector<std::pair<std::string, std::string>>;
using Place = std::tuple<int, long, long>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The header tests rely on these values: bounds are west, south, east, north, and center is
// longitude, latitude, zoom. The quotes, backslash, tab and two-byte character have to come back
// unchanged from the JSON in the file.
const Metadata kMetadata = {
    {"name", "set"},
    {"format", "png"},
    {"bounds", "-89.461025,28.873947,-89.408186,28.933564"},
    {"center", "-89.434606,28.903756,12"},
    {"minzoom", "12"},
    {"maxzoom", "16"},
    {"type", "overlay"},
    {"version", "1"},
    {"description", "SOUTHWEST PASS (chart 58), \"quoted\" \\ and a tab\t"},
    {"attribution", "\xC2\xA9 NOAA"},
};

// One tile to write, its bytes given as text. Lists of these are written in the order given, so a
// later entry for the same place replaces an earlier one.
struct Put {
    int z;
    long x, y;
    std::string data;
};

// Writes the tiles (in the order given) with the metadata; the header written.
PMTilesHeader write_set(const std::string& path, const std::vector<Put>& puts,
                        TileFormat format = TileFormat::png, const Metadata& metadata = kMetadata) {
    // The checks are EXPECT and not ASSERT because a failed ASSERT returns without a value, which
    // a function with a result does not allow. The header is taken after finish, when the sections
    // and their lengths are settled.
    PMTilesWriter writer;
    std::string why;
    EXPECT_TRUE(writer.create(path, format, &why)) << why;
    for (const Put& p : puts) EXPECT_TRUE(writer.put_tile(p.z, p.x, p.y, bytes_of(p.data)));
    EXPECT_TRUE(writer.finish(metadata, &why)) << why;
    return writer.header();
}

// Gathers the tile entries in the order the reader walks them, through any leaf directories. Tests
// compare the result by index, so that order is part of what they check.
std::vector<PMTilesEntry> entries_of(PMTilesReader& reader) {
    std::vector<PMTilesEntry> entries;
    EXPECT_TRUE(reader.for_each_tile_entry([&](const PMTilesEntry& e) {
        entries.push_back(e);
        return true;
    })) << reader.last_error();
    return entries;
}

// Tile data is clustered: each entry's bytes follow the previous new ones or
// lie before them (a shared content), starting at 0.
void expect_clustered(const std::vector<PMTilesEntry>& entries, uint64_t data_length) {
    // The number of data bytes accounted for so far. With "sea" at 0, "land" at 3 and "sea" at 0
    // again it goes 0, 3, 7 and stays 7, which must be the data length. A gap shows as an offset
    // beyond it, and bytes that no entry uses show in the last comparison.
    uint64_t end = 0;
    for (const PMTilesEntry& e : entries) {
        if (e.offset == end) {
            end += e.length;
        } else {
            EXPECT_LT(e.offset, end) << "tile " << e.tile_id << " is not clustered";
        }
    }
    EXPECT_EQ(end, data_length);
}

TEST(PMTilesIds, TheDefinitionsValues) {
    // A level starts after all the tiles of the levels above it, at (4^z - 1) / 3: zoom 1 at id 1,
    // zoom 2 at 5, zoom 12 at 5592405. The last case is therefore step 13486074 along the curve of
    // its level.
    const struct {
        int z;
        uint64_t x, y, id;
    } cases[] = {
        {0, 0, 0, 0}, {1, 0, 0, 1}, {1, 0, 1, 2}, {1, 1, 1, 3},
        {1, 1, 0, 4}, {2, 0, 0, 5}, {12, 3423, 1763, 19078479},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pmtiles_tile_id(c.z, c.x, c.y), c.id) << c.z << "/" << c.x << "/" << c.y;
        // Starting values that no case expects, so an output left unset would show.
        int z = -1;
        uint64_t x = 99, y = 99;
        ASSERT_TRUE(pmtiles_tile_of_id(c.id, &z, &x, &y));
        EXPECT_EQ(std::make_tuple(z, x, y), std::make_tuple(c.z, c.x, c.y)) << c.id;
    }
    // The ends of the range: the last tile of zoom 31 is the last id.
    const uint64_t last = (uint64_t{1} << 31) - 1;
    int z = 0;
    uint64_t x = 0, y = 0;
    // A level ends at its north-east corner, here x = 2^31 - 1, y = 0. The levels 0 to 31 hold
    // (4^32 - 1) / 3 = 6148914691236517205 tiles together, which fits in 64 bits; the end constant
    // is that count, one past the last id, and must itself be refused.
    EXPECT_EQ(pmtiles_tile_id(31, last, 0) + 1, kPMTilesEndOfIds);
    ASSERT_TRUE(pmtiles_tile_of_id(kPMTilesEndOfIds - 1, &z, &x, &y));
    EXPECT_EQ(std::make_tuple(z, x, y), std::make_tuple(31, last, uint64_t{0}));
    EXPECT_FALSE(pmtiles_tile_of_id(kPMTilesEndOfIds, &z, &x, &y));
}

TEST(PMTilesIds, EachLevelIsOneHilbertCurve) {
    // Ids of a level follow those of the level above without a gap, every
    // tile once; the curve starts at the north-west corner, ends at the
    // north-east one, and each step goes to a tile beside the last.
    uint64_t next_id = 0;
    for (int z = 0; z <= 6; ++z) {
        const uint64_t n = uint64_t{1} << z;
        std::map<uint64_t, std::pair<uint64_t, uint64_t>> by_id;
        for (uint64_t x = 0; x < n; ++x)
            for (uint64_t y = 0; y < n; ++y) by_id[pmtiles_tile_id(z, x, y)] = {x, y};
        // Two places with the same id would fall on one key and make the map smaller. With n * n
        // distinct keys, and the first and last exactly n * n - 1 apart, no id of the level can be
        // missing: zoom 2 takes 5 to 20.
        ASSERT_EQ(by_id.size(), n * n);
        EXPECT_EQ(by_id.begin()->first, next_id);
        EXPECT_EQ(by_id.rbegin()->first, next_id + n * n - 1);
        EXPECT_EQ(by_id.begin()->second, std::make_pair(uint64_t{0}, uint64_t{0}));
        EXPECT_EQ(by_id.rbegin()->second, std::make_pair(n - 1, uint64_t{0}));
        std::pair<uint64_t, uint64_t> last = by_id.begin()->second;
        for (const auto& [id, place] : by_id) {
            // The larger is taken first because the values are unsigned, and a negative difference
            // would wrap round. A sum of 1 means a shared edge; a diagonal step would give 2.
            const uint64_t dx = place.first > last.first ? place.first - last.first : last.first - place.first;
            const uint64_t dy = place.second > last.second ? place.second - last.second : last.second - place.second;
            // The first tile of a level has none before it here: last starts out as that very
            // tile, at distance 0.
            if (id != next_id) {
                EXPECT_EQ(dx + dy, 1u) << "zoom " << z << " id " << id;
            }
            int back_z = -1;
            uint64_t bx = 0, by = 0;
            ASSERT_TRUE(pmtiles_tile_of_id(id, &back_z, &bx, &by));
            EXPECT_EQ(std::make_tuple(back_z, bx, by), std::make_tuple(z, place.first, place.second));
            last = place;
        }
        // Runs through 0, 1, 5, 21 and so on, the first id of each level.
        next_id += n * n;
    }
}

TEST(PMTilesWriter, RoundTripThroughOurReader) {
    vt::TempDir dir;
    const std::string path = dir.file("set.pmtiles");
    PMTilesWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(path, TileFormat::webp, &why)) << why;
    // Out of order, over several levels, one place given twice.
    std::map<Place, std::string> want;
    // A fixed seed, so a failure comes back with the same order of tiles on the next run.
    std::mt19937 random(7);
    std::vector<Place> places;
    // The block's corner doubles with each zoom: 1000/1500, 2000/3000, 4000/6000. Three levels of
    // 6 by 5 tiles make 90.
    for (int z = 12; z <= 14; ++z)
        for (long x = 0; x < 6; ++x)
            for (long y = 0; y < 5; ++y) places.emplace_back(z, (1000L << (z - 12)) + x, (1500L << (z - 12)) + y);
    std::shuffle(places.begin(), places.end(), random);
    for (const Place& p : places) {
        // Each tile's bytes spell out its own place, so a tile returned for the wrong place is
        // noticed. No two contents are equal either, and the header must count 90 tiles, 90
        // entries and 90 contents.
        const std::string data = "tile " + std::to_string(std::get<0>(p)) + "/" +
                                 std::to_string(std::get<1>(p)) + "/" + std::to_string(std::get<2>(p));
        ASSERT_TRUE(writer.put_tile(std::get<0>(p), std::get<1>(p), std::get<2>(p), bytes_of(data)));
        want[p] = data;
    }
    const Place again = places[3];
    Bytes back;
    // Tiles can be read back from the writer before finish, and a replaced one must at once give
    // its new bytes.
    ASSERT_TRUE(writer.get_tile(std::get<0>(again), std::get<1>(again), std::get<2>(again), &back));
    EXPECT_EQ(std::string(back.begin(), back.end()), want[again]);
    ASSERT_TRUE(writer.put_tile(std::get<0>(again), std::get<1>(again), std::get<2>(again),
                                bytes_of("drawn over")));
    want[again] = "drawn over";
    ASSERT_TRUE(writer.get_tile(std::get<0>(again), std::get<1>(again), std::get<2>(again), &back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "drawn over");
    EXPECT_FALSE(writer.get_tile(12, 0, 0, &back));
    // Counts places, not puts: 91 calls were made for 90 tiles.
    EXPECT_EQ(writer.tile_count(), static_cast<long long>(want.size()));
    ASSERT_TRUE(writer.finish(kMetadata, &why)) << why;

    PMTilesReader reader;
    ASSERT_TRUE(reader.open(path, &why)) << why;
    const PMTilesHeader& h = reader.header();
    // The root directory comes straight after the header and must end within the reach. Ninety
    // entries fit there, so no leaf section is expected.
    EXPECT_EQ(h.root_offset, kPMTilesHeaderBytes);
    EXPECT_LE(h.root_offset + h.root_length, kPMTilesRootReach);
    EXPECT_EQ(h.leaves_length, 0u);
    EXPECT_EQ(h.addressed_tiles, want.size());
    EXPECT_EQ(h.tile_entries, want.size());
    EXPECT_EQ(h.tile_contents, want.size());
    EXPECT_TRUE(h.clustered);
    EXPECT_EQ(h.internal_compression, static_cast<uint8_t>(PMTilesCompression::gzip));
    EXPECT_EQ(h.tile_compression, static_cast<uint8_t>(PMTilesCompression::none));
    EXPECT_EQ(h.tile_type, static_cast<uint8_t>(PMTilesTileType::webp));
    // The levels come from the tiles: the highest is 14, although the metadata's maxzoom says 16.
    // The bounds and center below come from the metadata instead.
    EXPECT_EQ(h.min_zoom, 12);
    EXPECT_EQ(h.max_zoom, 14);
    EXPECT_NEAR(h.west, -89.461025, 1e-7);
    EXPECT_NEAR(h.south, 28.873947, 1e-7);
    EXPECT_NEAR(h.east, -89.408186, 1e-7);
    EXPECT_NEAR(h.north, 28.933564, 1e-7);
    EXPECT_NEAR(h.center_lon, -89.434606, 1e-7);
    EXPECT_NEAR(h.center_lat, 28.903756, 1e-7);
    EXPECT_EQ(h.center_zoom, 12);
    EXPECT_EQ(reader.metadata(), kMetadata);
    for (const auto& [p, data] : want) {
        ASSERT_EQ(reader.get_tile(std::get<0>(p), std::get<1>(p), std::get<2>(p), &back),
                  PMTilesReader::Lookup::found);
        EXPECT_EQ(std::string(back.begin(), back.end()), data);
    }
    // Beside the set, below it, past the level's edge.
    for (const Place& absent : {Place{12, 999, 1500}, Place{11, 500, 750}, Place{15, 0, 0},
                                Place{3, 8, 0}, Place{0, 0, 0}}) {
        // 12/999/1500 is one column west of the set, 11/500/750 is the parent of its corner tile,
        // and zoom 3 has no column 8. Asking for any of these gives absent, which is a different
        // answer from damaged.
        EXPECT_EQ(reader.get_tile(std::get<0>(absent), std::get<1>(absent), std::get<2>(absent), &back),
                  PMTilesReader::Lookup::absent);
    }
    // This also shows that the bytes of the replaced tile were not kept: they would leave a gap
    // that no entry covers.
    expect_clustered(entries_of(reader), h.data_length);
}

TEST(PMTilesWriter, HeaderFromTheTilesWithoutBoundsOrCenter) {
    // Zoom 1, tiles 0/0 and 1/1: the whole world but the poles beyond
    // Web Mercator's reach.
    vt::TempDir dir;
    // The metadata has neither bounds nor center, so both are worked out. The tiles are the
    // north-west and south-east quarters, and the box around the two is the whole map, its middle
    // at 0, 0. The latitude limit is atan(sinh(pi)), about 85.0511288 degrees.
    const PMTilesHeader h = write_set(dir.file("world.pmtiles"), {{1, 1, 1, "b"}, {1, 0, 0, "a"}},
                                      TileFormat::png, {{"name", "world"}});
    EXPECT_EQ(h.tile_type, static_cast<uint8_t>(PMTilesTileType::png));
    EXPECT_EQ(h.min_zoom, 1);
    EXPECT_EQ(h.max_zoom, 1);
    EXPECT_NEAR(h.west, -180.0, 1e-7);
    EXPECT_NEAR(h.east, 180.0, 1e-7);
    EXPECT_NEAR(h.north, 85.0511288, 1e-6);
    EXPECT_NEAR(h.south, -85.0511288, 1e-6);
    EXPECT_NEAR(h.center_lon, 0.0, 1e-7);
    EXPECT_NEAR(h.center_lat, 0.0, 1e-7);
    EXPECT_EQ(h.center_zoom, 1);
}

TEST(PMTilesWriter, RunsAndSharedContents) {
    // Zoom 2 in tile id order: (0,0) (1,0) (1,1) (0,1) (0,2) (0,3) (1,3) ...
    const struct {
        const char* what;
        // Given out of id order in some cases: the writer has to sort the tiles before it can find
        // the runs.
        std::vector<Put> puts;
        std::vector<std::pair<uint32_t, std::string>> entries;  // run length, bytes
        // How many distinct contents are stored, which can be less than the number of entries:
        // "sea", "land", "sea" makes three entries and two contents.
        uint64_t contents;
    } cases[] = {
        {"one content along the curve is one run",
         {{2, 1, 1, "sea"}, {2, 0, 0, "sea"}, {2, 1, 0, "sea"}, {2, 0, 1, "sea"}},
         {{4, "sea"}},
         1},
        {"a different tile ends the run; the content is stored once",
         {{2, 0, 0, "sea"}, {2, 1, 0, "sea"}, {2, 1, 1, "land"}, {2, 0, 1, "sea"}, {2, 0, 2, "sea"}},
         {{2, "sea"}, {1, "land"}, {2, "sea"}},
         2},
        {"a gap in the ids ends the run",
         {{2, 0, 0, "sea"}, {2, 1, 1, "sea"}},
         {{1, "sea"}, {1, "sea"}},
         1},
        {"a run goes on into the next level (ids 4 and 5)",
         {{1, 1, 0, "sea"}, {2, 0, 0, "sea"}},
         {{2, "sea"}},
         1},
        {"a replaced tile's first content is not written",
         {{2, 0, 0, "first"}, {2, 1, 0, "sea"}, {2, 0, 0, "sea"}},
         {{2, "sea"}},
         1},
        {"equal lengths, different bytes",
         {{2, 0, 0, "abc"}, {2, 1, 0, "abd"}, {2, 1, 1, "abc"}},
         {{1, "abc"}, {1, "abd"}, {1, "abc"}},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vt::TempDir dir;
        const std::string path = dir.file("runs.pmtiles");
        const PMTilesHeader written = write_set(path, c.puts);
        PMTilesReader reader;
        std::string why;
        ASSERT_TRUE(reader.open(path, &why)) << why;
        const std::vector<PMTilesEntry> entries = entries_of(reader);
        // Has to stop on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(entries.size(), c.entries.size());
        // The run lengths add up to the tiles covered. In the second case 2 + 1 + 2 = 5 tiles come
        // from three entries. In the gap case the ids are 5 and 7, so two entries of one tile each
        // share the same bytes.
        uint64_t addressed = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].run_length, c.entries[i].first) << "entry " << i;
            Bytes data;
            ASSERT_TRUE(reader.read_entry(entries[i], &data));
            EXPECT_EQ(std::string(data.begin(), data.end()), c.entries[i].second) << "entry " << i;
            addressed += entries[i].run_length;
        }
        const PMTilesHeader& h = reader.header();
        EXPECT_EQ(h.tile_entries, c.entries.size());
        EXPECT_EQ(h.tile_contents, c.contents);
        EXPECT_EQ(h.addressed_tiles, addressed);
        // The header the writer reports has to agree with the one read back from the file.
        EXPECT_EQ(written.data_length, h.data_length);
        expect_clustered(entries, h.data_length);
        // Every tile as it was last given.
        std::map<Place, std::string> last;
        // A later put overwrites the earlier one, so the replaced tile case gives two tiles from
        // three puts, and the addressed count must be 2 as well.
        for (const Put& p : c.puts) last[{p.z, p.x, p.y}] = p.data;
        EXPECT_EQ(h.addressed_tiles, last.size());
        for (const auto& [p, data] : last) {
            Bytes got;
            ASSERT_EQ(reader.get_tile(std::get<0>(p), std::get<1>(p), std::get<2>(p), &got),
                      PMTilesReader::Lookup::found);
            EXPECT_EQ(std::string(got.begin(), got.end()), data);
        }
    }
}

// Takes the place of the writer's own digest and makes every content collide with every other.
uint64_t same_digest(const std::vector<uint8_t>&) { return 42; }

TEST(PMTilesWriter, EqualDigestsAreComparedByteForByte) {
    // Every tile has the same digest: only the bytes tell them apart.
    vt::TempDir dir;
    const std::string path = dir.file("collide.pmtiles");
    PMTilesWriter writer(same_digest);
    std::string why;
    ASSERT_TRUE(writer.create(path, TileFormat::png, &why)) << why;
    // Six tiles with four contents, as "north" and "south" come twice. "north", "south" and
    // "east!" are equally long, so neither digest nor length can tell them apart.
    const std::vector<std::string> datas = {"north", "south", "east!", "north", "west", "south"};
    for (size_t i = 0; i < datas.size(); ++i)
        ASSERT_TRUE(writer.put_tile(3, static_cast<long>(i), 0, bytes_of(datas[i])));
    EXPECT_EQ(writer.content_count(), 4);
    Bytes back;
    // Checked in the writer first and again in the finished file below, so a content mixed up
    // while collecting tiles is told from one mixed up while writing.
    for (size_t i = 0; i < datas.size(); ++i) {
        ASSERT_TRUE(writer.get_tile(3, static_cast<long>(i), 0, &back));
        EXPECT_EQ(std::string(back.begin(), back.end()), datas[i]);
    }
    ASSERT_TRUE(writer.finish(kMetadata, &why)) << why;
    PMTilesReader reader;
    ASSERT_TRUE(reader.open(path, &why)) << why;
    EXPECT_EQ(reader.header().tile_contents, 4u);
    for (size_t i = 0; i < datas.size(); ++i) {
        ASSERT_EQ(reader.get_tile(3, static_cast<long>(i), 0, &back), PMTilesReader::Lookup::found);
        EXPECT_EQ(std::string(back.begin(), back.end()), datas[i]);
    }
}

// Zoom 8 in full (65536 tiles), each of its own bytes: more entries than a
// root directory holds.
std::vector<Put> whole_level_8() {
    // The number after the dot is x, and with x known the number before it fixes y, so no two
    // tiles are equal: 1/0 gives "7919.1" and 0/1 gives "104729.0". That rules out runs and shared
    // contents.
    std::vector<Put> puts;
    for (long x = 0; x < 256; ++x)
        for (long y = 0; y < 256; ++y)
            puts.push_back({8, x, y, std::to_string(x * 7919 + y * 104729) + "." + std::to_string(x)});
    return puts;
}

TEST(PMTilesWriter, LeafDirectoriesForALargeSet) {
    const std::vector<Put> puts = whole_level_8();
    // As written, and with leaves so small at first that their root does
    // not fit until they have grown.
    for (uint32_t first_leaf : {4096u, 2u}) {
        SCOPED_TRACE(first_leaf);
        vt::TempDir dir;
        const std::string path = dir.file("large.pmtiles");
        PMTilesWriter writer;
        // Leaves of 4096 entries need 16 pointers in the root for the 65536 tiles. Leaves of 2
        // would need 32768, too many for the root to end within its reach, so the writer has to
        // settle on larger leaves. Both files must pass the same checks below.
        writer.set_directory_sizes(16384, first_leaf);
        std::string why;
        ASSERT_TRUE(writer.create(path, TileFormat::png, &why)) << why;
        for (const Put& p : puts) ASSERT_TRUE(writer.put_tile(p.z, p.x, p.y, bytes_of(p.data)));
        ASSERT_TRUE(writer.finish(kMetadata, &why)) << why;
        PMTilesReader reader;
        ASSERT_TRUE(reader.open(path, &why)) << why;
        const PMTilesHeader& h = reader.header();
        EXPECT_GT(h.leaves_length, 0u);
        EXPECT_LE(h.root_offset + h.root_length, kPMTilesRootReach);
        EXPECT_EQ(h.addressed_tiles, puts.size());
        const std::vector<PMTilesEntry> entries = entries_of(reader);
        // One entry for each tile, since no run can form. Fewer would mean that the walk missed a
        // leaf or that unequal tiles were joined.
        ASSERT_EQ(entries.size(), puts.size());
        expect_clustered(entries, h.data_length);
        Bytes got;
        for (const Put& p : puts) {
            // ASSERT, so that a broken directory stops at its first bad tile and does not report
            // thousands.
            ASSERT_EQ(reader.get_tile(p.z, p.x, p.y, &got), PMTilesReader::Lookup::found);
            ASSERT_EQ(std::string(got.begin(), got.end()), p.data);
        }
    }
}

// The names in a directory.
std::set<std::string> names_in(const std::string& dir) {
    // Bare file names in a set: the order in which the folder lists them does not matter, and a
    // temporary left behind shows as an extra name.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

TEST(PMTilesWriter, TheFileAppearsOnlyWhenComplete) {
    vt::TempDir dir;
    const std::string path = dir.file("set.pmtiles");
    // The name is already taken, so the steps below can show that the old content stays until a
    // new set is complete.
    vt::write_file(path, "an earlier set");
    {
        PMTilesWriter writer;
        std::string why;
        ASSERT_TRUE(writer.create(path, TileFormat::png, &why)) << why;
        ASSERT_TRUE(writer.put_tile(0, 0, 0, bytes_of("world")));
        // The tiles wait in an unnamed file; the temporary is beside the name.
        EXPECT_EQ(vt::read_file(path), "an earlier set");
        // The earlier set and the writer's temporary. The next steps check that discard removes
        // the second and leaves the first alone.
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
        writer.discard();
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"set.pmtiles"});
        EXPECT_EQ(vt::read_file(path), "an earlier set");
    }
    {
        // A set with no tile is no file: the earlier one stays.
        PMTilesWriter writer;
        std::string why;
        ASSERT_TRUE(writer.create(path, TileFormat::png, &why)) << why;
        // The failed finish must clean up by itself: the names are checked while the writer still
        // exists, so its destructor cannot have done it.
        EXPECT_FALSE(writer.finish(kMetadata, &why));
        EXPECT_EQ(why, "the tile set holds no tile");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"set.pmtiles"});
        EXPECT_EQ(vt::read_file(path), "an earlier set");
    }
    {
        // A writer that goes unfinished leaves nothing either.
        PMTilesWriter writer;
        std::string why;
        ASSERT_TRUE(writer.create(path, TileFormat::png, &why)) << why;
        ASSERT_TRUE(writer.put_tile(0, 0, 0, bytes_of("world")));
    }
    // Checked outside the block, because here it is the writer's destructor that has to remove the
    // temporary.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"set.pmtiles"});
    // A completed set replaces the earlier file under the same name, and the temporary is gone
    // afterwards.
    write_set(path, {{0, 0, 0, "world"}});
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"set.pmtiles"});
    EXPECT_EQ(vt::read_file(path).substr(0, 7), "PMTiles");

    // A folder that cannot be written: one reason, no file.
    std::string why;
    PMTilesWriter writer;
    EXPECT_FALSE(writer.create(dir.file("missing/set.pmtiles"), TileFormat::png, &why));
    // The folder "missing" is never made, and the reason is the system's own text for ENOENT.
    EXPECT_EQ(why, "No such file or directory");
}

TEST(PMTilesWriter, RefusesTilesOutsideTheirLevel) {
    vt::TempDir dir;
    PMTilesWriter writer;
    std::string why;
    ASSERT_TRUE(writer.create(dir.file("set.pmtiles"), TileFormat::png, &why)) << why;
    // Values just outside the limits: levels run from 0 to 31, and zoom 3 has columns and rows 0
    // to 7, so 8 is the first one too many. The empty tile lies at a valid place and is refused
    // for its size alone.
    const struct {
        int z;
        long x, y;
        std::string data;
        const char* error;
    } cases[] = {
        {-1, 0, 0, "x", "tile -1/0/0 lies outside its zoom level"},
        {32, 0, 0, "x", "tile 32/0/0 lies outside its zoom level"},
        {3, 8, 0, "x", "tile 3/8/0 lies outside its zoom level"},
        {3, 0, -1, "x", "tile 3/0/-1 lies outside its zoom level"},
        {3, 1, 1, "", "a tile of no bytes cannot be stored"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(writer.put_tile(c.z, c.x, c.y, bytes_of(c.data)));
        EXPECT_EQ(writer.last_error(), c.error);
    }
    // Refused tiles leave no trace, and the writer stays usable: the put and the finish that
    // follow must succeed.
    EXPECT_EQ(writer.tile_count(), 0);
    // The greatest column and row of the deepest level, still inside it.
    ASSERT_TRUE(writer.put_tile(31, (1L << 31) - 1, (1L << 31) - 1, bytes_of("deepest")));
    ASSERT_TRUE(writer.finish(kMetadata, &why)) << why;
}

// A file put together from its sections, the header's offsets and lengths
// filled in (then changed by the case).
struct Layout {
    // The sections exactly as they will stand in the file, already encoded and compressed, so a
    // case can supply broken ones.
    Bytes root, metadata, leaves, data;
    // Alters the header once it is filled in; nullptr where the header should tell the truth.
    std::function<void(PMTilesHeader&)> change;
};

Bytes gzip_of(const Bytes& b) { return pmtiles_gzip(b.data(), b.size()); }
// An entry is written as tile id, offset, length, run length. A run length of 0 marks a pointer to
// a leaf, its offset counted from the start of the leaf section. Some cases below pass ids that
// repeat, overlap or go backwards.
Bytes directory(const std::vector<PMTilesEntry>& entries) {
    return gzip_of(pmtiles_encode_directory(entries));
}

Bytes assemble(const Layout& l) {
    PMTilesHeader h;
    // Each section starts where the one before it ends: root, metadata, leaves, data. The loop
    // that joins the bytes below must keep this same order, or the offsets would point into the
    // wrong sections.
    h.root_offset = kPMTilesHeaderBytes;
    h.root_length = l.root.size();
    h.metadata_offset = h.root_offset + h.root_length;
    h.metadata_length = l.metadata.size();
    h.leaves_offset = h.metadata_offset + h.metadata_length;
    h.leaves_length = l.leaves.size();
    h.data_offset = h.leaves_offset + h.leaves_length;
    h.data_length = l.data.size();
    h.clustered = true;
    h.internal_compression = static_cast<uint8_t>(PMTilesCompression::gzip);
    h.tile_compression = static_cast<uint8_t>(PMTilesCompression::none);
    h.tile_type = static_cast<uint8_t>(PMTilesTileType::png);
    h.max_zoom = 3;
    // Comes last, so that a changed offset or length contradicts the real bytes and is not
    // computed over again.
    if (l.change) l.change(h);
    const auto header = pmtiles_encode_header(h);
    Bytes file(header.begin(), header.end());
    for (const Bytes* b : {&l.root, &l.metadata, &l.leaves, &l.data}) file.insert(file.end(), b->begin(), b->end());
    return file;
}

// What reading the whole file gives: "" when every tile was read, else the
// first reason.
std::string read_everything(const std::string& path) {
    // Goes through the file by each route the reader offers: opening it, walking the entries,
    // looking up each entry's first tile by its place, and reading the entry directly. Damage that
    // one route does not touch can turn up in another.
    PMTilesReader reader;
    std::string why;
    if (!reader.open(path, &why)) return why;
    std::vector<PMTilesEntry> entries;
    if (!reader.for_each_tile_entry([&](const PMTilesEntry& e) {
            entries.push_back(e);
            return true;
        }))
        return reader.last_error();
    Bytes data;
    for (const PMTilesEntry& e : entries) {
        int z = 0;
        uint64_t x = 0, y = 0;
        if (!pmtiles_tile_of_id(e.tile_id, &z, &x, &y)) return "an id past the last zoom";
        if (reader.get_tile(z, static_cast<long>(x), static_cast<long>(y), &data) !=
            PMTilesReader::Lookup::found)
            return reader.last_error();
        if (!reader.read_entry(e, &data)) return reader.last_error();
    }
    // Every place of the low levels asked for too.
    for (int z = 0; z <= 3; ++z)
        for (long x = 0; x < (1L << z); ++x)
            for (long y = 0; y < (1L << z); ++y)
                if (reader.get_tile(z, x, y, &data) == PMTilesReader::Lookup::damaged)
                    return reader.last_error();
    return "";
}

TEST(PMTilesReader, HostileFiles) {
    const Bytes meta = gzip_of(bytes_of("{\"name\":\"x\"}"));
    // Four bytes, so an entry with offset 0 and length 4 uses the tile data exactly, while one
    // with offset 2 ends at 6, past its end.
    const Bytes tile = bytes_of("tile");
    // One leaf holding tile 0; the root points to it.
    const Bytes leaf = directory({{0, 0, 4, 1}});
    const Bytes root_to_leaf = directory({{0, 0, static_cast<uint32_t>(leaf.size()), 0}});
    // A leaf below that leaf: the leaf section holds both.
    const Bytes lower = directory({{0, 0, 4, 1}});
    // Encoded here with offset 0 only to learn its size. The lower leaf follows it, so the offset
    // to store is that very size.
    Bytes upper_and_lower = directory({{0, 0, static_cast<uint32_t>(lower.size()), 0}});
    const auto upper_size = static_cast<uint32_t>(upper_and_lower.size());
    upper_and_lower = directory({{0, upper_size, static_cast<uint32_t>(lower.size()), 0}});
    // The real offset must not change the compressed size, or the pointer just stored would miss
    // the start of the lower leaf.
    ASSERT_EQ(upper_and_lower.size(), upper_size);
    upper_and_lower.insert(upper_and_lower.end(), lower.begin(), lower.end());
    const Bytes root_to_upper = directory({{0, 0, upper_size, 0}});
    // A leaf whose only entry is itself.
    Bytes looping;
    // The entry has to state the compressed length of the directory it stands in, so lengths are
    // tried until one matches: a directory naming 25 bytes is kept only if it compresses to 25
    // bytes. With offset 0 it then points to itself.
    for (uint32_t guess = 8; guess < 64 && looping.empty(); ++guess) {
        const Bytes l = directory({{0, 0, guess, 0}});
        if (l.size() == guess) looping = l;
    }
    ASSERT_FALSE(looping.empty());
    const Bytes root_to_loop = directory({{0, 0, static_cast<uint32_t>(looping.size()), 0}});
    // A directory that claims 2^40 entries in a few bytes.
    Bytes huge_count = {0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 1, 1, 1, 1};
    // Metadata that expands to 9 MiB of spaces before its object.
    std::string spaces(9 << 20, ' ');
    // Spaces before an object are valid JSON, so only the limit on the expanded size can refuse
    // this.
    const Bytes bomb = gzip_of(bytes_of(spaces + "{}"));
    Bytes cut_root = directory({{0, 0, 4, 1}});
    // A gzip stream ends with eight bytes of checksum and length. Taking three away leaves the
    // compressed data whole but its ending incomplete.
    cut_root.resize(cut_root.size() - 3);

    const struct {
        const char* what;
        Layout layout;
        // The exact text expected from read_everything, or "" for a file that must be read in
        // full. The good files come first, to show that the layouts built here are valid until
        // something is changed.
        const char* reason;
    } cases[] = {
        {"a good file", {directory({{0, 0, 4, 1}}), meta, {}, tile, nullptr}, ""},
        {"a good file with a leaf", {root_to_leaf, meta, leaf, tile, nullptr}, ""},
        {"a good file with a leaf below a leaf", {root_to_upper, meta, upper_and_lower, tile, nullptr}, ""},
        {"a good file without compression",
         {pmtiles_encode_directory({{0, 0, 4, 1}}), bytes_of("{\"name\":\"x\"}"), {}, tile,
          [](PMTilesHeader& h) { h.internal_compression = 1; }},
         ""},
        {"no magic number", {directory({{0, 0, 4, 1}}), meta, {}, tile, nullptr}, "not a PMTiles file (no PMTiles header)"},
        {"version 2", {directory({{0, 0, 4, 1}}), meta, {}, tile, nullptr}, "PMTiles version 2, not version 3"},
        {"the root past the end",
         {directory({{0, 0, 4, 1}}), meta, {}, tile, [](PMTilesHeader& h) { h.root_length = 1 << 20; }},
         "the root directory lies past the end of the file"},
        {"an offset that wraps around",
         {directory({{0, 0, 4, 1}}), meta, {}, tile, [](PMTilesHeader& h) { h.data_offset = UINT64_MAX - 1; }},
         "the tile data lies past the end of the file"},
        {"metadata past the end",
         {directory({{0, 0, 4, 1}}), meta, {}, tile, [](PMTilesHeader& h) { h.metadata_length += 100; }},
         "the metadata lies past the end of the file"},
        {"leaves past the end",
         {root_to_leaf, meta, leaf, tile, [](PMTilesHeader& h) { h.leaves_offset = 1 << 30; }},
         "the leaf directories lie past the end of the file"},
        {"the root beyond 16 KiB", {directory({{0, 0, 4, 1}}), Bytes(20000, ' '), {}, tile, nullptr},
         "the root directory lies beyond the first 16 KiB"},
        {"brotli directories",
         {directory({{0, 0, 4, 1}}), meta, {}, tile, [](PMTilesHeader& h) { h.internal_compression = 3; }},
         "the directories are compressed with brotli, which is not read"},
        {"zoom levels out of order",
         {directory({{0, 0, 4, 1}}), meta, {}, tile, [](PMTilesHeader& h) { h.min_zoom = 5; }},
         "the zoom levels 5 to 3 are not valid"},
        {"a tile past the tile data", {directory({{0, 2, 4, 1}}), meta, {}, tile, nullptr},
         "a tile lies past the end of the tile data"},
        {"a leaf past its section", {directory({{0, 0, 400, 0}}), meta, leaf, tile, nullptr},
         "a leaf directory lies past the end of its section"},
        {"a leaf that points to itself", {root_to_loop, meta, looping, tile, nullptr},
         "the leaf directories nest deeper than 2 levels (a loop?)"},
        {"a leaf holding tiles of another",
         {directory({{5, 0, static_cast<uint32_t>(leaf.size()), 0}}), meta, leaf, tile, nullptr},
         "a leaf directory holds tiles outside its range"},
        {"a directory claiming 2^40 entries", {gzip_of(huge_count), meta, {}, tile, nullptr},
         "a directory claims more entries than it holds"},
        {"a tile id twice", {directory({{3, 0, 2, 1}, {3, 2, 2, 1}}), meta, {}, tile, nullptr},
         "a directory's tile ids are out of order or overlap"},
        {"a tile id past the last level", {directory({{3, 0, 2, 1}, {2, 2, 2, 1}}), meta, {}, tile, nullptr},
         "a directory's tile id is past the highest zoom level"},
        {"overlapping runs", {directory({{1, 0, 4, 3}, {2, 0, 4, 1}}), meta, {}, tile, nullptr},
         "a directory's tile ids are out of order or overlap"},
        {"a root that is not gzip", {pmtiles_encode_directory({{0, 0, 4, 1}}), meta, {}, tile, nullptr},
         "a compressed section is damaged"},
        {"a root cut short", {cut_root, meta, {}, tile, nullptr}, "a compressed section is cut short"},
        {"metadata that is no object", {directory({{0, 0, 4, 1}}), gzip_of(bytes_of("[1,2]")), {}, tile, nullptr},
         "the metadata: the metadata is not a JSON object"},
        {"metadata that expands past 8 MiB", {directory({{0, 0, 4, 1}}), bomb, {}, tile, nullptr},
         "the metadata: a compressed section expands to more than 8 MiB"},
        {"an empty root", {{}, meta, {}, tile, nullptr}, "the root directory is empty"},
    };
    vt::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = assemble(c.layout);
        const std::string what = c.what;
        // These changes are made in the finished bytes, since the header's fields do not hold the
        // magic number or the version: the first seven bytes are "PMTiles" and the eighth is the
        // version. The cases are found by their text, so renaming one means changing it here too.
        if (what == "no magic number") file[0] = 'Q';
        if (what == "version 2") file[7] = 2;
        if (what == "the root beyond 16 KiB") {
            // The root is moved to the file's end, past the first 16 KiB.
            const Bytes root = c.layout.root;
            // The 20000 bytes of metadata push the end of the file past 16 KiB. A copy of the root
            // goes there, and the header is decoded, pointed at the copy and written back over the
            // old one. The length stays as it was, so only the position is wrong. Those spaces are
            // not gzip either, so the expected reason also shows that the root's position is
            // checked before the metadata is read.
            PMTilesHeader h;
            std::string ignored;
            ASSERT_TRUE(pmtiles_decode_header(file.data(), file.size(), &h, &ignored));
            h.root_offset = file.size();
            file.insert(file.end(), root.begin(), root.end());
            const auto header = pmtiles_encode_header(h);
            std::copy(header.begin(), header.end(), file.begin());
        }
        const std::string path = dir.file("hostile.pmtiles");
        vt::write_file(path, std::string(file.begin(), file.end()));
        EXPECT_EQ(read_everything(path), c.reason);
    }
}

TEST(PMTilesReader, CutShortOrChangedAnywhere) {
    // A small real file with a leaf level (made with leaves of 3 entries),
    // cut at every length and with bytes changed: each read either works or
    // gives a reason, never more.
    vt::TempDir dir;
    const std::string path = dir.file("small.pmtiles");
    {
        std::vector<Put> puts;
        // Sixteen tiles of zoom 2 and one of zoom 1. The four "sea" tiles lie on the diagonal,
        // never side by side on the curve, so the file has shared contents but no runs: 17
        // entries.
        for (long x = 0; x < 4; ++x)
            for (long y = 0; y < 4; ++y) puts.push_back({2, x, y, x == y ? "sea" : "tile" + std::to_string(x * 4 + y)});
        puts.push_back({1, 0, 0, "up"});
        PMTilesWriter writer;
        writer.set_directory_sizes(0, 3);
        std::string why;
        ASSERT_TRUE(writer.create(path, TileFormat::png, &why)) << why;
        for (const Put& p : puts) ASSERT_TRUE(writer.put_tile(p.z, p.x, p.y, bytes_of(p.data)));
        ASSERT_TRUE(writer.finish(kMetadata, &why)) << why;
        // Without a leaf section the cuts and changes below would not reach the code that reads
        // leaves.
        ASSERT_GT(writer.header().leaves_length, 0u);
    }
    const std::string good = vt::read_file(path);
    // The whole file must read well first, or the refusals counted below would prove nothing.
    ASSERT_EQ(read_everything(path), "");
    // Each a new file: ext4 forces a file truncated and rewritten to the disk.
    const std::string cut = dir.file("cut.pmtiles");
    const auto write_new = [&](const std::string& bytes) {
        // Removing a file that does not exist is no error, so the first call needs no special
        // case.
        std::filesystem::remove(cut);
        vt::write_file(cut, bytes);
    };
    int refused = 0;
    // Every proper prefix, from the empty file to one lacking only its last byte. All must be
    // refused, even where just tile data is missing, because the header states lengths that the
    // file no longer has.
    for (size_t n = 0; n < good.size(); ++n) {
        write_new(good.substr(0, n));
        if (!read_everything(cut).empty()) ++refused;
    }
    EXPECT_EQ(refused, static_cast<int>(good.size()));
    for (size_t i = 0; i < good.size(); ++i) {
        // The values are the ends of the byte range and those around the top bit. One of them may
        // equal the byte already there and leave the file good, so no result is expected: the test
        // is that each read comes back at all, without a crash or an endless loop.
        for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            // A fresh copy each time, so that exactly one position is touched and changes do not
            // pile up.
            std::string changed = good;
            changed[i] = static_cast<char>(value);
            write_new(changed);
            read_everything(cut);
        }
    }
}

}  // namespace
