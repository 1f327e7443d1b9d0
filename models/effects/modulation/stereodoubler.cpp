/*
 * Mixes the input with a copy whose delay wanders at random, fading between two reads of one delay
 * line at each change. Parameter calls only store targets; apply turns them into a delay limit, a
 * curve exponent and gains, which process uses for each sample. The line's memory must be reserved
 * for a rate before apply configures it. Both channels share one engine, so stereo input is
 * averaged and both outputs carry the same signal.
 */
#include "models/effects/modulation/stereodoubler.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxrunseed.h"
#include "models/effects/modulation/stereodoublerdefaults.h"
#include "models/effects/modulation/stereodoublerregistration.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
template <typename T>
T numberOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// A NaN fails the first comparison and comes back as lo, so the result stays within the limits.
template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

template <typename T>
FxSmoothedValue<T> resting (T v) noexcept
{
    return { v, v, true, 0, v };
}
} // namespace

// The extra slot makes the full line time a readable index: 200 ms at 48000 is 9600 samples, hence
// 9601 slots.
template <typename T>
size_t StereoDoublerEngine<T>::lineLength (T fs) noexcept
{
    return static_cast<size_t> (std::max (0L, std::lround (static_cast<double> (fs * kLineSeconds)))) + 1u;
}

template <typename T>
T StereoDoublerEngine<T>::usableSeparationMs (T ms) noexcept
{
    // Delays are read with one wrap: the largest must fit the 200 ms line.
    return clampTo (ms, kMinSeparationMs, kMaxSeparationMs);
}

template <typename T>
void StereoDoublerEngine<T>::reserve (T fs)
{
    line.reserve (lineLength (fs));
}

// Scales 32-bit draws to 0 .. 1; rounding can give exactly 1. For double, the second draw supplies
// the high half.
template <typename T>
T StereoDoublerEngine<T>::fraction() noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return static_cast<float> (random()) * 2.3283064e-10f;
    else
    {
        const double r1 = static_cast<double> (random());
        const double r2 = static_cast<double> (random());
        return (r1 + r2 * 4294967296.0) * 5.421010862427522e-20;
    }
}

template <typename T>
void StereoDoublerEngine<T>::apply (StereoDoublerSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.separation.snap();
        s.width.snap();
        s.intensity.apply();
        fadeLength = std::max<int32_t> (1, fxSaturatingCast<int32_t> (fs * T (0.125)));

        // Within what prepare reserved for this rate: no allocation here.
        line.configure (static_cast<uint64_t> (lineLength (fs)), FxDelayNoInterpolation);
        // Delays and counters drawn for the old rate may not fit the new
        // line: start again as a reset does.
        currentDelay = pendingDelay = 0;
        holdCount = fadeRemaining = 0;

        s.transitionMix.init (fs, FxMixEqualPower, T (0));
        transitionGains.configure (s.transitionMix);
        s.outputMix.init (fs, FxMixEqualPower, clampTo (s.width.current, T (0), T (1)));
        outputGains.configure (s.outputMix);

        // Flagged so that the blocks below recompute the delay limit, gains and exponent in this
        // same call; the zeroed interval forces new smoother coefficients.
        s.separation.moving = true;
        s.width.moving = true;
        s.intensity.changed = true;
        s.coeffs.controlInterval = 0;
    }
    const T fs = s.sampleRate.applied;
    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (fs, controlInterval, T (0.125));
    if (s.separation.moving)
    {
        s.separation.tick (s.coeffs);
        // In samples: a usable 20 ms at 48000 gives 960. A new limit counts from the next draw;
        // delays already drawn keep their values.
        maxDelay = std::min (usableSeparationMs (s.separation.current) * T (0.001) * fs,
                             static_cast<T> (line.size() > 0 ? line.size() - 1 : 0));
    }
    if (s.intensity.changed)
    {
        s.intensity.apply();
        const T e = std::abs (clampTo (s.intensity.applied, T (0.01), T (1)) - T (1));
        const T e2 = e * e;
        const T e5 = e2 * e2 * e;
        // Tenth power of the distance from full intensity: 1 gives exponent 1, 0.5 about 1.98 and
        // 0.01 about 904.
        exponent = T (999) * (e5 * e5) + T (1);
    }
    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        const T w = clampTo (s.width.current, T (0), T (1));
        if (s.outputMix.mix.value != w || s.outputMix.mix.applied != w)
            s.outputMix.mix = { w, w, true };
        outputGains.update (s.outputMix, controlInterval);
    }
}

