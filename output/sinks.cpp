/*
 * Keeps the output formats in one constant table and answers lookups by name or file extension
 * from it. A row carries a maker for either a row sink or a tile set, and the null one of the pair
 * tells the two kinds apart. Callers pick a row first, then pass it back to work out an output's
 * name or the files it consists of.
 */
#include "output/sinks.h"

#include "output/naming.h"
#include "output/output.h"
#include "output/tile_set.h"

// Each format's sink, in its own file.
std::unique_ptr<RasterSink> make_kap_sink();
std::unique_ptr<RasterSink> make_tiff_sink();
std::unique_ptr<RasterSink> make_raw_sink();
std::unique_ptr<TileSetSink> make_xyz_folder();

namespace {

std::unique_ptr<TileSetSink> make_mbtiles() { return std::make_unique<TileSet>(); }
std::unique_ptr<TileSetSink> make_pmtiles() {
    return std::make_unique<TileSet>(make_pmtiles_store());
}

// Stands in for a null pointer, since output_files calls companions without testing it.
std::vector<std::string> no_companions(const std::string&) { return {}; }
std::vector<std::string> world_file(const std::string& name) { return {world_file_name(name)}; }

// Extensions must be lower case, because ends_with_nocase lowers only the file name's side.
constexpr SinkFormat kSinkFormats[] = {
    {"kap", "KAP", "BSB (charts)", ".kap", make_kap_sink, nullptr, NameQuestions::file, true,
     false, no_companions},
    {"tiff", "TIFF", "TIFF", ".tif", make_tiff_sink, nullptr, NameQuestions::image, true, true,
     world_file},
    {"raw", "raw", "Raw", ".raw", make_raw_sink, nullptr, NameQuestions::file, false, false,
     no_companions},
    {"mbtiles", "MBTiles", "MBTiles (map tiles)", ".mbtiles", nullptr, make_mbtiles,
     NameQuestions::file, false, false, no_companions},
    {"pmtiles", "PMTiles", "PMTiles (map tiles)", ".pmtiles", nullptr, make_pmtiles,
     NameQuestions::file, false, false, no_companions},
    {"xyz", "XYZ", "XYZ folder (map tiles)", "/", nullptr, make_xyz_folder, NameQuestions::file,
     false, false, no_companions},
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_nocase(std::string_view name, std::string_view ext) {
    // The name must be longer than the extension, so a bare ".mbtiles" or "/" matches nothing.
    if (name.size() <= ext.size()) return false;
    const std::string_view end = name.substr(name.size() - ext.size());
    for (size_t i = 0; i < ext.size(); ++i)
        if (lower(end[i]) != ext[i]) return false;
    return true;
}

}  // namespace

std::span<const SinkFormat> sink_formats() { return kSinkFormats; }

// Unlike the extension lookup this one is case-sensitive: "tiff" is found, "TIFF" is not.
const SinkFormat* sink_format(std::string_view name) {
    for (const SinkFormat& f : kSinkFormats)
        if (name == f.name) return &f;
    return nullptr;
}

const SinkFormat* tile_format_of_file(std::string_view file) {
    // Row formats are passed over, so "a.kap" gives nullptr even though the table has that
    // extension.
    for (const SinkFormat& f : kSinkFormats)
        if (f.tiles() && ends_with_nocase(file, f.extension)) return &f;
    return nullptr;
}

std::string tile_format_list() {
    std::string list;
    for (const SinkFormat& f : kSinkFormats) {
        if (!f.tiles() || f.folder()) continue;
        if (!list.empty()) list += ", ";
        list += std::string(f.title) + " (" + f.extension + ")";
    }
    return list;
}

// The output itself comes first, then any companions; a TIFF gives two names.
std::vector<std::string> output_files(const SinkFormat& format, const std::string& name) {
    std::vector<std::string> files{name};
    for (std::string& c : format.companions(name)) files.push_back(std::move(c));
    return files;
}

std::string several_output_name(const SinkFormat& format, const std::string& input,
                                const std::string& suffix) {
    if (!format.named_after_chart) return "";
    std::string name;
    // A failure to build the name also gives "", so callers cannot tell it from a format that is
    // asked for.
    return get_outfile_wsuffix(&name, input, suffix, format.extension) == 0 ? name : "";
}
