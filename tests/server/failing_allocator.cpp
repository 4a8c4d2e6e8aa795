/*
 * Replaces the global operator new and delete with malloc and free plus a one-shot failure: an
 * armed thread-local flag makes the next new on that thread clear it and throw.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_failNext = false;
} // namespace

namespace tessovane::test {

void FailNextAllocation() {
    t_failNext = true;
}

bool AllocationFailed() {
    // A flag still set means no allocation consumed it.
    const bool failed = !t_failNext;
    t_failNext = false;
    return failed;
}

} // namespace tessovane::test

void* operator new(std::size_t size) {
    if (t_failNext) {
        t_failNext = false;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
