/*
 * Feeds scripted answers to the projection dialogue and brings its result back to the test. With a
 * file, everything runs in the test's own process: the answers go to a temporary file, the
 * dialogue reads it, and the process-wide answer stream is cleared afterwards. With a terminal, a
 * forked child runs the dialogue while the parent types and collects screen, errors and result.
 * The child shares no memory with the parent, so its record travels as text through a pipe and is
 * compared as a string.
 */
#include "console/dialogue_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace ct {

AnswerFile::AnswerFile(const std::string& text) : file_(std::tmpfile()) {
    if (!file_) throw std::runtime_error("tmpfile failed");
    std::fwrite(text.data(), 1, text.size(), file_);
    // Switching from writing to reading needs a repositioning, and the dialogue has to start at
    // the first answer.
    std::rewind(file_);
}

AnswerFile::~AnswerFile() { std::fclose(file_); }

std::unique_ptr<ProjInfo> run_answers(const std::string& answers, int angle_mode,
                                      DialogueStatus* status) {
    AnswerFile file(answers);
    JobOptions opts;
    opts.in = file.get();
    opts.angle_mode = angle_mode;
    auto p = get_output_proj_parm(&opts, status);
    // Must run before file goes out of scope and closes the stream.
    console_set_answer_stream(nullptr);
    return p;
}

std::string describe(const ProjInfo* p) {
    if (!p) return "null\n";
    std::ostringstream out;
    // With 17 significant digits two different doubles never print alike, so equal text means
    // equal parameters.
    out.precision(17);
    out << "projcode " << p->projcode << "\nzone " << p->zone << "\nparams";
    for (double v : p->params) out << ' ' << v;
    out << "\nunits " << p->units << "\ndatum " << p->datum << "\nproj_name " << p->proj_name << "\ndatum_name " << p->datum_name << "\nunits_name "
        << p->units_name << "\n";
    return out.str();
}

namespace {

// Repeats because write may take only part of the text or be interrupted by a signal.
void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace

PtyRun run_on_pty(const std::function<std::string()>& body, const std::string& typed) {
    PtyRun run;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("cannot open the pseudo-terminal's slave");
    termios mode{};
    tcgetattr(slave, &mode);
    // Without echo, the typed answers don't mix with the prompts the tests count.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    // Keeps "\n" from reaching the screen text as "\r\n".
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &mode);

    int err_pipe[2], res_pipe[2];
    if (pipe(err_pipe) != 0 || pipe(res_pipe) != 0) throw std::runtime_error("pipe");
    // Text still buffered at the fork would be written by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        close(master);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        close(slave);
        close(err_pipe[0]);
        close(err_pipe[1]);
        close(res_pipe[0]);
        const std::string result = body();
        // _exit does not flush stdio, so prompts still in the buffer would be lost. It is used so
        // that the child never returns into the test runner.
        std::fflush(stdout);
        std::fflush(stderr);
        write_all(res_pipe[1], result);
        _exit(0);
    }
    // The parent's copies must go, or the reads below would never see the end of the child's
    // output.
    close(slave);
    close(err_pipe[1]);
    close(res_pipe[1]);
    write_all(master, typed);

    struct Source {
        int fd;
        std::string* sink;
    };
    Source sources[] = {{master, &run.screen}, {err_pipe[0], &run.err}, {res_pipe[0], &run.result}};
    bool open_fd[] = {true, true, true};
    char buf[4096];
    while (open_fd[0] || open_fd[1] || open_fd[2]) {
        pollfd fds[3];
        int idx[3];
        int n = 0;
        // Closed sources are left out and idx maps back: with err closed, idx is {0, 2}.
        for (int i = 0; i < 3; ++i) {
            if (open_fd[i]) {
                fds[n] = {sources[i].fd, POLLIN, 0};
                idx[n++] = i;
            }
        }
        // A dialogue that waits for more typing than it got would hang: stop it.
        const int ready = poll(fds, n, 20000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            const ssize_t got = read(fds[k].fd, buf, sizeof buf);
            if (got > 0) {
                sources[idx[k]].sink->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                open_fd[idx[k]] = false;  // EIO on the master once the child is gone
            }
        }
    }
    close(master);
    close(err_pipe[0]);
    close(res_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed for silence gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

PtyRun run_dialogue_on_pty(const std::string& typed, int angle_mode) {
    return run_on_pty(
        [angle_mode] {
            JobOptions opts;
            opts.in = stdin;
            opts.angle_mode = angle_mode;
            DialogueStatus status = DialogueStatus::done;
            auto p = get_output_proj_parm(&opts, &status);
            // Separates a refusal from a null result, which describe prints as "null".
            return status == DialogueStatus::refused ? std::string("refused\n") : describe(p.get());
        },
        typed);
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
        ++n;
    }
    return n;
}

}  // namespace ct
