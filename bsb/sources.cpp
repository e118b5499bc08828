#include "bsb/sources.h"

#include "bsb/bsb.h"
#include "bsb/kap_source.h"

namespace {

int find_kap(const std::string& name, std::string* file, const Context& context) {
    return BSB_exist(name, file, context) ? 1 : -1;
}

std::unique_ptr<RasterSource> open_kap(const std::string& file, const Context& context,
                                       bool need_grid) {
    return KapSource::open(file, context, need_grid);
}

constexpr SourceFormat kSourceFormats[] = {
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
