// Opening charts and decoding their rows: the decoder's rules at every
// depth, index groups (OST), the palette, and the three ways rows are read.
#include <gtest/gtest.h>

#include <numeric>

#include "bsb/bsb.h"
#include "bsb/chart_fixture.h"
#include "bsb/kap_builder.h"

namespace {

using kaptest::KapBuilder;
using kaptest::OpenedChart;
using kaptest::cached_row;
using kaptest::stored_row;
using Pixels = std::vector<uint8_t>;

// The list holds ints so that values from 0x80 up can be written without casts, and bytes are
// pushed one at a time so that a 0x00 in the middle stays part of the string instead of ending it.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// A chart of `height` rows of `width` pixels, with the given coded rows.
KapBuilder raw_chart(int width, const std::vector<std::string>& coded, int depth) {
    // The one placeholder row gives the header, palette and depth byte; its coded form is thrown
    // away when rows is replaced below.
    KapBuilder b = KapBuilder::chart({Pixels(width, 1)}, depth);
    // RA has to give the real row count, which chart() could not know from its single placeholder
    // row. set_record replaces the BSB record in place, so the order of the records stays the
    // same.
    b.set_record("BSB", "BSB/NA=x,RA=" + std::to_string(width) + "," + std::to_string(coded.size()));
    b.rows = coded;
    return b;
}

TEST(Decoder, CodedRowRules) {
    struct Case {
        const char* what;
        int depth, width;
        std::string coded;
        // 9 is not a colour in any of the coded runs below, so a 9 in the result marks a pixel the
        // decoder left alone.
        Pixels expected;  // row decoded into a buffer filled with 9
    };
    // At depth 4 a run byte has 4 colour bits above 3 count bits, and the count is stored less 1:
    // 0x12 is colour 2 with 2 + 1 = 3 pixels. A set top bit means 7 more count bits follow: 0x9F
    // 0x7F is colour 3 with 7 * 128 + 127 + 1 = 1024 pixels, cut to the row's width, so the run
    // 0x11 after it adds nothing. At depth 7 the first byte has no count bits left, so 0x85 0x09
    // is colour 5 with 9 + 1 = 10 pixels.
    const Case cases[] = {
        {"ten pixels of colour 5 at depth 7", 7, 10, bytes({0x01, 0x85, 0x09, 0x00}),
         Pixels(10, 5)},
        {"single run byte at depth 4", 4, 3, bytes({0x01, 0x12, 0x00}), Pixels(3, 2)},
        {"row number in three bytes", 4, 3, bytes({0x80, 0x80, 0x01, 0x12, 0x00}), Pixels(3, 2)},
        {"run longer than the row", 4, 4, bytes({0x01, 0x9F, 0x7F, 0x11, 0x00}), Pixels(4, 3)},
        {"run count beyond any int", 4, 4,
         bytes({0x01, 0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}), Pixels(4, 3)},
        {"row shorter than the width keeps the buffer", 4, 5, bytes({0x01, 0x11, 0x00}),
         Pixels({2, 2, 9, 9, 9})},
        {"end byte right after the number", 4, 3, bytes({0x01, 0x00}), Pixels(3, 9)},
        {"row number longer than any row", 4, 3, bytes({0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 0x12, 0x00}),
         Pixels(3, 9)},
    };
    for (const Case& c : cases) {
        OpenedChart chart(raw_chart(c.width, {c.coded}, c.depth).build());
        ASSERT_EQ(chart.status, 0) << c.what << chart.err;
        EXPECT_EQ(stored_row(BSB_getnormalrow, 0, &chart.image, 9), c.expected) << c.what;
    }
}

// Runs of one byte (largest and smallest count), two and three bytes, and
// colour 0 and the highest colour, at each depth.
TEST(Decoder, RunsAtEveryDepth) {
    for (int depth = 1; depth <= 7; ++depth) {
        SCOPED_TRACE(depth);
        const int top = (1 << depth) - 1;
        // The longest run that fits one byte, since 7 - depth bits hold the count less 1: 8 pixels
        // at depth 4, and a single pixel at depth 7.
        const uint64_t one_byte = uint64_t{1} << (7 - depth);
        // Colour 0 gets at least two pixels in each run, because a lone pixel of colour 0 would
        // code as 0x00, the same as the end byte. At depth 4 the counts are 1, 8, 9, 1025, 2 and
        // 3. At depth 1 the first two runs share colour 1 and code_row joins them into one of 65
        // pixels.
        const std::vector<std::pair<int, uint64_t>> runs = {
            {top, 1}, {1 % (top + 1), one_byte}, {0, one_byte + 1}, {top, (one_byte << 7) + 1},
            {0, 2}, {top, 3}};
        // Checks the builder itself: one pixel more than two bytes can hold has to spill into a
        // third, or the rows below would not cover three-byte runs.
        EXPECT_EQ(kaptest::code_run(top, (one_byte << 7) + 1, depth).size(), 3u);
        Pixels row;
        for (auto [colour, count] : runs) row.insert(row.end(), count, static_cast<uint8_t>(colour));
        // The reversed row puts the same runs in the opposite order, so the two rows differ and a
        // reader that returns the wrong row is caught.
        Pixels second(row.rbegin(), row.rend());
        OpenedChart chart(KapBuilder::chart({row, second}, depth).build());
        ASSERT_EQ(chart.status, 0) << chart.err;
        EXPECT_EQ(chart.hdr().mode, depth);
        EXPECT_EQ(stored_row(BSB_getnormalrow, 0, &chart.image), row);
        EXPECT_EQ(stored_row(BSB_getnormalrow, 1, &chart.image), second);
        EXPECT_EQ(stored_row(BSB_get_preread_row, 1, &chart.image), second);
    }
}

// Colours go from 1 to 15 in runs of up to three pixels, so 0 does not occur and the values fit
// depth 4. Each row shifts the colours by 7 modulo 15, which makes neighbouring rows differ and a
// pattern come back after 15 rows.
std::vector<Pixels> sample_rows(int height, int width) {
    std::vector<Pixels> rows(height, Pixels(width));
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) rows[r][c] = static_cast<uint8_t>(1 + (r * 7 + c / 3) % 15);
    return rows;
}

