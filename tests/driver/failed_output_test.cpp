// Failures through the built program: each one exits non-zero with its
// message, leaves neither its output nor a temporary file behind, and leaves
// an existing file of the output's name as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "output/sample_chart.h"
#include "support/test_support.h"

namespace {

using Names = std::set<std::string>;

// Lists only the directory's own entries, but dot names count too, so a hidden temporary such as
// ".out.raw.…" shows up. A set makes the comparisons independent of directory order.
Names listing(const std::string& dir) {
    Names names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}


// The program on one or more charts with a UTM answer file, in dir.
vt::RunResult convert(const std::string& dir, char type, const std::vector<std::string>& charts,
                      const std::string& out = "", int zone = 32,
                      const std::string& suffix = "") {
    // The answers sit in the same directory the program runs in. With suffix "_utm" and zone 32
    // the file reads "_utm", "1", "32", "n", one per line; with an empty suffix the first line is
    // left out altogether, not left blank.
    const std::string answers = dir + "/answers";
    vt::write_file(answers, suffix + (suffix.empty() ? "" : "\n") + "1\n" + std::to_string(zone) +
                                "\nn\n");
    std::vector<std::string> argv{vt::vorenza_bin(), "-p", answers};
    // 'B' is the program's default output and takes no flag; 'T' gives -t, and any other letter
    // gives -r.
    if (type != 'B') argv.push_back(type == 'T' ? "-t" : "-r");
    if (!out.empty()) argv.insert(argv.end(), {"-o", out});
    argv.insert(argv.end(), charts.begin(), charts.end());
    vt::RunResult r = vt::run_program(argv, "", dir);
    // Must go before the caller looks at the directory, as the tests compare its whole listing
    // with the exact names they expect.
    std::remove(answers.c_str());
    return r;
}

class FailedOutput : public testing::Test {
protected:
    // Charts and outputs get separate directories, so that listing(work_) shows nothing but what a
    // run left there. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        inputs_ = dir_.path() + "/in";
        work_ = dir_.path() + "/work";
        std::filesystem::create_directory(inputs_);
        std::filesystem::create_directory(work_);
        chart_ = inputs_ + "/chart.kap";
        ASSERT_EQ(write_sample_chart(chart_, SampleChartSpec()), 0);
    }
    vt::TempDir dir_;
    std::string inputs_, work_, chart_;
};

// A write that fails part way (here at the file size limit, as on a full
// disk): status 1, the message, and nothing left.
TEST_F(FailedOutput, WriteFailureWhereTheFileMayGrowNoMore) {
    struct Case {
        char type;
        const char* flag;
    } cases[] = {{'B', ""}, {'T', "-t"}, {'r', "-r"}};
    // Kept outside work_, which has to be empty at the end of each case.
    vt::write_file(dir_.path() + "/answers", "1\n32\nn\n");
    // An ignored signal stays ignored across exec, which is how the trap reaches the program. exec
    // also makes the exit status the program's own. For 'B' the empty flag vanishes when the shell
    // splits the words, so no empty argument is passed.
    for (const Case& c : cases) {
        // Writes beyond 8 KiB fail with EFBIG instead of ending the program.
        const std::string command = "trap '' XFSZ; ulimit -f 8; exec " + vt::vorenza_bin() +
                                    " -p " + dir_.path() + "/answers " + c.flag + " -o out " +
                                    chart_;
        vt::RunResult r = vt::run_program({"/bin/bash", "-c", command}, "", work_, 60);
        EXPECT_EQ(r.status, 1) << c.type << r.err;
        // The newline is part of the match: the message has to start on a line of its own.
        EXPECT_TRUE(contains(r.err, "\nWrite failure on line ")) << c.type << r.err;
        EXPECT_TRUE(listing(work_).empty()) << c.type;
    }
}

// The parent directory of the output doesn't exist. The empty listing at the end also shows that
// the program did not create "missing" on the way to failing.
TEST_F(FailedOutput, MissingOutputDirectory) {
    for (char type : {'B', 'T', 'r'}) {
        const std::string out = work_ + "/missing/out";
        vt::RunResult r = convert(work_, type, {chart_}, out);
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_TRUE(contains(r.err, "Can't open output file " + out + ": No such file or directory\n"))
            << type << r.err;
        EXPECT_TRUE(listing(work_).empty()) << type;
    }
}

