/*
 * Turns a TIFF image into a chart held in memory: a colour index for each pixel, a table of the
 * colours behind the indices and, where one can be found, the grid that places the pixels.
 * GeoTiffSource::open works in a fixed order: size limits, georeference, pixels, colours; a
 * refusal returns nullptr after an error to the context. The raster it reads from lives only as
 * long as that call, so read_row later copies out of indices_ and needs no file. is_tiff_file
 * stands apart and looks just at a file's first four bytes.
 */
#include "bsb/geotiff_source.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

#include "bsb/bsb.h"
#include "bsb/geotiff_reader.h"
#include "gctp/gctp.h"
#include "gctp/projections.h"
#include "gctp/text.h"
#include "reproject/context.h"

namespace {

// As the KAP reader: a side beyond this is no chart but a damaged or
// hostile file, and the indices are held in memory.
constexpr long long kMaxSide = 1 << 17;
// Tighter than two full sides, which would make 2^34: 65536 x 32768 just passes. At one byte a
// pixel this also bounds indices_ to 2 GiB.
constexpr long long kMaxPixels = 1LL << 31;
// No codec packs more pixels than this into a byte of the file (deflate at
// most about 1000); a file that claims more is damaged or hostile, and its
// pixels would be held before it is found out.
constexpr long long kMaxPixelsPerByte = 4096;
// A KAP chart's colours are 1 to 127; 0 is outside the chart.
constexpr int kMaxColours = 127;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The least number of bits that can hold highest, and at least 1: for 5 it passes 2 and 4 and
// stops at 8, giving 3; 127 gives 7 and 0 gives 1.
int bits_for(int highest) {
    int bits = 1;
    while ((1 << bits) <= highest) ++bits;
    return bits;
}

}  // namespace

bool is_tiff_file(const std::string& path) {
    std::string why;
    FilePtr file(BSB_open_chart_file(path, &why));
    if (!file) return false;
    unsigned char magic[4] = {};
    if (std::fread(magic, 1, 4, file.get()) != 4) return false;
    // The byte-order mark decides where the 16-bit version number (42 classic, 43 BigTIFF) has its
    // low byte: third in an II file, fourth in an MM file, with the zero in the other place.
    const bool intel = magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 &&
                       (magic[2] == 42 || magic[2] == 43);
    const bool motorola = magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                          (magic[3] == 42 || magic[3] == 43);
    return intel || motorola;
}

