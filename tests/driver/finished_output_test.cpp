// A finished output is on the disk before it takes its name, and the name is
// on the disk before the program ends: the built program's system calls, as
// strace sees them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/sample_chart.h"
#include "support/test_support.h"

namespace {

// strace is run by this full path, and the test is skipped when no file is there, so a machine
// without it reports neither pass nor failure.
constexpr const char* kStrace = "/usr/bin/strace";

// Index of the first (last) traced call named call whose text holds part,
// from `from` on; -1 when none.
long find_call(const std::vector<std::string>& calls, const std::string& call,
               const std::string& part, long from = 0, bool last = false) {
    // Stays -1 when nothing matches, which callers rely on: a missing call then fails their order
    // checks.
    long found = -1;
    for (long i = from; i < static_cast<long>(calls.size()); ++i) {
        const std::string& c = calls[static_cast<size_t>(i)];
        // The bracket is part of the comparison, so "write" does not match "writev(" and "rename"
        // does not match "renameat(".
        if (c.compare(0, call.size() + 1, call + "(") != 0 || c.find(part) == std::string::npos)
            continue;
        found = i;
        if (!last) break;
    }
    return found;
}

// The two quoted paths of a rename.
std::pair<std::string, std::string> renamed(const std::string& call) {
    std::vector<std::string> quoted;
    // After a pair, open stands on its closing quote, so the step searches beyond it. In
    // rename("/d/t", "/d/out.kap") the pairs are /d/t and /d/out.kap; unquoted arguments, such as
    // the directory descriptors of renameat, are passed over.
    for (size_t open = call.find('"'); open != std::string::npos && quoted.size() < 2;
         open = call.find('"', open + 1)) {
        const size_t close = call.find('"', open + 1);
        if (close == std::string::npos) break;
        quoted.push_back(call.substr(open + 1, close - open - 1));
        open = close;
    }
    if (quoted.size() < 2) return {};
    return {quoted[0], quoted[1]};
}

TEST(FinishedOutput, DataThenNameReachTheDisk) {
    if (!vt::file_exists(kStrace)) GTEST_SKIP() << "strace not installed";
    vt::TempDir tmp;
    // strace -y prints resolved descriptor paths, so a temporary folder reached through a symbolic
    // link would not match without this.
    const std::string dir = std::filesystem::canonical(tmp.path()).string();
    const std::string chart = dir + "/chart.kap";
    ASSERT_EQ(write_sample_chart(chart, SampleChartSpec()), 0);
    vt::write_file(dir + "/answers", "1\n32\nn\n");
    const struct {
        const char* format;
        // The first name is passed with -o; out.tifw is the second file expected beside the TIFF.
        std::vector<std::string> outputs;
    } cases[] = {{"", {"out.kap"}}, {"-t", {"out.tif", "out.tifw"}}, {"-r", {"out.raw"}}};
    for (const auto& c : cases) {
        const std::string log = dir + "/trace";
        // LeakSanitizer cannot run under ptrace; the other checks still do.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and the new one goes last: "a=1" becomes
        // "a=1:detect_leaks=0".
        const std::string no_leaks =
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
        std::vector<std::string> argv{
            kStrace, "-f", "-qq", "-y", "-E", no_leaks, "-o", log, "-e",
            "trace=openat,write,pwrite64,writev,fsync,fdatasync,close,rename,renameat,renameat2",
            vt::vorenza_bin(), "-p", dir + "/answers", "-o", dir + "/" + c.outputs[0], chart};
        // Index 11 is the place just after the program's own name. An argument added to the strace
        // part above moves it.
        if (*c.format) argv.insert(argv.begin() + 11, c.format);
        vt::RunResult r = vt::run_program(argv);
        ASSERT_EQ(r.status, 0) << r.err;
        // Each line: the thread, padded with blanks to strace's column, then
        // the call.
        std::vector<std::string> calls;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            // In "1234  write(" the first blank is at 4 and the call starts at 6. A line with no
            // blank is kept whole.
            const size_t call = line.find_first_not_of(' ', line.find(' '));
            calls.push_back(call == std::string::npos ? line : line.substr(call));
        }
        for (const std::string& output : c.outputs) {
            SCOPED_TRACE(output);
            // On a failure, the calls that show why.
            std::string shown;
            for (const std::string& call : calls)
                if (call.find(dir) != std::string::npos) shown += call + "\n";
            SCOPED_TRACE(shown);
            long rename_at = -1;
            std::string temp;
            for (const char* call : {"rename", "renameat", "renameat2"}) {
                // The closing quote keeps out.tif from matching out.tifw.
                const long at = find_call(calls, call, "\"" + dir + "/" + output + "\"");
                if (at < 0) continue;
                rename_at = at;
                temp = renamed(calls[static_cast<size_t>(at)]).first;
            }
            ASSERT_GE(rename_at, 0) << "no rename to " << output;
            // With -y a descriptor is followed by its path in angle brackets, so this ties calls
            // to the temporary file whatever its number.
            const std::string fd = "<" + temp + ">";
            // A kind of write that was not used gives -1 and drops out of the maximum.
            const long last_write = std::max({find_call(calls, "write", fd, 0, true),
                                              find_call(calls, "pwrite64", fd, 0, true),
                                              find_call(calls, "writev", fd, 0, true)});
            const long synced = find_call(calls, "fsync", fd);
            const long closed = find_call(calls, "close", fd);
            // With no write found, -1 would be below any sync and the next check would prove
            // nothing.
            ASSERT_GE(last_write, 0);
            EXPECT_LT(last_write, synced) << "every byte written before the file is forced";
            EXPECT_LT(synced, closed);
            EXPECT_LT(closed, rename_at);
            // The search starts at the rename, so an earlier sync of the directory does not count,
            // and a missing one gives -1 and fails.
            EXPECT_GT(find_call(calls, "fsync", "<" + dir + ">", rename_at), rename_at)
                << "the directory forced after the rename";
        }
        std::filesystem::remove(log);
        for (const std::string& output : c.outputs) std::filesystem::remove(dir + "/" + output);
    }
}

}  // namespace
