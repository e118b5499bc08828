// A job's charts one by one: what the conversion loop and the batch share,
// and the batch.
#pragma once

#include <vector>

#include "driver/driver.h"

// Fills job->planned from job->outdir: each chart's output there, and the
// charts whose output would be an earlier chart's.
void plan_outputs(ReprojJob* job);
// True, with *end filled, when the output in outdir of the chart at index
// (with its world file) is newer than the chart and --force was not given.
bool chart_up_to_date(const ReprojJob& job, int index, ChartEnd* end);
// Converts the chart at index; *end says what became of it. 0 when the run
// goes on with the next chart, else what main_loop returns for the run.
int convert_chart(ReprojJob* job, int index, const ConversionHooks& hooks, ChartEnd* end);

// The most charts converted at once (-j).
constexpr int kMaxJobs = 256;
// Converts every chart of a set-up job: opts->jobs at once (0: one per
// processor this process may run on), each on a thread of this process, when
// there are several charts and no output name is asked for; otherwise one after
// another through main_loop. Ends with the summary when there were several charts
// (not with -q). After a signal (interrupt.h) it stops between rows and
// charts, prints a line for each chart that ended before it and
// "Interrupted: C converted, R not started", and returns 1.
// 0 when every chart was converted or skipped.
int convert_charts(ReprojJob* job);
