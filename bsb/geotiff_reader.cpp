// GeoTIFF charts through libtiff: the checks before anything is allocated,
// rows from a cache of decoded strips or bands of tiles, the grid from the
// GeoTIFF tags or a world file, and the key directory.
#include "bsb/geotiff_reader.h"

#include <fcntl.h>
#include <geokeys.h>
#include <geovalues.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Compared with width times height in 64 bits, so the product cannot wrap: 65536 x 65536 would
// come out as 0 in 32 bits and pass.
constexpr uint64_t kMaxPixels = uint64_t{1} << 31;
constexpr uint64_t kMiB = uint64_t{1} << 20;
// libtiff's own largest allocation (a strip's coded bytes, its tables).
constexpr tmsize_t kMaxLibtiffAlloc = 512 * static_cast<tmsize_t>(kMiB);
// Counts decoded rows as row() hands them out, not the coded bytes in the file; decode_chunk
// compares it with what the cache holds.
constexpr size_t kDefaultCacheBudget = 64 * kMiB;

// GeoTIFF's tags.
constexpr uint32_t kPixelScaleTag = 33550;
constexpr uint32_t kTiepointTag = 33922;
constexpr uint32_t kTransformationTag = 34264;
// This number and the next two also turn up inside the key entries, where they tell read_keys
// which tag holds a key's value.
constexpr uint32_t kKeyDirectoryTag = 34735;
constexpr uint32_t kDoubleParamsTag = 34736;
constexpr uint32_t kAsciiParamsTag = 34737;

struct TiffClose {
    // Closing the TIFF also closes the descriptor that open() handed to libtiff, so nothing else
    // may close it after a successful open.
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff's messages for one file: the first error since it was last
// cleared, on one line, without the file's name (the caller names the
// file); warnings are dropped (an unknown tag is no fault of ours).
struct TiffMessages {
    // Needed by keep_error to recognise and cut a leading "path: " from a message.
    std::string path;
    std::string first_error;
};

// Called by libtiff during any call on this file. Returning 1 tells libtiff the message is dealt
// with, so it is not passed on to the process-wide handler and printed.
int keep_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* kept = static_cast<TiffMessages*>(user);
    // Later messages are dropped until decode_chunk clears the text, so the one that is kept is
    // the earliest of the current operation.
    if (!kept->first_error.empty()) return 1;
    // A longer message is cut to 511 characters and still ends in a NUL.
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    std::string text = buf;
    const std::string named = kept->path + ": ";
    if (text.rfind(named, 0) == 0) text.erase(0, named.size());
    // Line breaks and other control characters become spaces, which keeps *why and error() on one
    // line; the cast keeps bytes above 0x7f from counting as negative.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    kept->first_error = text;
    return 1;
}

int drop_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Rounds up, so a size just over a limit does not read as the limit itself: 64 MiB and one byte
// gives "65 MiB".
std::string mib(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB"; }

// The values of a GeoTIFF tag as libtiff keeps a tag it does not know: a
// count and a pointer. false when the tag is absent; *bad when it is there
// with another type than `type`.
template <class T>
bool tag_values(TIFF* tif, uint32_t tag, TIFFDataType type, std::vector<T>* out, bool* bad) {
    // On reading a directory libtiff makes up a field for a tag it does not know, so no field
    // means the tag is not in the file. If the tag has been registered in the process, the field
    // exists anyway and TIFFGetField below reports the absence.
    const TIFFField* field = TIFFFindField(tif, tag, TIFF_ANY);
    if (!field) return false;
    // TIFFGetField is variadic: a wrong type or a field without a count would make it write
    // through pointers that do not match. Both are therefore settled before the call.
    if (TIFFFieldDataType(field) != type || !TIFFFieldPassCount(field)) {
        *bad = true;
        return false;
    }
    const T* data = nullptr;
    uint32_t count = 0;
    int got = 0;
    // The width of the count depends on how the field was registered: 32 bits for TIFF_VARIABLE2,
    // 16 bits otherwise. Passing the address of the wrong width would leave half the count unset
    // or write past it.
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
        got = TIFFGetField(tif, tag, &count, &data);
    } else {
        uint16_t short_count = 0;
        got = TIFFGetField(tif, tag, &short_count, &data);
        count = short_count;
    }
    if (got != 1) return false;
    if (!data && count > 0) {
        *bad = true;
        return false;
    }
    // The data belongs to libtiff, so the values are copied and the caller's vector does not
    // depend on the TIFF staying as it is.
    out->assign(data, data + count);
    return true;
}

bool all_finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

}  // namespace

bool PixelToSystem::invert(double x, double y, double* column, double* row) const {
    const double det = x_col * y_row - x_row * y_col;
    // Coefficients that are infinite or not numbers end here too, before the outputs are touched.
    if (!std::isfinite(det) || det == 0.0) return false;
    const double dx = x - x0, dy = y - y0;
    *column = (dx * y_row - dy * x_row) / det;
    *row = (dy * x_col - dx * y_col) / det;
    // A tiny determinant can still overflow the quotients; in that case the outputs have been
    // written but must not be used.
    return std::isfinite(*column) && std::isfinite(*row);
}

