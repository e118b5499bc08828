// Build step: turns the NADCON GeoTIFF grids into the program's compiled-in
// grid blob and a small source file that embeds it with .incbin.
//
//   nadcon_convert GRID_DIR OUT_BLOB OUT_CPP
//
// GeoTIFF input: band 1 latitude shift, band 2 longitude shift (positive
// east), seconds of arc, rows north to south, values at nodes.
// Blob output (all numbers big-endian): magic "VZNADCN1", uint32 grid count,
// then per area a latitude grid and a longitude grid, each a header
// (int32 columns, rows, nz; float64 xmin, dx, ymin, dy, angle) followed by
// rows of float32 from south to north; longitude shifts positive west.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Carries a message that begins with the file or grid concerned; main prints it and returns 1. The
// reading and checking of the grids throws before either output file is opened.
struct Fail : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One band-pair GeoTIFF: node values and where its nodes lie.
struct SourceGrid {
    // The file name without its folder; classic_area puts it in its mismatch message.
    std::string name;
    int columns = 0;
    int rows = 0;
    double west = 0;   // longitude of the first column's nodes
    double north = 0;  // latitude of the first (northernmost) row's nodes
    double dx = 0;
    double dy = 0;
    std::vector<float> lat;  // band 1, row-major, north first
    std::vector<float> lon;  // band 2, positive east

    // Widening r before the multiplication keeps the index from overflowing int, since
    // read_geotiff admits rasters up to 100000 on a side. Nothing checks r and c, so callers must
    // keep them inside the grid.
    float lat_at(int r, int c) const { return lat[static_cast<size_t>(r) * columns + c]; }
    float lon_at(int r, int c) const { return lon[static_cast<size_t>(r) * columns + c]; }
};

// Lets TiffPtr close the handle when a Fail leaves read_geotiff halfway.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Georeferencing tags; plain libtiff leaves them to the caller.
constexpr ttag_t kPixelScaleTag = 33550;
constexpr ttag_t kTiepointTag = 33922;
constexpr ttag_t kGeoKeyDirectoryTag = 34735;
constexpr int kRasterTypeKey = 1025;
constexpr int kRasterPixelIsPoint = 2;

// Reads a tag that holds a counted array and copies it, because the memory behind data belongs to
// libtiff and goes with the handle. T must match the type the tag is stored as: double for scale
// and tie points, uint16_t for the key directory. An absent tag gives an empty vector, so callers
// test the size.
template <typename T>
std::vector<T> get_array(TIFF* tif, ttag_t tag) {
    const TIFFField* fip = TIFFFieldWithTag(tif, tag);
    if (!fip) return {};
    T* data = nullptr;
    uint32_t count = 0;
    int ok;
    // TIFFGetField is variadic and writes the count through whatever pointer it gets, so the
    // pointer's width must match the field: 32 bits for TIFF_VARIABLE2, 16 bits in the other
    // branch.
    if (TIFFFieldReadCount(fip) == TIFF_VARIABLE2) {
        ok = TIFFGetField(tif, tag, &count, &data);
    } else {
        uint16_t c16 = 0;
        ok = TIFFGetField(tif, tag, &c16, &data);
        count = c16;
    }
    if (!ok || !data) return {};
    return std::vector<T>(data, data + count);
}

