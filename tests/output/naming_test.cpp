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

#include "driver/output_names.h"
#include "output/naming.h"
#include "output/sinks.h"
#include "support/said.h"
#include "support/test_support.h"

namespace {

// Lets a unique_ptr close the stream, so that it is closed as well when a failed ASSERT leaves the
// test early.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// A regular file stands for the parameter file: it is no terminal, so no prompt may appear. Each
// call in one folder writes the same answers.txt, so be done with one stream before asking for the
// next.
FilePtr answers(const std::string& text, vt::TempDir& dir) {
    std::string path = dir.file("answers.txt");
    vt::write_file(path, text);
    return FilePtr(std::fopen(path.c_str(), "r"));
}

struct Captured {
    std::string out, err;
};

// gtest allows one capture of each stream at a time, so calls of this must not be nested. Checks
// inside f still count for the test that runs it.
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

// A sink that only opens a stdio output of the name asked (as the KAP and raw
// sinks do), for the name questions of open_output.
class FileSink final : public RasterSink {
public:
    SinkOpen open(const SinkRequest& request) override {
        // A new OutputFile for each attempt, so that a second name starts with nothing left over
        // from the refused one.
        out_ = std::make_unique<OutputFile>();
        out_->name = request.name;
        // Any failure is reported as name_refused, the answer after which open_output may ask for
        // another name at a terminal.
        return open_BSB_outfile(out_.get(), request.input, *request.context) == 0
                   ? SinkOpen::opened
                   : SinkOpen::name_refused;
    }
    int write_row(int, const unsigned char*) override { return 0; }
    int finish() override { return BSB_finish_outfile(out_.get()); }
    // Drops the OutputFile without finishing it, so the output does not get its name.
    void abandon() override { out_.reset(); }
    // Needs an earlier open(), as out_ is null until then.
    const std::string& name() const override { return out_->name; }
    bool is_open() const { return out_ && out_->stream; }

private:
    std::unique_ptr<OutputFile> out_;
};

// Opens a KAP-style output (questions on the answer stream) named name ("":
// asked for).
int open_kap(FileSink& sink, const std::string& name, FILE* in, vt::Said& said,
             const std::string& input = "") {
    SinkRequest request;
    request.name = name;
    request.input = input;
    request.context = &said.context;
    // The false and the empty suffix mean that this is not one of several charts, so the name
    // comes from the request or from in and is not derived.
    return open_output(sink, &request, *sink_format("kap"), in, false, "", said.context);
}

// The suffix goes before the last dot of the file name, and the extension given replaces the old
// one whatever its case. A null extension keeps the input's own, or none. The dot in
// "../charts.d/chart" belongs to a folder and must not be cut at.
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

// The input's folders are dropped and just its last extension is replaced; a slash already at the
// end of dir is not doubled. An empty dir, or a name with nothing before its extension, gives an
// empty result in place of a path.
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

// A null result, an empty input and an empty suffix each give -1, and name is left as it was.
TEST(OutputNaming, DerivedNameNeedsInputAndSuffix) {
    std::string name;
    EXPECT_EQ(get_outfile_wsuffix(nullptr, "a.kap", "_x", ".kap"), -1);
    EXPECT_EQ(get_outfile_wsuffix(&name, "", "_x", ".kap"), -1);
    EXPECT_EQ(get_outfile_wsuffix(&name, "a.kap", "", ".kap"), -1);
    EXPECT_TRUE(name.empty());
}

TEST(OutputNaming, SuffixFromParameterFile) {
    vt::TempDir dir;
    // Leading spaces are skipped and the word ends at the next space, so "next" is not part of the
    // suffix.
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
    // Of a word of 150 characters 99 are kept, one less than the limit of 100.
    get_output_suffix(&kept, 100, long_word.get());
    EXPECT_EQ(kept, std::string(99, 's'));
}

TEST(OutputNaming, OpensTheGivenName) {
    vt::TempDir dir;
    vt::Said said;
    OutputFile out;
    out.name = dir.file("out.kap");
    EXPECT_EQ(open_BSB_outfile(&out, "", said.context), 0);
    ASSERT_NE(out.stream, nullptr);
    // The output gets its final name when it is finished, so a run that breaks off leaves no
    // half-written chart under that name.
    EXPECT_FALSE(vt::file_exists(dir.file("out.kap"))) << "named when finished";
    EXPECT_EQ(BSB_finish_outfile(&out), 0);
    EXPECT_EQ(out.name, dir.file("out.kap"));
    EXPECT_TRUE(vt::file_exists(dir.file("out.kap")));
    EXPECT_EQ(said.text, "");
}

TEST(OutputNaming, ReadsTheNameFromTheAnswers) {
    vt::TempDir dir;
    FilePtr in = answers(dir.file("asked.kap") + "\n", dir);
    vt::Said said;
    FileSink sink;
    // The empty name sends open_output to the answers. The name found there is reported through
    // the context, while stdout stays empty because no prompt was needed.
    Captured c = capture([&] { EXPECT_EQ(open_kap(sink, "", in.get(), said), 0); });
    ASSERT_TRUE(sink.is_open());
    EXPECT_EQ(sink.finish(), 0);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(said.text, "\noutput filename now set to " + dir.file("asked.kap") + "\n");
    EXPECT_TRUE(vt::file_exists(dir.file("asked.kap")));
}

TEST(OutputNaming, EndOfAnswersGivesNoName) {
    vt::TempDir dir;
    // A line of spaces holds no word, so reading runs into the end of the file and counts as no
    // name.
    FilePtr in = answers("   \n", dir);
    vt::Said said;
    FileSink sink;
    EXPECT_EQ(open_kap(sink, "", in.get(), said), -1);
    EXPECT_EQ(open_kap(sink, "", nullptr, said), -1) << "windowed: nothing to ask";
    EXPECT_FALSE(sink.is_open());
}

TEST(OutputNaming, UnwritableNameFailsWithoutQuestionFromFile) {
    vt::TempDir dir;
    // The answers hold a name that would work, so the check that never.kap is missing shows that a
    // failed open does not go on to read one from a file.
    FilePtr in = answers(dir.file("never.kap") + "\n", dir);
    vt::Said said;
    FileSink sink;
    const std::string bad = dir.file("missing/out.kap");
    Captured c = capture([&] { EXPECT_EQ(open_kap(sink, bad, in.get(), said), -1); });
    EXPECT_EQ(said.take(), "Can't open output file " + bad + ": No such file or directory\n");
    EXPECT_EQ(c.out, "");
    EXPECT_FALSE(vt::file_exists(dir.file("never.kap")));

    OutputFile once;
    once.name = bad;
    // Called directly, the opening returns 1 for the same failure that open_output turns into -1.
    // The text checked next holds one message, since take() above emptied it.
    EXPECT_EQ(open_BSB_outfile(&once, "", said.context), 1);
    EXPECT_EQ(said.text, "Can't open output file " + bad + ": No such file or directory\n");
}

// One of several charts: its output is named after it with the suffix, said,
// and opened once, nothing asked.
TEST(OutputNaming, OneOfSeveralIsNamedAfterItsChart) {
    vt::TempDir dir;
    FilePtr in = answers(dir.file("never.kap") + "\n", dir);
    vt::Said said;
    FileSink sink;
    // The name is left empty, yet nothing is read from the answers: the true passed below has it
    // derived from the input and the suffix, a.kap with _utm giving a_utm.kap in the same folder.
    SinkRequest request;
    request.input = dir.file("a.kap");
    request.context = &said.context;
    EXPECT_EQ(open_output(sink, &request, *sink_format("kap"), in.get(), true, "_utm", said.context), 0);
    ASSERT_TRUE(sink.is_open());
    EXPECT_TRUE(request.derived_name);
    EXPECT_EQ(sink.finish(), 0);
    EXPECT_EQ(said.text, "\noutput filename now set to " + dir.file("a_utm.kap") + "\n");
    EXPECT_TRUE(vt::file_exists(dir.file("a_utm.kap")));
    EXPECT_FALSE(vt::file_exists(dir.file("never.kap")));
}

TEST(OutputNaming, TerminalAsksAgainAfterAFailedOpen) {
    vt::TempDir dir;
    // A pseudo-terminal makes the input a real terminal, on which alone the question may be
    // repeated. O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // grantpt and unlockpt have to come before the other side is opened by its name below.
    ASSERT_EQ(unlockpt(master), 0);
    FilePtr tty(std::fopen(ptsname(master), "r"));
    ASSERT_TRUE(tty);
    const std::string good = dir.file("second.kap");
    std::string typed = good + "\n";
    // The answer is typed ahead and waits in the terminal until it is read, so no second thread is
    // needed. The line end completes it, as a terminal hands over whole lines.
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    vt::Said said;
    FileSink sink;
    const std::string first = dir.file("missing/first.kap");
    Captured c = capture([&] { EXPECT_EQ(open_kap(sink, first, tty.get(), said), 0); });
    // Closed only after the reading is done: closing the master hangs up the terminal, and the
    // answer might not be read.
    close(master);
    ASSERT_TRUE(sink.is_open());
    EXPECT_EQ(sink.finish(), 0);
    EXPECT_EQ(c.out, "\n Please enter the name of the output file: ");
    EXPECT_EQ(said.text, "Can't open output file " + first +
                             ": No such file or directory\n\noutput filename now set to " + good + "\n");
    EXPECT_TRUE(vt::file_exists(good));
    EXPECT_EQ(sink.name(), good);
}

TEST(OutputNaming, TheInputChartIsNeverOpenedForWriting) {
    vt::TempDir dir;
    const std::string chart = dir.file("chart.kap");
    vt::write_file(chart, "VER/3.0\r\n");
    // the same file under another spelling, and through a link
    ASSERT_EQ(symlink(chart.c_str(), dir.file("link.kap").c_str()), 0);
    // The three names differ as text but lead to one file, so comparing the strings would catch
    // just the first. With no stream to ask on, the refusal ends in -1.
    for (const std::string& name : {chart, dir.path() + "/./chart.kap", dir.file("link.kap")}) {
        vt::Said said;
        FileSink sink;
        EXPECT_EQ(open_kap(sink, name, nullptr, said, chart), -1) << name;
        EXPECT_NE(said.take().find("is the input chart itself"), std::string::npos);
        OutputFile once;
        once.name = name;
        EXPECT_EQ(open_BSB_outfile(&once, chart, said.context), 1) << name;
        EXPECT_NE(said.text.find("is the input chart itself"), std::string::npos) << said.text;
        EXPECT_EQ(once.stream, nullptr);
        EXPECT_TRUE(BSB_is_input_chart(name, chart)) << name;
    }
    // Opening for writing would have emptied the chart, so its unchanged content shows that none
    // of the attempts touched it.
    EXPECT_EQ(vt::read_file(chart), "VER/3.0\r\n");
    // An empty input matches nothing, and neither does an output that does not exist yet.
    EXPECT_FALSE(BSB_is_input_chart(chart, ""));
    EXPECT_FALSE(BSB_is_input_chart(dir.file("other.kap"), chart));
}

}  // namespace
