#include "circuits/digital/tccsession.h"

#include "circuits/framework/besideprogram.h"
#include "circuits/framework/helperwait.h"
#include "circuits/framework/showalert.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <linux/futex.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qv
{
const char* const kTccWorkerProgramName = "qv-tccworker";
const char* const kTccMissingText = "Fatal error! Could not load 3rd party library TCC. File not found.";

namespace
{
std::mutex programLock;
juce::File programOverride;

std::atomic<double> callSeconds { 2.0 };
std::atomic<double> blockShare { 0.5 };
std::atomic<double> blockWaitSeconds { 0.0 };
std::atomic<double> offlineSpeed { 8.0 };
std::atomic<double> liveSpeed { 1.0 };
std::atomic<std::uint64_t> memoryBytes { 1ull << 30 };

// What the running workers of the process may take, together.
std::mutex memoryLock;
std::uint64_t memoryReserved = 0;

// A render to a file waits this much beyond a block's bound, so that the
// watchdog, which stops the program with its reason, always comes first.
constexpr double kVerdictSeconds = 0.5;

// The worker's samples are somebody else's numbers: far above any signal a
// circuit passes on, far below where the engine's sums and gains overflow.
constexpr double kSampleCeiling = 1000.0;

constexpr double kHelloSeconds = 10.0;   // a fresh process under a busy machine
constexpr int kCancelPollMs = 10;         // how soon a cancelled call gives up

// The audio thread sleeps on the done counter at most this long before it
// reads it again: the program shares the counter and may write it without
// the wake (or move the sleeper to another word), which then costs it no
// more than one slice.
constexpr double kWaitSliceSeconds = 0.001;

void futexWake (std::atomic<std::uint32_t>& word) noexcept
{
    ::syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void futexWait (std::atomic<std::uint32_t>& word, std::uint32_t seen, double seconds) noexcept
{
    const auto ns = (long long) (seconds * 1.0e9);
    timespec t { (time_t) (ns / 1000000000LL), (long) (ns % 1000000000LL) };
    ::syscall (SYS_futex, reinterpret_cast<std::uint32_t*> (&word), FUTEX_WAIT, seen, &t, nullptr, 0);
}

juce::String seconds (double s)
{
    // Short of a tenth in milliseconds: "0.0 s" would say it had no time at all.
    if (s < 0.095)
        return juce::String (juce::roundToInt (std::max (0.0, s) * 1000.0)) + " ms";
    return juce::String (s, 1) + " s";
}

juce::String megabytes (std::uint64_t bytes)
{
    return juce::String ((juce::int64) (bytes >> 20)) + " MB";
}

juce::String endText (int status, bool inTheCompiler = false)
{
    // Before the program's own code ran, the compiler failed on its text.
    if (inTheCompiler && WIFSIGNALED (status))
        return "The C compiler failed on the program (signal " + juce::String (WTERMSIG (status))
               + "): it may be too large or nested too deeply.";
    if (WIFSIGNALED (status))
    {
        if (WTERMSIG (status) == SIGSYS)
            return "The C program asked the system for something it may not have (a file, a process, the network) and was stopped.";
        return "The C program crashed (signal " + juce::String (WTERMSIG (status)) + ") and was stopped.";
    }
    return "The C program's worker ended (code " + juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : -1) + ").";
}

// What the running workers of the process may take, together, and what
// workers on their way out still hold of it.
std::condition_variable memoryReturned;
int memoryLeaving = 0;

void returnProgramMemory()
{
    {
        std::lock_guard<std::mutex> l (memoryLock);
        memoryReserved -= tcc::kProgramMemoryBytes;
        --memoryLeaving;
    }
    memoryReturned.notify_all();
}

/** A worker on its way out: the verdict on the block it was working on, its
    wrap-up (stop and wrapupProgram), its end. */
struct leavingworker
{
    helperprocess helper;
    tcc::sharedblock* shared = nullptr;
    bool holdsMemory = false;
    bool kill = false;                 // ended without a wrap-up
    std::uint32_t posted = 0;          // the block under way at the release, until
    double blockDeadlineMs = 0.0;      // its verdict (0: none under way)
    juce::String blockText;            // and what a hang there is called
    double wrapUpSeconds = 2.0;
    double wrapUpDeadlineMs = 0.0;     // 0: the release is not asked for yet
    double exitDeadlineMs = 0.0;       // once the worker answered
    clockid_t cpuClock {};             // the worker's processor time,
    bool cpuClockKnown = false;        // when it could be had
    double releasedCpuMs = 0.0;        // as the release was sent
};

bool cpuMsOf (clockid_t clock, double& ms)
{
    timespec t {};
    if (::clock_gettime (clock, &t) != 0)
        return false;
    ms = (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    return true;
}

// A worker that has not read its release but keeps running this long on
// the processor is in a call of the program that never returned: it cannot
// wrap up, and waiting for the bound of its wrap-up only burns a core.
constexpr double kUnreadReleaseCpuMs = 100.0;

juce::String idleText()
{
    return "The C program kept running while no block was asked of it (its processMono or processStereo did not"
           " return) and was stopped: between its blocks a program may take "
           + juce::String (juce::roundToInt (kTccIdleShare * 100.0)) + "% of their duration, with "
           + juce::String (juce::roundToInt (kTccIdleSpareSeconds * 1000.0)) + " ms to spare.";
}

/** The workers released and not yet ended: whoever releases a program may
    hold the engine's lock (a module taken out, a state restored), so none
    of them waits for a program that hangs in its block, its stop or its
    wrap-up. One thread gives each its bounds, names a hang as the watchdog
    would and ends the worker. At the process's end it sees the last ones out. */
class leavingworkers
{
public:
    static leavingworkers& instance()
    {
        static leavingworkers w;
        return w;
    }

    void add (leavingworker&& worker)
    {
        if (worker.holdsMemory)
        {
            std::lock_guard<std::mutex> l (memoryLock);
            ++memoryLeaving;
        }
        {
            std::lock_guard<std::mutex> l (lock);
            if (! thread.joinable())
                thread = std::thread ([this] { loop(); });
            workers.push_back (std::move (worker));
        }
        wake.notify_all();
    }

    ~leavingworkers()
    {
        {
            std::lock_guard<std::mutex> l (lock);
            exiting = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

private:
    static constexpr int kTickMs = 5;

    void loop()
    {
        std::unique_lock<std::mutex> l (lock);
        for (;;)
        {
            if (workers.empty())
            {
                if (exiting)
                    return;
                wake.wait (l);
                continue;
            }
            auto now = std::move (workers);
            workers.clear();
            l.unlock();
            std::vector<leavingworker> left;
            std::vector<juce::String> hangs;
            for (auto& w : now)
                if (! step (w, juce::Time::getMillisecondCounterHiRes(), hangs))
                    left.push_back (std::move (w));
            for (const auto& text : hangs)
                name (text);
            l.lock();
            for (auto& w : left)
                workers.push_back (std::move (w));
            wake.wait_for (l, std::chrono::milliseconds (kTickMs));
        }
    }

    void name (const juce::String& text) const
    {
        // At the process's end the alert's own destination may be gone.
        if (exiting)
            std::cerr << text << std::endl;
        else
            showAlert (text);
    }

    /** One look at a worker; true once it has ended and all it held is back. */
    static bool step (leavingworker& w, double nowMs, std::vector<juce::String>& hangs)
    {
        if (w.helper.pid > 0)
        {
            int status = 0;
            const pid_t r = ::waitpid (w.helper.pid, &status, WNOHANG);
            // ECHILD: a host that ignores SIGCHLD has its children reaped for it.
            if (r == w.helper.pid || (r < 0 && errno == ECHILD))
                w.helper.pid = -1;
        }
        if (w.helper.pid <= 0)
        {
            endHelperProcess (w.helper, false);
            if (w.shared != nullptr)
                ::munmap (w.shared, sizeof (tcc::sharedblock));
            w.shared = nullptr;
            if (w.holdsMemory)
                returnProgramMemory();
            w.holdsMemory = false;
            return true;
        }
        auto stop = [&w] (const juce::String& why, std::vector<juce::String>& named) {
            named.push_back (why);
            w.kill = true;
        };
        if (! w.kill && w.blockDeadlineMs > 0.0)
        {
            if (w.shared->done.load (std::memory_order_acquire) == w.posted)
                w.blockDeadlineMs = 0.0;
            else if (nowMs >= w.blockDeadlineMs)
                stop (w.blockText, hangs);
            else
                return false;
        }
        if (! w.kill && w.wrapUpDeadlineMs <= 0.0)
        {
            const tcc::writer request (tcc::kind::release);
            w.wrapUpDeadlineMs = nowMs + w.wrapUpSeconds * 1000.0;
            w.kill = ! sendFramedMessage (w.helper.socket, request.data());
            w.cpuClockKnown = w.cpuClockKnown && cpuMsOf (w.cpuClock, w.releasedCpuMs);
        }
        if (! w.kill && w.exitDeadlineMs <= 0.0)
        {
            // Its answer (or a closed socket): it leaves on its own.
            pollfd p { w.helper.socket, POLLIN, 0 };
            int unread = 0;
            double cpuMs = 0.0;
            if (::poll (&p, 1, 0) > 0)
                w.exitDeadlineMs = nowMs + 500.0;
            else if (w.cpuClockKnown && ::ioctl (w.helper.socket, TIOCOUTQ, &unread) == 0 && unread > 0
                     && cpuMsOf (w.cpuClock, cpuMs) && cpuMs - w.releasedCpuMs >= kUnreadReleaseCpuMs)
                stop (idleText(), hangs);
            else if (nowMs >= w.wrapUpDeadlineMs)
                stop ("The C program did not wrap up (its stop and wrapupProgram) within " + seconds (w.wrapUpSeconds)
                          + " and was stopped.",
                      hangs);
        }
        if (w.kill || (w.exitDeadlineMs > 0.0 && nowMs >= w.exitDeadlineMs))
            ::kill (w.helper.pid, SIGKILL);
        return false;
    }

    std::mutex lock;
    std::condition_variable wake;
    std::vector<leavingworker> workers;
    std::thread thread;
    std::atomic<bool> exiting { false };
};
} // namespace

void tccSetWorkerProgram (const juce::File& program)
{
    std::lock_guard<std::mutex> l (programLock);
    programOverride = program;
}

juce::File tccWorkerProgram()
{
    {
        std::lock_guard<std::mutex> l (programLock);
        if (programOverride != juce::File())
            return programOverride.existsAsFile() ? programOverride : juce::File();
    }
    return findProgramBesideUs (kTccWorkerProgramName);
}

void tccSetBounds (tccbounds bounds)
{
    callSeconds.store (bounds.callSeconds > 0.0 ? bounds.callSeconds : 2.0);
    blockShare.store (juce::jlimit (0.0, 1.0, bounds.blockShare));
    blockWaitSeconds.store (std::max (0.0, bounds.blockWaitSeconds));
    offlineSpeed.store (bounds.offlineSpeed > 0.0 ? bounds.offlineSpeed : 8.0);
    liveSpeed.store (bounds.liveSpeed > 0.0 ? bounds.liveSpeed : 1.0);
    memoryBytes.store (bounds.memoryBytes);
}

tccbounds tccBounds()
{
    return { callSeconds.load(), blockShare.load(), blockWaitSeconds.load(),
             offlineSpeed.load(), liveSpeed.load(), memoryBytes.load() };
}

tccsession::tccsession() = default;

tccsession::~tccsession()
{
    release();
}

void tccsession::setOnMuted (std::function<void (const juce::String&)> callback)
{
    onMuted = std::move (callback);
}

juce::String tccsession::getMuteReason() const
{
    std::lock_guard<std::mutex> l (reasonLock);
    return reason;
}

void tccsession::muteFor (const juce::String& why)
{
    if (muted.exchange (true))
        return;
    {
        std::lock_guard<std::mutex> l (reasonLock);
        reason = why;
    }
    // An audio thread waiting for the block gives up at once.
    if (shared != nullptr)
        futexWake (shared->done);
    if (onMuted)
        onMuted (why);
}

juce::String tccsession::blockTooLongText (double hadMs) const
{
    juce::String text = "The C program did not finish a block within " + seconds (hadMs / 1000.0);
    // Short of the bound, the earlier blocks took the rest: the text says why.
    if (hadMs < 0.95 * callSeconds.load() * 1000.0)
        text << ", what it had left (its blocks may take " << juce::String (speed.load(), 1)
             << " times their own duration, with " << seconds (callSeconds.load()) << " to spare over a run of blocks),";
    return text + " and was stopped.";
}

void tccsession::watch (double nowMs)
{
    if (helper.pid <= 0 || reaped.load())
        return;
    int status = 0;
    if (::waitpid (helper.pid, &status, WNOHANG) == helper.pid)
    {
        reaped.store (true);
        muteFor (endText (status));
        return;
    }
    if (! running.load() || shared == nullptr || muted.load())
        return;
    if (! chargeIdle (nowMs))
    {
        muteFor (idleText());
        ::kill (helper.pid, SIGKILL);
        return;
    }
    const auto p = posted.load (std::memory_order_acquire);
    const bool busy = shared->done.load (std::memory_order_acquire) != p;
    const double over = busy ? nowMs - postedAtMs.load() : 0.0;
    const double bound = callSeconds.load() * 1000.0;
    const double inHand = inHandMs.load (std::memory_order_acquire);
    // Overdrawn (the audio thread waited longer than the program had) or
    // about to be by the block under way.
    if (inHand - over >= 0.0 && ! (busy && over > bound))
        return;
    // Muted before the kill, so that the end it causes is not taken for a crash.
    muteFor (blockTooLongText (over > bound ? bound : std::max (0.0, std::min (bound, blockHadMs.load()))));
    ::kill (helper.pid, SIGKILL);
}

bool tccsession::workerCpuMs (double& ms) const noexcept
{
    return cpuClockKnown && cpuMsOf (cpuClock, ms);
}

void tccsession::noteBetweenBlocks (bool between) noexcept
{
    double cpuMs = 0.0;
    if (! workerCpuMs (cpuMs))
        return;
    const auto s = idleSequence.load (std::memory_order_relaxed);
    idleSequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    if (between)
        seenCpuMs.store (cpuMs, std::memory_order_relaxed);
    else
        idleCpuMs.store (idleCpuMs.load (std::memory_order_relaxed)
                             + std::max (0.0, cpuMs - seenCpuMs.load (std::memory_order_relaxed)),
                         std::memory_order_relaxed);
    betweenBlocks.store (between, std::memory_order_relaxed);
    idleSequence.store (s + 2, std::memory_order_release);
}

bool tccsession::chargeIdle (double nowMs)
{
    double cpuMs = 0.0;
    if (! workerCpuMs (cpuMs))
        return true;
    // The audio thread's account, whole: a look that meets it writing waits
    // for the next.
    double closed = 0.0, seen = 0.0;
    bool between = false, whole = false;
    for (int attempt = 0; attempt < 4 && ! whole; ++attempt)
    {
        const auto s = idleSequence.load (std::memory_order_acquire);
        closed = idleCpuMs.load (std::memory_order_relaxed);
        seen = seenCpuMs.load (std::memory_order_relaxed);
        between = betweenBlocks.load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        whole = (s & 1u) == 0 && idleSequence.load (std::memory_order_relaxed) == s;
    }
    if (! whole)
        return idleInHandMs >= 0.0;
    const double idleMs = closed + (between ? std::max (0.0, cpuMs - seen) : 0.0);
    const double audioMs = audioGivenMs.load (std::memory_order_relaxed);
    const double given = kTccIdleShare * (audioMs - idleAudioSeenMs)
                         + kTccIdleTimeShare * std::max (0.0, nowMs - idleWatchedAtMs);
    // Nothing saved up beyond the spare: a program cannot wait quietly and
    // then spin for a long while.
    idleInHandMs = std::min (kTccIdleSpareSeconds * 1000.0, idleInHandMs + given - std::max (0.0, idleMs - idleSeenMs));
    idleSeenMs = std::max (idleSeenMs, idleMs);
    idleAudioSeenMs = audioMs;
    idleWatchedAtMs = nowMs;
    return idleInHandMs >= 0.0;
}

void tccsession::spend (double nowMs, bool waitedThrough) noexcept
{
    const auto p = posted.load (std::memory_order_relaxed);
    if (spentBlock == p)
        return;
    spentBlock = p;
    const double inHand = inHandMs.load (std::memory_order_relaxed);
    const double took = std::max (0.0, nowMs - postedAtMs.load (std::memory_order_relaxed));
    noteBetweenBlocks (true);
    // The time the audio thread waited for the block is the program's, all
    // of it, whether or not the watchdog saw the block under way: past what
    // it had in hand, the watchdog stops it. A late one seen finished only
    // now (the engine paused meanwhile) is charged no more than it had.
    inHandMs.store (inHand - (waitedThrough ? took : std::min (std::max (0.0, inHand), took)), std::memory_order_release);
}

bool tccsession::reserveMemory (juce::String& why)
{
    std::unique_lock<std::mutex> l (memoryLock);
    const auto bound = memoryBytes.load();
    // Programs released a moment ago (a state restored, a module replaced)
    // give theirs back once their workers have ended, within their bound.
    const double until = juce::Time::getMillisecondCounterHiRes() + callSeconds.load() * 1000.0 + 1000.0;
    while (memoryReserved + tcc::kProgramMemoryBytes > bound && memoryLeaving > 0 && ! cancelled.load()
           && juce::Time::getMillisecondCounterHiRes() < until)
        memoryReturned.wait_for (l, std::chrono::milliseconds (kCancelPollMs));
    if (memoryReserved + tcc::kProgramMemoryBytes > bound)
    {
        why = "The C programs of this player already take " + megabytes (memoryReserved) + " of the "
              + megabytes (bound) + " they may take together (" + megabytes (tcc::kProgramMemoryBytes)
              + " each); this one is not started.";
        return false;
    }
    memoryReserved += tcc::kProgramMemoryBytes;
    holdsMemory = true;
    return true;
}

void tccsession::cancel() noexcept
{
    cancelled.store (true);
}

framedread tccsession::readAnswer (std::string& answer, double deadlineMs, std::uint32_t maxLength)
{
    // Waits in short steps, so that a cancel is seen soon; the message itself
    // is read once it has begun to arrive.
    for (;;)
    {
        if (cancelled.load())
            return framedread::closed;
        const double left = deadlineMs - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0)
            return framedread::timedOut;
        pollfd p { helper.socket, POLLIN, 0 };
        const int ready = ::poll (&p, 1, (int) std::min<double> (kCancelPollMs, left + 1.0));
        if (ready > 0)
            return readFramedMessage (helper.socket, answer, deadlineMs, maxLength);
        if (ready < 0 && errno != EINTR)
            return framedread::broken;
    }
}

bool tccsession::call (const tcc::writer& request, std::string& answer, juce::String& why)
{
    const double bound = callSeconds.load();
    auto inTheCompiler = [this, &request] {
        return (tcc::kind) request.data()[0] == tcc::kind::compile && shared != nullptr
               && shared->compilerDone.load (std::memory_order_acquire) == 0;
    };
    if (! sendFramedMessage (helper.socket, request.data()))
    {
        why = "The C program's worker is gone.";
        return false;
    }
    const auto r = readAnswer (answer, juce::Time::getMillisecondCounterHiRes() + bound * 1000.0, tcc::kMaxMessage);
    if (r == framedread::ok)
        return true;
    if (cancelled.load())
    {
        why = "The C program's start was called off.";
        endHelperProcess (helper, true);
    }
    else if (r == framedread::timedOut)
    {
        why = (inTheCompiler() ? "The C program did not compile within " : "The C program did not answer within ")
              + seconds (bound) + " and was stopped.";
        endHelperProcess (helper, true);
    }
    else
    {
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 100 && ! ended; ++i)
        {
            ended = ::waitpid (helper.pid, &status, WNOHANG) == helper.pid;
            if (! ended)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        why = ended ? endText (status, inTheCompiler())
                    : juce::String ("The C program's worker sent a broken answer and was stopped.");
        if (ended)
            helper.pid = -1;
        endHelperProcess (helper, true);
    }
    muted.store (true);
    {
        std::lock_guard<std::mutex> l (reasonLock);
        reason = why;
    }
    return false;
}

bool tccsession::compile (const std::string& source, const std::vector<std::pair<std::string, std::string>>& includes,
                          bool doublePrecision, tcc::compileanswer& answer, juce::String& why, bool& missingCompiler)
{
    missingCompiler = false;
    release();
    muted.store (false);
    reaped.store (false);
    lateBlocks.store (0);
    posted.store (0);
    spentBlock = 0;

    helperstart how;
    how.program = tccWorkerProgram();
    if (how.program == juce::File())
    {
        missingCompiler = true;
        why = kTccMissingText;
        return false;
    }
    if (! reserveMemory (why))
    {
        // Muted with the reason, as a program that was stopped: the circuit
        // says why it plays nothing.
        muted.store (true);
        std::lock_guard<std::mutex> l (reasonLock);
        reason = why;
        return false;
    }
    const int memory = ::memfd_create ("qv-tcc-block", MFD_CLOEXEC);
    if (memory < 0 || ::ftruncate (memory, (off_t) sizeof (tcc::sharedblock)) != 0)
    {
        if (memory >= 0)
            ::close (memory);
        why = "No shared memory for the C program: " + juce::String (std::strerror (errno));
        return false;
    }
    void* block = ::mmap (nullptr, sizeof (tcc::sharedblock), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    if (block == MAP_FAILED)
    {
        ::close (memory);
        why = "No shared memory for the C program: " + juce::String (std::strerror (errno));
        return false;
    }
    // The fresh mapping is zero: every counter starts at 0.
    shared = static_cast<tcc::sharedblock*> (block);

    how.folderPrefix = "qv-tccworker";
    how.showStderrVariable = "QV_SHOW_TCC_TEXT";
    how.sharedDescriptor = memory;
    how.description = "the C program's worker";
    // The program may read its own process's memory: the user's environment
    // (paths, names, tokens) stays out of it.
    how.inheritEnvironment = false;
    std::string failure;
    const bool spawned = startHelperProcess (how, helper, failure);
    ::close (memory);
    if (spawned)
        startedPid.store (helper.pid);
    if (! spawned)
    {
        why = juce::String (failure);
        release();
        return false;
    }

    std::string hello;
    const auto r = readAnswer (hello, juce::Time::getMillisecondCounterHiRes() + kHelloSeconds * 1000.0, 64);
    tcc::reader greeting (hello);
    if (r != framedread::ok || greeting.getKind() != tcc::kind::hello || greeting.get<std::uint32_t>() != tcc::kMagic
        || greeting.get<std::uint32_t>() != tcc::kVersion)
    {
        why = cancelled.load() ? juce::String ("The C program's start was called off.")
                               : "The C program's worker " + how.program.getFullPathName() + " did not start.";
        release();
        return false;
    }

    tcc::writer request (tcc::kind::compile);
    request.put ((std::uint8_t) doublePrecision);
    request.put (source);
    request.put ((std::uint32_t) includes.size());
    for (const auto& [name, text] : includes)
    {
        request.put (name);
        request.put (text);
    }
    std::string bytes;
    if (! call (request, bytes, why))
    {
        release();
        return false;
    }
    tcc::reader in (bytes);
    answer = {};
    const bool kindOk = in.getKind() == tcc::kind::answer;
    answer.compiled = in.get<std::uint8_t>() != 0;
    answer.messages = in.getStrings (1000, 65536);
    answer.missing = in.getStrings (16, 256);
    answer.doubleParameters = in.getString (65536);
    answer.intParameters = in.getString (65536);
    if (! kindOk || ! in.ok())
    {
        answer = {};
        why = "The C program's worker sent a broken answer and was stopped.";
        release();
        return false;
    }
    return true;
}

bool tccsession::start (double sampleRate, bool stereoProcessing, juce::String& why)
{
    if (helper.socket < 0 || shared == nullptr)
    {
        why = "The C program is not compiled.";
        return false;
    }
    rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    stereo = stereoProcessing;
    tcc::writer request (tcc::kind::start);
    request.put (rate);
    request.put ((std::uint8_t) stereo);
    std::string bytes;
    if (! call (request, bytes, why))
        return false;
    tcc::reader in (bytes);
    if (in.getKind() != tcc::kind::answer || in.get<std::uint8_t>() == 0 || ! in.ok())
    {
        why = "The C program could not be started.";
        return false;
    }
    inHandMs.store (callSeconds.load() * 1000.0);
    // From here on the worker's processor time between blocks is charged.
    double startedCpuMs = 0.0;
    cpuClockKnown = ::clock_getcpuclockid (helper.pid, &cpuClock) == 0;
    cpuClockKnown = workerCpuMs (startedCpuMs);
    idleSequence.store (0);
    idleCpuMs.store (0.0);
    seenCpuMs.store (startedCpuMs);
    betweenBlocks.store (true);
    audioGivenMs.store (0.0);
    idleInHandMs = kTccIdleSpareSeconds * 1000.0;
    idleSeenMs = 0.0;
    idleAudioSeenMs = 0.0;
    idleWatchedAtMs = juce::Time::getMillisecondCounterHiRes();
    running.store (true);
    // Every 10 ms the helpers' thread looks for a worker that died and a
    // block that takes too long.
    addHelperWatch (this, [this] (double now) { watch (now); });
    registered = true;
    return true;
}

void tccsession::release()
{
    if (registered)
    {
        removeHelperWatch (this);
        registered = false;
        // The watchdog's last look: a program that overdrew its time just
        // before the end of a render is named all the same.
        watch (juce::Time::getMillisecondCounterHiRes());
    }
    const bool wasRunning = running.exchange (false);
    const bool clockKnown = cpuClockKnown;
    cpuClockKnown = false;
    if (reaped.load())
        helper.pid = -1;
    if (helper.pid <= 0 && helper.socket < 0 && helper.folder.empty() && shared == nullptr && ! holdsMemory)
        return;
    // Handed on, never waited for here: the program wraps itself up (or is
    // stopped) on the thread of the workers on their way out.
    leavingworker w;
    w.kill = muted.load() || cancelled.load() || helper.socket < 0;
    w.wrapUpSeconds = callSeconds.load();
    // Off the watchdog, the last block posted still gets its verdict: a
    // render that ends or a module taken out while its program hangs names
    // it all the same.
    if (wasRunning && ! w.kill && shared != nullptr)
    {
        w.posted = posted.load (std::memory_order_acquire);
        if (shared->done.load (std::memory_order_acquire) != w.posted)
        {
            const double bound = std::min (callSeconds.load() * 1000.0, std::max (0.0, inHandMs.load()));
            w.blockDeadlineMs = std::max (1.0, postedAtMs.load() + bound);
            w.blockText = blockTooLongText (bound);
        }
    }
    w.cpuClock = cpuClock;
    w.cpuClockKnown = clockKnown && wasRunning;
    w.helper = helper;
    helper = {};
    w.shared = shared;
    shared = nullptr;
    w.holdsMemory = holdsMemory;
    holdsMemory = false;
    leavingworkers::instance().add (std::move (w));
}

void tccsession::setParameter (int index, double value) noexcept
{
    if (shared == nullptr || index < 0 || index >= tcc::kMaxParameters)
        return;
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    shared->parameterBits[index].store (bits, std::memory_order_relaxed);
    shared->parameterGeneration[index].fetch_add (1, std::memory_order_release);
}

bool tccsession::waitDone (std::uint32_t p, double secondsToWait) noexcept
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + secondsToWait * 1000.0;
    for (;;)
    {
        const auto d = shared->done.load (std::memory_order_acquire);
        if (d == p)
            return true;
        const double left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0.0 || muted.load (std::memory_order_relaxed))
            return false;
        futexWait (shared->done, d, std::min (left / 1000.0, kWaitSliceSeconds));
    }
}

template <typename T>
bool tccsession::exchange (const T* const* in, T* const* out, int channels, int count) noexcept
{
    if (muted.load (std::memory_order_acquire) || ! running.load (std::memory_order_acquire) || shared == nullptr)
        return false;
    count = juce::jlimit (0, tcc::kBlock, count);
    channels = juce::jlimit (1, 2, channels);
    auto p = posted.load (std::memory_order_relaxed);
    // A block that came late is still being worked on: this one goes silent.
    if (shared->done.load (std::memory_order_acquire) != p)
    {
        lateBlocks.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A late block's time counts up to when it is seen finished.
    spend (now, false);
    // Overdrawn: silent until the watchdog stops it, which it does within its tick.
    if (inHandMs.load (std::memory_order_relaxed) < 0.0)
        return false;
    const bool offline = helperWaitOffline();
    // Each block the program is handed adds to its time in hand, up to the
    // bound of one call: a program cannot save up for a long stall.
    const double given = (offline ? offlineSpeed : liveSpeed).load (std::memory_order_relaxed);
    speed.store (given, std::memory_order_relaxed);
    const double inHand = std::min (callSeconds.load (std::memory_order_relaxed) * 1000.0,
                                    inHandMs.load (std::memory_order_relaxed) + given * 1000.0 * count / rate);
    blockHadMs.store (inHand, std::memory_order_relaxed);
    inHandMs.store (inHand, std::memory_order_release);
    for (int c = 0; c < channels; ++c)
        std::memcpy (reinterpret_cast<T*> (shared->in[c]), in[c], sizeof (T) * (size_t) count);
    shared->count.store ((std::uint32_t) count, std::memory_order_relaxed);
    ++p;
    // The time first: the watchdog that sees the new block sees its time.
    postedAtMs.store (now);
    noteBetweenBlocks (false);
    audioGivenMs.store (audioGivenMs.load (std::memory_order_relaxed) + 1000.0 * count / rate, std::memory_order_relaxed);
    posted.store (p, std::memory_order_release);
    shared->request.store (p, std::memory_order_release);
    futexWake (shared->request);

    const double fixed = blockWaitSeconds.load (std::memory_order_relaxed);
    double wait = fixed;
    if (fixed <= 0.0 && offline)
    {
        // Rendered offline: the block waits past the bound at which the
        // watchdog stops the worker, which ends the wait with its reason.
        wait = callSeconds.load (std::memory_order_relaxed) + kVerdictSeconds;
    }
    else if (fixed <= 0.0)
    {
        // The program's own share of its block, and no more than what the
        // engine's block has left for all programs together.
        const double share = blockShare.load (std::memory_order_relaxed);
        wait = share * count / rate;
        if (const double left = helperWaitLeft (share); left >= 0.0)
            wait = std::min (wait, left);
    }
    const double waitStart = juce::Time::getMillisecondCounterHiRes();
    const bool finished = waitDone (p, wait);
    const double waitEnd = juce::Time::getMillisecondCounterHiRes();
    if (fixed <= 0.0)
        spendHelperWait ((waitEnd - waitStart) / 1000.0);
    // Waited out offline, the whole wait was the program's: the watchdog's
    // verdict did not come (or could not end the wait), the charge does.
    if (finished || offline)
        spend (waitEnd, true);
    if (! finished)
    {
        lateBlocks.fetch_add (1, std::memory_order_relaxed);
        return false;
    }
    // Only finite samples play, and none beyond the ceiling.
    for (int c = 0; c < channels; ++c)
    {
        const T* from = reinterpret_cast<const T*> (shared->out[c]);
        for (int i = 0; i < count; ++i)
        {
            const T v = from[i];
            out[c][i] = std::isfinite (v) ? juce::jlimit (T (-kSampleCeiling), T (kSampleCeiling), v) : T (0);
        }
    }
    return true;
}

template bool tccsession::exchange<float> (const float* const*, float* const*, int, int) noexcept;
template bool tccsession::exchange<double> (const double* const*, double* const*, int, int) noexcept;
} // namespace qv
