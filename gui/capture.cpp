#include "gui/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

StderrCapture::StderrCapture() {
    int fds[2];
    std::fflush(stderr);
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(fds[1], 2) < 0) {
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    pipe_ = fds[0];
    // A thread empties the pipe as it fills: the conversion runs on the
    // window's thread and would block on a full pipe.
    reader_ = std::thread([this] {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(pipe_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            write_all(saved_, buf, static_cast<size_t>(n));
            text_.append(buf, static_cast<size_t>(n));
        }
    });
}

StderrCapture::~StderrCapture() { finish(); }

std::string StderrCapture::finish() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    // The pipe's last writing end goes with this; the reader sees its end.
    dup2(saved_, 2);
    reader_.join();
    close(pipe_);
    close(saved_);
    saved_ = pipe_ = -1;
    return text_;
}

std::string readable_lines(const std::string& captured) {
    std::string out;
    size_t start = 0;
    while (start < captured.size()) {
        size_t end = captured.find('\n', start);
        if (end == std::string::npos) end = captured.size();
        std::string line = captured.substr(start, end - start);
        // "Lines completed: 5 / 9\r" ends in a return: only what follows it counts.
        const size_t cr = line.rfind('\r');
        if (cr != std::string::npos) line.erase(0, cr + 1);
        if (!line.empty()) out += (out.empty() ? "" : "\n") + line;
        start = end + 1;
    }
    return out;
}
