// GeoTIFF test files: made by GDAL's programs from the shared charts, read
// back by GDAL as the reference, and hand-made TIFFs for hostile cases.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bsb/geotiff_reader.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace geotifftest {

inline bool have_gdal() {
    // The function-local static runs the shell command on the first call and keeps the answer for
    // the rest of the process. A status of 0 means that the shell found gdalinfo and that it ran
    // without error.
    static const bool found = std::system("gdalinfo --version >/dev/null 2>&1") == 0;
    return found;
}

inline std::string chart(const char* name) { return vt::shared_dir() + "/charts/" + name; }

// Runs a GDAL program (by its name under /usr/bin); the test fails on an error.
inline bool gdal(std::vector<std::string> args) {
    // The first argument is the bare program name, so the list must not be empty. It was passed by
    // value, so the caller's list keeps its short name.
    args[0] = "/usr/bin/" + args[0];
    const vt::RunResult r = vt::run_program(args);
    // EXPECT and not ASSERT, because ASSERT can only return from a void function. The failure is
    // recorded here, and the returned false lets the caller stop.
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    return r.status == 0;
}

// Pixels as GDAL reads them: every band of a pixel together, row after row.
inline std::string gdal_pixels(const std::string& path, const std::string& scratch,
                               bool expand_rgb = false) {
    // ENVI keeps the samples in a file without a header of its own, and BIP puts the bands of a
    // pixel side by side. That is the byte order all_rows builds, so the two strings compare
    // directly.
    std::vector<std::string> args = {"gdal_translate", "-q", "-of", "ENVI", "-co", "INTERLEAVE=BIP"};
    if (expand_rgb) args.insert(args.end(), {"-expand", "rgb"});
    args.insert(args.end(), {path, scratch});
    // The empty string stands for a failed run, which gdal() has already recorded as a test
    // failure.
    if (!gdal(args)) return "";
    return vt::read_file(scratch);
}

// The six numbers of a JSON array after "key": in text.
inline std::vector<double> json_numbers(const std::string& text, const std::string& key) {
    // The list comes back empty when the key or its brackets are missing, so callers check the
    // size before they index it. Its length follows the array: geoTransform gives six numbers,
    // upperLeft two.
    std::vector<double> v;
    size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return v;
    at = text.find('[', at);
    const size_t end = text.find(']', at);
    if (at == std::string::npos || end == std::string::npos) return v;
    const std::string list = text.substr(at + 1, end - at - 1);
    const char* p = list.c_str();
    while (*p) {
        char* next = nullptr;
        const double x = std::strtod(p, &next);
        // When no number starts at p, strtod leaves next equal to p, and the character is stepped
        // over. For "1.5, -2" it reads 1.5, skips the comma, then reads -2 with its leading blank.
        if (next == p) {
            ++p;
            continue;
        }
        v.push_back(x);
        p = next;
    }
    return v;
}

