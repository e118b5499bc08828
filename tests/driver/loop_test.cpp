// The conversion loop on synthetic charts: every output type, skipped
// inputs, derived names, cancel, the early returns and their clean-up.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bsb/kap_header.h"
#include "bsb/kap_source.h"
#include "loop_support.h"
#include "support/said.h"

namespace {

using namespace looptest;

// Plain substring search, case-sensitive. An empty part is found at position 0 of any text, so a
// table row with an empty message passes this check whatever was printed.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The sample chart converted to UTM zone 32 as KAP, TIFF and raw.
class SampleOutputs : public testing::Test {
protected:
    // Runs once before the first test of the suite, so the three conversions are shared by its
    // tests. Each run leaves its file in dir_ and its status and captured text in the maps, keyed
    // by output type. Nothing is asserted on the status here; EveryTypeConvertsAndReports does
    // that, so a failed conversion shows up there with its messages.
    static void SetUpTestSuite() {
        dir_ = new vt::TempDir;
        chart_ = sample_chart(*dir_, "sample.kap");
        for (std::string type : std::vector<std::string>{"kap", "tiff", "raw"}) {
            // A new LoopRun for each type, because the job points into the object's own proj and
            // opts and the captured text is replaced by each run.
            LoopRun run(type);
            std::string name = dir_->file(type == "kap" ? "out.kap" : type == "tiff" ? "out.tif" : "out.raw");
            status_[type] = run.run({chart_}, name);
            err_[type] = run.err;
            out_[type] = run.out;
        }
    }
    // Runs after the last test of the suite, so the tests can read the output files until then.
    // The pointer is nulled so that no stale address remains if the suite is set up again.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // A pointer, so that the directory is made in SetUpTestSuite and dropped in TearDownTestSuite
    // rather than during static initialisation and program exit.
    static vt::TempDir* dir_;
    static std::string chart_;
    static std::map<std::string, int> status_;
    static std::map<std::string, std::string> err_, out_;
};
vt::TempDir* SampleOutputs::dir_ = nullptr;
std::string SampleOutputs::chart_;
std::map<std::string, int> SampleOutputs::status_;
std::map<std::string, std::string> SampleOutputs::err_, SampleOutputs::out_;

TEST_F(SampleOutputs, EveryTypeConvertsAndReports) {
    for (std::string type : std::vector<std::string>{"kap", "tiff", "raw"}) {
        EXPECT_EQ(status_[type], 0) << type << err_[type];
        EXPECT_TRUE(contains(err_[type], "working on file 1 of 1 named " + chart_ + "\n")) << type;
        // The progress line is ended on standard error, where it is.
        EXPECT_EQ(out_[type], "") << type;
    }
    std::vector<std::string> records;
    Raster kap = read_kap(dir_->file("out.kap"), &records);
    // The carriage return belongs to the progress text; the newline added in the checks below must
    // follow it directly. For 400 rows the expected end is "Lines completed: 400 / 400", a
    // carriage return, then the newline.
    const std::string done = "Lines completed: " + std::to_string(kap.height) + " / " +
                             std::to_string(kap.height) + "\r";
    EXPECT_TRUE(contains(err_["kap"], done + "\n"));
    // The raw file is just width times height bytes with no header, so the message has to give the
    // dimensions. They are compared with those read from the KAP, which must be the same raster.
    EXPECT_TRUE(contains(err_["raw"], done + "\noutput image size is " + std::to_string(kap.width) +
                                        " columns by " + std::to_string(kap.height) + " rows"));
    // The world file's name is the whole output name with a "w" added, extension kept: out.tif
    // gives out.tifw.
    EXPECT_TRUE(contains(err_["tiff"], "writing world file " + dir_->file("out.tifw")));
}

TEST_F(SampleOutputs, RawTiffAndKapHoldTheSameRaster) {
    std::vector<std::string> records;
    Raster kap = read_kap(dir_->file("out.kap"), &records);
    Raster tif = read_tiff(dir_->file("out.tif"));
    // Raw bytes carry no dimensions, so they are borrowed from the TIFF. The size assertion below
    // must come before anything that indexes the pixels by row and column.
    Raster raw{tif.width, tif.height, file_bytes(dir_->file("out.raw"))};
    ASSERT_GT(kap.width, 400);
    ASSERT_GT(kap.height, 350);
    // RA must give the size of the new raster, not that of the input. The reader keeps the line
    // end, so it is part of the comparison.
    EXPECT_EQ(record(records, "BSB/"), "BSB/NA=Vorenza sample harbour,NU=V1,RA=" +
                                           std::to_string(kap.width) + "," +
                                           std::to_string(kap.height) + ",DU=254\r\n");
    EXPECT_EQ(tif.width, kap.width);
    EXPECT_EQ(tif.height, kap.height);
    ASSERT_EQ(raw.pixels.size(), static_cast<size_t>(kap.width) * kap.height) << "raw size";
    EXPECT_EQ(tif.pixels, raw.pixels);
    // The KAP cannot be compared with the raw bytes directly. At depth 3 the top index is 7, so a
    // raw row 5 0 5 comes back from the KAP as 5 7 5, while two zeros side by side stay as they
    // are.
    EXPECT_EQ(kap.pixels, as_stored_in_kap(raw, 3));
    // The stamp, in the stamp colour (the added red 6), in one band of 89
    // rows; the chart is turned in UTM, so its corner is outside and the
    // stamp moves in. The output is narrower than the stamp, which cannot
    // lie wholly inside: it goes where the most of its box does.
    size_t stamped = 0;
    // The box starts inside out, so the first stamped pixel sets all four sides. Without a stamped
    // pixel it stays inverted, the background loop does nothing and the count check reports the
    // failure.
    int top = raw.height, bottom = -1, left = raw.width, right = -1;
    for (size_t i = 0; i < raw.pixels.size(); ++i) {
        if (raw.pixels[i] != 6) continue;
        ++stamped;
        // Pixels are stored row after row, so i = y * width + x. With a width of 500, i = 1203 is
        // column 203 of row 2.
        const int x = static_cast<int>(i % raw.width), y = static_cast<int>(i / raw.width);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, x);
        right = std::max(right, x);
    }
    EXPECT_GT(stamped, 1000u);
    // Both ends are inclusive: a full band of 89 rows from 10 to 98 gives a difference of 88,
    // which passes, and one more row would fail.
    EXPECT_LT(bottom - top, 89);
    // Fails only when both are 0, that is when the stamp's box begins in the raster's upper-left
    // corner. Touching just one of the two edges is allowed.
    EXPECT_GT(top + left, 0);
    size_t background = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            background += raw.pixels[static_cast<size_t>(y) * raw.width + x] == 0;
    // Less than one pixel in fifty of the box may be colour 0. In a box of 10000 pixels 199 pass,
    // and 200 fail because 200 * 50 is no longer below 10000. A stamp placed largely off the
    // turned chart would exceed this.
    EXPECT_LT(background * 50, static_cast<size_t>(bottom - top + 1) * (right - left + 1));
    EXPECT_TRUE(contains(err_["raw"], "The warning stamp does not fit wholly inside"));
    // Besides the pixels, the file's layout is checked: the last four bytes point at the index,
    // which needs one entry per row. For 10 rows, index and final pointer together take 44 bytes.
    expect_row_index(file_bytes(dir_->file("out.kap")), kap.height);
}

