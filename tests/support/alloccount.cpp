/*
 * Puts its own malloc family and pthread mutex calls in front of the C library's, notes each call
 * and then forwards it. Two per-thread gates decide what is counted: a flag that AllocationCount
 * switches on for its own thread, and the thread's depth inside the one lock a HeldLockWatch
 * names. The tallies behind both are shared by the whole process. Under the address or thread
 * sanitizer the replacements are compiled out and the tallies stay at zero.
 */
#include "tests/support/alloccount.h"

#include <execinfo.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace
{
// The state here is constant-initialised, so even the first malloc of the process can read it
// without running a constructor.
thread_local bool countingThisThread = false;
std::atomic<long> countedAllocations { 0 };
std::atomic<long> countedFrees { 0 };
std::atomic<std::size_t> countedLargest { 0 };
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
            // Saved and put back rather than set to true, because the held-lock path also gets
            // here on threads that are not counting.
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

// Call it only with countingThisThread set, since it leaves the flag true on return.
void printBacktrace (const char* what, std::size_t size) noexcept
{
    // backtrace_symbols_fd writes without allocating; counting is off
    // meanwhile so nothing done here is counted again.
    countingThisThread = false;
    // The longest line needs 91 bytes: 19 of prefix, 40 for the longest text passed in, 2 for the
    // bracket, 20 digits, 9 of suffix and the terminator. A longer text needs a larger buffer,
    // because write is given snprintf's untruncated length.
    char line[96];
    const int n = std::snprintf (line, sizeof (line), "--- counted thread %s (%zu bytes):\n", what, size);
    if (n > 0)
        (void) ! ::write (2, line, static_cast<size_t> (n));
    void* frames[48];
    const int depth = ::backtrace (frames, 48);
    ::backtrace_symbols_fd (frames, depth, 2);
    countingThisThread = true;
}

// The held-lock watch: the lock watched (null for none), how deep the
// calling thread is inside it, and what was counted meanwhile.
std::atomic<const void*> watchedLock { nullptr };
thread_local int watchedDepth = 0;
// Start of the outermost hold, meaningful only while watchedDepth is above 0.
thread_local long long watchedSince = 0;
std::atomic<long> heldAllocations { 0 };
std::atomic<long> heldLocks { 0 };
std::atomic<long> heldCount { 0 };
std::atomic<long long> heldLongest { 0 };
std::atomic<long long> heldTotal { 0 };

long long nowNs() noexcept
{
    timespec t {};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    return static_cast<long long> (t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void printHeldBacktrace (const char* what, std::size_t size) noexcept
{
    // The counters below stay off while the trace runs.
    const int depth = watchedDepth;
    const bool was = countingThisThread;
    watchedDepth = 0;
    countingThisThread = true;
    printBacktrace (what, size);
    // printBacktrace returns with counting on, so without this a thread that never asked for
    // counting would start to count.
    countingThisThread = was;
    watchedDepth = depth;
}

[[maybe_unused]] inline void noteAllocation (std::size_t size) noexcept
{
    // The two gates are independent: a call made inside the watched lock on a counting thread adds
    // to both tallies.
    if (watchedDepth > 0)
    {
        heldAllocations.fetch_add (1, std::memory_order_relaxed);
        if (tracing())
            printHeldBacktrace ("allocates while holding the watched lock", size);
    }
    if (! countingThisThread)
        return;
    countedAllocations.fetch_add (1, std::memory_order_relaxed);
    std::size_t largest = countedLargest.load (std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once size is stored or another thread
    // has stored at least as much. With size 64 and largest read as 32, losing to a 128 reloads
    // 128 and stops.
    while (size > largest && ! countedLargest.compare_exchange_weak (largest, size, std::memory_order_relaxed))
    {
    }
    if (tracing())
        printBacktrace ("allocates", size);
}

[[maybe_unused]] inline void noteFree (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (watchedDepth > 0)
    {
        // Frees share the tally with allocations, so a malloc and its free within one hold add 2.
        heldAllocations.fetch_add (1, std::memory_order_relaxed);
        if (tracing())
            printHeldBacktrace ("frees while holding the watched lock", 0);
    }
    if (! countingThisThread)
        return;
    countedFrees.fetch_add (1, std::memory_order_relaxed);
    if (tracing())
        printBacktrace ("frees", 0);
}

[[maybe_unused]] void enteredWatched() noexcept
{
    // Only the outermost entry starts the clock. A recursive lock, lock, unlock, unlock takes the
    // depth through 1, 2, 1, 0 and makes one hold.
    if (watchedDepth++ == 0)
        watchedSince = nowNs();
}

[[maybe_unused]] void leavingWatched() noexcept
{
    if (watchedDepth <= 0 || --watchedDepth > 0)
        return;
    const long long held = nowNs() - watchedSince;
    heldCount.fetch_add (1, std::memory_order_relaxed);
    heldTotal.fetch_add (held, std::memory_order_relaxed);
    long long longest = heldLongest.load (std::memory_order_relaxed);
    while (held > longest && ! heldLongest.compare_exchange_weak (longest, held, std::memory_order_relaxed))
    {
    }
}

[[maybe_unused]] void noteOtherLock() noexcept
{
    if (watchedDepth <= 0)
        return;
    heldLocks.fetch_add (1, std::memory_order_relaxed);
    if (tracing())
        printHeldBacktrace ("locks while holding the watched lock", 0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Must follow the same condition as the replacements below, since counting() and watching() report
// it.
constexpr bool replaced = false;
#else
constexpr bool replaced = true;
#endif
} // namespace

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
    // The C library's own entry points; forwarding to the public names would call the replacements
    // again without end.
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
        // Counts as one allocation of the new size and no free, even if the block moves.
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
        // Rejected alignments return before anything is counted. With 8-byte pointers, 24 passes
        // the first test but 24 & 23 is 16, so it is refused; 16 & 15 is 0 and passes.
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

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// The mutex calls forward to the C library's own entry points (the
// versioned names it keeps for programs built before 2.34).
__asm__ (".symver qvLibcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver qvLibcMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");
__asm__ (".symver qvLibcMutexUnlock, __pthread_mutex_unlock@GLIBC_2.2.5");
extern "C"
{
    // C linkage keeps these names unmangled, so they match the .symver directives that bind them
    // to libc.
    int qvLibcMutexLock (pthread_mutex_t*);
    int qvLibcMutexTrylock (pthread_mutex_t*);
    int qvLibcMutexUnlock (pthread_mutex_t*);

    // A lock or a try taken through libc's own: another lock than the
    // watched one is counted while it is held, and the watched one entered.
    static int takeWatching (pthread_mutex_t* m, int (*take) (pthread_mutex_t*)) noexcept
    {
        // Read once, so that one call cannot be noted as another lock and then also entered as the
        // watched one.
        const void* watched = watchedLock.load (std::memory_order_relaxed);
        if (watched == nullptr)
            return take (m);
        if (static_cast<const void*> (m) != watched)
            noteOtherLock();
        const int result = take (m);
        // Entered only after the lock is obtained: time spent waiting is not part of the hold, and
        // a failed try starts none.
        if (result == 0 && static_cast<const void*> (m) == watched)
            enteredWatched();
        return result;
    }
    int pthread_mutex_lock (pthread_mutex_t* m) noexcept { return takeWatching (m, qvLibcMutexLock); }
    int pthread_mutex_trylock (pthread_mutex_t* m) noexcept { return takeWatching (m, qvLibcMutexTrylock); }
    int pthread_mutex_unlock (pthread_mutex_t* m) noexcept
    {
        // Noted while the lock is still owned. A lock taken before the watch began has depth 0
        // here and is not reported as a hold.
        if (watchedDepth > 0 && static_cast<const void*> (m) == watchedLock.load (std::memory_order_relaxed))
            leavingWatched();
        return qvLibcMutexUnlock (m);
    }
}
#endif

namespace qvtest
{
HeldLockWatch::HeldLockWatch (const void* lock)
{
    // Zeroed before the lock is published, so the first watched holds are not wiped.
    restart();
    watchedLock.store (lock);
}
HeldLockWatch::~HeldLockWatch() { watchedLock.store (nullptr); }
// Leaves each thread's depth and start time alone, so a hold in progress is later reported at its
// full length, including the part before the restart.
void HeldLockWatch::restart()
{
    heldAllocations = 0;
    heldLocks = 0;
    heldCount = 0;
    heldLongest = 0;
    heldTotal = 0;
}
long HeldLockWatch::allocations() const { return heldAllocations.load(); }
long HeldLockWatch::otherLocks() const { return heldLocks.load(); }
long HeldLockWatch::holds() const { return heldCount.load(); }
long long HeldLockWatch::longestHoldNs() const { return heldLongest.load(); }
long long HeldLockWatch::totalHoldNs() const { return heldTotal.load(); }
bool HeldLockWatch::watching() { return replaced; }

// The tallies are shared, so constructing one on a second thread also zeroes what the first has
// counted.
AllocationCount::AllocationCount()
{
    countedAllocations = 0;
    countedFrees = 0;
    countedLargest = 0;
    countingThisThread = true;
}
// Only the flag is cleared; the tallies can still be read until the next construction.
AllocationCount::~AllocationCount() { countingThisThread = false; }
long AllocationCount::allocations() { return countedAllocations.load(); }
long AllocationCount::frees() { return countedFrees.load(); }
std::size_t AllocationCount::largestAllocation() { return countedLargest.load(); }
bool AllocationCount::counting() { return replaced; }
} // namespace qvtest