// Half a world from the chart, a slip for zone 59: the output would have
// millions of rows and is refused before anything is written.
TEST_F(FailedOutput, FarZoneIsRefusedAtOnce) {
    const std::string nz = vt::shared_dir() + "/charts/NZ61401.KAP";
    if (!vt::file_exists(nz)) GTEST_SKIP() << "no " << nz;
    const std::string before = "an earlier output\n";
    for (char type : {'B', 'T', 'r'}) {
        // Written anew for each type, so every round starts from the same earlier output.
        vt::write_file(work_ + "/out", before);
        vt::RunResult r = convert(work_, type, {nz}, "out", 18);
        EXPECT_EQ(r.status, 1) << type;
        EXPECT_TRUE(contains(r.err, "Refusing " + nz + ": the output would be ")) << r.err;
        EXPECT_TRUE(contains(r.err, "Is the zone or projection far from the chart?\n"));
        // No progress message may appear: the refusal comes before any line is converted.
        EXPECT_FALSE(contains(r.err, "Lines completed")) << type;
        // The exact set also rules out a world file, which for 'T' would be "outw".
        EXPECT_EQ(listing(work_), Names{"out"}) << type;
        EXPECT_EQ(vt::read_file(work_ + "/out"), before) << type;
    }
}

// One bad chart in a batch must not stop the ones after it: the run as a whole reports status 1,
// yet the first and third charts still get their outputs and the second leaves none.
TEST_F(FailedOutput, UnreadableChartAmongThree) {
    const std::string first = inputs_ + "/a.kap", third = inputs_ + "/c.kap";
    ASSERT_EQ(write_sample_chart(first, SampleChartSpec()), 0);
    ASSERT_EQ(write_sample_chart(third, SampleChartSpec()), 0);
    // a chart cut off in its header
    const std::string middle = inputs_ + "/b.kap";
    vt::write_file(middle, vt::read_file(first).substr(0, 200));
    for (char type : {'B', 'T'}) {
        // No output name is given, so the names come from the suffix answer: a.kap becomes
        // a_utm.kap or a_utm.tif, beside the charts. The run is in inputs_ for that reason.
        vt::RunResult r = convert(inputs_, type, {first, middle, third}, "", 32, "_utm");
        EXPECT_EQ(r.status, 1) << type << r.err;
        EXPECT_TRUE(contains(r.err + r.out, "b.kap")) << r.err;
        EXPECT_TRUE(contains(r.err, "working on file 3 of 3 named " + third));
        const std::string ext = type == 'B' ? ".kap" : ".tif";
        // chart.kap was put there by SetUp and takes no part in the conversion, but the listing
        // includes it.
        Names expect{"a.kap", "b.kap", "c.kap", "chart.kap", "a_utm" + ext, "c_utm" + ext};
        if (type == 'T') expect.insert({"a_utm.tifw", "c_utm.tifw"});
        EXPECT_EQ(listing(inputs_), expect) << type;
        // Clears this type's outputs and keeps the charts, or the next type's listing would hold
        // names it doesn't expect.
        for (const std::string& name : expect)
            if (name.find("_utm") != std::string::npos) std::remove((inputs_ + "/" + name).c_str());
    }
}

