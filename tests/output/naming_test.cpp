// Output naming: derived names, the suffix question and opening output files
// from a parameter file or a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bsb/bsb.h"
#include "output/naming.h"
#include "support/test_support.h"

namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

FilePtr answers(const std::string& text, vt::TempDir& dir) {
    std::string path = dir.file("answers.txt");
    vt::write_file(path, text);
    return FilePtr(std::fopen(path.c_str(), "r"));
}

// Restores the process-wide answer stream and input guard after a test.
struct NamingState {
    ~NamingState() {
        BSB_set_answer_stream(nullptr);
        BSB_set_input_guard("");
    }
};

struct Captured {
    std::string out, err;
};

template <typename F>
Captured capture(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Captured c;
    c.err = testing::internal::GetCapturedStderr();
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

TEST(OutputNaming, DerivedNames) {
    struct Case {
        const char* input;
        const char* suffix;
        const char* extension;
        const char* expect;
    } cases[] = {
        {"11009_1.kap", "_merc", ".kap", "11009_1_merc.kap"},
        {"11009_1.kap", "_merc", ".tif", "11009_1_merc.tif"},
        {"a.kap", "_utm", ".kap", "a_utm.kap"},
        {"b.KAP", "_utm", ".kap", "b_utm.kap"},
        {"chart.old.kap", "_merc", ".kap", "chart.old_merc.kap"},
        {"chart", "_merc", ".kap", "chart_merc.kap"},
        {"../charts.d/chart", "_x", ".tif", "../charts.d/chart_x.tif"},
        {"dir/chart.kap", "_x", nullptr, "dir/chart_x.kap"},
        {"chart", "_x", nullptr, "chart_x"},
    };
    for (const Case& c : cases) {
        std::string name;
        ASSERT_EQ(get_outfile_wsuffix(&name, c.input, c.suffix, c.extension), 0) << c.input;
        EXPECT_EQ(name, c.expect) << c.input;
    }
}

TEST(OutputNaming, NamesInAFolder) {
    struct Case {
        const char* dir;
        const char* input;
        const char* expect;
    } cases[] = {
        {"out", "BSB_ROOT/11361/11361_2.KAP", "out/11361_2.tif"},
        {"out/", "chart.old.kap", "out/chart.old.tif"},
        {"/o", "../charts.d/chart", "/o/chart.tif"},
        {"out", "dir/.kap", ""},
        {"", "chart.kap", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(get_outfile_in_dir(c.dir, c.input, ".tif"), c.expect) << c.input;
}

TEST(OutputNaming, DerivedNameNeedsInputAndSuffix) {
    std::string name;
    EXPECT_EQ(get_outfile_wsuffix(nullptr, "a.kap", "_x", ".kap"), -1);
    EXPECT_EQ(get_outfile_wsuffix(&name, "", "_x", ".kap"), -1);
    EXPECT_EQ(get_outfile_wsuffix(&name, "a.kap", "", ".kap"), -1);
    EXPECT_TRUE(name.empty());
}

TEST(OutputNaming, SuffixFromParameterFile) {
    vt::TempDir dir;
    FilePtr in = answers("  _utm next\n", dir);
    std::string suffix;
    Captured c = capture([&] { get_output_suffix(&suffix, 100, in.get()); });
    EXPECT_EQ(suffix, "_utm");
    EXPECT_EQ(c.out, "") << "no prompt without a terminal";

    std::string kept;
    FilePtr empty = answers("", dir);
    get_output_suffix(&kept, 100, empty.get());
    EXPECT_EQ(kept, "") << "a failed read leaves the suffix empty";

    FilePtr long_word = answers(std::string(150, 's') + "\n", dir);
    get_output_suffix(&kept, 100, long_word.get());
    EXPECT_EQ(kept, std::string(99, 's'));
}

TEST(OutputNaming, OpensTheGivenName) {
    NamingState restore;
    vt::TempDir dir;
    OutputFile out;
    out.name = dir.file("out.kap");
    Captured c = capture([&] { EXPECT_EQ(get_BSB_outfile(&out), 0); });
    ASSERT_NE(out.stream, nullptr);
    EXPECT_FALSE(vt::file_exists(dir.file("out.kap"))) << "named when finished";
    EXPECT_EQ(BSB_finish_outfile(&out), 0);
    EXPECT_EQ(out.name, dir.file("out.kap"));
    EXPECT_TRUE(vt::file_exists(dir.file("out.kap")));
    EXPECT_EQ(c.err, "");
}

TEST(OutputNaming, ReadsTheNameFromTheAnswers) {
    NamingState restore;
    vt::TempDir dir;
    FilePtr in = answers(dir.file("asked.kap") + "\n", dir);
    BSB_set_answer_stream(in.get());
    OutputFile out;
    Captured c = capture([&] { EXPECT_EQ(get_BSB_outfile(&out), 0); });
    ASSERT_NE(out.stream, nullptr);
    EXPECT_EQ(BSB_finish_outfile(&out), 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "\noutput filename now set to " + dir.file("asked.kap") + "\n");
    EXPECT_TRUE(vt::file_exists(dir.file("asked.kap")));
}

TEST(OutputNaming, EndOfAnswersGivesNoName) {
    NamingState restore;
    vt::TempDir dir;
    FilePtr in = answers("   \n", dir);
    OutputFile out;
    BSB_set_answer_stream(in.get());
    EXPECT_EQ(get_BSB_outfile(&out), -1);
    BSB_set_answer_stream(nullptr);  // windowed: nothing to ask
    EXPECT_EQ(get_BSB_outfile(&out), -1);
    EXPECT_EQ(out.stream, nullptr);
}

TEST(OutputNaming, UnwritableNameFailsWithoutQuestionFromFile) {
    NamingState restore;
    vt::TempDir dir;
    FilePtr in = answers(dir.file("never.kap") + "\n", dir);
    BSB_set_answer_stream(in.get());
    OutputFile out;
    const std::string bad = dir.file("missing/out.kap");
    out.name = bad;
    Captured c = capture([&] { EXPECT_EQ(get_BSB_outfile(&out), 1); });
    EXPECT_EQ(c.err, "Can't open output file " + bad + ": No such file or directory\n");
    EXPECT_EQ(c.out, "");
    EXPECT_FALSE(vt::file_exists(dir.file("never.kap")));

    OutputFile once;
    once.name = bad;
    c = capture([&] { EXPECT_EQ(open_BSB_outfile(&once), 1); });
    EXPECT_EQ(c.err, "\noutput filename now set to " + bad + "\nCan't open output file " + bad +
                         ": No such file or directory\n");
}

TEST(OutputNaming, OpenOnceCreatesTheFile) {
    vt::TempDir dir;
    OutputFile out;
    out.name = dir.file("a_utm.kap");
    Captured c = capture([&] { EXPECT_EQ(open_BSB_outfile(&out), 0); });
    ASSERT_NE(out.stream, nullptr);
    EXPECT_EQ(BSB_finish_outfile(&out), 0);
    EXPECT_EQ(c.err, "\noutput filename now set to " + dir.file("a_utm.kap") + "\n");
    EXPECT_TRUE(vt::file_exists(dir.file("a_utm.kap")));
}

TEST(OutputNaming, TerminalAsksAgainAfterAFailedOpen) {
    NamingState restore;
    vt::TempDir dir;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    FilePtr tty(std::fopen(ptsname(master), "r"));
    ASSERT_TRUE(tty);
    const std::string good = dir.file("second.kap");
    std::string typed = good + "\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    BSB_set_answer_stream(tty.get());
    OutputFile out;
    out.name = dir.file("missing/first.kap");
    Captured c = capture([&] { EXPECT_EQ(get_BSB_outfile(&out), 0); });
    close(master);
    ASSERT_NE(out.stream, nullptr);
    EXPECT_EQ(BSB_finish_outfile(&out), 0);
    EXPECT_EQ(c.out, "\n Please enter the name of the output file: ");
    EXPECT_EQ(c.err, "Can't open output file " + dir.file("missing/first.kap") +
                         ": No such file or directory\n\noutput filename now set to " + good + "\n");
    EXPECT_TRUE(vt::file_exists(good));
    EXPECT_EQ(out.name, good);
}

TEST(OutputNaming, TheInputChartIsNeverOpenedForWriting) {
    NamingState restore;
    vt::TempDir dir;
    const std::string chart = dir.file("chart.kap");
    vt::write_file(chart, "VER/3.0\r\n");
    BSB_set_input_guard(chart);
    // the same file under another spelling, and through a link
    ASSERT_EQ(symlink(chart.c_str(), dir.file("link.kap").c_str()), 0);
    for (const std::string& name : {chart, dir.path() + "/./chart.kap", dir.file("link.kap")}) {
        OutputFile out;
        out.name = name;
        Captured c = capture([&] { EXPECT_EQ(get_BSB_outfile(&out), 1) << name; });
        EXPECT_NE(c.err.find("is the input chart itself"), std::string::npos) << c.err;
        OutputFile once;
        once.name = name;
        capture([&] { EXPECT_EQ(open_BSB_outfile(&once), 1) << name; });
        EXPECT_EQ(once.stream, nullptr);
    }
    EXPECT_EQ(vt::read_file(chart), "VER/3.0\r\n");
    BSB_set_input_guard("");
    EXPECT_FALSE(BSB_is_input_chart(chart));
}

}  // namespace
