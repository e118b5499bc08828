// Command-line behaviour of the program: option parsing in-process, exit
// statuses and messages through the built program, what goes to which
// stream, quiet runs, and names that would forge a line of a log.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bsb/bsb.h"
#include "driver/driver.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The result of one in-process set-up. After run_setup, job.opts points at the opts beside it, so
// a copy of this record would still refer to the options of the original; the tests therefore hand
// run_setup a pointer to their own record.
struct SetupRun {
    int rc;
    JobOptions opts;
    ReprojJob job;
};

// Runs the console set-up on an argument list, with fresh records.
void run_setup(const std::vector<std::string>& args, SetupRun* r) {
    // Both records are replaced before the pointer is set, since assigning a new ReprojJob also
    // overwrites job.opts. This lets a test pass the same SetupRun twice without names or options
    // of the first call leaking into the second.
    r->job = ReprojJob{};
    r->opts = JobOptions{};
    r->job.opts = &r->opts;
    std::vector<char*> argv;
    // The argument vector borrows the characters of args, which outlives the call. The closing
    // null follows the convention of main, where argv[argc] is null, and is not part of the count
    // passed on.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Whatever the set-up prints is captured and thrown away, to keep it out of the test report.
    // Each capture has to be ended by its matching Get call, because googletest allows one
    // capturer per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r->rc = non_gui_setup(&r->job, static_cast<int>(args.size()), argv.data());
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // A stream that the set-up left in opts.in is closed here. Standard input is left open because
    // it belongs to the whole test process, and the pointer is put back to stdin so that no closed
    // stream stays in the record.
    if (r->opts.in && r->opts.in != stdin) {
        fclose(r->opts.in);
        r->opts.in = stdin;
    }
}

std::string sample_chart() { return vt::source_dir() + "/samples/sample.kap"; }

// Sorted, because directory_iterator gives its entries in no set order and the callers compare
// with a fixed list. It holds bare names of one level, without descending into subfolders.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The line after a mistake on the command line.
std::string try_help() { return "Try '" + vt::vorenza_bin() + " --help' for the options.\n"; }

// Each row ends in -v and expects status 0 with no chart name, so parsing can be checked without
// opening a chart. Defaults count as results too: a lone -v must leave the format at kap.
TEST(CommandLine, OptionsAreMatchedWhole) {
    struct Case {
        std::vector<std::string> args;
        const char* format;
        // The expected value is 0 for -b and -bw, 1 for -be and 2 for -bn. The row with -be
        // followed by -b expects 0, which shows that the later option wins.
        int dateline;
        // Set to 1 by -c. In that row the word after -i must be taken as its value; if it were
        // read as a chart name, num_inputs would be 1 instead of 0.
        int compressed;
    } cases[] = {
        {{"vorenza", "-v"}, "kap", 0, 0},
        {{"vorenza", "-t", "-v"}, "tiff", 0, 0},
        {{"vorenza", "--tiff", "-t", "-v"}, "tiff", 0, 0},
        {{"vorenza", "-r", "-v"}, "raw", 0, 0},
        {{"vorenza", "--raw", "-v"}, "raw", 0, 0},
        {{"vorenza", "-m", "-v"}, "mbtiles", 0, 0},
        {{"vorenza", "-bw", "-v"}, "kap", 0, 0},
        {{"vorenza", "-be", "-v"}, "kap", 1, 0},
        {{"vorenza", "-bn", "-v"}, "kap", 2, 0},
        {{"vorenza", "-be", "-b", "-v"}, "kap", 0, 0},
        {{"vorenza", "-c", "-i", "ignored", "-v"}, "kap", 0, 1},
    };
    for (const auto& c : cases) {
        SetupRun r;
        run_setup(c.args, &r);
        std::string where = c.args[1];
        EXPECT_EQ(r.rc, 0) << where;
        EXPECT_EQ(r.opts.format, c.format) << where;
        EXPECT_EQ(r.opts.dateline, c.dateline) << where;
        EXPECT_EQ(r.opts.compressed, c.compressed) << where;
        EXPECT_EQ(r.job.num_inputs, 0) << where;
    }
    // Letters after an option's own are no longer dropped.
    for (const char* guessed : {"-tx", "-bwest", "-cfoo", "-rt", "-vx"}) {
        SetupRun r;
        run_setup({"vorenza", guessed, "-v"}, &r);
        // The status is 1 although a valid -v follows, so a bad option is not passed over in
        // favour of a later good one.
        EXPECT_EQ(r.rc, 1) << guessed;
        // The format must stay at its default: -tx must not act as -t, nor -rt as -r, before being
        // refused.
        EXPECT_EQ(r.opts.format, "kap") << guessed;
    }
}

