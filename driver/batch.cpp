// Several charts at once: one child process per chart, forked once the
// projection is known, converts it on one processor with its standard output
// and error in a pipe; the parent passes each chart's messages on whole and in
// the charts' order, so that charts converted together never mix their lines,
// and on a terminal keeps one progress line for the run.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bsb/sources.h"
#include "driver/batch.h"
#include "driver/interrupt.h"
#include "gctp/text.h"
#include "output/sinks.h"
#include "output/staged.h"
#include "reproject/row_pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whether the line that ends a chart (chart_end_line) is printed as the
// chart ends: in a log (and for a batch of several at once) every one; on a
// terminal, where each row's progress shows, only a skipped chart's; with -q
// only a failed one's. An interrupted chart's line comes at once in a log, on
// a terminal with the lines said after the signal.
bool said_at_once(const ChartEnd& end, bool terminal, bool quiet) {
    using Result = ChartEnd::Result;
    if (end.result == Result::cancelled) return !terminal;
    if (quiet) return end.result == Result::failed;
    return !terminal || end.result == Result::skipped;
}

// The most of a chart's messages held while earlier charts are still being
// converted.
constexpr size_t kMaxHeld = 1 << 20;

// The output a chart will have, known before it is converted: in outdir, or
// named with the suffix; "" when it is asked for (or there is no chart).
const SinkFormat& format_of(const ReprojJob& job) {
    const SinkFormat* f = sink_format(job.opts->format);
    return f ? *f : sink_formats().front();
}

std::string known_output(const ReprojJob& job, int index) {
    if (!job.outdir.empty()) return job.planned[static_cast<size_t>(index)].name;
    const std::string chart = raster_source_file(job.inputs[static_cast<size_t>(index)]);
    return chart.empty() ? "" : several_output_name(format_of(job), chart, job.suffix);
}

// What a child says of its chart, through its result pipe.
std::string encode(const ChartEnd& end) {
    const char result = end.result == ChartEnd::Result::converted   ? 'c'
                        : end.result == ChartEnd::Result::cancelled ? 'i'
                                                                    : 'f';
    std::ostringstream out;
    out << result << '\0' << end.output << '\0' << end.columns << '\0' << end.rows << '\0'
        << end.bytes << '\0' << end.seconds << '\0' << end.reason << '\0';
    return out.str();
}

