/*
 * Runs simulator decks in separate worker processes, so a hang or crash there costs a run and not
 * the whole program. A run leases a slot from the workerpool, starts a process in it when there is
 * none, sends the request, waits for the answer under a time bound and hands the slot back. The
 * pool's mutex guards its settings, its counters and the slots' busy marks; processes are started,
 * used and ended without holding it. The failure text is kept per thread.
 */
#include "circuits/netlist/spiceworkers.h"

#include "circuits/framework/besideprogram.h"
#include "circuits/framework/helperprocess.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv
{
const char* const kSpiceWorkerProgramName = "qv-simworker";

namespace
{
// -1 until the first question: the environment decides then.
std::atomic<int> executionMode { -1 };

// The failure text of the last run on this thread: runs on other threads go
// to other workers at the same time, so the text is the caller's own.
thread_local std::string lastFailure;

constexpr double kStartSeconds = 30.0;   // a worker's library start-up

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// hardware_concurrency may answer 0 when the number is unknown, and max then gives 1. With 8 cores
// the limit is 7.
int machineLimit()
{
    const int cores = (int) std::thread::hardware_concurrency();
    return std::max (1, cores - 1);
}

// One slot of the pool, which can outlive its process: after a lost worker, ensureStarted puts a
// new process into the same slot. busy and generation are used under the pool's mutex, while
// libraryRestartsSeen belongs to the lease holder.
struct worker : helperprocess
{
    bool busy = false;
    int generation = 0;
    std::int32_t libraryRestartsSeen = 0;
};

/** Ends a worker: its socket closed (a worker that is idle leaves at once),
    then killed when it does not, reaped, and its folder removed. */
void endWorker (worker& w, bool kill)
{
    endHelperProcess (w, kill);
    // The count belongs to the process that has ended. If it were kept, it would hide the first
    // restarts of the next process in this slot.
    w.libraryRestartsSeen = 0;
}

/** How a worker that ended without answering ended, for the failure text. */
std::string describeEnd (pid_t pid)
{
    return describeHelperEnd (pid, "the simulator worker");
}

class workerpool
{
public:
    static workerpool& instance()
    {
        static workerpool pool;
        return pool;
    }

    ~workerpool()
    {
        for (auto& w : workers)
            endWorker (*w, false);
    }

    // Waits without a time limit until a slot is free. A running idle worker is preferred to an
    // idle slot that would first need a process; a new slot comes next, if the limit allows. The
    // pointer stays valid during the lease, since the vector holds unique_ptrs and busy slots are
    // not removed.
    worker* acquire()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            worker* idle = nullptr;
            for (auto& w : workers)
                if (! w->busy && (idle == nullptr || (idle->pid < 0 && w->pid > 0)))
                    idle = w.get();
            if (idle != nullptr)
            {
                idle->busy = true;
                return idle;
            }
            if ((int) workers.size() < limitLocked())
            {
                workers.push_back (std::make_unique<worker>());
                workers.back()->busy = true;
                workers.back()->generation = generation;
                return workers.back().get();
            }
            available.wait (lock);
        }
    }

    // Drops the slot instead of keeping it when spiceStopWorkers has run since the slot was made,
    // or when the pool is above its limit. With a limit of 2 and 3 slots, the first to come back
    // goes and the other two stay.
    void release (worker* w)
    {
        std::unique_ptr<worker> ended;
        {
            std::lock_guard<std::mutex> lock (mutex);
            w->busy = false;
            if (w->generation != generation || (int) workers.size() > limitLocked())
            {
                auto it = std::find_if (workers.begin(), workers.end(), [w] (const auto& p) { return p.get() == w; });
                if (it != workers.end())
                {
                    ended = std::move (*it);
                    workers.erase (it);
                }
            }
        }
        // Ended after the lock is gone, because closing down a process can take time and other
        // threads need the mutex meanwhile.
        if (ended != nullptr)
            endWorker (*ended, false);
        available.notify_all();
    }

    /** Starts the worker's process and waits for its greeting. */
    bool start (worker& w, std::string& why)
    {
        // programFile locks the mutex itself, so start must be called without it.
        const juce::File program = programFile();
        if (program == juce::File())
        {
            why = std::string ("the simulator worker program ") + kSpiceWorkerProgramName
                  + " was not found beside the program or the plug-in";
            return false;
        }
        helperstart how;
        how.program = program;
        how.folderPrefix = "qv-simworker";
        // The library's text goes nowhere, unless a developer asks to see it.
        how.showStderrVariable = "QV_SHOW_SIMULATOR_TEXT";
        how.description = "the simulator worker";
        if (! startHelperProcess (how, w, why))
            return false;
        const std::string path = program.getFullPathName().toStdString();
        {
            std::lock_guard<std::mutex> lock (mutex);
            ++started;
        }

        std::string hello;
        const auto r = spiceReadMessage (w.socket, hello, nowMs() + kStartSeconds * 1000.0);
        spicewirereader in (hello);
        // The chain stops at the first mismatch and leaves the reader where it was, so state and
        // failure mean something only when greeted is true. That is why greeted is tested first
        // below.
        const bool greeted = r == spicereadresult::ok && in.kind() == spicewirekind::hello
                             && in.get<std::uint32_t>() == kSpiceWireMagic && in.get<std::uint32_t>() == kSpiceWireVersion;
        const auto state = (spicesimulatorstate) in.get<std::uint8_t>();
        const std::string failure = in.getString();
        if (! greeted || ! in.ok())
        {
            why = r == spicereadresult::timedOut ? "the simulator worker did not start in time"
                                                 : "the simulator worker " + path + " did not start";
            endWorker (w, true);
            return false;
        }
        if (state != spicesimulatorstate::ready)
        {
            why = failure.empty() ? "the simulator library did not start in the worker" : failure;
            endWorker (w, true);
            return false;
        }
        return true;
    }

    // A program that was set but does not exist gives an empty File and no search beside the
    // program, so a wrong setting shows as a start failure.
    juce::File programFile()
    {
        std::lock_guard<std::mutex> lock (mutex);
        if (program != juce::File())
            return program.existsAsFile() ? program : juce::File();
        return findProgramBesideUs (kSpiceWorkerProgramName);
    }

    int limitLocked() const { return size > 0 ? size : machineLimit(); }

    std::mutex mutex;
    std::condition_variable available;
    std::vector<std::unique_ptr<worker>> workers;
    juce::File program;
    int size = 0;
    int generation = 0;
    spicewatchdog bound;
    int started = 0;
    int replaced = 0;
    int libraryRestarts = 0;
    int restartRequests = 0;
    // The outcome of the latest process start, or notStarted after a stop. Leasing a worker that
    // already runs does not change it.
    spicesimulatorstate state = spicesimulatorstate::notStarted;
    std::string stateFailure;
    spiceworkerfault fault = spiceworkerfault::none;
    int faultCount = 0;
    int faultMilliseconds = 0;
};

