// A palette of at most N colours for an RGB image (a KAP chart holds 127),
// made in two passes over its rows: the first counts colours, the second
// maps each pixel to its palette index and measures how far it moved.
//
// An image of at most N distinct colours keeps them exactly. Otherwise the
// colours, counted in a histogram of 6 bits a channel (with each cell's
// exact mean), are cut into boxes, each cut the one that most lowers the
// squared error, and the box means refined by a few rounds of k-means.
// Pixels then take the palette colour nearest in CIELAB.
//
// The colour difference is CIE 1976 Delta E*ab: the distance in CIELAB of
// the two colours taken as sRGB (D65 white). 1 is about the smallest
// difference an eye sees side by side; 2.3 a "just noticeable difference".
//
// The output depends only on the image's pixels (not on the order of the
// first pass's rows, nor on the machine's threads). Memory: about 10 MB
// for the counts, and a table of 64 MB of which only the pages of the
// colours met are touched; never the image.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reproject/colour.h"

// CIE 1976 Delta E*ab between two sRGB colours.
double colour_difference(RgbColour a, RgbColour b);

struct QuantiseError {
    long long pixels = 0;  // mapped so far
    double mean = 0.0;     // Delta E*ab, over the pixels
    double worst = 0.0;    // the largest of any pixel
};

class ColourQuantiser {
public:
    // max_colours 1 to 256.
    explicit ColourQuantiser(int max_colours = 127);
    ~ColourQuantiser();
    ColourQuantiser(const ColourQuantiser&) = delete;
    ColourQuantiser& operator=(const ColourQuantiser&) = delete;

    // First pass: each row once, samples r, g, b (then any more, such as
    // alpha, which are passed over) every bytes_per_pixel bytes.
    void count_row(const uint8_t* pixels, int width, int bytes_per_pixel);
    // After the first pass: the palette, sorted by (r, g, b). Rows are
    // counted only before it and mapped only after it (std::logic_error).
    const std::vector<RgbColour>& make_palette();
    // True when the image has no more distinct colours than the palette may
    // hold: every pixel then maps to its own colour.
    bool exact() const { return exact_; }
    long long distinct_colours_seen() const;  // up to max_colours + 1
    // Second pass: the palette index (0-based) of each pixel of a row.
    void map_row(const uint8_t* pixels, int width, int bytes_per_pixel, uint8_t* indices);
    QuantiseError error() const;
    const std::vector<RgbColour>& palette() const { return palette_; }

private:
    struct Histogram;
    int max_colours_;
    bool exact_ = true;
    std::vector<uint32_t> distinct_;  // 0xRRGGBB, while there are few enough
    std::vector<uint64_t> seen_;      // a bit per colour, while counting them
    std::unique_ptr<Histogram> histogram_;
    std::vector<RgbColour> palette_;
    std::vector<std::array<double, 3>> palette_lab_;  // CIELAB
    // Per colour 0xRRGGBB once seen in the second pass: index + 1 in the low
    // byte, the colour's difference in thousandths above it; 0 unseen.
    struct FreeTable {
        void operator()(uint32_t* p) const;
    };
    std::unique_ptr<uint32_t[], FreeTable> mapped_;
    long long mapped_pixels_ = 0;
    unsigned long long error_sum_ = 0;  // thousandths
    uint32_t error_worst_ = 0;
    uint32_t lookup(uint32_t rgb);
};

// Both passes over an image of `height` rows: rows(y) gives row y (nullptr
// on a failure, which ends the run with false and why), indices(y, row)
// takes its palette indices (false ends the run). Only one row of the image
// is held at a time besides what rows() keeps.
bool quantise_rows(int width, int height, int bytes_per_pixel,
                   const std::function<const uint8_t*(int, std::string*)>& rows,
                   ColourQuantiser* quantiser,
                   const std::function<bool(int, const uint8_t*)>& indices, std::string* why);