TEST(Decoder, RowNumbersOfTwoBytes) {
    auto rows = sample_rows(300, 9);
    OpenedChart chart(KapBuilder::chart(rows, 4).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    // The file numbers rows from 1, so index 126 is row 127, the last with a one-byte number, and
    // index 127 is row 128, coded 0x81 0x00. That second byte is part of the number and must not
    // be taken for the end of the row.
    for (int r : {0, 126, 127, 128, 129, 299})
        EXPECT_EQ(stored_row(BSB_getnormalrow, r, &chart.image), rows[r]) << r;
}

// All three readers on the same chart: from the file, decoded in memory and
// coded in memory.
class ReadersTest : public testing::TestWithParam<int> {};

TEST_P(ReadersTest, EveryRowInAnyOrder) {
    const int ost = GetParam();
    auto rows = sample_rows(11, 40);
    KapBuilder b = KapBuilder::chart(rows, 4);
    // The builder's ost decides how many index entries are written, while the OST record tells the
    // reader how many rows each entry covers; the two have to agree.
    b.ost = ost;
    b.set_record("OST", "OST/" + std::to_string(ost));
    OpenedChart chart(b.build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(chart.hdr().ost, ost);
    // The order jumps between groups and also walks backwards inside them (5, 4, 3), so a reader
    // can't pass by relying on the position where the last row ended.
    const int order[] = {10, 0, 5, 4, 3, 9, 1, 2, 8, 7, 6};
    for (int r : order) EXPECT_EQ(stored_row(BSB_getnormalrow, r, &chart.image), rows[r]) << r;
    for (int r : order) EXPECT_EQ(stored_row(BSB_get_preread_row, r, &chart.image), rows[r]) << r;
    kaptest::ImageRows source(chart.image);
    RowCache cache(source);
    for (int r : order) EXPECT_EQ(cached_row(r, cache, &chart.image), rows[r]) << r;

    // Dropping the decoded raster first makes the next preread call load again, this time with
    // compressed set, so the same rows are now decoded from the coded bytes.
    BSB_free_image(&chart.image);
    EXPECT_EQ(chart.hdr().image_loaded, 0);
    chart.hdr().compressed = 1;
    for (int r : order) EXPECT_EQ(stored_row(BSB_get_preread_row, r, &chart.image), rows[r]) << r;
    // What is held in memory is the whole file, header and index included, not just the coded
    // rows.
    EXPECT_EQ(chart.hdr().image_bytes.size(), vt::read_file(chart.path).size());
}

// With 11 rows these values give one entry per row (1), a short last group (3 and 4), one group
// that is exactly full (11) and one that is longer than the chart (20).
INSTANTIATE_TEST_SUITE_P(Ost, ReadersTest, testing::Values(1, 3, 4, 11, 20));

// The conversion's row cache keeps a band of rows: a band that moves down,
// one wider than the first room (rows dropped and decoded again, the room
// growing), and going back up all give the rows as stored.
TEST(CachedRow, BandsOfEveryWidthAndDirection) {
    const int height = 1500;
    auto rows = sample_rows(height, 9);
    KapBuilder b = KapBuilder::chart(rows, 4);
    b.ost = 3;
    b.set_record("OST", "OST/3");
    OpenedChart chart(b.build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    std::vector<int> order;
    for (int r = 0; r < height; ++r) order.push_back(r);           // down, one at a time
    // Each step asks for the top, middle and bottom of the band, such as 0, 350, 700 and then 7,
    // 357, 707, so 701 rows must be held at once if none is to be decoded again.
    for (int r = 0; r + 700 < height; r += 7)                      // a 700-row band
        for (int k : {0, 350, 700}) order.push_back(r + k);
    // Starting at 1499 and going up by 3, each request lands on the last row of its index group:
    // row 1499 belongs to the group that begins at 1497.
    for (int r = height - 1; r >= 0; r -= 3) order.push_back(r);  // back up
    kaptest::ImageRows source(chart.image);
    RowCache cache(source);
    // An ASSERT stops at the first wrong row, which keeps one fault from filling the log with
    // thousands of failures.
    for (int r : order) ASSERT_EQ(cached_row(r, cache, &chart.image), rows[r]) << r;
    EXPECT_EQ(cache.get(-1), nullptr);
    EXPECT_EQ(cache.get(height), nullptr);
    EXPECT_EQ(chart.hdr().image_loaded, 0) << "the whole raster was decoded";
}

TEST(Decoder, MissingOstMeansOneRowPerEntry) {
    auto rows = sample_rows(3, 5);
    KapBuilder b = KapBuilder::chart(rows, 4);
    // The builder's own ost is still 1, so the index holds an entry for each row and matches the
    // value the reader is expected to fall back on.
    b.drop_record("OST");
    OpenedChart chart(b.build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(chart.hdr().ost, 1);
    EXPECT_EQ(stored_row(BSB_getnormalrow, 2, &chart.image), rows[2]);
}

// The end of the data inside a row ends the row: from coded memory the data
// ends where the bytes end.
TEST(Decoder, EndOfDataInsideARow) {
    struct Case {
        const char* what;
        std::string coded;
        Pixels expected;
    };
    // A cut-off run is dropped whole: 0xA0 gives colour 4 but promises more count bits, so nothing
    // of colour 4 is drawn and pixels 2 to 5 keep the 9. In the second case both runs are
    // complete, 0x11 and 0x21 being two pixels each of colours 2 and 4, and only the end byte is
    // absent.
    const Case cases[] = {
        {"inside the row number", bytes({0x81}), Pixels(6, 9)},
        {"after two runs", bytes({0x01, 0x11, 0x21}), Pixels({2, 2, 4, 4, 9, 9})},
        {"inside a run's count", bytes({0x01, 0x11, 0xA0}), Pixels({2, 2, 9, 9, 9, 9})},
    };
    for (const Case& c : cases) {
        // This well-formed row just lets the chart open; its bytes are replaced below by the
        // truncated ones.
        OpenedChart chart(raw_chart(6, {bytes({0x01, 0x15, 0x00})}, 4).build());
        ASSERT_EQ(chart.status, 0) << chart.err;
        KapHeader& h = chart.hdr();
        h.image_bytes.assign(c.coded.begin(), c.coded.end());
        // The replaced bytes hold nothing but the row, so it starts at offset 0. The flags that
        // follow mark the coded image as already loaded.
        h.row_starts = {0};
        h.image_loaded = 1;
        h.compressed = 1;
        EXPECT_EQ(stored_row(get_compressed_row, 0, &chart.image, 9), c.expected) << c.what;
    }
}

TEST(Open, RecordsAndValuesOfAPlainChart) {
    auto rows = sample_rows(3, 5);
    KapBuilder b = KapBuilder::chart(rows, 4);
    b.set_record("VER", "VER/3.07");
    OpenedChart chart(b.build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(chart.err, "");
    EXPECT_EQ(chart.out, "");
    KapHeader& h = chart.hdr();
    EXPECT_FLOAT_EQ(h.version, 3.07f);
    EXPECT_EQ(h.mode, 4);
    // The four colour bits sit just below the top bit, which marks continuation: 0x0F << 3 is
    // 0x78.
    EXPECT_EQ(h.color_mask, 0x78);
    EXPECT_EQ(chart.image.width, 5);
    EXPECT_EQ(chart.image.height, 3);
    EXPECT_EQ(chart.image.grid.raw_width, 5);
    EXPECT_EQ(chart.image.grid.raw_height, 3);
    EXPECT_EQ(chart.image.grid.skewed, 0);
    EXPECT_EQ(h.lines[0], "VER/3.07\r\n");
    const std::string text = vt::read_file(chart.path);
    // The file ends with a four-byte entry for each row and then the four-byte index pointer, so
    // for three rows the index starts 16 bytes before the end.
    EXPECT_EQ(static_cast<size_t>(h.index_offset), text.size() - 4 - 4 * rows.size());
}

TEST(Open, ColourMaskAndDepthByteWithoutIfm) {
    const unsigned char masks[] = {0x40, 0x60, 0x70, 0x78, 0x7C, 0x7E, 0x7F};
    for (int depth = 1; depth <= 7; ++depth) {
        KapBuilder b = KapBuilder::chart({{1, 1}}, depth);
        // Without IFM the depth has to come from the byte that follows the 0x1A 0x00 marker.
        b.drop_record("IFM");
        OpenedChart chart(b.build());
        ASSERT_EQ(chart.status, 0) << chart.err;
        EXPECT_EQ(chart.hdr().mode, depth);
        EXPECT_EQ(chart.hdr().color_mask, masks[depth - 1]);
    }
}

TEST(Palette, PaddedWithRedUpToTheDepth) {
    KapBuilder b = KapBuilder::chart({{1, 1}}, 7);
    // Cuts the builder's own 127 palette records and keeps the base ones, so the 100 added next
    // are the whole palette.
    b.records.resize(KapBuilder::kBaseRecords);
    for (int i = 1; i <= 100; ++i)
        b.records.push_back("RGB/" + std::to_string(i) + "," + std::to_string(i) + ",20,30");
    OpenedChart chart(b.build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    const BSBimage& im = chart.image;
    // 100 records and 27 padding entries make 127, and index 0, which is white here without a
    // record, brings the count to 128.
    EXPECT_EQ(im.ncolors, 128);
    EXPECT_EQ(im.color_min, 1);
    EXPECT_EQ(im.color_max, 127);
    // The tables have 2^depth + 1 slots, 129 at depth 7, leaving room for the extra index 2^depth.
    ASSERT_EQ(im.red.size(), 129u);
    EXPECT_EQ(std::vector<int>({im.red[0], im.green[0], im.blue[0]}), std::vector<int>({255, 255, 255}));
    EXPECT_EQ(std::vector<int>({im.red[100], im.green[100], im.blue[100]}), std::vector<int>({100, 20, 30}));
    for (int i = 101; i <= 127; ++i)
        EXPECT_EQ(std::vector<int>({im.red[i], im.green[i], im.blue[i]}), std::vector<int>({255, 0, 0})) << i;
    // Padding entries are also added to the header lines as RGB records with CR LF, so the lines
    // agree with the colour tables.
    const auto& lines = chart.hdr().lines;
    ASSERT_EQ(lines.size(), KapBuilder::kBaseRecords + 100u + 27u);
    EXPECT_EQ(lines[KapBuilder::kBaseRecords + 100], "RGB/101,255,0,0\r\n");
    EXPECT_EQ(lines.back(), "RGB/127,255,0,0\r\n");
}

TEST(Palette, EdgeCases) {
    struct Case {
        const char* what;
        int depth;
        std::vector<std::string> rgb;
        int ncolors, color_min, color_max;
    };
    // The count is the accepted records, plus padding from the highest accepted index up to
    // 2^depth - 1, plus 1. In the second case only index 3 is accepted, 4 to 15 add 12, and the
    // count is 1 + 12 + 1 = 14. Padding does not fill gaps below the highest index, as the case
    // with 1 and 4 shows, and it does not lower color_min, which stays at 200 when no record sets
    // it.
    const Case cases[] = {
        {"no RGB record", 3, {}, 8, 200, 7},
        {"indices out of range are left out", 4,
         {"RGB/-1,1,1,1", "RGB/17,1,1,1", "RGB/99999,1,1,1", "RGB/3,1,1,1"}, 14, 3, 15},
        {"the extra entry 2^d is kept", 2, {"RGB/1,1,1,1", "RGB/4,1,1,1"}, 3, 1, 4},
        {"records short of four values are left out", 2, {"RGB/1,1,1", "RGB/2,5,5,5"}, 3, 2, 3},
        {"depth 1", 1, {}, 2, 200, 1},
    };
    for (const Case& c : cases) {
        KapBuilder b = KapBuilder::chart({{1, 1}}, c.depth);
        b.records.resize(KapBuilder::kBaseRecords);
        for (const auto& r : c.rgb) b.records.push_back(r);
        OpenedChart chart(b.build());
        ASSERT_EQ(chart.status, 0) << c.what << chart.err;
        EXPECT_EQ(chart.image.ncolors, c.ncolors) << c.what;
        EXPECT_EQ(chart.image.color_min, c.color_min) << c.what;
        EXPECT_EQ(chart.image.color_max, c.color_max) << c.what;
        EXPECT_EQ(chart.image.red.size(), (1u << c.depth) + 1) << c.what;
    }
}

TEST(PrereadRow, RowsComeFromMemoryWithoutCopies) {
    auto rows = sample_rows(4, 6);
    OpenedChart chart(KapBuilder::chart(rows, 4).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    std::vector<unsigned char> buf(7);
    unsigned char* p = BSB_get_preread_row(2, buf.data(), &chart.image);
    // Takes the messages and empties the log, so the last check in this test sees just what later
    // calls print. A moved-from string has no specified content, hence the explicit clear.
    std::string err = std::move(chart.read);
    chart.read.clear();
    EXPECT_EQ(err,
              "allocating space for whole image\n"
              "Space for whole image allocated, starting read.\n"
              "Image read.\n");
    KapHeader& h = chart.hdr();
    ASSERT_EQ(h.image_loaded, 1);
    // The row returned points into the held raster and buf is not used, so callers must read
    // through the returned pointer rather than their own buffer.
    EXPECT_EQ(p, h.image_rows[2]);
    EXPECT_EQ(Pixels(p, p + 6), rows[2]);
    EXPECT_EQ(BSB_get_preread_row(-1, buf.data(), &chart.image), nullptr);
    EXPECT_EQ(BSB_get_preread_row(4, buf.data(), &chart.image), nullptr);
    // Once held, the raster is not read again.
    BSB_get_preread_row(0, buf.data(), &chart.image);
    EXPECT_EQ(chart.read, "");
}

TEST(PrereadRow, CompressedReadMessages) {
    OpenedChart chart(KapBuilder::chart(sample_rows(2, 3), 4).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    chart.hdr().compressed = 1;
    std::vector<unsigned char> buf(4);
    // In compressed mode there is no decoded raster to point into; the row is decoded into the
    // caller's buffer and that address comes back.
    EXPECT_EQ(BSB_get_preread_row(1, buf.data(), &chart.image), buf.data());
    std::string err = chart.read;
    const size_t length = vt::read_file(chart.path).size();
    EXPECT_EQ(err, "\nreading compressed image\nallocating " + std::to_string(length) +
                       " bytes for whole image\nSpace for whole image allocated, starting read.\n"
                       "Image read.\n");
}

TEST(PrereadRow, AfterAFailedWholeReadRowsComeFromTheFile) {
    auto rows = sample_rows(3, 4);
    OpenedChart chart(KapBuilder::chart(rows, 4).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    // Setting the flag by hand puts the chart in the state after a failed load. The empty log
    // below shows that the load is not tried again for each row.
    chart.hdr().preread_failed = 1;
    std::vector<unsigned char> buf(5);
    EXPECT_EQ(BSB_get_preread_row(1, buf.data(), &chart.image), buf.data());
    EXPECT_EQ(chart.read, "");
    EXPECT_EQ(Pixels(buf.begin(), buf.begin() + 4), rows[1]);
    EXPECT_EQ(chart.hdr().image_loaded, 0);
}

TEST(GetRow, UnskewedRowsAndRowsOutsideTheChart) {
    auto rows = sample_rows(3, 4);
    OpenedChart chart(KapBuilder::chart(rows, 4).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    std::vector<unsigned char> buf(4);
    ASSERT_EQ(BSB_getrow(2, buf.data(), &chart.image), 0);
    EXPECT_EQ(Pixels(buf.begin(), buf.end()), rows[2]);
    // BSB_getrow reports a row outside the chart with -1, while BSB_getnormalrow, which returns a
    // pointer, reports it with null.
    EXPECT_EQ(BSB_getrow(3, buf.data(), &chart.image), -1);
    EXPECT_EQ(BSB_getrow(-1, buf.data(), &chart.image), -1);
    EXPECT_EQ(BSB_getnormalrow(3, buf.data(), &chart.image), nullptr);
}

TEST(Close, ReleasesAndToleratesRepeats) {
    OpenedChart chart(KapBuilder::chart(sample_rows(2, 2), 4).build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(BSB_close(&chart.image), 0);
    // The null hdr marks the handle as closed: a second close still returns 0, and the row readers
    // below fail cleanly on it.
    EXPECT_EQ(chart.image.hdr, nullptr);
    EXPECT_TRUE(chart.image.red.empty());
    EXPECT_EQ(BSB_close(&chart.image), 0);
    EXPECT_EQ(BSB_close(nullptr), 0);
    std::vector<unsigned char> buf(3);
    EXPECT_EQ(BSB_getrow(0, buf.data(), &chart.image), -1);
    EXPECT_EQ(BSB_get_preread_row(0, buf.data(), &chart.image), nullptr);
}

TEST(Open, SameHandleReusedForAnotherChart) {
    vt::TempDir dir;
    vt::write_file(dir.file("a.kap"), KapBuilder::chart(sample_rows(2, 3), 4).build());
    vt::write_file(dir.file("b.kap"), KapBuilder::chart(sample_rows(5, 7), 3).build());
    BSBimage image;
    ASSERT_EQ(BSB_open(dir.file("a.kap"), &image, Context{}), 0);
    BSB_close(&image);
    ASSERT_EQ(BSB_open(dir.file("b.kap"), &image, Context{}), 0);
    EXPECT_EQ(image.width, 7);
    // 2^3 + 1 slots for the second chart's depth; tables kept from the first chart, at depth 4,
    // would have 17.
    EXPECT_EQ(image.red.size(), 9u);
    BSB_close(&image);
}

}  // namespace
