// Output row positions computed ahead of the resampling on worker threads:
// the workers run the engine for each row's exact points, the taker
// interpolates between them. Each worker has its own engine (the engine's
// state is per thread), so the positions are the ones the calling thread
// would compute; rows are handed out strictly in order.
#include "reproject/row_pipeline.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "gctp/gctp.h"
#include "reproject/engine.h"
#include "reproject/reproject.h"

namespace {

int forced_workers = -1;

// How far the workers may run ahead of the rows taken. Waiting workers are
// woken once a quarter of the slots is free.
constexpr int kRowsAhead = 32;
constexpr int kWakeWhenFree = kRowsAhead / 4;
constexpr int kMaxWorkers = 4;

}  // namespace

int row_pipeline_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

void row_pipeline_force_workers(int workers) { forced_workers = workers; }

int row_pipeline_workers(const Grid& out, const Grid& in, int wanted) {
    if (forced_workers >= 0) return std::min(forced_workers, kMaxWorkers);
    if (wanted >= 0) return std::min(wanted, kMaxWorkers);
    if (out.nrows < 2 || out.ncols < 1) return 0;
    // A UTM target of zone 0 takes its zone from the first point the
    // engine's entry converts, which only the caller's order of points keeps.
    if (in.system.projcode == UTM && in.system.zone == 0 && in.system.params[0] == 0.0) return 0;
    const int cpus = row_pipeline_cpus();
    if (cpus < 2) return 0;
    return std::min(cpus, kMaxWorkers);
}

RowPipeline::RowPipeline(const Grid& out, const Grid& in, int step, int workers)
    : out_(out), in_(in), nrows_(out.nrows), ncols_(out.ncols), step_(step),
      slots_(static_cast<size_t>(kRowsAhead)) {
    workers = std::max(1, workers);
    threads_.reserve(static_cast<size_t>(workers));
    // With a worker for every processor the taker, which has the most to do
    // per row, would get only its share of one while all run. One worker is
    // made the least urgent: it runs on what the taker leaves, and the taker
    // keeps its processor.
    const int filler = workers >= row_pipeline_cpus() ? workers - 1 : -1;
    try {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this, i, filler] { work(i == filler); });
    } catch (...) {
        // No thread to be had: those started stop before the error goes on.
        stop_workers();
        throw;
    }
}

RowPipeline::~RowPipeline() { stop_workers(); }

void RowPipeline::stop_workers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void RowPipeline::work(bool filler) {
    if (filler) {
        const id_t self = static_cast<id_t>(gettid());
        setpriority(PRIO_PROCESS, self, 19);  // a hint: refused, it runs as it is
    }
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (!stop_ && next_ < nrows_ && next_ - taken_ >= kRowsAhead) {
            ++idle_workers_;
            room_.wait(lock, [this] {
                return stop_ || next_ >= nrows_ || next_ - taken_ < kRowsAhead;
            });
            --idle_workers_;
        }
        if (stop_ || next_ >= nrows_) return;
        const int row = next_++;
        Slot& slot = slots_[static_cast<size_t>(row % kRowsAhead)];
        lock.unlock();
        std::exception_ptr failed;
        try {
            line_exact_points(row, ncols_, step_, out_, in_, &slot.points);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed) {
            if (!failure_) failure_ = failed;
            stop_ = true;
            ready_.notify_one();
            room_.notify_all();
            return;
        }
        slot.row = row;
        if (awaited_ == row) ready_.notify_one();
    }
}

bool RowPipeline::take(int row, std::vector<int>& cols, std::vector<int>& rows) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (row != taken_ || row >= nrows_ || cols.size() != static_cast<size_t>(ncols_) ||
        rows.size() != static_cast<size_t>(ncols_))
        return false;
    Slot& slot = slots_[static_cast<size_t>(row % kRowsAhead)];
    if (slot.row != row) {
        // Idle workers must not wait for room while the taker waits for them.
        if (idle_workers_ > 0) room_.notify_all();
        awaited_ = row;
        ready_.wait(lock, [&] { return slot.row == row || failure_; });
        awaited_ = -1;
        if (slot.row != row) std::rethrow_exception(failure_);
    }
    std::swap(taken_points_, slot.points);
    slot.row = -1;
    ++taken_;
    const bool wake = idle_workers_ > 0 && kRowsAhead - (next_ - taken_) >= kWakeWhenFree;
    lock.unlock();
    if (wake) room_.notify_all();
    line_from_points(ncols_, step_, taken_points_, cols.data(), rows.data());
    return true;
}