bool decode(const std::string& text, ChartEnd* end) {
    std::istringstream in(text);
    std::string field[7];
    for (std::string& f : field)
        if (!std::getline(in, f, '\0')) return false;
    end->result = field[0] == "c"   ? ChartEnd::Result::converted
                  : field[0] == "i" ? ChartEnd::Result::cancelled
                                    : ChartEnd::Result::failed;
    end->output = field[1];
    end->columns = std::atoi(field[2].c_str());
    end->rows = std::atoi(field[3].c_str());
    end->bytes = std::atoll(field[4].c_str());
    end->seconds = std::atof(field[5].c_str());
    end->reason = field[6];
    return true;
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// The child: converts one chart on this processor, asks nothing, and says
// what became of it. Never returns.
[[noreturn]] void run_child(ReprojJob* job, int index, int messages, int result, pid_t parent) {
    // The parent's handler, inherited: a signal stops the chart between rows.
    const sigset_t set = interrupt_signals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    // A parent killed outright takes its children with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int none = open("/dev/null", O_RDONLY);
    if (none >= 0) {
        dup2(none, STDIN_FILENO);
        close(none);
    }
    dup2(messages, STDOUT_FILENO);
    dup2(messages, STDERR_FILENO);
    close(messages);
    row_pipeline_force_workers(0);

    ChartEnd end;
    ConversionHooks hooks;
    hooks.diagnostics = console_diagnostics();
    hooks.cancelled = [] { return interrupt_received() != 0; };
    convert_chart(job, index, hooks, &end);
    // An interrupted chart's line is the parent's, which knows it was.
    if (end.result != ChartEnd::Result::cancelled && said_at_once(end, false, job->opts->quiet))
        std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    write_all(result, encode(end));
    _exit(end.result == ChartEnd::Result::converted ? 0 : 1);
}

struct Child {
    pid_t pid = -1;
    int index = -1;
    int slot = -1;      // interrupt_watch_child's
    int messages = -1;  // read ends of its pipes, -1 once ended
    int result = -1;
    std::string record;
};

class Batch {
public:
    Batch(ReprojJob* job, int jobs, bool terminal)
        : job_(job), jobs_(std::min(jobs, kMaxJobs)), terminal_(terminal),
          total_(job->num_inputs), held_(static_cast<size_t>(total_)),
          finished_(static_cast<size_t>(total_), false), sizes_(static_cast<size_t>(total_), 0) {
        for (size_t i = 0; i < sizes_.size(); ++i) {
            struct stat st;
            const std::string chart = raster_source_file(job->inputs[i]);
            if (!chart.empty() && stat(chart.c_str(), &st) == 0) sizes_[i] = st.st_size;
            work_left_ += sizes_[i];
        }
    }

    // Every chart's end, in the order they ended; charts not started when a
    // signal came (interrupt_received) have none.
    std::vector<ChartEnd> run() {
        start_ = Clock::now();
        // A signal is taken only while waiting for the children, so that the
        // wait cannot miss one that came just before it.
        const sigset_t signals = interrupt_signals();
        sigset_t waiting;
        sigprocmask(SIG_BLOCK, &signals, &waiting);
        // The largest charts first: a large chart started last would run
        // alone on one processor while the others stand idle. Messages still
        // come out in the charts' order.
        std::vector<int> order(static_cast<size_t>(total_));
        for (int i = 0; i < total_; ++i) order[static_cast<size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return sizes_[static_cast<size_t>(a)] > sizes_[static_cast<size_t>(b)];
        });
        int next = 0;
        bool passed = false;  // the signal, to the children
        while (next < total_ || !children_.empty()) {
            if (const int sig = interrupt_received()) {
                // Children of a terminal's ^C have it already; a second one
                // ends them at once, as it would end this program.
                if (!passed)
                    for (const Child& c : children_) kill(c.pid, sig);
                passed = true;
                if (children_.empty()) break;
            } else {
                while (static_cast<int>(children_.size()) < jobs_ && next < total_)
                    start(order[static_cast<size_t>(next++)]);
                if (children_.empty()) continue;
            }
            draw_progress();
            wait_for_children(&waiting);
        }
        clear_progress();
        if (interrupt_received()) {
            // What the charts not started would have said comes after the
            // charts before them: nothing. The rest is passed on now.
            for (size_t i = 0; i < finished_.size(); ++i) finished_[i] = true;
            pass_on();
        }
        sigprocmask(SIG_SETMASK, &waiting, nullptr);
        return std::move(ends_);
    }

private:
    void start(int index) {
        ChartEnd end;
        if (chart_up_to_date(*job_, index, &end)) {
            work_left_ -= sizes_[static_cast<size_t>(index)];
            finish(index, end,
                   said_at_once(end, false, job_->opts->quiet) ? chart_end_line(end) + "\n" : "");
            return;
        }
        int messages[2], result[2];
        if (pipe2(messages, O_CLOEXEC) != 0) return refuse(index, std::strerror(errno));
        if (pipe2(result, O_CLOEXEC) != 0) {
            const int saved = errno;
            close(messages[0]);
            close(messages[1]);
            return refuse(index, std::strerror(saved));
        }
        Child child;
        child.index = index;
        child.messages = messages[0];
        child.result = result[0];
        // The signals are blocked (run): the child is watched before a
        // second one can end this program.
        std::fflush(nullptr);
        const pid_t parent = getpid();
        child.pid = fork();
        if (child.pid == 0) {
            close(messages[0]);
            close(result[0]);
            run_child(job_, index, messages[1], result[1], parent);
        }
        const int saved = errno;
        if (child.pid > 0) child.slot = interrupt_watch_child(child.pid);
        close(messages[1]);
        close(result[1]);
        if (child.pid < 0) {
            close(messages[0]);
            close(result[0]);
            return refuse(index, std::strerror(saved));
        }
        children_.push_back(std::move(child));
        running_.push_back(index);
    }

    // A chart that could not be given a process.
    void refuse(int index, const char* why) {
        ChartEnd end;
        end.number = index + 1;
        end.total = total_;
        end.chart = job_->inputs[static_cast<size_t>(index)];
        end.reason = std::string("no process to convert it: ") + why;
        work_left_ -= sizes_[static_cast<size_t>(index)];
        finish(index, end, chart_end_line(end) + "\n");
    }

    // Until something is said, a child ends or a signal comes (taken only
    // here, with the mask waiting); on a terminal at least every second, for
    // the progress line.
    void wait_for_children(const sigset_t* waiting) {
        std::vector<pollfd> fds;
        for (const Child& c : children_) {
            for (int fd : {c.messages, c.result})
                if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        }
        const timespec second{1, 0};
        if (ppoll(fds.data(), fds.size(), terminal_ ? &second : nullptr, waiting) < 0) return;
        char buf[65536];
        for (Child& c : children_) {
            for (int* fd : {&c.messages, &c.result}) {
                if (*fd < 0 || !readable(fds, *fd)) continue;
                const ssize_t n = read(*fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    close(*fd);
                    *fd = -1;
                } else if (fd == &c.messages) {
                    hold(c.index, std::string(buf, static_cast<size_t>(n)));
                } else if (c.record.size() < kMaxHeld) {
                    c.record.append(buf, static_cast<size_t>(n));
                }
            }
        }
        for (size_t i = 0; i < children_.size();) {
            if (children_[i].messages < 0 && children_[i].result < 0) {
                running_.erase(std::find(running_.begin(), running_.end(), children_[i].index));
                reap(children_[i]);
                children_.erase(children_.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }

    static bool readable(const std::vector<pollfd>& fds, int fd) {
        for (const pollfd& p : fds)
            if (p.fd == fd) return p.revents != 0;
        return false;
    }

    void reap(const Child& c) {
        // Out of the signal handler's list before its number can be reused.
        interrupt_forget_child(c.slot);
        int status = 0;
        while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
        work_left_ -= sizes_[static_cast<size_t>(c.index)];
        work_done_ += sizes_[static_cast<size_t>(c.index)];
        ChartEnd end;
        end.number = c.index + 1;
        end.total = total_;
        end.chart = job_->inputs[static_cast<size_t>(c.index)];
        if (decode(c.record, &end)) {
            return finish(c.index, end,
                          end.result == ChartEnd::Result::cancelled ? chart_end_line(end) + "\n"
                                                                    : "");
        }
        // Ended before saying: its temporaries are still there.
        const std::string output = known_output(*job_, c.index);
        if (!output.empty()) {
            for (const std::string& file : output_files(format_of(*job_), output))
                staged_remove_left_by(file, c.pid);
        }
        if (interrupt_received()) {
            // Ended by the signal passed on, or a second one.
            end.result = ChartEnd::Result::cancelled;
        } else if (WIFSIGNALED(status))
            end.reason = "ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")";
        else
            end.reason = "ended with status " + std::to_string(WEXITSTATUS(status)) +
                         " without a word on the chart";
        finish(c.index, end, chart_end_line(end) + "\n");
    }

    void finish(int index, const ChartEnd& end, const std::string& last_words) {
        hold(index, last_words);
        finished_[static_cast<size_t>(index)] = true;
        ends_.push_back(end);
        pass_on();
    }

    void hold(int index, const std::string& text) {
        std::string& held = held_[static_cast<size_t>(index)];
        if (held.size() < kMaxHeld) held += text.substr(0, kMaxHeld - held.size());
        pass_on();
    }

    // The messages of the first chart not yet passed on go out as they come,
    // whole lines only; a later chart's wait until it is the first.
    void pass_on() {
        std::string out;
        while (first_ < total_) {
            std::string& held = held_[static_cast<size_t>(first_)];
            if (finished_[static_cast<size_t>(first_)]) {
                out += held;
                if (!held.empty() && held.back() != '\n') out += '\n';
                std::string().swap(held);
                ++first_;
                continue;
            }
            const size_t line_end = held.rfind('\n');
            if (line_end != std::string::npos) {
                out += held.substr(0, line_end + 1);
                held.erase(0, line_end + 1);
            }
            break;
        }
        if (out.empty()) return;
        clear_progress();
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
        draw_progress();
    }

    // "Charts done: 3 / 7; converting 14771_1.KAP and 1 more; about 0:42 left"
    void draw_progress() {
        if (!terminal_ || running_.empty() || job_->opts->quiet) return;
        std::string line = "Charts done: " + std::to_string(ends_.size()) + " / " +
                           std::to_string(total_) + "; converting ";
        const std::string& chart = job_->inputs[static_cast<size_t>(running_.back())];
        line += shown_name(chart.substr(chart.rfind('/') + 1));
        if (running_.size() > 1) line += " and " + std::to_string(running_.size() - 1) + " more";
        line += "; " + time_left();
        // A line longer than the terminal would wrap, and \r go back only
        // to its last part.
        struct winsize size {};
        const size_t columns =
            ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col : 80;
        if (line.size() >= columns) line.resize(columns - 1);
        const size_t width = line.size();
        if (line.size() < drawn_) line.append(drawn_ - line.size(), ' ');
        std::fprintf(stderr, "%s\r", line.c_str());
        std::fflush(stderr);
        drawn_ = width;
    }

    void clear_progress() {
        if (!terminal_ || drawn_ == 0) return;
        std::fprintf(stderr, "%s\r", std::string(drawn_, ' ').c_str());
        drawn_ = 0;
    }

    // From the chart bytes converted so far, in the time they took.
    std::string time_left() const {
        if (work_done_ <= 0) return "time left not known yet";
        const double spent = std::chrono::duration<double>(Clock::now() - start_).count();
        const long left = std::lround(spent * static_cast<double>(std::max(work_left_, 0LL)) /
                                      static_cast<double>(work_done_));
        char text[64];
        std::snprintf(text, sizeof text, "about %ld:%02ld left", left / 60, left % 60);
        return text;
    }

    ReprojJob* job_;
    const int jobs_;
    const bool terminal_;
    const int total_;
    std::vector<std::string> held_;  // messages not yet passed on, per chart
    std::vector<bool> finished_;
    std::vector<long long> sizes_;  // of the chart files, the measure of work
    long long work_left_ = 0, work_done_ = 0;
    int first_ = 0;  // the first chart whose messages are not all passed on
    std::vector<Child> children_;
    std::vector<int> running_;  // charts being converted, in the order started
    std::vector<ChartEnd> ends_;
    Clock::time_point start_;
    size_t drawn_ = 0;  // the width of the progress line on the terminal
};

void print_summary(const ReprojJob& job, std::vector<ChartEnd> ends) {
    std::sort(ends.begin(), ends.end(),
              [](const ChartEnd& a, const ChartEnd& b) { return a.number < b.number; });
    int converted = 0, skipped = 0, failed = static_cast<int>(job.input_failures.size());
    for (const ChartEnd& end : ends) {
        if (end.result == ChartEnd::Result::converted) ++converted;
        else if (end.result == ChartEnd::Result::skipped) ++skipped;
        else ++failed;
    }
    std::fprintf(stderr, "Summary: %d converted, %d skipped, %d failed", converted, skipped,
                 failed);
    const int untouched = job.num_inputs - static_cast<int>(ends.size());
    if (untouched > 0) std::fprintf(stderr, ", %d not converted (the run stopped)", untouched);
    std::fprintf(stderr, "\n");
    for (const std::string& line : job.input_failures)
        std::fprintf(stderr, "failed: %s\n", shown_name(line).c_str());
    for (const ChartEnd& end : ends) {
        if (end.result == ChartEnd::Result::failed)
            std::fprintf(stderr, "failed: %s: %s\n", shown_name(end.chart).c_str(),
                         shown_name(end.reason).c_str());
    }
}

// After a signal: the lines of the charts that ended before it and were not
// said as they ended (on a terminal the rows' progress stood for them), in
// the charts' order, then the count. A tile set is one output, dropped
// whole: none of its charts was converted.
void report_interrupted(const ReprojJob& job, std::vector<ChartEnd> ends,
                        const std::vector<bool>& said) {
    int converted = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
        const ChartEnd& end = ends[i];
        if (end.result == ChartEnd::Result::converted) ++converted;
        const bool error = end.result == ChartEnd::Result::failed ||
                           end.result == ChartEnd::Result::cancelled;
        if ((i >= said.size() || !said[i]) && (error || !job.opts->quiet))
            std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
    }
    if (format_of(job).tiles()) converted = 0;
    const int not_started = job.num_inputs - static_cast<int>(ends.size());
    std::fprintf(stderr, "Interrupted: %d converted, %d not started\n", converted, not_started);
}

}  // namespace

