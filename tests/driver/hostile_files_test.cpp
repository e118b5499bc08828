// Hostile and careless cases through the built program, each with the one
// line it must say and its status: links, FIFOs, devices and folders where an
// output or a chart is expected, a catalogue whose folder links elsewhere,
// zones out of range, an output system that would make the helper wait, a
// temporary left by a killed run, and two runs on one output. Nothing is
// written through a link, nothing waits, nothing is left behind. Every run
// has a time limit, so that a regression fails instead of hanging.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "output/sample_chart.h"
#include "output/staged.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLimit = 60;  // seconds for a run; the resolver's own limit is 5

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool is_fifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names under dir (recursively) that are temporaries of this program.
std::vector<std::string> temporaries(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".vorenza-temp") != std::string::npos) found.push_back(it->path().string());
    }
    return found;
}

// A process that holds temporaries of names as a run writing them does:
// killed at once (its temporaries left, their locks gone), or alive until
// released.
struct OtherRun {
    pid_t pid = -1;
    int release = -1;  // closing it ends a live one

    void start(const std::vector<std::string>& names, bool killed) {
        int ready[2], wait[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(wait), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            close(wait[1]);
            std::vector<StagedFile> staged(names.size());
            for (size_t i = 0; i < names.size(); ++i) {
                const int fd = staged[i].create(names[i]);
                if (fd < 0 || write(fd, "part of an output", 17) != 17) _exit(1);
            }
            if (killed) raise(SIGKILL);
            if (write(ready[1], "r", 1) != 1) _exit(1);
            char c;
            while (read(wait[0], &c, 1) > 0) {
            }
            for (StagedFile& file : staged) file.discard();
            _exit(0);
        }
        close(ready[1]);
        close(wait[0]);
        release = wait[1];
        if (killed) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFSIGNALED(status)) << status;
            pid = -1;
            close(release);
            release = -1;
        } else {
            char c;
            EXPECT_EQ(read(ready[0], &c, 1), 1);
        }
        close(ready[0]);
    }
    void stop() {
        if (release >= 0) close(release);
        release = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~OtherRun() { stop(); }
};

// What one case works in: a folder with the sample chart, UTM answers and a
// file an attacker would like written, whose bytes, permissions, owner and
// inode must come through as they were.
struct Scene {
    vt::TempDir dir;
    std::string chart = dir.file("chart.kap");
    std::string answers = dir.file("utm32");
    std::string victim = dir.file("victim");
    struct stat victim_before {};
    OtherRun other;

    Scene() {
        EXPECT_EQ(write_sample_chart(chart, SampleChartSpec()), 0);
        vt::write_file(answers, "1\n32\nn\n");
        vt::write_file(victim, "precious\n");
        chmod(victim.c_str(), 0640);
        stat(victim.c_str(), &victim_before);
    }
    std::string at(const std::string& name) const { return dir.file(name); }
    std::string fifo(const std::string& name) const {
        fs::create_directories(fs::path(at(name)).parent_path());
        EXPECT_EQ(mkfifo(at(name).c_str(), 0644), 0);
        return at(name);
    }
    void link(const std::string& target, const std::string& name) const {
        fs::create_directories(fs::path(at(name)).parent_path());
        fs::create_symlink(target, at(name));
    }
    void victim_untouched() const {
        struct stat now {};
        ASSERT_EQ(stat(victim.c_str(), &now), 0);
        EXPECT_EQ(vt::read_file(victim), "precious\n");
        EXPECT_EQ(now.st_mode, victim_before.st_mode);
        EXPECT_EQ(now.st_uid, victim_before.st_uid);
        EXPECT_EQ(now.st_gid, victim_before.st_gid);
        EXPECT_EQ(now.st_ino, victim_before.st_ino);
    }
};

using Args = std::vector<std::string>;

struct HostileCase {
    std::string label;
    std::function<Args(Scene&)> make;   // what the case needs, and vorenza's arguments
    // Part of standard error; {dir} stands for the scene's folder, {pid} for
    // the other run's process.
    std::string line;
    int status;
    std::function<void(Scene&)> check;  // afterwards
};

