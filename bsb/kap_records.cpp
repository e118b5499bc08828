/*
 * Turns palette records from text to values and back, and finds the filler run at a header's end
 * by walking back from the last record, parsing each one and formatting it again to compare.
 */
#include "bsb/kap_records.h"

#include <algorithm>
#include <cstdlib>

#include "gctp/text.h"
#include "reproject/palette.h"

namespace {

constexpr int kMaxIndex = 127;  // depth 7

}  // namespace

bool parse_palette_record(const std::string& rec, PaletteRecord* out) {
    if (rec.size() < 5 || rec[3] != '/') return false;
    const std::string key = rec.substr(0, 3);
    if (!palette_kind(key)) return false;
    const char* s = rec.c_str() + 4;
    int v[4];
    for (int k = 0; k < 4; ++k) {
        char* end = nullptr;
        const long n = std::strtol(s, &end, 10);
        if (end == s) return false;
        // The clamp comes before the cast so that a huge number cannot wrap: 5000000000 becomes
        // 1000, still refused as an index and still cut to 255 as a colour.
        v[k] = static_cast<int>(std::clamp(n, -1L, 1000L));
        s = end;
        while (*s == ' ') ++s;
        if (k < 3) {
            if (*s != ',') return false;
            ++s;
        }
    }
    if (v[0] < 0 || v[0] > kMaxIndex) return false;
    out->key = key;
    out->index = v[0];
    for (int k = 0; k < 3; ++k) out->rgb[static_cast<size_t>(k)] = std::clamp(v[k + 1], 0, 255);
    return true;
}

std::string palette_record_text(const std::string& key, int index, const std::array<int, 3>& c) {
    return text_printf("%s/%d,%d,%d,%d\r\n", key.c_str(), index, c[0], c[1], c[2]);
}

std::string filler_record_text(int index) { return text_printf("RGB/%d,255,0,0\r\n", index); }

size_t first_filler_record(const std::vector<std::string>& lines) {
    size_t first = lines.size();
    while (first > 0) {
        PaletteRecord r;
        const std::string& rec = lines[first - 1];
        // Comparing the whole text also stops at a record that merely parses alike, such as one
        // with a space after a comma.
        if (!parse_palette_record(rec, &r) || r.key != "RGB" || rec != filler_record_text(r.index))
            break;
        --first;
    }
    return first;
}