TEST_F(SampleOutputs, KapHeaderRecords) {
    std::vector<std::string> records;
    read_kap(dir_->file("out.kap"), &records);
    // Fatal, because the first three records are then read by position. The later ones are looked
    // up by prefix, where a missing record gives an empty string and an ordinary failure.
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[0], "!BSB Vorenza info from Quorvel/Drumlane\r\n");
    EXPECT_EQ(records[1], "!Vorenza Version 2.0.6\r\n");
    // The prefix alone is compared; the rest of the record is left open.
    EXPECT_EQ(records[2].substr(0, 7), "ARC/UX=");
    EXPECT_EQ(record(records, "OST/"), "OST/1\r\n");
    EXPECT_TRUE(contains(record(records, "KNP/"), "PR=UTM"));
}

TEST_F(SampleOutputs, GdalReadsTheKapChart) {
    if (!have_gdal()) GTEST_SKIP() << "gdalinfo not installed";
    std::vector<std::string> records;
    Raster kap = read_kap(dir_->file("out.kap"), &records);
    GdalInfo info = gdal_info(dir_->file("out.kap"));
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.driver, "BSB");
    EXPECT_EQ(info.width, kap.width);
    EXPECT_EQ(info.height, kap.height);
    // GDAL's table leaves out index 0, so its entry 0 is our index 1. rgb_records builds the list
    // with the same shift, filling gaps with black.
    EXPECT_EQ(info.colours, rgb_records(records));
    EXPECT_EQ(info.colours.size(), 7u) << "five chart colours and the two reds the reader adds";
    Raster raw{kap.width, kap.height, file_bytes(dir_->file("out.raw"))};
    // Two changes lie between raw and GDAL's values: lone zeros become the top index, then each
    // non-zero value drops by one. A raw row 5 0 5 is stored as 5 7 5 and read by GDAL as 4 6 4.
    EXPECT_EQ(gdal_pixels(dir_->file("out.kap"), *dir_), expected_gdal_pixels(raw, 3));
}