// ---------------------------------------------------------------------------
// The decoder and its cache
// ---------------------------------------------------------------------------

struct GeoTiffRaster::Decoder {
    std::unique_ptr<TIFF, TiffClose> tif;
    TiffMessages messages;  // libtiff's first error since the last call
    bool tiled = false;
    bool planar = false;
    bool by_scanline = false;  // strips too large: rows read one at a time
    int samples = 1;           // samples a pixel in the file
    uint32_t chunk_rows = 1;   // rows a strip, a tile or a scan line holds
    uint32_t tile_width = 0;
    // Counts samples of a pixel together, also for a planar file: width times bytes_per_pixel(),
    // the step between rows in a cached chunk.
    size_t row_bytes = 0;      // one decoded row
    // For a planar file this covers one plane only. When rows are read one at a time it is the
    // size of one scan line.
    size_t piece_bytes = 0;    // one strip or tile as libtiff decodes it
    // Scratch space for pieces that cannot be decoded straight into the cache; it grows when
    // needed and is reused between calls.
    std::vector<uint8_t> piece;

    struct Chunk {
        // -1 matches no row, so a slot whose decoding has not finished or has failed is not
        // served.
        int index = -1;
        // The clock's value at the last hit or decode; the smallest one marks the chunk to
        // replace.
        uint64_t last_use = 0;
        std::vector<uint8_t> rows;
    };
    // The pointers that row() returns point into the `rows` of a chunk. Adding a chunk may move
    // the Chunk objects, but replacing one overwrites the bytes themselves.
    std::vector<Chunk> cache;
    size_t budget = kDefaultCacheBudget;
    uint64_t clock = 0;
};

// Defined here because unique_ptr<Decoder> needs the complete Decoder to delete it, and the header
// only declares that type.
GeoTiffRaster::~GeoTiffRaster() = default;

// Works in a fixed order: the descriptor, libtiff's open, layout, palette, keys, grid and, if the
// tags are silent, a world file. A failure up to the palette refuses the file; from the keys on it
// is only noted in keys_problem_ or grid_problem_. Returning nullptr after libtiff has the file
// closes it through the Decoder.
std::unique_ptr<GeoTiffRaster> GeoTiffRaster::open(const std::string& path, std::string* why,
                                                   const GeoTiffLimits& limits) {
    std::unique_ptr<GeoTiffRaster> raster(new GeoTiffRaster());
    raster->path_ = path;
    raster->decoder_ = std::make_unique<Decoder>();
    Decoder& d = *raster->decoder_;

    // Only a regular file: a pipe or a device would hang or never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = std::strerror(errno);
        return nullptr;
    }
    // Asks the open descriptor rather than the path, so the answer is about the very file that
    // will be read even if the name is replaced meanwhile.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = "not a regular file";
        return nullptr;
    }
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) {
        ::close(fd);
        *why = "out of memory";
        return nullptr;
    }
    d.messages.path = path;
    // libtiff keeps this pointer for as long as the file is open. The Decoder lives on the heap,
    // so the address stays good when the raster is returned and its owner moves.
    TIFFOpenOptionsSetErrorHandlerExtR(options, keep_error, &d.messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, drop_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibtiffAlloc);
    // The first bytes tell a TIFF (classic or BigTIFF, either byte order)
    // from any other file, and so whether libtiff's refusal is of a damaged one.
    unsigned char magic[4] = {};
    // pread leaves the file offset at the start, where libtiff begins. A file shorter than four
    // bytes counts as no TIFF.
    const bool tiff_magic = pread(fd, magic, sizeof magic, 0) == 4 &&
                            ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
                              magic[3] == 0) ||
                             (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                              (magic[3] == 42 || magic[3] == 43)));
    // "m": read, not map: a file cut short while it is open must give a
    // read error, not a fault. On a failure libtiff leaves the file open.
    d.tif.reset(TIFFFdOpenExt(fd, path.c_str(), "rm", options));
    // libtiff has copied what it needs by now, so the options can go on both outcomes.
    TIFFOpenOptionsFree(options);
    if (!d.tif) {
        ::close(fd);
        const std::string& error = d.messages.first_error;
        *why = !tiff_magic     ? "not a TIFF file"
               : error.empty() ? "a damaged TIFF file"
                               : "a damaged TIFF file: " + error;
        return nullptr;
    }
    // The layout comes first: read_palette asks for pixels_, which read_layout sets.
    if (!raster->read_layout(limits, why) || !raster->read_palette(why)) return nullptr;
    // Damaged GeoTIFF tags or keys leave the pixels readable; placing them
    // is refused later with the reason.
    std::string problem;
    // Must run before read_grid, because it sets pixel_is_point_, which decides the half-pixel
    // shift of the grid.
    if (!raster->read_keys(&problem)) {
        raster->keys_problem_ = problem;
        // read_keys fills the map as it goes, so a failure halfway leaves the keys before it; they
        // are dropped so that callers see all keys or none.
        raster->keys_.clear();
    }
    problem.clear();
    if (!raster->read_grid(&problem)) raster->grid_problem_ = problem;
    // A world file is looked for only when the tags say nothing. Damaged tags leave a problem
    // instead, and it is reported rather than covered up by another grid.
    if (raster->grid_source_ == GridSource::none && raster->grid_problem_.empty()) {
        problem.clear();
        if (!raster->read_world_file(&problem)) raster->grid_problem_ = problem;
    }
    return raster;
}

