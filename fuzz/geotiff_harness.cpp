// Bytes as a GeoTIFF chart: opened as a file given on the command line (in
// a memfd, or with a world file beside it in a folder of its own that is
// gone before the rows are read), its layout and colour map, rows from the
// cache in order, then backwards past what the cache holds, its grid and
// outline, and its keys turned into a system text for a resolver that
// answers without running a program. A WKT made from the keys must stay
// well formed whatever names the file carries.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "bsb/geotiff_reader.h"
#include "datum/datum.h"
#include "fuzz/fuzz.h"
#include "gctp/gctp.h"

namespace {

// Work for one input, at most about: a file of a few hundred bytes may hold
// 2^31 pixels in tiles of one pixel that all read (as zeros where a tile
// has no bytes, as GDAL reads them). Row requests, strips or tiles decoded,
// and pixels decoded; a quarter of the requests go backwards.
constexpr long kMaxRowCalls = 1024;
constexpr long kMaxPiecesDecoded = 8192;
constexpr long kMaxPixelsDecoded = long{4} << 20;

// Far below the program's limits, so that a small input reaches each
// refusal and the row-at-a-time strips; libFuzzer's memory limit is 512 MB.
GeoTiffLimits harness_limits(size_t size) {
    GeoTiffLimits l;
    l.max_row_bytes = uint64_t{1} << 20;
    l.max_tile_bytes = uint64_t{1} << 20;
    l.max_tile_row_bytes = uint64_t{4} << 20;
    l.row_by_row_strip_bytes = size % 4 == 3 ? 512 : uint64_t{1} << 20;
    return l;
}

// A fault in the harness's own checks: a sanitizer-style report and abort.
[[noreturn]] void broken(const char* what, const std::string& text) {
    std::fprintf(stderr, "geotiff harness: %s: %s\n", what, text.c_str());
    std::abort();
}

// A WKT of ours: printable ASCII, brackets closed in order outside its
// quoted names, every name closed, every number finite.
void check_wkt(const std::string& text) {
    std::string open;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < 0x20 || c > 0x7e) broken("a control or non-ASCII byte in the WKT", text);
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == ',') {
            const size_t at = i + 1 + (i + 1 < text.size() && text[i + 1] == '-');
            for (const char* word : {"inf", "nan"})
                if (text.compare(at, 3, word) == 0) broken("a number that is not finite in the WKT", text);
        }
        if (c == '[') open.push_back(c);
        if (c == ']') {
            if (open.empty()) broken("a bracket closed that was not open in the WKT", text);
            open.pop_back();
        }
    }
    if (quoted || !open.empty()) broken("the WKT is not closed", text);
}

// Answers as vorenza-resolve would for a few EPSG codes and every WKT.
bool resolve_offline(const std::string& text, transform::System* system, std::string* name,
                     std::string* why) {
    *system = transform::System{};
    system->datum = DATUM_WGS84;
    if (text.rfind("EPSG:", 0) == 0) {
        const long code = std::strtol(text.c_str() + 5, nullptr, 10);
        if (code >= 4000 && code < 5000) {
            system->code = GEO;
            system->unit = DEGREE;
            *name = "EPSG " + std::to_string(code);
            return true;
        }
        if (code > 32600 && code <= 32660) {
            system->code = UTM;
            system->zone = code - 32600;
            system->unit = METER;
            *name = "WGS 84 / UTM zone " + std::to_string(code - 32600) + "N";
            return true;
        }
        *why = "Output system " + text + " is not known";
        return false;
    }
    check_wkt(text);
    const bool geographic = text.rfind("GEOGCRS[", 0) == 0;
    if (!geographic && text.rfind("PROJCRS[", 0) != 0) broken("a system text of no known kind", text);
    system->code = geographic ? GEO : TM;
    system->unit = geographic ? DEGREE : METER;
    *name = geographic ? "a geographic system" : "a projected system";
    return true;
}

// Bytes in a file the reader opens by name, removed when it goes.
class InputFile {
public:
    // The TIFF alone in a memfd; with a world file, both in a new folder.
    InputFile(std::string_view tiff, std::string_view world, bool has_world) {
        if (!has_world) {
            fd_ = memfd_create("geotiff", MFD_CLOEXEC);
            if (fd_ < 0 || !write_all(fd_, tiff)) return;
            path_ = "/proc/self/fd/" + std::to_string(fd_);
            return;
        }
        char dir[] = "/tmp/vorenza-fuzz-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        path_ = dir_ + "/chart.tif";
        world_ = dir_ + "/chart.tfw";
        if (!write_file(path_, tiff) || !write_file(world_, world)) path_.clear();
    }
    // The names go once the file is open: the reader keeps its own descriptor.
    void unlink_names() {
        if (dir_.empty()) return;
        ::unlink((dir_ + "/chart.tif").c_str());
        ::unlink(world_.c_str());
        ::rmdir(dir_.c_str());
        dir_.clear();
    }
    ~InputFile() {
        unlink_names();
        if (fd_ >= 0) ::close(fd_);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    const std::string& path() const { return path_; }

private:
    static bool write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }
    static bool write_file(const std::string& path, std::string_view bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }
    int fd_ = -1;
    std::string dir_, path_, world_;
};