// The same chart is converted to a new name and over an existing file. The two results must match
// byte for byte, so nothing of the old content may remain; only the permissions differ, kept in
// one case and taken from the umask in the other.
TEST_F(FailedOutput, SuccessExitsZeroAndReplacesTheOldOutput) {
    for (char type : {'B', 'T', 'r'}) {
        vt::RunResult fresh = convert(work_, type, {chart_}, "fresh");
        ASSERT_EQ(fresh.status, 0) << type << fresh.err;
        vt::write_file(work_ + "/old", "an earlier output\n");
        chmod((work_ + "/old").c_str(), 0640);
        vt::RunResult r = convert(work_, type, {chart_}, "old");
        EXPECT_EQ(r.status, 0) << type << r.err;
        EXPECT_EQ(vt::read_file(work_ + "/old"), vt::read_file(work_ + "/fresh")) << type;
        struct stat st;
        ASSERT_EQ(stat((work_ + "/old").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions stay";
        ASSERT_EQ(stat((work_ + "/fresh").c_str(), &st), 0);
        // The umask can only be read by setting it, so the lambda sets it to 0 and at once puts
        // the old value back. With a umask of 022 the expected mode is 0666 & ~022 = 0644.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~[] {
            mode_t m = umask(0);
            umask(m);
            return m;
        }()) << "a new file gets the usual permissions";
        Names expect{"fresh", "old"};
        // The world file's name is the output's with a "w" added, here without any extension.
        if (type == 'T') expect.insert({"freshw", "oldw"});
        EXPECT_EQ(listing(work_), expect) << type;
        // The next type needs an empty directory, as its listing is compared in full.
        std::filesystem::remove_all(work_);
        std::filesystem::create_directory(work_);
    }
    // A link given as the output name is replaced by the output; the file it
    // named is not written through, nor does it lend its permissions.
    vt::write_file(inputs_ + "/target.kap", "an earlier output\n");
    chmod((inputs_ + "/target.kap").c_str(), 0600);
    std::filesystem::create_symlink(inputs_ + "/target.kap", work_ + "/link.kap");
    vt::RunResult r = convert(work_, 'B', {chart_}, "link.kap");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(std::filesystem::is_symlink(work_ + "/link.kap"));
    // The earlier text is 18 bytes long, so a size above 1000 can only be a new output.
    EXPECT_GT(vt::read_file(work_ + "/link.kap").size(), 1000u);
    EXPECT_EQ(vt::read_file(inputs_ + "/target.kap"), "an earlier output\n");
    struct stat st;
    ASSERT_EQ(stat((work_ + "/link.kap").c_str(), &st), 0);
    // stat follows links, but the name is a regular file by now, so this is the output's own mode.
    // With a umask of 022 it is 0644; 0600 would have come from the link's old target.
    EXPECT_NE(st.st_mode & 0777, 0600u);
    EXPECT_EQ(listing(work_), Names{"link.kap"});
}

