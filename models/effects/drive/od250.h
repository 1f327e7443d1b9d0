#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdrivestages.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsummedcore.h"

#include <array>

// The two-knob overdrive. The input is scaled by 1.57 and high-passed at the
// host rate (5 Hz, a gain-dependent corner from 1.2 Hz to 360 Hz, 15 Hz),
// pulled down by a slow bias above 0.1, and enters an oversampled section
// (4x at 44.1 and 48 kHz): a biased soft-clipping lowpass, a 10 Hz high-pass
// and the drive gain feed a second soft-clipping lowpass and a cubic
// transistor stage whose slow output biases itself; their sum is high-passed
// at 28 Hz and split into a 35 Hz lowpass branch and a third soft-clipping
// lowpass at 1400 Hz, which are added. After decimation a treble shelf at
// 3500 Hz and the level, 0.4 level^2. Stereo input is averaged and both
// outputs carry the same signal.
//
// Parameters, in list order: "fLevel" (0.5) and "fGain" (0.5), knob
// positions, both glided over 0.125 s.
template <typename T>
struct DOD250Settings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxExpLowpassSettings<T> stageALowpass;
    FxExpLowpassSettings<T> stageBLowpass;
    FxTrackedValue<T> levelRate;
    FxTrackedValue<T> levelGain;
    FxOnePoleSettings<T> gainHighpassSettings;
    FxOnePoleSettings<T> lowCutSettings;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> level;
    FxSmoothedValue<T> gain;

    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, level, gain); }
};

// The oversampled section's filters and loops, apart from its tables (the
// channel's), so a section is a few dozen numbers.
template <typename T>
struct DOD250Section
{
    FxSoftClipStage<T> stageA;
    FxSoftClipStage<T> stageB;
    FxSoftClipStage<T> stageC;
    FxCubicBiasStage<T> cubic;       // with its 2 Hz high-pass and 6 Hz bias lowpass
    FxExpLowpass<T> lowPath;
    FxOnePoleFilter<T> stageHighpass;
    FxOnePoleFilter<T> sumHighpass;
    T driveGain = T (0);

    void reset() noexcept;
};

template <typename T>
struct DOD250Channel
{
    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> gainHighpass;
    FxOnePoleFilter<T> lowCut;
    FxBiquadSettings<T> shelfSettings;
    FxBiquad<T> shelf;
    FxSupplySag<T> sag;
    FxOnePoleCoefficients<T> stageALowpass;
    FxOnePoleCoefficients<T> stageBLowpass;
    FxOnePoleCoefficients<T> stageCLowpass;
    FxShaperTable<T> shaperA;
    FxShaperTable<T> shaperB;
    FxShaperTable<T> shaperC;
    // The same tables as the loops read them.
    FxSteppedShaperTable<T> steppedA;
    FxSteppedShaperTable<T> steppedB;
    FxSteppedShaperTable<T> steppedC;
    DOD250Section<T> section;

    T internalRate = T (44100);
    T levelGain = T (0);
    T inputGain = T (0);
    T stageCGain = T (0);
    // The gain range over which the corner polynomial stays below the
    // ceiling of the applied rate (see gainCornerRange).
    T cornerGainLow = T (-1);
    T cornerGainHigh = T (2);

    void applySettings (DOD250Settings<T>& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    void resetFrom (const DOD250Channel& source) noexcept;
};

template <typename T>
class ZEPH_DOD250 : public FxSummedMonoCore<T, DOD250Channel<T>, DOD250Settings<T>>
{
public:
    ZEPH_DOD250();

    void setParameter (const juce::String& name, T value) override;

    // The corner of the gain-dependent high-pass in Hz at gain g: a quartic
    // with its minimum of 1.19 Hz near g = 0.06, 2.76 Hz at 0, 33.46 Hz at
    // 0.5 and 359.7 Hz at 1.
    static T cornerHz (T g) noexcept;

    // The gains [low, high] between which the corner stays at or below
    // 0.45 of `rate`: beyond them it would reach past half the rate, where
    // the high-pass has no design.
    static void gainCornerRange (T rate, T& low, T& high) noexcept;

    // The most the level knob is taken at, either way: 0.4 level^2 would
    // overflow for huge values.
    static constexpr T kMaxLevel = T (10);
};

template <typename T>
using DOD250ZEPH_circuit = FxCoreCircuit<ZEPH_DOD250<T>, T>;

extern template class ZEPH_DOD250<float>;
extern template class ZEPH_DOD250<double>;
