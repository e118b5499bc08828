// Every real chart converted by the program must come out exactly as the
// program made it before the conversion was made faster: to UTM in its zone
// as KAP, raw and TIFF, and to one conic or polyconic grid as KAP. The table
// holds SHA-256 digests of outputs made by the program of commit 83f4152.
// The TIFF is compared by its decoded pixels, its colour map and its world
// file, not by its bytes, so that tags may be added to it. The colour map
// alone has changed since: its entries are the palette's times 257, no
// longer 256.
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
     "3303b91054c05bd998ffef71938cd26b1c088ee20bbdbbdafd5f5fecefc7a4c0",
     "37ce703c32962da155c51390f4a2f07b41f3c300a51a0981606a00fa75c7814b",
     "e1cbd20df5e50022f1da31c472787658b2bc49421b53f1a4b287dbd55526d05c",
     "4147572afac709b21d216619bc14ece0a72135d047a1009a6f0e94c680416c72",
     "6eda6f42a62eb8a42d8deb1fceb9451b60ea243dcebddd2a0dabc47bb0221595",
     "5c3cd9c1b1e1baa978173873f04b56b529901d90cd42f635887a53ba9a4f2a98"},
    {"11370_2.KAP", 15, "4\n29.5\n30.5\n-90.9\n30.0\n0\n0\n2\nn\n",
     "7a109c3458fb713068dd1b4a83423f57adc86f688c2b37168e4fe7157776b007",
     "6084ca6b1a87ebabfa57e9b9b038bd44ee7b3e21e8a5a99a02e6621f018deee0",
     "982f24b0b79cbd7dae30823b1ad0bb102bed457657120f7bc40bd5dd86674ec9",
     "a6538b92958ebda0b96119faa636e623cb3da28e87efbf70cc025e7652a8330e",
     "cf44e1a669b62803b2b0ea61850e97fdc981f137339c78bfcbde2ccba55e349d",
     "9d9a9c343978c183f0eb982ebe3f7620e976244752e09189ac960bfe074bdc16"},
    {"12205_12.KAP", 18, "7\n-76.25\n36.2\n0\n0\n2\nn\n",
     "eb207044094ac79eb25f8228d0c748375182f6298e8b1fb3654381e098de303a",
     "b7aaf2b7a29d8c4996ce3a0e9209e68d20be05964dbf3248b70449409021c526",
     "0ec7fbadfe139c6957b36407e6867d3d9e5176d802223ad102133bb5d2a87b68",
     "b9cba117165bda52adea7a748280f10f0325e0e74e8ed0d496f95a06fd6b42ae",
     "9a083e185967cd22e24a75cdb31411e74b7fcfcd33a72530e2e669ef86a891e7",
     "d634ab5c0b7d25857c896c445ed93a197e245e383cb3af1ffb6649b6589e0ae1"},
    {"14771_1.KAP", 18, "4\n44.0\n45.0\n-75.8\n44.5\n0\n0\n2\nn\n",
     "bc841486c79ce78ded550edaca0387074f087c1c63d86de08ef6b477561cddbb",
     "92b0e03b6f20f37a42a5d0ced864b19484f9fafb3c4a3c412dc375aaeef48e6a",
     "801169d757d96b5ca44d134b077012404fbe70e054a558f2805e942ce809d130",
     "8891995afbb55a90eeeac61b9dbcbcfcf0cae32ba4fda3553028f099ed8db7fb",
     "3c6fec327768a583464a0aca1e1012d1f89ec0e98b17581874decece7f242e5b",
     "323ebd611d0b91c797c07beaa5092ea9d95c936be42675def35e1083ddcedbe6"},
    {"14982_1.KAP", 15, "7\n-90.6\n48.1\n0\n0\n2\nn\n",
     "ace2c161a402a2ccc7708eda0a7e48d4453d867a9db4cedb95f269a44999fc43",
     "68b847f00a0aafb60146019f3408c9d99721b4c3b3accec962d15db15cf5fd9f",
     "cb0baebccd718f40f336e9264c975745e50f9a54c5842e2f313e88a80a0c2fcc",
     "e8c66e6991cf8e4596af6c52dcc4624b7257a6db806c7e9b5de4ca8d7924f2f7",
     "15aa8e9492a3537d756975b07f4967843e28ec9fc029dbf0522bffd561fcda5f",
     "2067b6f03b45084018f13e549e6f57564235b55ced1ea69e0eb8f9ad9696fdb6"},
    {"16004_1.KAP", 6, "4\n68.0\n72.0\n-147.5\n70.0\n0\n0\n2\nn\n",
     "84795fcf12f11ebf64bbba43f1423a4b0395df5ab599f339a47132dca3f7c794",
     "f9ceef63123e97589a7db087d0dd77d277c1256a54f8f6ca89a1d5fcd47f8b5d",
     "99f179b78e2a419eca203b5c8ca924d7e4bf6b08abe82496e0a46bb56a65e358",
     "b38866c1b4d99d27fa3ad8b0b4317688645a64e1dd64af36906c18c655d4affe",
     "0ac81f089f217baf67ebcedd056de6238952003ba91f789ca1225cfd0f69b38b",
     "f214f7efcd80c2dfb6ab5c8b8099e1c58ee4b9258d350a41c9863d07ac686743"},
    {"NZ61401.KAP", -59, "4\n-41.5\n-40.5\n173.3\n-41.0\n0\n0\n2\nn\n",
     "0f271ef389dc165bce12bd4732a4d203afba2cd0886e0a8c7b2a783c62815ec6",
     "4fdcc31462c0d086a1de4b09e8987142089d65165dd267bad52931abc628872c",
     "16c63bf852a88f42f334c3658e4abb3a65527c07fb7636b40244db390556568f",
     "9f8a8d0297c7e70809e1d1c9b0c0678d0aee7c601b8e19594ced02cd331838ee",
     "9544445b720f1b40c1917d432ba7376576b05c50aa39bc4ccd8f47d164db780b",
     "723bec4dc0eda7627c0bb60c0f907c224e1bce847e593d65e899e750ebe43fca"},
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
            for (int i = 0; i < (1 << bits); ++i) {
                EXPECT_EQ(table[i] % 257, 0) << "colour map entry " << i << " is no palette value";
                add_be(c, table[i], 2);
            }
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
