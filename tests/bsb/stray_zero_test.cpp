// A stray 0 byte among a row's runs: GDAL reads such a chart exactly as the
// same chart without the byte, and so must we, by every way rows are read,
// whether the row index still points at the later rows, is off by the
// bytes added, or is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bsb/bsb.h"
#include "bsb/chart_fixture.h"
#include "bsb/kap_builder.h"
#include "support/test_support.h"

namespace {

using kaptest::KapBuilder;
using kaptest::OpenedChart;
using Pixels = std::vector<uint8_t>;

// Big enough for GDAL to take the file for a chart; runs of five pixels.
constexpr int kWidth = 120, kHeight = 24, kDepth = 4;
constexpr size_t kRow = 9;  // row 10

std::vector<Pixels> chart_pixels() {
    std::vector<Pixels> rows(kHeight, Pixels(kWidth));
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            rows[static_cast<size_t>(r)][static_cast<size_t>(c)] =
                static_cast<uint8_t>(1 + (c / 5 + r) % 7);
    // Row 10's eleventh run codes as 0x0B: the number row 11 starts with.
    for (int c = 50; c < 54; ++c) rows[kRow][static_cast<size_t>(c)] = 1;
    return rows;
}

// The coded row with `zeros` 0 bytes put after the first `runs` runs.
std::string with_stray_zeros(const Pixels& row, uint32_t number, size_t runs, int zeros) {
    const std::string whole = kaptest::code_row(number, row, kDepth);
    size_t at = kaptest::code_row_number(number).size();
    for (size_t i = 0, done = 0; done < runs && i < row.size(); ++done) {
        size_t j = i;
        while (j < row.size() && row[j] == row[i]) ++j;
        at += kaptest::code_run(row[i], j - i, kDepth).size();
        i = j;
    }
    return whole.substr(0, at) + std::string(static_cast<size_t>(zeros), '\0') + whole.substr(at);
}

struct Case {
    const char* what;
    size_t row;    // the row given the zeros
    size_t runs;   // runs before them
    int zeros;
    enum Index { as_before, right, none } index;
};

// The chart's bytes for a case; index entries "as before" are those of the
// chart without the zeros, off by them for every later row.
std::string chart_for(const Case& c) {
    const std::vector<Pixels> pixels = chart_pixels();
    KapBuilder clean = KapBuilder::chart(pixels, kDepth);
    KapBuilder b = clean;
    b.rows[c.row] = with_stray_zeros(pixels[c.row], static_cast<uint32_t>(c.row + 1), c.runs, c.zeros);
    if (c.index == Case::as_before)
        for (size_t r = 0; r < clean.rows.size(); ++r) b.entries[r] = clean.row_offset(r);
    if (c.index == Case::none) b.index = false;
    return b.build();
}

const Case kCases[] = {
    {"a 0 in row 10, later index entries one byte off", kRow, 3, 1, Case::as_before},
    {"a 0 in row 10, the index right", kRow, 3, 1, Case::right},
    {"a 0 in row 10, no index", kRow, 3, 1, Case::none},
    {"two 0s in row 10, later entries two bytes off", kRow, 3, 2, Case::as_before},
    {"a 0 before a run that reads as row 11, entries off", kRow, 10, 1, Case::as_before},
    {"a 0 right after the row number", kRow, 0, 1, Case::right},
    {"a 0 in the last row", kHeight - 1, 5, 1, Case::right},
    {"a 0 in the last row, no index", kHeight - 1, 5, 1, Case::none},
};

bool have_gdal() {
    static const bool found = std::system("gdal_translate --version >/dev/null 2>&1") == 0;
    return found;
}

TEST(StrayZero, RowsReadAsWithoutTheByte) {
    const std::vector<Pixels> expected = chart_pixels();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        OpenedChart chart(chart_for(c));
        ASSERT_EQ(chart.status, 0) << chart.err;
        EXPECT_EQ(chart.hdr().cut_note, "");
        EXPECT_EQ(chart.hdr().rows_whole, kHeight);
        {
            kaptest::ImageRows source(chart.image);
            RowCache cache(source);
            for (int r = 0; r < kHeight; ++r) {
                const Pixels& want = expected[static_cast<size_t>(r)];
                EXPECT_EQ(kaptest::stored_row(BSB_getnormalrow, r, &chart.image), want) << "row " << r;
                EXPECT_EQ(kaptest::cached_row(r, cache, &chart.image), want) << "row " << r;
            }
        }
        // The whole raster decoded, then the coded file held in memory.
        for (int compressed : {0, 1}) {
            BSB_free_image(&chart.image);
            chart.hdr().compressed = compressed;
            for (int r = 0; r < kHeight; ++r)
                EXPECT_EQ(kaptest::stored_row(BSB_get_preread_row, r, &chart.image),
                          expected[static_cast<size_t>(r)])
                    << "row " << r << (compressed ? " from the coded file" : " of the whole raster");
        }
    }
}

TEST(StrayZero, PixelsAsGdalReadsThem) {
    if (!have_gdal()) GTEST_SKIP() << "gdal-bin not installed";
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        vt::TempDir dir;
        const std::string path = dir.file("chart.kap"), envi = dir.file("chart.envi");
        vt::write_file(path, chart_for(c));
        const vt::RunResult r =
            vt::run_program({"/usr/bin/gdal_translate", "-q", "-of", "ENVI", path, envi});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string gdal = vt::read_file(envi);
        ASSERT_EQ(gdal.size(), static_cast<size_t>(kWidth) * kHeight);
        OpenedChart chart(vt::read_file(path));
        ASSERT_EQ(chart.status, 0) << chart.err;
        for (int row = 0; row < kHeight; ++row) {
            const Pixels ours = kaptest::stored_row(BSB_getnormalrow, row, &chart.image);
            // GDAL gives each index less 1.
            Pixels theirs(gdal.begin() + row * kWidth, gdal.begin() + (row + 1) * kWidth);
            for (uint8_t& v : theirs) ++v;
            EXPECT_EQ(ours, theirs) << "row " << row;
        }
    }
}

}  // namespace
