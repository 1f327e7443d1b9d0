#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/detunevoiceengine.h"

#include <cstdint>

// The detune: two voices a few cents either side of the input (voice 1 from
// the left input, voice 2 from the right), each delayed by its own time and
// band-limited, spread by a width control and mixed with the dry signal.
struct DetuneSettings
{
    DetuneEngineSettings engine;
    FxCrossfaderSettings<float> mix;
    FxSmootherCoeffs<float> coeffs; // 0.125 s
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<float> detune1, detune2;
    FxSmoothedValue<float> mixValue;
    FxTrackedValue<float> delay1, delay2; // ms
    FxSmoothedValue<float> lowCut, highCut, level, width;
    FxTrackedValue<uint8_t> voices;

    bool hasChanges() noexcept
    {
        return fxRecordChanged (sampleRate, detune1, detune2, mixValue, delay1, delay2, lowCut, highCut, level, width,
                                voices);
    }
};

struct DetuneChannel
{
    DetuneEngine engine;
    float dryGain = 1.0f, wetGain = 0.0f;
    FxCrossfadeDelayLine<float> dryLeft, dryRight;
    float outputGain = 1.0f;
    uint64_t dryDelay = 1;

    // Room for every buffer at rate fs (off the audio thread).
    void reserve (float fs);
    void update (DetuneSettings& s, unsigned controlInterval) noexcept;
    void clear() noexcept;
    void process (float& left, float& right) noexcept;

    // The voice's read delay for a delay time at a rate: whole milliseconds,
    // less the shifter's own 17 ms, at least 1 sample.
    static uint64_t readDelayFor (float ms, float fs) noexcept;
    // trunc (0.017 fs): what the voices already lag by.
    static uint64_t latencyAllowance (float fs) noexcept;
    // 10^(3.3 level - 3), the level within 0 .. 1.
    static float outputGainFor (float level) noexcept;
    // 1.0594631^(knob - 0.5) - 1, the knob within 0 .. 1: +-50 cents.
    static float speedFor (float knob) noexcept;

private:
    void applyDelays (DetuneSettings& s) noexcept;
};

template <typename T>
class ZEPH_Detune;

template <>
class ZEPH_Detune<float> final : public DigitalFXCore<float>
{
public:
    ZEPH_Detune();

    void prepare (float newSampleRate) override;
    void reset() override;
    void processMono (float& sample) override;
    void processStereo (float& left, float& right) override;
    void setParameter (const juce::String& name, float value) override;

    const DetuneChannel& getChannel() const noexcept { return channel; }
    const DetuneSettings& getSettings() const noexcept { return settings; }

private:
    void controlStep() noexcept;

    DetuneChannel channel;
    DetuneSettings settings;
};

// "In" to "Out" through the float core in both precisions.
template <typename T>
using DetuneZEPH_circuit = FxCoreCircuit<ZEPH_Detune<float>, T>;