// Where the bytes read go, so that the reads are not optimised away.
volatile unsigned rows_seen;

// What one request may decode, from the layout the reader describes:
// "tiles W x H", "strips of N rows" or "strips read a row at a time", each
// per plane with ", planes".
struct Chunk {
    long rows = 1;
    long pieces = 1;  // strips or tiles decoded for it
};

Chunk chunk_of(const GeoTiffRaster& raster) {
    const std::string layout = raster.layout();
    Chunk c;
    long across = 1;
    unsigned long w = 0, h = 0, n = 0;
    if (std::sscanf(layout.c_str(), "tiles %lu x %lu", &w, &h) == 2 && w > 0) {
        c.rows = static_cast<long>(h);
        across = (raster.width() + static_cast<long>(w) - 1) / static_cast<long>(w);
    } else if (std::sscanf(layout.c_str(), "strips of %lu rows", &n) == 1) {
        c.rows = static_cast<long>(n);
    }
    const bool planes = layout.find(", planes") != std::string::npos;
    c.pieces = across * (planes ? raster.bytes_per_pixel() : 1);
    return c;
}

void read_rows(GeoTiffRaster& raster, size_t size) {
    // One chunk kept (each decoded again when asked again), or a few.
    raster.set_cache_budget(size % 3 == 0 ? 0 : size_t{2} << 20);
    const int height = raster.height();
    const Chunk chunk = chunk_of(raster);
    const long calls = std::max(1L, std::min({kMaxRowCalls, static_cast<long>(height),
                                              kMaxPiecesDecoded / chunk.pieces,
                                              kMaxPixelsDecoded / (raster.width() * std::max(1L, chunk.rows))}));
    const long backward = calls / 4;
    const int step = static_cast<int>(std::max(1L, height / (calls - backward)));
    const size_t row_bytes = static_cast<size_t>(raster.width()) * raster.bytes_per_pixel();
    unsigned sum = 0;
    for (int row = 0; row < height; row += step) {
        // The whole row is there to be read: ASan sees a short one.
        if (const uint8_t* p = raster.row(row)) sum += p[0] + p[row_bytes - 1];
    }
    for (long k = 0, row = height - 1; k < backward && row >= 0; ++k, row -= 1 + row / 3)
        if (const uint8_t* p = raster.row(static_cast<int>(row))) sum += p[row_bytes / 2];
    raster.row(-1);
    raster.row(height);
    rows_seen = sum;
}

void place(const GeoTiffRaster& raster) {
    for (const auto& corner : raster.outline()) {
        double column = 0.0, row = 0.0;
        raster.grid().invert(corner[0], corner[1], &column, &row);
    }
    std::string text, why;
    if (geotiff_system_text(raster.keys(), resolve_offline, &text, &why) && text.rfind("EPSG:", 0) != 0)
        check_wkt(text);
    GeoTiffGeoreference placed;
    georeference_geotiff(raster, "", resolve_offline, &placed, &why);
    georeference_geotiff(raster, "EPSG:32633", resolve_offline, &placed, &why);
}

}  // namespace

int fuzz_geotiff_input(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t marker = bytes.find(kGeoTiffWorldMarker);
    const bool has_world = marker != std::string_view::npos;
    const std::string_view tiff = bytes.substr(0, marker);
    const std::string_view world =
        has_world ? bytes.substr(marker + std::strlen(kGeoTiffWorldMarker)) : std::string_view();
    InputFile file(tiff, world, has_world);
    if (file.path().empty()) return 0;
    std::string why;
    std::unique_ptr<GeoTiffRaster> raster = GeoTiffRaster::open(file.path(), &why, harness_limits(size));
    file.unlink_names();
    if (!raster) {
        if (why.empty() || why.find('\n') != std::string::npos) broken("a refusal that is not one line", why);
        return 0;
    }
    raster->layout();
    read_rows(*raster, size);
    if (!raster->error().empty() && raster->error().find('\n') != std::string::npos)
        broken("a row's error that is not one line", raster->error());
    place(*raster);
    return 0;
}

#ifdef VORENZA_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_geotiff_input(data, size);
}
#endif
