#pragma once

#include "models/effects/core/fxchannelpaircore.h"
#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"

#include <type_traits>

// The warp delay: the input is recorded into 5.2 s and played back by a
// head whose distance behind the newest sample grows by twice its speed per
// sample. Speed 0 keeps the distance (a fixed delay), 0.5 holds the head
// still in the recording, 1 plays it backwards; at the span (twice the
// delay time) the head jumps back to 50 ms while a second head crossfades
// the jump. Feedback re-records the heads' output while the head moves.
// With the warp back at 0 the head keeps its distance until the delayed
// signal meets the live one, then snaps to zero delay.
//
// "fDelay" (ms, used within 20 .. 2600 so the span fits the recording;
// glides over 0.425 s), "fFeedback" (used within 0 .. 1), "fMix" (0 .. 1
// through the mix curve), "fWarp" (speed target, used within 0 .. 1),
// "iSync", "iSyncIndex", "fTempo" (a synced delay within 200 .. 2400 ms)
// and "iTails" (accepted, no effect). Feedback and mix glide over 0.125 s.

struct WarpDelaySettings
{
    FxSmootherCoeffs<float> coeffs;      // 0.125 s: feedback and mix
    FxSmootherCoeffs<float> delayCoeffs; // 0.425 s: delay
    FxCrossfaderSettings<float> mixer;
    FxTrackedValue<float> sampleRate;
    FxSmoothedValue<float> delay;
    FxSmoothedValue<float> feedback;
    FxSmoothedValue<float> mix;
    FxTrackedValue<float> warp;

    WarpDelaySettings() noexcept;

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, delay, feedback, mix, warp); }
};

struct WarpDelayChannel
{
    float lastOutput = 0.0f;
    float readDelay = 0.0f;
    float lastInput = 0.0f;
    float fade = 0.0f;
    float speed = 0.0f;
    FxDelayLine<float> line;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    float fadeLength = 0.0f;
    float fadeRate = 0.0f;
    float sampleRate = 0.0f;
    float maxDelay = 0.0f;
    float targetSpan = 0.0f;
    float span = 0.0f;
    float feedback = 0.0f;
    float warp = 0.0f;
    float targetWeight = 0.0f;
    float speedWeight = 0.0f;
    float creepStep = 0.0f;
    float fullFadeLength = 0.0f; // 50 ms
    FxCrossfader<float> mixer;

    static constexpr float kLineSeconds = 5.2f;
    static constexpr float kMinDelayMs = 20.0f;
    static constexpr float kMaxDelayMs = 2600.0f;
    // The per-sample glide weight of the speed at 44.1 kHz.
    static constexpr float kSpeedWeightAt44k = 0.91783124f;

    static size_t lineLength (float fs) noexcept;
    static float usableDelayMs (float ms) noexcept;
    // The speed's per-sample glide weight at `fs`: the same glide time at
    // every rate.
    static float speedWeightFor (float fs) noexcept;

    void reserve (float fs);
    void update (WarpDelaySettings& s, unsigned controlInterval) noexcept;
    float process (float x) noexcept;
    void resetSignal() noexcept;

private:
    float readAt (float distance) const noexcept;
    void setSpan (float samples) noexcept;
    void setMix (WarpDelaySettings& s) noexcept;
};

template <typename T>
class ZEPH_WarpDelay final : public FxChannelPairCore<T, WarpDelayChannel, WarpDelaySettings>
{
    static_assert (std::is_same_v<T, float>, "the warp delay core runs in float");

public:
    ZEPH_WarpDelay();

    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

private:
    using Base = FxChannelPairCore<T, WarpDelayChannel, WarpDelaySettings>;
    using Base::channels;
    using Base::forBoth;
    using Base::settings;
    using Base::sync;
};

extern template class ZEPH_WarpDelay<float>;

template <typename T>
using warpDelayZEPH_circuit = FxCoreCircuit<ZEPH_WarpDelay<float>, T>;
