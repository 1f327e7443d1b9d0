#pragma once

#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/oscillators/oscillator.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// A one-pole smoother: s = (1 - c) x + c s.
class SimpleLPF
{
public:
    virtual ~SimpleLPF() = default;
    virtual bool reset()
    {
        state = 0.0f;
        return true;
    }
    virtual float process (float x)
    {
        state = (1.0f - coefficient) * x + coefficient * state;
        return state;
    }
    virtual float unused() { return 0.0f; }

    float coefficient = 0.9f;
    float state = 0.0f;
};

// An attack/release envelope of a signal's magnitude, smoothed, in linear or
// dB output.
class PeakDetector
{
public:
    virtual ~PeakDetector() = default;
    virtual void initialise (float sampleRate);
    virtual void reset() { level = 0.0f; }
    virtual float process (float x);

    float attackTime = 1.0f;
    float releaseTime = 10.0f;
    bool dbOutput = false;
    bool powerMapping = false;
    bool scaling = true;
    SimpleLPF smoother;
    float attackStep = 0.0f;
    float releaseFactor = 0.0f;
    float sampleRate = 44100.0f;
    float samplePeriod = 1.0f / 44100.0f;
    float level = 0.0f;
    float scale = 1.0f;
};

// Finds where a recorded response starts against the stimulus that was
// played with it: a reference burst (1024 samples of silence, a step to the
// burst level for 2047 samples, silence again) goes out ahead of the
// stimulus, its rising edge in the response marks the onset, and the
// stimulus and response after the burst are cut into an aligned pair.
class StimCapAligner
{
public:
    static constexpr uint32_t kBurstLength = 4096;

    StimCapAligner();

    // Sizes both arrays for ten seconds; off the audio thread.
    void prepare (float sampleRate);
    // Rewinds for a new capture; no allocation.
    void restart (uint32_t collectLimit) noexcept;
    // Audio thread: one stimulus/response pair. False once full.
    bool feed (float stimulusSample, float responseSample) noexcept
    {
        if (count >= limit)
            return false;
        stimulus[count] = stimulusSample;
        response[count] = responseSample;
        ++count;
        return true;
    }
    bool done() const noexcept { return count >= limit; }
    uint32_t recorded() const noexcept { return count; }

    // Message thread, once the audio thread has finished feeding: fills
    // alignedStimulus and alignedResponse. False (outputs empty) when no
    // onset stands out of the leading silence.
    bool align();

    float sampleRate = 44100.0f;
    uint32_t capacity = 0;
    std::vector<float> stimulus, response;
    std::vector<float> alignedStimulus, alignedResponse;
    float peakToPeakRatio = 1.0f;
    bool invertedPolarity = false;
    int64_t onset = -1;
    std::array<float, kBurstLength> burst {};
    uint32_t leadCount = 0;

private:
    uint32_t count = 0;
    uint32_t limit = 0;
};

// Plays one stimulus segment after another (noise, a multitone, a sweep, a
// special waveform or a WAV file) for a set duration each and records the
// device's return as a plain sample sequence, oldest sample first, for the
// fit to compare the clone's output with.
//
// Tests 130 and 133 are synchronised: a reference burst goes out first, the
// stimulus and the return are recorded side by side, and the alignment cuts
// them into an aligned pair of reference and response. The alignment is
// heavy and runs on the message thread: once the audio thread has recorded
// the pair, analysisRequested() turns true and the component holds the
// stimulus (status 30) until serviceAnalysis() has aligned the pair and
// checked it; only then does it go on to the next segment, or repeat a
// capture that failed its check. A capture without synchronisation is
// checked on the audio thread as it completes.
//
// A WAV file segment plays once from the file's first sample as the capture
// starts, and the capture runs for the file's length plus the latency wait,
// so the device's whole answer is in the response.
//
// Use: construct, prepare(rate) (message thread), fill `segments`,
// beginTest() (message thread; loads a WAV file a segment names), then
// process() per audio block and serviceAnalysis() from the message-thread
// service. result() holds the last segment's capture once the state is 4.
class StimCap_Wave : public ITGStimCapComponent
{
public:
    static constexpr uint32_t kSynchronisedIds[2] = { 130, 133 };

    StimCap_Wave();

    bool prepare (double sampleRate) override;
    void reset() override;
    void arm() override;
    bool process (CloningBlock& block) override;
    bool renderStimulus (float* samples, uint32_t count) override;
    bool analyseResponse (const float* samples, uint32_t count) override;
    bool beginTest() override;
    int32_t getState() const override { return runState; }
    bool startTest (uint32_t testId) override;

    // Message thread: when the audio thread asked for the alignment, runs it,
    // copies the aligned pair into the result, checks it and lets the audio
    // thread go on. True when it ran.
    bool serviceAnalysis();
    bool analysisRequested() const noexcept { return analysisRequest.load (std::memory_order_acquire); }

    const StimCapWaveData& result() const noexcept { return wave; }
    const StimCapAligner& aligner() const noexcept { return align; }
    bool synchronisedSegment() const noexcept { return synchronised; }

    std::vector<StimCapWaveSegment> segments;
    float captureGain = 1.0f;
    float outputGain = 1.0f;
    float referenceGain = 1.0f;

private:
    enum : int32_t
    {
        stateAwaitingAnalysis = 5
    };
    enum : int32_t
    {
        outcomeNone = 0,
        outcomeAccepted = 1,
        outcomeRepeat = 2
    };

    void configure (StimCapWaveSegment& segment, bool loadFiles);
    void changeSegment (size_t index, bool loadFiles);
    uint32_t captureLengthOf (const StimCapWaveSegment& segment) const noexcept;
    void restartSynchronised() noexcept;
    // Takes the capture into the result and checks it; true when accepted.
    bool storeAndCheck() noexcept;
    // The accepted capture moves on: next segment (state 2) or state 4.
    void advance() noexcept;
    void repeatCapture() noexcept;
    void copyRingToResponse() noexcept;

    StimCapWaveData wave;
    Oscillator<float> oscillator;
    PeakDetector peakDetector;
    std::vector<float> ring;
    uint32_t captureCount = 0;
    uint32_t captureLength = 44100;
    float sampleRateCopy = 44100.0f;
    StimCapWaveSegment current;
    uint32_t segmentNumber = 0;
    uint64_t segmentCount = 0;
    std::atomic<bool> analysisRequest { false };
    std::atomic<int32_t> analysisOutcome { outcomeNone };
    uint32_t settleCount = 0;
    uint32_t settleTarget = 0;
    uint32_t latencyCount = 0;
    uint32_t latencyTarget = 0;
    float sampleRate = 44100.0f;
    int32_t runState = stimCapStateIdle;
    StimCapAligner align;
    bool synchronised = false;
    bool burstDone = false;
    bool alignerDone = false;
    uint32_t burstIndex = 0;
    uint32_t failedChecks = 0;
};
} // namespace kvtTG
