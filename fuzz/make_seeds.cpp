// Writes the chart seeds of the fuzzing corpus into a directory: small charts
// from the sample writer in every depth and layout, skewed and with several
// rows per index entry, each also without its row index, cut short, and with
// its header as other writers write it; a catalogue; and for each chart named
// on the command line its header with its first few rows (RA and the row
// index made to match), also without the index. With --geotiff or
// --pmtiles, the seeds of those readers instead (fuzz/seeds.h).
//
//   fuzz_seeds DIR [CHART.KAP ...]
//   fuzz_seeds --geotiff DIR
//   fuzz_seeds --pmtiles DIR
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "fuzz/seeds.h"
#include "output/sample_chart.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(const std::string& path, const Bytes& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           b[at + 3];
}

void put_be32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}

// A chart split into its header text (through the depth byte) and rows.
struct Parts {
    std::string header;  // text records, without 0x1A 0x00 depth
    unsigned char depth = 0;
    std::vector<Bytes> rows;  // one entry per index entry
};

bool split(const Bytes& kap, size_t max_rows, Parts* p) {
    size_t end = 0;
    while (end + 2 < kap.size() && !(kap[end] == 0x1A && kap[end + 1] == 0x00 &&
                                     (end == 0 || kap[end - 1] == '\n')))
        ++end;
    if (end + 2 >= kap.size() || kap.size() < end + 7) return false;
    p->header.assign(kap.begin(), kap.begin() + static_cast<long>(end));
    p->depth = kap[end + 2];
    const size_t index = be32(kap, kap.size() - 4);
    if (index >= kap.size() - 4) return false;
    std::vector<size_t> offsets;
    for (size_t at = index; at + 4 <= kap.size() - 4 && offsets.size() <= max_rows; at += 4)
        offsets.push_back(be32(kap, at));
    offsets.push_back(index);  // where the last row taken ends, at most
    for (size_t k = 0; k + 1 < offsets.size() && p->rows.size() < max_rows; ++k) {
        const size_t from = offsets[k], to = offsets[k + 1];
        if (from >= to || to > kap.size()) return false;
        p->rows.emplace_back(kap.begin() + static_cast<long>(from), kap.begin() + static_cast<long>(to));
    }
    return !p->rows.empty();
}

// The chart again; without the index the file ends after the last row.
Bytes join(const Parts& p, bool with_index = true) {
    Bytes b(p.header.begin(), p.header.end());
    b.insert(b.end(), {0x1A, 0x00, p.depth});
    std::vector<uint32_t> offsets;
    for (const Bytes& row : p.rows) {
        offsets.push_back(static_cast<uint32_t>(b.size()));
        b.insert(b.end(), row.begin(), row.end());
    }
    if (!with_index) return b;
    const uint32_t index = static_cast<uint32_t>(b.size());
    for (uint32_t o : offsets) put_be32(b, o);
    put_be32(b, index);
    return b;
}

// Keys and field names in lower case, as some writers write them.
void lower_names(std::string* header) {
    std::string& h = *header;
    for (size_t i = 0; i < h.size(); ++i) {
        if (i != 0 && h[i - 1] != '\n' && h[i - 1] != ',' && h[i - 1] != '/') continue;
        size_t n = 0;
        while (i + n < h.size() && n < 3 && std::isupper(static_cast<unsigned char>(h[i + n]))) ++n;
        if (n >= 2 && i + n < h.size() && (h[i + n] == '=' || h[i + n] == '/'))
            for (size_t k = i; k < i + n; ++k) h[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(h[k])));
    }
}

// The header's RA height (and nothing else) set to rows.
void set_height(std::string* header, int rows) {
    static const std::regex ra("(RA=[ ]*[0-9]+[ ]*,[ ]*)[0-9]+");
    *header = std::regex_replace(*header, ra, "${1}" + std::to_string(rows),
                                 std::regex_constants::format_first_only);
}