// Holds a slot for one scope, so that every return from a run hands it back. The constructor may
// block in acquire. Both ends take the pool's mutex, so a lease must not begin or end while the
// same thread holds it. A copy would release the slot twice, hence the deleted copy operations.
class leaseguard
{
public:
    explicit leaseguard (workerpool& p) : pool (p), w (p.acquire()) {}
    ~leaseguard() { pool.release (w); }
    leaseguard (const leaseguard&) = delete;
    leaseguard& operator= (const leaseguard&) = delete;
    worker& get() { return *w; }

private:
    workerpool& pool;
    worker* w;
};

/** A running worker for this lease; starts one when the slot has none. */
bool ensureStarted (workerpool& pool, worker& w, std::string& why)
{
    if (w.pid > 0)
        return true;
    const bool ok = pool.start (w, why);
    std::lock_guard<std::mutex> lock (pool.mutex);
    pool.state = ok ? spicesimulatorstate::ready : spicesimulatorstate::unavailable;
    pool.stateFailure = ok ? std::string() : why;
    return ok;
}
} // namespace

spiceexecution spiceExecution()
{
    int mode = executionMode.load();
    if (mode < 0)
    {
        const char* e = std::getenv ("QV_SIMULATOR");
        mode = e != nullptr && std::strcmp (e, "inprocess") == 0 ? (int) spiceexecution::inProcess
                                                                 : (int) spiceexecution::workers;
        // Another thread may have set the mode since the load. The exchange then fails and puts
        // that value into expected, and it wins over the environment's answer.
        int expected = -1;
        if (! executionMode.compare_exchange_strong (expected, mode))
            mode = expected;
    }
    return (spiceexecution) mode;
}