// Fills g.lat and g.lon from a tiled or stripped file, with bands interleaved or in separate
// planes. g.columns and g.rows must be set beforehand, as they size the arrays and bound the
// loops.
void read_bands(TIFF* tif, const std::string& path, SourceGrid& g) {
    uint16_t spp = 0, bps = 0, fmt = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &fmt);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    if (spp < 2 || bps != 32 || fmt != SAMPLEFORMAT_IEEEFP)
        throw Fail(path + ": expected two 32-bit float bands");

    const size_t n = static_cast<size_t>(g.columns) * g.rows;
    // NaN marks nodes that no block has filled, so the finite check at the end catches gaps as
    // well as bad values in the file.
    g.lat.assign(n, NAN);
    g.lon.assign(n, NAN);
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    // With separate planes a block holds one band and the loops run per plane; interleaved, a
    // single pass yields both bands and per_pixel becomes the stride between pixels.
    const int planes = separate ? spp : 1;
    const int per_pixel = separate ? 1 : spp;

    // Copies one decoded block (tile or strip) of plane p into the bands.
    auto place = [&](const std::vector<float>& buf, int p, uint32_t x0, uint32_t y0,
                     uint32_t bw, uint32_t bh) {
        // Edge tiles are stored at full size and the last strip may be short, so rows and columns
        // beyond the raster are dropped here.
        for (uint32_t y = 0; y < bh && y0 + y < static_cast<uint32_t>(g.rows); ++y) {
            for (uint32_t x = 0; x < bw && x0 + x < static_cast<uint32_t>(g.columns); ++x) {
                // The source stride is the block's width, not the grid's. In a 256-wide tile with
                // two interleaved bands, x = 3, y = 1 gives (256 + 3) * 2 = 518 for latitude and
                // 519 for longitude.
                const size_t src = (static_cast<size_t>(y) * bw + x) * per_pixel;
                const size_t dst = static_cast<size_t>(y0 + y) * g.columns + (x0 + x);
                if (separate) {
                    if (p == 0) g.lat[dst] = buf[src];
                    if (p == 1) g.lon[dst] = buf[src];
                } else {
                    g.lat[dst] = buf[src];
                    g.lon[dst] = buf[src + 1];
                }
            }
        }
    };

    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0) throw Fail(path + ": bad tile size");
        std::vector<float> buf(static_cast<size_t>(tw) * th * per_pixel);
        // Bands after the second are not decoded, even if the file has more.
        for (int p = 0; p < std::min(planes, 2); ++p) {
            for (uint32_t y = 0; y < static_cast<uint32_t>(g.rows); y += th) {
                for (uint32_t x = 0; x < static_cast<uint32_t>(g.columns); x += tw) {
                    const ttile_t t = TIFFComputeTile(tif, x, y, 0, static_cast<tsample_t>(p));
                    if (TIFFReadEncodedTile(tif, t, buf.data(), buf.size() * sizeof(float)) < 0)
                        throw Fail(path + ": cannot decode tile");
                    place(buf, p, x, y, tw, th);
                }
            }
        }
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // Without the tag libtiff's default is a huge number meaning one strip for the whole
        // image. Cutting it to the row count keeps the buffer to the raster's size and stops y +=
        // rps from wrapping.
        if (rps == 0 || rps > static_cast<uint32_t>(g.rows)) rps = g.rows;
        std::vector<float> buf(static_cast<size_t>(g.columns) * rps * per_pixel);
        for (int p = 0; p < std::min(planes, 2); ++p) {
            for (uint32_t y = 0; y < static_cast<uint32_t>(g.rows); y += rps) {
                const tstrip_t s = TIFFComputeStrip(tif, y, static_cast<tsample_t>(p));
                if (TIFFReadEncodedStrip(tif, s, buf.data(), buf.size() * sizeof(float)) < 0)
                    throw Fail(path + ": cannot decode strip");
                place(buf, p, 0, y, g.columns, rps);
            }
        }
    }
    // A NaN or infinity would otherwise go straight into the blob, or spread through the bilinear
    // sums to neighbouring resampled nodes.
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(g.lat[i]) || !std::isfinite(g.lon[i]))
            throw Fail(path + ": grid holds a value that is not a number");
    }
}

