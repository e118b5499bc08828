// PMTiles version 3: one file of map tiles that a web map reads by byte
// ranges from any static host. A 127-byte header, a root directory within the
// first 16 KiB, the JSON metadata, leaf directories, then the tile data. A
// tile is addressed by one number, its tile id: the count of the tiles of
// every level above it, plus its place along a Hilbert curve over its level.
// Directories list runs of tile ids sharing one content; the integers of the
// format are little-endian, as it defines them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "output/staged.h"
#include "output/tile_codec.h"

// The highest zoom level whose tile ids fit in 64 bits, and the first id
// past it (that of zoom 32: (4^32 - 1) / 3).
constexpr int kPMTilesMaxZoom = 31;
constexpr uint64_t kPMTilesEndOfIds = UINT64_MAX / 3;
constexpr size_t kPMTilesHeaderBytes = 127;
// What the header and the root directory must fit in, together.
constexpr size_t kPMTilesRootReach = 16384;
// The largest tile stored or read: far above any image tile, far below what
// a damaged length could make us allocate.
constexpr size_t kPMTilesMaxTileBytes = size_t{64} << 20;

// Tile id of column x and row y (from the north) at zoom z, both below 2^z.
uint64_t pmtiles_tile_id(int z, uint64_t x, uint64_t y);
// The tile of a tile id; false for an id past the highest zoom level.
bool pmtiles_tile_of_id(uint64_t id, int* z, uint64_t* x, uint64_t* y);

// Values of the header's compression and tile type fields.
enum class PMTilesCompression : uint8_t { unknown = 0, none = 1, gzip = 2, brotli = 3, zstd = 4 };
enum class PMTilesTileType : uint8_t { unknown = 0, mvt = 1, png = 2, jpeg = 3, webp = 4, avif = 5 };

struct PMTilesHeader {
    uint64_t root_offset = 0, root_length = 0;
    uint64_t metadata_offset = 0, metadata_length = 0;
    uint64_t leaves_offset = 0, leaves_length = 0;
    uint64_t data_offset = 0, data_length = 0;
    uint64_t addressed_tiles = 0;  // tiles, runs counted in full
    uint64_t tile_entries = 0;     // directory entries of tiles
    uint64_t tile_contents = 0;    // distinct contents in the tile data
    bool clustered = false;        // tile data in tile id order
    uint8_t internal_compression = 0;  // of directories and metadata
    uint8_t tile_compression = 0;
    uint8_t tile_type = 0;
    int min_zoom = 0, max_zoom = 0;
    // Degrees, as stored: to 1e-7.
    double west = 0, south = 0, east = 0, north = 0;
    int center_zoom = 0;
    double center_lon = 0, center_lat = 0;
};

// One directory entry: run_length tiles from tile_id on, all with the
// length bytes at offset in the tile data; run_length 0 is a leaf directory
// whose first tile is tile_id, at offset in the leaf directories.
struct PMTilesEntry {
    uint64_t tile_id = 0;
    uint64_t offset = 0;
    uint32_t length = 0;
    uint32_t run_length = 0;
};

std::array<uint8_t, kPMTilesHeaderBytes> pmtiles_encode_header(const PMTilesHeader& header);
// false with *why when the bytes are not a version 3 header.
bool pmtiles_decode_header(const uint8_t* bytes, size_t size, PMTilesHeader* header,
                           std::string* why);
// A directory before its compression: the count, then the tile ids as
// differences, the run lengths, the lengths and the offsets (0 for one that
// follows its predecessor's bytes), each a varint.
std::vector<uint8_t> pmtiles_encode_directory(const std::vector<PMTilesEntry>& entries);
// The entries of a decompressed directory, checked for order (tile ids
// rising, runs not overlapping), lengths above 0 and values in range; false
// with *why when damaged.
bool pmtiles_decode_directory(const std::vector<uint8_t>& bytes, std::vector<PMTilesEntry>* entries,
                              std::string* why);
// One gzip stream of the bytes (zlib); empty only when zlib failed.
std::vector<uint8_t> pmtiles_gzip(const uint8_t* data, size_t size);
// The bytes of one whole gzip stream; false with *why when damaged or when
// they would exceed limit bytes.
bool pmtiles_gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>* out,
                    std::string* why);

// A PMTiles file being built. Tiles come in any order, may be replaced (the
// last one given for a place wins) and read back meanwhile; finish() orders
// them by tile id and writes the file. Only a compact index stays in memory:
// each tile's bytes wait in an unnamed scratch file beside the output, each
// distinct content once (found by digest, confirmed byte for byte). The
// directories and metadata are gzip-compressed: every reader decodes gzip,
// and it lets the root directory of a set of a thousand charts fit in its
// 16 KiB. Tiles are stored as given (PNG and WebP are compressed already).
// One thread at a time.
class PMTilesWriter {
public:
    // A 64-bit digest of a tile's bytes, to find the tiles it may equal.
    using Digest = uint64_t (*)(const std::vector<uint8_t>& bytes);

    PMTilesWriter() = default;
    // With another digest (tests give one under which every tile collides).
    explicit PMTilesWriter(Digest digest) : digest_(digest) {}
    ~PMTilesWriter() { discard(); }
    PMTilesWriter(const PMTilesWriter&) = delete;
    PMTilesWriter& operator=(const PMTilesWriter&) = delete;

