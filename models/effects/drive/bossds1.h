#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxleveldrivetone.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"

// The DS1 distortion. At the host rate a 336 Hz high-pass with gain 13.58,
// a drive-dependent high-pass (195 to 600 Hz) and a 5 kHz low-pass, then a
// slow bias shift that subtracts a 4 Hz low-pass of the excess above 0.1,
// then the clipping stage's input gain. Oversampled (4 times at 44.1 and
// 48 kHz): a one-pole loop (4500 Hz) whose state passes through a biased
// clipping curve, a 5 Hz high-pass, the tone as a weighted blend of a
// low-pass and a high-pass branch (both near 400 Hz), and two 992 Hz
// peaking sections. Back at the host rate a 6238 Hz peaking cut, two high
// shelves (892 Hz, output gain 0.04, and 2990 Hz) and the level.
//
// Parameters, in list order: "fLevel" (0.5, output gain, linear), "fDrive"
// (0.5: stage gain, bias, bias-shift amount, high-pass corner, the first
// mid peak, and with the tone the second mid peak and the treble cut),
// "fTone" (0.5: the blend, and with the drive the two peaks). Level and
// tone glide over 0.125 s, the drive jumps. The drive is held, where it is
// used, within the span that keeps the high-pass corner positive (about
// -0.23 .. 2.35).
template <typename T>
struct BossDS1Settings : FxLevelDriveToneKnobs<T>
{
    FxExpLowpassSettings<T> clipPoleSettings;
    FxExpLowpassSettings<T> biasShiftSettings;
    FxTrackedValue<T> levelGain;
    FxOnePoleSettings<T> inputLowpassSettings;
    FxOnePoleSettings<T> driveHighpassSettings;
    FxOnePoleSettings<T> blendHighpassSettings;
    FxBiquadSettings<T> blendLowpassSettings;
    FxBiquadSettings<T> midPeakASettings;
    FxBiquadSettings<T> midPeakBSettings;
    FxBiquadSettings<T> highPeakSettings;
    FxBiquadSettings<T> outputShelfSettings;
    FxBiquadSettings<T> trebleShelfSettings;
};

template <typename T>
struct BossDS1Channel
{
    using Settings = BossDS1Settings<T>;

    // The clipping stage's input scale: -10^(15.5 / 20).
    static constexpr T kPreGainScale = std::is_same_v<T, float> ? T (-5.956622123718262f) : T (-5.956621435290105);

    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> driveHighpass;
    FxOnePoleFilter<T> inputLowpass;
    FxOnePoleFilter<T> blendHighpass;
    FxBiquad<T> blendLowpass;
    FxBiquad<T> midPeakA;
    FxBiquad<T> midPeakB;
    FxBiquad<T> highPeak;
    FxBiquad<T> outputShelf;
    FxBiquad<T> trebleShelf;
    FxExpLowpass<T> biasShift;
    FxOnePoleFilter<T> dcHighpass;
    FxExpLowpass<T> clipPole; // only its coefficients
    FxWaveshaper<T> clipper;
    T outputGain = T (0);
    T preGain = T (0);
    T feedbackCoeff = T (0);
    T bias = T (0);
    T biasOffset = T (0);
    T driveGain = T (0); // -G
    T biasThreshold = T (0.1);
    T highBlendGain = T (0);
    T lowBlendGain = T (0);
    T lastDrive = T (0);
    T lastTone = T (0);
    T feedback = T (0);

    void applySettings (Settings& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T s) noexcept;
    void resetFrom (const BossDS1Channel& source) noexcept;

    // The stage gain G of a knob position, the high-pass corner and the
    // first mid peak's gain of the (held) knob position.
    static T driveGainOf (T drive) noexcept;
    static T driveCornerOf (T drive) noexcept;
    static T midPeakAGainOf (T drive) noexcept;
    static T heldDrive (T drive) noexcept;

private:
    void applyPeaks (Settings& s, unsigned controlInterval) noexcept;
};

template <typename T>
class ZEPH_BOSS_DS1 : public FxLevelDriveToneCore<BossDS1Channel<T>, BossDS1Settings<T>, T>
{
public:
    ZEPH_BOSS_DS1();
};

template <typename T>
using BossDS1_circuit = FxCoreCircuit<ZEPH_BOSS_DS1<T>, T>;

extern template struct BossDS1Channel<float>;
extern template struct BossDS1Channel<double>;
extern template class ZEPH_BOSS_DS1<float>;
extern template class ZEPH_BOSS_DS1<double>;
