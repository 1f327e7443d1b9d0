#pragma once

// The sag stage of the clone model: a slow envelope of the signal's level
// turned into a compressing gain tanh(v)/v, applied late in the chain, and
// an expanding gain v/tanh(v), applied at its input, both scaled by one sag
// amount. Everything here runs inside the model's per-sample routine apart
// from the first update at preparation.

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>

namespace kvtTG
{
// The sag stage's settings: tracked values that rebuild the processor when
// they change, and three smoothed scales that glide over 0.3 s.
template <typename T>
struct SagSettings
{
    FxSmootherCoeffs<T> smoother {};
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> detectorMode; // 0 squared input, 1 absolute value after the compressing gain
    FxSmoothedValue<T> expandScale;
    FxSmoothedValue<T> compressScale;
    FxTrackedValue<T> envelopeFrequency; // Hz
    FxTrackedValue<T> threshold;
    FxSmoothedValue<T> makeupGain;

    // Whether any setting differs from what the processor last applied, in
    // record order; the first difference flags its entry and ends the test.
    bool checkChanged() noexcept
    {
        return fxRecordChanged (sampleRate, detectorMode, expandScale, compressScale, envelopeFrequency, threshold,
                                makeupGain);
    }
};

template <typename T>
class SagProcessor
{
public:
    using Step = T (*) (T x, SagProcessor& p);

    static constexpr int kTablePoints = 512;
    static constexpr T kTableRange = T (16);

    // Applies what changed in `settings`; `controlInterval` is the number of
    // samples between calls (the model calls once per sample).
    void update (SagSettings<T>& settings, uint64_t controlInterval) noexcept;

    // One sample: x times the compressing gain of the previous sample times
    // the make-up gain; the envelope and both gains follow the level.
    T process (T x) noexcept { return step (x, *this); }

    // Detector on |x g|, the level after the compressing gain.
    static T absStep (T x, SagProcessor& p) noexcept
    {
        const T g = p.compressGain;
        return p.follow (std::abs (x * g), x, g);
    }

    // Detector on x^2, clipped at squareLimit.
    static T squareStep (T x, SagProcessor& p) noexcept
    {
        const T g = p.compressGain;
        const T sq = x * x;
        return p.follow (sq < p.squareLimit ? sq : p.squareLimit, x, g);
    }

    // Empties both tables and restarts the envelope, as before a first
    // update.
    void clear() noexcept
    {
        expandTable = {};
        compressTable = {};
        envelope = T (0);
    }

    T sagGain = T (1);
    T compressGain = T (1);
    T expandScale = T (1);
    T compressScale = T (1);
    FxShaperTable<T> expandTable {};
    FxShaperTable<T> compressTable {};
    T envelope = T (0);
    T inputCoefficient = T (0);
    T feedbackCoefficient = T (0); // minus the pole
    T threshold = T (0);
    T squareLimit = T (2);
    T makeupGain = T (1);
    Step step = &absStep;

private:
    T follow (T d, T x, T g) noexcept
    {
        // The add and take away of 0.1 flushes a decaying envelope to 0
        // before it reaches denormal values.
        envelope = (inputCoefficient * d - feedbackCoefficient * envelope + T (0.1)) - T (0.1);
        const T v = envelope - threshold;
        sagGain = expandTable.evaluate (v * expandScale);
        compressGain = compressTable.evaluate (v * compressScale);
        return x * g * makeupGain;
    }

    void buildTables() noexcept;
};

extern template struct SagSettings<float>;
extern template struct SagSettings<double>;
extern template class SagProcessor<float>;
extern template class SagProcessor<double>;
} // namespace kvtTG