// Refuses unsupported files and sets the sizes that row() and decode_chunk rely on without
// checking again. Sizes are worked out from the header and held against the limits before any
// pixel buffer is allocated.
bool GeoTiffRaster::read_layout(const GeoTiffLimits& limits, std::string* why) {
    Decoder& d = *decoder_;
    TIFF* tif = d.tif.get();
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, format = SAMPLEFORMAT_UINT, photometric = 0,
             planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) != 1) {
        *why = "the TIFF has no image size";
        return false;
    }
    // Where a tag is missing these calls give TIFF's default. That default is 1 bit a sample, so a
    // file without the tag is refused below as 1-bit.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // This tag has no default, so whether it was there has to be remembered apart from its value.
    const bool has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;

    if (w == 0 || h == 0) {
        *why = "the image has no pixels (" + std::to_string(w) + " x " + std::to_string(h) + ")";
        return false;
    }
    if (uint64_t{w} * h > kMaxPixels) {
        *why = std::to_string(w) + " x " + std::to_string(h) +
               " pixels: more than 2^31 pixels";
        return false;
    }
    if (bits != 8) {
        *why = std::to_string(bits) + " bits a sample: only 8-bit palette or RGB images are read";
        return false;
    }
    if (format != SAMPLEFORMAT_UINT) {
        *why = std::string(format == SAMPLEFORMAT_IEEEFP ? "floating-point" : "signed") +
               " samples: only 8-bit palette or RGB images are read";
        return false;
    }
    if (!has_photometric) {
        *why = "the TIFF does not say how its samples make colours (no photometric tag)";
        return false;
    }
    // Asked now, so that a file in a codec this libtiff was built without is refused on opening
    // and not at its first row.
    if (!TIFFIsCODECConfigured(compression)) {
        *why = "compression " + std::to_string(compression) + ", which this libtiff cannot decode";
        return false;
    }
    switch (photometric) {
        case PHOTOMETRIC_PALETTE:
            // Each stored byte must be one index; a second sample would break the one byte a pixel
            // that bytes_per_pixel() gives for a palette.
            if (spp != 1) {
                *why = "a palette image with " + std::to_string(spp) + " samples a pixel";
                return false;
            }
            pixels_ = GeoTiffPixels::palette;
            break;
        case PHOTOMETRIC_YCBCR:
            // libjpeg turns JPEG's YCbCr into RGB as it decodes.
            if (compression != COMPRESSION_JPEG || spp != 3 || planar != PLANARCONFIG_CONTIG) {
                *why = "YCbCr colour other than in JPEG compression";
                return false;
            }
            // Has to come before the size queries further down: with this mode libtiff reports
            // strips, tiles and scan lines as full RGB, while subsampled YCbCr would give smaller
            // sizes.
            if (TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
                *why = "JPEG's YCbCr colour cannot be turned into RGB";
                return false;
            }
            pixels_ = GeoTiffPixels::rgb;
            break;
        case PHOTOMETRIC_RGB:
            if (spp != 3 && spp != 4) {
                *why = "RGB with " + std::to_string(spp) + " samples a pixel (3 or 4 are read)";
                return false;
            }
            // Must be set before bytes_per_pixel() is first used below. A fourth sample is carried
            // along as stored, at 4 bytes a pixel.
            pixels_ = spp == 4 ? GeoTiffPixels::rgba : GeoTiffPixels::rgb;
            break;
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            *why = "grey-scale samples: only 8-bit palette or RGB images are read";
            return false;
        case PHOTOMETRIC_SEPARATED:
            *why = "CMYK (separated) colour: only 8-bit palette or RGB images are read";
            return false;
        default:
            *why = "photometric interpretation " + std::to_string(photometric) +
                   ": only 8-bit palette or RGB images are read";
            return false;
    }
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    d.samples = spp;
    // With one sample a pixel the two arrangements hold the same bytes, so such a file takes the
    // simpler path without planes.
    d.planar = planar == PLANARCONFIG_SEPARATE && spp > 1;
    d.row_bytes = static_cast<size_t>(w) * static_cast<size_t>(bytes_per_pixel());
    if (d.row_bytes > limits.max_row_bytes) {
        *why = "rows of " + std::to_string(w) + " pixels: " + mib(d.row_bytes) + " a row";
        return false;
    }
    // Samples of a pixel within one strip or tile: 3 for RGB stored together, 1 when each plane
    // has strips or tiles of its own.
    const uint64_t plane_samples = d.planar ? 1 : static_cast<uint64_t>(spp);
    d.tiled = TIFFIsTiled(tif) != 0;
    if (d.tiled) {
        uint32_t tw = 0, th = 0;
        if (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) != 1 ||
            TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) != 1 || tw == 0 || th == 0) {
            *why = "a tiled TIFF without a tile size";
            return false;
        }
        const uint64_t tile_bytes = uint64_t{tw} * th * plane_samples;
        // Rounded up, since a partly filled last tile is stored whole: 1000 pixels in tiles of 256
        // give (1000 + 255) / 256 = 4 tiles.
        const uint64_t across = (uint64_t{w} + tw - 1) / tw;
        // One band as whole tiles with all samples: 4 tiles of 256 x 256 in RGB come to 786432
        // bytes. It is an upper bound for the cached chunk, which leaves out the padding right of
        // the image.
        const uint64_t band_bytes = across * tw * th * static_cast<uint64_t>(bytes_per_pixel());
        const bool big_tile = tile_bytes > limits.max_tile_bytes;
        if (big_tile || band_bytes > limits.max_tile_row_bytes) {
            *why = "tiles of " + std::to_string(tw) + " x " + std::to_string(th) + " pixels (" +
                   mib(big_tile ? tile_bytes : band_bytes) +
                   (big_tile ? " a tile)" : " a row of tiles)");
            return false;
        }
        d.tile_width = tw;
        d.chunk_rows = th;
        // libtiff's own figure sizes the scratch buffer and is passed to it as the room available,
        // so it is checked separately from the estimate above.
        d.piece_bytes = static_cast<size_t>(TIFFTileSize64(tif));
        if (d.piece_bytes == 0 || d.piece_bytes > limits.max_tile_bytes) {
            *why = "tiles whose size libtiff cannot work out";
            return false;
        }
    } else {
        uint32_t rps = h;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // libtiff's default for a missing tag is 2^32 - 1, meaning one strip for the whole image.
        // Cutting it to the height keeps chunk_rows and the sizes derived from it within the
        // raster.
        if (rps == 0 || rps > h) rps = h;
        const uint64_t strip_bytes = uint64_t{rps} * w * plane_samples;
        // Example with the default limit of 67108864 bytes: an RGB strip of 2000 rows by 20000
        // pixels takes 120000000 bytes, so its rows are read singly and a chunk becomes one row of
        // 60000 bytes.
        d.by_scanline = strip_bytes > limits.row_by_row_strip_bytes;
        d.chunk_rows = d.by_scanline ? 1 : rps;
        d.piece_bytes = static_cast<size_t>(d.by_scanline ? TIFFScanlineSize64(tif)
                                                          : TIFFStripSize64(tif));
        // The bound follows the unit that will be decoded: a single scan line may take as much as
        // a row, a strip as much as still counts as decodable whole.
        const uint64_t limit = d.by_scanline ? limits.max_row_bytes : limits.row_by_row_strip_bytes;
        if (d.piece_bytes == 0 || d.piece_bytes > limit) {
            *why = "strips whose size libtiff cannot work out";
            return false;
        }
    }
    return true;
}