int convert_charts(ReprojJob* job) {
    if (!job || !job->opts) return -1;
    if (job->num_inputs == 0) return 0;
    if (!job->proj) return -1;
    const int jobs = job->opts->jobs > 0 ? job->opts->jobs : row_pipeline_cpus();
    const SinkFormat& format = format_of(*job);
    plan_outputs(job);
    // Once for every chart, before they are converted at once.
    if (format.names_epsg) {
        Context context = job_context(*job, ConversionHooks{});
        context.diagnostics = console_diagnostics();
        find_output_epsg(job->proj, context);
    }
    const bool terminal = isatty(STDERR_FILENO);
    const int charts = std::min(job->num_inputs, static_cast<int>(job->inputs.size()));
    bool named = true;  // no chart's output name is asked for
    for (int i = 0; i < charts && named; ++i) {
        named = !known_output(*job, i).empty() ||
                raster_source_file(job->inputs[static_cast<size_t>(i)]).empty();
    }

    std::vector<ChartEnd> ends;
    std::vector<bool> said;  // ends[i]'s line printed as it ended (not in a batch)
    int status = 0;
    const bool batch = !format.tiles() && jobs > 1 && charts > 1 && named;
    if (batch) {
        // Every line is said by the batch as its chart ends.
        ends = Batch(job, jobs, terminal).run();
        said.assign(ends.size(), true);
        for (const ChartEnd& end : ends)
            if (end.result == ChartEnd::Result::failed) status = 1;
    } else {
        ConversionHooks hooks = terminal ? console_hooks() : log_hooks();
        const bool quiet = job->opts->quiet;
        if (quiet) hooks.progress = nullptr;
        hooks.cancelled = [] { return interrupt_received() != 0; };
        hooks.ended = [&ends, &said, terminal, quiet](const ChartEnd& end) {
            const bool say = said_at_once(end, terminal, quiet);
            if (say) std::fprintf(stderr, "%s\n", chart_end_line(end).c_str());
            ends.push_back(end);
            said.push_back(say);
        };
        // Map tiles: one file for every chart, the charts one after another,
        // each on every processor.
        status = format.tiles() ? convert_to_tiles(job, hooks) : main_loop(job, hooks);
        // The progress line of the chart the signal stopped ends here.
        if (interrupt_received() && terminal && hooks.progress) std::fputc('\n', stderr);
    }
    if (interrupt_received()) {
        report_interrupted(*job, std::move(ends), said);
        return 1;
    }
    if (charts + job->input_failures.size() > 1 && !job->opts->quiet)
        print_summary(*job, std::move(ends));
    if (status == 0 && !job->input_failures.empty()) status = 1;
    return status;
}
