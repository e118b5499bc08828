// Entry points of the fuzzing harnesses. Each takes one input as libFuzzer
// hands it over and returns 0; the fuzzing build wraps them as
// LLVMFuzzerTestOneInput, the test suite replays saved inputs through them.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes as a KAP chart: open, header records and field lookups,
// geo-referencing, every row decoded (skewed charts through the rotation).
int fuzz_chart_input(const uint8_t* data, size_t size);
// Bytes as the answer reader's input and as a whole answer file for the
// console dialogue, then the output-name questions.
int fuzz_answers_input(const uint8_t* data, size_t size);
// Bytes as vorenza-transform's source and target descriptions (first two
// lines) and "x y" lines; every number also through the packed-angle entry.
int fuzz_transform_input(const uint8_t* data, size_t size);

// Runs body; a call of exit() inside it (the dialogue ends the program on
// unusable answers from a file) returns here instead, with true. Needs the
// program linked with -Wl,--wrap=exit.
bool fuzz_exit_called(void (*body)(void*), void* context);

// The blocks allocated with new from now on (fuzz_heap_mark), and freeing
// those of this thread still live (fuzz_heap_free_since): fuzz_exit_called
// frees what the frames it jumps over had allocated. Real only in programs
// linking guarded_heap.cpp.
uint64_t fuzz_heap_mark();
void fuzz_heap_free_since(uint64_t mark);