std::string GeoTiffRaster::layout() const {
    const Decoder& d = *decoder_;
    std::string s = d.tiled ? "tiles " + std::to_string(d.tile_width) + " x " +
                                  std::to_string(d.chunk_rows)
                    : d.by_scanline ? "strips read a row at a time"
                                    : "strips of " + std::to_string(d.chunk_rows) + " rows";
    if (d.planar) s += ", planes";
    return s;
}

bool GeoTiffRaster::read_palette(std::string* why) {
    // For RGB files palette_ stays empty, and that is not an error.
    if (pixels_ != GeoTiffPixels::palette) return true;
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(decoder_->tif.get(), TIFFTAG_COLORMAP, &r, &g, &b) != 1 || !r || !g || !b) {
        *why = "a palette image without a colour map";
        return false;
    }
    // Samples are known to be 8 bits, so 256 entries cover any index a pixel byte can hold.
    constexpr int kEntries = 256;
    // Writers scale 8-bit colours by 257 (255 -> 65535) or by 256; some
    // store the 8-bit values themselves.
    bool by_257 = true, by_256 = true, small = true;
    // All three maps are judged together, since one scale has to explain red, green and blue
    // alike; a single value that does not fit rules a scale out.
    for (const uint16_t* map : {r, g, b}) {
        for (int i = 0; i < kEntries; ++i) {
            by_257 = by_257 && map[i] % 257 == 0;
            by_256 = by_256 && map[i] % 256 == 0;
            small = small && map[i] < 256;
        }
    }
    // 0 is the only 16-bit value that fits more than one of the tests, so the order matters just
    // for an all-black map, where each scale gives the same colours.
    colour_map_scale_ = by_257  ? ColourMapScale::times_257
                        : by_256 ? ColourMapScale::times_256
                        : small  ? ColourMapScale::eight_bit
                                 : ColourMapScale::other;
    auto eight = [this](uint16_t v) {
        switch (colour_map_scale_) {
            case ColourMapScale::times_257: return static_cast<uint8_t>(v / 257);
            case ColourMapScale::times_256: return static_cast<uint8_t>(v >> 8);
            case ColourMapScale::eight_bit: return static_cast<uint8_t>(v);
            case ColourMapScale::other: break;
        }
        // Rounds to the nearest: 1000 becomes 1128 / 257 = 4, where plain division would give 3.
        // The sum is made as an int, so 65535 does not wrap and gives 255.
        return static_cast<uint8_t>((v + 128) / 257);
    };
    palette_.resize(kEntries);
    for (int i = 0; i < kEntries; ++i) palette_[i] = {eight(r[i]), eight(g[i]), eight(b[i])};
    return true;
}

