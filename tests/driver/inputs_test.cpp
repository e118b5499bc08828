// Inputs through the built program: a catalogue converts its panels and a
// folder every chart below it, as a run of several charts; a panel missing,
// a chart cut short or one without a projection is one line and status 1,
// and the others still convert; a chart without its row index converts as
// it would with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/sample_chart.h"
#include "loop_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The program in dir with UTM zone 32 answers (and a suffix when given).
vt::RunResult convert(const std::string& dir, const std::vector<std::string>& inputs,
                      const std::string& suffix, const std::string& out = "") {
    const std::string answers = dir + "/answers";
    // The suffix is the first answer and has a line only when given: "_utm" gives
    // "_utm\n1\n32\nn\n", none gives "1\n32\nn\n". A stray empty line would shift every later
    // answer.
    vt::write_file(answers, suffix + (suffix.empty() ? "" : "\n") + "1\n32\nn\n");
    std::vector<std::string> argv{vt::vorenza_bin(), "-p", answers};
    if (!out.empty()) argv.insert(argv.end(), {"-o", out});
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    // The program runs with dir as its working directory, so a bare output name such as "a.kap"
    // lands there.
    vt::RunResult r = vt::run_program(argv, "", dir);
    fs::remove(answers);
    return r;
}

// Each test gets its own folder holding sample.kap, and the same chart as bytes in chart_. Damaged
// or renamed variants are made from those bytes, so sample.kap itself stays a whole chart to
// compare with.
class Inputs : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so chart_ is not used while
        // empty.
        ASSERT_EQ(write_sample_chart(dir_.file("sample.kap"), SampleChartSpec()), 0);
        chart_ = vt::read_file(dir_.file("sample.kap"));
    }
    // Creates the parent folders and returns the full path, which tests use both as an input and
    // inside the messages they expect.
    std::string put(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.file(name);
        fs::create_directories(fs::path(path).parent_path());
        vt::write_file(path, bytes);
        return path;
    }
    // The sample chart without its row index, as some writers leave it.
    std::string without_index() const {
        const size_t n = chart_.size();
        // The last four bytes hold the offset of the row index, high byte first: 00 01 02 03 gives
        // 66051. The casts to unsigned char matter where char is signed, as a byte of 0x80 or more
        // would otherwise set the upper bits.
        const size_t index = (static_cast<size_t>(static_cast<unsigned char>(chart_[n - 4])) << 24) |
                             (static_cast<size_t>(static_cast<unsigned char>(chart_[n - 3])) << 16) |
                             (static_cast<size_t>(static_cast<unsigned char>(chart_[n - 2])) << 8) |
                             static_cast<unsigned char>(chart_[n - 1]);
        // Cutting at that offset drops both the index and the pointer to it, so the file ends with
        // its last row.
        return chart_.substr(0, index);
    }
    vt::TempDir dir_;
    std::string chart_;
};

TEST_F(Inputs, CataloguePanelsConvertedWithTheSuffix) {
    // On disk this name ends in .kap while the catalogue says .KAP, so the panel is found only if
    // case is ignored. The K02 panel is left out on purpose.
    put("cat/12345_1.kap", chart_);
    put("cat/12345_2.KAP", chart_);
    const std::string bsb = put("cat/12345.BSB",
                                "VER/3.0\r\nCHT/NA=Sample,NU=12345\r\nK01/NA=One,FN=12345_1.KAP\r\n"
                                "K02/NA=Two,FN=12345_3.KAP\r\nK03/NA=Three,FN=12345_2.KAP\r\n");
    const vt::RunResult r = convert(dir_.path(), {bsb}, "_utm");
    EXPECT_EQ(r.status, 1) << r.err;
    // Said before the panels are converted, and in the summary.
    const std::string missing = "Panel 12345_3.KAP named by the K02 record of " + bsb + " is missing\n";
    // Two mentions are the early message and the summary; a third would mean the missing panel had
    // also been taken up for conversion.
    EXPECT_EQ(count_of(r.err, "12345_3"), 2) << r.err;
    // A match at position 0 means that nothing was printed before it.
    EXPECT_EQ(r.err.rfind(missing, 0), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "Summary: 2 converted, 0 skipped, 1 failed\nfailed: " + missing), 1)
        << r.err;
    // The running total is 2, not 3: the missing panel is left out of it, yet the summary counts
    // it as failed.
    EXPECT_EQ(count_of(r.err, "working on file 1 of 2 named " + dir_.file("cat/12345_1.kap") + "\n"), 1);
    EXPECT_EQ(count_of(r.err, "working on file 2 of 2 named " + dir_.file("cat/12345_2.KAP") + "\n"), 1);
    const std::string one = vt::read_file(dir_.file("cat/12345_1_utm.kap"));
    // Two empty outputs would compare equal below, so the first must have content.
    EXPECT_FALSE(one.empty());
    // The input ends in .KAP but the output is looked for as .kap.
    EXPECT_EQ(vt::read_file(dir_.file("cat/12345_2_utm.kap")), one);
}

