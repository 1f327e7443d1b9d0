#pragma once

namespace qvtest
{
// Allocator calls made on threads that switched counting on: the C
// allocator's malloc, calloc, realloc, free and aligned allocations (what
// operator new and JUCE's heap blocks end in) are replaced for every test
// binary, and forward to the C library. A sanitizer owns the allocator in its
// builds: nothing is replaced there and counting() is false, so allocation
// checks run in the release build. QV_ALLOC_TRACE=1 prints a backtrace of
// every counted call (addr2line -e <test binary> turns its offsets into
// lines).
struct AllocationCount
{
    // Resets both counts and counts on the calling thread until destroyed.
    AllocationCount();
    ~AllocationCount();
    AllocationCount (const AllocationCount&) = delete;
    AllocationCount& operator= (const AllocationCount&) = delete;

    static long allocations();
    static long frees();
    // Whether this build counts at all.
    static bool counting();
};
} // namespace qvtest
