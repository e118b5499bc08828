// Helpers for the conversion tests: running the loop in-process on
// synthetic charts, reading outputs back, and asking GDAL about them.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "output/sample_chart.h"
#include "support/test_support.h"

namespace looptest {

using Bytes = std::vector<unsigned char>;

// One job with a UTM (WGS 84, metres) output, run through main_loop with
// its messages captured.
struct LoopRun {
    ProjInfo proj;
    JobOptions opts;
    ReprojJob job;
    ConversionHooks hooks = console_hooks();
    std::string out, err;

    explicit LoopRun(const std::string& format, long zone = 32) {
        proj.projcode = 1;
        proj.zone = zone;
        proj.units = 2;
        proj.datum = 12;
        proj.proj_name = "UTM";
        proj.datum_name = "WGS_84";
        proj.units_name = "meters";
        opts.format = format;
        opts.in = nullptr;
        job.proj = &proj;
        job.opts = &opts;
    }
    LoopRun(const LoopRun&) = delete;
    LoopRun& operator=(const LoopRun&) = delete;

    int run(const std::vector<std::string>& inputs, const std::string& outname = "",
            const std::string& suffix = "") {
        job.inputs = inputs;
        job.num_inputs = static_cast<int>(inputs.size());
        job.outname = outname;
        job.suffix = suffix;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = main_loop(&job, hooks);
        err = testing::internal::GetCapturedStderr();
        out = testing::internal::GetCapturedStdout();
        return status;
    }
};

inline std::string sample_chart(vt::TempDir& dir, const std::string& name,
                                const SampleChartSpec& layout = SampleChartSpec()) {
    std::string path = dir.file(name);
    EXPECT_EQ(write_sample_chart(path, layout), 0);
    return path;
}

struct Raster {
    int width = 0, height = 0;
    Bytes pixels;  // row after row
};

// The rows of a KAP chart as this program's reader decodes them.
inline Raster read_kap(const std::string& path, std::vector<std::string>* records = nullptr) {
    Raster r;
    BSBimage image;
    std::string err;
    Context context;
    context.diagnostics = [&err](Severity, const std::string& line) { err += line + "\n"; };
    int status = BSB_open(path, &image, context);
    EXPECT_EQ(status, 0) << path << ": " << err;
    if (status != 0) return r;
    r.width = image.width;
    r.height = image.height;
    Bytes row(static_cast<size_t>(r.width) + 1);
    for (int y = 0; y < r.height; ++y) {
        BSB_getrow(y, row.data(), &image);
        r.pixels.insert(r.pixels.end(), row.begin(), row.begin() + r.width);
    }
    if (records) *records = BSB_records(image);
    BSB_close(&image);
    return r;
}

inline Raster read_tiff(const std::string& path) {
    Raster r;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tif, nullptr) << path;
    if (!tif) return r;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    r.width = static_cast<int>(w);
    r.height = static_cast<int>(h);
    r.pixels.resize(static_cast<size_t>(w) * h);
    for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(tif, r.pixels.data() + static_cast<size_t>(y) * w, y, 0);
    TIFFClose(tif);
    return r;
}

inline Bytes file_bytes(const std::string& path) {
    std::string s = vt::read_file(path);
    return Bytes(s.begin(), s.end());
}

// A KAP stores a lone colour-0 pixel as the top colour index of its depth.
inline Bytes as_stored_in_kap(const Raster& raw, int depth) {
    Bytes out = raw.pixels;
    const unsigned char top = static_cast<unsigned char>((1 << depth) - 1);
    for (int y = 0; y < raw.height; ++y) {
        const unsigned char* row = raw.pixels.data() + static_cast<size_t>(y) * raw.width;
        for (int x = 0; x < raw.width; ++x) {
            bool lone = row[x] == 0 && (x == 0 || row[x - 1] != 0) &&
                        (x + 1 == raw.width || row[x + 1] != 0);
            if (lone) out[static_cast<size_t>(y) * raw.width + x] = top;
        }
    }
    return out;
}

inline uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Offset just past the header end marker and depth byte.
inline size_t header_size(const Bytes& kap) {
    for (size_t i = 0; i + 2 < kap.size(); ++i)
        if (kap[i] == 0x1A && kap[i + 1] == 0x00 && (i == 0 || kap[i - 1] == '\n')) return i + 3;
    return 0;
}

