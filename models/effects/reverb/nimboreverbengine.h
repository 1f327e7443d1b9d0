#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/reverb/nimboearly.h"
#include "models/effects/reverb/nimbolate.h"

#include <cstdint>

// The stereo reverb of the NIMBO reverb model (and of the shimmer, which
// builds the same engine with its own controls): a short pre-delay feeds the
// late network, the early reflections read the input lines, early and late
// sound are blended, low-passed by a one-pole tone filter and mixed with the
// dry input. One of eight room models sets all of it; the user's time, size,
// colour and mix replace four of the room's fifteen values.
//
// The user owns a NimboReverbControls record, writes the values and their
// flags, and hands it to updateSettings on control ticks where
// NimboReverbControls::checkChanged reports a change. A new room or rate
// rebuilds (and silences) the engine; the other values move the running
// engine without cutting the tail. Every line is sized in reserve() for the
// highest rate the engine will meet, so neither ever allocates.

struct NimboRoomModel
{
    float offsetMs;        // added to every early tap and to the late pre-delay
    float toneFrequency;   // Hz (replaced by the colour)
    float outputMix;       // 0 dry .. 1 reverb (replaced by the mix)
    uint8_t pattern;       // early-reflection pattern
    float spread;          // early pattern spread
    float earlyLateBlend;  // 0 early only .. 1 late only
    float lateDelayMs;     // late pre-delay, plus offsetMs
    float size;            // late network size (replaced by the size)
    float allpassGain;     // scales the late stage gains
    float lateOutputBlend; // 0 mid taps .. 1 branch ends
    float decay;           // late decay (replaced by the time)
    float lowDecay;        // 0.5 neutral
    float lowFrequency;    // Hz
    float highDecay;       // 0.5 neutral
    float highFrequency;   // Hz
};

inline constexpr uint8_t kNimboRoomModelCount = 8;
extern const NimboRoomModel nimboRoomModels[kNimboRoomModelCount];

// The room of an index; one outside the table takes room 0.
const NimboRoomModel& nimboRoomModel (uint8_t index) noexcept;

template <typename T>
struct NimboReverbSettings
{
    FxSmootherCoeffs<T> coefficients {};
    NimboEarlyTapSettings<T> earlySettings;
    FxCrossfaderSettings<T> blendSettings;
    NimboLateSettings<T> lateSettings;
    FxOnePoleSettings<T> toneSettings;
    FxCrossfaderSettings<T> outputSettings;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> offsetMs;
    FxTrackedValue<uint8_t> pattern;
    FxTrackedValue<T> spread;
    FxTrackedValue<T> earlyLateBlend;
    FxSmoothedValue<T> lateDelayMs;
    FxSmoothedValue<T> size;
    FxTrackedValue<T> allpassGain;
    FxTrackedValue<T> lateOutputBlend;
    FxTrackedValue<T> decay;
    FxTrackedValue<T> lowDecay;
    FxTrackedValue<T> lowFrequency;
    FxTrackedValue<T> highDecay;
    FxTrackedValue<T> highFrequency;
    FxTrackedValue<T> toneFrequency;
    FxTrackedValue<T> outputMix;

    NimboReverbSettings() noexcept;

    // The fields of a room at a rate, every one flagged.
    void init (T fs, const NimboRoomModel& room) noexcept;

private:
    void resetSubSettings() noexcept;
};

template <typename T>
struct NimboReverbControls
{
    FxSmootherCoeffs<T> coefficients {};
    NimboReverbSettings<T> settings;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> roomModel;
    FxTrackedValue<T> time;
    FxSmoothedValue<T> size;
    FxSmoothedValue<T> colour; // Hz
    FxSmoothedValue<T> mix;

    // True when the engine needs an update: the first of rate, room, time,
    // size, colour and mix that differs from what the engine has.
    bool checkChanged() noexcept { return fxRecordChanged (sampleRate, roomModel, time, size, colour, mix); }
};

template <typename T>
class NimboReverbEngine
{
public:
    NimboEarlyTaps<T> early;
    FxCrossfader<T> earlyLateBlend; // dry: early, wet: late
    T lateDelay = T (0);            // samples
    NimboLateNetwork<T> late;
    FxCrossfader<T> outputMix; // dry: input, wet: reverb
    FxOnePoleFilter<T> toneL, toneR;

    // Memory for every line at rates up to maxRate (off the audio thread).
    void reserve (T maxRate);

    void updateSettings (NimboReverbControls<T>& controls, unsigned controlInterval) noexcept;
    void applySettings (NimboReverbSettings<T>& settings, unsigned controlInterval) noexcept;

    void processSample (T& left, T& right) noexcept
    {
        T pL = left, pR = right;
        if (std::abs (lateDelay) > T (1.1920929e-7))
        {
            pL = fxReadWhole (early.lineL, lateDelay);
            pR = fxReadWhole (early.lineR, lateDelay);
        }
        T eL, eR, lL, lR;
        early.process (left, right, eL, eR);
        late.process (pL, pR, lL, lR);
        const T mL = earlyLateBlend.dryGain * eL + earlyLateBlend.wetGain * lL;
        const T mR = earlyLateBlend.dryGain * eR + earlyLateBlend.wetGain * lR;
        left = outputMix.dryGain * left + outputMix.wetGain * toneL.process (mL);
        right = outputMix.dryGain * right + outputMix.wetGain * toneR.process (mR);
    }

    // The other's geometry and coefficients with cleared audio state;
    // resetFrom (*this) silences the engine and keeps every setting.
    void resetFrom (const NimboReverbEngine& other) noexcept;

private:
    // The rebuild of a room or rate change: everything that sounds to zero.
    void clear() noexcept;
};

extern template struct NimboReverbSettings<float>;
extern template struct NimboReverbSettings<double>;
extern template class NimboReverbEngine<float>;
extern template class NimboReverbEngine<double>;