TEST_F(Inputs, FolderChartsInNameOrder) {
    // The charts are put in an order other than the expected one: a.KAP, then b/c/y.kap, then
    // b/z.kap, since "c" sorts before "z". The text file must not raise the total above 3.
    put("root/b/z.kap", chart_);
    put("root/a.KAP", chart_);
    put("root/b/c/y.kap", chart_);
    put("root/readme.txt", "not a chart\n");
    const vt::RunResult r = convert(dir_.path(), {dir_.file("root")}, "_utm");
    EXPECT_EQ(r.status, 0) << r.err;
    const size_t a = r.err.find("working on file 1 of 3 named " + dir_.file("root/a.KAP"));
    const size_t y = r.err.find("working on file 2 of 3 named " + dir_.file("root/b/c/y.kap"));
    const size_t z = r.err.find("working on file 3 of 3 named " + dir_.file("root/b/z.kap"));
    // npos is the largest value, so a missing first or second line already breaks the chain; only
    // the last needs its own test.
    EXPECT_TRUE(a < y && y < z && z != std::string::npos) << r.err;
    for (const char* name : {"root/a_utm.kap", "root/b/c/y_utm.kap", "root/b/z_utm.kap"})
        EXPECT_TRUE(vt::file_exists(dir_.file(name))) << name;

    // A catalogue of several panels is a run of several charts: one output
    // name is refused.
    const vt::RunResult o = convert(dir_.path(), {dir_.file("root")}, "", "out.kap");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(count_of(o.err, "Multiple input files and only one output file.\n"), 1);
}

TEST_F(Inputs, CutShortChartRefusedInOneLineTheOthersConverted) {
    const std::string whole = put("in/a.kap", chart_);
    const std::string cut = put("in/b.kap", chart_.substr(0, chart_.size() / 2));
    // The damaged chart goes first, so the whole one converts only if the run carries on after a
    // failure.
    const vt::RunResult r = convert(dir_.path(), {cut, whole}, "_utm");
    EXPECT_EQ(r.status, 1) << r.err;
    // The text stops before the row number, which depends on how the rows were packed; only the
    // total of 360 is checked after it.
    const std::string refusal = "Refusing " + cut + ": the file ends before row ";
    ASSERT_EQ(count_of(r.err, refusal), 1) << r.err;
    const std::string line = r.err.substr(r.err.find(refusal));
    EXPECT_NE(line.find(" of 360 is whole\n"), std::string::npos) << line;
    // The refusal is the only line between the chart's turn and the next.
    EXPECT_NE(r.err.find("working on file 1 of 2 named " + cut + "\n" + refusal), std::string::npos)
        << r.err;
    // A refused chart must leave nothing under its output name.
    EXPECT_FALSE(vt::file_exists(dir_.file("in/b_utm.kap")));
    EXPECT_TRUE(vt::file_exists(dir_.file("in/a_utm.kap")));
}

TEST_F(Inputs, WithoutItsRowIndexAChartConvertsTheSame) {
    const std::string with = put("with.kap", chart_);
    const std::string without = put("without.kap", without_index());
    const vt::RunResult a = convert(dir_.path(), {with}, "", "a.kap");
    const vt::RunResult b = convert(dir_.path(), {without}, "", "b.kap");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The whole sentence is matched, with its reason, and must come once.
    EXPECT_EQ(count_of(b.err, "Warning: the row index was rebuilt by reading the rows (the file has no "
                              "row index)\n"),
              1);
    // The chart with its index is the control: it must convert without a warning.
    EXPECT_EQ(count_of(a.err, "Warning"), 0);
    EXPECT_EQ(vt::read_file(dir_.file("b.kap")), vt::read_file(dir_.file("a.kap")));
}

// Without RA the size comes from the rows, and the output chart has its RA.
TEST_F(Inputs, WithoutRAChartConvertsTheSame) {
    // The index has to go first: taking 11 bytes out of the header moves the rows, and stored
    // offsets would then point 11 bytes too far.
    std::string text = without_index();
    const size_t ra = text.find("RA=480,360,");
    ASSERT_NE(ra, std::string::npos);
    // 11 is the length of "RA=480,360," with its last comma, so the fields on either side stay
    // properly separated.
    text.erase(ra, 11);
    const std::string without = put("without.kap", text);
    const vt::RunResult a = convert(dir_.path(), {dir_.file("sample.kap")}, "", "a.kap");
    const vt::RunResult b = convert(dir_.path(), {without}, "", "b.kap");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    const looptest::Raster ra_a = looptest::read_kap(dir_.file("a.kap"));
    std::vector<std::string> records;
    const looptest::Raster ra_b = looptest::read_kap(dir_.file("b.kap"), &records);
    // Pixels are compared rather than whole files; the size written in the header is checked
    // separately below.
    EXPECT_EQ(ra_b.pixels, ra_a.pixels);
    // The line end in the pattern requires RA to be the last field of its line, with the size of
    // the output and not of the input.
    EXPECT_NE(looptest::record(records, "BSB/").find(",RA=" + std::to_string(ra_b.width) + "," +
                                                     std::to_string(ra_b.height) + "\r\n"),
              std::string::npos)
        << looptest::record(records, "BSB/");
}

TEST_F(Inputs, UnknownProjectionRefusedTheOthersConverted) {
    std::string text = chart_;
    const size_t pr = text.find("PR=MERCATOR");
    // Without this stop, replace would throw on npos.
    ASSERT_NE(pr, std::string::npos);
    // The same length keeps the row index right.
    text.replace(pr, 11, "PR=UNKNOWN ");
    const std::string chart = put("unknown.kap", text);
    const vt::RunResult r = convert(dir_.path(), {dir_.file("sample.kap"), chart}, "_utm");
    EXPECT_EQ(r.status, 1);
    // One joined string checks the order as well as the words: the chart's turn, the reason and
    // the failure must follow each other directly. The blank that pads UNKNOWN does not appear in
    // the message.
    EXPECT_NE(r.err.find("working on file 2 of 2 named " + chart +
                         "\nThe KNP record gives the projection (PR) as UNKNOWN; the chart cannot "
                         "be geo-referenced without it\nFailed to open file " + chart + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(vt::file_exists(dir_.file("sample_utm.kap")));
    EXPECT_FALSE(vt::file_exists(dir_.file("unknown_utm.kap")));
}

}  // namespace
