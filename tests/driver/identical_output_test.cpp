// Every real chart converted by the program must come out exactly as the
// program made it before the conversion was made faster: to UTM in its zone
// as KAP, raw and TIFF, and to one conic or polyconic grid as KAP. The table
// holds SHA-256 digests of outputs made by the program of commit 83f4152,
// except those that the whole-edge extent, the default grid, the REF points
// of skewed charts and the chart's own pixel changed, each said where it is.
// The TIFF is compared by its decoded pixels, its colour map and its world
// file, not by its bytes, so that tags may be added to it. The colour map
// alone has changed since: its entries are the palette's times 257, no
// longer 256.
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
// Changed since, for every chart but NZ61401, the KAP digests alone: each
// REF record is now the output pixel at its position, not its input pixel
// carried through the two grids, and each ERR record follows its REF
// record. NZ61401's REF points lie on its grid, so its records are as
// they were. Raw, TIFF and world file outputs are as before.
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
     "632514fd6053e11e55811357f45081cbd872c81d378fbfa91a8841f3dc9d57f4",
     "2f4b64163bd412a71a879b0022c004cab8b6d963c503cbcffd78b3ee119644d9",
     "c509d185836d4dd8f9b7f598b292b71fa669fef8e307cff6f1452447ecb13f08",
     "c5eec4ae0f277624fa3b5c848f441a54a3da1f1d28173d9a2479f1bcc7fe9941",
     "6eda6f42a62eb8a42d8deb1fceb9451b60ea243dcebddd2a0dabc47bb0221595",
     "5f45a715c7938cbfe2bf4bee07d5a1b3e73a8b5f48d81793690288218e873dcc"},
    // Placed by the grid fitted to all REF points (the header's misses by
    // 1.1 px), its extent the stored raster's edge: every output but the
    // colour map.
    {"11370_2.KAP", 15, "4\n29.5\n30.5\n-90.9\n30.0\n0\n0\n2\nn\n",
     "18779a40a9a1e6eabe9cb438b9564db26e053b139ecaef3b7023f2641cc8e3b4",
     "9c82d1e7409f587e9954a81e96285c609415adc57ae7a5deb2106f4228691f07",
     "82bb61774d4d6a81a72d324ee0e87ab12132bf17f3fc70654f0a6a492afc3d86",
     "6b17e61b766caa65db6c0d2bfe1bc2bb83950901e968a2c3a445dadb69f810bb",
     "9c5e99e25e1e3b004d254c5a71af63f09e2bf0484c4935c2b36054fd0277ddee",
     "7e1a8e14655b699cab04b7f925eb9a62fa9487f8818080aaf9757c76911a83c7"},
    // Its REF points turned unrounded (a REF point the centre of its pixel,
    // as on unskewed charts), its extent the stored raster's edge.
    {"12205_12.KAP", 18, "7\n-76.25\n36.2\n0\n0\n2\nn\n",
     "9b3369078bc553821485c6350d0909e721d47f71df266878f9928a8989c74c5b",
     "e4609a0b97eee3c6b0c18bde254150588c7173de17f04c36ea58b4803419f299",
     "cc4c1a5e9003687b4b4db710fb21d9c868901a6014df7449664e75fb83960d82",
     "3a4ff618a589ba126c9ad415b3553d9e666aa433149b7a76bde6b1830283bfc3",
     "8f44b44bdf02fc7ff1ed4a0732ff2bb6e988f8a6c5b0d06c9a6552dc14a65ba8",
     "fc4d22646263c893706877fc3259d6f223ff2fd067ba153492338d1439dd17d3"},
    // The fitted grid (the header's misses by 7.3 px), the chart's own
    // 1.5 m pixel (its KNP DX says 1.00), the stored raster's edge.
    {"14771_1.KAP", 18, "4\n44.0\n45.0\n-75.8\n44.5\n0\n0\n2\nn\n",
     "20d76cb427eac1a2a62b7f65a3ca8b2852110832fc1419ca078905e31dd0c822",
     "10a13f2f4fd7acddd20918ab5b6085324aebef5224c6deaad8817792d8fc7821",
     "17be9e65b0af528e8547ca2043cd554aa5385154fac096a8dbcc1ad8036a96fc",
     "affd6601d9ec1e67b4e32e9dc6bf43378ff8978fb454fb7228006ca349e6aeff",
     "8d5b552fdeb61ac65191c589af4f1830c4ce232194092ed5e2d18723c9f4f903",
     "de65289e4be713448117c95b8fc1e4c29a59a0ca91e0168a8dacf09d29939c68"},
    // The fitted grid (the header's misses by 3.3 px), turned 0.014 degrees.
    {"14982_1.KAP", 15, "7\n-90.6\n48.1\n0\n0\n2\nn\n",
     "d4ed24190ddcaf935650b208b86cca1e46dda360676f2db96021d2a633440670",
     "9bed155efc6f8bb6293333a2db35baa7ab430616885b376a9be7dd9cc64aeb89",
     "d3e6b3bd4fba5d99cf7717cdbe23c5d2616d059f09f846f06050466b86ac6205",
     "16621f51535ff3d2cae5a73b91017a6efd3999b79956d874fa4bf9a34f78a3dc",
     "76900af0054a99069eb84dc995104792daf8e8a1b692ea319dec7e70c7d4ad87",
     "94d58112944f311bad27c8e6268ca2fefeb3b5c4744d33eaf187778882f06db9"},
    // The extent follows the lower edge, which bows 27 km below the corners
    // in UTM and in the conic; the chart's own 66 m pixel at its centre (its
    // KNP DX, 70, is the pixel at 69 N).
    {"16004_1.KAP", 6, "4\n68.0\n72.0\n-147.5\n70.0\n0\n0\n2\nn\n",
     "e3b5d271fcd96ff9f8bf1b1f3cfbd903121d8d393a08d102b2cca4f7b77957d4",
     "823928cea800f10f2b5ceeb82b4d54a34a659a7a179a48e1434930ca163843db",
     "0be655d30424a8b5c21915276524544e0da97c482e36f92a6462a0f5653e7132",
     "8c3f0832655163f410f7c18b599fb8dc8e36c34a8199cac54c7b5dabc5a20156",
     "49b49df0dd60eeadae1419cac65e03e32745fec7e11c7f8f045433fe9be8e7ce",
     "0fae4a67cf3d18f36b151340652d5965b13f46bdb91ef4e6c126ef95d7cb18d1"},
    {"NZ61401.KAP", -59, "4\n-41.5\n-40.5\n173.3\n-41.0\n0\n0\n2\nn\n",
     "01f2a5c20180cd0fafc66cba95cb843d563f7262f372eaa5232f2448a46634cb",
     "39e417d4f806feef060d72a8dc2d98f5e7122c9102a4c1365e139afc177d51f1",
     "2a3786a2448000ea75a48a0c34656958a691f9467fe765b4998cf93abd56923b",
     "2915376830ec4dc85a2af6e0655db1ed419671170221fe2e5c34a7f8db68bc9c",
     "9544445b720f1b40c1917d432ba7376576b05c50aa39bc4ccd8f47d164db780b",
     // The conic's extent follows the upper edge, which bows 170 m (17
     // rows) above the corners.
     "3aab8a7426468b8bdbe598d5627cf7eca4afb537a7dc7d48b4b76816c9becba2"},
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