// A small file system, nearly full, holding an earlier output of the same
// name: the conversion fails and the earlier output is kept byte for byte.
class FullFileSystem : public FailedOutput {
protected:
    // A skip in SetUp bypasses the test body but TearDown still runs, so mounted_ is set only once
    // the mount has succeeded.
    void SetUp() override {
        FailedOutput::SetUp();
        mnt_ = dir_.path() + "/mnt";
        std::filesystem::create_directory(mnt_);
        if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        if (mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        // The detaching form works even if something on the mount is still in use. TearDown runs
        // before the fixture's members are destroyed, so the mount is gone by the time dir_ is.
        if (mounted_) umount2(mnt_.c_str(), MNT_DETACH);
    }
    // Leaves about two pages free.
    void fill() {
        struct statvfs fs;
        ASSERT_EQ(statvfs(mnt_.c_str(), &fs), 0);
        const unsigned long long free_bytes = fs.f_bavail * fs.f_frsize;
        // Guards the unsigned subtraction below, which would wrap round to a huge size if less
        // than 8192 bytes were free.
        ASSERT_GT(free_bytes, 16384u);
        // With 258048 bytes free, for example, the filler takes 249856 and leaves 8192, two pages
        // of 4 KiB.
        vt::write_file(mnt_ + "/filler", std::string(free_bytes - 8192, 'f'));
    }
    std::string mnt_;
    bool mounted_ = false;
};

TEST_F(FullFileSystem, EarlierOutputSurvives) {
    for (char type : {'B', 'T', 'r'}) {
        std::string before(3000, '\0');
        // The bytes step by 7 and wrap at 256, so 36 gives 252 and 37 gives 3. Neighbouring bytes
        // differ, and a shifted, cut or partly overwritten file would not compare equal.
        for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>(i * 7);
        vt::write_file(mnt_ + "/out", before);
        if (type == 'T') vt::write_file(mnt_ + "/outw", "old world\n");
        // Comes after the earlier outputs are written, since they need room of their own.
        fill();
        // The answer file that convert writes here takes up space as well, so the output has even
        // less than fill left.
        vt::RunResult r = convert(mnt_, type, {chart_}, "out");
        EXPECT_EQ(r.status, 1) << type << r.err;
        // Where the space runs out decides which step fails, so any one of the three messages will
        // do.
        EXPECT_TRUE(contains(r.err, "Write failure") || contains(r.err, "Can't open output file") ||
                    contains(r.err, "unable to write world file outw: No space left on device"))
            << type << r.err;
        EXPECT_EQ(vt::read_file(mnt_ + "/out"), before) << type;
        Names expect{"filler", "out"};
        if (type == 'T') {
            expect.insert("outw");
            EXPECT_EQ(vt::read_file(mnt_ + "/outw"), "old world\n");
        }
        EXPECT_EQ(listing(mnt_), expect) << type;
        // Frees the space before the next round writes its files. Removing outw when it doesn't
        // exist, as for 'B', is no error.
        std::filesystem::remove(mnt_ + "/filler");
        std::filesystem::remove(mnt_ + "/outw");
    }
}

// Interrupted with ^C in the middle of a chart: no temporary is left.
TEST_F(FailedOutput, InterruptedProgramLeavesNoTemporary) {
    const std::string big = vt::shared_dir() + "/charts/NZ61401.KAP";
    if (!vt::file_exists(big)) GTEST_SKIP() << "no " << big;
    vt::write_file(dir_.path() + "/answers", "1\n59\nn\n");
    // Forked by hand because the test needs the process id while the program runs; convert returns
    // only after it has ended.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(work_.c_str()) != 0) _exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        const std::string answers = dir_.path() + "/answers";
        execl(vt::vorenza_bin().c_str(), "vorenza", "-r", "-p", answers.c_str(), "-o", "out.raw",
              big.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test process.
        _exit(127);
    }
    bool seen = false;
    // Looks every 5 ms, for 15 seconds or so at most. The signal waits for the temporary to
    // appear, since before that there is nothing to clean up.
    for (int i = 0; i < 3000 && !seen; ++i) {
        for (const std::string& name : listing(work_))
            if (name.rfind(".out.raw.", 0) == 0) seen = true;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (seen) kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // On a busy machine the conversion may finish between the look and the
    // signal; then there was nothing to interrupt.
    if (!seen || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        GTEST_SKIP() << "the conversion ended before it could be interrupted";
    // The program must die of SIGINT itself. Cleaning up and then exiting with a status such as
    // 130 would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    const auto left = listing(work_);
    EXPECT_TRUE(left.empty()) << (left.empty() ? "" : *left.begin());
}

// Killed outright in the middle of a chart (kill -9: no handler runs), the
// program leaves its temporary; the next run writing into that folder, of
// any output, removes it.
TEST_F(FailedOutput, KilledProgramsTemporaryGoesWithTheNextRun) {
    const std::string big = vt::shared_dir() + "/charts/NZ61401.KAP";
    if (!vt::file_exists(big)) GTEST_SKIP() << "no " << big;
    vt::write_file(dir_.path() + "/answers", "1\n59\nn\n");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(work_.c_str()) != 0) _exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        const std::string answers = dir_.path() + "/answers";
        execl(vt::vorenza_bin().c_str(), "vorenza", "-r", "-p", answers.c_str(), "-o", "out.raw",
              big.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Keeps the name, not just a flag as in the test above, because the leftover is compared with
    // it later.
    std::string temporary;
    for (int i = 0; i < 3000 && temporary.empty(); ++i) {
        for (const std::string& name : listing(work_))
            if (name.rfind(".out.raw.", 0) == 0) temporary = name;
        if (temporary.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!temporary.empty()) kill(pid, SIGKILL);
    int status = 0;
    // Waits for the process to be gone, so the listing below is final and the next run doesn't
    // overlap with the killed one.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (temporary.empty() || !WIFSIGNALED(status))
        GTEST_SKIP() << "the conversion ended before it could be killed";
    // Checks the starting point: the temporary alone is there, and out.raw itself has not
    // appeared.
    ASSERT_EQ(listing(work_), Names{temporary}) << "a killed run leaves its temporary";
    // Both the output's name and its type differ from the killed run's, so the clean-up can't
    // depend on writing the same output again.
    vt::RunResult next = convert(work_, 'B', {chart_}, "other.kap");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(listing(work_), Names{"other.kap"});
}

}  // namespace