template <typename T>
T StereoDoublerEngine<T>::process (T x) noexcept
{
    line.store (x);
    const int32_t n = fadeLength;
    int32_t f;
    if (holdCount > 0)
        f = fadeRemaining;
    else
    {
        const uint64_t r = random();
        // Holds for n to 2n samples, 6000 to 12000 at 48000. It is at least n so that a fade ends
        // before the next draw replaces pendingDelay.
        holdCount = n + static_cast<int32_t> ((r * static_cast<uint64_t> (n + 1)) >> 32);
        const T u = fraction();
        // Exponent 1 spreads delays evenly up to maxDelay; larger ones crowd them towards 0. With
        // u = 0.5, exponent 1 gives half the limit, 1.98 about a quarter.
        const T d = maxDelay * std::pow (maxDelay * u / maxDelay, exponent);
        const T top = static_cast<T> (line.size() - 1);
        pendingDelay = static_cast<uint64_t> (d > T (0) ? (d < top ? d : top) : T (0));
        fadeRemaining = n;
        f = n;
    }
    --holdCount;

    const T old = line.at (static_cast<int64_t> (currentDelay));
    T delayed = old;
    if (f > 0)
    {
        constexpr T halfPi = T (1.5707963267948966);
        // f runs from n down to 1, so the angle starts at 0 with only the old delay and stops one
        // step short of a quarter turn, after which currentDelay takes over.
        const T angle = (T (1) - static_cast<T> (f) / static_cast<T> (n)) * halfPi;
        transitionGains.dryGain = std::cos (angle);
        transitionGains.wetGain = std::sin (angle);
        const T next = line.at (static_cast<int64_t> (pendingDelay));
        delayed = next * transitionGains.wetGain + old * transitionGains.dryGain;
        if (--fadeRemaining == 0)
            currentDelay = pendingDelay;
    }
    const T y = delayed * outputGains.wetGain + x * outputGains.dryGain;
    line.advance();
    return y;
}

// With holdCount at 0 the next process call draws at once and fades from delay 0. The random state
// is kept, so the sequence goes on rather than restarting.
template <typename T>
void StereoDoublerEngine<T>::resetSignal() noexcept
{
    line.resetFrom (line);
    currentDelay = pendingDelay = 0;
    holdCount = fadeRemaining = 0;
}

template <typename T>
ZEPH_StereoDoubler<T>::ZEPH_StereoDoubler()
{
    const auto& d = stereoDoublerDefaults();
    this->parameters.clear();
    this->addParameter ("fIntensity", d.fIntensity);
    this->addParameter ("fSeparation", d.fSeparation);
    this->addParameter ("fWidth", d.fWidth);

    engine.random.seed (fxInstanceSeed());

    const T fs = numberOf<T> (d.nominalSampleRate);
    settings.sampleRate = { fs, T (0), true };
    settings.separation = resting (numberOf<T> (d.fSeparation));
    settings.intensity = { numberOf<T> (d.fIntensity), T (0), true };
    settings.width = resting (numberOf<T> (d.fWidth));
    settings.transitionMix.init (fs, FxMixEqualPower, T (0));
    settings.outputMix.init (fs, FxMixEqualPower, settings.width.target);
    engine.reserve (fs);
    engine.apply (settings, 1);
    engine.apply (settings, 1);
}

template <typename T>
void ZEPH_StereoDoubler<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // The line reserved for the new rate, which the next control tick
    // rebuilds it at.
    engine.reserve (fs);
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_StereoDoubler<T>::reset()
{
    engine.resetSignal();
}

template <typename T>
void ZEPH_StereoDoubler<T>::processMono (T& sample)
{
    applyPendingSettings();
    sample = engine.process (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void ZEPH_StereoDoubler<T>::processStereo (T& left, T& right)
{
    T s = (left + right) * T (0.5);
    // Tested after the sum to catch overflow as well: two floats of 3e38 add to infinity, which
    // would otherwise enter the line.
    if (! std::isfinite (s))
        s = T (0);
    applyPendingSettings();
    left = right = engine.process (s);
}

template <typename T>
void ZEPH_StereoDoubler<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    // Maps 0, 0.5 and 1 to 0.01, 0.505 and 1. Values beyond that are limited in apply, as are the
    // raw separation and width.
    if (name == "fIntensity")
        settings.intensity.set (fxNarrow<T> (0.01 + 0.99 * static_cast<double> (value)));
    else if (name == "fSeparation")
        settings.separation.set (value);
    else if (name == "fWidth")
        settings.width.set (value);
}

template <typename T>
double ZEPH_StereoDoubler<T>::tailSeconds() const
{
    const auto& s = settings.separation;
    // The larger end of a glide counts: going from a usable 50 ms to 20 ms, the tail starts at
    // 0.05 s and shrinks with current.
    return 0.001 * static_cast<double> (StereoDoublerEngine<T>::usableSeparationMs (std::max (s.target, s.current)));
}

template struct StereoDoublerEngine<float>;
template struct StereoDoublerEngine<double>;
template class ZEPH_StereoDoubler<float>;
template class ZEPH_StereoDoubler<double>;

void registerStereoDoublerCircuit()
{
    qv::fx::registerModel<StDoubler_circuit> ("StDoubler_circuit", "Stereo Doubler", "ZEPHFXModels",
                                              "Stereo Doubler Circuit", "220906");
}