// Frees nothing by itself. The next decode compares the new figure and replaces at most one chunk,
// so a lower budget stops growth but does not shrink the cache.
void GeoTiffRaster::set_cache_budget(size_t bytes) { decoder_->budget = bytes; }

const uint8_t* GeoTiffRaster::row(int row) {
    if (row < 0 || row >= height_) return nullptr;
    Decoder& d = *decoder_;
    const int index = static_cast<int>(static_cast<uint32_t>(row) / d.chunk_rows);
    const uint8_t* rows = nullptr;
    for (Decoder::Chunk& c : d.cache) {
        if (c.index == index) {
            // A hit renews the chunk's age, so chunks in use outlive those that were merely
            // decoded later.
            c.last_use = ++d.clock;
            rows = c.rows.data();
        }
    }
    if (!rows) rows = decode_chunk(index);
    if (!rows) return nullptr;
    return rows + static_cast<size_t>(static_cast<uint32_t>(row) % d.chunk_rows) * d.row_bytes;
}

// Decodes one strip, scan line or band of tiles into a cache slot, with the samples of a pixel
// together whatever the file's arrangement. Called by row() after a miss, which is why a chunk is
// not cached twice; `index` must lie inside the raster.
const uint8_t* GeoTiffRaster::decode_chunk(int index) {
    Decoder& d = *decoder_;
    TIFF* tif = d.tif.get();
    const uint32_t first = static_cast<uint32_t>(index) * d.chunk_rows;
    // The last chunk may be short: for 1000 rows in chunks of 256, chunk 3 starts at row 768 and
    // has 232 rows.
    const uint32_t rows = std::min<uint32_t>(d.chunk_rows, static_cast<uint32_t>(height_) - first);
    // Room for a full chunk even when the last one is short. All chunks of a file thus have the
    // same size, and a replaced slot fits without growing.
    const size_t bytes = static_cast<size_t>(d.chunk_rows) * d.row_bytes;

    // The least recently used chunk makes room when the budget is spent.
    size_t held = 0;
    for (const Decoder::Chunk& c : d.cache) held += c.rows.size();
    Decoder::Chunk* slot = nullptr;
    // An empty cache gets its slot whatever the budget, so one chunk larger than the budget still
    // works. With 64 MiB and chunks of 10 MiB, six are held; the seventh would make 70 and so
    // replaces the oldest.
    if (!d.cache.empty() && held + bytes > d.budget) {
        slot = &*std::min_element(d.cache.begin(), d.cache.end(),
                                  [](const auto& a, const auto& b) { return a.last_use < b.last_use; });
    } else {
        slot = &d.cache.emplace_back();
    }
    // The old rows are about to be overwritten. Without this, a failed decode would leave
    // half-written data that row() would serve under the old index.
    slot->index = -1;
    slot->rows.resize(bytes);
    uint8_t* out = slot->rows.data();

    const int bpp = bytes_per_pixel();
    const int planes = d.planar ? d.samples : 1;
    auto fail = [&](const std::string& what) -> const uint8_t* {
        error_ = what + (d.messages.first_error.empty() ? "" : ": " + d.messages.first_error);
        return nullptr;
    };
    // Anything libtiff reported before this call would otherwise be given as the reason for a
    // failure here.
    d.messages.first_error.clear();
    // Strips whose samples of a pixel lie together are decoded in place.
    const bool in_place = !d.tiled && planes == 1 && d.piece_bytes <= bytes;
    // In-place decoding requires the piece to fit the slot, so that libtiff cannot write past it;
    // otherwise the piece lands here first and is copied.
    if (!in_place && d.piece.size() < d.piece_bytes) d.piece.resize(d.piece_bytes);
    // One plane's samples of `count` pixels into every bpp-th byte of out.
    auto scatter = [bpp](const uint8_t* from, uint8_t* to, size_t count, int plane) {
        // With 3 bytes a pixel, plane 1 goes to bytes 1, 4, 7 and so on; after one pass for each
        // plane the pixels are complete.
        for (size_t i = 0; i < count; ++i) to[i * static_cast<size_t>(bpp) + plane] = from[i];
    };

    if (d.by_scanline) {
        for (int s = 0; s < planes; ++s) {
            uint8_t* to = in_place ? out : d.piece.data();
            // Rows are best asked for from the top down: in compressed data libtiff cannot step
            // back, and an earlier row makes it decode the strip again from its start.
            if (TIFFReadScanline(tif, to, first, static_cast<uint16_t>(s)) != 1)
                return fail("row " + std::to_string(first) + " cannot be decoded");
            // Reached when a scan line is larger than row_bytes, so the scratch buffer holds at
            // least the bytes copied.
            if (!in_place && planes == 1)
                std::memcpy(out, d.piece.data(), d.row_bytes);
            else if (!in_place)
                scatter(d.piece.data(), out, static_cast<size_t>(width_), s);
        }
    } else if (!d.tiled) {
        // In a planar file the strips of one plane follow those of the one before. With 30 strips
        // in 3 planes there are 10 a plane, and strip 2 of plane 1 is number 12.
        const uint32_t per_plane = TIFFNumberOfStrips(tif) / static_cast<uint32_t>(planes);
        const size_t line = d.planar ? static_cast<size_t>(width_) : d.row_bytes;
        for (int s = 0; s < planes; ++s) {
            const uint32_t strip = static_cast<uint32_t>(index) + static_cast<uint32_t>(s) * per_plane;
            uint8_t* to = in_place ? out : d.piece.data();
            const tmsize_t got = TIFFReadEncodedStrip(
                tif, strip, to, static_cast<tmsize_t>(in_place ? bytes : d.piece_bytes));
            // Measured against the rows that exist, since the last strip of an image is often
            // short. A strip that yields less is refused as a whole instead of showing stale
            // bytes.
            if (got < 0 || static_cast<size_t>(got) < line * rows)
                return fail("strip " + std::to_string(strip) + " (rows " + std::to_string(first) +
                            " to " + std::to_string(first + rows - 1) + ") cannot be decoded");
            if (!in_place && planes == 1)
                std::memcpy(out, d.piece.data(), line * rows);
            else if (!in_place)
                scatter(d.piece.data(), out, line * rows, s);
        }
    } else {
        const uint32_t tw = d.tile_width;
        const size_t tile_line = static_cast<size_t>(tw) * (d.planar ? 1 : bpp);
        for (uint32_t x = 0; x < static_cast<uint32_t>(width_); x += tw) {
            // The last tile may reach beyond the image: at 1000 pixels and tiles of 256 the tile
            // at x = 768 gives 232 columns, and its padding is not copied.
            const uint32_t cols = std::min<uint32_t>(tw, static_cast<uint32_t>(width_) - x);
            for (int s = 0; s < planes; ++s) {
                const uint32_t tile = TIFFComputeTile(tif, x, first, 0, static_cast<uint16_t>(s));
                const tmsize_t got = TIFFReadEncodedTile(tif, tile, d.piece.data(),
                                                         static_cast<tmsize_t>(d.piece_bytes));
                // The tile's lines below the image do not have to be there, only those up to the
                // last real row.
                if (got < 0 || static_cast<size_t>(got) < tile_line * rows)
                    return fail("tile " + std::to_string(tile) + " (rows " +
                                std::to_string(first) + " to " +
                                std::to_string(first + rows - 1) + ") cannot be decoded");
                for (uint32_t r = 0; r < rows; ++r) {
                    const uint8_t* from = d.piece.data() + r * tile_line;
                    // Lines in the tile are tile_line bytes apart but those in the chunk row_bytes
                    // apart, so the copy goes row by row.
                    uint8_t* to = out + r * d.row_bytes + static_cast<size_t>(x) * bpp;
                    if (planes == 1)
                        std::memcpy(to, from, static_cast<size_t>(cols) * bpp);
                    else
                        scatter(from, to, cols, s);
                }
            }
        }
    }
    // Set last, once all pieces have been decoded, which makes the slot visible to row().
    slot->index = index;
    slot->last_use = ++d.clock;
    ++chunks_decoded_;
    return out;
}