// Opens the file, works out where its nodes lie, then reads the values; the size must be known
// before read_bands runs.
SourceGrid read_geotiff(const std::string& dir, const std::string& name) {
    const std::string path = dir + "/" + name;
    TiffPtr tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) throw Fail(path + ": cannot open");
    SourceGrid g;
    g.name = name;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    // At least two nodes each way are needed because sample interpolates between a node and its
    // neighbour. The upper limit also keeps the casts to int in range.
    if (w < 2 || h < 2 || w > 100000 || h > 100000) throw Fail(path + ": bad raster size");
    g.columns = static_cast<int>(w);
    g.rows = static_cast<int>(h);

    const auto scale = get_array<double>(tif.get(), kPixelScaleTag);
    const auto tie = get_array<double>(tif.get(), kTiepointTag);
    // Written as !(x > 0) so that a NaN scale is refused along with zero and negative ones.
    if (scale.size() < 2 || tie.size() < 6 || !(scale[0] > 0) || !(scale[1] > 0))
        throw Fail(path + ": no usable georeferencing");
    bool pixel_is_point = false;
    const auto keys = get_array<uint16_t>(tif.get(), kGeoKeyDirectoryTag);
    // The first four shorts are the directory's header; after that come entries of four: key,
    // location, count, value. Location 0 means the value sits in the entry itself. If the key is
    // absent the raster counts as pixel-is-area.
    for (size_t k = 4; k + 3 < keys.size(); k += 4) {
        if (keys[k] == kRasterTypeKey && keys[k + 1] == 0)
            pixel_is_point = keys[k + 3] == kRasterPixelIsPoint;
    }
    g.dx = scale[0];
    g.dy = scale[1];
    // Nodes sit at pixel centres unless the tie point names the node itself.
    const double half = pixel_is_point ? 0.0 : 0.5;
    // The tie point links raster position tie[0], tie[1] to longitude tie[3] and latitude tie[4].
    // For a pixel-is-area file tied at 0, 0 to -131.125 with dx 0.25, the first node is at
    // -131.125 + 0.5 * 0.25 = -131. Latitude subtracts because rows run southwards.
    g.west = tie[3] + (half - tie[0]) * g.dx;
    g.north = tie[4] - (half - tie[1]) * g.dy;
    read_bands(tif.get(), path, g);
    return g;
}

// The program's layout of one area.
struct Area {
    int columns, rows;
    double xmin, dx, ymin, dy;
    std::vector<float> dlat;  // rows south to north, seconds, positive north
    std::vector<float> dlon;  // seconds, positive west
};

// Gives false when either value is NaN, so classic_area then refuses the grid.
bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

// Result lies above -360 and at most 0, the form the table's xmin values use: 229 becomes -131,
// while -194 stays as it is.
double lon_in_negative_range(double d) {
    while (d > 0) d -= 360;
    while (d <= -360) d += 360;
    return d;
}

// A classic area is the GeoTIFF itself, flipped to south-first rows.
Area classic_area(const SourceGrid& g, int columns, int rows, double xmin, double ymin,
                  double spacing) {
    const double west = lon_in_negative_range(g.west);
    // Nodes, not cells, are counted, hence rows - 1: 121 rows of 0.25 below 50 end at 50 - 120 *
    // 0.25 = 20.
    const double south = g.north - (g.rows - 1) * g.dy;
    if (g.columns != columns || g.rows != rows || !near(west, xmin, 1e-6) ||
        !near(south, ymin, 1e-6) || !near(g.dx, spacing, 1e-5) || !near(g.dy, spacing, 1e-5)) {
        char msg[256];
        std::snprintf(msg, sizeof msg,
                      "%s: grid is %d x %d from %.9f, %.9f by %.9f x %.9f; expected %d x %d "
                      "from %g, %g by %g",
                      g.name.c_str(), g.columns, g.rows, west, south, g.dx, g.dy, columns, rows,
                      xmin, ymin, spacing);
        throw Fail(msg);
    }
    // The origin is the table's exact figure, while the spacing is the file's own, already checked
    // to lie within 1e-5 of the expected one.
    Area a{columns, rows, xmin, g.dx, ymin, g.dy, {}, {}};
    a.dlat.reserve(static_cast<size_t>(columns) * rows);
    a.dlon.reserve(static_cast<size_t>(columns) * rows);
    // Walking the source rows backwards puts the southernmost first; the minus turns positive east
    // into positive west.
    for (int r = rows - 1; r >= 0; --r) {
        for (int c = 0; c < columns; ++c) {
            a.dlat.push_back(g.lat_at(r, c));
            a.dlon.push_back(-g.lon_at(r, c));
        }
    }
    return a;
}

