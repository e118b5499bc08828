// The colour quantiser: the colour difference it measures, exact palettes
// for images of few colours (a chart expanded to RGB among them), the
// error on gradients and photo-like images, and its two passes over rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "bsb/geotiff_fixture.h"
#include "reproject/quantise.h"

namespace {

// An RGB image in memory, row after row.
struct Image {
    int width = 0, height = 0, bpp = 3;
    std::vector<uint8_t> pixels;
    const uint8_t* row(int y) const {
        return pixels.data() + static_cast<size_t>(y) * width * bpp;
    }
};

template <class F>
Image make_image(int width, int height, F colour) {
    Image im{width, height, 3, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const RgbColour c = colour(x, y);
            uint8_t* p = im.pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    return im;
}

struct Result {
    std::vector<RgbColour> palette;
    std::vector<uint8_t> indices;
    QuantiseError error;
    bool exact = false;
};

// Both passes; with reverse_count the first pass sees the rows from the bottom.
Result quantise(const Image& im, int colours = 127, bool reverse_count = false) {
    ColourQuantiser q(colours);
    for (int i = 0; i < im.height; ++i) q.count_row(im.row(reverse_count ? im.height - 1 - i : i), im.width, im.bpp);
    Result r;
    r.palette = q.make_palette();
    r.indices.resize(static_cast<size_t>(im.width) * im.height);
    for (int y = 0; y < im.height; ++y)
        q.map_row(im.row(y), im.width, im.bpp, r.indices.data() + static_cast<size_t>(y) * im.width);
    r.error = q.error();
    r.exact = q.exact();
    return r;
}

// The error measured again from the mapping, pixel by pixel.
QuantiseError measured(const Image& im, const Result& r) {
    QuantiseError e;
    double sum = 0.0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const uint8_t* p = im.row(y) + static_cast<size_t>(x) * im.bpp;
            const uint8_t index = r.indices[static_cast<size_t>(y) * im.width + x];
            EXPECT_LT(index, r.palette.size());
            const double d = colour_difference({p[0], p[1], p[2]}, r.palette[index]);
            sum += d;
            e.worst = std::max(e.worst, d);
            ++e.pixels;
        }
    e.mean = sum / static_cast<double>(e.pixels);
    return e;
}

uint32_t xorshift(uint32_t& s) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

TEST(ColourDifference, CieLabDistances) {
    struct Case {
        RgbColour a, b;
        double expected;  // CIELAB of sRGB colours, D65
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0.0},
        {{0, 0, 0}, {255, 255, 255}, 100.0},
        // sRGB red is L* 53.2408, a* 80.0925, b* 67.2032.
        {{255, 0, 0}, {0, 0, 0}, 117.3269},
        {{0, 0, 0}, {255, 0, 0}, 117.3269},
        // Blue (32.2970, 79.1875, -107.8602) from green (87.7347, -86.1827, 83.1793).
        {{0, 0, 255}, {0, 255, 0}, 258.6830},
    };
    for (const Case& c : cases) EXPECT_NEAR(colour_difference(c.a, c.b), c.expected, 2e-3);
}

// Up to the palette's size, every colour is kept and every pixel maps to
// its own; one more, and none is lost from the count of entries.
TEST(Quantiser, FewColoursMapExactly) {
    for (int colours : {1, 2, 127, 128}) {
        SCOPED_TRACE(colours);
        const Image im = make_image(61, 37, [colours](int x, int y) {
            const int k = (x * 7 + y * 3) % colours;
            return RgbColour{static_cast<uint8_t>(k * 2), static_cast<uint8_t>(255 - k), static_cast<uint8_t>(k % 5 * 60)};
        });
        const Result r = quantise(im);
        EXPECT_EQ(r.exact, colours <= 127);
        EXPECT_EQ(r.palette.size(), static_cast<size_t>(std::min(colours, 127)));
        EXPECT_TRUE(std::is_sorted(r.palette.begin(), r.palette.end(), [](RgbColour a, RgbColour b) {
            return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
        }));
        if (!r.exact) continue;
        EXPECT_EQ(r.error.mean, 0.0);
        EXPECT_EQ(r.error.worst, 0.0);
        for (size_t i = 0; i < r.indices.size(); ++i) {
            const RgbColour c = r.palette[r.indices[i]];
            ASSERT_EQ(c, (RgbColour{im.pixels[3 * i], im.pixels[3 * i + 1], im.pixels[3 * i + 2]})) << i;
        }
    }
}