// ---------------------------------------------------------------------------
// Where the pixels lie
// ---------------------------------------------------------------------------

bool GeoTiffRaster::read_keys(std::string* why) {
    TIFF* tif = decoder_->tif.get();
    // tag_values sets this flag but does not clear it, so one test after several calls catches a
    // wrong type in any of them.
    bool bad = false;
    std::vector<uint16_t> dir;
    std::vector<double> doubles;
    std::vector<char> ascii;
    if (!tag_values(tif, kKeyDirectoryTag, TIFF_SHORT, &dir, &bad)) {
        if (bad) *why = "the GeoTIFF key directory is not a list of shorts";
        // No directory at all is a plain TIFF: success with no keys.
        return !bad;
    }
    // The results are not needed: an absent tag leaves its vector empty, and a key that points
    // into it then fails the range check below.
    tag_values(tif, kDoubleParamsTag, TIFF_DOUBLE, &doubles, &bad);
    tag_values(tif, kAsciiParamsTag, TIFF_ASCII, &ascii, &bad);
    if (bad) {
        *why = "the GeoTIFF key values are not of their types";
        return false;
    }
    if (dir.size() < 4 || dir[0] != 1) {
        *why = "the GeoTIFF key directory is damaged (no version 1 header)";
        return false;
    }
    const size_t count = dir[3];
    // The header takes 4 shorts and each key 4 more, so 3 keys need at least 16; this makes the
    // entry reads in the loop stay inside the directory.
    if (dir.size() < 4 + 4 * count) {
        *why = "the GeoTIFF key directory holds fewer keys than it counts";
        return false;
    }
    for (size_t k = 0; k < count; ++k) {
        // An entry is the key's id, the tag that holds its value (0 for the entry itself), the
        // number of values, and the value or its offset.
        const uint16_t* e = &dir[4 + 4 * k];
        const int id = e[0];
        const size_t location = e[1], n = e[2], at = e[3];
        GeoKeyValue v;
        if (location == 0) {
            v.kind = GeoKeyValue::code;
            v.short_value = e[3];
        } else if (location == kKeyDirectoryTag && n == 1 && at < dir.size()) {
            v.kind = GeoKeyValue::code;
            // The offset counts from the start of the whole directory, header and entries
            // included.
            v.short_value = dir[at];
        } else if (location == kDoubleParamsTag && n >= 1 && at + n <= doubles.size()) {
            v.kind = GeoKeyValue::doubles;
            v.numbers.assign(doubles.begin() + static_cast<long>(at),
                             doubles.begin() + static_cast<long>(at + n));
            // Refused here so that later arithmetic on the keys does not have to deal with
            // infinities or NaN.
            if (!all_finite(v.numbers)) {
                *why = "GeoTIFF key " + std::to_string(id) + " is not a finite number";
                return false;
            }
        } else if (location == kAsciiParamsTag && at + n <= ascii.size()) {
            v.kind = GeoKeyValue::text;
            v.ascii.assign(ascii.begin() + static_cast<long>(at),
                           ascii.begin() + static_cast<long>(at + n));
            // Each text ends with '|' (the last one perhaps with the NUL).
            while (!v.ascii.empty() && (v.ascii.back() == '|' || v.ascii.back() == '\0'))
                v.ascii.pop_back();
        } else {
            *why = "GeoTIFF key " + std::to_string(id) + " points outside its values";
            return false;
        }
        // When an id occurs twice, the later entry replaces the earlier one.
        keys_[id] = v;
    }
    const auto raster_type = keys_.find(GTRasterTypeGeoKey);
    // A missing key, or one not stored as a short code, counts as PixelIsArea.
    pixel_is_point_ = raster_type != keys_.end() && raster_type->second.kind == GeoKeyValue::code &&
                      raster_type->second.short_value == RasterPixelIsPoint;
    return true;
}

