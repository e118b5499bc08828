// exit() inside a harness jumps back to the harness instead of ending the
// fuzzing run; everywhere else it is the real exit(). The jump passes over
// the destructors of the frames in between (exit() is declared not to throw,
// so unwinding through its callers is not an option).
#include <csetjmp>
#include <cstdlib>

#include "fuzz/fuzz.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::jmp_buf* guard = nullptr;

}  // namespace

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (guard) std::longjmp(*guard, 1);
    __real_exit(status);
}

bool fuzz_exit_called(void (*body)(void*), void* context) {
    std::jmp_buf here;
    std::jmp_buf* const outer = guard;
    if (setjmp(here) != 0) {
        guard = outer;
        return true;
    }
    guard = &here;
    body(context);
    guard = outer;
    return false;
}
