// Bytes as a PMTiles set that --update or --merge reads back, in a memfd
// opened by name: the header, the metadata, every tile entry through the
// leaf directories, each entry's tiles looked up by place (the lookup must
// find what the walk found, with the same bytes), the places of the top
// levels and a few outside any level. What was read must survive being
// written again: the entries through the directory coder, the header
// through its coder, the metadata through the JSON writer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "output/json.h"
#include "output/pmtiles.h"

namespace {

// Entries walked and tiles read for one input, at most about.
constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxTilesRead = 64;
constexpr int kTopLevels = 3;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "pmtiles harness: %s\n", what.c_str());
    std::abort();
}

class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) {
        fd_ = memfd_create("pmtiles", MFD_CLOEXEC);
        if (fd_ < 0) return;
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n <= 0) return;
            data += n;
            size -= static_cast<size_t>(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

bool same_entries(const std::vector<PMTilesEntry>& a, const std::vector<PMTilesEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].tile_id != b[i].tile_id || a[i].offset != b[i].offset ||
            a[i].length != b[i].length || a[i].run_length != b[i].run_length)
            return false;
    return true;
}

bool ascii(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void check_written_again(const PMTilesReader& reader, const std::vector<PMTilesEntry>& entries,
                         const uint8_t* file) {
    std::string why;
    std::vector<PMTilesEntry> again;
    if (!entries.empty() &&
        (!pmtiles_decode_directory(pmtiles_encode_directory(entries), &again, &why) ||
         !same_entries(entries, again)))
        broken("the entries read do not come back through the directory coder: " + why);

    const auto header = pmtiles_encode_header(reader.header());
    constexpr size_t kClustered = 96;  // any byte but 0 reads as clustered, and is written as 1
    for (size_t i = 0; i < header.size(); ++i)
        if (i == kClustered ? header[i] != (file[i] != 0) : header[i] != file[i])
            broken("the header comes back changed at byte " + std::to_string(i));

    const auto& members = reader.metadata();
    std::vector<std::pair<std::string, std::string>> parsed;
    if (!json_object_members(json_object_of(members), &parsed, &why))
        broken("the metadata written again is not JSON: " + why);
    if (parsed.size() != members.size()) broken("the metadata written again has other members");
    for (size_t i = 0; i < members.size(); ++i)
        if (ascii(members[i].first) && ascii(members[i].second) && parsed[i] != members[i])
            broken("the metadata member " + members[i].first + " comes back changed");
}

}  // namespace

int fuzz_pmtiles_input(const uint8_t* data, size_t size) {
    MemoryFile file(data, size);
    if (file.path().empty()) return 0;
    PMTilesReader reader;
    std::string why;
    if (!reader.open(file.path(), &why)) {
        if (why.empty() || why.find('\n') != std::string::npos) broken("a refusal that is not one line: " + why);
        return 0;
    }
    std::vector<PMTilesEntry> entries;
    const bool walked = reader.for_each_tile_entry([&](const PMTilesEntry& e) {
        entries.push_back(e);
        return entries.size() < kMaxEntries;
    });
    if (!walked && entries.size() < kMaxEntries && reader.last_error().empty())
        broken("a walk that failed without a reason");
    check_written_again(reader, entries, data);

    std::vector<uint8_t> bytes, looked_up;
    for (size_t i = 0; i < entries.size() && i < kMaxTilesRead; ++i) {
        const PMTilesEntry& e = entries[i];
        const bool read = reader.read_entry(e, &bytes);
        for (const uint64_t id : {e.tile_id, e.tile_id + e.run_length - 1}) {
            int z = 0;
            uint64_t x = 0, y = 0;
            if (!pmtiles_tile_of_id(id, &z, &x, &y)) broken("a walked tile id past the last level");
            const auto found = reader.get_tile(z, static_cast<long>(x), static_cast<long>(y), &looked_up);
            // The walk checked every directory on the way to this entry.
            if (found == PMTilesReader::Lookup::absent) broken("a walked tile that the lookup does not find");
            if (read && found == PMTilesReader::Lookup::found && looked_up != bytes)
                broken("a tile looked up with other bytes than its entry's");
        }
    }
    for (int z = 0; z <= kTopLevels; ++z)
        for (long x = 0; x < (1L << z); ++x)
            for (long y = 0; y < (1L << z); ++y) reader.get_tile(z, x, y, &looked_up);
    const struct {
        int z;
        long x, y;
    } outside[] = {{-1, 0, 0}, {32, 0, 0}, {0, 1, 0}, {0, 0, -1}, {31, (1L << 31) - 1, (1L << 31) - 1},
                   {31, 1L << 31, 0}, {5, 40, 3}, {64, 0, 0}};
    for (const auto& p : outside)
        if (reader.get_tile(p.z, p.x, p.y, &looked_up) == PMTilesReader::Lookup::found && (p.z < 0 || p.z > 31))
            broken("a tile found outside every level");
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_pmtiles_input(data, size);
}
#endif
