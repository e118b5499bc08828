// Every real chart converted by the program must come out exactly as the
// program made it before the conversion was made faster: to UTM in its zone
// as KAP, raw and TIFF, and to one conic or polyconic grid as KAP. The table
// holds SHA-256 digests of outputs made by the program of commit 83f4152.
// The TIFF is compared by its decoded pixels, its colour map and its world
// file, not by its bytes, so that tags may be added to it.
//
// Changed since, for every chart, with the headers a plotter can trust: the
// KAP digests for the polynomials and ERR records fitted anew to the output
// grid (or left out), the palettes' new entries (index 0, the stamp's
// colour in every palette, the index a lone pixel of 0 is coded as) and the
// stamp moved inside the chart's outline (every chart's PLY outline leaves
// the raster's corner outside); the raw and TIFF pixels for the stamp's new
// place (12205_12 also for its new index 8 and NZ61401 for its new index
// 16: neither had a free index, so their depth grew by a bit); the TIFF
// colour maps for index 0 and the lone-0 index. The world files are as
// before.
//
// VORENZA_IDENTITY_BIN=/path/to/vorenza runs the same conversions with
// another build of the program (to check a table against it).
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// SHA-256 through libcrypto, so that the digests of KAP and raw outputs can
// be checked with sha256sum.
class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const void* data, size_t n) { EVP_DigestUpdate(ctx_, data, n); }
    void add(const std::string& s) { add(s.data(), s.size()); }

    std::string hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(ctx_, md, &n);
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < n; ++i) {
            out += digits[md[i] >> 4];
            out += digits[md[i] & 15];
        }
        return out;
    }

private:
    EVP_MD_CTX* ctx_;
};

std::string sha256(const std::string& bytes) {
    Sha256 s;
    s.add(bytes);
    return s.hex();
}

// --- the conversions ------------------------------------------------------------

struct Expected {
    const char* chart;
    long zone;            // UTM zone of the chart, negative in the south
    const char* other;    // answers (-d 2) for the second projection
    const char* utm_kap;  // digests of the outputs
    const char* utm_raw;
    const char* tiff_pixels;    // width, height (4 bytes each, big-endian), then the rows
    const char* tiff_colormap;  // the three 16-bit colour tables, big-endian
    const char* world_file;
    const char* other_kap;
};

