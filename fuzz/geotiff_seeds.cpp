// GeoTIFF seeds written through libtiff: one small image per layout, each
// with its own placement and keys.
#include <geokeys.h>
#include <geovalues.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "fuzz/seeds.h"

namespace {

// The first three tags place the image. The other three hold the keys: a directory of shorts,
// whose entries point into the doubles and the text by index.
constexpr uint32_t kPixelScaleTag = 33550;
constexpr uint32_t kTiepointTag = 33922;
constexpr uint32_t kTransformationTag = 34264;
constexpr uint32_t kKeyDirectoryTag = 34735;
constexpr uint32_t kDoubleParamsTag = 34736;
constexpr uint32_t kAsciiParamsTag = 34737;

// libtiff writes tags it does not know only once told their types.
const TIFFFieldInfo kGeoTiffFields[] = {
    {kPixelScaleTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("PixelScale")},
    {kTiepointTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("Tiepoints")},
    {kTransformationTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("Transformation")},
    {kKeyDirectoryTag, -1, -1, TIFF_SHORT, FIELD_CUSTOM, 1, 1, const_cast<char*>("KeyDirectory")},
    {kDoubleParamsTag, -1, -1, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1, const_cast<char*>("DoubleParams")},
    {kAsciiParamsTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("AsciiParams")},
};

// The keys of one file, in any order: shorts, doubles and texts.
struct Keys {
    // The same key id in two of these maps ends as one directory entry, since write_keys() fills
    // it from codes, then numbers, then texts, and the last one stands.
    std::map<int, int> codes;
    std::map<int, double> numbers;
    std::map<int, std::string> texts;
    // Each setter returns the object so that calls chain, and setting an id again replaces its
    // value. The seeds use this to change single keys of user_projection().
    Keys& code(int id, int v) { codes[id] = v; return *this; }
    Keys& number(int id, double v) { numbers[id] = v; return *this; }
    Keys& text(int id, const std::string& v) { texts[id] = v; return *this; }
    bool empty() const { return codes.empty() && numbers.empty() && texts.empty(); }
};

// tie_and_scale gives one tie point and a pixel size, tie_points_only two tie points without a
// size, and turned_transformation a full matrix.
enum class Place { none, tie_and_scale, tie_points_only, turned_transformation };
// How an 8-bit colour is stored in the 16-bit colour map: 200 becomes 51400 with times_257, 51200
// with times_256 and stays 200 with eight_bit.
enum class MapScale { times_257, times_256, eight_bit };

struct Seed {
    std::string name;
    uint32_t width = 24, height = 16;
    int samples = 1;  // 1 palette, 3 RGB, 4 RGBA
    uint16_t compression = COMPRESSION_NONE;
    // 1 means no predictor, and write_tiff() then leaves the tag out. Other values need a codec
    // that knows the tag, such as LZW or deflate.
    uint16_t predictor = 1;
    bool tiled = false;
    // Edge of a square tile. TIFF wants a multiple of 16. It is ignored unless tiled is set, just
    // as rows_per_strip is ignored when it is.
    uint32_t tile = 16;
    uint32_t rows_per_strip = 8;
    bool planes = false;
    const char* mode = "w";  // "wb": big-endian, "w8": BigTIFF
    Place place = Place::tie_and_scale;
    // Applied when the file is written, over any raster type already in keys.
    bool pixel_is_point = false;
    MapScale map = MapScale::times_257;
    Keys keys;
    std::string world;  // a world file's text, when not empty
};

Seed named(const std::string& name) {
    Seed s;
    s.name = name;
    return s;
}

Keys projected_by_code(int pcs) {
    // The setters return a reference to the temporary, which is copied into the result before the
    // temporary goes. The citation is fixed text and agrees with 32633, the one code seeds()
    // passes.
    return Keys().code(GTModelTypeGeoKey, ModelTypeProjected).code(GTRasterTypeGeoKey, RasterPixelIsArea)
        .code(ProjectedCSTypeGeoKey, pcs).text(GTCitationGeoKey, "WGS 84 / UTM zone 33N");
}

Keys geographic_by_code(int gcs) {
    return Keys().code(GTModelTypeGeoKey, ModelTypeGeographic).code(GeographicTypeGeoKey, gcs)
        .code(GeogAngularUnitsGeoKey, Angular_Degree);
}

// A user-defined projection with every parameter key GeoTIFF has, on a
// geographic system named by code.
Keys user_projection(int method, int gcs = 4326) {
    // Every parameter is set whatever the method, so a reader has to pick those its method uses.
    // The three origins differ (latitudes 45, 44 and 46), so taking the wrong one changes the
    // result. The quotes inside the citation test names that end up in quoted text.
    Keys k;
    k.code(GTModelTypeGeoKey, ModelTypeProjected)
        .code(ProjectedCSTypeGeoKey, KvUserDefined)
        .code(ProjectionGeoKey, KvUserDefined)
        .code(ProjCoordTransGeoKey, method)
        .code(GeographicTypeGeoKey, gcs)
        .code(ProjLinearUnitsGeoKey, Linear_Meter)
        .text(PCSCitationGeoKey, "user-defined \"method\" " + std::to_string(method))
        .number(ProjNatOriginLatGeoKey, 45.0)
        .number(ProjNatOriginLongGeoKey, -63.0)
        .number(ProjFalseOriginLatGeoKey, 44.0)
        .number(ProjFalseOriginLongGeoKey, -64.0)
        .number(ProjCenterLatGeoKey, 46.0)
        .number(ProjCenterLongGeoKey, -62.0)
        .number(ProjStdParallel1GeoKey, 43.0)
        .number(ProjStdParallel2GeoKey, 47.0)
        .number(ProjScaleAtNatOriginGeoKey, 0.9999)
        .number(ProjScaleAtCenterGeoKey, 0.9996)
        .number(ProjFalseEastingGeoKey, 300000.0)
        .number(ProjFalseNorthingGeoKey, 5000000.0)
        .number(ProjFalseOriginEastingGeoKey, 200000.0)
        .number(ProjFalseOriginNorthingGeoKey, 100000.0)
        .number(ProjCenterEastingGeoKey, 250000.0)
        .number(ProjCenterNorthingGeoKey, 150000.0)
        .number(ProjAzimuthAngleGeoKey, 53.3)
        .number(ProjRectifiedGridAngleGeoKey, 53.1)
        .number(ProjStraightVertPoleLongGeoKey, -100.0);
    return k;
}

// Turns the three maps into the GeoTIFF key tags. Without keys it writes no tag at all and still
// succeeds. The tags declared in kGeoTiffFields must be registered on this handle first.
bool write_keys(TIFF* tif, const Keys& keys) {
    if (keys.empty()) return true;
    // GeoTIFF wants the directory sorted by key id; the map gives that order however the three
    // kinds are mixed.
    std::map<int, std::vector<uint16_t>> entries;  // in key order
    std::vector<double> doubles;
    std::string ascii;
    // An entry is four shorts: id, tag holding the value, count, value. Tag 0 means the value
    // stands in the entry itself, so it must fit 16 bits.
    for (const auto& [id, v] : keys.codes)
        entries[id] = {static_cast<uint16_t>(id), 0, 1, static_cast<uint16_t>(v)};
    for (const auto& [id, v] : keys.numbers) {
        // Here the last short is an index into the doubles, so it is taken before the value is
        // appended: the first number gets 0, the second 1.
        entries[id] = {static_cast<uint16_t>(id), kDoubleParamsTag, 1,
                       static_cast<uint16_t>(doubles.size())};
        doubles.push_back(v);
    }
    for (const auto& [id, v] : keys.texts) {
        // The count includes the closing '|' and the last short is the offset in the joined text.
        // "NAD83 by keys" has 13 characters, so it counts 14, and a text after it starts 14
        // further on.
        entries[id] = {static_cast<uint16_t>(id), kAsciiParamsTag, static_cast<uint16_t>(v.size() + 1),
                       static_cast<uint16_t>(ascii.size())};
        ascii += v + '|';
    }
    // The header is version 1, revision 1.0 and the number of keys. Three keys make 4 + 3 * 4 = 16
    // shorts.
    std::vector<uint16_t> directory = {1, 1, 0, static_cast<uint16_t>(entries.size())};
    for (const auto& [id, e] : entries) directory.insert(directory.end(), e.begin(), e.end());
    bool ok = TIFFSetField(tif, kKeyDirectoryTag, static_cast<uint32_t>(directory.size()),
                           directory.data()) == 1;
    if (ok && !doubles.empty())
        ok = TIFFSetField(tif, kDoubleParamsTag, static_cast<uint32_t>(doubles.size()), doubles.data()) == 1;
    // This field is declared without a count, so libtiff takes the length from the terminating
    // null, unlike the two calls above.
    if (ok && !ascii.empty()) ok = TIFFSetField(tif, kAsciiParamsTag, ascii.c_str()) == 1;
    return ok;
}

// Writes the placement tags of the seed's kind. No placement counts as success, as a world file
// may give it instead.
bool write_place(TIFF* tif, const Seed& s) {
    switch (s.place) {
        case Place::none: return true;
        case Place::tie_and_scale: {
            // Column, row and height of a raster point, then its x, y and z.
            const double tie[6] = {0, 0, 0, 420000.0, 4900000.0, 0};
            // Sizes are positive although y falls as rows go down: column 10, row 4 lies at
            // 420250, 4899900.
            const double scale[3] = {25.0, 25.0, 0};
            return TIFFSetField(tif, kTiepointTag, 6, tie) == 1 &&
                   TIFFSetField(tif, kPixelScaleTag, 3, scale) == 1;
        }
        case Place::tie_points_only: {
            // The first point is the top left pixel. The second, column 23 and row 15, is the last
            // pixel of the default 24 x 16 image, so a seed of another size would need other
            // numbers.
            const double tie[12] = {0, 0, 0, -63.5, 45.2, 0, 23, 15, 0, -63.1, 45.0, 0};
            return TIFFSetField(tif, kTiepointTag, 12, tie) == 1;
        }
        case Place::turned_transformation: {
            // 25 m pixels turned by 30 degrees.
            const double c = 21.650635094610966, s30 = 12.5;
            // Stored row by row: x = c * column - s30 * row + 420000 and y = -s30 * column - c *
            // row + 4900000. One column on from the origin is 420021.65, 4899987.5, which is 25 m
            // away.
            const double m[16] = {c, -s30, 0, 420000.0, -s30, -c, 0, 4900000.0, 0, 0, 0, 0, 0, 0, 0, 1};
            return TIFFSetField(tif, kTransformationTag, 16, m) == 1;
        }
    }
    // Reached only with a value outside the enumeration.
    return false;
}

// A pattern every codec compresses a little: bands and a diagonal.
uint8_t sample(uint32_t x, uint32_t y, int plane) {
    // The diagonal is 1 in every plane, a value the bands never give: theirs are multiples of 40
    // plus 0, 7, 14 or 21. At x 12, y 4, plane 1 the band is (2 + 1) * 40 + 7 = 127; the largest,
    // 221, fits a byte.
    if (x == y) return 1;
    return static_cast<uint8_t>(((x / 5 + y / 3) % 6) * 40 + plane * 7);
}

bool write_pixels(TIFF* tif, const Seed& s) {
    // With separate planes there is one pass per sample and one byte per pixel; otherwise a single
    // pass writes all samples of a pixel together. So p + k is the sample number in both cases.
    const int planes = s.planes ? s.samples : 1;
    const int per_pixel = s.planes ? 1 : s.samples;
    if (s.tiled) {
        std::vector<uint8_t> tile(static_cast<size_t>(s.tile) * s.tile * per_pixel);
        for (int p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < s.height; ty += s.tile)
                for (uint32_t tx = 0; tx < s.width; tx += s.tile) {
                    // The whole tile is filled, also past the image's edge, because libtiff takes
                    // full tiles. At width 40 the third tile covers columns 32 to 47. Adding tx
                    // and ty carries the pattern on from tile to tile.
                    for (uint32_t y = 0; y < s.tile; ++y)
                        for (uint32_t x = 0; x < s.tile; ++x)
                            for (int k = 0; k < per_pixel; ++k)
                                tile[(static_cast<size_t>(y) * s.tile + x) * per_pixel + k] =
                                    sample(tx + x, ty + y, p + k);
                    // libtiff is given the pixel position of the tile, not its number.
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0) return false;
                }
        return true;
    }
    std::vector<uint8_t> row(static_cast<size_t>(s.width) * per_pixel);
    // One plane is finished before the next and rows go top down, as a compressed strip can only
    // be written in order.
    for (int p = 0; p < planes; ++p)
        for (uint32_t y = 0; y < s.height; ++y) {
            // The row is filled anew before each write, since libtiff may apply a predictor in the
            // caller's buffer.
            for (uint32_t x = 0; x < s.width; ++x)
                for (int k = 0; k < per_pixel; ++k) row[static_cast<size_t>(x) * per_pixel + k] = sample(x, y, p + k);
            if (TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(p)) < 0) return false;
        }
    return true;
}

