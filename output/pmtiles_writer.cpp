// The PMTiles writer: tiles into a scratch file and a compact index while the
// set is built, then the file in one pass, tile data in tile id order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "output/json.h"
#include "output/pmtiles.h"

namespace {

// A power of two, and the tables only double from it, so size - 1 serves as the bit mask in their
// lookups.
constexpr size_t kFirstSlots = 1024;
constexpr size_t kRootBytes = kPMTilesRootReach - kPMTilesHeaderBytes;
constexpr uint64_t kUnplaced = std::numeric_limits<uint64_t>::max();
constexpr size_t kOutputBuffer = 1 << 20;

// Neighbouring tile ids would otherwise crowd into neighbouring slots and make long probes; this
// spreads them over the low bits that the mask keeps. Each step can be undone, so two different
// ids never give the same value.
uint64_t mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    v *= 0xc4ceb9fe1a85ec53ULL;
    v ^= v >> 33;
    return v;
}

// A 64-bit digest of a tile's bytes: it only finds the candidates, which are
// then compared byte for byte.
uint64_t digest_of(const std::vector<uint8_t>& data) {
    uint64_t h = 0x9e3779b97f4a7c15ULL ^ data.size();
    size_t i = 0;
    for (; i + 8 <= data.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, data.data() + i, 8);
        h = (h ^ mix(w)) * 0x9e3779b97f4a7c15ULL;
    }
    // The last 0 to 7 bytes, filled up with zeros: 19 bytes make two whole words and a tail of 3.
    // Words are read in the machine's own byte order, which does not matter as the digests are not
    // written to the file.
    uint64_t tail = 0;
    std::memcpy(&tail, data.data() + i, data.size() - i);
    return mix(h ^ mix(tail ^ (data.size() - i)));
}

std::vector<uint8_t> gzip_directory(const std::vector<PMTilesEntry>& entries) {
    const std::vector<uint8_t> bytes = pmtiles_encode_directory(entries);
    return pmtiles_gzip(bytes.data(), bytes.size());
}

