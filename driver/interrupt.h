// SIGINT, SIGTERM and SIGHUP during a command-line run. The first is
// remembered: the run stops between rows (the chart being converted is
// dropped, its temporary removed) and between charts, says which charts were
// finished and how many were not started, and then ends as the signal would
// have ended it (status 128 + the signal's number in a shell: 130 for
// SIGINT, 143 for SIGTERM). A second signal ends the program at once, its
// temporaries removed first.
#pragma once

#include <signal.h>
#include <sys/types.h>

// A signal left ignored (nohup) stays ignored.
void interrupt_install();
// 0, or the first of the signals received since interrupt_install.
int interrupt_received();
// The signals above, for keeping them from a batch's conversion threads.
sigset_t interrupt_signals();
// Ends the program as the signal sig ends it; its temporaries are removed.
[[noreturn]] void interrupt_end(int sig);