TEST_F(SampleOutputs, GdalGeotransformOfTheTiffIsOurGrid) {
    if (!have_gdal()) GTEST_SKIP() << "gdalinfo not installed";
    double w[6];
    std::istringstream world(vt::read_file(dir_->file("out.tifw")));
    // A world file holds six numbers in the order x pixel size, two rotation terms, y pixel size,
    // then x and y of the first pixel's centre. Hence w[0] and w[3] are the sizes and w[4] and
    // w[5] the position.
    for (double& v : w) world >> v;
    GdalInfo info = gdal_info(dir_->file("out.tif"));
    ASSERT_TRUE(info.has_geotransform);
    // a world file names the centre of the upper-left pixel
    EXPECT_NEAR(info.gt[0], w[4] - w[0] / 2, 1e-6);
    // GDAL's origin is the outer corner, half a pixel from the centre. The y size is negative for
    // a north-up image, so subtracting half of it moves north: with w[3] = -10 and w[5] = 5999995
    // the origin is 6000000.
    EXPECT_NEAR(info.gt[3], w[5] - w[3] / 2, 1e-6);
    EXPECT_DOUBLE_EQ(info.gt[1], w[0]);
    EXPECT_DOUBLE_EQ(info.gt[5], w[3]);
}

TEST(ConversionLoop, GdalReadsSyntheticChartsOfEveryDepth) {
    if (!have_gdal()) GTEST_SKIP() << "gdalinfo not installed";
    for (int depth : {1, 2, 4, 7}) {
        // A new directory for each depth, so the fixed file names cannot pick up the output of the
        // previous pass.
        vt::TempDir dir;
        SampleChartSpec layout;
        layout.depth = depth;
        // Depths 1, 2 and 4 get as many colours as they have non-zero indices (1, 3 and 15), which
        // leaves none free. Depth 7 is capped at 100 of its 127 and keeps room. The two groups
        // exercise both outcomes of the depth check below.
        layout.colours = std::min((1 << depth) - 1, 100);
        layout.pattern = depth != 7;  // stripes of a hundred colours at depth 7
        std::string chart = sample_chart(dir, "chart.kap", layout);
        LoopRun kap("kap"), raw("raw");
        ASSERT_EQ(kap.run({chart}, dir.file("out.kap")), 0) << depth;
        ASSERT_EQ(raw.run({chart}, dir.file("out.raw")), 0) << depth;
        std::vector<std::string> records;
        Raster ours = read_kap(dir.file("out.kap"), &records);
        Raster pixels{ours.width, ours.height, file_bytes(dir.file("out.raw"))};
        ASSERT_EQ(pixels.pixels.size(), static_cast<size_t>(ours.width) * ours.height);
        // A chart whose depth has no index left for the stamp gets one more bit.
        int stored = 0;
        // If the record is missing or unreadable, stored stays 0 and the comparison that follows
        // fails.
        std::sscanf(record(records, "IFM/").c_str(), "IFM/%d", &stored);
        // Two indices must be free above the chart's colours: colours + 2 may not exceed (1 <<
        // depth) - 1. So 15 colours at depth 4 are stored at depth 5, while 100 colours at depth 7
        // stay at 7.
        EXPECT_EQ(stored, layout.colours < (1 << depth) - 2 ? depth : depth + 1)
            << depth;
        // The remaining checks need the depth of the output, since the lone-zero substitute is its
        // top index: 31, not 15, for a chart that went from 4 to 5. The loop variable is a copy,
        // so the list of depths is unaffected.
        depth = stored;
        EXPECT_EQ(ours.pixels, as_stored_in_kap(pixels, depth)) << depth;
        GdalInfo info = gdal_info(dir.file("out.kap"));
        ASSERT_TRUE(info.ok) << depth;
        EXPECT_EQ(info.width, ours.width) << depth;
        EXPECT_EQ(info.height, ours.height) << depth;
        EXPECT_EQ(info.colours, rgb_records(records)) << depth;
        // Compared as a plain bool, so a mismatch reports the depth instead of printing pixel
        // values.
        EXPECT_TRUE(gdal_pixels(dir.file("out.kap"), dir) == expected_gdal_pixels(pixels, depth))
            << "depth " << depth;
    }
}

