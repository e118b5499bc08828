// Palette TIFF output through libtiff, and its world file.
#include "output/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gctp/text.h"
#include "output/naming.h"
#include "output/sinks.h"
#include "reproject/context.h"
#include "reproject/raster_source.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// TIFFClose returns nothing, so a write error while closing cannot be seen here. TiffSink::finish
// therefore flushes and syncs first and takes its status from those calls.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// libtiff reports a failed open itself; ours is the message the user sees.
// The image is written under a temporary name until it is finished.
TIFF* quiet_open(const std::string& name, StagedFile* staged, OutputNaming naming,
                 const Context& context) {
    const int fd = staged->create(name, naming);
    if (fd < 0) {
        report_unopened_output(name, staged->failure(), context);
        return nullptr;
    }
    // The handler is shared by the whole process, so it is off for this one call only and put back
    // straight after.
    TIFFErrorHandler previous = TIFFSetErrorHandler(nullptr);
    // Cleared so that a failure which sets no errno is not reported with a stale reason. It is
    // read back at once, before later calls can change it.
    errno = 0;
    TIFF* tif = TIFFFdOpen(fd, name.c_str(), "w");
    const int saved = errno;
    TIFFSetErrorHandler(previous);
    if (!tif) {
        // After a failure fd still belongs to the caller; after a success the TIFF owns it and
        // TIFFClose closes it.
        close(fd);
        staged->discard();
        report_unopened_output(name, saved ? std::strerror(saved) : "the TIFF library refused it",
                               context);
    }
    return tif;
}

// GDAL's no-data tag, which libtiff does not know by itself: readers then
// show those pixels as transparent. 0, or -1 after saying why.
int set_nodata(TIFF* tif, int index, const Context& context) {
    static const TIFFFieldInfo kNoData = {TIFFTAG_GDAL_NODATA, -1, -1, TIFF_ASCII, FIELD_CUSTOM,
                                          1, 0, const_cast<char*>("GDALNoDataValue")};
    // The tag is registered only where libtiff does not know it already. TIFFMergeFieldInfo
    // returns 0 for success, TIFFSetField 1. The value is stored as decimal text, index 255 as
    // "255".
    if ((!TIFFFindField(tif, kNoData.field_tag, TIFF_ANY) && TIFFMergeFieldInfo(tif, &kNoData, 1) != 0) ||
        TIFFSetField(tif, TIFFTAG_GDAL_NODATA, std::to_string(index).c_str()) != 1) {
        context.error("unable to write the no-data tag");
        return -1;
    }
    return 0;
}

// The output system's EPSG code where it was found for the output's own system.
int epsg_of_output(const Grid& out) {
    const GridSystem& s = out.system;
    if (s.epsg == 0) return 0;
    // The code counts only while the text of the grid's present system equals the text stored
    // beside the code; otherwise the result is 0, as for a grid without a code.
    const std::string system = gctp_system_text(s.projcode, s.zone, s.units, s.datum, s.params);
    return system == s.epsg_system ? s.epsg : 0;
}

}  // namespace

// The image's extension is kept: "chart.tif" gives "chart.tifw".
std::string world_file_name(const std::string& image_name) { return image_name + "w"; }

// On success the world file is written, synced and closed but still has its temporary name; the
// caller commits it after the image. A failure once the temporary exists discards it.
int write_world_file(const Grid& grid, const std::string& image_name, StagedFile* world,
                     const Context& context, OutputNaming naming, const std::string& input) {
    if (image_name.empty() || !world) {
        context.error("unable to write a world file");
        return -1;
    }
    context.note("outfilename is %s", shown_name(image_name).c_str());
    const std::string name = world_file_name(image_name);
    // Like the image, the world file gets its name when the image is finished.
    const bool is_input = BSB_is_input_chart(name, input);
    // For the input chart create is not called at all, so nothing is staged over it; fd stays -1
    // and the branch below reports the reason.
    const int fd = is_input ? -1 : world->create(name, naming);
    std::string why = is_input ? "it is the input chart" : world->failure();
    // fdopen takes fd over only when it succeeds. When it fails, fd is still open and the reason
    // is in errno, which is why the branch below tests fd again.
    std::unique_ptr<FILE, FileCloser> f(fd < 0 ? nullptr : fdopen(fd, "w"));
    if (!f) {
        if (fd >= 0) {
            why = std::strerror(errno);
            close(fd);
        }
        world->discard();
        context.error("unable to open world file %s: %s", shown_name(name).c_str(), why.c_str());
        return -1;
    }
    context.note("writing world file %s", shown_name(name).c_str());
    // A world file is six lines in fixed order: pixel width, two rotation terms (0 here), pixel
    // height, then x and y of the origin. ysize goes out with the sign it has in the grid.
    std::fprintf(f.get(), "%.10f\n%f\n", grid.xsize, 0.0);
    std::fprintf(f.get(), "%f\n%.10f\n", 0.0, grid.ysize);
    std::fprintf(f.get(), "%.10f\n%.10f\n", grid.ulx, grid.uly);
    errno = 0;
    // The order matters: stdio's buffer must reach the descriptor before sync can force it to the
    // disk, and ferror catches an fprintf that failed earlier.
    bool written = std::fflush(f.get()) == 0 && !std::ferror(f.get()) &&
                   world->sync(fileno(f.get())) == 0;
    int saved = errno;
    // release() keeps FileCloser from closing the file a second time. An fclose error counts only
    // when nothing failed before it, so the first reason is the one reported.
    if (std::fclose(f.release()) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        world->discard();
        context.error("unable to write world file %s: %s", shown_name(name).c_str(),
                      saved ? std::strerror(saved) : "the write failed");
        return -1;
    }
    return 0;
}

