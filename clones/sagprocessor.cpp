/*
 * Brings the processor's working values in line with its settings. A change of rate, detector mode
 * or envelope frequency restarts the follower, refills both gain tables and marks the other
 * settings as pending. The later blocks rely on their order: smoother coefficients first, then the
 * glides that tick with them.
 */
#include "clones/sagprocessor.h"

#include <cmath>

namespace kvtTG
{
template <typename T>
void SagProcessor<T>::buildTables() noexcept
{
    T expanding[kTablePoints];
    T compressing[kTablePoints];
    for (int i = 0; i < kTablePoints; ++i)
    {
        // u runs from 1/32 to 512/32 = 16; starting at 0 would make both quotients 0 / 0.
        const T u = T (i + 1) / T (32);
        const T t = std::tanh (u);
        expanding[i] = u / t;
        compressing[i] = t / u;
    }
    expandTable = FxShaperTable<T>::build512 (expanding, T (0), kTableRange, T (0), false, T (1), T (1), 1);
    compressTable = FxShaperTable<T>::build512 (compressing, T (0), kTableRange, T (0), false, T (1), T (1), 1);
}

template <typename T>
void SagProcessor<T>::update (SagSettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed || s.detectorMode.changed || s.envelopeFrequency.changed)
    {
        s.sampleRate.apply();
        s.detectorMode.apply();
        s.envelopeFrequency.apply();
        s.expandScale.snap();
        s.compressScale.snap();
        s.makeupGain.snap();
        // Any other mode keeps the step already chosen.
        if (s.detectorMode.applied == 0)
            step = &squareStep;
        else if (s.detectorMode.applied == 1)
            step = &absStep;
        sagGain = T (1);
        compressGain = T (1);
        constexpr T twoPi = T (6.283185307179586);
        // The pole of the follower. With 10 Hz at 48 kHz, e is about 0.99869 and the input weight
        // 0.00131; the two sum to 1, so a steady level is followed at unity gain.
        const T e = std::exp (-twoPi * s.envelopeFrequency.applied / s.sampleRate.applied);
        // A rate that is no rate gives no finite pole: the follower then
        // holds still rather than filling with NaN.
        const bool finitePole = std::isfinite (e);
        envelope = T (0);
        feedbackCoefficient = finitePole ? -e : T (-1);
        inputCoefficient = finitePole ? T (1) - e : T (0);
        // Squares above 2, that is |x| beyond about 1.414, count as 2.
        squareLimit = T (2);
        buildTables();
        // These flags make the blocks below run and copy the values into the fields that the
        // per-sample code reads.
        s.threshold.changed = true;
        s.expandScale.moving = true;
        s.compressScale.moving = true;
        s.makeupGain.moving = true;
        // Differs from any nonzero interval, so the glide is worked out again for the new rate.
        s.smoother.controlInterval = 0;
    }

    if (controlInterval != s.smoother.controlInterval)
    {
        const uint64_t interval = controlInterval == 0 ? 1 : controlInterval;
        s.smoother = smootherCoeffsForSteps<T> (
            static_cast<unsigned> (interval),
            ceilSmootherStepCount (s.sampleRate.applied, static_cast<unsigned> (interval), T (0.3)));
        // Stores the interval as passed, not the 1 used in place of 0, so a repeated 0 compares
        // equal on the next call.
        s.smoother.controlInterval = controlInterval;
    }

    if (s.makeupGain.moving)
    {
        s.makeupGain.tick (s.smoother);
        makeupGain = s.makeupGain.current;
    }
    if (s.expandScale.moving)
    {
        s.expandScale.tick (s.smoother);
        expandScale = s.expandScale.current;
    }
    if (s.compressScale.moving)
    {
        s.compressScale.tick (s.smoother);
        compressScale = s.compressScale.current;
    }

    if (s.threshold.changed)
    {
        s.threshold.apply();
        threshold = s.threshold.applied;
    }
}

template struct SagSettings<float>;
template struct SagSettings<double>;
template class SagProcessor<float>;
template class SagProcessor<double>;
} // namespace kvtTG
