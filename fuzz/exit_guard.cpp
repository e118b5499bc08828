// exit() inside a harness jumps back to the harness instead of ending the
// fuzzing run; everywhere else it is the real exit(). The jump passes over
// the destructors of the frames in between (exit() is declared not to throw,
// so unwinding through its callers is not an option); a program linking
// guarded_heap.cpp gets back what those frames had allocated with new.
#include <csetjmp>
#include <cstdlib>

#include "fuzz/fuzz.h"

extern "C" [[noreturn]] void __real_exit(int status);

namespace {

std::jmp_buf* guard = nullptr;

}  // namespace

// Without guarded_heap.cpp the skipped frames' blocks stay allocated.
__attribute__((weak)) uint64_t fuzz_heap_mark() { return 0; }
__attribute__((weak)) void fuzz_heap_free_since(uint64_t) {}

extern "C" [[noreturn]] void __wrap_exit(int status) {
    if (guard) std::longjmp(*guard, 1);
    __real_exit(status);
}

bool fuzz_exit_called(void (*body)(void*), void* context) {
    std::jmp_buf here;
    std::jmp_buf* const outer = guard;
    const uint64_t mark = fuzz_heap_mark();
    if (setjmp(here) != 0) {
        guard = outer;
        fuzz_heap_free_since(mark);
        return true;
    }
    guard = &here;
    body(context);
    guard = outer;
    return false;
}
