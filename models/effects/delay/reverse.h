#pragma once

#include "models/effects/core/fxchannelpaircore.h"
#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxint16delayline.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The reverse delay: the input is recorded and played back backwards in
// segments of twice the delay time, each segment end crossfaded into the
// next by a second head; the reversed signal feeds an echo of the delay
// time, is band-limited and mixed with the dry input through an
// equal-power law on the mix curve.
//
// "fDelay" (ms, used within 20 .. 5000: the recorder holds 10 s; glides
// over 0.425 s), "fFeedback" (echo gain, used within 0 .. 1), "fMix" (0 ..
// 1 through the mix curve), "fLowCut" and "fHighCut" (Hz, glide over
// 0.125 s), "iSync", "iSyncIndex", "fTempo" (a synced delay within 0 ..
// 4000 ms) and "iTails" (accepted, no effect).

struct ReverseSettings
{
    FxSmootherCoeffs<float> coeffs;      // 0.125 s: low and high cut
    FxSmootherCoeffs<float> delayCoeffs; // 0.425 s: delay
    FxCrossfaderSettings<float> mixer;
    FxBiquadSettings<float> lowCut;
    FxBiquadSettings<float> highCut;
    FxTrackedValue<float> sampleRate;
    FxSmoothedValue<float> delayMs;
    FxTrackedValue<float> feedback;
    FxSmoothedValue<float> lowCutHz;
    FxSmoothedValue<float> highCutHz;
    FxTrackedValue<float> mix;

    ReverseSettings() noexcept;

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, delayMs, feedback, lowCutHz, highCutHz, mix); }
};

// One input channel. Only the left lane of the recorder pair carries
// signal (each channel is fed the pair (x, x) and plays its left output),
// so the channel keeps one recorder, one echo line and one filter pair.
struct ReverseChannel
{
    float position = 0.0f; // read delay of the main head, in samples
    float fade = 0.0f;     // weight of the second head
    FxInt16DelayLine recorder;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    FxInt16CrossfadeDelayLine echo;
    FxBiquad<float> lowCut, highCut;
    FxCrossfader<float> mixer;
    float feedback = 0.0f;
    float fadeLength = 0.0f;
    float fadeRate = 0.0f;
    float maxSecondHead = 0.0f;
    float segmentLength = 0.0f;
    size_t echoDelay = 0;

    static constexpr float kRecorderSeconds = 10.01f;
    static constexpr float kEchoSeconds = 5.01f;
    static constexpr float kEchoFadeSeconds = 0.2f;
    static constexpr float kMinDelayMs = 20.0f;
    static constexpr float kMaxDelayMs = 5000.0f;

    static size_t recorderLength (float fs) noexcept;
    static size_t echoLength (float fs) noexcept;

    // The delay a setting gives: within what the lines hold.
    static float usableDelayMs (float ms) noexcept;

    // Room in both lines for `fs`, off the audio thread.
    void reserve (float fs);

    void update (ReverseSettings& s, unsigned controlInterval) noexcept;

    float process (float x) noexcept;

    // Clears every signal memory and keeps every setting.
    void resetSignal() noexcept;

private:
    void setSegment (float delayMs, float fs) noexcept;
    void setMix (ReverseSettings& s) noexcept;
};

template <typename T>
class ZEPH_Reverse final : public FxChannelPairCore<T, ReverseChannel, ReverseSettings>
{
    static_assert (std::is_same_v<T, float>, "the reverse core runs in float");

public:
    ZEPH_Reverse();

    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

private:
    using Base = FxChannelPairCore<T, ReverseChannel, ReverseSettings>;
    using Base::channels;
    using Base::forBoth;
    using Base::settings;
    using Base::sync;
};

extern template class ZEPH_Reverse<float>;

template <typename T>
using reverseZEPH_circuit = FxCoreCircuit<ZEPH_Reverse<float>, T>;