// A smooth ramp of 65536 colours: the mean difference stays small and the
// worst bounded; the same palette and indices whatever the order of the
// first pass's rows; the error it reports is the one its pixels have.
TEST(Quantiser, GradientWithinBounds) {
    const Image im = make_image(256, 256, [](int x, int y) {
        return RgbColour{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>((x + y) / 2)};
    });
    const Result r = quantise(im);
    EXPECT_FALSE(r.exact);
    EXPECT_LE(r.palette.size(), 127u);
    EXPECT_GE(r.palette.size(), 120u);
    // 127 cells over 65536 colours spread on a plane of RGB: about 3.4 on
    // average, 8.4 at worst (no dithering: charts keep crisp edges and runs).
    EXPECT_LT(r.error.mean, 3.75);
    EXPECT_LT(r.error.worst, 10.0);
    const QuantiseError again = measured(im, r);
    EXPECT_EQ(r.error.pixels, again.pixels);
    EXPECT_NEAR(r.error.mean, again.mean, 1e-3);
    EXPECT_NEAR(r.error.worst, again.worst, 1e-3);
    const Result reversed = quantise(im, 127, true);
    EXPECT_EQ(reversed.palette, r.palette);
    EXPECT_EQ(reversed.indices, r.indices);
    // Fewer colours, more error.
    const Result sixteen = quantise(im, 16);
    EXPECT_EQ(sixteen.palette.size(), 16u);
    EXPECT_GT(sixteen.error.mean, r.error.mean);
}

// A photo-like image: smooth shapes of many hues under noise.
TEST(Quantiser, PhotoLikeImage) {
    uint32_t seed = 2463534242u;
    const Image im = make_image(400, 300, [&seed](int x, int y) {
        const double u = x / 400.0, v = y / 300.0;
        const double sky = 0.5 + 0.5 * std::sin(6.0 * u + 2.0 * v);
        const double sea = 0.5 + 0.5 * std::cos(9.0 * v * u + 1.0);
        auto noisy = [&seed](double c) {
            const int n = static_cast<int>(xorshift(seed) % 17) - 8;
            return static_cast<uint8_t>(std::clamp(static_cast<int>(c * 255.0) + n, 0, 255));
        };
        return RgbColour{noisy(0.2 + 0.7 * sky * (1 - v)), noisy(0.3 + 0.5 * sea), noisy(0.4 + 0.5 * v * sky)};
    });
    const Result r = quantise(im);
    EXPECT_FALSE(r.exact);
    EXPECT_LE(r.palette.size(), 127u);
    // About 3.5: the noise alone moves pixels by up to 8 a channel.
    EXPECT_LT(r.error.mean, 4.0);
    const QuantiseError again = measured(im, r);
    EXPECT_NEAR(r.error.mean, again.mean, 1e-3);
    EXPECT_NEAR(r.error.worst, again.worst, 1e-3);
}

// RGBA rows: the fourth byte of each pixel is passed over.
TEST(Quantiser, AlphaPassedOver) {
    Image rgba{3, 1, 4, {10, 20, 30, 0, 10, 20, 30, 255, 40, 50, 60, 7}};
    const Result r = quantise(rgba);
    EXPECT_TRUE(r.exact);
    EXPECT_EQ(r.palette, (std::vector<RgbColour>{{10, 20, 30}, {40, 50, 60}}));
    EXPECT_EQ(r.indices, (std::vector<uint8_t>{0, 0, 1}));
}

