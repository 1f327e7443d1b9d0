#pragma once

#include <cmath>

namespace kvtPX
{
// The peak follower behind the overload meters: 99 % of a rising step in
// 50 ms, of a falling one in 750 ms, linear output held to [0, 1].
template <typename T>
class MeterDetector
{
public:
    enum Mode
    {
        peak = 0,
        meanSquare = 1,
        rms = 2
    };

    virtual ~MeterDetector() = default;

    virtual bool prepare (T newSampleRate)
    {
        envelope = T (0);
        mode = peak;
        logOutput = holdMaximum = clipOutput = false;
        attackMs = T (50);
        releaseMs = T (750);
        // A rate that is no rate would make both coefficients NaN.
        if (std::isfinite (newSampleRate) && newSampleRate > T (0))
            sampleRate = detectRate = newSampleRate;
        const double fs = static_cast<double> (sampleRate);
        attackCoefficient = static_cast<T> (std::exp (std::log (0.01) / (0.05 * fs)));
        releaseCoefficient = static_cast<T> (std::exp (std::log (0.01) / (0.75 * fs)));
        return true;
    }

    virtual void clearState() { envelope = T (0); }

    double processSample (T x) noexcept
    {
        const T m = std::abs (x);
        const T c = m > envelope ? attackCoefficient : releaseCoefficient;
        T e = ((envelope - m) * c + m + T (0.1)) - T (0.1);
        if (e > T (1))
            e = T (1);
        // Also where a non-finite sample arrived: the meter forgets it.
        if (! (e >= T (0)))
            e = T (0);
        envelope = e;
        return static_cast<double> (e);
    }

    T getEnvelope() const noexcept { return envelope; }

    T attackMs {};
    T releaseMs {};
    T attackCoefficient {};
    T releaseCoefficient {};
    T sampleRate = T (44100);
    T envelope {};
    int mode = peak;
    T heldMaximum = T (-1);
    bool logOutput = false;
    bool holdMaximum = false;
    bool clipOutput = false;
    T detectRate = T (44100);
};
} // namespace kvtPX
