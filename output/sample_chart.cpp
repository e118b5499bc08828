// Synthetic Mercator charts: a grid that the chart reader fits exactly from
// the reference points, and a raster that looks like a small harbour chart.
#include "output/sample_chart.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "output/kap.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double D2R = PI / 180.0;
// GRS 1980, the spheroid of the reader's Mercator fit.
constexpr double A = 6378137.0;
constexpr double F = 1.0 / 298.257222101;
// The first eccentricity, from e² = 2f - f²; about 0.0818.
const double E = std::sqrt(2 * F - F * F);

// Northing in metres on the ellipsoid: the spherical Mercator formula times a correction for the
// eccentricity. The latitude must lie strictly between -90 and 90, since the logarithm runs off to
// infinity at the poles.
double merc_y(double lat_deg) {
    double phi = lat_deg * D2R;
    double es = E * std::sin(phi);
    return A * std::log(std::tan(PI / 4 + phi / 2) * std::pow((1 - es) / (1 + es), E / 2));
}

// Inverse of merc_y. The ellipsoid has no closed form, so it starts from the spherical latitude
// and feeds each result back in; every round shrinks the error by a factor of roughly e² (0.0067),
// so 20 rounds go well past double precision.
double merc_lat(double y) {
    double t = std::exp(-y / A);
    double phi = PI / 2 - 2 * std::atan(t);
    for (int i = 0; i < 20; ++i) {
        double es = E * std::sin(phi);
        phi = PI / 2 - 2 * std::atan(t * std::pow((1 - es) / (1 + es), E / 2));
    }
    return phi / D2R;
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Formats may hold at most four conversions, all for doubles; arguments the format does not use
// are ignored. Text beyond 159 characters is cut.
std::string fmt(const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, format, a, b, c, d);
    return buf;
}

// Entry i holds colour index i + 1; index 0 gets no RGB record.
const unsigned char PALETTE[][3] = {
    {200, 228, 248},  // 1 sea
    {250, 232, 178},  // 2 land
    {130, 190, 235},  // 3 shoal water
    {0, 0, 0},        // 4 lines
    {220, 0, 120},    // 5 magenta
    {90, 160, 90},    // 6 green
    {120, 120, 120},  // 7 grey
};

}  // namespace

SampleGrid sample_chart_grid(const SampleChartSpec& layout) {
    SampleGrid g;
    g.ulx = A * layout.west * D2R;
    g.xres = A * (layout.east - layout.west) * D2R / layout.width;
    if (layout.square_pixels) {
        // Here layout.north is ignored: the grid is anchored at the south edge and grows upwards
        // by the height. The default 0.15 degrees over 480 columns gives pixels of about 34.79 m
        // at the equator's scale.
        g.yres = g.xres;
        g.uly = merc_y(layout.south) + layout.height * g.yres;
    } else {
        g.uly = merc_y(layout.north);
        g.yres = (merc_y(layout.north) - merc_y(layout.south)) / layout.height;
    }
    return g;
}

std::array<double, 2> sample_chart_latlon(const SampleChartSpec& layout, double x, double y) {
    SampleGrid g = sample_chart_grid(layout);
    // Rows count downwards while northing grows upwards, hence the minus. Latitude depends on y
    // alone and longitude on x alone, which lets write_sample_chart compute them once per row and
    // per column.
    return {merc_lat(g.uly - y * g.yres), (g.ulx + x * g.xres) / A / D2R};
}

namespace {

// Pixel colour given the latitude of rows y, y + 1 and the longitude of
// columns x, x + 1.
int pixel_colour(const SampleChartSpec& layout, int x, int y, const double lat[2], const double lon[2]) {
    // At least one colour, so that the remainders below never divide by zero.
    const int top = layout.colours < 1 ? 1 : layout.colours;
    // Wraps rather than saturates: with top 3, colour 4 becomes 1 and 5 becomes 2. The result
    // stays within 1..top.
    auto clamp = [top](int c) { return c > top ? 1 + (c - 1) % top : c; };
    if (!layout.pattern) return clamp(1 + (x / 7 + y / 5) % top);
    // The tests run from the topmost layer down: frame, graticule, ring, land, shoal, sea.
    // Reordering them changes what covers what.
    if (x < 2 || y < 2 || x >= layout.width - 2 || y >= layout.height - 2) return clamp(4);
    const double u = static_cast<double>(x) / layout.width, v = static_cast<double>(y) / layout.height;
    // graticule every 0.025 degrees
    const double step = 0.025;
    // A line passes through the pixel when its two edges fall in different cells: longitudes
    // 10.1249 and 10.1252 give cells 404 and 405.
    if (std::floor(lon[0] / step) != std::floor(lon[1] / step) ||
        std::floor(lat[0] / step) != std::floor(lat[1] / step))
        return clamp(4);
    // Scaling v by height / width measures both axes in chart widths, so the ring is round in
    // pixels; at width 480 its radius is about 34 pixels.
    const double ring = std::hypot(u - 0.82, (v - 0.25) * layout.height / layout.width);
    if (std::fabs(ring - 0.07) < 0.004) return clamp(5);
    // v grows downwards, so land fills the bottom of the chart, with a shoal band 0.06 of the
    // height above it.
    const double coast = 0.64 + 0.10 * std::sin(6.0 * u) + 0.04 * std::sin(17.0 * u + 1.0);
    const double island = std::hypot(u - 0.3, (v - 0.3) * 1.3);
    if (v > coast || island < 0.07) return clamp(2);
    if (v > coast - 0.06 || island < 0.11) return clamp(3);
    return clamp(1);
}

}  // namespace