bool GeoTiffRaster::read_grid(std::string* why) {
    TIFF* tif = decoder_->tif.get();
    bool bad = false;
    std::vector<double> scale, tie, matrix;
    const bool has_scale = tag_values(tif, kPixelScaleTag, TIFF_DOUBLE, &scale, &bad);
    const bool has_tie = tag_values(tif, kTiepointTag, TIFF_DOUBLE, &tie, &bad);
    const bool has_matrix = tag_values(tif, kTransformationTag, TIFF_DOUBLE, &matrix, &bad);
    if (bad) {
        *why = "a GeoTIFF grid tag is not a list of doubles";
        return false;
    }
    // No grid tags is no error: grid_source_ stays none without a problem, and open() turns to the
    // world file.
    if (!has_scale && !has_tie && !has_matrix) return true;
    // The raster position of pixel (0, 0)'s centre: PixelIsArea counts
    // raster positions from the outer corner, PixelIsPoint from the centre.
    const double centre = pixel_is_point_ ? 0.0 : 0.5;
    // Filled in locally and copied to grid_ at the end, so a refused grid leaves the member as it
    // was.
    PixelToSystem g;
    // Takes precedence when a file also has a transformation matrix, which is then not looked at
    // beyond its type.
    if (has_scale && has_tie) {
        if (scale.size() < 2 || tie.size() < 6 || !all_finite(scale) || !all_finite(tie)) {
            *why = "the GeoTIFF tie point or pixel scale is damaged";
            return false;
        }
        // Several tie points with a scale: the first one places the grid.
        g.x_col = scale[0];
        // The scale is stored without direction; rows count downwards while y grows upwards, hence
        // the minus sign.
        g.y_row = -scale[1];
        // Example: tie point (0, 0) at x = 500000 with a scale of 10 puts the first pixel's centre
        // at 500005 for PixelIsArea and at 500000 for PixelIsPoint. In y the same half pixel is
        // taken away, 4600000 giving 4599995.
        g.x0 = tie[3] + (centre - tie[0]) * scale[0];
        g.y0 = tie[4] - (centre - tie[1]) * scale[1];
        grid_source_ = GridSource::tie_point_and_scale;
    } else if (has_matrix) {
        if (matrix.size() < 16 || !all_finite(matrix)) {
            *why = "the GeoTIFF transformation is damaged";
            return false;
        }
        // The matrix is 4 x 4, stored row by row; the third column and the last two rows concern
        // height and are not used.
        g.x_col = matrix[0];
        g.x_row = matrix[1];
        // Pixel (c, r) lies at raster position (c + centre, r + centre). The fixed part of both
        // terms goes into the origin, so that apply() can take whole numbers at pixel centres.
        g.x0 = matrix[3] + centre * (matrix[0] + matrix[1]);
        g.y_col = matrix[4];
        g.y_row = matrix[5];
        g.y0 = matrix[7] + centre * (matrix[4] + matrix[5]);
        grid_source_ = GridSource::transformation;
    } else if (has_tie && tie.size() >= 12) {
        *why = "ground control points without a grid (no pixel scale or transformation)";
        return false;
    } else {
        *why = "a GeoTIFF tie point without a pixel scale, or a scale without a tie point";
        return false;
    }
    double c = 0.0, r = 0.0;
    // Only the result counts; the position found is thrown away. A zero scale or a matrix with
    // parallel axes fails here.
    if (!g.invert(g.x0, g.y0, &c, &r)) {
        // The source was set in the branch above and has to be taken back, or callers would
        // believe there is a grid.
        grid_source_ = GridSource::none;
        *why = "the GeoTIFF grid has no extent (a pixel size of 0)";
        return false;
    }
    grid_ = g;
    return true;
}