TEST(CommandLine, ValuesSeparateJoinedAndLong) {
    // The rows give a value as the next argument, joined to a short option (-j2) or after an
    // equals sign. In the third row --out takes the next argument even though it looks like an
    // option, so the output name is "-t". Options left out of a row are expected at 0 or an empty
    // name.
    struct Case {
        std::vector<std::string> args;
        int angle_mode, jobs;
        std::string outname;
    } cases[] = {
        {{"-d", "2", "-o", "out.kap"}, 2, 0, "out.kap"},
        {{"--out=out.kap", "-j2"}, 0, 2, "out.kap"},
        {{"--out", "-t", "--jobs", "7"}, 0, 7, "-t"},
        {{"--jobs=3", "-d", "1"}, 1, 3, ""},
    };
    for (const auto& c : cases) {
        // The rows hold just the options under test; the program name goes in front and -v behind,
        // so that no chart is needed.
        std::vector<std::string> args{"vorenza"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("-v");
        SetupRun r;
        run_setup(args, &r);
        EXPECT_EQ(r.rc, 0) << c.args[0];
        EXPECT_EQ(r.opts.angle_mode, c.angle_mode) << c.args[0];
        EXPECT_EQ(r.opts.jobs, c.jobs) << c.args[0];
        EXPECT_EQ(r.job.outname, c.outname) << c.args[0];
    }
}

// As GNU tools take them: options anywhere among the chart names, and every
// argument after -- a chart name.
TEST(CommandLine, OptionsAfterTheNamesAndTheEndOfOptions) {
    vt::TempDir dir;
    SetupRun r;
    run_setup({"vorenza", dir.file("nochart"), "-t", "-o", dir.file("x.tif")}, &r);
    // A name that cannot be opened as a chart gives -1, unlike the 1 that a mistake in the options
    // gives. The options behind the name must have been read all the same, as the checks below
    // show.
    EXPECT_EQ(r.rc, -1);  // the name is no chart
    // An assertion that stops the test, because the next line reads inputs[0] and the list could
    // be empty.
    ASSERT_EQ(r.job.num_inputs, 1);
    EXPECT_EQ(r.job.inputs[0], dir.file("nochart"));
    EXPECT_EQ(r.opts.format, "tiff");
    EXPECT_EQ(r.job.outname, dir.file("x.tif"));

    // Behind the double dash, -r and -v are chart names: the format stays tiff rather than raw, no
    // version is asked for, and the result is -1 because no such charts exist.
    run_setup({"vorenza", "-t", "--", "-r", "-v"}, &r);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.job.inputs, (std::vector<std::string>{"-r", "-v"}));
    EXPECT_EQ(r.opts.format, "tiff");
}

