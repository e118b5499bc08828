/*
 * Gives tests a scratch directory, a way to run a program and capture what it prints, and
 * whole-file reads and writes. Running a program forks a child wired to three pipes; one poll loop
 * feeds its input and gathers both outputs until they close or the time limit ends the wait, and
 * then the child is reaped. Failure to make the directory, a pipe or the child throws, while a
 * child that cannot start shows only in its exit status.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vt {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so it gets a writable copy with its own terminating
    // null.
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorenza-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, which in a destructor
    // would end the test process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

RunResult run_program(const std::vector<std::string>& argv, const std::string& stdin_text,
                      const std::string& cwd, int time_limit) {
    // A program that ends before reading all its input must not take the
    // test down with SIGPIPE when the rest is written; the program itself
    // keeps the default.
    static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)sigpipe_ignored;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of the input pipe's write end, or it would never see end of
        // file on its own standard input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // Changing directory in the child leaves the test's own alone; a relative argv[0] is then
        // looked up from cwd, as execv does not search PATH.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // With the parent's copies of the write ends closed, end of file arrives once the child and
    // its descendants have closed theirs.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult r;
    size_t written = 0;
    int in_fd = in_pipe[1];
    if (stdin_text.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    bool out_open = true, err_open = true;
    char buf[65536];
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(time_limit);
    while (out_open || err_open) {
        struct pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        int wait = -1;
        if (time_limit > 0) {
            // Clamped at 0 because poll takes a negative timeout as no limit, which a deadline
            // already past would otherwise give.
            wait = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                       .count()));
        }
        const int ready = poll(fds, n, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            // Killed at the limit; its pipes may stay open a moment in
            // processes it started.
            if (r.timed_out) break;
            // The first expiry kills the child and allows two more seconds to drain the pipes; the
            // second leaves the loop. With a limit of 5, a silent child is killed at 5 s and the
            // wait ends by about 7 s.
            r.timed_out = true;
            kill(pid, SIGKILL);
            deadline = Clock::now() + std::chrono::seconds(2);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_fd) {
                ssize_t w = write(in_fd, stdin_text.data() + written, stdin_text.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failed write, such as EPIPE from a child that stopped reading, just ends the
                // input.
                if (w < 0 || written == stdin_text.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (fds[i].fd == out_pipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (fds[i].fd == out_pipe[0]) out_open = false; else err_open = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, the kill at the time limit included, gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Directories count too, and a link counts only if its target exists.
bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string vorenza_bin() { return VORENZA_BIN; }
std::string tool_bin(const std::string& name) { return std::string(TOOLS_DIR) + "/" + name; }
std::string shared_dir() { return SHARED_DIR; }
std::string source_dir() { return SOURCE_DIR; }

}  // namespace vt
