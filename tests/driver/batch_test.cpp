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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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

// The charts of a batch are converted on threads of the one process: strace
// sees no fork, vfork or clone of a process (a clone without CLONE_THREAD)
// and nothing executed but the program, for every shared chart at -j 2, and
// the outputs are those of the charts converted one after another.
TEST_F(Batch, EveryChartInOneProcess) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "every shared chart: the release build's";
#endif
    constexpr const char* kStrace = "/usr/bin/strace";
    if (!vt::file_exists(kStrace)) GTEST_SKIP() << "strace not installed";
    std::vector<std::string> charts;
    for (const auto& entry : fs::directory_iterator(vt::shared_dir() + "/charts"))
        if (entry.path().extension() == ".KAP") charts.push_back(entry.path().string());
    std::sort(charts.begin(), charts.end());
    if (charts.size() < 2) GTEST_SKIP() << "no shared charts";
    const auto batch = [&](const std::string& jobs, const std::string& out) {
        std::vector<std::string> argv{vt::vorenza_bin(), "-q", "-j", jobs, "-p",
                                      dir_.file("geographic"),
                                      "--outdir", out};
        argv.insert(argv.end(), charts.begin(), charts.end());
        return argv;
    };
    const std::string log = dir_.file("trace");
    std::vector<std::string> traced{kStrace, "-f", "-qq", "-o", log, "-e",
                                    "trace=fork,vfork,clone,clone3,execve"};
    for (const std::string& a : batch("2", dir_.file("two"))) traced.push_back(a);
    const vt::RunResult run = vt::run_program(traced);
    ASSERT_EQ(run.status, 0) << run.err;
    int threads = 0;
    std::vector<std::string> processes;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find_first_not_of(' ', line.find(' '));
        const std::string call = at == std::string::npos ? line : line.substr(at);
        if (call.rfind("execve(", 0) == 0) {
            processes.push_back(call);
        } else if (call.rfind("clone", 0) == 0 && call.find("CLONE_THREAD") != std::string::npos) {
            ++threads;
        } else if (call.rfind("clone", 0) == 0 || call.rfind("fork", 0) == 0 ||
                   call.rfind("vfork", 0) == 0) {
            processes.push_back(call);
        }
    }
    // The one execve is the program's own start.
    ASSERT_FALSE(processes.empty());
    EXPECT_EQ(processes.size(), 1u) << processes.back();
    EXPECT_GE(threads, 2);

    ASSERT_EQ(vt::run_program(batch("1", dir_.file("one"))).status, 0);
    const Names outputs = listing(dir_.file("one"));
    EXPECT_EQ(outputs.size(), charts.size());
    EXPECT_EQ(listing(dir_.file("two")), outputs);
    for (const std::string& name : outputs)
        EXPECT_EQ(vt::read_file(dir_.file("two/") + name), vt::read_file(dir_.file("one/") + name))
            << name;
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

