#pragma once

namespace enginetest
{
// Allocator calls made on threads that switched counting on. The replacement
// allocator is defined once for the whole test_engine binary (in
// enginealloc_test.cpp): operator new and delete always, and the C allocator
// too (what JUCE's heap blocks call directly) unless a sanitizer owns it.
struct AllocationCount
{
    // Resets both counts and counts on the calling thread until destroyed.
    AllocationCount();
    ~AllocationCount();
    AllocationCount (const AllocationCount&) = delete;
    AllocationCount& operator= (const AllocationCount&) = delete;

    static long allocations();
    static long frees();
};

// Whether malloc and free themselves are counted in this build.
bool allocationCountSeesMalloc();
} // namespace enginetest
