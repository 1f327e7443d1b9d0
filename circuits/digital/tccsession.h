#pragma once

// The host's side of one user C program running in a worker process
// (qv-tccworker, tccprotocol.h). One thread at a time compiles, starts and
// releases it (never one that holds the engine's lock: each call may take
// its bound); the audio thread exchanges one block at a time through shared
// memory and never waits beyond a bounded try. A process-wide watchdog
// stops a worker that does not finish a block in time or whose blocks take
// more time over a run than it is given, and notices one that died; from
// then on the session is muted and says why.

#include "circuits/digital/tccprotocol.h"
#include "circuits/framework/helperprocess.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>

namespace qv
{
/** The worker program's file name. */
extern const char* const kTccWorkerProgramName;

/** The text for a missing worker or compiler. */
extern const char* const kTccMissingText;

/** Names the worker program; an empty file goes back to the search beside
    the program or the plug-in. Never the shared data folder. */
void tccSetWorkerProgram (const juce::File& program);
juce::File tccWorkerProgram();

/** Between its blocks a worker waits for the next one: the processor time
    it takes while no block is asked of it may be this share of the
    duration of the blocks it is handed (and of the time that passes while
    none comes), with the spare seconds over a run. */
constexpr double kTccIdleShare = 0.25;
constexpr double kTccIdleTimeShare = 0.01;
constexpr double kTccIdleSpareSeconds = 0.25;

/** Bounds. A call (compile, start, release) and a block in the worker are
    given up after 'callSeconds'; the audio thread waits for a block's result
    at most 'blockShare' of the block's own duration at the sample rate, and
    within an engine block (helperwait.h) all sessions' waits together at most
    'blockShare' of that block; 'blockWaitSeconds', when set, replaces both.
    Over a run of blocks a program's time adds up: each block it is handed
    gives it 'offlineSpeed' (in a render to a file) or 'liveSpeed' times the
    block's duration, at most 'callSeconds' are kept in hand, and a program
    whose blocks take more than it has in hand is stopped. Between its
    blocks a worker has nothing to do: the processor time it takes while no
    block is asked of it (a call of the program that never returned) is
    charged against kTccIdleShare of its blocks' duration, with
    kTccIdleSpareSeconds to spare, and past that it is stopped. 'memoryBytes' is
    what the workers of the process may take together; a program past it is
    refused. */
struct tccbounds
{
    double callSeconds = 2.0;
    double blockShare = 0.5;
    double blockWaitSeconds = 0.0;
    double offlineSpeed = 8.0;
    double liveSpeed = 1.0;
    std::uint64_t memoryBytes = 1ull << 30;
};
void tccSetBounds (tccbounds bounds);
tccbounds tccBounds();

class tccsession
{
public:
    tccsession();
    ~tccsession();
    tccsession (const tccsession&) = delete;
    tccsession& operator= (const tccsession&) = delete;

    /** Starts a worker and compiles the source in it. The include files are
        (entry name, text) pairs of the module's archive. False with the
        reason when no worker could run the compile (answer stays empty);
        'missingCompiler' tells when that is because there is no worker. */
    bool compile (const std::string& source, const std::vector<std::pair<std::string, std::string>>& includes,
                  bool doublePrecision, tcc::compileanswer& answer, juce::String& why, bool& missingCompiler);

    /** Hooks the pins up and starts the program at the rate. */
    bool start (double sampleRate, bool stereo, juce::String& why);

    /** Hands the worker on, which wraps the program up and ends, and returns
        at once: whoever releases may hold the engine's lock. A program that
        hangs in its last block or its wrap-up is stopped within the bound of
        a call and named (showAlert). */
    void release();

    /** Any thread: the compile, start or release under way (or to come)
        gives up within a few milliseconds and the worker is ended without
        wrapping up. The session is muted from then on. */
    void cancel() noexcept;

    /** Message thread: a parameter's new value, by its index in the program's lists. */
    void setParameter (int index, double value) noexcept;

    /** Audio thread: hands in 'count' (at most tcc::kBlock) samples per
        channel and takes the program's output for them; false (and output
        left alone) when the session is muted or the block came late. */
    template <typename T>
    bool exchange (const T* const* in, T* const* out, int channels, int count) noexcept;

    bool isMuted() const noexcept { return muted.load (std::memory_order_acquire); }
    /** Why the session is muted; empty while it plays. Message thread. */
    juce::String getMuteReason() const;
    /** Blocks whose result came too late and were replaced by silence. */
    int getLateBlocks() const noexcept { return lateBlocks.load (std::memory_order_relaxed); }
    /** The worker this session started, also once it has ended; -1 before. */
    int getProcessId() const noexcept { return startedPid.load(); }

    /** Called once, from the helpers' thread (or from release, when that
        finds the last block past its bound), when the session is muted for
        good; never after release. */
    void setOnMuted (std::function<void (const juce::String&)> callback);

    // Used by the helpers' thread (helperprocess.h), the watchdog.
    void watch (double nowMs);

private:
    void muteFor (const juce::String& reason);
    bool call (const tcc::writer& request, std::string& answer, juce::String& why);
    framedread readAnswer (std::string& answer, double deadlineMs, std::uint32_t maxLength);
    bool waitDone (std::uint32_t posted, double seconds) noexcept;
    void spend (double nowMs, bool waitedThrough) noexcept;
    bool workerCpuMs (double& ms) const noexcept;
    void noteBetweenBlocks (bool between) noexcept;
    bool chargeIdle (double nowMs);
    juce::String blockTooLongText (double hadMs) const;
    bool reserveMemory (juce::String& why);

    helperprocess helper;
    tcc::sharedblock* shared = nullptr;
    double rate = 48000.0;
    bool stereo = false;
    bool registered = false;
    std::atomic<bool> reaped { false };
    std::atomic<bool> muted { false };
    std::atomic<bool> running { false };
    std::atomic<bool> cancelled { false };
    std::atomic<int> startedPid { -1 };
    std::atomic<int> lateBlocks { 0 };
    std::atomic<std::uint32_t> posted { 0 };
    std::atomic<double> postedAtMs { 0.0 };
    // The program's time in hand, in ms (audio thread writes, watchdog reads),
    // and the last block whose time was taken from it (audio thread).
    std::atomic<double> inHandMs { 0.0 };
    std::atomic<double> speed { 1.0 };
    std::atomic<double> blockHadMs { 0.0 };   ///< in hand when the last block was posted
    std::uint32_t spentBlock = 0;
    // What the worker does while no block is asked of it: its processor
    // time from each block seen finished to the next one posted, added up
    // by the audio thread, which writes these under 'idleSequence' (odd
    // while it writes); the watchdog reads them with the worker's time now
    // and charges what they grew by against its allowance (the idle... and
    // cpu... members: the watchdog's, and start's before it).
    std::atomic<std::uint32_t> idleSequence { 0 };
    std::atomic<double> idleCpuMs { 0.0 };       ///< up to the last block posted
    std::atomic<double> seenCpuMs { 0.0 };       ///< as the last block was seen finished
    std::atomic<bool> betweenBlocks { true };    ///< no block under way
    std::atomic<double> audioGivenMs { 0.0 };    ///< the duration of the blocks posted
    clockid_t cpuClock {};
    std::atomic<bool> cpuClockKnown { false };
    double idleInHandMs = 0.0;
    double idleSeenMs = 0.0;
    double idleAudioSeenMs = 0.0;
    double idleWatchedAtMs = 0.0;
    bool holdsMemory = false;
    mutable std::mutex reasonLock;
    juce::String reason;
    std::function<void (const juce::String&)> onMuted;
};
} // namespace qv
