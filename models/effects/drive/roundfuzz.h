#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdrivestages.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsummedcore.h"

// The single-transistor fuzz. At the host rate the input is high-passed at
// 98.7 Hz with a gain of 0.12, a slow sag (a 4 Hz follower of the excess
// above +0.1) is taken off, and the drive gain (54 to 69 dB with the fuzz)
// applies; a fast level follower (1 ms attack, 10 ms release) of that adds
// a positive offset. Oversampled (4x at 44.1 and 48 kHz): a one-pole loop
// at 4500 Hz whose state is biased and held to -1..1, then a 25.42 Hz
// high-pass, a high-pass that rises with the volume (1 to 140 Hz) and a
// 12200 Hz lowpass. The volume sets the level, 0.5 v^2. Stereo input is
// averaged and both outputs carry the same signal.
//
// Parameters, in list order: "fVolume" (0.5) and "fFuzz" (0.5), knob
// positions, both glided over 0.125 s.
template <typename T>
struct RoundFuzzSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxExpLowpassSettings<T> stageCorner;
    FxTrackedValue<T> outputRate;
    FxTrackedValue<T> outputGain;
    FxOnePoleSettings<T> volumeHighpass;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> volume;
    FxSmoothedValue<T> fuzz;
    FxTrackedValue<T> attackMs;
    FxTrackedValue<T> releaseMs;

    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, volume, fuzz); }
};

// A peak follower with separate attack and release: each sample the state
// moves toward |x| by the coefficient of the direction it moves in.
template <typename T>
struct FxPeakFollower
{
    T state = T (0);
    T attack = T (0);
    T release = T (0);

    // Coefficients that let the state fall by 20 dB over each time.
    void design (T rate, T attackMs, T releaseMs) noexcept
    {
        attack = coefficient (rate, attackMs);
        release = coefficient (rate, releaseMs);
        state = T (0);
    }

    T process (T x) noexcept
    {
        const T f = std::abs (x);
        const T k = f > state ? attack : release;
        state = (state - f) * k + f;
        return state;
    }

    void reset() noexcept { state = T (0); }

    static T coefficient (T rate, T ms) noexcept
    {
        const T samples = ms * T (0.001) * rate;
        // A time of no samples follows at once.
        return samples > T (0) ? std::pow (T (0.1), T (1) / samples) : T (0);
    }
};

template <typename T>
struct RoundFuzzChannel
{
    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> volumeHighpass;
    FxSupplySag<T> sag;
    FxOnePoleFilter<T> loopHighpass;
    FxOnePoleFilter<T> loopLowpass12k;
    FxOnePoleCoefficients<T> stageLowpass;
    FxPeakFollower<T> levelFollower;
    FxShaperTable<T> biasShaper; // read only when the fuzz moves

    T internalRate = T (44100);
    T outputGain = T (0);
    T inputScale = T (0);
    T stageFeedback = T (0); // p of the loop
    T stageBias = T (0);
    T shapedBias = T (0);
    T driveGain = T (0);
    T feedback = T (0);

    void applySettings (RoundFuzzSettings<T>& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    void resetFrom (const RoundFuzzChannel& source) noexcept;

    // The drive gain at the weight c of the fuzz curve.
    static T driveGainOf (T c) noexcept;
};

template <typename T>
class ZEPH_Round_Fuzz : public FxSummedMonoCore<T, RoundFuzzChannel<T>, RoundFuzzSettings<T>>
{
public:
    ZEPH_Round_Fuzz();

    void setParameter (const juce::String& name, T value) override;

    // The most the volume is taken at, either way: 0.5 v^2 and the
    // high-pass corner 139 v^2 + 1 Hz would overflow for huge values.
    static constexpr T kMaxVolume = T (10);
};

template <typename T>
using RoundFuzz_circuit = FxCoreCircuit<ZEPH_Round_Fuzz<T>, T>;

extern template struct RoundFuzzChannel<float>;
extern template struct RoundFuzzChannel<double>;
extern template class ZEPH_Round_Fuzz<float>;
extern template class ZEPH_Round_Fuzz<double>;