int sample_seeds(const std::string& dir) {
    struct Variant {
        std::string name;
        SampleChartSpec layout;
        const char* sk;  // replaces the KNP SK value when set
    };
    std::vector<Variant> variants;
    for (int depth : {1, 2, 3, 4, 7}) {
        SampleChartSpec s;
        s.width = 40 + depth * 3;
        s.height = 24;
        s.depth = depth;
        s.colours = depth == 1 ? 1 : 5;
        s.pattern = depth != 7;
        variants.push_back({"sample_depth" + std::to_string(depth), s, nullptr});
    }
    SampleChartSpec ost;
    ost.width = 50;
    ost.height = 30;
    ost.ost = 4;
    variants.push_back({"sample_ost4", ost, nullptr});
    SampleChartSpec skew;
    skew.width = 48;
    skew.height = 32;
    variants.push_back({"sample_skew", skew, "12.5000000"});
    variants.push_back({"sample_skew_neg", skew, "-97.0000000"});

    const std::string tmp = dir + "/.sample.tmp";
    int written = 0;
    for (size_t i = 0; i < variants.size(); ++i) {
        const Variant& v = variants[i];
        if (write_sample_chart(tmp, v.layout) != 0) return -1;
        Bytes kap = read_bytes(tmp);
        std::remove(tmp.c_str());
        if (v.sk) {
            Parts p;
            if (!split(kap, 1u << 20, &p)) return -1;
            p.header = std::regex_replace(p.header, std::regex("SK=[0-9.]+"), std::string("SK=") + v.sk);
            kap = join(p);
        }
        if (!write_bytes(dir + "/" + v.name + ".kap", kap)) return -1;
        ++written;
        Parts p;
        if (!split(kap, 1u << 20, &p)) return -1;
        const Bytes bare = join(p, false);
        if (!write_bytes(dir + "/" + v.name + "_noindex.kap", bare) ||
            !write_bytes(dir + "/" + v.name + "_cut.kap", Bytes(bare.begin(), bare.end() - 7)))
            return -1;
        written += 2;
    }
    // Headers as other writers write them, on the depth 4 sample.
    if (write_sample_chart(tmp, variants[3].layout) != 0) return -1;
    Parts p;
    const bool ok = split(read_bytes(tmp), 1u << 20, &p);
    std::remove(tmp.c_str());
    if (!ok) return -1;
    const struct {
        const char* name;
        const char* pattern;
        const char* replacement;
    } headers[] = {
        {"header_cr", "\r\n", "\r"},
        {"header_lf", "\r\n", "\n"},
        {"header_tab", "\r\n    ", "\r\n\t"},
        {"header_no_ra", "RA=[0-9]+,[0-9]+,", ""},
        {"header_pr_unknown", "PR=MERCATOR", "PR=UNKNOWN"},
        {"header_no_ref", "REF/[^\r]*\r\n", ""},
    };
    for (const auto& h : headers) {
        Parts q = p;
        q.header = std::regex_replace(p.header, std::regex(h.pattern), h.replacement);
        // A header of CR line ends on a chart without its index as well.
        if (!write_bytes(dir + "/" + h.name + ".kap", join(q, std::string(h.name) != "header_cr")))
            return -1;
        ++written;
    }
    Parts lower = p;
    lower_names(&lower.header);
    if (!write_bytes(dir + "/header_lower.kap", join(lower))) return -1;
    ++written;
    const std::string catalogue =
        "VER/3.0\r\nCHT/NA=Seed,NU=1\r\nK01/NA=One,FN=a.kap\r\nK02/NA=Two,\r\n    FN=../b.KAP\r\n"
        "K03/NA=Three\r\n";
    if (!write_bytes(dir + "/catalogue.bsb", Bytes(catalogue.begin(), catalogue.end()))) return -1;
    return written + 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR [CHART.KAP ...] | --geotiff DIR | --pmtiles DIR\n");
        return 2;
    }
    const std::string kind = argv[1];
    if (kind == "--geotiff" || kind == "--pmtiles") {
        if (argc != 3) {
            std::fprintf(stderr, "usage: fuzz_seeds %s DIR\n", argv[1]);
            return 2;
        }
        const int n = kind == "--geotiff" ? write_geotiff_seeds(argv[2]) : write_pmtiles_seeds(argv[2]);
        if (n < 0) return 1;
        std::printf("%d %s seeds in %s\n", n, argv[1] + 2, argv[2]);
        return 0;
    }
    const std::string dir = argv[1];
    const int samples = sample_seeds(dir);
    if (samples < 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot write the sample seeds in %s\n", dir.c_str());
        return 1;
    }
    int charts = 0;
    for (int i = 2; i < argc; ++i) {
        Parts p;
        if (!split(read_bytes(argv[i]), 3, &p)) {
            std::fprintf(stderr, "fuzz_seeds: %s: not a chart this can cut, left out\n", argv[i]);
            continue;
        }
        // Several rows per index entry are cut to whole entries; the height
        // then counts the rows the entries hold, at most OST per entry.
        static const std::regex ost_re("OST/([0-9]+)");
        std::smatch m;
        int per_entry = 1;
        if (std::regex_search(p.header, m, ost_re)) per_entry = std::max(1, std::stoi(m[1]));
        set_height(&p.header, static_cast<int>(p.rows.size()) * per_entry);
        std::string base = argv[i];
        base = base.substr(base.rfind('/') + 1);
        if (!write_bytes(dir + "/head_" + base, join(p)) ||
            !write_bytes(dir + "/head_noindex_" + base, join(p, false)))
            return 1;
        ++charts;
    }
    std::printf("%d sample charts and %d chart heads in %s\n", samples, charts, dir.c_str());
    return 0;
}
