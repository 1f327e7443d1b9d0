#pragma once

#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/oscillators/oscillator.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// Finds how long the signal takes through the device under test and the
// audio interface. After five seconds of silence three tones play together
// and the return is analysed window by window until all three stand clearly
// out of the spectrum; the samples played until then are the latency. Tones
// not found within five seconds are retuned (twice, to 1.414 and 2.828 times
// their frequencies); after the third search the test ends in a lost signal
// (status 33).
//
// The latency comes in steps of whole analysis windows (a detection at the
// end of the k-th window reports k * windowSize() + 1 samples), so it never
// falls short of the device's delay; every later test waits for it.
//
// The window is 1024 samples at 44.1 and 48 kHz and grows with the rate
// (2048 at 88.2 and 96 kHz, 4096 at 192 kHz), so bins stay about as narrow
// in Hz at every rate and the three tones keep clear of each other's
// neighbourhoods.
//
// Use: construct, prepare(rate) off the audio thread, beginTest() (message
// thread) to tune the tones, then process() once per audio block. The tones
// start at their level: the detection relies on their onset, so they are not
// faded in.
class StimCap_Latency : public ITGStimCapComponent
{
public:
    static constexpr int kTones = 3;
    static constexpr float kToneLevelDb = -9.5424f;  // a third of full scale each
    static constexpr std::array<float, kTones> kTargetHz { 200.0f, 500.0f, 1350.0f };

    StimCap_Latency() = default;

    bool prepare (double sampleRate) override;
    void reset() override;
    void arm() override;
    bool process (CloningBlock& block) override;
    bool renderStimulus (float*, uint32_t) override { return false; }
    bool analyseResponse (const float*, uint32_t) override { return false; }
    bool beginTest() override;
    int32_t getState() const override { return runState; }
    bool startTest (uint32_t) override { return true; }

    // Stored with the configuration, not used by the search.
    void configure (float levelDb, float frequency, uint32_t testId) noexcept;

    // The result sub-record as the capture unit files it.
    const StimCapLatencyData& result() const noexcept { return latency; }

    // Analysis window for a rate: 1024 up to 48 kHz, then the power of two
    // nearest above 1024 * rate / 48000.
    static uint32_t windowSizeFor (double sampleRate) noexcept;
    uint32_t windowSize() const noexcept { return windowN; }
    uint32_t toneBin (int tone) const noexcept { return bins[size_t (tone)]; }
    float toneFrequency (int tone) const noexcept { return snapped[size_t (tone)]; }
    uint32_t attempt() const noexcept { return retryCount; }

private:
    void tuneTone (int tone, float targetHz) noexcept;
    void restartSearch() noexcept;
    bool detected() noexcept;

    StimCapLatencyData latency;
    std::array<Oscillator<float>, kTones> tones;
    std::array<Oscillator<float>*, kTones> tonePointers {};
    std::array<float, kTones> baseFrequencies { kTargetHz };
    StimCapAnalyser analyser;

    float configuredLevel = -1.0f;
    float configuredFrequency = 1000.0f;
    uint32_t testId = 0;
    std::array<float, kTones> targets { kTargetHz };
    std::array<float, kTones> snapped {};
    std::array<uint32_t, kTones> bins { 1, 1, 1 };

    std::vector<float> powerDb;  // per bin, 20 log10 of the power
    std::vector<float> power;    // per bin

    int32_t runState = stimCapStateIdle;
    uint32_t silenceCount = 0;
    uint32_t silenceTarget = 0;
    uint32_t searchCount = 0;
    uint32_t searchBudget = 0;
    uint32_t windowCount = 0;
    uint32_t windowN = 1024;
    uint32_t playedSamples = 0;
    float sampleRate = 44100.0f;
};
} // namespace kvtTG