// Checks the row index of a KAP written by this program: one entry per row,
// each pointing at that row's number, and the pointer at the end.
inline void expect_row_index(const Bytes& kap, int rows) {
    ASSERT_GE(kap.size(), 4u);
    const size_t index = be32(kap, kap.size() - 4);
    ASSERT_EQ(index + 4u * rows + 4, kap.size()) << "index entries";
    size_t expect = header_size(kap);
    for (int r = 0; r < rows; ++r) {
        const size_t at = be32(kap, index + 4u * r);
        ASSERT_EQ(at, expect) << "row " << r;
        // row number r + 1, then the runs up to the end byte
        uint32_t number = 0;
        size_t p = at;
        do number = number * 128 + (kap.at(p) & 0x7F);
        while (kap.at(p++) & 0x80);
        ASSERT_EQ(number, static_cast<uint32_t>(r + 1));
        while (kap.at(p) != 0) {
            while (kap.at(p) & 0x80) ++p;
            ++p;
        }
        expect = p + 1;
    }
    EXPECT_EQ(expect, index) << "index follows the last row";
}

inline std::string record(const std::vector<std::string>& records, const std::string& key) {
    for (const std::string& r : records)
        if (r.compare(0, key.size(), key) == 0) return r;
    return "";
}

// --- GDAL as an independent reader -------------------------------------------

inline bool have_gdal() {
    static const bool found = std::system("gdalinfo --version >/dev/null 2>&1") == 0;
    return found;
}

struct GdalInfo {
    bool ok = false;
    std::string driver;
    int width = 0, height = 0;
    std::vector<std::array<int, 3>> colours;
    bool has_geotransform = false;
    double gt[6] = {};
};

inline GdalInfo gdal_info(const std::string& path) {
    GdalInfo g;
    vt::RunResult r = vt::run_program({"/usr/bin/gdalinfo", path});
    if (r.status != 0) return g;
    g.ok = true;
    std::istringstream in(r.out);
    std::string line;
    bool in_table = false;
    while (std::getline(in, line)) {
        if (line.rfind("Driver: ", 0) == 0) g.driver = line.substr(8, line.find('/') - 8);
        if (line.rfind("Size is ", 0) == 0) std::sscanf(line.c_str(), "Size is %d, %d", &g.width, &g.height);
        if (line.rfind("Origin = (", 0) == 0) {
            g.has_geotransform = std::sscanf(line.c_str(), "Origin = (%lf,%lf)", &g.gt[0], &g.gt[3]) == 2;
        }
        if (line.rfind("Pixel Size = (", 0) == 0) std::sscanf(line.c_str(), "Pixel Size = (%lf,%lf)", &g.gt[1], &g.gt[5]);
        if (line.find("Color Table") != std::string::npos) {
            in_table = true;
            continue;
        }
        if (in_table) {
            int i, red, green, blue, alpha;
            if (std::sscanf(line.c_str(), " %d: %d,%d,%d,%d", &i, &red, &green, &blue, &alpha) == 5 &&
                i == static_cast<int>(g.colours.size()))
                g.colours.push_back({red, green, blue});
            else
                in_table = false;
        }
    }
    return g;
}

// The pixels of a chart as GDAL reads them, through its raw ENVI output.
inline Bytes gdal_pixels(const std::string& path, vt::TempDir& dir) {
    std::string envi = dir.file("gdal.envi");
    vt::RunResult r = vt::run_program({"/usr/bin/gdal_translate", "-q", "-of", "ENVI", path, envi});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes b = file_bytes(envi);
    std::remove(envi.c_str());
    std::remove(dir.file("gdal.hdr").c_str());
    std::remove((envi + ".aux.xml").c_str());
    return b;
}

// What GDAL's chart reader gives for our raw pixels: the index minus 1 (0
// stays 0), with lone colour-0 pixels stored as the top index.
inline Bytes expected_gdal_pixels(const Raster& raw, int depth) {
    Bytes b = as_stored_in_kap(raw, depth);
    for (unsigned char& v : b) v = v ? static_cast<unsigned char>(v - 1) : 0;
    return b;
}

// The palette entries 1..n of a chart's RGB records, as GDAL lists them:
// up to the highest index, an index without a record black, index 0 left
// out.
inline std::vector<std::array<int, 3>> rgb_records(const std::vector<std::string>& records) {
    std::map<int, std::array<int, 3>> by_index;
    for (const std::string& r : records) {
        int i, red, green, blue;
        if (std::sscanf(r.c_str(), "RGB/%d,%d,%d,%d", &i, &red, &green, &blue) == 4)
            by_index[i] = {red, green, blue};
    }
    std::vector<std::array<int, 3>> out;
    const int last = by_index.empty() ? 0 : by_index.rbegin()->first;
    for (int i = 1; i <= last; ++i)
        out.push_back(by_index.count(i) ? by_index[i] : std::array<int, 3>{0, 0, 0});
    return out;
}

}  // namespace looptest