// Polyconic: central meridian, origin latitude. Lambert conformal conic: the
// two standard parallels, central meridian, origin latitude.
constexpr Expected kCharts[] = {
    {"11361_2.KAP", 16, "7\n-89.4\n28.9\n0\n0\n2\nn\n",
     "24b905be49471287530e1d42b5a287404e6b9b9eff105f9be016f8ee98e87f24",
     "2f4b64163bd412a71a879b0022c004cab8b6d963c503cbcffd78b3ee119644d9",
     "c509d185836d4dd8f9b7f598b292b71fa669fef8e307cff6f1452447ecb13f08",
     "6a5659957377a45ed9ae696406e4023a1fc8c4142ed16a2ccfbca8f1125fd9dd",
     "6eda6f42a62eb8a42d8deb1fceb9451b60ea243dcebddd2a0dabc47bb0221595",
     "6da441b6e3e9635884bbb2a442f6424427fe3055c5f19732f0de0c92345658b6"},
    {"11370_2.KAP", 15, "4\n29.5\n30.5\n-90.9\n30.0\n0\n0\n2\nn\n",
     "ae28b55337272ae0555db14bfc10782181227b498574cf862aad41e291e52234",
     "7b11a339abe45dfc693bf5ab7dfbddf4f5b853fd26992d16a05ad2beb3ceb293",
     "2a83a35788a233f71b85a3f953bd2dbbd787b5e59ab0e3dc3e4e187673990f18",
     "b1701edea26e5c717c810512cfe47f67b69c3100f79ab3112cdf09dfe037804d",
     "cf44e1a669b62803b2b0ea61850e97fdc981f137339c78bfcbde2ccba55e349d",
     "8bdd56b1840aa33a607572a4faf750c234b363ce5a778d81ca1f9f1cf96f7af3"},
    {"12205_12.KAP", 18, "7\n-76.25\n36.2\n0\n0\n2\nn\n",
     "0366271a76efa8a86715a044075d3a8f22d7924d5a856dc0b82eaccf8616849b",
     "9bff36896bd5c9e6aab673c6db54a3d17968abe573a0fdda847236a10864a685",
     "97df9a58fb1f9e87b2b74e2fc9ac72fa2862b9301d110eb5139476bd26b98180",
     "3dc9a08ef1f09095d9738384d9b4ef3c5887724260fcb8c457908f54c7565178",
     "9a083e185967cd22e24a75cdb31411e74b7fcfcd33a72530e2e669ef86a891e7",
     "badb25b9234f19e56a91dceb9f4ebd56b4c11761f3ba15570845844777499562"},
    {"14771_1.KAP", 18, "4\n44.0\n45.0\n-75.8\n44.5\n0\n0\n2\nn\n",
     "5fc77d6475b3c4d4b494a706fa2c27ad23f8f9e84d1ec3fe83d65cafbcedb2e7",
     "f408af72704b3c88aa8c16b4a8a0fb72f9c9049a18bd2fbca6a6898e321a5fd7",
     "009e61b925e64e0ee18fb04b4d4a8d67a7d97ce8fb012f243eb04708816ace9b",
     "7524dbad6747fa32ccc99e73f5c674e58e9ab347c98ebdbd776e59ce7ca45ff0",
     "3c6fec327768a583464a0aca1e1012d1f89ec0e98b17581874decece7f242e5b",
     "c396955bb25605fd22b6ec6596e16b1899c5b7998f2d265bb83b04ba1da40536"},
    {"14982_1.KAP", 15, "7\n-90.6\n48.1\n0\n0\n2\nn\n",
     "5329856ce7e95897e61a018b4a6a64154ac6da859de5f6a05ed69bb504a3234a",
     "9512b53f263dd02b033bea51e0e5bc9b3ce088a23f5433fb09442821780ef4dd",
     "9c6259e1168cd05f7a8724654a4a7a97a092579898374899df75964c5d62c058",
     "b6eab081ba38ec8fb2b7ce270f6889700cbd45353efb0a158318e6fac6512d82",
     "15aa8e9492a3537d756975b07f4967843e28ec9fc029dbf0522bffd561fcda5f",
     "2f211fd14f951986a56a612d950cdb5dab7f3cd63f4cf577adf3f6d420ce2ccb"},
    {"16004_1.KAP", 6, "4\n68.0\n72.0\n-147.5\n70.0\n0\n0\n2\nn\n",
     "d242b1004e0cd813a61786922fb39e6bb195e36b6ed85bc444abfa95101630c1",
     "78cfa5e0fbe096c4df71d079f940154b3bd08db26ad75d07d91fd6f97f7ebab3",
     "e03bc62ee757f48b29a02f20bd4b1ce0da1990b91bf499ee0ff49e52e5f60e1e",
     "d85065eb25a97bf1f2cd6dec6a09600f17392d3175a9c47a9a480bccbbd733b2",
     "0ac81f089f217baf67ebcedd056de6238952003ba91f789ca1225cfd0f69b38b",
     "2aa0809288aea3f12eb4ae366bd70698d29fbce8e426da490498d2a850616f15"},
    {"NZ61401.KAP", -59, "4\n-41.5\n-40.5\n173.3\n-41.0\n0\n0\n2\nn\n",
     "01f2a5c20180cd0fafc66cba95cb843d563f7262f372eaa5232f2448a46634cb",
     "39e417d4f806feef060d72a8dc2d98f5e7122c9102a4c1365e139afc177d51f1",
     "2a3786a2448000ea75a48a0c34656958a691f9467fe765b4998cf93abd56923b",
     "9d7879516804cbed741c6d33662605c27fac3fb07ea05bf79be3f9ec718c46d3",
     "9544445b720f1b40c1917d432ba7376576b05c50aa39bc4ccd8f47d164db780b",
     "9fe9b05d1948b1c8b84bf7c17fbec8d5d6266e4d9b714fd28c914e0f2ecf90e3"},
};

std::string program() {
    const char* other = std::getenv("VORENZA_IDENTITY_BIN");
    return other && *other ? other : vt::vorenza_bin();
}

