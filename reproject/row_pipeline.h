// Output row positions computed ahead on worker threads during a
// conversion; see row_pipeline.cpp.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "reproject/grid.h"
#include "reproject/reproject.h"

// The positions of every row of `out` (from the chart `in`, exact every
// `step` pixels), computed by `workers` threads in row order, at most a few
// rows ahead of the rows taken, all through the one conversion of the
// engine that `out` keeps. The grids must stay unchanged while it lives;
// destroying it stops and joins the workers.
class RowPipeline {
public:
    RowPipeline(const Grid& out, const Grid& in, int step, int workers);
    ~RowPipeline();
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    // The positions of `row` into cols and rows (each ncols long).
    // false, and nothing changed, unless row is the next row not yet taken.
    // What a worker threw (out of memory) is thrown here.
    bool take(int row, std::vector<int>& cols, std::vector<int>& rows);

private:
    // A row's exact points: the taker interpolates them itself, which hands
    // over a sixteenth of the data the positions would be.
    struct Slot {
        LinePoints points;
        int row = -1;  // the row whose points it holds, -1 when none
    };
    void work(bool filler);
    void stop_workers();

    const Grid& out_;
    const Grid& in_;
    const int nrows_, ncols_, step_;
    std::vector<Slot> slots_;
    LinePoints taken_points_;  // the taker's, swapped with a slot's
    std::mutex mutex_;
    // Each side is woken only when it waits and there is something for it:
    // a wake-up per row costs more than the row's copy.
    std::condition_variable ready_;  // the taker waits for its row
    std::condition_variable room_;   // workers wait for a free slot
    int next_ = 0;            // next row for a worker
    int taken_ = 0;           // rows taken
    int awaited_ = -1;        // the row the taker waits for, -1 when it does not wait
    int idle_workers_ = 0;    // workers waiting for a free slot
    bool stop_ = false;
    std::exception_ptr failure_;  // what a worker threw; the workers then stop
    std::vector<std::thread> threads_;
};

// Processors this process may run on.
int row_pipeline_cpus();
// Workers a conversion of out from in gets: 0 (compute rows in turn on the
// calling thread) on one processor, for a one-row output, or when the
// engine's entry must give the positions in the caller's order; at most
// `wanted` when that is not -1 (ConversionOptions::row_workers).
int row_pipeline_workers(const Grid& out, const Grid& in, int wanted = -1);
// A fixed number of workers (0: none, as in a process that is one of several
// converting charts at once; also for tests and benchmarks); -1 restores the
// choice by processors.
void row_pipeline_force_workers(int workers);