struct Middle {
    const char* what;
    std::string bytes;  // empty: the file does not exist
    // Looked for in standard error and standard output joined together. Empty means that no
    // particular text is required.
    const char* message;
};

TEST(ConversionLoop, ThreeInputsWithABadOneInTheMiddle) {
    // The last case needs the explicit length of 3, since its header end marker contains a zero
    // byte that would otherwise end the string. The bytes are the marker 1A 00 and a depth of 3,
    // after a header that declares a size of 0,0.
    const Middle cases[] = {
        {"missing file", "", "Unable to open the file"},
        {"text file", "just some text\n", ""},
        {"chart that will not open",
         std::string("VER/3.0\r\nBSB/NA=x,RA=0,0\r\nKNP/SC=1,PR=MERCATOR,PP=0\r\n") +
             std::string("\x1A\x00\x03", 3),
         "Failed to open file "},
    };
    for (const Middle& m : cases) {
        vt::TempDir dir;
        std::string first = sample_chart(dir, "first.kap");
        std::string third = sample_chart(dir, "third.KAP");
        std::string middle = dir.file("middle.kap");
        if (!m.bytes.empty()) vt::write_file(middle, m.bytes);
        LoopRun run("kap");
        // A bad input does not stop the run: the loop goes on to the third chart and reports the
        // failure through the status, 1 here as opposed to the -1 of a refused run.
        EXPECT_EQ(run.run({first, middle, third}, "", "_utm"), 1) << m.what << ": the third is "
                                                                     "converted, the run fails";
        EXPECT_TRUE(contains(run.err, "working on file 2 of 3 named " + middle)) << m.what;
        EXPECT_TRUE(contains(run.err, "working on file 3 of 3 named " + third)) << m.what;
        EXPECT_TRUE(contains(run.err + run.out, m.message)) << m.what << run.err;
        // Both are the same sample chart, so equal heights show that the one after the bad input
        // was converted in full. read_kap itself fails the test if either file cannot be opened.
        EXPECT_EQ(read_kap(dir.file("first_utm.kap")).height, read_kap(dir.file("third_utm.kap")).height);
        EXPECT_FALSE(vt::file_exists(dir.file("middle_utm.kap"))) << m.what;
    }
}

TEST(ConversionLoop, SeveralInputsWithASuffix) {
    vt::TempDir dir;
    std::string a = sample_chart(dir, "a.kap");
    std::string b = sample_chart(dir, "b.KAP");
    // Two dots in the name: only the last extension is replaced, so the result is c.old_utm.tif.
    // For b.KAP the extension is recognised in capitals too.
    std::string c = sample_chart(dir, "c.old.kap");
    LoopRun tif("tiff");
    EXPECT_EQ(tif.run({a, b, c}, "", "_utm"), 0) << tif.err;
    for (const char* name : {"a_utm.tif", "a_utm.tifw", "b_utm.tif", "b_utm.tifw", "c.old_utm.tif"})
        EXPECT_TRUE(vt::file_exists(dir.file(name))) << name;
    EXPECT_EQ(read_tiff(dir.file("b_utm.tif")).pixels, read_tiff(dir.file("a_utm.tif")).pixels);

    LoopRun kap("kap");
    EXPECT_EQ(kap.run({a, b}, "", "_utm"), 0);
    EXPECT_TRUE(contains(kap.err, "\noutput filename now set to " + dir.file("b_utm.kap") + "\n"));
    EXPECT_EQ(read_kap(dir.file("a_utm.kap")).pixels, read_kap(dir.file("b_utm.kap")).pixels);

    LoopRun none("kap");
    // With neither an output name nor a suffix there is no way to name two outputs, and the run is
    // refused with -1.
    EXPECT_EQ(none.run({a, b}, "", ""), -1) << "several inputs need a suffix";
}

