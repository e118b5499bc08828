#include "driver/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "output/staged.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> received{0};

extern "C" void on_end_signal(int sig) {
    int none = 0;
    if (received.compare_exchange_strong(none, sig)) return;
    // The second: at once, as the signal would have done it.
    const int saved = errno;
    staged_remove_pending();
    errno = saved;
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void interrupt_install() {
    for (int sig : kSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = on_end_signal;
        sigemptyset(&act.sa_mask);
        for (int other : kSignals) sigaddset(&act.sa_mask, other);
        // No SA_RESTART: a wait for an answer on standard input (a raw
        // output's name) ends at the signal instead of holding the run.
        act.sa_flags = 0;
        sigaction(sig, &act, nullptr);
    }
}

int interrupt_received() { return received.load(); }

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals) sigaddset(&set, sig);
    return set;
}

void interrupt_end(int sig) {
    staged_remove_pending();
    std::fflush(nullptr);
    signal(sig, SIG_DFL);
    const sigset_t set = interrupt_signals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Only when the signal does not end a process (it always does here).
    std::_Exit(128 + sig);
}