// Converts chart with the answers; the output's path, or "" after a failure.
std::string convert(vt::TempDir& dir, const std::string& chart, const std::string& answers,
                    const std::vector<std::string>& options, const std::string& out_name) {
    const std::string answer_file = dir.file(out_name + ".answers");
    vt::write_file(answer_file, answers);
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), options.begin(), options.end());
    const std::string out = dir.file(out_name);
    argv.insert(argv.end(), {"-p", answer_file, "-o", out, chart});
    vt::RunResult r = vt::run_program(argv);
    EXPECT_EQ(r.status, 0) << out_name << ": " << r.err.substr(0, 2000);
    EXPECT_TRUE(vt::file_exists(out)) << out_name;
    return r.status == 0 ? out : "";
}

void add_be(Sha256& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        const unsigned char b = static_cast<unsigned char>(v >> (8 * i));
        s.add(&b, 1);
    }
}

// Digests of a TIFF's decoded pixels and of its colour map.
void tiff_digests(const std::string& path, std::string* pixels, std::string* colormap) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr) << path;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(bits, 8);
    Sha256 p;
    add_be(p, w, 4);
    add_be(p, h, 4);
    std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
        ASSERT_GE(TIFFReadScanline(tif, row.data(), y, 0), 0) << "row " << y;
        p.add(row.data(), w);
    }
    *pixels = p.hex();
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    Sha256 c;
    if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) {
        for (const uint16_t* table : {red, green, blue})
            for (int i = 0; i < (1 << bits); ++i) add_be(c, table[i], 2);
    }
    *colormap = c.hex();
    TIFFClose(tif);
}

// "11361_2.KAP" -> "Chart11361_2"
std::string test_name(const testing::TestParamInfo<Expected>& info) {
    std::string name = "Chart";
    for (const char* c = info.param.chart; *c && *c != '.'; ++c) name.push_back(*c);
    return name;
}

class IdenticalOutput : public testing::TestWithParam<Expected> {};

TEST_P(IdenticalOutput, AsBeforeTheSpeedWork) {
    const Expected& e = GetParam();
    const std::string chart = vt::shared_dir() + "/charts/" + e.chart;
    if (!vt::file_exists(chart)) GTEST_SKIP() << "no chart " << chart;
    vt::TempDir dir;
    const std::string utm = "1\n" + std::to_string(e.zone) + "\nn\n";

    std::string kap = convert(dir, chart, utm, {}, "utm.kap");
    std::string raw = convert(dir, chart, utm, {"-r"}, "utm.raw");
    std::string tif = convert(dir, chart, utm, {"-t"}, "utm.tif");
    std::string other = convert(dir, chart, e.other, {"-d", "2"}, "other.kap");
    ASSERT_FALSE(kap.empty() || raw.empty() || tif.empty() || other.empty());

    std::string pixels, colormap;
    tiff_digests(tif, &pixels, &colormap);
    const std::array<std::string, 6> got = {
        sha256(vt::read_file(kap)),           sha256(vt::read_file(raw)), pixels, colormap,
        sha256(vt::read_file(tif + "w")), sha256(vt::read_file(other))};
    const std::array<std::string, 6> want = {e.utm_kap,       e.utm_raw,    e.tiff_pixels,
                                             e.tiff_colormap, e.world_file, e.other_kap};
    static const char* const kWhat[6] = {"UTM KAP",       "UTM raw",          "TIFF pixels",
                                         "TIFF colour map", "TIFF world file", "second projection KAP"};
    std::string line = std::string("{\"") + e.chart + "\", ...";
    for (const std::string& g : got) line += ", \"" + g + "\"";
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << e.chart << ": " << kWhat[i] << "\n  all digests: " << line;
}

// The sanitizer builds run the three small charts (the big ones take minutes
// there); they still cover Mercator, two skewed charts, Polyconic and
// Lambert conformal conic outputs. The optimised build runs all seven.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
INSTANTIATE_TEST_SUITE_P(Charts, IdenticalOutput,
                         testing::Values(kCharts[0], kCharts[1], kCharts[2]),
                         test_name);
#else
INSTANTIATE_TEST_SUITE_P(Charts, IdenticalOutput, testing::ValuesIn(kCharts),
                         test_name);
#endif

}  // namespace