    // The temporary that becomes name and the scratch file beside it; false
    // with *error.
    bool create(const std::string& name, TileFormat format, std::string* error,
                OutputNaming naming = OutputNaming::given);
    // A tile (row y from the north) of at least one byte; false on a write
    // failure or a place outside the level (the reason in last_error()).
    bool put_tile(int z, long x, long y, const std::vector<uint8_t>& data);
    // false when the tile is not stored (or on failure).
    bool get_tile(int z, long x, long y, std::vector<uint8_t>* data);
    long long tile_count() const { return static_cast<long long>(tiles_); }
    // Distinct contents given so far (a replaced one included).
    long long content_count() const { return static_cast<long long>(contents_.size()); }
    // Writes the file with the metadata (the name/value pairs of the set, as
    // MBTiles has them: "bounds" and "center" also fill the header's fields),
    // forces it to the disk and gives it its name; false with *error (nothing
    // is then left). Either way the writer is closed.
    bool finish(const std::vector<std::pair<std::string, std::string>>& metadata,
                std::string* error);
    // Closes without writing: the temporary goes, an earlier file stays.
    void discard();

    const std::string& last_error() const { return error_; }
    const std::string& name() const { return staged_.name(); }
    // The header finish() wrote.
    const PMTilesHeader& header() const { return header_; }
    // A root directory alone for at most root_entries entries (when it fits
    // its 16 KiB); else leaf directories of leaf_entries entries each,
    // doubled until the root of the leaves fits. By default 16384 and 4096.
    void set_directory_sizes(size_t root_entries, uint32_t leaf_entries) {
        root_entries_ = root_entries;
        leaf_entries_ = leaf_entries < 1 ? 1 : leaf_entries;
    }

private:
    // A place in the index: tile id + 1 in two halves (0: free), and its
    // content. Three 32-bit words keep it at 12 bytes.
    struct Slot {
        uint32_t id_low = 0, id_high = 0;
        uint32_t content = 0;
        uint64_t id() const { return (uint64_t{id_high} << 32 | id_low) - 1; }
        bool used() const { return (id_low | id_high) != 0; }
    };
    // A distinct content in the scratch file.
    struct Content {
        uint64_t at = 0;  // where in the scratch file
        // Its digest while tiles come; in finish(), its offset in the tile
        // data once placed.
        uint64_t digest_then_offset = 0;
        uint32_t length = 0;
    };

    bool fail(const std::string& why);
    Slot* find_slot(uint64_t id);
    void grow_slots();
    bool find_content(uint64_t digest, const std::vector<uint8_t>& data, uint32_t* content);
    void grow_digests();
    template <class Emit>
    void each_entry(Emit&& emit) const;
    bool write_file(const std::vector<std::pair<std::string, std::string>>& metadata);
    void close_files();

    Digest digest_ = nullptr;  // none: our own
    StagedFile staged_;
    int out_fd_ = -1;
    int scratch_fd_ = -1;
    uint64_t scratch_end_ = 0;
    TileFormat format_ = TileFormat::png;
    std::vector<Slot> slots_;            // open addressing, a power of two
    size_t tiles_ = 0;
    std::deque<Content> contents_;       // no reallocation as it grows
    std::vector<uint32_t> by_digest_;    // content + 1 (0: free), a power of two
    std::vector<uint8_t> compare_;
    size_t root_entries_ = 16384;
    uint32_t leaf_entries_ = 4096;
    PMTilesHeader header_;
    std::string error_;
};

// A PMTiles file read: the header, the metadata and any tile, every offset
// and length checked against the file and its sections first, so a damaged
// or hostile file gives one line of reason, never a read past its end or an
// allocation larger than what it holds.
class PMTilesReader {
public:
    enum class Lookup { found, absent, damaged };

    PMTilesReader() = default;
    ~PMTilesReader() { close(); }
    PMTilesReader(const PMTilesReader&) = delete;
    PMTilesReader& operator=(const PMTilesReader&) = delete;

    // Reads the header, the metadata and the root directory; false with
    // *error.
    bool open(const std::string& path, std::string* error);
    void close();

    const PMTilesHeader& header() const { return header_; }
    const std::string& metadata_json() const { return metadata_json_; }
    // The metadata's members (strings as their text, other values as JSON).
    const std::vector<std::pair<std::string, std::string>>& metadata() const { return metadata_; }
    // The tile at z, x, y (row from the north); damaged with last_error().
    Lookup get_tile(int z, long x, long y, std::vector<uint8_t>* data);
    // Every tile entry in tile id order, through the leaf directories; false
    // when a directory is damaged (last_error()) or visit returned false.
    bool for_each_tile_entry(const std::function<bool(const PMTilesEntry&)>& visit);
    // The bytes of a tile entry; false when they lie outside the tile data.
    bool read_entry(const PMTilesEntry& entry, std::vector<uint8_t>* data);

    const std::string& last_error() const { return error_; }

private:
    // A leaf directory as read for the entry above it.
    struct Leaf {
        uint64_t offset = UINT64_MAX, length = 0, first = 0, end = 0;
        std::vector<PMTilesEntry> entries;
    };

    bool fail(const std::string& why);
    bool read_at(uint64_t offset, uint64_t length, std::vector<uint8_t>* out);
    // A directory of the section at [offset, offset + length), checked to
    // hold only tiles from first up to (not including) end.
    bool load_directory(uint64_t offset, uint64_t length, uint64_t first, uint64_t end,
                        std::vector<PMTilesEntry>* entries);
    bool walk(const std::vector<PMTilesEntry>& directory, uint64_t end, int depth,
              const std::function<bool(const PMTilesEntry&)>& visit);

    int fd_ = -1;
    uint64_t size_ = 0;
    PMTilesHeader header_;
    std::string metadata_json_;
    std::vector<std::pair<std::string, std::string>> metadata_;
    std::vector<PMTilesEntry> root_;
    std::vector<Leaf> leaves_;  // the last leaf read at each depth
    std::string error_;
};
