#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>

// The signal engine of the tape echo: one mono tape loop recorded from both
// inputs through a record level, a 6 kHz record bell and the feedback; read
// back at a delay that four slow oscillators bend (wow and flutter);
// saturated through the tape's transfer curve at an oversampled rate;
// coloured by nine playback bells; given optional hiss; then filtered once
// for the output and once more, through a short comb, for the feedback. One
// knob, the head tilt, moves most of these filters together. Float only.

// What the model writes and the engine applies at control ticks.
struct TapeDelaySettings
{
    FxSmootherCoeffs<float> recordCoeffs; // 0.125 s
    FxSmootherCoeffs<float> delayCoeffs;  // 0.425 s
    FxCrossfaderSettings<float> mixer;

    // The head-tilt filters' records.
    FxOnePoleSettings<float> tapeLowpass;
    FxExpLowpassSettings<float> softLowpass;
    FxBiquadSettings<float> feedbackBell;
    FxOnePoleSettings<float> feedbackLowpass;
    FxOnePoleSettings<float> outputLowpass;
    FxBiquadSettings<float> recordBell;
    FxOnePoleSettings<float> feedbackHighpass;
    std::array<FxBiquadSettings<float>, 9> playbackBells; // 1 to 9

    FxTrackedValue<float> sampleRate;
    FxSmoothedValue<float> delayMs;
    FxTrackedValue<float> feedback;
    FxSmoothedValue<float> recordLevel;
    FxTrackedValue<float> mix;
    FxTrackedValue<float> headTilt;
    FxTrackedValue<float> wow;
    FxTrackedValue<bool> hiss;

    // The change test of a control tick, the sample rate first.
    bool hasChanges() noexcept
    {
        return fxRecordChanged (sampleRate, delayMs, feedback, recordLevel, mix, headTilt, wow, hiss);
    }
};

class TapeDelayEngine
{
public:
    // The tape holds 2.96 s at every rate.
    static constexpr float kTapeSeconds = 2.96f;
    static constexpr std::size_t kCombLength = 240;
    // The wow depth in samples per unit of "fWow" at 44.1 kHz; the same
    // swing in time at every rate.
    static constexpr float kWowSamplesAt44k = 339.68f;
    // The oscillators' K (k = 2 sin (K / fs), so each runs at K / pi Hz) and
    // their weights in the read position.
    static constexpr std::array<float, 4> kWowK { 7.853982f, 16.33628f, 23.404865f, 30.47345f };
    static constexpr std::array<float, 4> kWowWeights { 0.063f, 0.025f, 0.01995f, 0.01778f };

    TapeDelayEngine();

    // The tape line's length at `fs`.
    static std::size_t tapeLength (float fs) noexcept;
    // Room for the tape at `fs`, taken off the audio thread, so the rebuild
    // at the next control tick does not allocate.
    void reserve (float fs);

    void updateSettings (TapeDelaySettings& s, std::size_t controlInterval) noexcept;
    std::pair<float, float> processSample (float left, float right) noexcept;
    // The source's coefficients, gains and tables kept, every state cleared.
    void resetFrom (const TapeDelayEngine& source);

    // Read-outs for tests and the model's tail.
    float getRecordGain() const noexcept { return recordGain; }
    float getFeedbackGain() const noexcept { return feedbackGain; }
    float getWowDepth() const noexcept { return wowDepth; }
    float getCombAmount() const noexcept { return combAmount; }
    float getBaseDelay() const noexcept { return baseDelay; }
    float getDryGain() const noexcept { return dryGain; }
    float getWetGain() const noexcept { return wetGain; }
    float getHissLevel() const noexcept { return hissLevel; }
    float getInternalRate() const noexcept { return internalRate; }
    float getReadDelay() const noexcept { return readDelay; }
    std::size_t getTapeLength() const noexcept { return tape.size(); }
    const float* getTapeData() const noexcept { return tape.buffer.data(); }
    const FxResampler<float>& getResampler() const noexcept { return resampler; }
    const FxShaperTable<float>& getShaper() const noexcept { return shaper; }
    const FxBiquad<float>& getBell (std::size_t i) const noexcept { return bells[i]; } // 0 record, 1 feedback, 2.. playback
    const FxOnePoleFilter<float>& getFeedbackHighpass() const noexcept { return feedbackHighpass; }
    const FxOnePoleFilter<float>& getTapeLowpass() const noexcept { return tapeLowpass; }
    const FxOnePoleFilter<float>& getOutputLowpass() const noexcept { return outputLowpass; }
    const FxOnePoleFilter<float>& getFeedbackLowpass() const noexcept { return feedbackLowpass; }
    const FxOnePoleFilter<float>& getHissHighShelf() const noexcept { return hissHighShelf; }
    const FxExpLowpass<float>& getSoftLowpass() const noexcept { return softLowpass; }
    const FxExpLowpass<float>& getInputLowpass() const noexcept { return inputLowpass[0]; }
    std::mt19937& getRandom() noexcept { return random; }

private:
    struct WowOscillator
    {
        float s = 1.0f, c = 0.0f, k = 0.0f;
    };

    void rebuild (TapeDelaySettings& s) noexcept;
    void applyHeadTilt (TapeDelaySettings& s) noexcept;
    void applyMix (TapeDelaySettings& s) noexcept;
    void clearStates() noexcept;
    float corner (float hz) const noexcept;
    float saturate (float p) noexcept;

    float recordGain = 0.0f;
    float feedbackGain = 0.0f;
    float feedbackSample = 0.0f;
    float wowDepth = 0.0f;
    float combAmount = 0.0f;
    std::array<float, kCombLength> comb {};
    std::size_t combPosition = 0;
    FxDelayLine<float> tape;
    float baseDelay = 0.0f;
    float readDelay = 0.0f;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    FxCrossfader<float> mixer;
    FxResampler<float> resampler;
    FxShaperTable<float> shaper;
    FxExpLowpass<float> inputLowpass[2];
    FxOnePoleFilter<float> dcBlocker[2];
    // Record bell, feedback bell, playback bells 1 to 9.
    std::array<FxBiquad<float>, 11> bells;
    std::mt19937 random;
    FxOnePoleFilter<float> hissHighShelf, hissLowShelf;
    float hissLevel = 0.0f;
    FxOnePoleFilter<float> tapeHighpass, tapeLowpass, outputHighpass;
    FxExpLowpass<float> softLowpass;
    FxOnePoleFilter<float> outputLowpass, feedbackHighpass, feedbackLowpass;
    std::array<WowOscillator, 4> wowOscillators {};

    float sampleRate = 0.0f;
    float internalRate = 0.0f;
};
