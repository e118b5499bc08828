#include "bsb/sources.h"

#include "bsb/bsb.h"
#include "bsb/geotiff_source.h"
#include "bsb/kap_source.h"

namespace {

bool has_tiff_extension(const std::string& name) {
    for (const char* ext : {".tif", ".tiff", ".TIF", ".TIFF"}) {
        const std::string e(ext);
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
            return true;
    }
    return false;
}

// The name when it is a TIFF by its first bytes or its extension (a damaged
// one is then refused by the GeoTIFF reader, not taken for a KAP chart),
// else the name with a TIFF extension that is one.
std::string geotiff_file(const std::string& name) {
    if (is_tiff_file(name) || has_tiff_extension(name)) return name;
    for (const char* ext : {".tif", ".tiff", ".TIF", ".TIFF"})
        if (is_tiff_file(name + ext)) return name + ext;
    return "";
}

int find_geotiff(const std::string& name, std::string* file, const Context&) {
    *file = geotiff_file(name);
    return file->empty() ? 0 : 1;
}

std::unique_ptr<RasterSource> open_geotiff(const std::string& file, const Context& context,
                                           bool need_grid) {
    return GeoTiffSource::open(file, context, need_grid);
}

int find_kap(const std::string& name, std::string* file, const Context& context) {
    return BSB_exist(name, file, context) ? 1 : -1;
}

std::unique_ptr<RasterSource> open_kap(const std::string& file, const Context& context,
                                       bool need_grid) {
    return KapSource::open(file, context, need_grid);
}

// A GeoTIFF is known by its first bytes; any other file is taken for a KAP
// chart, whose reader says why it is not one.
constexpr SourceFormat kSourceFormats[] = {
    {"geotiff", geotiff_file, find_geotiff, open_geotiff},
    {"kap", BSB_chart_file, find_kap, open_kap},
};

}  // namespace

const SourceFormat* source_formats(size_t* count) {
    *count = std::size(kSourceFormats);
    return kSourceFormats;
}

std::string raster_source_file(const std::string& name) {
    for (const SourceFormat& format : kSourceFormats) {
        std::string file = format.file_for(name);
        if (!file.empty()) return file;
    }
    return "";
}

const SourceFormat* find_raster_source(const std::string& name, std::string* file,
                                       const Context& context) {
    for (const SourceFormat& format : kSourceFormats) {
        const int found = format.find(name, file, context);
        if (found > 0) return &format;
        if (found < 0) return nullptr;
    }
    return nullptr;
}

std::unique_ptr<RasterSource> open_raster_source(const std::string& name, const Context& context,
                                                 bool need_grid, std::string* file) {
    std::string found;
    const SourceFormat* format = find_raster_source(name, &found, context);
    if (file) *file = found;
    if (!format) return nullptr;
    return format->open(found, context, need_grid);
}
