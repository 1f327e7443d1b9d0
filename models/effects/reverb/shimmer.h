#pragma once

#include "models/effects/core/fxchannelpaircore.h"
#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxdynamicsdetector.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/dynamics/swellengine.h"
#include "models/effects/reverb/nimboreverbengine.h"

#include <cstdint>
#include <type_traits>

// The shimmer reverb: the input is pre-delayed, swelled in after each note
// onset, band-limited, shifted by one or two octaves and reverberated fully
// wet; the reverb's pair is equalised, limited, narrowed or widened and mixed
// with the dry input. The shimmer comes from reverberating the shifted copy,
// not from feedback.
//
// "fDelay" (ms, used within 0 .. 4499: the line holds 4.5 s), "fReverbTime"
// (0 .. 1: reverb time 0.4 + 0.6 x, used within 0 .. 1), "fMix" (0 .. 1:
// dry 1 - m^2, wet 2m - m^2), "fTone" (0 .. 1: a 6x peak at 100 + 7900 t^2
// Hz with a highpass at half that), "fWidth" (0 mono .. 1 as is .. 2),
// "fHighCut" (Hz, the reverb's colour), "iInterval" (truncated into a byte:
// 0 two octaves down, 1 one down, 2 one up, any other two up), "iSync",
// "iSyncIndex", "fTempo" (a synced pre-delay within 0 .. 4000 ms) and
// "iTails" (accepted, no effect). The four continuous controls glide over
// 0.125 s.

// The user-level settings of one channel.
struct ShimmerSettings
{
    FxSmootherCoeffs<float> coeffs;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint8_t> interval;
    FxTrackedValue<float> delayMs;
    FxTrackedValue<float> reverbTime;
    FxSmoothedValue<float> mix;
    FxSmoothedValue<float> tone;
    FxSmoothedValue<float> width;
    FxSmoothedValue<float> highCut;

    ShimmerSettings() noexcept;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, reverbTime, interval, delayMs, tone, width, highCut, mix);
    }
};

// One input channel through the whole chain, with the settings records of
// its blocks.
struct ShimmerChannel
{
    FxPitchShifter<float> shifter;
    FxPitchShifterSettings<float> pitch;
    SwellEngine<float> swell;
    SwellSettings<float> swellSettings;
    NimboReverbEngine<float> reverb;
    NimboReverbControls<float> reverbControls;
    FxCrossfadeDelayLine<float> preDelay;
    FxBiquad<float> toneBoostL, toneBoostR;
    FxBiquad<float> toneCutL, toneCutR;
    FxBiquad<float> shiftLowpass;
    FxBiquad<float> rumbleCut;
    FxBiquadSettings<float> toneBoost, toneCut, shiftLowpassSettings;
    FxDynamicsDetector<float> limiterL, limiterR;
    float dryGain = 1.0f;
    float wetGain = 0.0f;
    float widthCoef = 0.0f;
    float delaySamples = 1.0f;

    static constexpr float kMaxPreDelaySeconds = 4.5f;
    static constexpr float kMaxFreeDelayMs = 4499.0f;
    static constexpr float kShifterMinFrequency = 10.0f;

    // Room in every line for rates up to maxRate, off the audio thread.
    void reserve (float maxRate);

    void update (ShimmerSettings& s, unsigned controlInterval) noexcept;

    // The pair (x, x) in; the left output is the channel's.
    float process (float x) noexcept;

    // Clears every signal memory and keeps every setting.
    void resetSignal() noexcept;
};

template <typename T>
class ZEPH_Shimmer final : public FxChannelPairCore<T, ShimmerChannel, ShimmerSettings>
{
    static_assert (std::is_same_v<T, float>, "the shimmer core runs in float");

public:
    ZEPH_Shimmer();

    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

private:
    using Base = FxChannelPairCore<T, ShimmerChannel, ShimmerSettings>;
    using Base::channels;
    using Base::forBoth;
    using Base::settings;
    using Base::sync;
    float reserveRateFor (float fs) const noexcept override;
};

extern template class ZEPH_Shimmer<float>;

template <typename T>
using shimmerZEPH_circuit = FxCoreCircuit<ZEPH_Shimmer<float>, T>;