bool GeoTiffRaster::read_world_file(std::string* why) {
    // Beside foo.tif: foo.tfw (the extension's first and last letters and
    // w), foo.tifw, foo.wld, in either case.
    const size_t slash = path_.rfind('/');
    const size_t dot = path_.rfind('.');
    // A dot in a directory name is not an extension: "/maps.v2/chart" has none, and only chart.wld
    // and chart.WLD are tried.
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = has_ext ? path_.substr(0, dot) : path_;
    std::string ext = has_ext ? path_.substr(dot + 1) : "";
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::vector<std::string> names;
    // Both "tif" and "tiff" give "tfw"; an extension of one letter has no such form.
    if (ext.size() >= 2) names.push_back(std::string{ext.front(), ext.back()} + "w");
    if (!ext.empty()) names.push_back(ext + "w");
    names.push_back("wld");
    // The first regular file found decides, lower case before upper for each name. If it is
    // damaged the search ends with a problem and does not go on to the next name.
    for (const std::string& lower : names) {
        std::string upper = lower;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const std::string& candidate : {lower, upper}) {
            const std::string file = base + "." + candidate;
            struct stat st {};
            if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // Six numbers and nothing else of weight; a world file is tiny.
            if (st.st_size > 4096) {
                *why = "the world file " + file + " is not six numbers";
                return false;
            }
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            std::vector<double> v;
            // The count must be exact: with a value missing or added there is no telling which
            // number is which.
            if (!transform::parse_numbers(text.str(), v) || v.size() != 6) {
                *why = "the world file " + file + " is not six numbers";
                return false;
            }
            // A, D, B, E, C, F: the centre of the top left pixel is (C, F).
            PixelToSystem g;
            g.x_col = v[0];
            // The file lists its numbers by column, so y_col comes before x_row; swapping them
            // would go unnoticed until a turned grid came along.
            g.y_col = v[1];
            g.x_row = v[2];
            g.y_row = v[3];
            g.x0 = v[4];
            g.y0 = v[5];
            double c = 0.0, r = 0.0;
            // Checked before any member is set, so a useless world file leaves grid_source_ at
            // none.
            if (!g.invert(g.x0, g.y0, &c, &r)) {
                *why = "the world file " + file + " gives a pixel size of 0";
                return false;
            }
            grid_ = g;
            grid_source_ = GridSource::world_file;
            world_file_ = file;
            return true;
        }
    }
    // Finding no world file is no error; the raster then simply has no grid.
    return true;
}

std::array<std::array<double, 2>, 4> GeoTiffRaster::outline() const {
    // Whole numbers are pixel centres, so the edges lie half a pixel further out: a width of 100
    // runs from -0.5 to 99.5. Without a grid the default mapping applies and the corners are plain
    // pixel positions, so check grid_source() first.
    const double left = -0.5, top = -0.5, right = width_ - 0.5, bottom = height_ - 0.5;
    std::array<std::array<double, 2>, 4> corners;
    grid_.apply(left, top, &corners[0][0], &corners[0][1]);
    grid_.apply(right, top, &corners[1][0], &corners[1][1]);
    grid_.apply(right, bottom, &corners[2][0], &corners[2][1]);
    grid_.apply(left, bottom, &corners[3][0], &corners[3][1]);
    return corners;
}
