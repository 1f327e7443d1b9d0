#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

// The Elf's input compressor: a feedback design whose detector hears the
// amplifier's own output of the previous sample, a soft-knee gain computer,
// and a slower second detector that watches the gain reduction and slides
// the first detector between a fast and a slow set of times, so sustained
// hard playing is held more gently than a single transient.
namespace kvtPX
{
// A mean-square envelope with a one-pole smoother on its square root; the
// compensation undoes the level bias that unequal attack and release times
// give a mean-square follower.
template <typename T>
struct TraceElfLevelDetector
{
    static constexpr T kFastCompensation = T (1.1192373377656373);
    static constexpr T kSlowCompensation = T (1.248508064520789);

    T attackMs = T (0);
    T releaseMs = T (0);
    bool outputDb = false;
    bool clampToOne = false;
    bool compensate = false;
    T smoothed = T (0);
    T smoothing = T (0.9);
    T attackCoefficient = T (0);
    T releaseCoefficient = T (0);
    T sampleRate = T (0);
    T inverseSampleRate = T (0);
    T compensation = kSlowCompensation;
    T output = T (0);
    T envelope = T (0);
    // NaN never equals a time, so the first setTimes always computes.
    T cachedAttackMs = std::numeric_limits<T>::quiet_NaN();
    T cachedReleaseMs = std::numeric_limits<T>::quiet_NaN();
    T fastAttackCoefficient = T (0);
    T fastReleaseCoefficient = T (0);
    T slowAttackCoefficient = T (0);
    T slowReleaseCoefficient = T (0);
    T fastCompensation = kFastCompensation;
    T slowCompensation = kSlowCompensation;

    // 2200 / t is the one-pole rate (per second) of a 10 %-90 % rise in t ms.
    static T coefficientFor (T ratePerSecond, T inverseRate) noexcept
    {
        return T (1) - std::exp (-ratePerSecond * inverseRate);
    }

    void prepare (T fs) noexcept
    {
        sampleRate = fs;
        inverseSampleRate = T (1) / fs;
        envelope = T (0);
        smoothed = T (0);
        smoothing = T (0.9);
        fastAttackCoefficient = coefficientFor (T (2200) / T (7), inverseSampleRate);
        fastReleaseCoefficient = coefficientFor (T (2200) / T (60), inverseSampleRate);
        slowAttackCoefficient = coefficientFor (T (55), inverseSampleRate);
        slowReleaseCoefficient = coefficientFor (T (22), inverseSampleRate);
        fastCompensation = kFastCompensation;
        slowCompensation = kSlowCompensation;
        compensation = slowCompensation;
        // A new rate invalidates the coefficients of the cached times.
        cachedAttackMs = cachedReleaseMs = std::numeric_limits<T>::quiet_NaN();
    }

    void setTimes() noexcept
    {
        if (attackMs != cachedAttackMs)
        {
            cachedAttackMs = attackMs;
            attackCoefficient = coefficientFor (T (2200) / attackMs, inverseSampleRate);
        }
        if (releaseMs != cachedReleaseMs)
        {
            cachedReleaseMs = releaseMs;
            releaseCoefficient = coefficientFor (T (2200) / releaseMs, inverseSampleRate);
        }
        constexpr T exponent = std::is_same_v<T, float> ? T (0.63963795f) : T (0.6396379470825195);
        const T c = std::pow (releaseMs / attackMs, exponent);
        compensation = (c + T (0.698039834590836)) / (T (1.00056857334496) * c + T (0.20040405990617913));
    }

    T process (T x) noexcept
    {
        const T o = processLinear (x);
        return outputDb ? decibels (o) : o;
    }

    // 20 log10 through log2, which costs about half as much per sample.
    static T decibels (T level) noexcept
    {
        constexpr T decibelsPerOctave = T (6.020599913279624);
        return level > T (0) ? decibelsPerOctave * std::log2 (level) : T (-96);
    }

    // The level before any dB conversion.
    T processLinear (T x) noexcept
    {
        // The square is held to a ceiling far above any playing level (|x| of
        // 1e5) and NaN taken as silence, so one absurd sample can neither
        // leave an infinite or NaN envelope behind for good nor one that
        // takes minutes to fall back.
        constexpr T maxSquare = T (1e10);
        T s = x * x;
        if (! (s <= maxSquare))
            s = s == s ? maxSquare : T (0);

        const T k = s > envelope ? attackCoefficient : releaseCoefficient;
        T e = envelope + k * (s - envelope);
        e = (e + T (0.1)) - T (0.1);
        if (clampToOne && e > T (1))
            e = T (1);
        if (! (e > T (0)))
            e = T (0);
        envelope = e;

        smoothed = std::sqrt (e) * (T (1) - smoothing) + smoothing * smoothed;
        output = smoothed;
        if (compensate)
        {
            output = smoothed * compensation;
            if (clampToOne && output > T (1))
                output = T (1);
        }
        return output;
    }
};

template <typename T>
struct TraceElfCompressor
{
    T centre = T (0.4);
    T sidechainDb = T (20);
    T ratio = T (3);
    T thresholdDb = T (-7);
    T kneeDb = T (20);
    T attackMs = T (7);
    T releaseMs = T (60);
    T makeupDb = T (0);
    bool programDependent = true;
    bool limiter = false;
    bool softKnee = true;
    TraceElfLevelDetector<T> levelDetector;
    TraceElfLevelDetector<T> reductionDetector;
    T makeupGain = T (1);
    T gain = T (1);
    T reductionLevel = T (0);
    T sidechainGain = T (10);
    T sidechainLevel = T (0);

