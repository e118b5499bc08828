#include "output/tile_codec.h"

#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <array>
#include <csetjmp>
#include <cstring>

namespace {

// zlib level for PNG tiles: level 2 is several times faster than the default
// and loses little on chart tiles (large areas of one colour).
constexpr int kPngLevel = 2;

// Packs a pixel with red in the low byte, so {1, 2, 3, 255} gives 0xFF030201. Different pixels
// have different keys, alpha included, so comparing keys is comparing colours.
uint32_t key_of(Rgba p) {
    return uint32_t{p.r} | uint32_t{p.g} << 8 | uint32_t{p.b} << 16 | uint32_t{p.a} << 24;
}

// The tile's colours as palette indices; false when there are more than 256.
bool palette_of(const std::vector<Rgba>& pixels, std::vector<Rgba>* palette,
                std::vector<uint8_t>* indices) {
    // Open addressing over 1024 slots; a chart tile has few colours.
    constexpr size_t kSlots = 1024;
    std::array<uint32_t, kSlots> keys{};
    std::array<int16_t, kSlots> slot_index;
    // An index of -1 marks a free slot. The key cannot do that, because 0 is the key of a real
    // colour, transparent black.
    slot_index.fill(-1);
    palette->clear();
    indices->resize(pixels.size());
    uint32_t last_key = 0;
    int last_index = -1;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint32_t k = key_of(pixels[i]);
        // Runs of one colour skip the table. The test on last_index keeps a first pixel with key 0
        // from matching the initial last_key.
        if (k == last_key && last_index >= 0) {
            (*indices)[i] = static_cast<uint8_t>(last_index);
            continue;
        }
        // The product wraps at 32 bits and its top ten bits give a slot from 0 to 1023; key 1
        // lands in slot 632. A taken slot moves the search on by one, from 1023 back to 0. At most
        // 256 slots are ever filled, so the search ends.
        size_t s = (k * 2654435761u) >> 22;
        while (slot_index[s] >= 0 && keys[s] != k) s = (s + 1) & (kSlots - 1);
        if (slot_index[s] < 0) {
            // A 257th colour does not fit an 8-bit index. palette and indices are then half filled
            // and must not be used.
            if (palette->size() == 256) return false;
            keys[s] = k;
            slot_index[s] = static_cast<int16_t>(palette->size());
            palette->push_back(pixels[i]);
        }
        last_key = k;
        last_index = slot_index[s];
        (*indices)[i] = static_cast<uint8_t>(last_index);
    }
    return true;
}

struct PngBuffer {
    std::vector<uint8_t>* out;
};

// Called from libpng's C code, which no exception may cross: memory that
// cannot be had is libpng's own error.
void png_append(png_structp png, png_bytep data, png_size_t n) {
    auto* buf = static_cast<PngBuffer*>(png_get_io_ptr(png));
    bool grown = true;
    try {
        buf->out->insert(buf->out->end(), data, data + n);
    } catch (...) {
        grown = false;
    }
    if (!grown) png_error(png, "out of memory");
}

// Given no flush function, libpng would fall back on its stdio one, which takes the io pointer for
// a FILE.
void png_no_flush(png_structp) {}

// A tile that cannot be encoded fails as a whole, said once by its caller:
// libpng's own lines would only repeat it, a line per tile.
void png_quiet_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_quiet_warning(png_structp, png_const_charp) {}

// What one PNG holds, made ready before libpng runs: a libpng error jumps
// back over the frames in between, so nothing with a destructor may live
// there.
struct PngPlan {
    int size = 0;
    bool paletted = false;
    std::vector<png_color> colours;
    std::vector<png_byte> alpha;  // up to the last translucent entry
    // Points into a vector owned by encode_png or its caller, which must outlive write_png.
    const uint8_t* rows = nullptr;
    size_t row_bytes = 0;
};

