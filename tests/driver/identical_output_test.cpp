// Every real chart converted by the program must come out exactly as the
// program made it before the conversion was made faster: to UTM in its zone
// as KAP, raw and TIFF, and to one conic or polyconic grid as KAP. The table
// holds SHA-256 digests of outputs made by the program of commit 83f4152,
// except those that the whole-edge extent, the default grid, the REF points
// of skewed charts and the chart's own pixel changed, each said where it is.
// The TIFF is compared by its decoded pixels, its colour map and its world
// file, not by its bytes, so that tags may be added to it.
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
     "4dc3223b34118fd259c639445ee42e8a51b77ada8ed3fe72a83ebe8189f12935",
     "6eda6f42a62eb8a42d8deb1fceb9451b60ea243dcebddd2a0dabc47bb0221595",
     "5c3cd9c1b1e1baa978173873f04b56b529901d90cd42f635887a53ba9a4f2a98"},
    // Placed by the grid fitted to all REF points (the header's misses by
    // 1.1 px), its extent the stored raster's edge: every output but the
    // colour map.
    {"11370_2.KAP", 15, "4\n29.5\n30.5\n-90.9\n30.0\n0\n0\n2\nn\n",
     "9ff5533f8df27e1b8cf5771635718f23dedb228d71acba973fec24c502bea4bb",
     "d61c5c3185243ebfb95d915695ac199e73a60e3d8eb24832cc38571deee9f1e9",
     "4c5a0ea5ee1aaf300fb9861cb38010d8ab53a7f55ebeb55fa988ebc5159d5d96",
     "e0b2d3d054a87276bb3f3d5ac73a71547a16e6a88b999edf085d862833a6527b",
     "9c5e99e25e1e3b004d254c5a71af63f09e2bf0484c4935c2b36054fd0277ddee",
     "21ef71d4ab07f8f5482c162edd863576d110cf5719e57f09adcffb67baa25348"},
    // Its REF points turned unrounded (a REF point the centre of its pixel,
    // as on unskewed charts), its extent the stored raster's edge.
    {"12205_12.KAP", 18, "7\n-76.25\n36.2\n0\n0\n2\nn\n",
     "f1dcb86369ccc7e368b0eb4d3b2447475d981dc8f53a356479029179b27462d6",
     "85cb579fc93e55a3d93d6a6985f5f5a74a80d15555c1491df976a233d3486027",
     "bfd283ae9fd700b9c69ec3577865cf951688eada27aee239beba64fbb65c7e7d",
     "00061d1e46e41db59eaf029637b0f8c703f4527056f7a8d089c08a837ba5a6e5",
     "8f44b44bdf02fc7ff1ed4a0732ff2bb6e988f8a6c5b0d06c9a6552dc14a65ba8",
     "4c356132987622a531ec52a25b5b7055555a46c3dd7c3651fbce2eebd4771453"},
    // The fitted grid (the header's misses by 7.3 px), the chart's own
    // 1.5 m pixel (its KNP DX says 1.00), the stored raster's edge.
    {"14771_1.KAP", 18, "4\n44.0\n45.0\n-75.8\n44.5\n0\n0\n2\nn\n",
     "2103324f0a1107f72d90d72ca962861342ab1c86db8f7b6425986b60da201b15",
     "b5156d2848d42d71e4dbf3b47322479be945bbb3dd65895464e4c938699aec6c",
     "a8573622293a2c0bb522c9a2dfecee03507dac8b33a61cab491f77dd8b964b4d",
     "415a2203ce51f537c4f7f510c2fb44fe1a50e48a614b60bda6d1d5ce808c5d6d",
     "8d5b552fdeb61ac65191c589af4f1830c4ce232194092ed5e2d18723c9f4f903",
     "b8e9e6d1fd9800b7a66a3e94be30898274436f00c939ffba63631001e01e649b"},
    // The fitted grid (the header's misses by 3.3 px), turned 0.014 degrees.
    {"14982_1.KAP", 15, "7\n-90.6\n48.1\n0\n0\n2\nn\n",
     "099828494be4be827689a72a93e1550b15f3d5e7fcc6591ffacf57699c453967",
     "e69f99f2e64364f8ed39f7a5755f1254cb978107962d419d8c35494c75b1b186",
     "953e158e2ffe64936a2d1c4d1fe1b75bca965a0bcbfbd9ca6718ab870b3c3e85",
     "155b5c618d0bbd6003c3c1200bf6042d009daf6679ceb7400d2caed6385f9583",
     "76900af0054a99069eb84dc995104792daf8e8a1b692ea319dec7e70c7d4ad87",
     "7426a87207143ad10f7003a47dc56a090a6a19ba541acc31c8f75bc3fb02a418"},
    // The extent follows the lower edge, which bows 27 km below the corners
    // in UTM and in the conic; the chart's own 66 m pixel at its centre (its
    // KNP DX, 70, is the pixel at 69 N).
    {"16004_1.KAP", 6, "4\n68.0\n72.0\n-147.5\n70.0\n0\n0\n2\nn\n",
     "02e5551c4a62a66859e0eebd1defab55de7c167f7fe213d75871fd8cc09e3567",
     "0eb7d171c55530c2fcece9f7c1c42e11edb8b8a1013f32b2749b5ac036d22ed4",
     "454bcbefd8647c23b49e0379906620065c539fef26da68ae500cc8430e0398b7",
     "6db9a4e8f3e457ded1812456c3d8970a8eecf1e8a7a2c20cd6f744efaddaf950",
     "49b49df0dd60eeadae1419cac65e03e32745fec7e11c7f8f045433fe9be8e7ce",
     "75b9bfb117304101b3a9289d662a6590282f72bbcea36ebeecb10180888759c1"},
    {"NZ61401.KAP", -59, "4\n-41.5\n-40.5\n173.3\n-41.0\n0\n0\n2\nn\n",
     "0f271ef389dc165bce12bd4732a4d203afba2cd0886e0a8c7b2a783c62815ec6",
     "4fdcc31462c0d086a1de4b09e8987142089d65165dd267bad52931abc628872c",
     "16c63bf852a88f42f334c3658e4abb3a65527c07fb7636b40244db390556568f",
     "8c37e8af56ca70191e2479bbe489650d361c0809f10557cf4a73aad1fd732a80",
     "9544445b720f1b40c1917d432ba7376576b05c50aa39bc4ccd8f47d164db780b",
     // The conic's extent follows the upper edge, which bows 170 m (17
     // rows) above the corners.
     "09d37b578c645e2cb4e50b364edf60493f5cf6e1589b18bf156ca3087740598f"},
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