// The pid of the program the shell pid started (its only child); 0 for none.
pid_t child_of(pid_t shell) {
    const std::string children =
        vt::read_file("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    return static_cast<pid_t>(std::atol(children.c_str()));
}

// A signal in the middle of a run of several charts, one after another and
// several at once, sent to the program alone or (as a terminal's ^C) to its
// whole process group: the charts finished before it keep their outputs and
// have their lines, the charts being converted are dropped with their
// temporaries, the rest are not started; the run says so and ends as the
// signal ends it (130 and 143 in a shell). Run again into the same folder it
// converts only what is missing.
TEST_F(Batch, InterruptedRunSaysWhatItDidAndIsResumed) {
    const std::string big = vt::shared_dir() + "/charts/14771_1.KAP";
    const std::string bigger = vt::shared_dir() + "/charts/16004_1.KAP";
    if (!vt::file_exists(big) || !vt::file_exists(bigger)) GTEST_SKIP() << "no " << big;
    const std::string sample = charts_[3], other = dir_.file("in/other.kap");
    fs::copy_file(sample, other);
    enum class To { program, shell, group };
    struct Case {
        const char* jobs;
        int sig;
        To to;
        std::vector<std::string> charts;
        std::vector<std::string> written;  // before the signal is sent
        std::string running;               // its "working on" line, before the signal
        std::vector<std::string> lines;    // in this order
        Names left;                        // in the output folder
    } cases[] = {
        {"2", SIGTERM, To::program, {big, sample, other},
         {"sample.tif", "other.tif"}, "working on file 1 of 3 named " + big + "\n",
         {"interrupted file 1 of 3 named " + big + ": no output written\n",
          "finished file 2 of 3 named " + sample + ": ", "finished file 3 of 3 named " + other + ": ",
          "Interrupted: 2 converted, 0 not started\n"},
         {"sample.tif", "sample.tifw", "other.tif", "other.tifw"}},
        {"2", SIGINT, To::group, {big, bigger, sample}, {}, "working on file 1 of 3 named " + big + "\n",
         {"interrupted file 1 of 3 named " + big + ": no output written\n",
          "interrupted file 2 of 3 named " + bigger + ": no output written\n",
          "Interrupted: 0 converted, 1 not started\n"},
         {}},
        {"1", SIGINT, To::shell, {sample, big, other}, {"sample.tif"},
         "working on file 2 of 3 named " + big + "\n",
         {"finished file 1 of 3 named " + sample + ": ",
          "interrupted file 2 of 3 named " + big + ": no output written\n",
          "Interrupted: 1 converted, 1 not started\n"},
         {"sample.tif", "sample.tifw"}},
        {"1", SIGTERM, To::shell, {sample, big, other}, {"sample.tif"},
         "working on file 2 of 3 named " + big + "\n",
         {"finished file 1 of 3 named " + sample + ": ",
          "interrupted file 2 of 3 named " + big + ": no output written\n",
          "Interrupted: 1 converted, 1 not started\n"},
         {"sample.tif", "sample.tifw"}},
    };
    int case_number = 0;
    for (const Case& c : cases) {
        const std::string where = std::string("-j ") + c.jobs + " case " + std::to_string(++case_number);
        const std::string out = dir_.file("out" + std::to_string(case_number));
        std::vector<std::string> args{"-j", c.jobs, "--outdir", out};
        args.insert(args.end(), c.charts.begin(), c.charts.end());
        std::vector<std::string> argv = command(args);
        const std::string status_file = dir_.file("status");
        std::remove(status_file.c_str());
        if (c.to == To::shell) {
            argv.insert(argv.begin(), {"/bin/sh", "-c", "\"$@\"; echo $? > " + status_file, "sh"});
        }
        const std::string err = dir_.file("err");
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            std::freopen("/dev/null", "w", stdout);
            std::freopen(err.c_str(), "w", stderr);
            std::vector<char*> raw;
            for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        setpgid(pid, pid);
        bool ready = false;
        for (int i = 0; i < 3000 && !ready; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ready = contains(vt::read_file(err), c.running);
            for (const std::string& name : c.written) ready = ready && vt::file_exists(out + "/" + name);
        }
        const pid_t program = c.to == To::shell ? child_of(pid) : pid;
        if (ready && program > 0) {
            if (c.to == To::group) killpg(pid, c.sig);
            else kill(program, c.sig);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::string said = vt::read_file(err);
        if (!ready || program <= 0 || contains(said, "Summary: 3 converted"))
            GTEST_SKIP() << where << ": the charts ended before they could be interrupted";
        // The shell's own word on a command a signal ended.
        const std::string shell_word = "Terminated\n";
        if (c.to == To::shell && said.size() >= shell_word.size() &&
            said.compare(said.size() - shell_word.size(), std::string::npos, shell_word) == 0)
            said.resize(said.size() - shell_word.size());
        if (c.to == To::shell) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
            EXPECT_EQ(vt::read_file(status_file), std::to_string(128 + c.sig) + "\n") << where;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << where << ": " << status;
        }
        size_t at = 0;
        for (const std::string& line : c.lines) {
            const size_t found = said.find(line, at);
            EXPECT_NE(found, std::string::npos) << where << ": " << line << "\n" << said;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_TRUE(said.size() >= c.lines.back().size() &&
                    said.compare(said.size() - c.lines.back().size(), std::string::npos,
                                 c.lines.back()) == 0)
            << where << ": the last line\n" << said;
        EXPECT_FALSE(contains(said, "Summary")) << where;
        EXPECT_EQ(listing(out), c.left) << where << ": nothing of a chart not finished";
    }
    // Resumed: the charts finished before are skipped, the rest converted.
    // Converting the large charts whole takes minutes under the sanitizers:
    // that is left to the optimised build.
#if !defined(__SANITIZE_ADDRESS__)
    const std::string out = dir_.file("out1");
    const struct timespec kept = modified(out + "/sample.tif");
    const vt::RunResult again = vorenza({"-j", "2", "--outdir", out, big, sample, other});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(contains(again.err, "Summary: 1 converted, 2 skipped, 0 failed\n")) << again.err;
    EXPECT_TRUE(same_time(modified(out + "/sample.tif"), kept));
    EXPECT_EQ(listing(out), (Names{"14771_1.tif", "14771_1.tifw", "sample.tif", "sample.tifw",
                                   "other.tif", "other.tifw"}));
#endif
}

// A signal while the run waits for an answer (a raw output's name, read from
// standard input) ends the wait and the run alike, whether it comes during
// the wait or just before it.
TEST_F(Batch, InterruptedWhileWaitingForAName) {
    const std::string sample = charts_[3], other = dir_.file("in/other.kap");
    fs::copy_file(sample, other);
    fs::create_directories(dir_.file("out"));
    const std::string err = dir_.file("err");
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(answers[0], STDIN_FILENO);
        close(answers[0]);
        close(answers[1]);
        if (chdir(dir_.file("out").c_str()) != 0) _exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        execl(vt::vorenza_bin().c_str(), vt::vorenza_bin().c_str(), "-r", sample.c_str(),
              other.c_str(), sample.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(answers[0]);
    // The suffix, the projection (geographic, WGS 84), the first chart's name.
    const std::string typed = "_x\n0\nn\nfirst.raw\n";
    ASSERT_EQ(write(answers[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const std::string asking = "working on file 2 of 3 named " + other + "\n";
    for (int i = 0; i < 3000 && !contains(vt::read_file(err), asking); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(pid, SIGTERM);
    close(answers[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string said = vt::read_file(err);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << "\n" << said;
    EXPECT_TRUE(contains(said, "finished file 1 of 3 named " + sample + ": first.raw, ")) << said;
    const std::string end = "interrupted file 2 of 3 named " + other +
                            ": no output written\nInterrupted: 1 converted, 1 not started\n";
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), end.size())), end) << said;
    EXPECT_EQ(listing(dir_.file("out")), (Names{"first.raw"}));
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