// TIFFSetField is variadic, so the values are cast to the types libtiff reads for each tag; keep
// the casts when changing a value.
int start_Tiff(TIFF* tif, const Grid* out, const ColourMap* colours, int epsg,
               const Context* context) {
    if (!tif || !out) return 0;
    // A negative size becomes 0; cast directly, -1 would turn into 4294967295.
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(std::max(out->nrows, 0)));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(std::max(out->ncols, 0)));
    // With one row to a strip each row is compressed by itself. planned_bytes counts its strip
    // tables on this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_PALETTE));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_PACKBITS));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    // At 8 bits per sample libtiff reads 256 entries from each array, however few colours there
    // are; the rest stay black.
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    if (colours) {
        size_t n = std::min<size_t>(256, static_cast<size_t>(std::max(colours->ncolors, 0)));
        // The shortest array limits the count too: ncolors 300 with arrays of 128 entries copies
        // 128.
        n = std::min({n, colours->red.size(), colours->green.size(), colours->blue.size()});
        // 255 becomes 65535, so that readers dividing by 257 get the
        // palette back exactly.
        for (size_t i = 0; i < n; ++i) {
            red[i] = static_cast<uint16_t>(colours->red[i] * 257);
            green[i] = static_cast<uint16_t>(colours->green[i] * 257);
            blue[i] = static_cast<uint16_t>(colours->blue[i] * 257);
        }
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
    // 254 pixels to the inch are 10 to the millimetre (254 / 25.4).
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 254.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 254.0);
    write_geotiff_keys(tif, out, epsg, context);
    return 0;
}

namespace {

// Keeps image and world file as two temporaries from open until finish commits both or abandon
// drops them. Rows go straight to libtiff in between.
class TiffSink final : public RasterSink {
public:
    // May be called again on a used sink, since it abandons earlier work first. After
    // SinkOpen::failed the temporaries stay until abandon, the next open or destruction.
    SinkOpen open(const SinkRequest& request) override {
        abandon();
        name_ = request.name;
        const Context& context = *request.context;
        const OutputNaming naming =
            request.derived_name ? OutputNaming::derived : OutputNaming::given;
        if (refuse_input_chart(name_, request.input, context)) return SinkOpen::name_refused;
        tif_.reset(quiet_open(name_, &image_, naming, context));
        if (!tif_) return SinkOpen::name_refused;
        // An image without its world file is no finished output.
        if (write_world_file(*request.grid, name_, &world_, context, naming, request.input) != 0)
            return SinkOpen::failed;
        start_Tiff(tif_.get(), request.grid, request.colours, epsg_of_output(*request.grid),
                   &context);
        if (request.nodata >= 0 && set_nodata(tif_.get(), request.nodata, context) != 0)
            return SinkOpen::failed;
        // Only the pointer is kept, so the request's context must live until finish has returned.
        context_ = &context;
        return SinkOpen::opened;
    }
    // PackBits without a predictor leaves the row as it is.
    int write_row(int row, const unsigned char* pixels) override {
        return TIFFWriteScanline(tif_.get(), const_cast<unsigned char*>(pixels),
                                 static_cast<uint32_t>(row), 0) < 0
                   ? -1
                   : 0;
    }
    // The world file is named with its image, and dropped with it.
    int finish() override {
        if (!tif_) return -1;
        // Flushed and synced while the descriptor is still open; the reset below closes it, and
        // only then is the file renamed.
        int status = TIFFFlush(tif_.get()) && image_.sync(TIFFFileno(tif_.get())) == 0 ? 0 : -1;
        tif_.reset();
        // The image is renamed first. If the world file's commit then fails, the result is -1
        // although the image already has its final name.
        if (status == 0 && image_.commit() != 0) status = -1;
        if (status == 0 && world_.commit() != 0) {
            context_->error("unable to write world file %s: %s",
                            shown_name(world_file_name(name_)).c_str(), world_.failure().c_str());
            status = -1;
        }
        image_.discard();
        world_.discard();
        return status;
    }
    // The TIFF is closed first, as closing may still write to the temporary. Harmless when nothing
    // is open.
    void abandon() override {
        tif_.reset();
        image_.discard();
        world_.discard();
    }
    const std::string& name() const override { return name_; }
    // Two row buffers, two 8-byte table entries per row and 64 KiB besides: 10000 columns by 20000
    // rows give 20000 + 320000 + 65536 = 405536 bytes.
    double planned_bytes(const Grid& out) const override {
        const double ncols = std::max(out.ncols, 0), nrows = std::max(out.nrows, 0);
        // libtiff's strip of a row and its table of strips.
        return 2.0 * ncols + nrows * 2.0 * sizeof(uint64_t) + 65536.0;
    }

private:
    std::string name_;
    StagedFile image_, world_;
    std::unique_ptr<TIFF, TiffCloser> tif_;  // closed before its file is dropped
    const Context* context_ = nullptr;
};

}  // namespace

std::unique_ptr<RasterSink> make_tiff_sink() { return std::make_unique<TiffSink>(); }