// Goes through the same pixel_colour as the writer, so tests can compare a decoded chart with it
// pixel by pixel.
int sample_chart_pixel(const SampleChartSpec& layout, int x, int y) {
    auto a = sample_chart_latlon(layout, x, y);
    auto b = sample_chart_latlon(layout, x + 1, y + 1);
    const double lat[2] = {a[0], b[0]}, lon[2] = {a[1], b[1]};
    return pixel_colour(layout, x, y, lat, lon);
}

int write_sample_chart(const std::string& path, const SampleChartSpec& layout, std::string* why) {
    const auto fail = [why](std::string text) {
        if (why) *why = std::move(text);
        return -1;
    };
    // Checked before the file is opened, so a bad description leaves an existing file alone. Width
    // and ost are divisors later on.
    if (layout.width < 1 || layout.height < 0 || layout.depth < 1 || layout.depth > 7 || layout.ost < 1)
        return fail("bad sample chart description");
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return fail("Can't open output file " + path);
    const SampleGrid g = sample_chart_grid(layout);
    // The top edge is taken from the grid, as layout.north need not be the real one when pixels
    // are square.
    const double mid = (sample_chart_latlon(layout, 0, 0)[0] + layout.south) / 2;
    // Mercator stretches distances by 1 / cos(latitude); this takes it back to ground metres,
    // about 20.3 for the default layout.
    const double dx = g.xres * std::cos(mid * D2R);

    std::vector<std::string> lines;
    auto add = [&lines](const std::string& r) { lines.push_back(r + "\r\n"); };
    add("! Synthetic chart written by Vorenza for demonstrations and tests");
    add("VER/3.0");
    add("BSB/NA=" + layout.name + ",NU=V1,RA=" + std::to_string(layout.width) + "," +
        std::to_string(layout.height) + ",DU=254");
    add("KNP/SC=20000,GD=WGS84,PR=MERCATOR,PP=" + fmt("%.3f", mid) +
        ",PI=1.000,SK=0.0000000,TA=90.0000000,UN=METRES,SD=MEAN LOW WATER SPRINGS,DX=" +
        fmt("%.2f", dx) + ",DY=" + fmt("%.2f", dx));
    add("OST/" + std::to_string(layout.ost));
    add("IFM/" + std::to_string(layout.depth));
    const int npal = static_cast<int>(sizeof PALETTE / sizeof PALETTE[0]);
    // Stops at the highest index the depth can hold, 7 for depth 3.
    for (int i = 1; i <= layout.colours && i < (1 << layout.depth); ++i) {
        // Past seven colours the palette repeats, lighter by 23 in red and green each time round:
        // index 8 is sea again as 223,251,248.
        const unsigned char* c = PALETTE[(i - 1) % npal];
        // beyond the named colours, shades that stay distinct
        int shade = (i - 1) / npal * 23;
        add("RGB/" + std::to_string(i) + "," + std::to_string((c[0] + shade) % 256) + "," +
            std::to_string((c[1] + shade) % 256) + "," + std::to_string(c[2]));
    }
    // Reference points sit on the last pixel's own position, not the chart's far edge: 479,359 for
    // 480 by 360.
    const double corners[][2] = {{0, 0},
                                 {layout.width - 1.0, 0},
                                 {layout.width - 1.0, layout.height - 1.0},
                                 {0, layout.height - 1.0},
                                 {layout.width / 2.0, layout.height / 2.0}};
    int n = 1;
    for (const auto& c : corners) {
        auto ll = sample_chart_latlon(layout, c[0], c[1]);
        add("REF/" + std::to_string(n++) + fmt(",%.0f,%.0f,%.10f,%.10f", c[0], c[1], ll[0], ll[1]));
    }
    for (const std::string& r : layout.extra_records) add(r);

    const long header = output_BSB_header(lines, layout.depth, file.get());
    std::vector<unsigned char> row(static_cast<size_t>(layout.width));
    KapRows rows;
    rows.width = layout.width;
    rows.depth = layout.depth;
    rows.sizes.assign(static_cast<size_t>(layout.height), 0);
    // One more edge than there are columns, so that the last pixel also has a right-hand longitude
    // to read.
    std::vector<double> lons(static_cast<size_t>(layout.width) + 1);
    for (int x = 0; x <= layout.width; ++x) lons[static_cast<size_t>(x)] = sample_chart_latlon(layout, x, 0)[1];
    for (int y = 0; y < layout.height; ++y) {
        const double lat[2] = {sample_chart_latlon(layout, 0, y)[0], sample_chart_latlon(layout, 0, y + 1)[0]};
        for (int x = 0; x < layout.width; ++x)
            row[static_cast<size_t>(x)] = static_cast<unsigned char>(
                pixel_colour(layout, x, y, lat, &lons[static_cast<size_t>(x)]));
        if (bsb_write_line(y, row.data(), &rows, file.get()) != 0)
            return fail("Write failure on line " + std::to_string(y) + "! Bailing out!");
    }
    if (layout.ost == 1) {
        write_strip_offsets(static_cast<int>(header), rows.sizes, layout.height, file.get());
    } else {
        // Taken before any entry is written, because the file ends with the position where the
        // index starts.
        long index = std::ftell(file.get());
        long offset = header;
        for (int y = 0; y < layout.height; ++y) {
            // Each entry points at the first row of a group, but the offset adds up every row:
            // with ost 4 and 10 rows, entries are for rows 0, 4 and 8.
            if (y % layout.ost == 0) BSB_write_MSB_long(offset, file.get());
            offset += rows.sizes[static_cast<size_t>(y)];
        }
        BSB_write_MSB_long(index, file.get());
    }
    // The stream's error flag stays set once raised, so this one test also covers the header and
    // index writes.
    if (std::ferror(file.get())) return fail("Write failure on " + path);
    return 0;
}
