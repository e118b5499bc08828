// Several charts at once through the built program: -j with --outdir gives
// the outputs of one-by-one runs, skips what is up to date and redoes it with
// --force, and sums up; a chart whose process is killed fails alone and an
// interrupted run ends its children, neither leaving a temporary; the lines a
// log and a terminal get.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "loop_support.h"
#include "output/sample_chart.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

Names listing(const std::string& dir) {
    Names names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct timespec modified(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Two real charts, the sample chart and the sample chart cut in half, in
// in/; every run converts to geographic TIFF with an answer file.
class Batch : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.file("in"));
        for (const char* name : {"11361_2.KAP", "12205_12.KAP"}) {
            const std::string real = vt::shared_dir() + "/charts/" + name;
            if (!vt::file_exists(real)) GTEST_SKIP() << "no " << real;
            fs::copy_file(real, dir_.file("in/") + name);
        }
        ASSERT_EQ(write_sample_chart(dir_.file("in/sample.kap"), SampleChartSpec()), 0);
        const std::string whole = vt::read_file(dir_.file("in/sample.kap"));
        vt::write_file(dir_.file("in/cut.kap"), whole.substr(0, whole.size() / 2));
        vt::write_file(dir_.file("geographic"), "0\nn\n");
        charts_ = {dir_.file("in/11361_2.KAP"), dir_.file("in/12205_12.KAP"), dir_.file("in/cut.kap"),
                   dir_.file("in/sample.kap")};
    }
    std::vector<std::string> command(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{vt::vorenza_bin(), "-t", "-p", dir_.file("geographic")};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    vt::RunResult vorenza(const std::vector<std::string>& args) const {
        return vt::run_program(command(args), "", dir_.path());
    }
    // The program started with its standard error in the file err.
    pid_t start(const std::vector<std::string>& args) const {
        const std::vector<std::string> argv = command(args);
        const std::string err = dir_.file("err");
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            std::vector<char*> raw;
            for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        return pid;
    }
    // The processes writing the outputs named, from their temporaries'
    // names (".NAME.PID-N"), once every one of them has its temporary; empty
    // when that did not happen within 15 s.
    std::vector<pid_t> writers(const std::vector<std::string>& outputs) const {
        std::error_code none;
        for (int i = 0; i < 3000; ++i) {
            std::vector<pid_t> pids;
            for (const std::string& out : outputs) {
                for (const auto& entry : fs::directory_iterator(dir_.file("out"), none)) {
                    const std::string name = entry.path().filename().string();
                    const std::string prefix = "." + out + ".";
                    if (name.rfind(prefix, 0) == 0) pids.push_back(std::atoi(name.c_str() + prefix.size()));
                }
            }
            if (pids.size() == outputs.size()) return pids;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {};
    }
    vt::TempDir dir_;
    std::vector<std::string> charts_;
};

TEST_F(Batch, TwoAtOnceAsOneByOneThenSkippedThenRedone) {
    const std::string out = dir_.file("out");
    std::vector<std::string> args{"-j", "2", "--outdir", out};
    args.insert(args.end(), charts_.begin(), charts_.end());
    const std::string cut_failed = "failed: " + charts_[2] + ": the file ends before row ";
    const Names outputs{"11361_2.tif", "11361_2.tifw", "12205_12.tif", "12205_12.tifw", "sample.tif",
                        "sample.tifw"};

    const vt::RunResult first = vorenza(args);
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_TRUE(contains(first.err, "Summary: 3 converted, 0 skipped, 1 failed\n" + cut_failed))
        << first.err;
    EXPECT_EQ(listing(out), outputs) << "no temporary, nothing for the cut chart";
    // Each chart's lines together, in the charts' order, none per row.
    size_t at = 0;
    for (size_t i = 0; i < charts_.size(); ++i) {
        const std::string turn = " file " + std::to_string(i + 1) + " of 4 named " + charts_[i];
        const size_t begins = first.err.find("working on" + turn + "\n", at);
        const size_t ends = first.err.find((i == 2 ? "failed" : "finished") + turn + ": ", at);
        ASSERT_NE(ends, std::string::npos) << turn << "\n" << first.err;
        EXPECT_LT(begins, ends) << turn;
        EXPECT_GT(first.err.find("working on file", begins + 1), ends) << turn << ": mixed";
        at = ends;
    }
    EXPECT_FALSE(contains(first.err, "Lines completed"));

    // Byte for byte what a run of the one chart writes (with the row workers
    // a chart of its own gets).
    for (const std::string& chart : {charts_[0], charts_[1], charts_[3]}) {
        const std::string name = base(chart).substr(0, base(chart).find('.')) + ".tif";
        const std::string single = dir_.file(name);
        ASSERT_EQ(vorenza({"-o", single, chart}).status, 0) << chart;
        EXPECT_TRUE(vt::read_file(single) == vt::read_file(out + "/" + name)) << name;
        EXPECT_EQ(vt::read_file(single + "w"), vt::read_file(out + "/" + name + "w")) << name;
    }

    const struct timespec written = modified(out + "/11361_2.tif");
    const vt::RunResult again = vorenza(args);
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(contains(again.err, "Summary: 0 converted, 3 skipped, 1 failed\n" + cut_failed))
        << again.err;
    EXPECT_TRUE(contains(again.err, "skipped file 4 of 4 named " + charts_[3] + ": " + out +
                                        "/sample.tif is newer than the chart\n"))
        << again.err;
    EXPECT_TRUE(same_time(modified(out + "/11361_2.tif"), written));

    // A chart newer than its output and a TIFF without its world file are
    // converted again.
    vt::write_file(charts_[1], vt::read_file(charts_[1]));
    fs::remove(out + "/sample.tifw");
    const vt::RunResult changed = vorenza(args);
    EXPECT_TRUE(contains(changed.err, "Summary: 2 converted, 1 skipped, 1 failed\n")) << changed.err;
    EXPECT_TRUE(contains(changed.err, "skipped file 1 of 4 named " + charts_[0] + ": "));
    EXPECT_EQ(listing(out), outputs);

    args.insert(args.begin(), "--force");
    const vt::RunResult forced = vorenza(args);
    EXPECT_EQ(forced.status, 1);
    EXPECT_TRUE(contains(forced.err, "Summary: 3 converted, 0 skipped, 1 failed\n" + cut_failed))
        << forced.err;
    EXPECT_FALSE(same_time(modified(out + "/11361_2.tif"), written));
    EXPECT_TRUE(vt::read_file(dir_.file("11361_2.tif")) == vt::read_file(out + "/11361_2.tif"));
}

// Charts of one name in two folders would write one output: the first writes
// it, the second is refused, in this process and in children alike, and
// stays refused when the first is skipped.
TEST_F(Batch, TwoChartsOfOneNameAreNotBothWritten) {
    fs::create_directories(dir_.file("tree/a"));
    fs::create_directories(dir_.file("tree/b"));
    fs::copy_file(charts_[3], dir_.file("tree/a/x.kap"));
    fs::copy_file(charts_[3], dir_.file("tree/b/x.kap"));
    for (const char* jobs : {"1", "2"}) {
        const std::string out = dir_.file(std::string("out") + jobs);
        const std::vector<std::string> args{"-j", jobs, "--outdir", out, dir_.file("tree")};
        const std::string refused = "failed: " + dir_.file("tree/b/x.kap") + ": its output " + out +
                                    "/x.tif is also the output of " + dir_.file("tree/a/x.kap") + "\n";
        const vt::RunResult r = vorenza(args);
        EXPECT_EQ(r.status, 1) << jobs;
        EXPECT_TRUE(contains(r.err, "Summary: 1 converted, 0 skipped, 1 failed\n" + refused))
            << jobs << r.err;
        EXPECT_EQ(listing(out), (Names{"x.tif", "x.tifw"})) << jobs;
        const vt::RunResult again = vorenza(args);
        EXPECT_TRUE(contains(again.err, "Summary: 0 converted, 1 skipped, 1 failed\n" + refused))
            << jobs << again.err;
    }
}

TEST_F(Batch, KilledChartFailsAloneAndLeavesNoTemporary) {
    const std::string big = vt::shared_dir() + "/charts/14771_1.KAP";
    if (!vt::file_exists(big)) GTEST_SKIP() << "no " << big;
    const pid_t pid = start({"-j", "2", "--outdir", dir_.file("out"), big, charts_[3]});
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> writer = writers({"14771_1.tif"});
    if (!writer.empty()) kill(writer[0], SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (writer.empty()) GTEST_SKIP() << "the chart ended before it could be killed";
    const std::string err = vt::read_file(dir_.file("err"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(contains(err, "failed file 1 of 2 named " + big + ": ended by signal 9 (Killed)\n"))
        << err;
    EXPECT_TRUE(contains(err, "Summary: 1 converted, 0 skipped, 1 failed\nfailed: " + big +
                                  ": ended by signal 9 (Killed)\n"))
        << err;
    EXPECT_EQ(listing(dir_.file("out")), (Names{"sample.tif", "sample.tifw"}));
}

// ^C (to the program alone here, not to its process group as a terminal
// sends it) ends the charts being converted before the program.
TEST_F(Batch, InterruptedRunEndsItsChildrenAndLeavesNoTemporary) {
    const std::string a = vt::shared_dir() + "/charts/14771_1.KAP";
    const std::string b = vt::shared_dir() + "/charts/16004_1.KAP";
    if (!vt::file_exists(a) || !vt::file_exists(b)) GTEST_SKIP() << "no " << a << " or " << b;
    const pid_t pid = start({"-j", "2", "--outdir", dir_.file("out"), a, b});
    ASSERT_GT(pid, 0);
    const std::vector<pid_t> children = writers({"14771_1.tif", "16004_1.tif"});
    if (!children.empty()) kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (children.empty() || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        GTEST_SKIP() << "the charts ended before they could be interrupted";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    for (const pid_t child : children) EXPECT_NE(kill(child, 0), 0) << "child " << child << " left";
    EXPECT_TRUE(listing(dir_.file("out")).empty());
}

// In a log each chart has a line where it starts and one where it ends, with
// the output's size; no line per row, and no summary for one chart.
TEST_F(Batch, LogLinesOfOneChart) {
    const vt::RunResult r = vorenza({"-o", dir_.file("one.tif"), charts_[3]});
    ASSERT_EQ(r.status, 0) << r.err;
    const looptest::Raster tif = looptest::read_tiff(dir_.file("one.tif"));
    EXPECT_TRUE(contains(r.err, "working on file 1 of 1 named " + charts_[3] + "\n")) << r.err;
    EXPECT_TRUE(contains(r.err, "finished file 1 of 1 named " + charts_[3] + ": " + dir_.file("one.tif") +
                                    ", " + std::to_string(tif.width) + " x " +
                                    std::to_string(tif.height) + " pixels, " +
                                    std::to_string(fs::file_size(dir_.file("one.tif"))) + " bytes, "))
        << r.err;
    EXPECT_FALSE(contains(r.err, "Lines completed"));
    EXPECT_FALSE(contains(r.err, "Summary"));
}

// What a terminal shows: a run of one chart keeps its line of rows; several at
// once have one progress line for the run.
TEST_F(Batch, TerminalProgressLines) {
    const auto on_terminal = [this](const std::vector<std::string>& args) {
        int master = -1, slave = -1;
        EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const std::vector<std::string> argv = command(args);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(slave, STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            close(master);
            close(slave);
            std::vector<char*> raw;
            for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(slave);
        std::string shown;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // EIO once the program has closed the terminal
            shown.append(buf, static_cast<size_t>(n));
        }
        close(master);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
        return shown;
    };
    const std::string one = on_terminal({"-o", dir_.file("one.tif"), charts_[3]});
    EXPECT_TRUE(contains(one, "Lines completed: 100 / ")) << one;
    EXPECT_FALSE(contains(one, "finished file")) << one;

    const std::string several =
        on_terminal({"-j", "2", "--outdir", dir_.file("out"), charts_[0], charts_[1], charts_[3]});
    EXPECT_TRUE(contains(several, "Charts done: 0 / 3; converting ")) << several;
    EXPECT_FALSE(contains(several, "Lines completed")) << several;
    EXPECT_TRUE(contains(several, "Summary: 3 converted, 0 skipped, 0 failed")) << several;
}

}  // namespace
