// Builds small KAP files for tests, with switches to break them in the ways
// real broken files are broken. The row coder here is the test's own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kaptest {

// Row number n (from 1) in 7-bit groups, most significant first.
inline std::string code_row_number(uint32_t n) {
    std::string out;
    int groups = 1;
    while (groups < 5 && (n >> (7 * groups)) != 0) ++groups;
    for (int g = groups - 1; g >= 0; --g) {
        unsigned char b = static_cast<unsigned char>((n >> (7 * g)) & 0x7F);
        if (g > 0) b |= 0x80;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// One run of count pixels of colour at depth d, in the fewest bytes.
inline std::string code_run(int colour, uint64_t count, int depth) {
    const int first_bits = 7 - depth;
    const uint64_t v = count - 1;
    int extra = 0;
    while ((v >> (first_bits + 7 * extra)) != 0) ++extra;
    std::string out;
    unsigned char b = static_cast<unsigned char>((colour << first_bits) | (v >> (7 * extra)));
    if (extra > 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
    for (int i = extra - 1; i >= 0; --i) {
        unsigned char c = static_cast<unsigned char>((v >> (7 * i)) & 0x7F);
        if (i > 0) c |= 0x80;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// A whole coded row: number, maximal runs, end byte.
inline std::string code_row(uint32_t number, const std::vector<uint8_t>& pixels, int depth) {
    std::string out = code_row_number(number);
    for (size_t i = 0; i < pixels.size();) {
        size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
        out += code_run(pixels[i], j - i, depth);
        i = j;
    }
    out.push_back('\0');
    return out;
}

inline void put_be32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

struct KapBuilder {
    // Records without their line end; the builder adds CR LF. Lines that
    // already end in '\n' or '\r' are written as they are.
    std::vector<std::string> records;
    int depth_byte = 4;
    bool end_marker = true;           // 0x1A 0x00 after the header text
    std::vector<std::string> rows;    // coded rows, top first
    int ost = 1;                      // one index entry per ost rows
    bool index = true;                // false: the file ends after the last row
    std::optional<uint32_t> pointer;  // replaces the index pointer
    std::map<size_t, uint32_t> entries;  // replaces index entries

    // A plain chart of the given pixel rows: VER, BSB with RA, KNP, OST, IFM,
    // four REF points (kBaseRecords in all), then a palette of 2^depth - 1
    // entries from index 1.
    static constexpr size_t kBaseRecords = 9;
    static KapBuilder chart(const std::vector<std::vector<uint8_t>>& pixels, int depth,
                            const std::string& knp_extra = "") {
        KapBuilder b;
        int width = pixels.empty() ? 0 : static_cast<int>(pixels[0].size());
        b.records = {"VER/3.0",
                     "BSB/NA=Test chart,NU=1,RA=" + std::to_string(width) + "," +
                         std::to_string(pixels.size()) + ",DU=254",
                     "KNP/SC=10000,GD=WGS84,PR=MERCATOR,PP=0.0,PI=1.0,SK=0.0" + knp_extra,
                     "OST/1", "IFM/" + std::to_string(depth),
                     "REF/1,0,0,10.0,-10.0", "REF/2,1000,0,10.0,-9.0",
                     "REF/3,0,1000,9.0,-10.0", "REF/4,1000,1000,9.0,-9.0"};
        for (int i = 1; i < (1 << depth); ++i)
            b.records.push_back("RGB/" + std::to_string(i) + "," + std::to_string(i) + ",2,3");
        b.depth_byte = depth;
        for (size_t r = 0; r < pixels.size(); ++r)
            b.rows.push_back(code_row(static_cast<uint32_t>(r + 1), pixels[r], depth));
        return b;
    }

    // Replaces (or adds) the record with the given three-character key.
    void set_record(const std::string& key, const std::string& text) {
        for (auto& r : records)
            if (r.compare(0, 3, key) == 0) {
                r = text;
                return;
            }
        records.push_back(text);
    }
    void drop_record(const std::string& key) {
        std::vector<std::string> kept;
        for (auto& r : records)
            if (r.compare(0, 3, key) != 0) kept.push_back(r);
        records = kept;
    }

    std::string header_text() const {
        std::string out;
        for (const auto& r : records)
            out += (!r.empty() && (r.back() == '\n' || r.back() == '\r')) ? r : r + "\r\n";
        return out;
    }

    // Offset of row r's first byte in the built file.
    uint32_t row_offset(size_t r) const {
        size_t at = header_text().size() + (end_marker ? 3 : 1);
        for (size_t i = 0; i < r; ++i) at += rows[i].size();
        return static_cast<uint32_t>(at);
    }

    std::string build() const {
        std::string out = header_text();
        if (end_marker) out += std::string("\x1a\x00", 2);
        out.push_back(static_cast<char>(depth_byte));
        std::vector<uint32_t> offsets;
        for (size_t r = 0; r < rows.size(); ++r) {
            if (r % static_cast<size_t>(ost) == 0) offsets.push_back(static_cast<uint32_t>(out.size()));
            out += rows[r];
        }
        if (!index) return out;
        uint32_t index_at = static_cast<uint32_t>(out.size());
        for (size_t k = 0; k < offsets.size(); ++k) {
            auto e = entries.find(k);
            put_be32(&out, e == entries.end() ? offsets[k] : e->second);
        }
        put_be32(&out, pointer.value_or(index_at));
        return out;
    }
};

}  // namespace kaptest
