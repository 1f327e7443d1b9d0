#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdrivestages.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsummedcore.h"

// The three-transistor fuzz. At the host rate a 5 Hz high-pass, then a slow
// sag (a 4 Hz follower of the excess above +0.1, taken off) and the first
// stage's input scale. Oversampled (4x at 44.1 and 48 kHz): a biased
// soft-clipping lowpass (2400 to 4500 Hz with the sustain), a 10 Hz
// high-pass and the sustain gain, then in parallel a second soft-clipping
// lowpass and a cubic transistor stage that conducts only on large negative
// swings and whose slow output biases itself; their sum is high-passed at
// 28 Hz and split into a 35 Hz lowpass branch and a third soft-clipping
// lowpass at 1400 Hz, and the sum of those passes the two-pole tone network.
// After decimation a 4 Hz high-pass and the volume. Stereo input is averaged
// and both outputs carry the same signal.
//
// Parameters, in list order: "fVolume" (0.5, output gain equal to the
// position, glided over 0.125 s), "fSustain" (0.5) and "fTone" (0.5), both
// applied at the next control tick without a glide.
template <typename T>
struct TriFuzzSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxExpLowpassSettings<T> stageACorner;
    FxExpLowpassSettings<T> stageBCorner;
    FxTrackedValue<T> outputRate;
    FxTrackedValue<T> outputGain;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> volume;
    FxTrackedValue<T> sustain;
    FxTrackedValue<T> tone;

    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, volume, sustain, tone); }
};

// The oversampled part's filters and loops, apart from its tables (the
// channel's), so a section is a few dozen numbers.
template <typename T>
struct TriFuzzSection
{
    FxSoftClipStage<T> stageA;
    FxSoftClipStage<T> stageB;
    FxSoftClipStage<T> stageC;
    FxCubicBiasStage<T> cubic;       // its 2 Hz high-pass and 6 Hz servo (+12 dB)
    FxOnePoleFilter<T> couplingA;    // 10 Hz
    FxOnePoleFilter<T> couplingB;    // 28 Hz
    FxExpLowpass<T> parallelLowpass; // 35 Hz, -7 dB inverted
    FxBiquad<T> tone;                // only its coefficients and states
    T sustainGain = T (0);

    void reset() noexcept;
};

template <typename T>
struct TriFuzzChannel
{
    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> outputHighpass;
    FxSupplySag<T> sag;
    FxOnePoleCoefficients<T> stageALowpass;
    FxOnePoleCoefficients<T> stageBLowpass;
    FxOnePoleCoefficients<T> stageCLowpass;
    FxSteppedShaperTable<T> shaperA;
    FxSteppedShaperTable<T> shaperB;
    FxSteppedShaperTable<T> shaperC;
    TriFuzzSection<T> section;

    T internalRate = T (44100);
    T outputGain = T (0);
    T inputScale = T (0);

    void applySettings (TriFuzzSettings<T>& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    void resetFrom (const TriFuzzChannel& source) noexcept;

    // The tone network at position t for the internal rate, its numerator
    // times `gain`: the bilinear transform (no prewarp) of the analog
    // prototype whose coefficients are polynomials of t.
    static void designTone (FxBiquad<T>& section, T t, T rate, T gain) noexcept;
};

template <typename T>
class ZEPH_Tri_Fuzz : public FxSummedMonoCore<T, TriFuzzChannel<T>, TriFuzzSettings<T>>
{
public:
    ZEPH_Tri_Fuzz();

    void setParameter (const juce::String& name, T value) override;

    // The most the volume is taken at, either way (+20 dB): the position is
    // the gain, and a stored 1e30 would leave nothing for what follows.
    static constexpr T kMaxVolume = T (10);
};

template <typename T>
using TriFuzz_circuit = FxCoreCircuit<ZEPH_Tri_Fuzz<T>, T>;

extern template struct TriFuzzSection<float>;
extern template struct TriFuzzSection<double>;
extern template struct TriFuzzChannel<float>;
extern template struct TriFuzzChannel<double>;
extern template class ZEPH_Tri_Fuzz<float>;
extern template class ZEPH_Tri_Fuzz<double>;
