// What the processor running us can do, for the vector units of the
// resampling.
#pragma once

// AVX2: built in (x86-64 with GCC or Clang) and present in this processor.
inline bool cpu_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
