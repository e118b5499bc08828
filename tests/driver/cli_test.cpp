// Command-line behaviour of the program: option parsing in-process, exit
// statuses and messages through the built binary.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace {

// Checks the command line at two levels. The first tests call non_gui_setup in this process
// through run_setup, which leaves the return code, the options and the job in a SetupRun for the
// test to look into. The later ones start the built binary with vt::run_program and judge it by
// exit status, standard output and standard error alone. The dateline action is read through
// get_dateline_action and not from the SetupRun, so it is state that the in-process runs share.
struct SetupRun {
    int rc;
    JobOptions opts;
    ReprojJob job;
};

// Runs the console set-up on an argument list, with fresh records.
void run_setup(const std::vector<std::string>& args, SetupRun* r) {
    static BSBimage image;
    r->job = ReprojJob{};
    r->opts = JobOptions{};
    // The job points into the same SetupRun, so a copy of the record would still refer to the
    // options of the first one.
    r->job.opts = &r->opts;
    r->job.image = &image;
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must therefore stay alive and unchanged
    // until the set-up returns.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    r->rc = non_gui_setup(&r->job, static_cast<int>(args.size()), argv.data());
    // A stream that the set-up opened is closed here, but stdin belongs to the whole process and
    // must stay open.
    if (r->opts.in && r->opts.in != stdin) {
        fclose(r->opts.in);
        r->opts.in = stdin;
    }
}

// -tx and -cfoo act as -t and -c, while -b also looks at its third character: e gives 1, n gives
// 2, w or nothing gives 0. With -be -b the later option wins. The word after -i is taken as its
// value, or num_inputs would not be 0.
TEST(CommandLine, OptionsAreChosenByTheirSecondCharacter) {
    struct Case {
        std::vector<std::string> args;
        char out_type;
        int dateline;
        int compressed;
    } cases[] = {
        {{"vorenza", "-v"}, 'B', 0, 0},
        {{"vorenza", "-tx", "-v"}, 'T', 0, 0},
        {{"vorenza", "-r", "-v"}, 'r', 0, 0},
        {{"vorenza", "-bwest", "-v"}, 'B', 0, 0},
        {{"vorenza", "-be", "-v"}, 'B', 1, 0},
        {{"vorenza", "-bn", "-v"}, 'B', 2, 0},
        {{"vorenza", "-be", "-b", "-v"}, 'B', 0, 0},
        {{"vorenza", "-cfoo", "-i", "ignored", "-v"}, 'B', 0, 1},
    };
    for (const auto& c : cases) {
        SetupRun r;
        run_setup(c.args, &r);
        std::string where = c.args[1];
        EXPECT_EQ(r.rc, 0) << where;
        EXPECT_EQ(r.opts.out_type, c.out_type) << where;
        EXPECT_EQ(get_dateline_action(), c.dateline) << where;
        EXPECT_EQ(r.opts.compressed, c.compressed) << where;
        EXPECT_EQ(r.job.num_inputs, 0) << where;
    }
    // The setting outlives the SetupRun, so it is put back for later tests in the same process.
    set_dateline_action(0);
}

TEST(CommandLine, AngleModeAndOutputName) {
    SetupRun r;
    run_setup({"vorenza", "-d", "2", "-o", "out.kap", "-v"}, &r);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.opts.angle_mode, 2);
    EXPECT_EQ(r.job.outname, "out.kap");
}

// In the second run nochart comes first, so -t and -v become inputs 1 and 2 and out_type keeps
// 'B'.
TEST(CommandLine, ArgumentsAfterTheFirstNameAreAllNames) {
    vt::TempDir dir;
    SetupRun r;
    run_setup({"vorenza", "-o", dir.file("x.kap"), dir.file("nochart")}, &r);
    EXPECT_EQ(r.rc, -1);
    run_setup({"vorenza", dir.file("nochart"), "-t", "-v"}, &r);
    // A fatal check, because the next lines index inputs[1] and inputs[2].
    ASSERT_EQ(r.job.num_inputs, 3);
    EXPECT_EQ(r.job.inputs[1], "-t");
    EXPECT_EQ(r.job.inputs[2], "-v");
    EXPECT_EQ(r.opts.out_type, 'B');
    EXPECT_EQ(r.rc, -1);  // the first name is no chart
}

