/*
 * Runs the fuzz as a per-sample path that reads gains and filter designs prepared beforehand.
 * setParameter only stores knob targets; applySettings turns them into coefficients, and
 * processSample uses those without looking at the settings. A sample passes the high-pass, sag,
 * drive and follower at the host rate, then a clamped feedback loop with three filters inside the
 * resampler's callback, and last the output gain. A channel needs applySettings before its first
 * sample, because its gains start at 0 and would mute it.
 */
#include "models/effects/drive/roundfuzz.h"

#include "circuits/framework/forceinline.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/roundfuzzdefaults.h"
#include "models/effects/drive/roundfuzzregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
// The loop's input scale (+15.5 dB, inverted); the float model holds it
// rounded.
template <typename T>
constexpr T kStageScale = T (-5.956621435290105);
// How much of the level follower joins the loop's input.
template <typename T>
constexpr T kFollowerWeight = T (0.65);
// The volume high-pass corner 139 v^2 + 1 Hz and the level 0.5 v^2.
template <typename T>
constexpr T kVolumeCornerSpan = T (139);
template <typename T>
constexpr T kVolumeLevel = T (0.5);
// The corner the volume high-pass starts at after a rate change.
template <typename T>
constexpr T kVolumeCornerStart = T (25.42);
} // namespace

template <typename T>
T RoundFuzzChannel<T>::driveGainOf (T c) noexcept
{
    // The weight blends two exponents rather than two gains, so equal steps of c are equal steps
    // in decibels. For c = 0.2 the exponent is 0.8 * 2.65 + 0.2 * 4.1 = 2.94, a gain of about 871
    // or 58.8 dB.
    return std::pow (T (10), (T (1) - c) * T (2.65) + c * T (4.1));
}

template <typename T>
void RoundFuzzChannel<T>::applySettings (RoundFuzzSettings<T>& s, unsigned controlInterval) noexcept
{
    const auto& curves = roundFuzzCurves();
    // A new rate has to be handled first: the glide coefficients and the stage design further down
    // read the applied rate and internalRate set here.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        // Where the converter has no banks for this rate the loop runs at
        // the host rate rather than falling silent.
        const T rate = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        internalRate = rate;

        // No glide across a rate change; both knobs are applied afresh.
        s.volume.snap();
        // The blocks below run only while a knob is flagged as moving, so without the flag the
        // snapped value would never reach the gains and filters of the new rate.
        s.volume.moving = true;
        s.fuzz.snap();
        s.fuzz.moving = true;

        fxConfigureResampler (resampler, fs, rate);

        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (98.7), T (0.12));
        fxConfigureOnePole (loopHighpass, rate, FxOnePoleHighpass, T (25.42));
        s.volumeHighpass.init (rate, FxOnePoleHighpass, kVolumeCornerStart<T>);
        volumeHighpass.configure (s.volumeHighpass);
        // The lowpass's design holds its corner below half of a low rate.
        fxConfigureOnePole (loopLowpass12k, rate, FxOnePoleLowpass, T (12200), T (0.32));
        sag.configure (fs);

        s.stageCorner.init (rate, T (1), T (1));
        stageLowpass.design (rate, T (1));
        s.attackMs.value = s.attackMs.applied = T (1);
        s.releaseMs.value = s.releaseMs.applied = T (10);
        levelFollower.design (fs, s.attackMs.applied, s.releaseMs.applied);
        biasShaper = fxStoredShaperTable<T> (FxWaveshaperKind::knee40);

        // An interval of 0 matches no real control interval, so the comparison below rebuilds the
        // glide coefficients for the new rate.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.volume.moving)
    {
        s.volume.tick (s.smootherCoeffs);
        const T v = std::clamp (s.volume.current, -ZEPH_Round_Fuzz<T>::kMaxVolume, ZEPH_Round_Fuzz<T>::kMaxVolume);
        // Squaring gives a negative volume the same result as a positive one. At v = 0.5, v2 is
        // 0.25, the output gain 0.125 and the high-pass corner 0.25 * 139 + 1 = 35.75 Hz.
        const T v2 = v * v;
        outputGain = kVolumeLevel<T> * v2;
        s.outputRate.value = s.outputRate.applied = s.sampleRate.applied;
        s.outputGain.value = s.outputGain.applied = outputGain;
        auto& corner = s.volumeHighpass.frequency;
        const T hz = v2 * kVolumeCornerSpan<T> + T (1);
        if (hz != corner.value || hz != corner.applied)
            corner.set (hz);
        volumeHighpass.update (s.volumeHighpass, controlInterval);
    }

    if (s.fuzz.moving)
    {
        s.fuzz.tick (s.smootherCoeffs);
        const T z = s.fuzz.current;
        driveGain = driveGainOf (curves.driveWeight.evaluate (z));
        // The loop runs inside the resampler, so its corner is designed for the internal rate, not
        // the host rate.
        stageLowpass.design (internalRate, curves.stageCorner.evaluate (z));
        s.stageCorner = stageLowpass.settings;
        // The one-pole lowpass is split in two: its input coefficient is folded into the scale
        // applied before upsampling, and its pole becomes the feedback factor of the clamped loop.
        // Both must come from the same design, or the loop's gain and corner no longer belong
        // together.
        inputScale = kStageScale<T> * stageLowpass.b0();
        stageFeedback = -stageLowpass.a1();
        stageBias = curves.stageBias.evaluate (z);
        shapedBias = biasShaper.evaluate (stageBias);
    }
}