void spiceSetExecution (spiceexecution mode)
{
    executionMode.store ((int) mode);
}

// Applies to processes started later; those already running stay. An empty File brings back the
// search beside the program.
void spiceSetWorkerProgram (const juce::File& program)
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    pool.program = program;
}

juce::File spiceWorkerProgram()
{
    return workerpool::instance().programFile();
}

void spiceSetWorkerPoolSize (int size)
{
    auto& pool = workerpool::instance();
    std::vector<std::unique_ptr<worker>> ended;
    {
        std::lock_guard<std::mutex> lock (pool.mutex);
        pool.size = size <= 0 ? 0 : std::min (size, machineLimit());
        // Busy slots are stepped over, so the pool may stay above the new size until release drops
        // them. From one busy and three idle slots, a size of 2 leaves the busy one and one idle.
        for (auto it = pool.workers.begin(); it != pool.workers.end() && (int) pool.workers.size() > pool.limitLocked();)
        {
            if (! (*it)->busy)
            {
                ended.push_back (std::move (*it));
                it = pool.workers.erase (it);
            }
            else
                ++it;
        }
    }
    for (auto& w : ended)
        endWorker (*w, false);
    pool.available.notify_all();
}

int spiceWorkerPoolSize()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    return pool.limitLocked();
}

void spiceSetWatchdog (spicewatchdog bound)
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    pool.bound = bound;
}

spicewatchdog spiceWatchdog()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    return pool.bound;
}

std::vector<int> spiceWorkerProcessIds()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    std::vector<int> ids;
    for (const auto& w : pool.workers)
        if (w->pid > 0)
            ids.push_back ((int) w->pid);
    return ids;
}

int spiceWorkersStarted()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    return pool.started;
}

int spiceWorkersReplaced()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    return pool.replaced;
}

void spiceStopWorkers()
{
    auto& pool = workerpool::instance();
    std::vector<std::unique_ptr<worker>> ended;
    {
        std::lock_guard<std::mutex> lock (pool.mutex);
        // Busy workers finish their run and go when they are handed back.
        ++pool.generation;
        for (auto it = pool.workers.begin(); it != pool.workers.end();)
        {
            if (! (*it)->busy)
            {
                ended.push_back (std::move (*it));
                it = pool.workers.erase (it);
            }
            else
                ++it;
        }
        pool.state = spicesimulatorstate::notStarted;
    }
    for (auto& w : ended)
        endWorker (*w, false);
    pool.available.notify_all();
}

// Each attempt uses up one fault. If no other run takes one, a crash with a count of 1 leaves the
// run's second attempt without a fault, while a count of 2 makes both attempts fail.
void spiceInjectWorkerFault (spiceworkerfault fault, int count, int delayMilliseconds)
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    pool.fault = fault;
    pool.faultCount = std::max (0, count);
    pool.faultMilliseconds = std::max (0, delayMilliseconds);
}

