// The global operator new of a test program that links failing_allocator.cpp: the next allocation of
// the calling thread can be made to throw std::bad_alloc, as an exhausted memory would.
#pragma once

namespace tessovane::test {

// Arms the failure of the next allocation on this thread.
void FailNextAllocation();
// Disarms it; true when an allocation failed since it was armed.
bool AllocationFailed();

} // namespace tessovane::test
