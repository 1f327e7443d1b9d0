#include "tests/support/alloccount.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace
{
thread_local bool countingThisThread = false;
std::atomic<long> countedAllocations { 0 };
std::atomic<long> countedFrees { 0 };
std::atomic<int> traceState { -1 }; // -1 not read yet, 0 off, 1 on

bool tracing() noexcept
{
    int state = traceState.load (std::memory_order_relaxed);
    if (state < 0)
    {
        // getenv allocates nothing; the unwinder loads on its first use, so
        // that happens here, with counting switched off.
        state = std::getenv ("QV_ALLOC_TRACE") != nullptr ? 1 : 0;
        if (state == 1)
        {
            const bool was = countingThisThread;
            countingThisThread = false;
            void* frames[4];
            ::backtrace (frames, 4);
            countingThisThread = was;
        }
        traceState.store (state, std::memory_order_relaxed);
    }
    return state == 1;
}

void printBacktrace (const char* what, std::size_t size) noexcept
{
    // backtrace_symbols_fd writes without allocating; counting is off
    // meanwhile so nothing done here is counted again.
    countingThisThread = false;
    char line[96];
    const int n = std::snprintf (line, sizeof (line), "--- counted thread %s (%zu bytes):\n", what, size);
    if (n > 0)
        (void) ! ::write (2, line, static_cast<size_t> (n));
    void* frames[48];
    const int depth = ::backtrace (frames, 48);
    ::backtrace_symbols_fd (frames, depth, 2);
    countingThisThread = true;
}

[[maybe_unused]] inline void noteAllocation (std::size_t size) noexcept
{
    if (! countingThisThread)
        return;
    countedAllocations.fetch_add (1, std::memory_order_relaxed);
    if (tracing())
        printBacktrace ("allocates", size);
}

[[maybe_unused]] inline void noteFree (void* p) noexcept
{
    if (p == nullptr || ! countingThisThread)
        return;
    countedFrees.fetch_add (1, std::memory_order_relaxed);
    if (tracing())
        printBacktrace ("frees", 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool replaced = false;
#else
constexpr bool replaced = true;
#endif
} // namespace

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_malloc (size);
    }
    void* calloc (size_t count, size_t size) noexcept
    {
        noteAllocation (count * size);
        return __libc_calloc (count, size);
    }
    void* realloc (void* p, size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_realloc (p, size);
    }
    void free (void* p) noexcept
    {
        noteFree (p);
        __libc_free (p);
    }
    void* memalign (size_t alignment, size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (size_t alignment, size_t size) noexcept
    {
        noteAllocation (size);
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** out, size_t alignment, size_t size) noexcept
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        noteAllocation (size);
        void* p = __libc_memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}
#endif

namespace qvtest
{
AllocationCount::AllocationCount()
{
    countedAllocations = 0;
    countedFrees = 0;
    countingThisThread = true;
}
AllocationCount::~AllocationCount() { countingThisThread = false; }
long AllocationCount::allocations() { return countedAllocations.load(); }
long AllocationCount::frees() { return countedFrees.load(); }
bool AllocationCount::counting() { return replaced; }
} // namespace qvtest
