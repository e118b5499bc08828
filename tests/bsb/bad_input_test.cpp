// Broken charts: each is refused with a message and leaves no header behind,
// or, where the damage is readable, opens and reads without leaving the file:
// a missing or damaged row index is rebuilt from the rows, and of a file cut
// short the rows it holds whole are read.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "bsb/bsb.h"
#include "support/said.h"
#include "bsb/chart_fixture.h"
#include "bsb/kap_builder.h"
#include "support/test_support.h"

namespace {

using kaptest::KapBuilder;
using kaptest::OpenedChart;
using Pixels = std::vector<uint8_t>;

// Builds the sound chart that the cases below damage: six rows of six pixels. RefusedTest,
// RowIndexRebuiltFromTheRows, the cut tests and CutsAndFlipsNeverLeaveTheFile all start from it,
// and good_rows repeats its pixels by hand, so a change here has to be made there too.
KapBuilder good_chart() {
    std::vector<Pixels> rows;
    // The third pixel is r + 2, so the rows run from 1 1 2 3 3 3 to 1 1 7 3 3 3. No two rows are
    // alike, and a reader that returns a neighbour's row fails the comparison.
    for (int r = 0; r < 6; ++r) rows.push_back(Pixels({1, 1, static_cast<uint8_t>(r + 2), 3, 3, 3}));
    return KapBuilder::chart(rows, 4);
}

// One refused chart. make is a function, so the bytes are built when the test runs and not while
// the table is set up. A plain string given for err becomes a matcher for equality, so the whole
// text has to agree, the newline at its end included.
struct Refusal {
    const char* what;
    std::function<std::string()> make;
    testing::Matcher<std::string> err;  // what standard error must hold
    const char* out;  // what standard output must hold
};

// GoogleTest finds this by the argument's namespace and prints the label for a failing case;
// without it the message would show a dump of the struct's bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class RefusedTest : public testing::TestWithParam<Refusal> {};

// The OpenedChart constructor does the opening, so the lines here just check what it left. Its
// destructor hands the image to BSB_close after a refusal too, which makes every case also a test
// of closing an image without a header.
TEST_P(RefusedTest, FailsWithItsMessageAndNoHeader) {
    const Refusal& c = GetParam();
    OpenedChart chart(c.make());
    EXPECT_EQ(chart.status, -1);
    EXPECT_EQ(chart.image.hdr, nullptr);
    EXPECT_THAT(chart.err, c.err);
    EXPECT_EQ(chart.out, c.out);
}

// Applies one change to a fresh good_chart and builds the file after it, so cases cannot affect
// one another and what the builder derives from the records and rows takes the change into
// account.
std::string with(std::function<void(KapBuilder&)> change) {
    KapBuilder b = good_chart();
    change(b);
    return b.build();
}

// The message quotes the field's value as the record has it: ra("-6,6") expects "... the RA field
// of the BSB record (-6,6) gives no raster size".
std::string ra(const char* value) {
    return "Error: (BSB_open) the RA field of the BSB record (" + std::string(value) +
           ") gives no raster size\n";
}

// The label becomes part of the test's name, so two labels must still differ once their spaces and
// signs are replaced by underscores.
const Refusal kRefusals[] = {
    {"empty file", [] { return std::string(); }, "Error: (BSB_open) no header records\n", ""},
    {"header without 0x1A", [] { return with([](KapBuilder& b) { b.end_marker = false; }); },
     "Error: (BSB_open) header end marker (0x1A) not found\n", ""},
    {"cut inside the header",
     [] { return good_chart().build().substr(0, 40); },
     "Error: (BSB_open) header end marker (0x1A) not found\n", ""},
    {"cut before the depth byte",
     [] {
         // The end marker is followed by one more byte and then by the depth byte. Position + 2
         // keeps the marker and the byte after it and leaves the depth byte off.
         std::string s = good_chart().build();
         return s.substr(0, s.find('\x1a') + 2);
     },
     "Error: (BSB_open) file ends before its raster data\n", ""},
    {"IFM 8", [] { return with([](KapBuilder& b) { b.set_record("IFM", "IFM/8"); }); },
     "Can't get color mode for BSB file: the IFM record gives 8, not 1 to 7\n", ""},
    {"IFM 0", [] { return with([](KapBuilder& b) { b.set_record("IFM", "IFM/0"); }); },
     "Can't get color mode for BSB file: the IFM record gives 0, not 1 to 7\n", ""},
    {"no IFM and depth byte 9",
     [] {
         // With the IFM record gone the reader turns to the depth byte: the message expected here
         // names that byte, where the two IFM cases above name the record.
         return with([](KapBuilder& b) {
             b.drop_record("IFM");
             b.depth_byte = 9;
         });
     },
     "Can't get color mode for BSB file: its depth byte is 9, not 1 to 7\n", ""},
    {"OST 0", [] { return with([](KapBuilder& b) { b.set_record("OST", "OST/0"); }); },
     "Error: (BSB_open) bad OST value 0\n", ""},
    {"no VER", [] { return with([](KapBuilder& b) { b.drop_record("VER"); }); },
     "Error: (BSB_open) no VER record\n", ""},
    {"RA 0", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/NA=x,RA=0,0"); }); },
     ra("0,0"), ""},
    {"RA with one value", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=6"); }); },
     ra("6"), ""},
    {"RA negative", [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=-6,6"); }); },
     ra("-6,6"), ""},
    {"RA absurdly wide",
     [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=2000000000,6"); }); },
     "Error: (BSB_open) raster size 2000000000x6 is more than the file can hold\n", ""},
    {"RA wider than the data could code",
     [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=131072,6"); }); },
     "Error: (BSB_open) raster size 131072x6 is more than the file can hold\n", ""},
    {"no RA and no rows",
     [] {
         // Built without the help of with(), since the finished bytes still have to be cut.
         // Position + 3 keeps the depth byte, so the file gets past the check of the case cut
         // before it and fails for want of rows.
         KapBuilder b = good_chart();
         b.set_record("BSB", "BSB/NA=x");
         std::string s = b.build();
         return s.substr(0, s.find('\x1a') + 3);
     },
     "Error: (BSB_open) the BSB record gives no size (RA) and the file holds no rows to take it "
     "from\n",
     ""},
    {"no RA and rows wider than any chart",
     [] {
         // The first row is replaced by 200000 pixels of one colour, and with RA gone the width
         // has to come from it. The message expected gives 131073, not 200000: the width is not
         // counted beyond that, however long the run is.
         return with([](KapBuilder& b) {
             b.set_record("BSB", "BSB/NA=x");
             b.rows[0] = kaptest::code_row(1, Pixels(200000, 3), 4);
         });
     },
     "Error: (BSB_open) raster size 131073x6 is more than the file can hold\n", ""},
    {"no KNP", [] { return with([](KapBuilder& b) { b.drop_record("KNP"); }); },
     "Error: (BSB_open) no KNP record\n", ""},
};

// GoogleTest takes letters, digits and underscores in the name of a parameterised test and needs
// the names to be unique, so other characters are replaced: "IFM 8" becomes IFM_8.
INSTANTIATE_TEST_SUITE_P(Broken, RefusedTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

// Every whole row, through each of the readers: from the file, decoded in
// memory, coded in memory and from the conversion's row cache.
void expect_rows(BSBimage* image, const std::vector<Pixels>& rows, const char* what) {
    // Rows held in memory are dropped before the mode is switched, so that BSB_get_preread_row has
    // to load them again in the new mode; otherwise the second pass could be served from the rows
    // of the first. The header outlives BSB_free_image, as the next line writes to it.
    for (int compressed : {0, 1}) {
        BSB_free_image(image);
        image->hdr->compressed = compressed;
        for (size_t r = 0; r < rows.size(); ++r) {
            const int row = static_cast<int>(r);
            EXPECT_EQ(kaptest::stored_row(BSB_getnormalrow, row, image), rows[r]) << what << r;
            EXPECT_EQ(kaptest::stored_row(BSB_get_preread_row, row, image), rows[r]) << what << r;
        }
    }
    // The cache takes its rows through ImageRows::read_row, which decodes them with
    // BSB_decode_row. source refers to the image and cache is built on source, so they are
    // declared in that order and destroyed in the reverse one.
    BSB_free_image(image);
    kaptest::ImageRows source(*image);
    RowCache cache(source);
    for (size_t r = 0; r < rows.size(); ++r)
        EXPECT_EQ(kaptest::cached_row(static_cast<int>(r), cache, image), rows[r]) << what << r;
}

// Gives the first n rows of good_chart as plain pixels. A chart cut after three rows is compared
// with good_rows(3); with n = 0 the list is empty and expect_rows has nothing to compare.
std::vector<Pixels> good_rows(size_t n = 6) {
    std::vector<Pixels> rows;
    for (size_t r = 0; r < n; ++r) rows.push_back(Pixels({1, 1, static_cast<uint8_t>(r + 2), 3, 3, 3}));
    return rows;
}

// Without a usable row index the rows are found by passing over them: the
// chart reads as it would with its index, and says why it was rebuilt.
TEST(BadInput, RowIndexRebuiltFromTheRows) {
    struct Case {
        const char* what;
        std::function<void(KapBuilder&)> change;
        // The exact index_note expected. An empty one means that the index in the file was good
        // enough to use, and the checks on a rebuilt index are then skipped.
        const char* note;
    };
    const Case cases[] = {
        {"no index: the file ends after the last row", [](KapBuilder& b) { b.index = false; },
         "the file has no row index"},
        {"index pointer beyond the end", [](KapBuilder& b) { b.pointer = 0x7FFFFFF0; },
         "the file has no row index"},
        {"index pointer into the header", [](KapBuilder& b) { b.pointer = 4; },
         "the file has no row index"},
        {"index pointer at the last entry",
         [](KapBuilder& b) { b.pointer = static_cast<uint32_t>(b.build().size() - 8); },
         "the row index has 1 entries, 6 needed"},
        {"entry beyond the end", [](KapBuilder& b) { b.entries[3] = 0xFFFFFF00u; },
         "row index entry 3 points outside the raster data"},
        {"entry into the header", [](KapBuilder& b) { b.entries[0] = 2; },
         "row index entry 0 points outside the raster data"},
        {"entries out of order",
         [](KapBuilder& b) {
             // Entries count from 0. Both offsets are true starts of rows, so a check of range or
             // of row starts alone would not find the fault at once; the order does, as entry 3
             // now lies before entry 2, and the note names the later of the two.
             b.entries[2] = b.row_offset(3);
             b.entries[3] = b.row_offset(2);
         },
         "row index entry 3 is out of order"},
        {"entry inside a row", [](KapBuilder& b) { b.entries[2] = b.row_offset(2) + 1; },
         "row index entry 2 does not point at the start of row 3"},
        {"OST 3 without an index",
         [](KapBuilder& b) {
             // The header asks for OST 3, but once the index is rebuilt the checks below expect
             // ost to be 1, whatever the record said.
             b.ost = 3;
             b.set_record("OST", "OST/3");
             b.index = false;
         },
         "the file has no row index"},
        {"rows counted from 0, no index",
         [](KapBuilder& b) {
             // good_chart numbers its coded rows from 1; here they are coded again as 0 to 5. The
             // pass over the rows has to accept either start, and the pixels must come out the
             // same.
             for (size_t r = 0; r < 6; ++r) b.rows[r] = kaptest::code_row(static_cast<uint32_t>(r), good_rows()[r], 4);
             b.index = false;
         },
         "the file has no row index"},
        {"rows counted from 0 with their index",
         [](KapBuilder& b) {
             // The same numbering with the index kept: the empty note says that counting from 0 is
             // no reason to rebuild it.
             for (size_t r = 0; r < 6; ++r) b.rows[r] = kaptest::code_row(static_cast<uint32_t>(r), good_rows()[r], 4);
         },
         ""},
        {"no RA: the size from the rows, with the index",
         [](KapBuilder& b) { b.set_record("BSB", "BSB/NA=x,NU=1"); }, ""},
        {"no BSB record, no index",
         [](KapBuilder& b) {
             // Neither a size nor an index is left, so both come from the rows. The checks below
             // still look for a BSB record holding RA=6,6, which the reader therefore has to add.
             b.drop_record("BSB");
             b.index = false;
         },
         "the file has no row index"},
    };
    for (const Case& c : cases) {
        KapBuilder b = good_chart();
        c.change(b);
        OpenedChart chart(b.build());
        // An ASSERT, as hdr() follows a pointer that is null after a refusal; going on would crash
        // the test instead of failing it.
        ASSERT_EQ(chart.status, 0) << c.what << chart.err;
        // A rebuilt index is told in index_note and not as an error, so the opening itself has to
        // stay silent.
        EXPECT_EQ(chart.err, "") << c.what;
        EXPECT_EQ(chart.hdr().index_note, c.note) << c.what;
        EXPECT_EQ(chart.hdr().cut_note, "") << c.what;
        EXPECT_EQ(chart.image.width, 6) << c.what;
        EXPECT_EQ(chart.image.height, 6) << c.what;
        EXPECT_EQ(chart.hdr().rows_whole, 6) << c.what;
        // A size taken from the rows is written into the records.
        const std::string* bsb = get_key_record(chart.hdr().lines, "BSB");
        ASSERT_NE(bsb, nullptr) << c.what;
        EXPECT_NE(bsb->find("RA=6,6"), std::string::npos) << c.what << *bsb;
        // A note means that the index was rebuilt. It then has ost 1, and an index_offset of 0
        // shows that no index in the file is in use.
        if (*c.note) {
            EXPECT_EQ(chart.hdr().ost, 1) << c.what;
            EXPECT_EQ(chart.hdr().index_offset, 0) << c.what;
        }
        expect_rows(&chart.image, good_rows(), c.what);
    }
}

// A zero byte inside a run (the last byte of a count) does not end the row
// that a pass over the rows is looking for.
TEST(BadInput, ScanKnowsZeroBytesInsideRuns) {
    std::vector<Pixels> rows;
    // A run is coded as its length less one, in groups of seven bits. For 129 that is 128, or 1
    // and 0 in two groups, so the last byte of the count is zero. Each row holds two such runs and
    // a single pixel, 129 + 129 + 1 = 259 in all.
    for (int r = 0; r < 4; ++r) {
        Pixels row(129, 2);
        row.insert(row.end(), 129, static_cast<uint8_t>(3 + r));
        row.push_back(1);
        rows.push_back(row);
    }
    KapBuilder b = KapBuilder::chart(rows, 4);
    b.index = false;
    // Guards the set-up: the first zero byte of the coded row must not be its last byte, or the
    // chart would no longer test what it is meant to.
    ASSERT_NE(b.rows[0].find('\0'), b.rows[0].size() - 1);
    OpenedChart chart(b.build());
    ASSERT_EQ(chart.status, 0) << chart.err;
    EXPECT_EQ(chart.hdr().rows_whole, 4);
    expect_rows(&chart.image, rows, "");
}

// A file cut short, or with a row missing, opens: its whole rows read, the
// rest read as nothing, and cut_note says where the rows stop.
TEST(BadInput, RowsOfAFileCutShort) {
    struct Case {
        const char* what;
        std::function<std::string()> make;
        // height is the size the chart claims or its rows suggest, whole the number of leading
        // rows that can be read; they differ wherever the file stops early.
        int height, whole;
        const char* note;
    };
    // Keeps the bytes before the given row, counted from 0, and the first into bytes of that row.
    // cut_at(3, 2) leaves rows 1 to 3 whole and two bytes of row 4; cut_at(6, 0) stops right after
    // the last row. The index follows the rows, so it is lost in each of these.
    auto cut_at = [](size_t row, size_t into) {
        KapBuilder b = good_chart();
        return b.build().substr(0, b.row_offset(row) + into);
    };
    const Case cases[] = {
        {"cut inside row 4", [&] { return cut_at(3, 2); }, 6, 3,
         "the file ends before row 4 of 6 is whole"},
        {"cut between rows 3 and 4", [&] { return cut_at(3, 0); }, 6, 3,
         "the file ends before row 4 of 6 is whole"},
        {"cut in the last row's end byte", [&] {
             // One byte less than all the rows. The pixels of row 6 are still there, but without
             // its end byte the row does not count as whole.
             const std::string s = cut_at(6, 0);
             return s.substr(0, s.size() - 1);
         },
         6, 5, "the file ends before row 6 of 6 is whole"},
        {"cut right after the depth byte", [&] { return cut_at(0, 0); }, 6, 0,
         "the file ends before row 1 of 6 is whole"},
        {"row 3 missing",
         [] {
             // Rows 4 to 6 are intact behind the gap, yet 2 whole rows are expected: counting
             // stops at the first row out of sequence. The index is left out so that the rows have
             // to be passed over.
             return with([](KapBuilder& b) {
                 b.rows.erase(b.rows.begin() + 2);
                 b.index = false;
             });
         },
         6, 2, "row 3 of 6 is missing or damaged"},
        {"RA taller than the rows",
         [] { return with([](KapBuilder& b) { b.set_record("BSB", "BSB/RA=6,100000"); }); }, 100000, 6,
         "row 7 of 100000 is missing or damaged"},
        {"no RA, cut inside the last row",
         [] {
             // The height comes from the rows here. Row 6 has begun, so it counts towards the
             // height of 6 but not as whole. Without an index the two bytes cut off belong to that
             // row.
             KapBuilder b = good_chart();
             b.set_record("BSB", "BSB/NA=x");
             b.index = false;
             const std::string s = b.build();
             return s.substr(0, s.size() - 2);
         },
         6, 5, "the file ends before row 6 of 6 is whole"},
    };
    for (const Case& c : cases) {
        OpenedChart chart(c.make());
        ASSERT_EQ(chart.status, 0) << c.what << chart.err;
        EXPECT_EQ(chart.err, "") << c.what;
        EXPECT_EQ(chart.image.height, c.height) << c.what;
        EXPECT_EQ(chart.hdr().rows_whole, c.whole) << c.what;
        EXPECT_EQ(chart.hdr().cut_note, c.note) << c.what;
        const std::vector<Pixels> rows = good_rows(static_cast<size_t>(c.whole));
        expect_rows(&chart.image, rows, c.what);
        // A row the file lacks: the file reader leaves the buffer, memory
        // holds it as 0.
        chart.hdr().compressed = 0;
        // Rows count from 0, so c.whole is the first row lacking. The buffer is filled with 9, a
        // colour no row here holds, which tells bytes left alone from bytes set to 0. Both readers
        // must still return a pointer: stored_row gives an empty vector for null.
        EXPECT_EQ(kaptest::stored_row(BSB_getnormalrow, c.whole, &chart.image, 9), Pixels(6, 9)) << c.what;
        EXPECT_EQ(kaptest::stored_row(BSB_get_preread_row, c.whole, &chart.image, 9), Pixels(6, 0)) << c.what;
        kaptest::ImageRows source(chart.image);
        RowCache cache(source);
        EXPECT_EQ(kaptest::cached_row(c.whole, cache, &chart.image), Pixels(6, 0)) << c.what;
    }
}

// No chart file to open: said in one line, and a FIFO (no writer at its
// other end) or a folder is refused without waiting on it.
TEST(BadInput, NoChartFileToOpen) {
    vt::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo.kap").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("folder.kap").c_str(), 0700), 0);
    // The reason is checked twice: inside the full line from BSB_open, after the path, and bare,
    // as BSB_open_chart_file puts it into why.
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"none.kap", "No such file or directory"},
        {"fifo.kap", "it is a FIFO (named pipe), not a chart file"},
        {"folder.kap", "it is a folder, not a chart file"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        BSBimage image;
        // A regression would wait on the FIFO for ever: the test then fails by its alarm.
        alarm(20);
        vt::Said said;
        EXPECT_EQ(BSB_open(path, &image, said.context), -1) << c.name;
        EXPECT_EQ(said.text, "Error: (BSB_open) fopen failed: " + path + ": " + c.reason + "\n");
        std::string why;
        EXPECT_EQ(BSB_open_chart_file(path, &why), nullptr);
        EXPECT_EQ(why, c.reason);
        // Cancels the alarm, which would otherwise end the process during some later test.
        alarm(0);
        EXPECT_EQ(image.hdr, nullptr);
    }
}

// Damage the reader can live with: the chart opens and its rows read.
TEST(BadInput, ReadableOddities) {
    struct Case {
        const char* what;
        std::function<void(KapBuilder&)> change;
        int records;
    };
    // The last + 1 in each count is the record that the case adds: the odd line is kept as a
    // record of its own, neither dropped nor joined to another.
    const Case cases[] = {
        {"a line longer than 1 KiB",
         [](KapBuilder& b) { b.records.insert(b.records.begin() + 1, "CRR/" + std::string(1200, 'a')); },
         KapBuilder::kBaseRecords + 15 + 1},
        {"a continuation line first",
         [](KapBuilder& b) { b.records.insert(b.records.begin(), "    orphan"); }, KapBuilder::kBaseRecords + 15 + 1},
        {"RGB records with junk",
         [](KapBuilder& b) { b.records.push_back("RGB/x,y"); }, KapBuilder::kBaseRecords + 15 + 1},
    };
    for (const Case& c : cases) {
        KapBuilder b = good_chart();
        c.change(b);
        OpenedChart chart(b.build());
        ASSERT_EQ(chart.status, 0) << c.what << chart.err;
        EXPECT_EQ(chart.hdr().num_lines(), c.records) << c.what;
        // The last row, whose third pixel is 5 + 2 = 7. It reads correctly only if the odd record
        // has not shifted where the raster is looked for.
        EXPECT_EQ(kaptest::stored_row(BSB_get_preread_row, 5, &chart.image), Pixels({1, 1, 7, 3, 3, 3}))
            << c.what;
    }
}

// Every prefix of a chart, and every single-byte change of its raster and
// index: opening either refuses with a message or gives a chart whose rows
// all read.
TEST(BadInput, CutsAndFlipsNeverLeaveTheFile) {
    const std::string whole = good_chart().build();
    // The first raster byte: past the end marker, the byte after it and the depth byte.
    const size_t raster = whole.find('\x1a') + 3;
    std::vector<std::string> variants;
    for (size_t len = 0; len < whole.size(); ++len) variants.push_back(whole.substr(0, len));
    // The byte is replaced by the value, not combined with it, so a variant equals the whole chart
    // where the byte already held that value. The header is left alone, which keeps the size at 6
    // by 6.
    for (size_t i = raster; i < whole.size(); ++i)
        for (unsigned char flip : {0x00, 0x80, 0xFF}) {
            std::string s = whole;
            s[i] = static_cast<char>(flip);
            variants.push_back(s);
        }
    vt::TempDir dir;
    int opened = 0, refused = 0;
    // Six pixels and one byte more, the same room that stored_row gives a reader. It is enough as
    // long as no variant changes the RA field.
    std::vector<unsigned char> buf(7);
    vt::Said said;
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < variants.size(); ++i) {
        // A new file each time: rewriting one in place is slow on some file
        // systems.
        const std::string path = dir.file(std::to_string(i) + ".kap");
        vt::write_file(path, variants[i]);
        BSBimage image;
        if (BSB_open(path, &image, said.context) != 0) {
            ++refused;
            EXPECT_EQ(image.hdr, nullptr);
            continue;
        }
        ++opened;
        kaptest::ImageRows source(image);
        RowCache cache(source);
        // As in expect_rows, the rows in memory are dropped before the mode changes. A row that is
        // damaged or lacking must still give a pointer from both readers.
        for (int compressed : {0, 1}) {
            BSB_free_image(&image);
            image.hdr->compressed = compressed;
            for (int r = 0; r < image.height; ++r) {
                EXPECT_NE(BSB_get_preread_row(r, buf.data(), &image), nullptr);
                EXPECT_NE(BSB_getnormalrow(r, buf.data(), &image), nullptr);
                if (!compressed) {
                    EXPECT_NE(cache.get(r), nullptr);
                }
            }
        }
        BSB_close(&image);
    }
    const std::string messages = said.text + testing::internal::GetCapturedStdout();
    // Without this the test would pass if every variant were refused and no row ever read.
    EXPECT_GT(opened, 0);
    // Every refusal says why.
    EXPECT_GE(std::count(messages.begin(), messages.end(), '\n'), refused);
}

}  // namespace