// The program reads the suffix and output names from the answer file after
// (suffix: before) the projection answers.
TEST(ConversionProgram, NamesComeFromTheAnswerFile) {
    vt::TempDir dir;
    sample_chart(dir, "a.kap");
    sample_chart(dir, "b.KAP");
    // The position of the name in the answers depends on the number of charts: a suffix comes
    // first, a single output name last. The second row also gives the charts without their
    // extension, and b exists only as b.KAP.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* answers;
        std::vector<const char*> outputs;
    } cases[] = {
        {"suffix for two charts", {"a.kap", "b.KAP"}, "_utm\n1\n32\nn\n", {"a_utm.kap", "b_utm.kap"}},
        {"suffix for two TIFFs", {"-t", "a", "b"}, "_z32\n1\n32\nn\n",
         {"a_z32.tif", "a_z32.tifw", "b_z32.tif"}},
        {"KAP name after the projection", {"a.kap"}, "1\n32\nn\nnamed.kap\n", {"named.kap"}},
        {"TIFF name after the projection", {"-t", "a.kap"}, "1\n32\nn\nnamed.tif\n",
         {"named.tif", "named.tifw"}},
        {"raw name after the projection", {"-r", "a.kap"}, "1\n32\nn\nnamed.raw\n", {"named.raw"}},
    };
    for (const Case& c : cases) {
        vt::write_file(dir.file("answers"), c.answers);
        std::vector<std::string> argv{vt::vorenza_bin(), "-p", dir.file("answers")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        vt::RunResult r = vt::run_program(argv, "", dir.path());
        EXPECT_EQ(r.status, 0) << c.what;
        for (const char* out : c.outputs) {
            EXPECT_TRUE(vt::file_exists(dir.file(out))) << c.what << ": " << out;
            // Removed after the check, so that a later case cannot pass on a file left by this
            // one.
            std::remove(dir.file(out).c_str());
        }
    }
    // without a name among the answers nothing is written and the run fails
    vt::write_file(dir.file("answers"), "1\n32\nn\n");
    vt::RunResult r = vt::run_program({vt::vorenza_bin(), "-t", "-p", dir.file("answers"), "a.kap"},
                                      "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "No output file name for a.kap")) << r.err;
}

// Bare file names, sorted because a directory iterator gives no fixed order. Tests compare the
// whole list, so an unexpected leftover file fails them as well as a missing one.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A cancel, before the first row or in the middle of the chart, drops the
// output whole: nothing under its name, no temporary, and an earlier file of
// that name (with its world file) as it was.
TEST(ConversionLoop, CancelledOutputIsDropped) {
    vt::TempDir dir;
    const std::string chart = sample_chart(dir, "chart.kap");
    for (std::string type : std::vector<std::string>{"kap", "tiff", "raw"}) {
        for (int stop : {0, 100}) {
            vt::write_file(dir.file("kept"), "an earlier output\n");
            // The world file name of "kept" is "keptw", so this is the file a TIFF run would
            // replace.
            vt::write_file(dir.file("keptw"), "an earlier world file\n");
            for (const char* name : {"fresh", "kept"}) {
                LoopRun run(type);
                // Asked once before the chart, then before each row.
                int asked = 0;
                // True exactly once. With stop = 0 the first call, before the chart, sees 0 and
                // the second, before the first row, sees 1 and cancels. With stop = 100 it is the
                // 102nd call, when 100 rows are done, which is the count the progress text must
                // show.
                run.hooks.cancelled = [&] { return asked++ == stop + 1; };
                EXPECT_EQ(run.run({chart}, dir.file(name)), kLoopCancelled) << type << stop;
                EXPECT_TRUE(contains(run.err, "Lines completed: " + std::to_string(stop) + " / "))
                    << type << stop;
            }
            // The exact listing covers both names at once: no "fresh", no temporary file, and no
            // world file besides the old one.
            EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"chart.kap", "kept", "keptw"}))
                << type << stop;
            EXPECT_EQ(vt::read_file(dir.file("kept")), "an earlier output\n") << type << stop;
            EXPECT_EQ(vt::read_file(dir.file("keptw")), "an earlier world file\n");
        }
    }
}