// Writes one seed as a TIFF. After a failure ok skips the remaining steps, but the handle is still
// closed; the partial file is left for the caller to remove.
bool write_tiff(const std::string& path, const Seed& s) {
    TIFF* tif = TIFFOpen(path.c_str(), s.mode);
    if (!tif) return false;
    // Returns 0 on success, unlike TIFFSetField(). The registration belongs to this handle, so it
    // is repeated for every file and must come before the GeoTIFF tags are set.
    bool ok = TIFFMergeFieldInfo(tif, kGeoTiffFields, static_cast<uint32_t>(std::size(kGeoTiffFields))) == 0;
    const bool jpeg = s.compression == COMPRESSION_JPEG;
    const uint16_t photometric = s.samples == 1 ? PHOTOMETRIC_PALETTE : jpeg ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
    // Compression is set before the predictor and JPEG settings below, because libtiff knows those
    // tags only once their codec is chosen.
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height) &&
         TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samples) &&
         TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
         TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) &&
         TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // RGB accounts for three samples, so the fourth has to be declared: alpha that the colours are
    // not multiplied by.
    if (ok && s.samples == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (ok && s.predictor != 1) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, s.predictor);
    // The colour mode lets write_pixels() hand over plain RGB while libtiff converts it to the
    // YCbCr that the file declares.
    if (ok && jpeg) ok = TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75) && TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (ok && s.tiled) ok = TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile) && TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
    if (ok && !s.tiled) ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
    if (ok && s.samples == 1) {
        std::vector<uint16_t> map[3];
        for (int c = 0; c < 3; ++c) {
            map[c].resize(256);
            for (int i = 0; i < 256; ++i) {
                // Entry 10 of the second channel is 10 * 4 * 37 = 1480, modulo 256 that is 200. In
                // the first channel the factor 111 is odd, so its 256 values all differ and no two
                // entries share a colour.
                const int v = (i * (c + 3) * 37) % 256;
                map[c][static_cast<size_t>(i)] = static_cast<uint16_t>(
                    s.map == MapScale::times_257 ? v * 257 : s.map == MapScale::times_256 ? v * 256 : v);
            }
        }
        // libtiff copies the three arrays, so they may go at the end of this block.
        ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    // A copy, as the seed is const. A raster type set here replaces the one in the seed's keys.
    Keys keys = s.keys;
    if (s.pixel_is_point) keys.code(GTRasterTypeGeoKey, RasterPixelIsPoint);
    // All tags are set before the first pixel, because libtiff needs the layout to code them, and
    // the directory is written last, when the places of the strips or tiles are known.
    ok = ok && write_place(tif, s) && write_keys(tif, keys) && write_pixels(tif, s) && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

// A name becomes a file name, so it must be unique: a second seed of that name would overwrite the
// first and still be counted.
std::vector<Seed> seeds() {
    std::vector<Seed> list;
    const auto add = [&list](Seed s) { list.push_back(std::move(s)); };
    {
        Seed s = named("palette_strips_none");
        s.keys = projected_by_code(32633);
        add(s);
    }
    {
        Seed s = named("palette_strips_deflate_point");
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        s.rows_per_strip = 16;
        s.pixel_is_point = true;
        s.keys = geographic_by_code(4326);
        add(s);
    }
    {
        Seed s = named("palette_tiles_lzw_turned");
        // Neither side is a multiple of 16, so the 3 x 2 tiles hold 48 x 32 pixels and those at
        // the right and bottom are partly outside the image.
        s.width = 40;
        s.height = 20;
        s.tiled = true;
        s.compression = COMPRESSION_LZW;
        s.place = Place::turned_transformation;
        s.keys = user_projection(CT_TransverseMercator, 4269);
        // Replaces the metre from user_projection(); the false eastings and northings keep their
        // numbers and so now count in feet.
        s.keys.code(ProjLinearUnitsGeoKey, Linear_Foot_US_Survey);
        add(s);
    }
    {
        Seed s = named("rgb_strips_lzw_predictor");
        s.samples = 3;
        s.compression = COMPRESSION_LZW;
        s.predictor = 2;
        // Sixteen rows give strips of 5, 5, 5 and 1, so the last one is short.
        s.rows_per_strip = 5;
        // A datum of the table named by code, its ellipsoid by axes.
        s.keys = user_projection(CT_LambertConfConic_2SP, KvUserDefined);
        s.keys.code(GeogGeodeticDatumGeoKey, 6269).text(GeogCitationGeoKey, "NAD83 by keys")
            .code(GeogLinearUnitsGeoKey, Linear_Meter).number(GeogSemiMajorAxisGeoKey, 6378137.0)
            .number(GeogInvFlatteningGeoKey, 298.257222101);
        add(s);
    }
    {
        Seed s = named("rgb_tiles_deflate_utm_conversion");
        s.samples = 3;
        s.tiled = true;
        s.width = 20;
        s.height = 20;
        s.compression = COMPRESSION_ADOBE_DEFLATE;
        // The projection is given by its own code, so there are no method or parameter keys.
        s.keys = Keys().code(GTModelTypeGeoKey, ModelTypeProjected).code(ProjectedCSTypeGeoKey, KvUserDefined)
                     .code(ProjectionGeoKey, 16033).code(GeographicTypeGeoKey, 4326);
        add(s);
    }
    {
        Seed s = named("rgba_planes_strips");
        s.samples = 4;
        s.planes = true;
        s.rows_per_strip = 4;
        s.keys = user_projection(CT_PolarStereographic, KvUserDefined);
        // Replaces the latitude 45 with the pole, and gives the ellipsoid by both axes instead of
        // by its flattening.
        s.keys.number(ProjNatOriginLatGeoKey, 90.0).code(GeogGeodeticDatumGeoKey, KvUserDefined)
            .number(GeogSemiMajorAxisGeoKey, 6378137.0).number(GeogSemiMinorAxisGeoKey, 6356752.314245)
            .code(GeogPrimeMeridianGeoKey, 8901);
        add(s);
    }
    {
        Seed s = named("rgb_tiles_planes_lzw");
        s.samples = 3;
        s.planes = true;
        s.tiled = true;
        s.compression = COMPRESSION_LZW;
        s.keys = user_projection(CT_Mercator);
        // Leaves Mercator without its first standard parallel, while the JPEG seed below keeps it,
        // so both forms are covered.
        s.keys.numbers.erase(ProjStdParallel1GeoKey);
        add(s);
    }
    {
        Seed s = named("rgb_jpeg_ycbcr");
        s.samples = 3;
        s.width = 32;
        s.height = 32;
        // With libtiff's usual halved chroma, JPEG codes blocks of 16 rows, so a strip that is not
        // the last must hold a multiple of 16.
        s.rows_per_strip = 16;
        s.compression = COMPRESSION_JPEG;
        s.keys = user_projection(CT_Mercator);
        add(s);
    }
    {
        Seed s = named("palette_packbits_big_endian_world");
        s.mode = "wb";
        s.compression = COMPRESSION_PACKBITS;
        s.map = MapScale::times_256;
        s.place = Place::none;
        s.keys = Keys().code(GTModelTypeGeoKey, ModelTypeGeographic).code(GeographicTypeGeoKey, KvUserDefined)
                     .code(GeogGeodeticDatumGeoKey, 6326).code(GeogAngularUnitsGeoKey, Angular_Degree)
                     .text(GeogCitationGeoKey, "WGS 84 by its datum");
        // Column step, two turning terms, row step, then the centre of the top left pixel. Half a
        // pixel is 0.00025, so the image's corner is at -63.5, 45.2.
        s.world = "0.0005\n0\n0\n-0.0005\n-63.49975\n45.19975\n";
        add(s);
    }
    {
        Seed s = named("palette_bigtiff_tiles_prime_meridian");
        s.mode = "w8";
        s.tiled = true;
        s.map = MapScale::eight_bit;
        s.keys = Keys().code(GTModelTypeGeoKey, ModelTypeGeographic).code(GeographicTypeGeoKey, KvUserDefined)
                     .code(GeogGeodeticDatumGeoKey, KvUserDefined).code(GeogAngularUnitsGeoKey, Angular_Grad)
                     .number(GeogSemiMajorAxisGeoKey, 6378249.2).number(GeogSemiMinorAxisGeoKey, 6356515.0)
                     .code(GeogPrimeMeridianGeoKey, 8903).number(GeogPrimeMeridianLongGeoKey, 2.5969213);
        add(s);
    }
    {
        Seed s = named("rgb_turned_world_file");
        s.samples = 3;
        s.place = Place::none;
        // The turned matrix's steps, rounded, on one line with spaces and a CRLF end, where the
        // other world file has one number per line.
        s.world = "21.65 -12.5 -12.5 -21.65 420010.8 4899993.7\r\n";
        add(s);
    }
    {
        Seed s = named("palette_ground_control_points");
        s.place = Place::tie_points_only;
        s.keys = geographic_by_code(4267);
        add(s);
    }
    {
        Seed s = named("palette_one_strip_no_keys");
        s.rows_per_strip = 16;
        add(s);
    }
    {
        // Angles in a unit given by its size (here a degree), lengths in feet.
        Seed s = named("keys_user_units");
        s.width = 8;
        s.height = 8;
        s.keys = user_projection(CT_TransverseMercator);
        s.keys.code(GeogAngularUnitsGeoKey, KvUserDefined).number(GeogAngularUnitSizeGeoKey, 0.0174532925199433)
            .code(ProjLinearUnitsGeoKey, KvUserDefined).number(ProjLinearUnitSizeGeoKey, 0.3048);
        add(s);
    }
    // Each user-defined method the reader knows, on a small image.
    const int methods[] = {CT_TransvMercator_SouthOrientated, CT_ObliqueMercator,
                           CT_HotineObliqueMercatorAzimuthCenter, CT_LambertConfConic_1SP,
                           CT_LambertAzimEqualArea, CT_AlbersEqualArea, CT_AzimuthalEquidistant,
                           CT_EquidistantConic, CT_Stereographic, CT_ObliqueStereographic,
                           CT_Equirectangular, CT_CassiniSoldner, CT_Gnomonic, CT_MillerCylindrical,
                           CT_Orthographic, CT_Polyconic, CT_Robinson, CT_Sinusoidal, CT_VanDerGrinten,
                           CT_NewZealandMapGrid, CT_CylindricalEqualArea, CT_PolarStereographic};
    // The method's number goes into the name and the citation; all other keys are the same from
    // file to file.
    for (const int method : methods) {
        Seed s = named("keys_method_" + std::to_string(method));
        s.width = 8;
        s.height = 8;
        s.keys = user_projection(method);
        add(s);
    }
    return list;
}

}  // namespace

// Returns the number of seeds written, or -1 at the first failure, leaving the files finished
// before it. The folder must exist.
int write_geotiff_seeds(const std::string& dir) {
    // Applies to the whole process; libtiff's errors are still reported.
    TIFFSetWarningHandler(nullptr);
    int written = 0;
    for (const Seed& s : seeds()) {
        const std::string tmp = dir + "/.geotiff.tmp";
        if (!write_tiff(tmp, s)) {
            std::fprintf(stderr, "fuzz_seeds: cannot write the GeoTIFF seed %s\n", s.name.c_str());
            std::remove(tmp.c_str());
            return -1;
        }
        std::ifstream in(tmp, std::ios::binary);
        // The extra parentheses keep this from being read as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::remove(tmp.c_str());
        // The world file travels behind the marker in the same seed, and fuzz_geotiff_input()
        // splits the two again at the first marker.
        if (!s.world.empty()) bytes += kGeoTiffWorldMarker + s.world;
        std::ofstream out(dir + "/" + s.name + ".tif", std::ios::binary);
        out << bytes;
        if (!out) return -1;
        ++written;
    }
    return written;
}