std::unique_ptr<GeoTiffSource> GeoTiffSource::open(const std::string& path,
                                                   const Context& context, bool need_grid) {
    const std::string shown = shown_name(path);
    std::string why;
    std::unique_ptr<GeoTiffRaster> raster = GeoTiffRaster::open(path, &why);
    if (!raster) {
        context.error("Refusing %s: %s", shown.c_str(), why.c_str());
        return nullptr;
    }
    const long long w = raster->width(), h = raster->height();
    // The sides are tested first, so the product that follows is at most 2^34 and cannot overflow.
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        context.error("Refusing %s: %lld x %lld pixels, more than a chart this program reads",
                      shown.c_str(), w, h);
        return nullptr;
    }
    std::error_code size_error;
    const auto bytes = static_cast<long long>(std::filesystem::file_size(path, size_error));
    // A size that cannot be read skips this test rather than refusing the file, and max keeps the
    // limit above zero for an empty one. A file of 10000 bytes may claim up to 40960000 pixels,
    // that is 6400 x 6400.
    if (!size_error && w * h > kMaxPixelsPerByte * std::max(bytes, 1LL)) {
        context.error("Refusing %s: %lld x %lld pixels in a file of %lld bytes", shown.c_str(), w,
                      h, bytes);
        return nullptr;
    }

    std::unique_ptr<GeoTiffSource> s(new GeoTiffSource);
    s->path_ = path;
    Grid& g = s->grid_;
    g.ncols = static_cast<int>(w);
    g.nrows = static_cast<int>(h);

    GeoTiffGeoreference geo;
    bool placed = false;
    if (!context.resolve_system) {
        why = "reading a GeoTIFF's coordinate system needs the program vorenza-resolve";
    } else if (georeference_geotiff(*raster, context.options.source_system,
                                    context.resolve_system, &geo, &why)) {
        if (!geo.grid.axis_aligned()) {
            why = "its grid is turned or sheared, which this program does not read";
        } else if (!(geo.grid.x_col > 0.0) || geo.grid.y_row == 0.0 ||
                   !std::isfinite(geo.grid.x_col) || !std::isfinite(geo.grid.y_row) ||
                   !std::isfinite(geo.grid.x0) || !std::isfinite(geo.grid.y0)) {
            // The width is tested by a negated comparison so that a NaN is refused too. The row
            // step may have either sign, but not be zero.
            why = "its grid has no usable pixel size";
        } else {
            placed = true;
        }
    }
    if (!placed) {
        // An unplaced chart can still be read for its pixels: the grid then has its rows and
        // columns but no position, and why_unplaced_ keeps the reason for the caller.
        if (need_grid) {
            context.error("Refusing %s: %s", shown.c_str(), why.c_str());
            return nullptr;
        }
        s->why_unplaced_ = why;
    } else {
        GridSystem& sys = g.system;
        sys.projcode = geo.system.code;
        sys.zone = geo.system.zone;
        std::copy(std::begin(geo.system.parm), std::end(geo.system.parm), sys.params);
        sys.units = geo.system.unit;
        sys.datum = geo.system.datum;
        const GctpProjection* row = gctp_projection(sys.projcode);
        sys.proj_name = row && row->name ? row->name : "";
        sys.units_name = gctp_unit_name(sys.units);
        g.ulx = geo.grid.x0;
        g.uly = geo.grid.y0;
        g.xsize = geo.grid.x_col;
        g.ysize = geo.grid.y_row;
        s->placed_ = true;
        s->system_name_ = geo.system_name;
        // Pixel sizes in metres are set for linear units alone, as a degree has no one length. A
        // row step is often negative (rows running south), hence the absolute value: -10 US survey
        // feet becomes about 3.048 m.
        double to_metres = 0.0;
        const GctpUnit* unit = gctp_unit(sys.units);
        if (unit && unit->linear && untfz(sys.units, METER, &to_metres) == 0 && to_metres > 0.0) {
            s->facts_.pixel_x_m = g.xsize * to_metres;
            s->facts_.pixel_y_m = std::fabs(g.ysize) * to_metres;
        }
    }

    try {
        s->indices_.assign(static_cast<size_t>(w * h), 0);
    } catch (const std::bad_alloc&) {
        context.error("Refusing %s: no memory for its %lld x %lld pixels", shown.c_str(), w, h);
        return nullptr;
    }
    const size_t width = static_cast<size_t>(w);
    const auto row_of = [&](int y, std::string* failure) -> const uint8_t* {
        const uint8_t* r = raster->row(y);
        if (!r) *failure = text_printf("row %d cannot be read: %s", y, raster->error().c_str());
        return r;
    };
    std::array<RgbColour, 256> colour_of{};
    std::vector<int> index_of(256, -1);  // the source's index -> ours
    int highest = 0;
    bool failed = false;
    std::string failure;

    if (raster->pixels() == GeoTiffPixels::palette) {
        // Which indices occur is known only after the whole image has been read, so the raw ones
        // are stored first and rewritten in place later if they must change.
        std::array<bool, 256> used{};
        for (int y = 0; y < h && !failed; ++y) {
            const uint8_t* r = row_of(y, &failure);
            if (!r) {
                failed = true;
                break;
            }
            unsigned char* dst = s->indices_.data() + static_cast<size_t>(y) * width;
            std::memcpy(dst, r, width);
            for (size_t x = 0; x < width; ++x) used[r[x]] = true;
        }
        const std::vector<RgbColour>& map = raster->palette();
        const int count = static_cast<int>(std::count(used.begin(), used.end(), true));
        // Counts palette entries in use, so two entries with the same colour count as two.
        s->colours_seen_ = count;
        int last_used = 0;
        for (int i = 0; i < 256; ++i)
            if (used[static_cast<size_t>(i)]) last_used = i;
        // Index 0 is the program's outside-the-chart: a colour there (GDAL
        // reads a KAP's first colour as 0) moves up with the rest.
        if (!failed && !used[0] && last_used <= kMaxColours) {
            // Indices stay as they are, gaps included: an image using 3 and 7 gets highest 7, and
            // 1, 2, 4, 5 and 6 stay -1 in index_of.
            for (int i = 0; i <= last_used; ++i) {
                if (!used[static_cast<size_t>(i)]) continue;
                index_of[static_cast<size_t>(i)] = i;
                colour_of[static_cast<size_t>(i)] = map[static_cast<size_t>(i)];
            }
            highest = last_used;
        } else if (!failed && count <= kMaxColours) {
            // Renumbers in rising order without gaps: 0, 5 and 200 become 1, 2 and 3.
            int next = 1;
            for (int i = 0; i < 256; ++i) {
                if (!used[static_cast<size_t>(i)]) continue;
                colour_of[static_cast<size_t>(next)] = map[static_cast<size_t>(i)];
                index_of[static_cast<size_t>(i)] = next++;
            }
            highest = next - 1;
            std::array<unsigned char, 256> to{};
            for (int i = 0; i < 256; ++i)
                to[static_cast<size_t>(i)] =
                    static_cast<unsigned char>(std::max(index_of[static_cast<size_t>(i)], 0));
            for (unsigned char& p : s->indices_) p = to[p];
        } else if (!failed) {
            // More colours than a chart holds: quantised as an RGB image.
            ColourQuantiser quantiser(kMaxColours);
            std::vector<uint8_t> rgb(width * 3);
            // Expands a row out of indices_, the same array store writes to. A row must therefore
            // be expanded before it is stored and not asked for again afterwards. The rgb buffer
            // holds one row and is overwritten by the next call.
            const auto expanded = [&](int y, std::string*) -> const uint8_t* {
                const unsigned char* src = s->indices_.data() + static_cast<size_t>(y) * width;
                for (size_t x = 0; x < width; ++x) {
                    const RgbColour c = map[src[x]];
                    rgb[3 * x] = c.r;
                    rgb[3 * x + 1] = c.g;
                    rgb[3 * x + 2] = c.b;
                }
                return rgb.data();
            };
            const auto store = [&](int y, const uint8_t* idx) {
                unsigned char* dst = s->indices_.data() + static_cast<size_t>(y) * width;
                // The quantiser counts from 0 while 0 here means outside the chart, so both the
                // indices and the palette below move up by one.
                for (size_t x = 0; x < width; ++x) dst[x] = static_cast<unsigned char>(idx[x] + 1);
                return true;
            };
            quantise_rows(static_cast<int>(w), static_cast<int>(h), 3, expanded, &quantiser, store,
                          &failure);
            const std::vector<RgbColour>& palette = quantiser.palette();
            for (size_t i = 0; i < palette.size(); ++i) colour_of[i + 1] = palette[i];
            highest = static_cast<int>(palette.size());
            // The pixels already hold the final indices; these entries only mark 1 to highest as
            // in use for the colour tables below.
            for (int i = 1; i <= highest; ++i) index_of[static_cast<size_t>(i)] = i;
            s->quantised_ = !quantiser.exact();
            s->error_ = quantiser.error();
        }
    } else {
        ColourQuantiser quantiser(kMaxColours);
        const int bpp = raster->bytes_per_pixel();
        const bool alpha = raster->pixels() == GeoTiffPixels::rgba;
        const auto store = [&](int y, const uint8_t* idx) {
            unsigned char* dst = s->indices_.data() + static_cast<size_t>(y) * width;
            for (size_t x = 0; x < width; ++x) dst[x] = static_cast<unsigned char>(idx[x] + 1);
            if (alpha) {
                // The second pass has just read this row.
                const uint8_t* r = raster->row(y);
                // The fourth sample is alpha. Only a pixel of alpha 0 leaves the chart; one of
                // alpha 1 keeps its colour.
                for (size_t x = 0; r && x < width; ++x)
                    if (r[x * 4 + 3] == 0) dst[x] = 0;
            }
            return true;
        };
        failed = !quantise_rows(static_cast<int>(w), static_cast<int>(h), bpp, row_of, &quantiser,
                                store, &failure);
        if (!failed) {
            const std::vector<RgbColour>& palette = quantiser.palette();
            for (size_t i = 0; i < palette.size(); ++i) colour_of[i + 1] = palette[i];
            highest = static_cast<int>(palette.size());
            for (int i = 1; i <= highest; ++i) index_of[static_cast<size_t>(i)] = i;
            s->quantised_ = !quantiser.exact();
            s->error_ = quantiser.error();
            s->colours_seen_ = quantiser.distinct_colours_seen();
        }
    }
    if (failed) {
        context.error("Refusing %s: %s", shown.c_str(), failure.c_str());
        return nullptr;
    }

    // Our indices and their colours: the palette, and the colour map the
    // rows are shown in (index 0 white unless the image uses it).
    s->depth_ = std::min(bits_for(highest), 7);
    ColourMap& c = s->colours_;
    // One slot more than the depth can address: highest 5 gives depth 3 and 9 slots.
    const size_t entries = (size_t{1} << s->depth_) + 1;
    c.red.assign(entries, 0);
    c.green.assign(entries, 0);
    c.blue.assign(entries, 0);
    c.given.assign(entries, false);
    c.red[0] = c.green[0] = c.blue[0] = 255;
    PaletteTable table{"RGB", std::vector<std::array<int, 3>>(static_cast<size_t>(highest) + 1,
                                                              {-1, -1, -1})};
    // 200 lies above any index here, so the first colour found replaces it; if none is, the map
    // gets a minimum of 200 over a maximum of 0, an empty range.
    int given = 0, lowest = 200;
    std::vector<bool> ours(static_cast<size_t>(highest) + 1, false);
    for (const int ours_index : index_of)
        if (ours_index >= 0) ours[static_cast<size_t>(ours_index)] = true;
    // None of the numberings above hands out 0, so slot 0 keeps its white and its -1.
    for (int i = 0; i <= highest; ++i) {
        if (!ours[static_cast<size_t>(i)]) continue;
        const RgbColour col = colour_of[static_cast<size_t>(i)];
        c.red[static_cast<size_t>(i)] = col.r;
        c.green[static_cast<size_t>(i)] = col.g;
        c.blue[static_cast<size_t>(i)] = col.b;
        c.given[static_cast<size_t>(i)] = true;
        table.entries[static_cast<size_t>(i)] = {col.r, col.g, col.b};
        ++given;
        lowest = std::min(lowest, i);
    }
    // Counts index 0 too, which is why report takes one off again.
    c.ncolors = given + 1;
    c.color_min = given ? lowest : 200;
    c.color_max = given ? highest : 0;
    s->palettes_.push_back(std::move(table));
    return s;
}

// dst must have room for ncols + 1 bytes: the row and a zero after it. Outside the grid's rows
// nothing is written.
bool GeoTiffSource::read_row(int row, unsigned char* dst) {
    if (row < 0 || row >= grid_.nrows) return false;
    const size_t width = static_cast<size_t>(grid_.ncols);
    std::memcpy(dst, indices_.data() + static_cast<size_t>(row) * width, width);
    dst[width] = 0;
    return true;
}

void GeoTiffSource::report(const Context& context) const {
    const std::string shown = shown_name(path_);
    if (placed_)
        context.note("%s: %s, %d x %d pixels of %g x %g", shown.c_str(), system_name_.c_str(),
                     grid_.ncols, grid_.nrows, grid_.xsize, std::fabs(grid_.ysize));
    if (quantised_)
        context.warning("%s: its colours quantised to %d, colour difference (CIE 1976) mean %.2f, "
                        "worst %.2f",
                        shown.c_str(), colours_.ncolors - 1, error_.mean, error_.worst);
}