bool write_all_at(int fd, const uint8_t* p, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t w = pwrite(fd, p, n, static_cast<off_t>(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += static_cast<uint64_t>(w);
    }
    return true;
}

bool read_all_at(int fd, uint8_t* p, size_t n, uint64_t at) {
    while (n > 0) {
        const ssize_t r = pread(fd, p, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Reaching the end of the file sets no errno, so one is supplied for the callers that
            // print strerror(errno).
            if (r == 0) errno = EIO;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file without a name in dir: it goes with its descriptor, whatever ends
// the program. Where the file system cannot make one, a named one removed
// at once.
int open_unnamed(const std::string& dir) {
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/.pmtiles-scratch-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// The scratch file beside the output (the same disk, the room its user
// chose); a device written directly has no such place, so the temporary
// directory serves.
int open_scratch(const std::string& beside) {
    const int fd = open_unnamed(directory_of(beside));
    if (fd >= 0) return fd;
    // If the temporary directory fails too, the first error is the one reported, as it concerns
    // the place the user chose.
    const int saved = errno;
    const char* tmp = std::getenv("TMPDIR");
    const int other = open_unnamed(tmp && *tmp ? tmp : "/tmp");
    if (other < 0) errno = saved;
    return other;
}

// Numbers separated by commas ("w,s,e,n"), read as C reads them whatever
// the locale.
bool parse_numbers(const std::string& text, size_t count, double* out) {
    const char* p = text.data();
    const char* end = p + text.size();
    for (size_t i = 0; i < count; ++i) {
        while (p < end && *p == ' ') ++p;
        // from_chars skips no blanks, hence the loops around it, and it accepts "inf" and "nan",
        // hence the finite test. The error code is tested first because a failed parse leaves
        // out[i] unset.
        const auto [next, ec] = std::from_chars(p, end, out[i]);
        if (ec != std::errc() || !std::isfinite(out[i])) return false;
        p = next;
        while (p < end && *p == ' ') ++p;
        if (i + 1 < count) {
            if (p == end || *p != ',') return false;
            ++p;
        }
    }
    return p == end;
}

const std::string* metadata_value(const std::vector<std::pair<std::string, std::string>>& items,
                                  const char* name) {
    for (const auto& [key, value] : items)
        if (key == name) return &value;
    return nullptr;
}

// The western edge of column x; x may also be 2^z, the eastern edge of the last column. At z 1,
// columns 0, 1 and 2 give -180, 0 and 180.
double longitude_of_column(uint64_t x, int z) {
    return static_cast<double>(x) / std::ldexp(1.0, z) * 360.0 - 180.0;
}

// The northern edge of row y in Web Mercator, rows being counted from the north. At z 1, rows 0, 1
// and 2 give about 85.05, 0 and about -85.05.
double latitude_of_row(uint64_t y, int z) {
    const double n = M_PI * (1.0 - 2.0 * static_cast<double>(y) / std::ldexp(1.0, z));
    return std::atan(std::sinh(n)) * 180.0 / M_PI;
}

// The file being written, in order and through a buffer (a pipe takes it too).
class Output {
public:
    // The descriptor stays the caller's, and nothing is flushed on destruction: the caller must
    // call flush at the end and test its result.
    explicit Output(int fd) : fd_(fd) { buffer_.reserve(kOutputBuffer); }
    bool append(const uint8_t* p, size_t n) {
        // Flushing first keeps the bytes in order. When n alone exceeds the buffer this test is
        // true as well, so nothing older is still waiting when the bytes go straight to the file.
        if (buffer_.size() + n > kOutputBuffer && !flush()) return false;
        if (n > kOutputBuffer) return write_all(p, n);
        buffer_.insert(buffer_.end(), p, p + n);
        return true;
    }
    // n bytes of the scratch file from its offset `from`.
    bool copy(int scratch, uint64_t from, uint64_t n) {
        while (n > 0) {
            if (buffer_.size() == kOutputBuffer && !flush()) return false;
            const size_t step =
                static_cast<size_t>(std::min<uint64_t>(n, kOutputBuffer - buffer_.size()));
            const size_t have = buffer_.size();
            buffer_.resize(have + step);
            if (!read_all_at(scratch, buffer_.data() + have, step, from)) return false;
            from += step;
            n -= step;
        }
        return true;
    }
    bool flush() {
        const bool ok = write_all(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }

private:
    bool write_all(const uint8_t* p, size_t n) {
        while (n > 0) {
            const ssize_t w = write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    int fd_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

bool PMTilesWriter::fail(const std::string& why) {
    error_ = why;
    return false;
}

// The first discard empties error_, so a text found there below comes from this call. It is copied
// before the second discard, which would wipe it.
bool PMTilesWriter::create(const std::string& name, TileFormat format, std::string* error,
                           OutputNaming naming) {
    discard();
    header_ = PMTilesHeader{};
    format_ = format;
    out_fd_ = staged_.create(name, naming);
    if (out_fd_ < 0) {
        fail(staged_.failure().empty() ? std::strerror(errno) : staged_.failure());
    } else {
        scratch_fd_ = open_scratch(staged_.path());
        if (scratch_fd_ < 0)
            fail(std::string("no scratch file could be made beside it: ") + std::strerror(errno));
    }
    if (!error_.empty()) {
        const std::string why = error_;
        discard();
        error_ = why;
        if (error) *error = why;
        return false;
    }
    slots_.assign(kFirstSlots, Slot{});
    return true;
}

// Returns the tile's slot, or the free one where it belongs, probing onward from the hashed place.
// The search for a new id ends only because put_tile keeps the table at most three quarters full.
// The pointer is void once grow_slots runs, and no lookup may follow once write_file has sorted
// the slots.
PMTilesWriter::Slot* PMTilesWriter::find_slot(uint64_t id) {
    const size_t mask = slots_.size() - 1;
    const uint64_t key = id + 1;
    const auto low = static_cast<uint32_t>(key), high = static_cast<uint32_t>(key >> 32);
    for (size_t i = mix(id) & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (!s.used() || (s.id_low == low && s.id_high == high)) return &s;
    }
}

void PMTilesWriter::grow_slots() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
        if (!s.used()) continue;
        *find_slot(s.id()) = s;
    }
}

// The table holds content numbers plus one, with 0 for a free place. It is rebuilt from contents_,
// not from the old table, so a content just added there is included and put_tile must not insert
// it again.
void PMTilesWriter::grow_digests() {
    std::vector<uint32_t> next(std::max<size_t>(kFirstSlots, by_digest_.size() * 2), 0);
    const size_t mask = next.size() - 1;
    for (uint32_t c = 0; c < contents_.size(); ++c) {
        size_t i = contents_[c].digest_then_offset & mask;
        while (next[i] != 0) i = (i + 1) & mask;
        next[i] = c + 1;
    }
    by_digest_.swap(next);
}

// False means either no match or a failed read. Only error_ tells them apart, so put_tile clears
// it before the call and looks at it afterwards.
bool PMTilesWriter::find_content(uint64_t digest, const std::vector<uint8_t>& data,
                                 uint32_t* content) {
    if (by_digest_.empty()) return false;
    const size_t mask = by_digest_.size() - 1;
    for (size_t i = digest & mask; by_digest_[i] != 0; i = (i + 1) & mask) {
        const uint32_t c = by_digest_[i] - 1;
        const Content& held = contents_[c];
        if (held.digest_then_offset != digest || held.length != data.size()) continue;
        // Equal digests are a hint; only equal bytes make the same tile.
        compare_.resize(data.size());
        if (!read_all_at(scratch_fd_, compare_.data(), compare_.size(), held.at)) {
            fail(std::string("the scratch file cannot be read: ") + std::strerror(errno));
            return false;
        }
        if (std::memcmp(compare_.data(), data.data(), data.size()) == 0) {
            *content = c;
            return true;
        }
    }
    return false;
}

bool PMTilesWriter::put_tile(int z, long x, long y, const std::vector<uint8_t>& data) {
    if (out_fd_ < 0) return fail("the tile file is not open");
    if (z < 0 || z > kPMTilesMaxZoom || x < 0 || y < 0 ||
        (static_cast<uint64_t>(x) >> z) != 0 || (static_cast<uint64_t>(y) >> z) != 0)
        return fail("tile " + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) +
                    " lies outside its zoom level");
    if (data.empty()) return fail("a tile of no bytes cannot be stored");
    if (data.size() > kPMTilesMaxTileBytes) return fail("a tile of more than 64 MiB cannot be stored");
    // A digest_ that is set is used in place of digest_of. A collision costs a read and a
    // comparison, not a wrong tile.
    const uint64_t digest = digest_ ? digest_(data) : digest_of(data);
    uint32_t content = 0;
    error_.clear();
    if (!find_content(digest, data, &content)) {
        if (!error_.empty()) return false;
        if (contents_.size() >= std::numeric_limits<uint32_t>::max() - 1)
            return fail("the set holds too many distinct tiles");
        // scratch_end_ moves only after the whole write has succeeded, so the bytes of a failed
        // one are overwritten by the next tile.
        if (!write_all_at(scratch_fd_, data.data(), data.size(), scratch_end_))
            return fail(std::string("the scratch file cannot be written: ") + std::strerror(errno));
        content = static_cast<uint32_t>(contents_.size());
        contents_.push_back({scratch_end_, digest, static_cast<uint32_t>(data.size())});
        scratch_end_ += data.size();
        // With 1024 places the 769th content makes the table grow, as 3076 > 3072. The very first
        // content finds no table, and 4 > 0 creates it, so the other branch can count on having
        // one.
        if (contents_.size() * 4 > by_digest_.size() * 3) {
            grow_digests();
        } else {
            const size_t mask = by_digest_.size() - 1;
            size_t i = digest & mask;
            while (by_digest_[i] != 0) i = (i + 1) & mask;
            by_digest_[i] = content + 1;
        }
    }
    // This must come before find_slot, whose pointer would dangle after growth. The + 1 makes room
    // for a new tile before it is known whether this one is new.
    if ((tiles_ + 1) * 4 > slots_.size() * 3) grow_slots();
    const uint64_t id = pmtiles_tile_id(z, static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    Slot* slot = find_slot(id);
    if (!slot->used()) {
        slot->id_low = static_cast<uint32_t>(id + 1);
        slot->id_high = static_cast<uint32_t>((id + 1) >> 32);
        ++tiles_;
    }
    // A tile drawn again only has its slot pointed at other content. The old bytes stay in the
    // scratch file, but reach the output only if some tile still uses them.
    slot->content = content;
    return true;
}

// An absent tile gives false with data and error_ as they were; a failed read gives false with
// data emptied and a text in error_.
bool PMTilesWriter::get_tile(int z, long x, long y, std::vector<uint8_t>* data) {
    if (out_fd_ < 0 || slots_.empty() || z < 0 || z > kPMTilesMaxZoom || x < 0 || y < 0 ||
        (static_cast<uint64_t>(x) >> z) != 0 || (static_cast<uint64_t>(y) >> z) != 0)
        return false;
    const Slot* slot =
        find_slot(pmtiles_tile_id(z, static_cast<uint64_t>(x), static_cast<uint64_t>(y)));
    if (!slot->used()) return false;
    const Content& c = contents_[slot->content];
    data->resize(c.length);
    if (!read_all_at(scratch_fd_, data->data(), c.length, c.at)) {
        fail(std::string("the scratch file cannot be read: ") + std::strerror(errno));
        data->clear();
        return false;
    }
    return true;
}

// The tile entries in tile id order: consecutive ids with one content make
// one entry with its run length.
template <class Emit>
void PMTilesWriter::each_entry(Emit&& emit) const {
    // Needs slots_ sorted and free of unused slots, and the contents already placed, as write_file
    // arranges. Ids 4, 5, 6 and 8 with one content give a run of 3 from 4 and a run of 1 from 8.
    PMTilesEntry run;
    bool open = false;
    for (const Slot& s : slots_) {
        const uint64_t id = s.id();
        const Content& c = contents_[s.content];
        // Equal offsets mean the same content: put_tile refuses empty tiles, so no two placed
        // contents can share an offset.
        if (open && c.digest_then_offset == run.offset && id == run.tile_id + run.run_length &&
            run.run_length < std::numeric_limits<uint32_t>::max()) {
            ++run.run_length;
            continue;
        }
        if (open) emit(run);
        run = {id, c.digest_then_offset, c.length, 1};
        open = true;
    }
    if (open) emit(run);
}

// Uses up the index: the slots stop being a hash table and the digests are replaced by offsets. No
// tile can be put or fetched afterwards, which is why finish discards everything whether this
// succeeds or not.
bool PMTilesWriter::write_file(const std::vector<std::pair<std::string, std::string>>& metadata) {
    if (tiles_ == 0) return fail("the tile set holds no tile");

    // The index becomes the tiles in tile id order, in place.
    size_t n = 0;
    for (const Slot& s : slots_)
        if (s.used()) slots_[n++] = s;
    slots_.resize(n);
    std::sort(slots_.begin(), slots_.end(),
              [](const Slot& a, const Slot& b) { return a.id() < b.id(); });
    std::vector<uint32_t>().swap(by_digest_);

    // Each content where its first tile puts it: the data is clustered, and
    // a content shared by later tiles lies before them.
    for (Content& c : contents_) c.digest_then_offset = kUnplaced;
    uint64_t data_length = 0, placed = 0;
    // Tiles 0, 1 and 2 with contents A (100 bytes), B (50) and A put A at 0 and B at 100, 150
    // bytes in all. A content that no tile uses any more stays unplaced and is not counted.
    for (const Slot& s : slots_) {
        Content& c = contents_[s.content];
        if (c.digest_then_offset != kUnplaced) continue;
        c.digest_then_offset = data_length;
        data_length += c.length;
        ++placed;
    }
    uint64_t entries = 0;
    each_entry([&](const PMTilesEntry&) { ++entries; });

    // A root directory alone while it fits; else leaves of a run of entries
    // each, the run doubled until the root of the leaves fits.
    std::vector<uint8_t> root;
    const uint64_t leaves_at = scratch_end_;
    uint64_t leaves_length = 0;
    // With more than root_entries_ entries this attempt is skipped and root stays empty, which
    // sends the loop below to leaves. A root that comes out larger than kRootBytes goes there too.
    if (entries <= root_entries_) {
        std::vector<PMTilesEntry> all;
        all.reserve(entries);
        each_entry([&](const PMTilesEntry& e) { all.push_back(e); });
        root = gzip_directory(all);
        if (root.empty()) return fail("zlib failed on a directory");
    }
    for (uint64_t per_leaf = leaf_entries_; root.empty() || root.size() > kRootBytes;
         per_leaf *= 2) {
        std::vector<PMTilesEntry> leaf, tops;
        // Each round writes its leaves over those of the round before, and leaves_length keeps the
        // last round's total, so older bytes beyond it are not copied. With 10 entries, a run of 4
        // gives 3 leaves and a run of 8 gives 2.
        uint64_t at = 0;
        std::string why;
        const auto put_leaf = [&] {
            const std::vector<uint8_t> bytes = gzip_directory(leaf);
            if (bytes.empty()) {
                why = "zlib failed on a directory";
            } else if (!write_all_at(scratch_fd_, bytes.data(), bytes.size(), leaves_at + at)) {
                why = std::string("the scratch file cannot be written: ") + std::strerror(errno);
            }
            // The run length 0 marks a pointer to a leaf, and the offset counts from the start of
            // the leaf section. The id is that of the leaf's first entry, so it is taken before
            // the leaf is cleared.
            tops.push_back({leaf.front().tile_id, at, static_cast<uint32_t>(bytes.size()), 0});
            at += bytes.size();
            leaf.clear();
        };
        each_entry([&](const PMTilesEntry& e) {
            if (!why.empty()) return;
            leaf.push_back(e);
            if (leaf.size() == per_leaf) put_leaf();
        });
        if (why.empty() && !leaf.empty()) put_leaf();
        if (!why.empty()) return fail(why);
        root = gzip_directory(tops);
        if (root.empty()) return fail("zlib failed on a directory");
        leaves_length = at;
    }

    const std::string json = json_object_of(metadata);
    const std::vector<uint8_t> meta =
        pmtiles_gzip(reinterpret_cast<const uint8_t*>(json.data()), json.size());
    if (meta.empty()) return fail("zlib failed on the metadata");

    PMTilesHeader& h = header_;
    h = PMTilesHeader{};
    // The sections follow one another without gaps, in the order in which they are appended below;
    // one order cannot change without the other.
    h.root_offset = kPMTilesHeaderBytes;
    h.root_length = root.size();
    h.metadata_offset = h.root_offset + h.root_length;
    h.metadata_length = meta.size();
    h.leaves_offset = h.metadata_offset + h.metadata_length;
    h.leaves_length = leaves_length;
    h.data_offset = h.leaves_offset + h.leaves_length;
    h.data_length = data_length;
    h.addressed_tiles = tiles_;
    h.tile_entries = entries;
    h.tile_contents = placed;
    h.clustered = true;
    h.internal_compression = static_cast<uint8_t>(PMTilesCompression::gzip);
    h.tile_compression = static_cast<uint8_t>(PMTilesCompression::none);
    h.tile_type = static_cast<uint8_t>(format_ == TileFormat::webp ? PMTilesTileType::webp
                                                                    : PMTilesTileType::png);
    // Tile ids rise with the zoom level: the first and last give the range.
    uint64_t x = 0, y = 0;
    pmtiles_tile_of_id(slots_.front().id(), &h.min_zoom, &x, &y);
    pmtiles_tile_of_id(slots_.back().id(), &h.max_zoom, &x, &y);
    double bounds[4], centre[3];
    const std::string* b = metadata_value(metadata, "bounds");
    if (b && parse_numbers(*b, 4, bounds)) {
        h.west = bounds[0];
        h.south = bounds[1];
        h.east = bounds[2];
        h.north = bounds[3];
    } else {
        // The extent of the highest level's tiles.
        uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
        // The highest level has the highest ids, so going backwards meets it first and can stop at
        // the next level down. The + 1 takes the far edges: at zoom 1, tiles (0,0) and (1,0) give
        // west -180, east 180, north about 85.05 and south 0.
        for (auto s = slots_.rbegin(); s != slots_.rend(); ++s) {
            int z = 0;
            pmtiles_tile_of_id(s->id(), &z, &x, &y);
            if (z != h.max_zoom) break;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
        h.west = longitude_of_column(x0, h.max_zoom);
        h.east = longitude_of_column(x1, h.max_zoom);
        h.north = latitude_of_row(y0, h.max_zoom);
        h.south = latitude_of_row(y1, h.max_zoom);
    }
    const std::string* c = metadata_value(metadata, "center");
    // The zoom is checked before the cast, as a double outside the range of int has no defined
    // conversion. A fraction is cut off, so 5.7 becomes 5.
    if (c && parse_numbers(*c, 3, centre) && centre[2] >= 0 && centre[2] <= kPMTilesMaxZoom) {
        h.center_lon = centre[0];
        h.center_lat = centre[1];
        h.center_zoom = static_cast<int>(centre[2]);
    } else {
        h.center_lon = (h.west + h.east) / 2.0;
        h.center_lat = (h.south + h.north) / 2.0;
        h.center_zoom = h.min_zoom;
    }

    Output out(out_fd_);
    const auto header = pmtiles_encode_header(h);
    bool ok = out.append(header.data(), header.size()) && out.append(root.data(), root.size()) &&
              out.append(meta.data(), meta.size()) &&
              out.copy(scratch_fd_, leaves_at, leaves_length);
    uint64_t written = 0;
    // A content is due exactly when its offset equals the bytes written so far. With A, B and A as
    // above, the third tile finds offset 0 against 150 written and is passed over.
    for (size_t i = 0; ok && i < slots_.size(); ++i) {
        const Content& content = contents_[slots_[i].content];
        if (content.digest_then_offset != written) continue;
        ok = out.copy(scratch_fd_, content.at, content.length);
        written += content.length;
    }
    ok = ok && out.flush();
    if (!ok) return fail(std::strerror(errno));
    return true;
}

// The order matters: the bytes are written, synced and closed without error before commit, so a
// failed step keeps a partial file from being committed. Only the first error is kept. Afterwards
// the writer is empty either way and needs create again.
bool PMTilesWriter::finish(const std::vector<std::pair<std::string, std::string>>& metadata,
                           std::string* error) {
    bool ok = out_fd_ >= 0 || fail("the tile file is not open");
    ok = ok && write_file(metadata);
    if (ok && staged_.sync(out_fd_) != 0) ok = fail(std::strerror(errno));
    if (out_fd_ >= 0 && close(out_fd_) != 0 && ok) ok = fail(std::strerror(errno));
    // Reset even when close failed, so that discard does not close the same number again.
    out_fd_ = -1;
    if (ok && staged_.commit() != 0) ok = fail(std::strerror(errno));
    const std::string why = error_;
    discard();
    if (!ok) {
        error_ = why;
        if (error) *error = why;
    }
    return ok;
}

void PMTilesWriter::close_files() {
    if (out_fd_ >= 0) close(out_fd_);
    if (scratch_fd_ >= 0) close(scratch_fd_);
    out_fd_ = scratch_fd_ = -1;
}

// Swapping with empty containers gives their memory back, which clear need not do. header_ keeps
// its values until the next create, but error_ is wiped, so a caller that needs the text copies it
// first.
void PMTilesWriter::discard() {
    close_files();
    staged_.discard();
    std::vector<Slot>().swap(slots_);
    std::deque<Content>().swap(contents_);
    std::vector<uint32_t>().swap(by_digest_);
    std::vector<uint8_t>().swap(compare_);
    tiles_ = 0;
    scratch_end_ = 0;
    error_.clear();
}
