#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsmoothing.h"

// Two pitch-shifted voices of the input, an octave and two octaves up (or,
// with `up` false, down), each with its own smoothed level, their sum blended
// with the dry input by an equal-power mix:
//
//     out = (a levelA + b levelB) sin (mix pi / 2) + x cos (mix pi / 2).
//
// The levels and the mix glide over 0.125 s of control ticks and are used as
// they come (no clamp). A new sample rate rebuilds both voices empty, lets
// every glide land on its target and rebuilds the glide coefficients for
// the new rate. Owners call reserve off the audio thread for the highest
// rate they will run at, so the rebuild never allocates.
template <typename T>
struct OctaveUpLevelStage
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> gain;
};

template <typename T>
struct OctaveUpSettings
{
    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxSmoothedValue<T> levelA { T (0.5), T (0.5), true, 0, T (0) };
    FxSmoothedValue<T> levelB { T (0.5), T (0.5), true, 0, T (0) };
    FxSmoothedValue<T> mix { T (0.5), T (0.5), true, 0, T (0) };
    FxTrackedValue<bool> up { false, false, true };
    FxCrossfaderSettings<T> mixer;
    OctaveUpLevelStage<T> levelStageA { { T (0), T (0), true }, { T (1), T (0), true } };
    OctaveUpLevelStage<T> levelStageB { { T (0), T (0), true }, { T (1), T (0), true } };
    FxPitchShifterSettings<T> voiceASettings;
    FxPitchShifterSettings<T> voiceBSettings;
    FxSmootherCoeffs<T> coeffs;

    OctaveUpSettings() noexcept
    {
        mixer.mixLaw = { uint8_t (FxMixEqualPower), uint8_t (0), true };
        mixer.mix = { T (0.5), T (0), true };
        mixer.sampleRate = { T (0), T (0), true };
    }

    // The change test of a control tick: the rate, the three glides, then
    // the direction; the first pending entry ends it.
    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, levelA, levelB, mix, up); }
};

template <typename T>
struct OctaveUpEngine
{
    FxPitchShifter<T> voiceA;
    FxPitchShifter<T> voiceB;
    T gainA = T (0);
    T gainB = T (0);
    T dryGain = T (1);
    T wetGain = T (0);

    // The lowest fundamental the voices track.
    static constexpr T kMinFrequency = T (60);

    // The pitch ratios of the two voices.
    static T ratioA (bool up) noexcept { return up ? T (2) : T (0.5); }
    static T ratioB (bool up) noexcept { return up ? T (4) : T (0.25); }

    // Room for a rebuild at any rate up to maxRate; off the audio thread.
    void reserve (T maxRate)
    {
        voiceA.reserve (maxRate, kMinFrequency);
        voiceB.reserve (maxRate, kMinFrequency);
    }

    void update (OctaveUpSettings<T>& s, unsigned controlInterval) noexcept;

    // Both voices are configured alike but for the ratio, so they share
    // voice A's front end (the same samples voice B's own would make).
    T process (T x) noexcept
    {
        if (voiceA.signalLine.size() == 0)
            return x * dryGain;
        const auto front = voiceA.frontEnd (x);
        const T a = voiceA.processFrom (front);
        const T b = voiceB.processFrom (front);
        return (a * gainA + b * gainB) * wetGain + x * dryGain;
    }

    // Clears both voices' buffers and state; settings and gains stay.
    void reset() noexcept
    {
        voiceA.resetFrom (voiceA);
        voiceB.resetFrom (voiceB);
    }

private:
    static void rebuildVoice (FxPitchShifter<T>& voice, FxPitchShifterSettings<T>& vs, T fs, T ratio) noexcept;
    void applyMix (OctaveUpSettings<T>& s) noexcept;
};

extern template struct OctaveUpEngine<float>;
extern template struct OctaveUpEngine<double>;
