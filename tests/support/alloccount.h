#pragma once

#include <cstddef>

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
    // The largest single block asked for by a counted call.
    static std::size_t largestAllocation();
    // Whether this build counts at all.
    static bool counting();
};

// What threads do while they hold one lock: allocator calls and other
// mutex acquisitions (a juce::CriticalSection, std::mutex or any pthread
// mutex, tries included) made by a thread between its entry into `lock`
// and its exit, on every thread, and how long each hold lasted. The watched
// lock is a juce::CriticalSection, or any object whose first member is the
// pthread mutex it locks. One watch at a time; like AllocationCount it
// watches nothing in a sanitizer's build (watching() is false).
// QV_ALLOC_TRACE=1 prints a backtrace of every counted call.
struct HeldLockWatch
{
    explicit HeldLockWatch (const void* lock);
    ~HeldLockWatch();
    HeldLockWatch (const HeldLockWatch&) = delete;
    HeldLockWatch& operator= (const HeldLockWatch&) = delete;

    // Zeroes the counts and times.
    void restart();
    long allocations() const;
    long otherLocks() const;
    long holds() const;
    // The longest and the summed hold, in nanoseconds.
    long long longestHoldNs() const;
    long long totalHoldNs() const;
    static bool watching();
};
} // namespace qvtest