TEST(Program, ExitStatusesAndMessages) {
    vt::TempDir dir;
    const std::string usage_head = " -- Reproject a Quorvel chart in BSB format\n";
    const std::string jobs_refused = "Invalid number of charts at once (-j): give 1 to 256.\n";
    // A plain file under the name that the last case gives to --outdir, so that the folder cannot
    // be made.
    vt::write_file(dir.file("file"), "");
    struct Case {
        std::vector<std::string> args;
        int status;
        // Each string must occur somewhere in standard error; their order is not checked.
        std::vector<std::string> err_has;
        // Checked both ways: the usage text must appear when true and must be absent when false.
        bool usage;
    } cases[] = {
        {{"-v"}, 0, {"Quorvel/Drumlane Vorenza version 2.0.6 compiled "}, false},
        {{"-t", "-c", "-v"}, 0, {"Quorvel/Drumlane Vorenza version 2.0.6 compiled "}, false},
        {{"-d", "3", "x.kap"}, 1, {"Invalid format number for degree input.\n", "Valid range in 0-2\n"}, true},
        {{"-d", "-1", "x.kap"}, 1, {"Invalid format number for degree input.\n", "Valid range in 0-2\n"}, true},
        {{"-d"}, 1, {}, true},
        {{"-q"}, 1, {"Unknown option '-q'\n"}, true},
        {{"-o", "out.kap", "a.kap", "b.kap"},
         1,
         {"Multiple input files and only one output file.\n",
          "Option -o inconsistent with multiple inputs.\n"},
         true},
        {{"-p", dir.file("missing.answers"), "a.kap"},
         1,
         {"Unable to open parameter file " + dir.file("missing.answers") + "\n"},
         false},
        {{dir.file("nochart")}, 1, {"can't open file " + dir.file("nochart") + "\n"}, true},
        {{"-j", "0", "a.kap"}, 1, {jobs_refused}, true},
        {{"-j0", "a.kap"}, 1, {jobs_refused}, true},
        {{"--jobs=257", "a.kap"}, 1, {jobs_refused}, true},
        {{"-j", "two", "a.kap"}, 1, {jobs_refused}, true},
        {{"-j"}, 1, {jobs_refused}, true},
        {{"--outdir", "out", "-o", "o.kap", "a.kap"},
         1,
         {"Options -o and --outdir exclude each other: an output is named, or put in a folder "
          "under its chart's name.\n"},
         true},
        {{"--outdir", dir.file("file"), "a.kap"},
         1,
         {"Cannot make the output folder " + dir.file("file") + ": "},
         false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{vt::vorenza_bin()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = vt::run_program(argv, "", dir.path());
        std::string where = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, c.status) << where << "\n" << r.err;
        // rfind from position 0 can match only at the start, so the banner must open standard
        // output even in runs that fail.
        EXPECT_EQ(r.out.rfind("Vorenza version 2.0.6.  Quorvel Drumlane.\n", 0), 0u) << where;
        for (const auto& m : c.err_has) EXPECT_NE(r.err.find(m), std::string::npos) << where << ": " << m;
        EXPECT_EQ(r.err.find(usage_head) != std::string::npos, c.usage) << where << "\n" << r.err;
    }
}

TEST(Program, MultipleOutputRefusedBeforeAnyChartIsOpened) {
    vt::TempDir dir;
    auto r = vt::run_program({vt::vorenza_bin(), "-o", "o.kap", "a.kap", "b.kap"}, "", dir.path());
    EXPECT_EQ(r.out.find("Unable to open the file"), std::string::npos);
}

// Without arguments the program opens its window; with no display to open it
// on, it says so and ends with status 1.
TEST(Program, NoArgumentsWithoutADisplayEndsWithStatusOne) {
    const char* display = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the pointer that getenv returned.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto r = vt::run_program({vt::vorenza_bin()});
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("needs an X display"), std::string::npos) << r.err;
}

TEST(Program, ChartNamesAreAskedForWhenNoneIsGiven) {
    vt::TempDir dir;
    auto r = vt::run_program({vt::vorenza_bin(), "-t"}, "\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Enter .kap file(s) to reproject to a single projection: "), std::string::npos);
    // The two leading blanks must not become part of the name, as the expected message has the
    // path without them.
    r = vt::run_program({vt::vorenza_bin(), "-t"}, "  " + dir.file("nochart") + "\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to open the file " + dir.file("nochart") + " [.KAP][.kap]\n"),
              std::string::npos);
}

}  // namespace
