// Charts as other producers write them, through kapdump: no row index or a
// damaged one, a file cut short, other line ends and continuations, lower-case
// names, long lines, no RA, no REF points, PR=UNKNOWN; and catalogues and
// folders listed. Each raster is checked against the pixels the test coded
// and, where GDAL reads the chart, against GDAL's decoding.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "bsb/kap_builder.h"
#include "support/test_support.h"

namespace {

using kaptest::KapBuilder;
using Pixels = std::vector<uint8_t>;

constexpr int kWidth = 300, kHeight = 40;

// Runs of many lengths, among them runs of 129 pixels, whose count ends in a
// zero byte; no colour 0, which GDAL gives as 0 too.
std::vector<Pixels> fixture_pixels() {
    std::vector<Pixels> rows;
    for (int r = 0; r < kHeight; ++r) {
        Pixels row;
        for (int run = 0; row.size() < kWidth; ++run) {
            const size_t len = run % 3 == 0 ? 129 : static_cast<size_t>(1 + (r * 7 + run * 5) % 40);
            row.insert(row.end(), len, static_cast<uint8_t>(1 + (r + run * 4) % 15));
        }
        row.resize(kWidth);
        rows.push_back(row);
    }
    return rows;
}

// GDAL (3.6) takes a file for a BSB chart only when it is over about 1 KiB,
// and in trials found the raster only when the header ended in the later
// part of a 1 KiB block: a comment brings the header to 880 bytes, which the
// variants below change by tens of bytes at most.
KapBuilder fixture() {
    KapBuilder b = KapBuilder::chart(fixture_pixels(), 4);
    b.records.push_back("!" + std::string(880 - 3 - b.header_text().size(), 'p'));
    return b;
}

// kapdump's standard error without the messages of the whole-raster read.
std::string messages(const std::string& err) {
    static const std::regex reading(
        "allocating space for whole image\nSpace for whole image allocated, starting read\\.\n"
        "Image read\\.\n");
    return std::regex_replace(err, reading, "");
}

// The header's records with other line ends.
std::string line_ends(KapBuilder b, const std::string& end) {
    for (std::string& r : b.records) r += end;
    return b.build();
}

std::string lower_case_names(const KapBuilder& b) {
    const std::string bytes = b.build();
    const size_t header = b.header_text().size();
    std::string text = bytes.substr(0, header);
    std::string out;
    std::smatch m;
    const std::regex name("(^|\n|,|/)([A-Z][A-Z0-9]{1,2})(/|=)");
    std::string::const_iterator from = text.cbegin();
    while (std::regex_search(from, text.cend(), m, name)) {
        out.append(from, m[2].first);
        for (char c : m[2].str()) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        from = m[2].second;
    }
    out.append(from, text.cend());
    return out + bytes.substr(header);
}

struct Producer {
    const char* what;
    std::function<std::string()> make;
    bool gdal;            // GDAL reads the chart
    int whole;            // rows the file holds whole
    const char* warning;  // kapdump's standard error
    const char* georef;   // the summary's georef line; "" for a grid
};

std::string changed(std::function<void(KapBuilder&)> change) {
    KapBuilder b = fixture();
    change(b);
    return b.build();
}

const char* const kNoIndex =
    "Warning: the row index was rebuilt by reading the rows (the file has no row index)\n";

const Producer kProducers[] = {
    {"CR LF line ends", [] { return fixture().build(); }, true, kHeight, "", ""},
    {"no row index", [] { return changed([](KapBuilder& b) { b.index = false; }); }, true, kHeight,
     kNoIndex, ""},
    {"index pointer damaged", [] { return changed([](KapBuilder& b) { b.pointer = 0x20202020; }); },
     true, kHeight, kNoIndex, ""},
    {"index shorter than the raster",
     [] { return changed([](KapBuilder& b) { b.pointer = static_cast<uint32_t>(b.build().size() - 12); }); },
     true, kHeight,
     "Warning: the row index was rebuilt by reading the rows (the row index has 2 entries, 40 "
     "needed)\n",
     ""},
    {"index entries out of order",
     [] {
         return changed([](KapBuilder& b) {
             b.entries[10] = b.row_offset(11);
             b.entries[11] = b.row_offset(10);
         });
     },
     true, kHeight,
     "Warning: the row index was rebuilt by reading the rows (row index entry 11 is out of order)\n",
     ""},
    {"index entry inside its row",
     [] { return changed([](KapBuilder& b) { b.entries[20] = b.row_offset(20) + 3; }); }, true,
     kHeight,
     "Warning: the row index was rebuilt by reading the rows (row index entry 20 does not point at "
     "the start of row 21)\n",
     ""},
    {"index entry outside the file",
     [] { return changed([](KapBuilder& b) { b.entries[39] = 0x7FFFFFFF; }); }, true, kHeight,
     "Warning: the row index was rebuilt by reading the rows (row index entry 39 points outside the "
     "raster data)\n",
     ""},
    {"OST 4 without an index",
     [] {
         return changed([](KapBuilder& b) {
             b.ost = 4;
             b.set_record("OST", "OST/4");
             b.index = false;
         });
     },
     true, kHeight, kNoIndex, ""},
    // GDAL 3.6 takes the last four bytes for the index pointer as a signed
    // number and refuses the chart when it is negative: the cut leaves a
    // zero byte fourth from the end.
    {"cut short inside row 31",
     [] {
         KapBuilder b = fixture();
         return b.build().substr(0, b.row_offset(30) + 6);
     },
     true, 30, "", ""},
    {"CR line ends", [] { return line_ends(fixture(), "\r"); }, true, kHeight, "", ""},
    {"LF line ends", [] { return line_ends(fixture(), "\n"); }, true, kHeight, "", ""},
    {"a record continued with a tab",
     [] {
         return changed([](KapBuilder& b) {
             b.set_record("KNP", "KNP/SC=10000,GD=WGS84");
             b.records.insert(b.records.begin() + 3, "\tPR=MERCATOR,PP=0.0,PI=1.0,SK=0.0");
         });
     },
     true, kHeight, "", ""},
    {"a record continued with one space",
     [] {
         return changed([](KapBuilder& b) {
             b.set_record("KNP", "KNP/SC=10000,GD=WGS84,");
             b.records.insert(b.records.begin() + 3, " PR=MERCATOR,PP=0.0,PI=1.0,SK=0.0");
         });
     },
     true, kHeight, "", ""},
    {"PR=UNKNOWN",
     [] { return changed([](KapBuilder& b) { b.set_record("KNP", "KNP/SC=10000,GD=WGS84,PR=UNKNOWN,PP=0.0"); }); },
     true, kHeight, "",
     "georef: none (The KNP record gives the projection (PR) as UNKNOWN; the chart cannot be "
     "geo-referenced without it)"},
    {"no REF points", [] { return changed([](KapBuilder& b) { b.drop_record("REF"); }); }, true,
     kHeight, "", "georef: none (The chart has 0 reference points; at least 2 are needed)"},
    {"lower-case keys and field names", [] { return lower_case_names(fixture()); }, false, kHeight,
     "", ""},
    {"a header line longer than 1 KiB",
     [] { return changed([](KapBuilder& b) { b.records.insert(b.records.begin() + 1, "CRR/" + std::string(1500, 'c')); }); },
     false, kHeight, "", ""},
    {"no RA: the size from the rows",
     [] { return changed([](KapBuilder& b) { b.set_record("BSB", "BSB/NA=Test chart,NU=1,DU=254"); }); },
     false, kHeight, "", ""},
};

class ProducerTest : public testing::TestWithParam<Producer> {};

void PrintTo(const Producer& p, std::ostream* os) { *os << p.what; }

std::string rows_text(const std::vector<Pixels>& rows, int n) {
    std::string out;
    for (int r = 0; r < n; ++r) out.append(rows[static_cast<size_t>(r)].begin(), rows[static_cast<size_t>(r)].end());
    return out;
}

TEST_P(ProducerTest, RasterAsCodedAndAsGdalReadsIt) {
    const Producer& p = GetParam();
    vt::TempDir dir;
    const std::string chart = dir.file("chart.kap");
    vt::write_file(chart, p.make());
    const vt::RunResult r = vt::run_program({vt::tool_bin("kapdump"), "--raw", dir.file("ours.bin"), chart});

    const bool cut = p.whole < kHeight;
    EXPECT_EQ(r.status, cut ? 1 : 0) << r.err;
    if (cut)
        EXPECT_EQ(messages(r.err), "kapdump: " + chart + ": the file ends before row 31 of 40 is whole; its 30 "
                         "whole rows are in " + dir.file("ours.bin") + "\n");
    else
        EXPECT_EQ(messages(r.err), p.warning);
    EXPECT_NE(r.out.find("\nwidth: 300\nheight: 40\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nrecord: KNP/SC=10000,GD=WGS84,P"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nrecord: BSB/NA=Test chart,NU=1,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",RA=300,40"), std::string::npos) << r.out;
    if (*p.georef)
        EXPECT_NE(r.out.find(std::string("\n") + p.georef + "\n"), std::string::npos) << r.out;
    else
        EXPECT_NE(r.out.find("\nprojcode: 5\n"), std::string::npos) << r.out;

    const std::string ours = vt::read_file(dir.file("ours.bin"));
    EXPECT_EQ(ours, rows_text(fixture_pixels(), p.whole));

    if (!p.gdal) return;
    const std::string gdal = "/usr/bin/gdal_translate";
    if (!vt::file_exists(gdal)) GTEST_SKIP() << "gdal_translate not installed";
    // GDAL reads a cut-short chart's rows up to the first one missing.
    std::vector<std::string> argv = {gdal, "-q", "-of", "ENVI"};
    if (cut) argv.insert(argv.end(), {"-srcwin", "0", "0", std::to_string(kWidth), std::to_string(p.whole)});
    argv.insert(argv.end(), {chart, dir.file("gdal.bin")});
    const vt::RunResult g = vt::run_program(argv);
    ASSERT_EQ(g.status, 0) << g.err;
    std::string theirs = vt::read_file(dir.file("gdal.bin"));
    for (char& c : theirs) c = static_cast<char>(c + 1);  // GDAL counts colours from 0
    EXPECT_TRUE(ours == theirs) << "our raster differs from GDAL's";
}

INSTANTIATE_TEST_SUITE_P(Charts, ProducerTest, testing::ValuesIn(kProducers),
                         [](const testing::TestParamInfo<Producer>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
                             return name;
                         });

vt::RunResult kapdump(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {vt::tool_bin("kapdump")};
    argv.insert(argv.end(), args.begin(), args.end());
    return vt::run_program(argv);
}

// What needs a grid is refused for a chart without one; what needs every row
// for a chart cut short.
TEST(Kapdump, WhatNeedsAGridOrEveryRow) {
    vt::TempDir dir;
    const std::string no_ref = dir.file("noref.kap"), cut = dir.file("cut.kap");
    vt::write_file(no_ref, changed([](KapBuilder& b) { b.drop_record("REF"); }));
    KapBuilder b = fixture();
    vt::write_file(cut, b.build().substr(0, b.row_offset(2)));

    vt::RunResult r = kapdump({"--fit-all", no_ref});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The chart has 0 reference points; at least 2 are needed\n");
    EXPECT_EQ(r.out, "");

    r = kapdump({"--raw", dir.file("raw.bin"), "--rotated", dir.file("rot.bin"), cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(messages(r.err), "kapdump: " + cut + ": the file ends before row 3 of 40 is whole; its 2 whole "
                     "rows are in " + dir.file("raw.bin") + "; --rotated needs every row, " +
                     dir.file("rot.bin") + " not written\n");
    EXPECT_EQ(vt::read_file(dir.file("raw.bin")).size(), 2u * kWidth);
    EXPECT_FALSE(vt::file_exists(dir.file("rot.bin")));
}

// A catalogue lists its panels in record order, a folder every chart below it
// in name order; a panel named but missing is a failure.
TEST(Kapdump, ListsCataloguesAndFolders) {
    vt::TempDir dir;
    std::filesystem::create_directories(dir.file("root/b/c"));
    std::filesystem::create_directories(dir.file("root/a"));
    const std::string chart = fixture().build();
    for (const char* name : {"root/b/c/2_1.KAP", "root/b/2_2.kap", "root/a/1_1.KAP"})
        vt::write_file(dir.file(name), chart);
    vt::write_file(dir.file("root/b/notes.txt"), "not a chart\n");
    vt::write_file(dir.file("root/b/2.BSB"),
                   "!catalogue\r\nVER/3.0\r\nCHT/NA=Two,NU=2\r\nK01/NA=Main,TY=Base,FN=2_2.KAP\r\n"
                   "K02/NA=Gone,\r\n    FN=2_3.KAP\r\nK03/NA=Inset,FN=c/2_1.kap\r\n"
                   "K04/NA=Elsewhere,FN=../a/1_1.KAP\r\n");

    vt::RunResult r = kapdump({dir.file("root")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "chart: " + dir.file("root/a/1_1.KAP") + "\nchart: " + dir.file("root/b/2_2.kap") +
                         "\nchart: " + dir.file("root/b/c/2_1.KAP") + "\n");

    r = kapdump({dir.file("root/b/2.BSB")});
    EXPECT_EQ(r.status, 1);
    // A panel's file name matches whatever its case.
    EXPECT_EQ(r.out, "chart: " + dir.file("root/b/2_2.kap") + "\nchart: " + dir.file("root/b/c/2_1.KAP") + "\n");
    EXPECT_EQ(r.err, "kapdump: Panel 2_3.KAP named by the K02 record of " + dir.file("root/b/2.BSB") +
                         " is missing\nkapdump: The K04 record of " + dir.file("root/b/2.BSB") +
                         " names a panel file outside its folder (FN=../a/1_1.KAP)\n");

    r = kapdump({"--raw", dir.file("x.bin"), dir.file("root")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kapdump: " + dir.file("root") + " is a catalogue or a folder; the options need one chart\n");

    std::filesystem::create_directories(dir.file("empty"));
    r = kapdump({dir.file("empty")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kapdump: No .KAP charts in the folder " + dir.file("empty") + "\n");
}

}  // namespace