// Mistakes and careless habits: each gets its line (a mistake on the command
// line also the line that points to --help, never the whole usage), status 1,
// nothing on standard output and no file written.
TEST(Program, CarelessCommandLinesGetOneLineAndStatus1) {
    vt::TempDir dir;
    const std::string chart = dir.file("sample.kap");
    // The chart is copied into the temporary folder, which is also the working folder of the runs,
    // so the folder's contents are fully known and a stray output would show up in the listing.
    fs::copy_file(sample_chart(), chart);
    // Used in two ways: as the parameter file of -p in one row, and further down as an existing
    // file that is not a chart.
    vt::write_file(dir.file("answers"), "0\nn\n");
    const std::string try_line = try_help();
    // Here err is the message without the closing line that points to --help, which the loop
    // appends. For -d2, standard error must be the "Unknown option '-d2'" line followed by that
    // line, and nothing else.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-t", "-r", chart}, "Options -t and -r exclude each other: one output format a run.\n"},
        {{"--tiff", "-m", chart},
         "Options --tiff and -m exclude each other: one output format a run.\n"},
        {{chart, "-p", "answers", "-t", "-r"},
         "Options -t and -r exclude each other: one output format a run.\n"},
        {{"-t_srs", "EPSG:32618", chart},
         "Unknown option '-t_srs': name the output system with -s or --to (-s EPSG:32618)\n"},
        {{"-of", "GTiff", "-o", "of.tif", chart},
         "Unknown option '-of': the output format is -t (TIFF), -r (raw) or -m (map tiles: "
         "MBTiles, PMTiles or a folder, by -o); a KAP chart without them\n"},
        {{"-tr", "10", "10", chart}, "Unknown option '-tr': the output's pixel size follows the "
                                     "chart's\n"},
        {{"-te", "0", "0", "1", "1", chart}, "Unknown option '-te': the output covers the whole "
                                             "chart\n"},
        {{"-r", "near", chart},
         "Option -r writes raw bytes and takes no value ('near'): every pixel is the nearest "
         "chart pixel's, as with gdalwarp's -r near.\n"},
        {{"--bogus", chart}, "Unknown option '--bogus'\n"},
        {{"--out-dir", "x", chart}, "Unknown option '--out-dir': did you mean --outdir?\n"},
        {{"-outdir", "x", chart}, "Unknown option '-outdir': write it --outdir\n"},
        {{"-tk", chart}, "Unknown option '-tk': give each option on its own: -t -k\n"},
        {{"-tx", chart}, "Unknown option '-tx'\n"},
        {{"-d2", chart}, "Unknown option '-d2': give its value as an argument of its own: -d 2\n"},
        {{"-bwest", chart}, "Unknown option '-bwest': the dateline bias is -b, -bw, -be or -bn\n"},
        {{"--tiff=yes", chart}, "Option --tiff takes no value.\n"},
        {{"-o"}, "Option -o needs a value (outfile).\n"},
        {{"--to"}, "Option --to needs a value (system).\n"},
        {{"-m", "-o", "x.pmtile", chart},
         "Option -o x.pmtile: map tiles (-m) go into MBTiles (.mbtiles), PMTiles (.pmtiles) "
         "files, named with that extension, or a folder (a name ending in /).\n"},
        {{"-d", "3", chart}, "Invalid format number for degree input.\nValid range in 0-2\n"},
        {{"--palette", "NGT,night", chart},
         "Invalid palette (--palette): give one of DAY, PRC, GRY, PRG, DSK, NGT, NGR, or several "
         "separated by commas.\n"},
        {{"--palette", "RGB", chart},
         "Invalid palette (--palette): give one of DAY, PRC, GRY, PRG, DSK, NGT, NGR, or several "
         "separated by commas.\n"},
        {{"-r", "--palette", "NGT", chart},
         "Option --palette is for outputs that carry colours: a raw output holds only the palette "
         "indices.\n"},
        {{"-j", "0", chart}, "Invalid number of charts at once (-j): give 1 to 256.\n"},
        {{"-o", "o.kap", chart, chart},
         "Multiple input files and only one output file.\n"
         "Option -o inconsistent with multiple inputs.\n"},
        {{"-q", "-x", chart}, "Unknown option '-x'\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{vt::vorenza_bin()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Relative names such as of.tif or o.kap resolve against the temporary folder, so anything
        // a refused run wrote would land where the listing looks.
        const auto r = vt::run_program(argv, "", dir.path());
        const std::string where = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(r.status, 1) << where;
        // The whole of standard error is compared, not a part of it, so a banner, a usage text or
        // a second complaint would fail the row.
        EXPECT_EQ(r.err, c.err + try_line) << where;
        EXPECT_EQ(r.out, "") << where;
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"answers", "sample.kap"}))
            << where;
    }

    // Not a mistake in the options: the one line that says what is wrong.
    const struct {
        // These command lines are well formed and fail on a file instead, so err is the complete
        // text with no pointer to --help. Control characters in a name come out as visible
        // escapes: a line end in "a\nb" is printed as a backslash and an n, which keeps the
        // message on one line.
        std::vector<std::string> args;
        std::string err;
    } faults[] = {
        {{"nochart.kap"},
         "Unable to open the file nochart.kap [.KAP][.kap]: No such file or directory\n"},
        {{"-q", "-t", "nochart"},
         "Unable to open the file nochart [.KAP][.kap]: No such file or directory\n"},
        {{"-p", "a\nb", chart}, "Unable to open parameter file a\\nb: No such file or directory\n"},
        {{"two\nlines\x1b[2J.kap"},
         "Unable to open the file two\\nlines\\x1b[2J.kap [.KAP][.kap]: No such file or "
         "directory\n"},
        {{"answers"}, "can't open file answers: it is not a KAP chart\n"},
    };
    for (const auto& c : faults) {
        std::vector<std::string> argv{vt::vorenza_bin()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = vt::run_program(argv, "", dir.path());
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

// Messages are searched for pieces here instead of being compared whole, since the one about the
// output folder goes on with a reason that the test leaves open.
TEST(Program, ExitStatusesAndMessages) {
    vt::TempDir dir;
    // Shared by the rows just outside the range on either side, 0 and 257, and by the one whose
    // value is not a number.
    const std::string jobs_refused = "Invalid number of charts at once (-j): give 1 to 256.\n";
    // An empty ordinary file that takes up the name later given to --outdir, so that a folder
    // cannot be made there.
    vt::write_file(dir.file("file"), "");
    struct Case {
        // In the row with -d and -1, the second argument must be read as the value of -d and
        // refused for its range, not reported as an unknown option.
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err_has;
        bool hint;  // the line that points to --help
    } cases[] = {
        {{"-t", "-c", "-v"}, 0, {}, false},
        {{"-d", "-1", "x.kap"}, 1, {"Invalid format number for degree input.\n", "Valid range in 0-2\n"}, true},
        {{"-d"}, 1, {"Option -d needs a value (mode).\n"}, true},
        {{"-j0", "a.kap"}, 1, {jobs_refused}, true},
        {{"--jobs=257", "a.kap"}, 1, {jobs_refused}, true},
        {{"-j", "two", "a.kap"}, 1, {jobs_refused}, true},
        {{"-j"}, 1, {"Option -j needs a value (N).\n"}, true},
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
        for (const auto& m : c.err_has) EXPECT_NE(r.err.find(m), std::string::npos) << where << ": " << m;
        // Compares two truth values, so the pointer to --help must be there when hint is true and
        // must be missing when it is false.
        EXPECT_EQ(r.err.find(try_help()) != std::string::npos, c.hint) << where << "\n" << r.err;
        EXPECT_EQ(r.err.find(" -- Reproject a Quorvel chart in BSB format\n"), std::string::npos)
            << where;
    }
}

// Neither a.kap nor b.kap exists in the fresh folder, so trying either would produce the "Unable
// to open" message. Its absence shows that the clash with -o is found first.
TEST(Program, MultipleOutputRefusedBeforeAnyChartIsOpened) {
    vt::TempDir dir;
    auto r = vt::run_program({vt::vorenza_bin(), "-o", "o.kap", "a.kap", "b.kap"}, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("Unable to open the file"), std::string::npos) << r.err;
}

// Standard output holds only what was asked for: the help, the version, and
// questions asked on a terminal, after the banner. A conversion prints nothing
// there.
TEST(Program, StandardOutputOnlyForWhatIsAskedFor) {
    vt::TempDir dir;
    // The version is spelled out here, in the check of -v and in the terminal check below, so a
    // new version number has to be entered in all three places.
    const std::string banner = "Vorenza version 2.0.6.  Quorvel Drumlane.\n";
    vt::write_file(dir.file("answers"), "1\n32\nn\n");
    const auto converted = vt::run_program(
        {vt::vorenza_bin(), "-t", "-p", dir.file("answers"), "-o", dir.file("a.tif"), sample_chart()});
    EXPECT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out, "");
    const auto version = vt::run_program({vt::vorenza_bin(), "-v"});
    // Calling rfind with position 0 looks at the start of the text alone, so a result of 0 means
    // "begins with". The compile details after this prefix vary and are not compared.
    EXPECT_EQ(version.out.rfind(banner + "Quorvel/Drumlane Vorenza version 2.0.6 compiled ", 0), 0u)
        << version.out;
    EXPECT_EQ(version.err, "");
    const auto help = vt::run_program({vt::vorenza_bin(), "--help"});
    EXPECT_EQ(help.out.rfind(banner + vt::vorenza_bin() + " -- Reproject a Quorvel chart", 0), 0u);
    // With -q the banner is dropped but the version asked for is still printed, so the output
    // begins directly with the version line.
    EXPECT_EQ(vt::run_program({vt::vorenza_bin(), "-q", "-v"}).out.rfind("Quorvel/Drumlane", 0), 0u);

    // The dialogue on a terminal: the banner once, before its first question.
    int master = -1, slave = -1;
    // A pseudo-terminal pair: the program gets the slave end as its three standard streams and so
    // believes it is on a terminal, while the test plays the user at the master end.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string out = dir.file("b.kap"), chart = sample_chart();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        // Once the slave is duplicated onto the standard streams, the child needs neither original
        // descriptor, and closing them keeps them from being inherited by the program.
        close(master);
        close(slave);
        execl(vt::vorenza_bin().c_str(), vt::vorenza_bin().c_str(), "-o", out.c_str(),
              chart.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. Leaving by _exit keeps the child from running on as a
        // second copy of the test program, and status 127 makes the exit check below fail.
        _exit(127);
    }
    // The parent must give up its own slave end. While it stays open, the master reports no end
    // after the program has finished, and the loop below would sit until its timeout.
    close(slave);
    const std::string typed = "1\n32\nn\n";
    // All three answers are written at once, before any question is shown; the terminal holds them
    // until the program reads them line by line.
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    std::string shown;
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Waits up to 30 seconds for each piece of output, not for the whole dialogue, so a
        // program that stops responding ends the loop.
        if (poll(&p, 1, 30000) <= 0) break;
        const ssize_t n = read(master, buf, sizeof buf);
        // A read interrupted by a signal is tried again. Other failures count as the end, because
        // on Linux the master gives an error, not a zero count, once the last slave end is closed.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        shown.append(buf, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    // The line ends in a carriage return and a line feed because the terminal turns each line feed
    // written to it into that pair.
    const size_t at = shown.find("Vorenza version 2.0.6.  Quorvel Drumlane.\r\n");
    EXPECT_NE(at, std::string::npos) << shown;
    EXPECT_LT(at, shown.find("Please enter the projection number")) << shown;
    // Searching from one past the first hit finds any second banner without finding the first
    // again.
    EXPECT_EQ(shown.find("Vorenza version", at + 1), std::string::npos) << shown;
}

// -q: nothing but errors, in a run of one chart, of several one after
// another and of several at once; the outputs are those of a run without it.
TEST(Program, QuietPrintsNothingButErrors) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "1\n32\nn\n");
    const std::string chart = sample_chart(), answers = dir.file("answers");
    const auto loud = vt::run_program(
        {vt::vorenza_bin(), "-t", "-p", answers, "-o", dir.file("loud.tif"), chart});
    ASSERT_EQ(loud.status, 0) << loud.err;
    // Without this check the empty output of the quiet run would prove little: the same conversion
    // must have something to say when -q is not given.
    ASSERT_NE(loud.err, "");
    const auto quiet = vt::run_program(
        {vt::vorenza_bin(), "-t", "-q", "-p", answers, "-o", dir.file("quiet.tif"), chart});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, "");
    // Compared inside EXPECT_TRUE so that a mismatch reports a plain false instead of dumping the
    // bytes of two images.
    EXPECT_TRUE(vt::read_file(dir.file("quiet.tif")) == vt::read_file(dir.file("loud.tif")));

    // A Mercator output far from its true-scale latitude says why its pixel
    // is not the nominal one: a warning, which -q keeps to itself too.
    const auto mercator = vt::run_program(
        {vt::vorenza_bin(), "-t", "-q", "-s", "EPSG:3395", "-o", dir.file("m.tif"), chart});
    EXPECT_EQ(mercator.status, 0) << mercator.err;
    EXPECT_EQ(mercator.err, "");

    // The missing chart is later placed between two good ones, so the output of the third shows
    // that one failure does not end the run.
    const std::string other = dir.file("other.kap"), missing = dir.file("missing.kap");
    fs::copy_file(chart, other);
    for (const char* jobs : {"1", "2"}) {
        // Each job count has its own output folder. With a shared one, the second pass would find
        // the files of the first and skip the charts it is meant to convert.
        const std::string out = dir.file(std::string("out") + jobs);
        const auto r = vt::run_program({vt::vorenza_bin(), "--quiet", "-j", jobs, "-t", "-p",
                                        answers, "--outdir", out, chart, missing, other});
        // One failed chart makes the status of the whole run 1, even though the other two are
        // converted.
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_EQ(r.err, "Unable to open the file " + missing +
                             " [.KAP][.kap]: No such file or directory\n"
                             "failed file 2 of 3 named " + missing + ": not found, or not a chart\n")
            << jobs;
        EXPECT_EQ(r.out, "") << jobs;
        EXPECT_TRUE(vt::read_file(out + "/sample.tif") == vt::read_file(dir.file("loud.tif")));
        // The second chart is a byte copy under another name, so its output must equal the same
        // reference image.
        EXPECT_TRUE(vt::read_file(out + "/other.tif") == vt::read_file(dir.file("loud.tif")));
        // The same folder is used again, now without the missing chart. Both outputs are already
        // there, so the charts are skipped, which has to be silent and end with status 0.
        const auto again = vt::run_program({vt::vorenza_bin(), "-q", "-j", jobs, "-t", "-p",
                                            answers, "--outdir", out, chart, other});
        EXPECT_EQ(again.status, 0) << jobs;
        EXPECT_EQ(again.err, "") << jobs << ": skipped charts are no errors";
    }
}

