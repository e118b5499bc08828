// exit() inside a harness unwinds back to the harness instead of ending the
// fuzzing run; everywhere else it is the real exit().
#include <cstdlib>

#include "fuzz/fuzz.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

struct ExitCalled {
    int status;
};

int guard_depth = 0;

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (guard_depth > 0) throw ExitCalled{status};
    __real_exit(status);
}

bool fuzz_exit_called(void (*body)(void*), void* context) {
    ++guard_depth;
    try {
        body(context);
    } catch (const ExitCalled&) {
        --guard_depth;
        return true;
    }
    --guard_depth;
    return false;
}