inline std::string gdalinfo_json(const std::string& path) {
    const vt::RunResult r = vt::run_program({"/usr/bin/gdalinfo", "-json", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

inline std::string resolver_program() {
    const std::string bin = vt::vorenza_bin();
    // Swaps the last path component: "/b/vorenza" becomes "/b/vorenza-resolve".
    return bin.substr(0, bin.rfind('/')) + "/vorenza-resolve";
}

// The resolver built beside vorenza, as the program uses it.
inline SystemResolver resolver() {
    return [](const std::string& text, transform::System* s, std::string* name, std::string* why) {
        return resolve_system_text(text, s, name, why, resolver_program());
    };
}

inline std::unique_ptr<GeoTiffRaster> open_raster(const std::string& path,
                                                  const GeoTiffLimits& limits = {}) {
    std::string why;
    // The capture is ended by GetCapturedStderr before the checks, so their own messages are not
    // swallowed. A failed open is recorded and returned as null, which callers still have to test
    // before use.
    testing::internal::CaptureStderr();
    std::unique_ptr<GeoTiffRaster> r = GeoTiffRaster::open(path, &why, limits);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "the reader printed";
    EXPECT_TRUE(r) << path << ": " << why;
    return r;
}

// Every row of a raster, one after another.
inline std::string all_rows(GeoTiffRaster& r) {
    std::string out;
    const size_t bytes = static_cast<size_t>(r.width()) * r.bytes_per_pixel();
    for (int y = 0; y < r.height(); ++y) {
        const uint8_t* row = r.row(y);
        if (!row) {
            // ADD_FAILURE records the error without leaving the function, which must return a
            // string. The rows gathered so far go back, so a comparison with the full image fails
            // as well.
            ADD_FAILURE() << "row " << y << ": " << r.error();
            return out;
        }
        out.append(reinterpret_cast<const char*>(row), bytes);
    }
    return out;
}

// A little-endian TIFF made by hand: tags with their values, then one
// strip of pixel bytes.
class TiffBuilder {
public:
    // The values are TIFF's own field type numbers and go into the directory as they stand. The
    // trailing underscores avoid the C++ keywords.
    enum Type : uint16_t { ascii = 2, short_ = 3, long_ = 4, double_ = 12 };
    void shorts(uint16_t tag, std::vector<uint32_t> values) { add(tag, short_, values, {}); }
    void longs(uint16_t tag, std::vector<uint32_t> values) { add(tag, long_, values, {}); }
    void doubles(uint16_t tag, std::vector<double> values) { add(tag, double_, {}, values); }
    void text(uint16_t tag, const std::string& s) {
        // TIFF counts the terminating NUL of a text, so the count is one more than the length, and
        // the NUL is stored too.
        Entry e{tag, ascii, static_cast<uint32_t>(s.size() + 1), {}};
        e.data.assign(s.begin(), s.end());
        e.data.push_back('\0');
        entries_.push_back(e);
    }
    // A palette or RGB image of 8-bit samples in one uncompressed strip.
    static TiffBuilder image(uint32_t width, uint32_t height, int samples, const std::string& pixels) {
        TiffBuilder b;
        b.shorts(256, {width});
        b.longs(257, {height});
        b.shorts(258, std::vector<uint32_t>(static_cast<size_t>(samples), 8));
        b.shorts(262, {samples == 1 ? 3u : 2u});
        b.shorts(277, {static_cast<uint32_t>(samples)});
        // As many rows to a strip as the image has makes one strip, which is what build() writes a
        // single offset and byte count for.
        b.longs(278, {height});
        b.pixels = pixels;
        if (samples == 1) {
            std::vector<uint32_t> map(768);
            // The map holds 256 reds, then 256 greens, then 256 blues. Multiplying by 257 spreads
            // 8 bits over 16 exactly: 255 * 257 = 65535.
            for (uint32_t i = 0; i < 256; ++i) map[i] = map[256 + i] = map[512 + i] = i * 257;
            b.shorts(320, map);
        }
        return b;
    }
    void remove(uint16_t tag) {
        std::erase_if(entries_, [tag](const Entry& e) { return e.tag == tag; });
    }
    std::string build() const {
        std::vector<Entry> entries = entries_;
        // Tags 273 and 279, the strip's offset and byte count, join a copy of the entries here. A
        // test can therefore change pixels or tags up to the call, and build() can be called
        // again.
        Entry offsets{273, long_, 1, {}}, counts{279, long_, 1, {}};
        entries.push_back(offsets);
        entries.push_back(counts);
        // TIFF wants the directory in ascending order of tag, whatever order the tags were added
        // in.
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        const uint32_t ifd = 8;
        // A 2-byte count, 12 bytes an entry and the 4-byte offset of a next directory. A palette
        // image has 9 entries, so 2 + 108 + 4 = 114 bytes, and its data starts at 122.
        const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
        std::string out = "II*";
        out.push_back('\0');
        put32(out, ifd);
        std::string data;
        const uint32_t data_start = ifd + ifd_size;
        std::string dir;
        put16(dir, static_cast<uint16_t>(entries.size()));
        uint32_t pixel_offset = 0;
        for (const Entry& e : entries) {
            std::string value = e.data;
            if (e.tag == 273 || e.tag == 279) value.clear();
            put16(dir, e.tag);
            put16(dir, e.type);
            put32(dir, e.count);
            if (e.tag == 279) {
                put32(dir, static_cast<uint32_t>(pixels.size()));
            } else if (e.tag == 273) {
                pixel_offset = static_cast<uint32_t>(dir.size()) + ifd;  // patched below
                put32(dir, 0);
            } else if (value.size() <= 4) {
                value.resize(4, '\0');
                dir += value;
            } else {
                put32(dir, data_start + static_cast<uint32_t>(data.size()));
                data += value;
                // Keeps the next value at an even offset, as TIFF requires; data_start is even
                // itself.
                if (data.size() % 2) data.push_back('\0');
            }
        }
        put32(dir, 0);
        out += dir;
        out += data;
        const uint32_t strip = static_cast<uint32_t>(out.size());
        out += pixels;
        // The strip's place is known once directory and data are laid out, so its offset is
        // written over the zeros now, lowest byte first.
        for (int i = 0; i < 4; ++i) out[pixel_offset + i] = static_cast<char>((strip >> (8 * i)) & 0xff);
        return out;
    }
    std::string pixels;

private:
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        std::string data;
    };
    static void put16(std::string& s, uint16_t v) {
        s.push_back(static_cast<char>(v & 0xff));
        s.push_back(static_cast<char>(v >> 8));
    }
    static void put32(std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void add(uint16_t tag, Type type, const std::vector<uint32_t>& ints, const std::vector<double>& reals) {
        Entry e{tag, type, static_cast<uint32_t>(type == double_ ? reals.size() : ints.size()), {}};
        for (uint32_t v : ints) {
            if (type == short_) put16(e.data, static_cast<uint16_t>(v));
            else put32(e.data, v);
        }
        for (double d : reals) {
            char b[8];
            // Copies the double in the machine's byte order, which has to be little-endian to
            // agree with the "II" header.
            std::memcpy(b, &d, 8);
            e.data.append(b, 8);
        }
        // A tag set again replaces its earlier entry. Tests rely on this to start from image() and
        // change one tag.
        remove(tag);
        entries_.push_back(e);
    }
    std::vector<Entry> entries_;
};

}  // namespace geotifftest