TEST(ConversionLoop, CancelEndsTheRun) {
    vt::TempDir dir;
    const std::string a = sample_chart(dir, "a.kap"), b = sample_chart(dir, "b.kap");
    LoopRun run("kap");
    // Cancels at the first question, before any row. Unlike a bad input, which is skipped, this
    // must keep the second chart from being started.
    run.hooks.cancelled = [] { return true; };
    EXPECT_EQ(run.run({a, b}, "", "_utm"), kLoopCancelled);
    EXPECT_FALSE(contains(run.err, "working on file 2 of 2")) << run.err;
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"a.kap", "b.kap"}));
}

TEST(ConversionLoop, OutputNamedAsTheInputIsRefused) {
    vt::TempDir dir;
    std::string chart = sample_chart(dir, "chart.kap");
    const std::string before = vt::read_file(chart);
    for (std::string type : std::vector<std::string>{"kap", "tiff", "raw"}) {
        // a TIFF name is asked again on a terminal
        if (type == "tiff" && isatty(0)) continue;
        // The second spelling reaches the same file by a different path, so comparing the names as
        // text would not be enough to notice it.
        for (const std::string& name : {chart, dir.path() + "/./chart.kap"}) {
            LoopRun run(type);
            EXPECT_EQ(run.run({chart}, name), -1) << type << " " << name;
            EXPECT_TRUE(contains(run.err, "is the input chart itself")) << run.err;
        }
    }
    EXPECT_EQ(vt::read_file(chart), before);
    // A refused TIFF run must not leave a world file beside the chart either.
    EXPECT_FALSE(vt::file_exists(chart + "w"));
}

TEST(ConversionLoop, TiffNameQuestionEndsWithTheAnswers) {
    vt::TempDir dir;
    std::string chart = sample_chart(dir, "chart.kap");
    // Two blank lines and then the end of the file: neither is a usable name, and the run has to
    // end with -1 instead of asking on.
    vt::write_file(dir.file("answers"), "\n\n");
    // The job merely borrows the stream. Declared before the LoopRun, it is destroyed after it and
    // so stays open for the whole run.
    std::unique_ptr<FILE, int (*)(FILE*)> answers(std::fopen(dir.file("answers").c_str(), "r"),
                                                  std::fclose);
    LoopRun run("tiff");
    run.opts.in = answers.get();
    EXPECT_EQ(run.run({chart}), -1);

    // one name among the answers is taken
    vt::write_file(dir.file("named"), dir.file("asked.tif") + "\n");
    std::unique_ptr<FILE, int (*)(FILE*)> named(std::fopen(dir.file("named").c_str(), "r"),
                                                std::fclose);
    LoopRun asked("tiff");
    asked.opts.in = named.get();
    EXPECT_EQ(asked.run({chart}), 0);
    EXPECT_TRUE(vt::file_exists(dir.file("asked.tif")));
}

TEST(ConversionLoop, InputWithTwoRowsPerIndexEntryGivesOst1) {
    vt::TempDir dir;
    SampleChartSpec layout;
    // Two rows per index entry in the input. The plain chart is converted as well, as the
    // reference: pixels must not depend on how the input was indexed, and the output goes back to
    // one entry per row.
    layout.ost = 2;
    std::string chart = sample_chart(dir, "ost2.kap", layout);
    std::string plain = sample_chart(dir, "plain.kap");
    LoopRun run("kap");
    ASSERT_EQ(run.run({chart}, dir.file("ost2_utm.kap")), 0) << run.err;
    LoopRun ref("kap");
    ASSERT_EQ(ref.run({plain}, dir.file("plain_utm.kap")), 0);
    std::vector<std::string> records;
    Raster out = read_kap(dir.file("ost2_utm.kap"), &records);
    EXPECT_EQ(record(records, "OST/"), "OST/1\r\n");
    EXPECT_EQ(out.pixels, read_kap(dir.file("plain_utm.kap")).pixels);
    expect_row_index(file_bytes(dir.file("ost2_utm.kap")), out.height);
}