// Bilinear value of a source grid at a true position; positions outside the
// grid take the value at the nearest point of its edge.
void sample(const SourceGrid& g, double lon, double lat, double* dlat, double* dlon_east) {
    // Bring the longitude to the turn nearest the grid's middle.
    const double mid = g.west + 0.5 * (g.columns - 1) * g.dx;
    while (lon - mid > 180) lon -= 360;
    while (lon - mid < -180) lon += 360;
    // fx and fy are positions in node units; fy grows southwards from the northern edge, matching
    // the row order of the source.
    double fx = (lon - g.west) / g.dx;
    double fy = (g.north - lat) / g.dy;
    fx = std::fmin(std::fmax(fx, 0.0), g.columns - 1.0);
    fy = std::fmin(std::fmax(fy, 0.0), g.rows - 1.0);
    // Stopping at the last but one node keeps c + 1 and r + 1 inside the grid. On the eastern edge
    // fx is columns - 1, so c is columns - 2 and u is 1, which picks the edge node exactly.
    const int c = std::min(static_cast<int>(fx), g.columns - 2);
    const int r = std::min(static_cast<int>(fy), g.rows - 2);
    const double u = fx - c, v = fy - r;
    // The member pointer lets one formula serve both bands. With u = 0.25 and v = 0.5 the weights
    // are 0.375, 0.125, 0.375 and 0.125, which add up to 1.
    auto bilinear = [&](float (SourceGrid::*at)(int, int) const) {
        const double p00 = (g.*at)(r, c), p01 = (g.*at)(r, c + 1);
        const double p10 = (g.*at)(r + 1, c), p11 = (g.*at)(r + 1, c + 1);
        return p00 * (1 - u) * (1 - v) + p01 * u * (1 - v) + p10 * (1 - u) * v + p11 * u * v;
    };
    *dlat = bilinear(&SourceGrid::lat_at);
    *dlon_east = bilinear(&SourceGrid::lon_at);
}

// A resampled area: table latitudes are magnitudes; south_positive marks an
// area south of the equator, whose latitude shift is stored towards the pole
// so that the caller's sign restoration gives the true shift.
Area resampled_area(const SourceGrid& g, int columns, int rows, double xmin, double ymin,
                    double spacing, bool south_positive) {
    Area a{columns, rows, xmin, spacing, ymin, spacing, {}, {}};
    for (int r = 0; r < rows; ++r) {
        const double table_lat = ymin + r * spacing;
        // For a southern area the rows go by growing magnitude, so row 0 is the one nearest the
        // equator: with ymin 14 it is sampled at latitude -14 and the next, at 0.25 spacing, at
        // -14.25.
        const double lat = south_positive ? -table_lat : table_lat;
        for (int c = 0; c < columns; ++c) {
            double dlat = 0, dlon_east = 0;
            sample(g, xmin + c * spacing, lat, &dlat, &dlon_east);
            a.dlat.push_back(static_cast<float>(south_positive ? -dlat : dlat));
            a.dlon.push_back(static_cast<float>(-dlon_east));
        }
    }
    return a;
}