    void prepare (T fs) noexcept
    {
        sidechainLevel = T (0);
        levelDetector.prepare (fs);
        reductionDetector.prepare (fs);

        levelDetector.attackMs = T (7);
        levelDetector.releaseMs = T (60);
        levelDetector.outputDb = true;
        levelDetector.clampToOne = false;
        levelDetector.compensate = true;
        levelDetector.setTimes();

        reductionDetector.attackMs = T (100);
        reductionDetector.releaseMs = T (200);
        reductionDetector.outputDb = false;
        reductionDetector.clampToOne = true;
        reductionDetector.compensate = true;
        reductionDetector.setTimes();

        centre = T (0.4);
        sidechainDb = T (20);
        ratio = T (3);
        thresholdDb = T (-7);
        kneeDb = T (20);
        attackMs = T (7);
        releaseMs = T (60);
        makeupDb = T (0);
        programDependent = true;
        limiter = false;
        softKnee = true;
        makeupGain = T (1);
        sidechainGain = T (10);
        gain = T (1);
        reductionLevel = T (0);
        setWindow();
    }

    void updateGains() noexcept
    {
        setWindow();
        sidechainGain = std::pow (T (10), sidechainDb * T (0.05));
        makeupGain = std::pow (T (10), makeupDb * T (0.05));
        if (! programDependent)
        {
            levelDetector.attackMs = attackMs;
            levelDetector.releaseMs = releaseMs;
            levelDetector.setTimes();
        }
    }

    // What the drive switch and a reset clear: the smoothed outputs and the
    // pending side-chain sample, not the envelopes.
    void clearOutputs() noexcept
    {
        levelDetector.smoothed = T (0);
        reductionDetector.smoothed = T (0);
        sidechainLevel = T (0);
    }

    // The output level in dB for a detected level in dB.
    T staticCurve (T level) const noexcept
    {
        const T c = level - thresholdDb;
        const T w = kneeDb;
        if (softKnee)
        {
            if (T (2) * c < -w)
                return level;
            if (std::abs (T (2) * c) <= w)
            {
                const T bend = (c + w / T (2)) * (c + w / T (2)) / (T (2) * w);
                return limiter ? level - bend : level + (T (1) / ratio - T (1)) * bend;
            }
            return limiter ? thresholdDb : thresholdDb + c / ratio;
        }
        if (level <= thresholdDb)
            return level;
        return limiter ? thresholdDb : thresholdDb + c / ratio;
    }

    T process (T x) noexcept
    {
        const T detected = levelDetector.processLinear (sidechainLevel);
        // Below the knee the gain is exactly 1, which the linear level tells
        // without a logarithm; above it, 10^(dB / 20) through exp2.
        if (levelDetector.outputDb && detected < belowKneeLevel)
            gain = T (1);
        else
        {
            constexpr T octavesPerDecibel = T (0.16609640474436813);
            const T level = levelDetector.outputDb ? TraceElfLevelDetector<T>::decibels (detected) : detected;
            const T change = staticCurve (level) - level;
            gain = change == T (0) ? T (1) : std::exp2 (change * octavesPerDecibel);
        }
        reductionLevel = reductionDetector.process (T (1) - gain);

        if (programDependent)
        {
            const T lo = windowLow;
            const T hi = windowHigh;
            auto& d = levelDetector;
            if (reductionLevel < lo)
            {
                d.attackCoefficient = d.fastAttackCoefficient;
                d.releaseCoefficient = d.fastReleaseCoefficient;
                d.compensation = d.fastCompensation;
            }
            else if (reductionLevel > hi)
            {
                d.attackCoefficient = d.slowAttackCoefficient;
                d.releaseCoefficient = d.slowReleaseCoefficient;
                d.compensation = d.slowCompensation;
            }
            else
            {
                const T u = (reductionLevel - lo) * inverseWindow;
                d.attackCoefficient = d.fastAttackCoefficient + (d.slowAttackCoefficient - d.fastAttackCoefficient) * u;
                d.releaseCoefficient =
                    d.fastReleaseCoefficient + (d.slowReleaseCoefficient - d.fastReleaseCoefficient) * u;
                d.compensation = d.fastCompensation + (d.slowCompensation - d.fastCompensation) * u;
            }
        }
        return x * gain * makeupGain;
    }

private:
    // The program-dependent window around the centre, kept with its
    // reciprocal width (a centre that leaves no width gives 0: the slow set
    // then takes over at once above the window), and the linear level where
    // the curve starts to bend.
    void setWindow() noexcept
    {
        windowLow = clamp01 (centre - T (0.15));
        windowHigh = clamp01 (centre + T (0.15));
        inverseWindow = windowHigh > windowLow ? T (1) / (windowHigh - windowLow) : T (0);
        const T kneeStartDb = softKnee ? thresholdDb - kneeDb / T (2) : thresholdDb;
        belowKneeLevel = std::pow (T (10), kneeStartDb * T (0.05));
    }

    T windowLow = T (0.25);
    T windowHigh = T (0.55);
    T inverseWindow = T (1) / T (0.3);
    T belowKneeLevel = T (0.14125375446227545);

    static T clamp01 (T v) noexcept { return v > T (1) ? T (1) : (v < T (0) ? T (0) : v); }
};
} // namespace kvtPX
