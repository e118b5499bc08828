// Palette TIFF output through libtiff, and its world file.
#include "output/output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// libtiff reports a failed open itself; ours is the message the user sees.
// The image is written under a temporary name until it is finished.
TIFF* quiet_open(BSBhdr* out) {
    const int fd = out->staged.create(out->outname);
    if (fd < 0) return nullptr;
    TIFFErrorHandler previous = TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFFdOpen(fd, out->outname.c_str(), "w");
    TIFFSetErrorHandler(previous);
    if (!tif) {
        close(fd);
        out->staged.discard();
    }
    return tif;
}

}  // namespace

int get_tiff_outname(BSBhdr* out, FILE* answers) {
    if (!out) return -1;
    if (!out->outname.empty()) return 0;
    if (isatty(0)) {
        std::printf("\n Please enter name of the output file: ");
        std::fflush(stdout);
    }
    std::string name;
    if (!BSB_read_word(answers, 199, &name)) return -1;
    out->outname = name;
    return 0;
}

TIFF* open_tiff_output(BSBhdr* out) {
    if (!out) return nullptr;
    int failed_reads = 0;
    for (;;) {
        // Opening for writing would truncate the chart being read.
        if (BSB_is_input_chart(out->outname)) {
            std::fprintf(stderr,
                         "Output file %s is the input chart itself; it will not be overwritten.\n",
                         out->outname.c_str());
        } else if (TIFF* tif = quiet_open(out)) {
            return tif;
        } else {
            std::fprintf(stderr, "Can't open output file %s\n", out->outname.c_str());
        }
        if (!isatty(0)) return nullptr;
        out->outname.clear();
        while (get_tiff_outname(out, stdin) != 0) {
            if (++failed_reads >= 5) return nullptr;
            std::fprintf(stderr, "retry getting outfilename #%d\n", failed_reads);
        }
    }
}

BSBhdr* write_world_file(BSBhdr* out) {
    if (!out || out->outname.empty()) {
        std::fprintf(stderr, "unable to write a world file\n");
        return out;
    }
    std::fprintf(stderr, "outfilename is %s\n", out->outname.c_str());
    const std::string name = out->outname + "w";
    // Like the image, the world file gets its name when the image is finished.
    const int fd = BSB_is_input_chart(name) ? -1 : out->staged_world.create(name);
    std::unique_ptr<FILE, FileCloser> f(fd < 0 ? nullptr : fdopen(fd, "w"));
    if (!f) {
        if (fd >= 0) close(fd);
        out->staged_world.discard();
        std::fprintf(stderr, "unable to open world file %s\n", name.c_str());
        return out;
    }
    std::fprintf(stderr, "writing world file %s\n", name.c_str());
    std::fprintf(f.get(), "%.10f\n%f\n", out->xsize, 0.0);
    std::fprintf(f.get(), "%f\n%.10f\n", 0.0, out->ysize);
    std::fprintf(f.get(), "%.10f\n%.10f\n", out->ulx, out->uly);
    const bool written = std::fflush(f.get()) == 0 && !std::ferror(f.get());
    if (std::fclose(f.release()) != 0 || !written) {
        out->staged_world.discard();
        std::fprintf(stderr, "unable to write world file %s\n", name.c_str());
    }
    return out;
}

int finish_tiff_output(TIFF* tif, BSBhdr* out) {
    int status = tif && TIFFFlush(tif) ? 0 : -1;
    if (tif) TIFFClose(tif);
    if (!out) return -1;
    if (status == 0 && out->staged.commit() != 0) status = -1;
    if (status == 0 && out->staged_world.commit() != 0) {
        std::fprintf(stderr, "unable to write world file %sw\n", out->outname.c_str());
    }
    out->staged.discard();
    out->staged_world.discard();
    return status;
}

int start_Tiff(TIFF* tif, BSBhdr* out, BSBimage* image) {
    write_world_file(out);
    if (!tif || !out) return 0;
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(std::max(out->nrows, 0)));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(std::max(out->ncols, 0)));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(PHOTOMETRIC_PALETTE));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, static_cast<uint16_t>(COMPRESSION_PACKBITS));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, static_cast<uint16_t>(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
    std::vector<uint16_t> red(256, 0), green(256, 0), blue(256, 0);
    if (image) {
        size_t n = std::min<size_t>(256, static_cast<size_t>(std::max(image->ncolors, 0)));
        n = std::min({n, image->red.size(), image->green.size(), image->blue.size()});
        for (size_t i = 0; i < n; ++i) {
            red[i] = static_cast<uint16_t>(image->red[i] * 256);
            green[i] = static_cast<uint16_t>(image->green[i] * 256);
            blue[i] = static_cast<uint16_t>(image->blue[i] * 256);
        }
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<uint16_t>(RESUNIT_INCH));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 254.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 254.0);
    write_geotiff_keys(tif, out);
    return 0;
}
