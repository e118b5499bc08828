// Several charts at once in this process: a few threads take the charts in
// turn, largest first, each chart's rows on its thread's processor; what a
// chart says is held and passed on whole and in the charts' order, so that
// charts converted together never mix their lines, and on a terminal one
// progress line stands for the run.
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bsb/sources.h"
#include "driver/batch.h"
#include "driver/interrupt.h"
#include "gctp/text.h"
#include "output/sinks.h"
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
        // The largest charts first: a large chart started last would run
        // alone on one processor while the others stand idle. Messages still
        // come out in the charts' order.
        order_.resize(static_cast<size_t>(total_));
        for (int i = 0; i < total_; ++i) order_[static_cast<size_t>(i)] = i;
        std::stable_sort(order_.begin(), order_.end(), [this](int a, int b) {
            return sizes_[static_cast<size_t>(a)] > sizes_[static_cast<size_t>(b)];
        });
    }

    // Every chart's end, in the order they ended; charts not started when a
    // signal came (interrupt_received) have none.
    std::vector<ChartEnd> run() {
        start_ = Clock::now();
        // The signals reach this thread only, which waits: a conversion's
        // thread is never cut short in a write. Each chart's thread stops
        // between rows once one came.
        const sigset_t signals = interrupt_signals();
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &signals, &before);
        std::vector<std::thread> threads;
        const int wanted = std::max(1, std::min(jobs_, total_));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            active_ = wanted;
        }
        for (int i = 0; i < wanted; ++i) {
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            active_ -= wanted - static_cast<int>(threads.size());
        }
        // Without a thread of its own the charts are converted here.
        if (threads.empty()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                active_ = 1;
            }
            work();
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            while (active_ > 0) {
                draw_progress();
                // On a terminal the progress line is drawn again each second.
                if (terminal_)
                    changed_.wait_for(lock, std::chrono::seconds(1));
                else
                    changed_.wait(lock);
            }
        }
        for (std::thread& t : threads) t.join();
        std::lock_guard<std::mutex> lock(mutex_);
        clear_progress();
        if (interrupt_received()) {
            // What the charts not started would have said comes after the
            // charts before them: nothing. The rest is passed on now.
            for (size_t i = 0; i < finished_.size(); ++i) finished_[i] = true;
            pass_on();
        }
        return std::move(ends_);
    }

private:
    // A thread of the batch: the next chart not started, until none is left
    // or a signal came.
    void work() {
        for (;;) {
            int index = -1;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (next_ >= total_ || interrupt_received()) {
                    --active_;
                    changed_.notify_all();
                    return;
                }
                index = order_[static_cast<size_t>(next_++)];
                running_.push_back(index);
            }
            convert(index);
        }
    }

    // One chart on this thread, its rows on this processor, its lines held
    // until the charts before it have said theirs.
    void convert(int index) {
        ChartEnd end;
        std::string last_words;
        const bool skipped = chart_up_to_date(*job_, index, &end);
        if (skipped) {
            if (said_at_once(end, false, job_->opts->quiet)) last_words = chart_end_line(end) + "\n";
        } else {
            JobOptions opts = *job_->opts;
            opts.row_workers = 0;
            ReprojJob job = *job_;
            job.opts = &opts;
            ConversionHooks hooks;
            hooks.diagnostics = [this, index](Severity, const std::string& line) {
                std::lock_guard<std::mutex> lock(mutex_);
                hold(index, line + "\n");
            };
            hooks.cancelled = [] { return interrupt_received() != 0; };
            convert_chart(&job, index, hooks, &end);
            if (end.result == ChartEnd::Result::cancelled ||
                said_at_once(end, false, job_->opts->quiet))
                last_words = chart_end_line(end) + "\n";
        }
        std::lock_guard<std::mutex> lock(mutex_);
        running_.erase(std::find(running_.begin(), running_.end(), index));
        work_left_ -= sizes_[static_cast<size_t>(index)];
        // A skipped chart tells nothing of the time the others take.
        if (!skipped) work_done_ += sizes_[static_cast<size_t>(index)];
        finish(index, end, last_words);
        changed_.notify_all();
    }

    // The calls below are made under mutex_.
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
    std::vector<int> order_;    // the charts in the order they are started
    int next_ = 0;              // in order_, the next chart to start
    int active_ = 0;            // threads still converting or looking for a chart
    std::mutex mutex_;          // everything here, and standard error
    std::condition_variable changed_;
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
