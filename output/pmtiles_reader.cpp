// The PMTiles reader: nothing is read or allocated before its offset and
// length are known to lie inside the file and inside their section.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "output/json.h"
#include "output/pmtiles.h"

namespace {

// What one directory or the metadata may expand to: a leaf of a million
// entries is far more than any writer makes.
constexpr size_t kMaxSectionBytes = size_t{8} << 20;
// Leaf directories below leaf directories: the format discourages even one
// such level; a deeper chain is a loop or a hostile file.
constexpr int kMaxLeafDepth = 2;

// Compares by subtraction because offset + length could wrap round 64 bits and pass. With size
// 100, offset 90 and length 20 fail as 20 > 10, while offset 100 with length 0 passes.
bool within(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

const char* compression_name(uint8_t c) {
    switch (static_cast<PMTilesCompression>(c)) {
        case PMTilesCompression::brotli: return "brotli";
        case PMTilesCompression::zstd: return "zstd";
        default: return "an unknown method";
    }
}

}  // namespace

bool PMTilesReader::fail(const std::string& why) {
    error_ = why;
    return false;
}

// Leaves error_ alone: open hands error_ by reference to its failed helper, which calls this first
// and reads the text afterwards. A second call does no harm, since fd_ is then -1.
void PMTilesReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    header_ = PMTilesHeader{};
    metadata_json_.clear();
    metadata_.clear();
    root_.clear();
    leaves_.clear();
}

