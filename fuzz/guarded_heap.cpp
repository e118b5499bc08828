// Global operator new and delete that keep every live block in a list, so
// that when exit() jumps out of a harness (fuzz_exit_called) the blocks the
// skipped frames had allocated can be freed. Without it the answers harness
// leaks the dialogue's records on every input that ends the dialogue, and a
// long fuzzing run grows until the memory limit stops it.
//
// Only blocks allocated inside the guarded call and still live at the jump
// are freed: the dialogue stores nothing allocated with new outside its own
// frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <pthread.h>

#include "fuzz/fuzz.h"

namespace {

struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    uint64_t serial;
    pthread_t thread;
};

std::mutex lock;
Block head{&head, &head, 0, {}};
uint64_t next_serial = 1;

void* take(size_t size) {
    if (size > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (!b) throw std::bad_alloc();
    std::lock_guard<std::mutex> hold(lock);
    b->serial = next_serial++;
    b->thread = pthread_self();
    b->next = &head;
    b->prev = head.prev;
    head.prev->next = b;
    head.prev = b;
    return b + 1;
}

void give(void* p) noexcept {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    {
        std::lock_guard<std::mutex> hold(lock);
        b->prev->next = b->next;
        b->next->prev = b->prev;
    }
    std::free(b);
}

}  // namespace

uint64_t fuzz_heap_mark() {
    std::lock_guard<std::mutex> hold(lock);
    return next_serial;
}

void fuzz_heap_free_since(uint64_t mark) {
    std::lock_guard<std::mutex> hold(lock);
    const pthread_t self = pthread_self();
    // Newest blocks sit at the tail; another thread's stay.
    for (Block* b = head.prev; b != &head && b->serial >= mark;) {
        Block* const older = b->prev;
        if (pthread_equal(b->thread, self)) {
            older->next = b->next;
            b->next->prev = older;
            std::free(b);
        }
        b = older;
    }
}

void* operator new(size_t size) { return take(size); }
void* operator new[](size_t size) { return take(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return take(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, size_t) noexcept { give(p); }
void operator delete[](void* p, size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
