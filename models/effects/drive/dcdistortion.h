#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsummedcore.h"

#include <array>

// The DC distortion: an oversampled op-amp stage (4 times at 44.1 and
// 48 kHz). A drive- and bass-dependent input high-pass feeds a loop whose
// amplifier has a huge, drive-dependent open-loop gain and a 2.5 Hz dominant
// pole, with two feedback paths (direct, and through a low shelf and an
// inverse low shelf); the amplifier's output is clipped by two curves and
// low-passed by the treble control. An envelope of the input picks, through
// level tables chosen by the drive, the two feedback weights and an output
// weight, so gain and compression follow the playing. Two output high-passes
// (7.5 and 2.125 Hz), a 6 kHz low-pass, the volume curve and a fixed
// make-up gain follow.
//
// Parameters, in list order: "fGain" (the drive, gliding over 0.425 s),
// "fTreble", "fBass", "fVolume" (gliding over 0.125 s), all 0.5. Every knob
// reaches the sound only through curves that hold their ends.
template <typename T>
struct DcDistortionSetup
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> drive;
};

template <typename T>
struct DcDistortionSettings
{
    FxSmootherCoeffs<T> fastCoeffs;
    FxSmootherCoeffs<T> slowCoeffs;
    DcDistortionSetup<T> setup;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> gain;
    FxSmoothedValue<T> treble;
    FxSmoothedValue<T> bass;
    FxSmoothedValue<T> volume;

    // The first pending knob, in list order, ends the test.
    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, gain, treble, bass, volume); }
};

template <typename T>
struct DcDistortionChannel
{
    using Settings = DcDistortionSettings<T>;

    static constexpr T kOpenLoopScale = std::is_same_v<T, float> ? T (79432.84f) : T (79432.82347242821);
    static constexpr T kFeedbackRatioScale = std::is_same_v<T, float> ? T (2306.273f) : T (2306.2730627306273);
    static constexpr T kVolumeScale = T (0.4597);
    static constexpr T kMakeUpGain = T (3.136);

    FxResampler<T> resampler;
    T inputGain = T (0);
    T loopGain = T (0);
    T openLoopGain = T (0);
    T outputGain = T (0);
    T feedback = T (0);
    FxExpLowpass<T> envelope;
    FxShaperTable<T> levelIndex;
    std::array<FxShaperTable<T>, 3> levelTables; // shelf-feedback, direct-feedback and output weights
    std::array<FxExpLowpass<T>, 3> weightSmoothers;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> shelfInverse;
    FxOnePoleFilter<T> shelf;
    FxOnePoleFilter<T> loopLowpass;
    FxOnePoleFilter<T> trebleLowpass;
    FxOnePoleFilter<T> outputHighpassA;
    FxOnePoleFilter<T> outputHighpassB;
    FxOnePoleFilter<T> outputLowpass;
    FxSteppedShaperTable<T> clipper1;
    FxSteppedShaperTable<T> clipper2;
    T internalRate = T (0);

    void applySettings (Settings& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T u, T direct, T shelved) noexcept;
    void resetFrom (const DcDistortionChannel& source) noexcept;

    void configure (DcDistortionSetup<T>& setup) noexcept;
    void applyDrive (DcDistortionSetup<T>& setup) noexcept;
    void buildLevelTables (T drive) noexcept;
};

template <typename T>
class ZEPH_DC_Distortion : public FxSummedMonoCore<T, DcDistortionChannel<T>, DcDistortionSettings<T>>
{
public:
    ZEPH_DC_Distortion();

    // Only stores; a non-finite value is dropped.
    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
using DcDistortion_circuit = FxCoreCircuit<ZEPH_DC_Distortion<T>, T>;

extern template struct DcDistortionChannel<float>;
extern template struct DcDistortionChannel<double>;
extern template class ZEPH_DC_Distortion<float>;
extern template class ZEPH_DC_Distortion<double>;