// Gives the run's own code, or spiceErrorBadRequest for an empty deck, spiceErrorUnavailable when
// no worker starts, and spiceErrorFatal after a timeout or two failed attempts. The result sets
// stay untouched until an answer decodes completely, so the second attempt sends the same request.
int spiceRunInWorker (const spicerunargs& args)
{
    lastFailure.clear();
    if (args.lines == nullptr || args.lines->isEmpty())
        return spiceErrorBadRequest;

    auto& pool = workerpool::instance();
    std::string why;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        spiceworkerfault fault = spiceworkerfault::none;
        std::uint32_t faultMs = 0;
        double boundSeconds = 0.0;
        {
            std::lock_guard<std::mutex> lock (pool.mutex);
            if (pool.faultCount > 0)
            {
                --pool.faultCount;
                fault = pool.fault;
                faultMs = (std::uint32_t) pool.faultMilliseconds;
            }
            // With a base of 10 s and 0.1 s per line, a deck of 200 lines gets 10 + 20 = 30 s.
            // Waiting for a slot and starting a process are not counted, as the deadline is set
            // after the request is sent.
            boundSeconds = pool.bound.baseSeconds + pool.bound.perLineSeconds * args.lines->size();
        }

        leaseguard lease (pool);
        worker& w = lease.get();
        std::string startFailure;
        if (! ensureStarted (pool, w, startFailure))
        {
            lastFailure = startFailure;
            return spiceErrorUnavailable;
        }

        std::string answerBytes;
        spicereadresult r = spicereadresult::broken;
        if (spiceSendMessage (w.socket, spiceEncodeRun (args, fault, faultMs)))
            r = spiceReadMessage (w.socket, answerBytes, nowMs() + boundSeconds * 1000.0);
        else
            r = spicereadresult::closed;

        if (r == spicereadresult::ok)
        {
            spicerunanswer answer;
            spicewirereader in (answerBytes);
            if (spiceDecodeAnswer (in, answer, args))
            {
                {
                    std::lock_guard<std::mutex> lock (pool.mutex);
                    // answer.restarts is the worker's running total, so the difference is added: 2
                    // seen before and 3 answered add 1.
                    pool.libraryRestarts += std::max (0, answer.restarts - w.libraryRestartsSeen);
                }
                w.libraryRestartsSeen = answer.restarts;
                lastFailure = answer.failure;
                return answer.code;
            }
            r = spicereadresult::broken;
        }

        // The worker hangs, died or spoke nonsense: it goes. A worker that
        // died or spoke nonsense may have met a fault of its own, and a fresh
        // one gets the run once more; a deck that outlasted the bound would
        // only hang the next worker as long, so it is not tried again.
        const bool timedOut = r == spicereadresult::timedOut;
        if (timedOut)
            why = "the simulator did not answer within " + juce::String (boundSeconds, 1).toStdString()
                  + " s and its worker was stopped";
        else if (r == spicereadresult::closed)
            why = describeEnd (w.pid);
        else
            why = "the simulator worker sent a broken answer";
        endWorker (w, true);
        {
            std::lock_guard<std::mutex> lock (pool.mutex);
            ++pool.replaced;
        }
        if (timedOut)
        {
            lastFailure = why + "; the run is not tried again";
            return spiceErrorFatal;
        }
    }
    lastFailure = why + "; a fresh worker failed the same way";
    return spiceErrorFatal;
}

// Must be called on the thread that made the run, since other threads see their own text.
juce::String spiceWorkerFailureText()
{
    return juce::String::fromUTF8 (lastFailure.c_str());
}

spicesimulatorstate spiceWorkerState()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    return pool.state;
}

// Stops first, so the lease below cannot get a worker from before the stop. When busy ones fill
// the pool, this waits for one to finish. The request is counted even if the start fails.
bool spiceRestartWorkers()
{
    spiceStopWorkers();
    auto& pool = workerpool::instance();
    {
        std::lock_guard<std::mutex> lock (pool.mutex);
        ++pool.restartRequests;
    }
    // One fresh worker shows that the simulator starts.
    leaseguard lease (pool);
    std::string why;
    lastFailure.clear();
    if (! ensureStarted (pool, lease.get(), why))
    {
        lastFailure = why;
        return false;
    }
    return true;
}

// Adds three causes: one library restart inside a worker, two replaced workers and one restart
// request give 4.
int spiceWorkerRestartCount()
{
    auto& pool = workerpool::instance();
    std::lock_guard<std::mutex> lock (pool.mutex);
    return pool.libraryRestarts + pool.replaced + pool.restartRequests;
}

// A leased worker whose process already runs is enough; no message is sent to it. On success the
// thread's earlier failure text stays as it was.
bool spiceEnsureWorker()
{
    auto& pool = workerpool::instance();
    leaseguard lease (pool);
    std::string why;
    if (! ensureStarted (pool, lease.get(), why))
    {
        lastFailure = why;
        return false;
    }
    return true;
}
} // namespace qv