// Shifting out the high byte first gives big-endian output whatever the host's order: 273 becomes
// 00 00 01 11 in hexadecimal.
void put_u32(std::vector<unsigned char>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
// memcpy takes the bit pattern without breaking the aliasing rules; a cast to uint64_t would
// convert the number instead.
void put_f64(std::vector<unsigned char>& out, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
void put_f32(std::vector<unsigned char>& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    put_u32(out, v);
}

// Header and values follow without padding: 12 bytes of integers, 40 of doubles, then 4 per node.
// A 273 x 121 grid takes 52 + 132132 = 132184 bytes. The count of values is not written, so values
// must hold exactly columns * rows of them.
void put_grid(std::vector<unsigned char>& out, const Area& a, const std::vector<float>& values) {
    put_u32(out, static_cast<uint32_t>(a.columns));
    put_u32(out, static_cast<uint32_t>(a.rows));
    put_u32(out, 1);
    put_f64(out, a.xmin);
    put_f64(out, a.dx);
    put_f64(out, a.ymin);
    put_f64(out, a.dy);
    put_f64(out, 0.0);
    for (float f : values) put_f32(out, f);
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

void write_file(const std::string& path, const void* data, size_t size) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f || std::fwrite(data, 1, size, f.get()) != size) throw Fail(path + ": cannot write");
    // Buffered data may reach the disk only at closing, so the result of fclose counts too.
    // release() hands over the pointer first, so that the deleter does not close it a second time.
    if (std::fclose(f.release()) != 0) throw Fail(path + ": cannot write");
}

// The path passes through two levels of quoting, the C++ string literal and the assembler's
// string. A quote is written as \\\" in the source, which the compiler reduces to \" and the
// assembler to a plain quote; a backslash becomes four.
std::string asm_quoted(const std::string& s) {
    std::string q;
    for (char ch : s) {
        if (ch == '"' || ch == '\\') q += "\\\\\\";
        q += ch;
    }
    return q;
}

// The size is written as a literal, so the blob and this source must come from the same run. The
// path goes in as given on the command line, and a relative one must resolve where the assembler
// runs.
std::string embedding_source(const std::string& blob_path, size_t size) {
    std::string s;
    s += "// Generated by nadcon_convert: the compiled-in NADCON grids.\n";
    s += "#include \"datum/nadcon_blob.h\"\n\n";
    // pushsection and popsection put the data into .rodata and then restore the section the
    // compiler was using. The label must match the extern "C" name declared below it.
    s += "__asm__(\".pushsection .rodata\\n\"\n";
    s += "        \".balign 16\\n\"\n";
    s += "        \".globl vorenza_nadcon_blob\\n\"\n";
    s += "        \"vorenza_nadcon_blob:\\n\"\n";
    s += "        \".incbin \\\"" + asm_quoted(blob_path) + "\\\"\\n\"\n";
    s += "        \".popsection\\n\");\n\n";
    s += "extern \"C\" const unsigned char vorenza_nadcon_blob[];\n\n";
    s += "NadconBlob nadcon_blob() { return {vorenza_nadcon_blob, " + std::to_string(size) +
         "u}; }\n";
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: nadcon_convert GRID_DIR OUT_BLOB OUT_CPP\n");
        return 2;
    }
    TIFFSetWarningHandler(nullptr);  // unknown GeoTIFF tags are expected
    const std::string dir = argv[1];
    try {
        std::vector<Area> areas;
        // Search order of the program's area table.
        struct Classic {
            const char* file;
            int columns, rows;
            double xmin, ymin, spacing;
        };
        const Classic classic[] = {
            {"us_noaa_conus.tif", 273, 121, -131, 20, 0.25},
            {"us_noaa_hawaii.tif", 281, 201, -161, 18, 0.025},
            {"us_noaa_stgeorge.tif", 121, 61, -171, 56, 1.0 / 60},
            {"us_noaa_stlrnc.tif", 81, 41, -172, 62, 0.05},
            {"us_noaa_stpaul.tif", 41, 21, -171, 57, 0.05},
            {"us_noaa_alaska.tif", 529, 249, -194, 46, 0.125},
            {"us_noaa_prvi.tif", 81, 41, -68, 17, 0.05},
        };
        for (const Classic& c : classic) {
            const SourceGrid g = read_geotiff(dir, c.file);
            areas.push_back(classic_area(g, c.columns, c.rows, c.xmin, c.ymin, c.spacing));
        }
        const SourceGrid samoa = read_geotiff(dir, "us_noaa_nadcon5_as62_nad83_1993_as.tif");
        // Covers longitudes -171 to -165 and true latitudes -14 to -20.
        areas.push_back(resampled_area(samoa, 25, 25, -171, 14, 0.25, true));
        const SourceGrid guam = read_geotiff(dir, "us_noaa_nadcon5_gu63_nad83_1993_guamcnmi.tif");
        // -219 to -213 is 141 to 147 east; sample adds the full turn when the grid's own
        // longitudes are positive.
        areas.push_back(resampled_area(guam, 25, 25, -219, 13, 0.25, false));

        std::vector<unsigned char> blob;
        // Going through std::string leaves out the literal's terminating zero, so the magic takes
        // exactly eight bytes.
        for (char ch : std::string("VZNADCN1")) blob.push_back(static_cast<unsigned char>(ch));
        // Counts grids, not areas: nine areas give 18.
        put_u32(blob, static_cast<uint32_t>(2 * areas.size()));
        for (const Area& a : areas) {
            put_grid(blob, a, a.dlat);
            put_grid(blob, a, a.dlon);
        }
        write_file(argv[2], blob.data(), blob.size());
        const std::string src = embedding_source(argv[2], blob.size());
        write_file(argv[3], src.data(), src.size());
    } catch (const Fail& e) {
        std::fprintf(stderr, "nadcon_convert: %s\n", e.what());
        return 1;
    }
    return 0;
}
