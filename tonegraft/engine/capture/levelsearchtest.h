#pragma once

#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/oscillators/oscillator.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// One planned search of the level test.
struct StimCapLevelEntry
{
    float level = -1.0f;       // dB of the sine played
    float amplitude = 0.0f;    // set at the entry's start
    float frequency = 1000.0f; // Hz; 0 or below keeps the oscillator's
    float rmsTarget = 0.707f;  // target mode: stop once a window's RMS reaches it
    float upperBound = 0.707f; // bounded mode: stop once a peak leaves the bounds
    float lowerBound = -0.707f;
    float snappedFrequency = 200.0f;  // set at the start to a 4096-point bin
    uint32_t mode = 1;  // 1 bounded, 0 target
    uint32_t reserved = 0;
    uint32_t testId = 0;
    uint32_t bin = 1;
    uint32_t reserved2 = 0;
};

// Plays a steady sine into the device and searches the digital gain that
// brings the return to a target: the return is read in windows of 512
// samples, each multiplied by a trial gain that starts at -40 dB and rises by
// 0.125 dB per window, until a window's peaks leave the bounds (bounded mode)
// or its RMS reaches the target (target mode). The last accepted gain is the
// result. A device that never gets there (silent, or far too quiet) ends the
// search at +40 dB with the gain reached and quality 4, rather than running
// until the engine stops it.
//
// Use: construct, prepare(rate), fill `plan` (message thread), beginTest(),
// then process() per audio block, or analyseResponse() offline; result()
// holds the level record once the state is 4 (status 31).
class StimCap_Level : public ITGStimCapComponent
{
public:
    static constexpr uint32_t kWindow = 512;
    static constexpr float kGainStepDb = 0.125f;
    static constexpr float kStartGainDb = -40.0f;
    static constexpr float kGainCeilingDb = 40.0f;

    StimCap_Level() = default;

    bool prepare (double sampleRate) override;
    void reset() override;
    void arm() override;
    bool process (CloningBlock& block) override;
    bool renderStimulus (float* samples, uint32_t count) override;
    bool analyseResponse (const float* samples, uint32_t count) override;
    bool beginTest() override;
    int32_t getState() const override { return runState; }
    bool startTest (uint32_t testId) override;

    const StimCapLevelData& result() const noexcept { return levels; }
    float currentGainDb() const noexcept { return gainDb; }

    std::vector<StimCapLevelEntry> plan;

private:
    void startEntry (size_t index, uint32_t settle) noexcept;
    void startSearch (uint32_t settle) noexcept;
    // Judges the full window; true when the entry is done.
    bool judgeWindow() noexcept;
    // The next entry, or state 4 after the last. True when an entry started.
    bool nextEntry() noexcept;

    StimCapLevelData levels;
    Oscillator<float> oscillator;
    std::array<float, kWindow> window {};
    uint32_t windowCount = 0;
    float gain = 1.0f;
    StimCapLevelEntry entry;
    uint32_t entryNumber = 0;
    uint64_t entryCount = 0;
    uint32_t settleCount = 0;
    uint32_t settleTarget = 0;
    uint32_t latencyCount = 0;
    uint32_t latencyTarget = 0;
    float sampleRate = 44100.0f;
    float gainDb = kStartGainDb;
    int32_t runState = stimCapStateIdle;
};
} // namespace kvtTG