// The two passes over rows made as they are asked for: only one row is
// held, each row is asked for once a pass, the indices come in row order
// and are the indices of the image held whole.
TEST(Quantiser, StreamsOverRows) {
    const int width = 300, height = 200;
    auto colour = [](int x, int y) {
        return RgbColour{static_cast<uint8_t>(x * 255 / 299), static_cast<uint8_t>((x * y) % 256),
                         static_cast<uint8_t>(y)};
    };
    const Image whole = make_image(width, height, colour);
    const Result expected = quantise(whole);
    std::vector<uint8_t> one_row(width * 3);
    std::vector<int> asked;
    std::vector<uint8_t> indices;
    std::vector<int> delivered;
    ColourQuantiser q;
    std::string why;
    ASSERT_TRUE(quantise_rows(
        width, height, 3,
        [&](int y, std::string*) {
            asked.push_back(y);
            for (int x = 0; x < width; ++x) {
                const RgbColour c = colour(x, y);
                one_row[3 * x] = c.r;
                one_row[3 * x + 1] = c.g;
                one_row[3 * x + 2] = c.b;
            }
            return one_row.data();
        },
        &q,
        [&](int y, const uint8_t* row) {
            delivered.push_back(y);
            indices.insert(indices.end(), row, row + width);
            return true;
        },
        &why));
    ASSERT_EQ(asked.size(), 2u * height);
    for (int y = 0; y < height; ++y) {
        EXPECT_EQ(asked[y], y);
        EXPECT_EQ(asked[height + y], y);
        EXPECT_EQ(delivered[y], y);
    }
    EXPECT_EQ(q.palette(), expected.palette);
    EXPECT_EQ(indices, expected.indices);
    // A row that cannot be had ends the run with its reason.
    ColourQuantiser failing;
    EXPECT_FALSE(quantise_rows(
        width, height, 3,
        [&](int y, std::string* no) -> const uint8_t* {
            if (y < 150) return one_row.data();
            *no = "row 150 cannot be decoded";
            return nullptr;
        },
        &failing, [](int, const uint8_t*) { return true; }, &why));
    EXPECT_EQ(why, "row 150 cannot be decoded");
}

// A shared chart expanded to RGB by GDAL keeps its colours exactly: each
// pixel's palette colour is its RGB, the palette the chart's colours.
TEST(Quantiser, ChartsExpandedToRgbRoundTrip) {
    if (!geotifftest::have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    for (const char* name : {"11361_2.KAP", "12205_12.KAP"}) {
        SCOPED_TRACE(name);
        const std::string chart = geotifftest::chart(name);
        if (!vt::file_exists(chart)) GTEST_SKIP() << "no " << chart;
        vt::TempDir dir;
        const std::string rgb = dir.file("rgb.tif");
        ASSERT_TRUE(geotifftest::gdal({"gdal_translate", "-q", "-expand", "rgb", "-co", "TILED=YES",
                                       "-co", "COMPRESS=DEFLATE", chart, rgb}));
        auto raster = geotifftest::open_raster(rgb);
        ASSERT_TRUE(raster);
        ColourQuantiser q;
        std::string why;
        std::set<uint32_t> colours;
        long long wrong = 0;
        ASSERT_TRUE(quantise_rows(
            raster->width(), raster->height(), 3,
            [&](int y, std::string* no) {
                const uint8_t* row = raster->row(y);
                if (!row) *no = raster->error();
                return row;
            },
            &q,
            [&](int y, const uint8_t* indices) {
                const uint8_t* row = raster->row(y);
                if (!row) return false;
                for (int x = 0; x < raster->width(); ++x) {
                    const RgbColour c{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
                    colours.insert(uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b);
                    wrong += q.palette()[indices[x]] != c;
                }
                return true;
            },
            &why))
            << why;
        EXPECT_TRUE(q.exact());
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(q.palette().size(), colours.size());
        EXPECT_EQ(q.error().worst, 0.0);
        EXPECT_EQ(q.error().pixels, static_cast<long long>(raster->width()) * raster->height());
    }
}

}  // namespace