// The range test comes before resize, so a length taken from a damaged file cannot ask for more
// memory than the file has bytes. It needs size_, which open sets before its first read.
bool PMTilesReader::read_at(uint64_t offset, uint64_t length, std::vector<uint8_t>* out) {
    if (!within(offset, length, size_)) return fail("a section lies past the end of the file");
    out->resize(length);
    uint8_t* p = out->data();
    while (length > 0) {
        const ssize_t r = pread(fd_, p, length, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        // A short read goes round again for the rest; zero bytes here mean that the file shrank
        // after open measured it. The buffer is emptied so that no half-read section is used.
        if (r <= 0) {
            out->clear();
            return fail(r == 0 ? "the file is shorter than it was" : std::strerror(errno));
        }
        p += r;
        offset += static_cast<uint64_t>(r);
        length -= static_cast<uint64_t>(r);
    }
    return true;
}

bool PMTilesReader::open(const std::string& path, std::string* error) {
    close();
    error_.clear();
    // The message is built before close runs, so neither errno nor the header values quoted in it
    // are lost when the state is reset.
    const auto failed = [&](const std::string& why) {
        close();
        error_ = why;
        if (error) *error = why;
        return false;
    };
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return failed(std::strerror(errno));
    struct stat st;
    if (fstat(fd_, &st) != 0) return failed(std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failed("not a regular file");
    size_ = static_cast<uint64_t>(st.st_size);
    if (size_ < kPMTilesHeaderBytes) return failed("not a PMTiles file (shorter than its header)");
    std::vector<uint8_t> bytes;
    if (!read_at(0, kPMTilesHeaderBytes, &bytes)) return failed(error_);
    std::string why;
    if (!pmtiles_decode_header(bytes.data(), bytes.size(), &header_, &why)) return failed(why);
    const PMTilesHeader& h = header_;
    const struct {
        const char* name;
        uint64_t offset, length;
    } sections[] = {
        {"the root directory lies", h.root_offset, h.root_length},
        {"the metadata lies", h.metadata_offset, h.metadata_length},
        {"the leaf directories lie", h.leaves_offset, h.leaves_length},
        {"the tile data lies", h.data_offset, h.data_length},
    };
    for (const auto& s : sections) {
        if (!within(s.offset, s.length, size_))
            return failed(std::string(s.name) + " past the end of the file");
    }
    if (h.root_length == 0) return failed("the root directory is empty");
    // This sum cannot wrap, since the loop above has shown that the root directory lies inside the
    // file.
    if (h.root_offset + h.root_length > kPMTilesRootReach)
        return failed("the root directory lies beyond the first 16 KiB");
    if (h.internal_compression != static_cast<uint8_t>(PMTilesCompression::none) &&
        h.internal_compression != static_cast<uint8_t>(PMTilesCompression::gzip))
        return failed(std::string("the directories are compressed with ") +
                      compression_name(h.internal_compression) + ", which is not read");
    if (h.min_zoom > h.max_zoom || h.max_zoom > kPMTilesMaxZoom)
        return failed("the zoom levels " + std::to_string(h.min_zoom) + " to " +
                      std::to_string(h.max_zoom) + " are not valid");

    if (h.metadata_length > kMaxSectionBytes) return failed("the metadata is larger than 8 MiB");
    if (!read_at(h.metadata_offset, h.metadata_length, &bytes)) return failed(error_);
    if (!bytes.empty() && h.internal_compression == static_cast<uint8_t>(PMTilesCompression::gzip)) {
        std::vector<uint8_t> plain;
        if (!pmtiles_gunzip(bytes.data(), bytes.size(), kMaxSectionBytes, &plain, &why))
            return failed("the metadata: " + why);
        bytes.swap(plain);
    }
    metadata_json_.assign(bytes.begin(), bytes.end());
    if (!metadata_json_.empty() && !json_object_members(metadata_json_, &metadata_, &why))
        return failed("the metadata: " + why);

    if (!load_directory(h.root_offset, h.root_length, 0, kPMTilesEndOfIds, &root_)) return failed(error_);
    // One slot for each leaf level; get_tile indexes them by depth and does not check the size.
    leaves_.assign(kMaxLeafDepth, Leaf{});
    return true;
}

// Reads, unpacks and decodes one directory, then accepts it only if its ids lie from first up to
// but not including end, and its offsets lie in their sections. A directory that fails these last
// checks is emptied, so callers cannot use it by mistake.
bool PMTilesReader::load_directory(uint64_t offset, uint64_t length, uint64_t first, uint64_t end,
                                   std::vector<PMTilesEntry>* entries) {
    entries->clear();
    if (length > kMaxSectionBytes) return fail("a directory is larger than 8 MiB");
    std::vector<uint8_t> bytes;
    if (!read_at(offset, length, &bytes)) return false;
    std::string why;
    if (header_.internal_compression == static_cast<uint8_t>(PMTilesCompression::gzip)) {
        std::vector<uint8_t> plain;
        if (!pmtiles_gunzip(bytes.data(), bytes.size(), kMaxSectionBytes, &plain, &why))
            return fail(why);
        bytes.swap(plain);
    }
    if (!pmtiles_decode_directory(bytes, entries, &why)) return fail(why);
    const PMTilesEntry& last = entries->back();
    // A run length of 0 marks a pointer to a leaf, which is taken to cover at least its own id.
    // With end 200, a run of 10 from id 195 gives 205 and is refused.
    const uint64_t last_end = last.tile_id + (last.run_length > 0 ? last.run_length : 1);
    // A leaf holds only the tiles its entry above gives it: a leaf that
    // points back to itself or to another's tiles is found here.
    if (entries->front().tile_id < first || last_end > end) {
        entries->clear();
        return fail("a leaf directory holds tiles outside its range");
    }
    for (const PMTilesEntry& e : *entries) {
        const bool tile = e.run_length > 0;
        // Tile offsets count from the tile data, leaf offsets from the leaf section. Testing each
        // against its own section is what lets get_tile and walk add leaves_offset without leaving
        // the file.
        if (!within(e.offset, e.length, tile ? header_.data_length : header_.leaves_length)) {
            entries->clear();
            return fail(tile ? "a tile lies past the end of the tile data"
                             : "a leaf directory lies past the end of its section");
        }
    }
    return true;
}

bool PMTilesReader::read_entry(const PMTilesEntry& entry, std::vector<uint8_t>* data) {
    data->clear();
    if (fd_ < 0) return fail("the file is not open");
    if (!within(entry.offset, entry.length, header_.data_length))
        return fail("a tile lies past the end of the tile data");
    if (entry.length > kPMTilesMaxTileBytes) return fail("a tile is larger than 64 MiB");
    return read_at(header_.data_offset + entry.offset, entry.length, data);
}

// The result absent leaves error_ as it was, while damaged comes with a text in it. Coordinates
// outside the zoom level count as absent: at z 3, x 8 gives 8 >> 3 = 1.
PMTilesReader::Lookup PMTilesReader::get_tile(int z, long x, long y, std::vector<uint8_t>* data) {
    data->clear();
    if (fd_ < 0) {
        fail("the file is not open");
        return Lookup::damaged;
    }
    if (z < 0 || z > kPMTilesMaxZoom || x < 0 || y < 0 ||
        (static_cast<uint64_t>(x) >> z) != 0 || (static_cast<uint64_t>(y) >> z) != 0)
        return Lookup::absent;
    const uint64_t id = pmtiles_tile_id(z, static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    const std::vector<PMTilesEntry>* directory = &root_;
    uint64_t end = kPMTilesEndOfIds;
    for (int depth = 0;; ++depth) {
        // This finds the first entry that begins after id, so only the one before it can cover id.
        // With entries at 0 (run 3) and 5 (run 2), id 4 picks the entry at 0, and 4 - 0 >= 3 makes
        // the tile absent.
        const auto after = std::upper_bound(
            directory->begin(), directory->end(), id,
            [](uint64_t v, const PMTilesEntry& e) { return v < e.tile_id; });
        if (after == directory->begin()) return Lookup::absent;
        const PMTilesEntry e = *(after - 1);
        // A leaf's ids must stop where the next entry begins or, under the last entry, where this
        // directory itself stops.
        const uint64_t next = after == directory->end() ? end : after->tile_id;
        if (e.run_length > 0) {
            if (id - e.tile_id >= e.run_length) return Lookup::absent;
            return read_entry(e, data) ? Lookup::found : Lookup::damaged;
        }
        if (depth >= kMaxLeafDepth) {
            fail("the leaf directories nest deeper than " + std::to_string(kMaxLeafDepth) +
                 " levels (a loop?)");
            return Lookup::damaged;
        }
        Leaf& leaf = leaves_[static_cast<size_t>(depth)];
        // The held leaf is used again only if both its place and its id range match; the same
        // bytes reached through another entry must pass the range check anew.
        if (leaf.offset != e.offset || leaf.length != e.length || leaf.first != e.tile_id ||
            leaf.end != next) {
            // No checked entry can have this offset, so the slot matches nothing until the load
            // succeeds. Otherwise a failed load would leave the old key on emptied entries.
            leaf.offset = UINT64_MAX;
            if (!load_directory(header_.leaves_offset + e.offset, e.length, e.tile_id, next,
                                &leaf.entries))
                return Lookup::damaged;
            leaf.offset = e.offset;
            leaf.length = e.length;
            leaf.first = e.tile_id;
            leaf.end = next;
        }
        directory = &leaf.entries;
        end = next;
    }
}

// Goes depth first, in directory order. Each level has its own leaf vector instead of a slot in
// leaves_, so a visit that calls get_tile does not disturb the walk. A false from visit ends the
// whole walk, and no error is set here for it.
bool PMTilesReader::walk(const std::vector<PMTilesEntry>& directory, uint64_t end, int depth,
                         const std::function<bool(const PMTilesEntry&)>& visit) {
    for (size_t i = 0; i < directory.size(); ++i) {
        const PMTilesEntry& e = directory[i];
        if (e.run_length > 0) {
            if (!visit(e)) return false;
            continue;
        }
        if (depth >= kMaxLeafDepth)
            return fail("the leaf directories nest deeper than " + std::to_string(kMaxLeafDepth) +
                        " levels (a loop?)");
        const uint64_t next = i + 1 < directory.size() ? directory[i + 1].tile_id : end;
        std::vector<PMTilesEntry> leaf;
        if (!load_directory(header_.leaves_offset + e.offset, e.length, e.tile_id, next, &leaf))
            return false;
        if (!walk(leaf, next, depth + 1, visit)) return false;
    }
    return true;
}

// The walk holds a reference to root_, so visit must not open or close this reader.
bool PMTilesReader::for_each_tile_entry(const std::function<bool(const PMTilesEntry&)>& visit) {
    if (fd_ < 0) return fail("the file is not open");
    return walk(root_, kPMTilesEndOfIds, 0, visit);
}
