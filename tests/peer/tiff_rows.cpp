// Palette TIFFs row by row, their indices through GDAL's colour table, and
// the EPSG code of their GeoTIFF keys.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peer/peer_compare.h"

namespace peer {

namespace {

// unique_ptr calls this only for a handle that is not null, so a failed open never reaches
// TIFFClose.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// libtiff's warnings about tags it does not know (the GeoTIFF ones) are no
// failure of the file.
TiffFile open_quietly(const std::string& path) {
    // The handler is global to libtiff, not tied to one file, so the previous one is put back
    // straight after the open, whether it succeeded or not.
    const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
    TiffFile tif(TIFFOpen(path.c_str(), "r"));
    TIFFSetWarningHandler(warnings);
    return tif;
}

// Owns the open TIFF and decodes each row into one reused line buffer, then turns the indices into
// colours. It relies on the checks in open_palette_tiff: 8-bit samples, one or two per pixel,
// interleaved, in strips.
class PaletteTiffRows : public RowSource {
public:
    PaletteTiffRows(TiffFile tif, int width, int height, int samples, std::vector<Colour> table,
                    std::string path)
        : tif_(std::move(tif)), width_(width), height_(height), samples_(samples),
          table_(std::move(table)), path_(std::move(path)),
          line_(static_cast<size_t>(TIFFScanlineSize(tif_.get()))) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool row(int y, std::vector<Colour>* colours, std::string* error) override {
        if (y < 0 || y >= height_ || TIFFReadScanline(tif_.get(), line_.data(), y, 0) < 0) {
            *error = path_ + ": row " + std::to_string(y) + " cannot be read";
            return false;
        }
        colours->resize(static_cast<size_t>(width_));
        for (int x = 0; x < width_; ++x) {
            // With two samples, pixel 5 has its index in byte 10 and its alpha in byte 11.
            const uint8_t index = line_[static_cast<size_t>(x) * samples_];
            // Any alpha other than 0 makes a full chart pixel; partial alpha is not carried over.
            const bool chart = samples_ == 1 || line_[static_cast<size_t>(x) * samples_ + 1] != 0;
            // Checked for transparent pixels too, because their colour is also looked up. On
            // failure the row is left partly filled.
            if (index >= table_.size()) {
                *error = path_ + ": index " + std::to_string(index) + " beyond its colour table";
                return false;
            }
            (*colours)[static_cast<size_t>(x)] = chart ? table_[index] : table_[index] & ~0xFFu;
        }
        return true;
    }

private:
    // Must stay declared before line_: members are initialised in this order, and line_ takes its
    // size from the handle already moved into tif_.
    TiffFile tif_;
    int width_, height_, samples_;
    std::vector<Colour> table_;
    std::string path_;
    std::vector<uint8_t> line_;
};

}  // namespace

std::unique_ptr<RowSource> open_palette_tiff(const std::string& path, std::string* error) {
    GdalInfo info;
    if (!gdal_info(path, &info, error)) return nullptr;
    if (info.colour_table.empty()) {
        *error = path + ": GDAL reads no colour table";
        return nullptr;
    }
    TiffFile tif = open_quietly(path);
    if (!tif) {
        *error = path + ": not a TIFF";
        return nullptr;
    }
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    // The defaulted calls fill in the TIFF default when a tag is absent. For bits per sample that
    // is 1, so such a file is refused below.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // Rows are read as single scanlines, which tiled files do not offer, and with separate planes
    // the alpha would not follow its index.
    if (bits != 8 || (samples != 1 && samples != 2) ||
        (samples == 2 && planar != PLANARCONFIG_CONTIG) || TIFFIsTiled(tif.get())) {
        *error = path + ": not an 8-bit palette TIFF in strips (with at most an alpha sample)";
        return nullptr;
    }
    // The colour table and grid come from GDAL but the pixels from libtiff, so both must see the
    // same raster.
    if (static_cast<int>(width) != info.grid.width || static_cast<int>(height) != info.grid.height) {
        *error = path + ": libtiff and GDAL read different sizes";
        return nullptr;
    }
    return std::make_unique<PaletteTiffRows>(std::move(tif), static_cast<int>(width),
                                             static_cast<int>(height), samples,
                                             std::move(info.colour_table), path);
}

int geotiff_epsg(const std::string& path, std::string* error) {
    TiffFile tif = open_quietly(path);
    if (!tif) {
        *error = path + ": not a TIFF";
        return 0;
    }
    // libtiff keeps tags it does not know with a 32-bit count.
    constexpr uint32_t kGeoKeyDirectoryTag = 34735;
    constexpr uint16_t kModelTypeKey = 1024, kGeographicTypeKey = 2048, kProjectedTypeKey = 3072;
    constexpr uint16_t kModelProjected = 1, kModelGeographic = 2;
    uint32_t count = 0;
    const uint16_t* keys = nullptr;
    // On success keys points into memory owned by tif, so it is valid only while tif is open. The
    // count test comes before keys[3] is read, as the header takes four values.
    if (!TIFFGetField(tif.get(), kGeoKeyDirectoryTag, &count, &keys) || !keys || count < 4) {
        *error = path + ": no GeoTIFF key directory";
        return 0;
    }
    // The directory's own entry count is capped by what the tag holds: 16 values leave room for
    // (16 - 4) / 4 = 3 entries, even if the header says 5.
    const uint32_t entries = std::min<uint32_t>(keys[3], (count - 4) / 4);
    int model = 0, geographic = 0, projected = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        // Each entry is four values after the four of the header: key, tag location, count, value.
        // Entry 1 starts at keys[8].
        const uint16_t* e = keys + 4 + 4 * k;
        if (e[1] != 0) continue;  // held in another tag: no code
        if (e[0] == kModelTypeKey) model = e[3];
        if (e[0] == kGeographicTypeKey) geographic = e[3];
        if (e[0] == kProjectedTypeKey) projected = e[3];
    }
    constexpr int kUserDefined = 32767;
    // The model decides which code counts: a projected file that also names its geographic system
    // returns the projected code. Any other model gives 0.
    const int code = model == kModelProjected ? projected : model == kModelGeographic ? geographic : 0;
    // A 0 from here leaves error untouched, while the failures above set it.
    return code == kUserDefined ? 0 : code;
}

}  // namespace peer