const std::string kOwnLink =
    ": it is a symbolic link (an output named after its chart replaces only a regular file)";
const std::string kFifoOut = ": it is a FIFO (named pipe), not a file";
const std::string kFifoIn = ": it is a FIFO (named pipe), not a chart file";

std::vector<HostileCase> hostile_cases() {
    std::vector<HostileCase> c;
    // Links at names the program makes: refused, the file linked to untouched.
    c.push_back({"link at an --outdir output",
                 [](Scene& s) {
                     s.link(s.victim, "out/chart.tif");
                     return Args{"-p", s.answers, "-t", "--outdir", s.at("out"), s.chart};
                 },
                 "Can't open output file {dir}/out/chart.tif" + kOwnLink, 1,
                 [](Scene& s) {
                     s.victim_untouched();
                     EXPECT_TRUE(is_link(s.at("out/chart.tif")));
                     EXPECT_FALSE(vt::file_exists(s.at("out/chart.tifw")));
                 }});
    c.push_back({"link at an --outdir world file",
                 [](Scene& s) {
                     s.link(s.victim, "out/chart.tifw");
                     return Args{"-p", s.answers, "-t", "--outdir", s.at("out"), s.chart};
                 },
                 "unable to open world file {dir}/out/chart.tifw" + kOwnLink, 1,
                 [](Scene& s) {
                     s.victim_untouched();
                     EXPECT_FALSE(vt::file_exists(s.at("out/chart.tif")));
                 }});
    c.push_back({"link beside a chart among several",
                 [](Scene& s) {
                     EXPECT_EQ(write_sample_chart(s.at("b.kap"), SampleChartSpec()), 0);
                     s.link(s.victim, "chart_utm.kap");
                     vt::write_file(s.answers, "_utm\n1\n32\nn\n");
                     return Args{"-j", "2", "-p", s.answers, s.chart, s.at("b.kap")};
                 },
                 "Can't open output file {dir}/chart_utm.kap" + kOwnLink, 1,
                 [](Scene& s) {
                     s.victim_untouched();
                     EXPECT_TRUE(is_link(s.at("chart_utm.kap")));
                     EXPECT_TRUE(vt::file_exists(s.at("b_utm.kap")));
                 }});
    c.push_back({"link at a tile file named after its chart",
                 [](Scene& s) {
                     s.link(s.victim, "chart.mbtiles");
                     return Args{"-m", "-z", "10", s.chart};
                 },
                 "Can't open output file {dir}/chart.mbtiles" + kOwnLink, 1,
                 [](Scene& s) { s.victim_untouched(); }});
    // A link given with -o is replaced by the output; what it named stays.
    c.push_back({"link given with -o",
                 [](Scene& s) {
                     s.link(s.victim, "given.tif");
                     return Args{"-p", s.answers, "-t", "-o", s.at("given.tif"), s.chart};
                 },
                 "", 0,
                 [](Scene& s) {
                     s.victim_untouched();
                     EXPECT_FALSE(is_link(s.at("given.tif")));
                     EXPECT_GT(vt::read_file(s.at("given.tif")).size(), 1000u);
                 }});
    c.push_back({"-o /dev/stdout, a link to a descriptor",
                 [](Scene& s) { return Args{"-p", s.answers, "-r", "-o", "/dev/stdout", s.chart}; },
                 "Can't open output file /dev/stdout: it is a symbolic link into /proc", 1,
                 [](Scene&) { EXPECT_TRUE(is_link("/dev/stdout")); }});
    c.push_back({"a device given with -o",
                 [](Scene& s) { return Args{"-p", s.answers, "-r", "-o", "/dev/null", s.chart}; },
                 "Can't open output file /dev/null: it is a device, not a file", 1,
                 [](Scene&) {
                     struct stat st;
                     ASSERT_EQ(lstat("/dev/null", &st), 0);
                     EXPECT_TRUE(S_ISCHR(st.st_mode));
                 }});
    c.push_back({"a folder given with -o",
                 [](Scene& s) {
                     fs::create_directory(s.at("folder"));
                     return Args{"-p", s.answers, "-o", s.at("folder"), s.chart};
                 },
                 "Can't open output file {dir}/folder: it is a folder, not a file", 1,
                 [](Scene& s) { EXPECT_TRUE(fs::is_empty(s.at("folder"))); }});
    // FIFOs as outputs: refused at once, never opened to wait on.
    const std::vector<std::pair<std::string, std::string>> fifo_outputs = {
        {"", "fifo.kap"}, {"-t", "fifo.tif"}, {"-r", "fifo.raw"}, {"-m", "fifo.mbtiles"}};
    for (const auto& [flag, name] : fifo_outputs) {
        c.push_back({"FIFO as output " + (flag.empty() ? std::string("(KAP)") : flag),
                     [flag = flag, name = name](Scene& s) {
                         s.fifo(name);
                         Args args;
                         if (flag != "-m") args = {"-p", s.answers};
                         if (!flag.empty()) args.push_back(flag);
                         args.insert(args.end(), {"-o", s.at(name), s.chart});
                         return args;
                     },
                     "Can't open output file {dir}/" + name + kFifoOut, 1,
                     [name = name](Scene& s) { EXPECT_TRUE(is_fifo(s.at(name))); }});
    }
    c.push_back({"FIFO at an --outdir output of a batch",
                 [](Scene& s) {
                     EXPECT_EQ(write_sample_chart(s.at("b.kap"), SampleChartSpec()), 0);
                     s.fifo("out/chart.kap");
                     return Args{"-j", "2", "-p", s.answers, "--outdir", s.at("out"), s.chart, s.at("b.kap")};
                 },
                 "Can't open output file {dir}/out/chart.kap" + kFifoOut, 1,
                 [](Scene& s) {
                     EXPECT_TRUE(is_fifo(s.at("out/chart.kap")));
                     EXPECT_TRUE(vt::file_exists(s.at("out/b.kap")));
                 }});
    // A FIFO as the chart.
    c.push_back({"FIFO as input",
                 [](Scene& s) {
                     s.fifo("pipe.kap");
                     return Args{"-p", s.answers, "-o", s.at("out.kap"), s.at("pipe.kap")};
                 },
                 "Refusing {dir}/pipe.kap" + kFifoIn, 1,
                 [](Scene& s) { EXPECT_FALSE(vt::file_exists(s.at("out.kap"))); }});
    c.push_back({"FIFO among the charts of a batch",
                 [](Scene& s) {
                     s.fifo("pipe.kap");
                     return Args{"-j", "2", "-p", s.answers, "--outdir", s.at("out"), s.chart,
                                 s.at("pipe.kap")};
                 },
                 "Refusing {dir}/pipe.kap" + kFifoIn, 1,
                 [](Scene& s) { EXPECT_TRUE(vt::file_exists(s.at("out/chart.kap"))); }});
    // A catalogue whose panel lies behind a link out of its folder.
    c.push_back({"catalogue panel through a linked folder",
                 [](Scene& s) {
                     fs::create_directories(s.at("elsewhere"));
                     fs::copy_file(s.chart, s.at("elsewhere/y.KAP"));
                     s.link(s.at("elsewhere"), "cat/sub");
                     fs::copy_file(s.chart, s.at("cat/x.KAP"));
                     fs::copy_file(s.chart, s.at("cat/z.KAP"));
                     vt::write_file(s.at("cat/1.BSB"), "VER/3.0\r\nCHT/NA=c\r\nK01/NA=x,FN=x.KAP\r\n"
                                                       "K02/NA=y,FN=sub/y.KAP\r\nK03/NA=z,FN=z.KAP\r\n");
                     vt::write_file(s.answers, "_utm\n1\n32\nn\n");
                     return Args{"-j", "1", "-p", s.answers, s.at("cat/1.BSB")};
                 },
                 "names a panel file outside its folder (FN=sub/y.KAP, through a symbolic link)", 1,
                 [](Scene& s) {
                     EXPECT_EQ(names_in(s.at("elsewhere")), std::vector<std::string>{"y.KAP"});
                     EXPECT_TRUE(vt::file_exists(s.at("cat/x_utm.kap")));
                     EXPECT_TRUE(vt::file_exists(s.at("cat/z_utm.kap")));
                 }});
    // Zones outside 1 to 60 (and -1 to -60) from an answer file.
    for (const std::string zone : {"61", "-61", "99", "9223372036854775808"}) {
        c.push_back({"UTM zone " + zone,
                     [zone](Scene& s) {
                         vt::write_file(s.answers, "1\n" + zone + "\nn\n");
                         return Args{"-p", s.answers, "-o", s.at("z.kap"), s.chart};
                     },
                     "Unusable answer to: Please enter the zone number (UTM zones are 1 to 60 north, "
                     "-1 to -60 south, 0 the chart's own)",
                     1, [](Scene& s) { EXPECT_FALSE(vt::file_exists(s.at("z.kap"))); }});
    }
    // An output system whose reading would wait for ever: +init= names a
    // FIFO (by its path: whatever folders PROJ is told to look in).
    c.push_back({"-s +init= naming a FIFO",
                 [](Scene& s) {
                     return Args{"-s", "+init=" + s.fifo("FIFO") + ":x", "-o", s.at("s.kap"), s.chart};
                 },
                 "vorenza-resolve gave no answer on the output system within 5 seconds and was stopped.",
                 1, [](Scene& s) { EXPECT_FALSE(vt::file_exists(s.at("s.kap"))); }});
    // A run killed outright (kill -9, a power cut) leaves its temporary; the
    // next run writing into the folder removes it, whatever it writes, and
    // leaves a file that only looks like one.
    c.push_back({"temporaries of a killed run",
                 [](Scene& s) {
                     s.other.start({s.at("out.kap"), s.at("another.tif")}, true);
                     vt::write_file(s.at(".notes.2024-05"), "mine\n");
                     EXPECT_EQ(temporaries(s.dir.path()).size(), 2u);
                     return Args{"-p", s.answers, "-o", s.at("out.kap"), s.chart};
                 },
                 "", 0,
                 [](Scene& s) {
                     EXPECT_EQ(names_in(s.dir.path()),
                               (std::vector<std::string>{".notes.2024-05", "chart.kap", "out.kap",
                                                         "utm32", "victim"}));
                 }});
    // Two runs on one output: the second says so and writes nothing.
    c.push_back({"two runs at once on one output",
                 [](Scene& s) {
                     vt::write_file(s.at("out.kap"), "an earlier output\n");
                     s.other.start({s.at("out.kap")}, false);
                     return Args{"-p", s.answers, "-o", s.at("out.kap"), s.chart};
                 },
                 "Can't open output file {dir}/out.kap: it is being written by another run (process "
                 "{pid})",
                 1,
                 [](Scene& s) {
                     EXPECT_EQ(temporaries(s.dir.path()).size(), 1u) << "the other run's";
                     s.other.stop();
                     EXPECT_EQ(vt::read_file(s.at("out.kap")), "an earlier output\n");
                 }});
    return c;
}

TEST(HostileCases, OneLineAndStatusEach) {
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.label);
        Scene scene;
        Args argv{vt::vorenza_bin()};
        for (std::string& a : c.make(scene)) argv.push_back(std::move(a));
        std::string line = c.line;
        if (const size_t at = line.find("{pid}"); at != std::string::npos)
            line.replace(at, 5, std::to_string(scene.other.pid));
        if (const size_t at = line.find("{dir}"); at != std::string::npos)
            line.replace(at, 5, scene.dir.path());
        const vt::RunResult r = vt::run_program(argv, "", scene.dir.path(), kLimit);
        EXPECT_FALSE(r.timed_out) << "the run did not end";
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!line.empty()) {
            EXPECT_TRUE(contains(r.err, line)) << line << "\n" << r.err;
        }
        c.check(scene);
        const std::vector<std::string> left = temporaries(scene.dir.path());
        EXPECT_TRUE(left.empty()) << left[0];
    }
}

}  // namespace