template <typename T>
T RoundFuzzChannel<T>::processSample (T x) noexcept
{
    const T h = fxProcessSection (inputHighpass, x);
    const T d = sag.takeFrom (h) * inputScale * driveGain;
    // The scale is negative, so a positive input gives a negative d, while the follower's output
    // is never negative. With the follower settled at 1, d = -1 becomes -0.35 and d = 1 becomes
    // 1.65, which makes the two half-waves meet the clamp unevenly.
    const T s = d + kFollowerWeight<T> * levelFollower.process (d);
    // Fixed for the whole host sample, so it is worked out once and captured instead of being
    // recomputed for each oversampled step.
    const T offset = stageBias - shapedBias;
    const T y = resampler.processUnrolled (s, [this, offset] (T v) noexcept {
        // The loop's state is held to the rails, so the stage stays bounded
        // however hard it is driven.
        T u = v + stageFeedback * feedback + offset;
        u = u > T (1) ? T (1) : (u < T (-1) ? T (-1) : u);
        // The clamped value is stored, not the raw sum, so the next step starts from within -1..1
        // even after a heavy overload.
        feedback = u;
        return fxProcessSection (loopLowpass12k, fxProcessSection (volumeHighpass, fxProcessSection (loopHighpass, u)));
    });
    return y * outputGain;
}

template <typename T>
void RoundFuzzChannel<T>::resetFrom (const RoundFuzzChannel& source) noexcept
{
    // Copying brings over the coefficients and gains, and the resets then drop the signal history
    // that came with them. When the source is this channel only the history goes.
    if (&source != this)
        *this = source;
    inputHighpass.reset();
    volumeHighpass.reset();
    sag.reset();
    loopHighpass.reset();
    loopLowpass12k.reset();
    levelFollower.reset();
    feedback = T (0);
}

template <typename T>
ZEPH_Round_Fuzz<T>::ZEPH_Round_Fuzz()
{
    const auto& defaults = roundFuzzDefaults();
    this->parameters.clear();
    this->addParameter ("fVolume", defaults.fVolume);
    this->addParameter ("fFuzz", defaults.fFuzz);

    auto& s = this->settings;
    s.stageCorner.init (T (0), T (1000), T (1));
    s.sampleRate.set (static_cast<T> (static_cast<double> (defaults.nominalSampleRate)));
    // Target and current start equal, so the knobs begin at their defaults instead of gliding
    // there from 0.
    s.volume.target = s.volume.current = static_cast<T> (static_cast<double> (defaults.fVolume));
    s.volume.moving = true;
    s.fuzz.target = s.fuzz.current = static_cast<T> (static_cast<double> (defaults.fFuzz));
    s.fuzz.moving = true;

    this->start (2);
}

template <typename T>
void ZEPH_Round_Fuzz<T>::setParameter (const juce::String& name, T value)
{
    // Owners that call the core directly get non-finite values dropped here.
    if (! std::isfinite (value))
        return;
    if (name == "fVolume")
        this->settings.volume.set (value);
    else if (name == "fFuzz")
        this->settings.fuzz.set (value);
}

// The member functions are defined here and the header declares these instances extern, so another
// sample type would need a line in both places.
template struct RoundFuzzChannel<float>;
template struct RoundFuzzChannel<double>;
template class ZEPH_Round_Fuzz<float>;
template class ZEPH_Round_Fuzz<double>;

void registerRoundFuzzCircuit()
{
    qv::fx::registerModel<RoundFuzz_circuit> ("RoundFuzz_circuit", "Round Fuzz Distortion", "ZEPHFXModels",
                                              "Round Fuzz Distortion Circuit", "220704");
}