// A line end (or a terminal's escape) in a chart's name is shown as an escape:
// every line of the log is one the program wrote.
TEST(Program, NamesCannotForgeLinesOfTheLog) {
    vt::TempDir dir;
    vt::write_file(dir.file("answers"), "1\n32\nn\n");
    // Printed as it stands, the part after the line end would start a line of its own that reads
    // like a genuine report of a ninth chart.
    const std::string forged = "a\nfinished file 9 of 9 named x.kap: x.tif, 1 x 1 pixels";
    fs::create_directories(dir.file("in"));
    fs::copy_file(sample_chart(), dir.file("in/" + forged + ".kap"));
    fs::copy_file(sample_chart(), dir.file("in/b\x1b]0;title\x07.kap"));
    for (const char* jobs : {"1", "2"}) {
        const std::string out = dir.file(std::string("out") + jobs);
        // The folder itself is given as the argument, and the two charts in it become files 1 and
        // 2 of 2, the name starting with a before the one starting with b.
        const auto r = vt::run_program({vt::vorenza_bin(), "-j", jobs, "-t", "-p",
                                        dir.file("answers"), "--outdir", out, dir.file("in")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream lines(r.err);
        std::string line;
        while (std::getline(lines, line)) {
            // A raw line end in the name would put this text at the very start of a line. Inside a
            // line it is allowed, since the escaped name still contains the words.
            EXPECT_NE(line.rfind("finished file 9", 0), 0u) << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        }
        // The escape has to appear twice in the message, in the chart's name and again in the name
        // of the output derived from it.
        EXPECT_NE(r.err.find("finished file 1 of 2 named " +
                             dir.file("in/a\\nfinished file 9 of 9 named x.kap: x.tif, 1 x 1 "
                                      "pixels.kap") +
                             ": " + out + "/a\\nfinished"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("working on file 2 of 2 named " +
                             dir.file("in/b\\x1b]0;title\\x07.kap") + "\n"),
                  std::string::npos)
            << r.err;
    }
}

// Without arguments the program opens its window; with no display to open it
// on, it says so and ends with status 1.
TEST(Program, NoArgumentsWithoutADisplayEndsWithStatusOne) {
    const char* display = std::getenv("DISPLAY");
    // A copy is taken because the pointer from getenv need not stay valid once the variable is
    // removed.
    const std::string saved = display ? display : "";
    // The started program inherits the environment of the test process, so the display variables
    // have to be removed here before the run. DISPLAY is put back right after it, ahead of the
    // checks, for the tests that follow.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto r = vt::run_program({vt::vorenza_bin()});
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("needs an X display"), std::string::npos) << r.err;
}

TEST(Program, ChartNamesAreAskedForWhenNoneIsGiven) {
    vt::TempDir dir;
    // An empty line as the answer names no chart, so the run ends with status 1 after the
    // question. The question is looked for on standard error.
    auto r = vt::run_program({vt::vorenza_bin(), "-t"}, "\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Enter .kap file(s) to reproject to a single projection: "), std::string::npos);
    // The blanks in front of the typed name must be dropped: the message expected below has the
    // bare path directly after "the file".
    r = vt::run_program({vt::vorenza_bin(), "-t"}, "  " + dir.file("nochart") + "\n", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Unable to open the file " + dir.file("nochart") +
                         " [.KAP][.kap]: No such file or directory\n"),
              std::string::npos);
    EXPECT_EQ(r.out, "");
}

}  // namespace
