// The fuzzing corpus kept in fuzz/corpus (every input a campaign found
// interesting, minimised, and every input that once failed) replayed through
// the harnesses' entry points. Each input runs in a child process, so that
// the program's global state stays with it; a crash, a sanitizer report or a
// leak fails the test.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/fuzz.h"
#include "support/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VT_ASAN 1
#endif
#ifdef VT_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct Harness {
    const char* name;
    int (*entry)(const uint8_t*, size_t);
    bool check_leaks;
};

constexpr Harness kHarnesses[] = {
    {"chart", fuzz_chart_input, true},
    {"answers", fuzz_answers_input, true},
    {"transform", fuzz_transform_input, true},
    {"convert", fuzz_convert_input, true},
    {"geotiff", fuzz_geotiff_input, true},
    {"pmtiles", fuzz_pmtiles_input, true},
};

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Exit status of the child that ran one input: 0 when it came through.
int replay(const Harness& h, const std::string& bytes) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        h.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
#ifdef VT_ASAN
        if (h.check_leaks && __lsan_do_recoverable_leak_check() != 0) _exit(3);
#endif
        _exit(0);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

class FuzzCorpus : public ::testing::TestWithParam<Harness> {};

TEST_P(FuzzCorpus, EveryKeptInputComesThrough) {
    const Harness& h = GetParam();
    const std::string source = SOURCE_DIR;
    std::vector<std::string> inputs = files_in(source + "/fuzz/corpus/" + h.name);
    for (const std::string& seed : files_in(source + "/fuzz/seeds/" + h.name)) inputs.push_back(seed);
    ASSERT_FALSE(inputs.empty()) << "no kept inputs for the " << h.name << " harness";
    for (const std::string& path : inputs) {
        EXPECT_EQ(replay(h, vt::read_file(path)), 0)
            << path << " (replay it with the fuzzing build: fuzz_" << h.name << " " << path << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Harnesses, FuzzCorpus, ::testing::ValuesIn(kHarnesses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
