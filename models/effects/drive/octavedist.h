#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdrivestages.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsummedcore.h"

#include <array>

// The octave-up fuzz. The input is clamped to +-0.3, high-passed at 5 Hz and
// pulled down by a slow bias above 0.1; an oversampled section (4x at 44.1
// and 48 kHz) runs two soft-clipping lowpasses with a drive gain between
// them and a cubic transistor stage feeding a slow bias back, a centre
// clipper of 1% of the envelope and a rectifier whose folded negative
// half-wave doubles the fundamental, then a treble shelf at 2624 Hz and a
// fixed 0.53; after decimation the volume. Stereo input is averaged and both
// outputs carry the same signal.
//
// Parameters, in list order: "fVolume" (0.5, linear output gain, glided),
// "fDrive" (0.5, a knob position read through six curves), "fAttack_time"
// (1) and "fRelease_time" (100), both declared and ignored: the envelope
// runs at 1 ms and 100 ms.
template <typename T>
struct OctaveDistSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxExpLowpassSettings<T> stageALowpass;
    FxExpLowpassSettings<T> stageBLowpass;
    FxTrackedValue<T> volumeRate;
    FxTrackedValue<T> volumeGain;
    FxBiquadSettings<T> shelfSettings;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> volume;
    FxTrackedValue<T> drive;
    FxTrackedValue<T> attackMs;
    FxTrackedValue<T> releaseMs;

    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, volume, drive); }
};

// The oversampled section's filters, loops and constants, apart from its
// tables (the channel's), so a section is a few dozen numbers.
template <typename T>
struct OctaveDistSection
{
    FxSoftClipStage<T> stageA;
    FxSoftClipStage<T> stageB;
    FxCubicBiasStage<T> cubic;       // with its 2 Hz high-pass and 6 Hz bias lowpass
    FxOnePoleFilter<T> stageHighpass;
    FxOnePoleFilter<T> outHighpass;
    FxOnePoleFilter<T> clipHighpass;
    FxBiquad<T> shelf;

    T driveGain = T (0);
    T envelope = T (0);
    T attackCoeff = T (0);
    T releaseCoeff = T (0);
    T clipFactor = T (0.01);
    T negativeFloor = T (-0.35);
    T positiveCeiling = T (0.85);
    T positiveGain = T (0.6);
    // Where the rectified wave is floored ahead of the shelf: at 0 it stays
    // one-sided, as a rectifier's output is.
    T rectifierFloor = T (0);
    T outputGain = T (0.53);
    T rectifierMean = T (0);
    // The last value of the linear part (ahead of the centre clipper), kept
    // for read-outs.
    T lastFront = T (0);

    void reset() noexcept;
};

template <typename T>
struct OctaveDistChannel
{
    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxSupplySag<T> sag;
    FxOnePoleCoefficients<T> stageALowpass;
    FxOnePoleCoefficients<T> stageBLowpass;
    FxShaperTable<T> shaperA;
    FxShaperTable<T> shaperB;
    // The same tables as the loops read them.
    FxSteppedShaperTable<T> steppedA;
    FxSteppedShaperTable<T> steppedB;
    OctaveDistSection<T> section;

    T internalRate = T (44100);
    T volume = T (0);
    T inputGain = T (0);

    void applySettings (OctaveDistSettings<T>& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    void resetFrom (const OctaveDistChannel& source) noexcept;
};

template <typename T>
class ZEPH_OctaveDist : public FxSummedMonoCore<T, OctaveDistChannel<T>, OctaveDistSettings<T>>
{
public:
    ZEPH_OctaveDist();

    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
using octaviaZEPH_circuit = FxCoreCircuit<ZEPH_OctaveDist<T>, T>;

extern template class ZEPH_OctaveDist<float>;
extern template class ZEPH_OctaveDist<double>;
