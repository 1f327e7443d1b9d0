#pragma once

#include "clones/clonepackage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtTG
{
// A text two threads write and the message thread reads, none of them
// ever waiting for another. The audio thread writes its side into fixed
// storage under a sequence count (no allocation, no lock); the message
// thread writes its own side as a plain string. Each write is stamped, and
// a read answers the later of the two. Reading the audio side copies until
// it sees no write in between, so the wizard's polling never holds a block.
class BlockText
{
public:
    static constexpr size_t capacity = 256;

    BlockText() = default;
    BlockText (const BlockText&) = delete;
    BlockText& operator= (const BlockText&) = delete;

    // Audio thread (or whichever one thread runs the engine): cut at the
    // capacity on a character boundary.
    void set (const char* text) noexcept;
    void set (const juce::String& text) noexcept { set (text.toRawUTF8()); }

    // Message thread.
    void post (const juce::String& text);
    void clear() { post ({}); }
    // The text, which is empty afterwards.
    juce::String take();
    juce::String get() const;
    bool isEmpty() const { return get().isEmpty(); }

private:
    static constexpr size_t words = capacity / sizeof (uint64_t);

    std::atomic<uint64_t> stamps { 0 };
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<uint64_t> audioStamp { 0 };
    std::atomic<uint64_t> audioWords[words] = {};
    uint64_t messageStamp = 0;
    juce::String messageText;
};

// The record the host processor fills before every TGEngine::process call
// and reads afterwards. Processor and engine are allocated together with
// it; its sample pointers name the processor's work buffers. The levels,
// stage, progress and texts are read by the wizard's message-thread polling
// while the audio thread writes them: none of them needs a lock.
struct CloningBlock
{
    float* guitarInput = nullptr;
    const float* deviceReturn = nullptr;
    float* monitorOutput = nullptr;
    float* deviceOutput = nullptr;
    uint32_t sampleCount = 64;
    int32_t command = 18;  // the code the next process call acts on
    int32_t status = 'D';  // what the engine wrote during the last call
    int32_t morphTypeIn = 0;
    int32_t morphTypeOut = 0;
    std::string path;  // clone or capture file
    // The clone files a morph is built of (command 24) or the names of its
    // clones in their new order (command 25), one each: a name may hold any
    // character a file name can.
    std::vector<std::string> clones;
    std::vector<std::string> members;  // the morph's clone names, written for command 28
    ClonePackageTrailer package;
    // Written by the audio thread every block, read by the wizard's polling.
    std::atomic<float> guitarPeak { 0.0f };
    std::atomic<float> returnPeak { 0.0f };
    std::atomic<float> monitorPeak { 0.0f };
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int32_t> stage { 5 };
    std::atomic<float> progress { 0.0f };
    BlockText statusText;
    BlockText failureText;
    BlockText countdownText;

    // Package emptied for a save: the integers a save fills, every entry
    // cleared; the marker stays.
    void emptyPackage() noexcept;
};

// Run stages a CloningBlock carries.
enum CloningStage : int32_t
{
    stageStartRecording = 0,
    stageRecording = 1,
    stageRecorded = 2,
    stageCountdown = 3,
    stageFitting = 4,
    stageNoRun = 5,
    stageDone = 6,
    stageFailed = 7
};

// The six-second countdown before recording. The message thread stamps the
// start when a run is requested; the audio thread steps it every block. The
// audio callback may not run for a whole second (an xrun, a busy machine),
// so the start is due at six seconds or any later count, never only at six.
class CloningCountdown
{
public:
    static constexpr int64_t secondsBeforeRecording = 6;

    enum class Step
    {
        unchanged,  // same second as the last block
        shown,      // the countdown text now shows a new number
        due         // recording must start
    };

    // Message thread. Steady-clock nanoseconds.
    void start (int64_t nowNs) noexcept { startNs.store (nowNs, std::memory_order_release); }
    int64_t startedAt() const noexcept { return startNs.load (std::memory_order_acquire); }

    // Audio thread: the texts are written into the block when the shown
    // second changes.
    Step step (int64_t nowNs, CloningBlock& block) noexcept;

    static int64_t steadyNowNs() noexcept;

private:
    std::atomic<int64_t> startNs { 0 };
    int64_t seenStart = -1;
    int64_t lastShownSecond = -1;
};
} // namespace kvtTG
