// Synthetic Mercator charts with reference points, written by this program's
// own KAP writer: the shipped sample chart and test fixtures.
#pragma once

#include <array>
#include <string>
#include <vector>

struct SampleChartSpec {
    std::string name = "Vorenza sample harbour";
    int width = 480, height = 360;
    int depth = 3;                 // bits per pixel, 1..7
    int colours = 5;               // RGB records 1..colours (at most 2^depth - 1)
    double west = 10.10, east = 10.25;  // degrees
    double south = 54.30, north = 54.38;
    bool square_pixels = true;     // north follows from south for square pixels
    int ost = 1;                   // rows per index entry
    bool pattern = true;           // sea, land, shoals and graticule; else stripes of all colours
    std::vector<std::string> extra_records;  // appended after the RGB records
};

// The fitted Mercator grid (GRS 1980, true scale at the equator) of a layout.
struct SampleGrid {
    double ulx, uly, xres, yres;
};
SampleGrid sample_chart_grid(const SampleChartSpec& layout);
// Latitude and longitude of pixel position (x, y) of the layout's chart.
std::array<double, 2> sample_chart_latlon(const SampleChartSpec& layout, double x, double y);
// Colour index of pixel (x, y).
int sample_chart_pixel(const SampleChartSpec& layout, int x, int y);

// Writes the chart; 0, or -1 with *why (when given) saying why it could not
// be written.
int write_sample_chart(const std::string& path, const SampleChartSpec& layout,
                       std::string* why = nullptr);