TEST(ConversionLoop, FailuresReturnMinusOneAndRelease) {
    vt::TempDir dir;
    std::string chart = sample_chart(dir, "chart.kap");

    LoopRun unknown("x");
    EXPECT_EQ(unknown.run({chart}, dir.file("x.out")), -1);
    EXPECT_TRUE(contains(unknown.err, "unknown output type 'x'\n"));

    LoopRun degrees("kap");  // a projected output cannot be in degrees
    degrees.proj.units = 4;
    EXPECT_EQ(degrees.run({chart}, dir.file("deg.kap")), -1);
    EXPECT_TRUE(contains(degrees.err, "Error getting output information.\n"));
    EXPECT_FALSE(vt::file_exists(dir.file("deg.kap")));

    // The directory "missing" does not exist, so the output cannot be created at all. This gives
    // -1, where a write that fails later gives 1.
    for (std::string type : std::vector<std::string>{"kap", "raw"}) {
        LoopRun unwritable(type);
        EXPECT_EQ(unwritable.run({chart}, dir.file("missing/out")), -1) << type;
        EXPECT_TRUE(contains(unwritable.err, "Can't open output file " + dir.file("missing/out")));
    }
}

// The output may grow no further than a few kilobytes (as on a full disk):
// writes beyond fail with EFBIG.
TEST(ConversionLoop, WriteFailureStopsWithOne) {
    vt::TempDir dir;
    std::string chart = sample_chart(dir, "chart.kap");
    LoopRun run("kap");
    // The size limit holds for each file the process writes, including the one behind the captured
    // output, so the progress text is left out to keep that file small.
    run.hooks.progress = nullptr;  // what is captured goes to a file too
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write return an error that the
    // loop can report.
    const auto xfsz = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 8192;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int status = run.run({chart}, dir.file("out.kap"));
    // Limit and signal handler belong to the whole process, so both are put back before any
    // expectation is checked; test reports and later tests would otherwise run under them.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, xfsz);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(contains(run.err, "! Bailing out!\n")) << run.err;
    EXPECT_TRUE(contains(run.err, "\nWrite failure on line "));
    EXPECT_FALSE(vt::file_exists(dir.file("out.kap")));
}

TEST(ConversionLoop, MemoryCheckClearsCompressedRead) {
    vt::TempDir dir;
    std::string a = sample_chart(dir, "a.kap");
    std::string b = sample_chart(dir, "b.kap");
    LoopRun run("raw");
    // Compressed reading is requested here and not in the plain run below; the two raw files must
    // still be the same byte for byte.
    run.opts.compressed = 1;
    EXPECT_EQ(run.run({a}, dir.file("a.raw")), 0);
    LoopRun plain("raw");
    EXPECT_EQ(plain.run({b}, dir.file("b.raw")), 0);
    EXPECT_EQ(vt::read_file(dir.file("a.raw")), vt::read_file(dir.file("b.raw")));
    // Plenty of memory: the chart is decoded, not kept coded.
    ConversionOptions coded;
    coded.compressed = true;
    std::unique_ptr<KapSource> source = KapSource::open(a, vt::Said(coded).context);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->image().hdr->compressed, 0);
    // Returns 1 when the requested amount can be had and 0 when not. The second value is far
    // beyond any machine's memory.
    EXPECT_EQ(chkavailmem(1.0), 1);
    EXPECT_EQ(chkavailmem(1e30), 0);
}

// A null pointer gives a new block; otherwise the block is resized with its contents kept. It may
// move, so the result replaces p, and it is released with std::free.
TEST(ConversionLoop, GmallocGrowsOrAllocates) {
    char* p = static_cast<char*>(gmalloc(nullptr, 4));
    ASSERT_NE(p, nullptr);
    p[0] = 'k';
    p = static_cast<char*>(gmalloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'k');
    std::free(p);
}

}  // namespace
