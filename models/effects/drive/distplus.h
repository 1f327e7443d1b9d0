#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsummedcore.h"

// The Dist+ distortion. At the host rate a 5 Hz high-pass with gain 1.12, a
// drive-dependent high-pass (3.65 to 374 Hz), a +4 dB peak at 250 Hz, and a
// slow bias shift that subtracts a 4 Hz low-pass of the excess above 0.1;
// then +15.5 dB and the drive gain (0.5 to 35.6). Oversampled (4 times at
// 44.1 and 48 kHz): a one-pole loop (4500 Hz) whose state passes through a
// biased soft-clipping curve, a drive-dependent gain and offset, a 1 Hz DC
// blocker, an 884 Hz presence peak (+2 to +7.5 dB with the drive) and a
// 3522 Hz high shelf. The output level is 0.6 level^2.
//
// Parameters, in list order: "fLevel" (0.5) and "fDrive" (0.5), both
// gliding over 0.125 s. Where they are used the knobs are held within
// [-1, 2]: past the knob's span the curves hold their ends anyway, and the
// gain laws would otherwise overflow.
template <typename T>
struct DistPlusSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxExpLowpassSettings<T> loopPoleSettings;
    FxTrackedValue<T> outputLevel;
    FxOnePoleSettings<T> driveHighpassSettings;
    FxBiquadSettings<T> inputPeakSettings;
    FxBiquadSettings<T> tonePeakSettings;
    FxOnePoleSettings<T> highShelfSettings;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> level;
    FxSmoothedValue<T> drive;

    // The level first; the drive is looked at only while the level rests.
    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, level, drive); }
};

template <typename T>
struct DistPlusChannel
{
    using Settings = DistPlusSettings<T>;

    // +15.5 dB, with the sign the loop's input takes.
    static constexpr T kLoopInputScale = std::is_same_v<T, float> ? T (-5.956622123718262f) : T (-5.956621435290105);

    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> driveHighpass;
    FxBiquad<T> inputPeak;
    FxBiquad<T> tonePeak;
    FxOnePoleFilter<T> highShelf;
    FxExpLowpass<T> excessFollower;
    FxOnePoleFilter<T> dcBlocker;
    FxExpLowpass<T> loopPole; // only its coefficients
    FxSteppedShaperTable<T> clipper;
    FxShaperTable<T> restClipper;
    T internalRate = T (0);
    T outputGain = T (0);
    T loopInputScale = T (0);
    T loopFeedbackCoeff = T (0);
    T clipperBias = T (0);
    T restLevel = T (0);
    T driveGain = T (0);
    T excessThreshold = T (0.1);
    T postOffset = T (0);
    T postGain = T (0);
    T loopFeedback = T (0);

    void applySettings (Settings& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T s) noexcept;
    void resetFrom (const DistPlusChannel& source) noexcept;

    // The two drive laws, taking the knob held by fxHeldKnob.
    static T driveGainOf (T drive) noexcept; // negative
    static T postGainOf (T drive) noexcept;
};

template <typename T>
class ZEPH_MXR_DISTPLUS : public FxSummedMonoCore<T, DistPlusChannel<T>, DistPlusSettings<T>>
{
public:
    ZEPH_MXR_DISTPLUS();

    // Only stores; a non-finite value is dropped.
    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
using MXRDistPlus_circuit = FxCoreCircuit<ZEPH_MXR_DISTPLUS<T>, T>;

extern template struct DistPlusChannel<float>;
extern template struct DistPlusChannel<double>;
extern template class ZEPH_MXR_DISTPLUS<float>;
extern template class ZEPH_MXR_DISTPLUS<double>;