// false when libpng failed.
[[gnu::noinline]] bool write_png(const PngPlan& plan, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error,
                                              png_quiet_warning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    PngBuffer buf{out};
    png_set_write_fn(png, &buf, png_append, png_no_flush);
    png_set_compression_level(png, kPngLevel);
    const auto side = static_cast<png_uint_32>(plan.size);
    png_set_IHDR(png, info, side, side, 8, plan.paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (plan.paletted) {
        png_set_PLTE(png, info, plan.colours.data(), static_cast<int>(plan.colours.size()));
        if (!plan.alpha.empty())
            png_set_tRNS(png, info, plan.alpha.data(), static_cast<int>(plan.alpha.size()), nullptr);
    }
    // Palette rows hardly gain from filtering; colour rows gain most from Sub.
    png_set_filter(png, 0, plan.paletted ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    png_write_info(png, info);
    for (int y = 0; y < plan.size; ++y)
        png_write_row(png, plan.rows + static_cast<size_t>(y) * plan.row_bytes);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<uint8_t> encode_png(const std::vector<Rgba>& pixels, int size) {
    std::vector<Rgba> palette;
    std::vector<uint8_t> indices;
    PngPlan plan;
    plan.size = size;
    plan.paletted = palette_of(pixels, &palette, &indices);
    if (plan.paletted) {
        // One past the last entry that is not opaque. PNG takes palette entries beyond the alpha
        // list as opaque, so alphas 255, 0, 255, 255 are cut to 255, 0, and a fully opaque palette
        // needs no list at all.
        size_t translucent = 0;
        for (size_t i = 0; i < palette.size(); ++i) {
            plan.colours.push_back({palette[i].r, palette[i].g, palette[i].b});
            plan.alpha.push_back(palette[i].a);
            if (palette[i].a != 255) translucent = i + 1;
        }
        plan.alpha.resize(translucent);
        plan.rows = indices.data();
        plan.row_bytes = static_cast<size_t>(size);
    } else {
        // Relies on Rgba being exactly four bytes in the order r, g, b, a. The WebP calls and
        // decode_tile rely on it too, so that layout must not change.
        plan.rows = reinterpret_cast<const uint8_t*>(pixels.data());
        plan.row_bytes = static_cast<size_t>(size) * 4;
    }
    std::vector<uint8_t> out;
    // Bytes written before an error are dropped here, so that a cut-off PNG is never returned.
    if (!write_png(plan, &out)) return {};
    return out;
}

std::vector<uint8_t> encode_webp(const std::vector<Rgba>& pixels, int size) {
    WebPConfig config;
    if (!WebPConfigInit(&config)) return {};
    config.lossless = 1;
    // The fastest lossless effort: tiles are many.
    config.method = 0;
    config.quality = 0;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) return {};
    // Must be set before the import, which would otherwise convert the pixels to YUV and lose
    // colour detail.
    picture.use_argb = 1;
    picture.width = size;
    picture.height = size;
    if (!WebPPictureImportRGBA(&picture, reinterpret_cast<const uint8_t*>(pixels.data()), size * 4)) {
        WebPPictureFree(&picture);
        return {};
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPEncode(&config, &picture) != 0;
    // The picture can go before the bytes are copied, since they lie in the writer's own memory.
    // That memory is cleared below whether or not the encoding worked.
    WebPPictureFree(&picture);
    std::vector<uint8_t> out;
    if (ok) out.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return out;
}

}  // namespace

const char* tile_format_name(TileFormat format) { return format == TileFormat::webp ? "webp" : "png"; }

// The match is exact, so "PNG" is refused, and *format is left alone when false is returned.
bool tile_format_from_name(const std::string& text, TileFormat* format) {
    if (text == "png") *format = TileFormat::png;
    else if (text == "webp") *format = TileFormat::webp;
    else return false;
    return true;
}

std::vector<uint8_t> encode_tile(const std::vector<Rgba>& pixels, int size, TileFormat format) {
    // The encoders read size * size pixels without a further check; for side 256 exactly 65536
    // must be there.
    if (size <= 0 || pixels.size() != static_cast<size_t>(size) * static_cast<size_t>(size)) return {};
    return format == TileFormat::webp ? encode_webp(pixels, size) : encode_png(pixels, size);
}

bool decode_tile(const std::vector<uint8_t>& bytes, int size, std::vector<Rgba>* pixels) {
    if (bytes.empty() || size <= 0) return false;
    // Sized before decoding because both decoders write straight into it. After a false return its
    // contents mean nothing.
    pixels->assign(static_cast<size_t>(size) * static_cast<size_t>(size), Rgba{});
    // A WebP file has RIFF at byte 0, a four-byte length, then WEBP at byte 8. Anything else is
    // tried as PNG.
    if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
        std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
        int w = 0, h = 0;
        // The dimensions are compared before decoding, as the buffer only has room for the
        // expected side.
        if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w != size || h != size) return false;
        return WebPDecodeRGBAInto(bytes.data(), bytes.size(), reinterpret_cast<uint8_t*>(pixels->data()),
                                  pixels->size() * 4, size * 4) != nullptr;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    if (image.width != static_cast<png_uint_32>(size) || image.height != static_cast<png_uint_32>(size)) {
        // After a successful begin the image holds memory that must be freed when the read is not
        // finished; png_image_finish_read frees it itself.
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 means rows without gaps, and no background colour is needed because alpha
    // is kept.
    return png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
}
