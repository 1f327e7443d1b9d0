/*
 * Turns changed settings into filter coefficients at control ticks, so the per-sample filter only
 * reads finished numbers. WahCore::controlUpdate asks the settings whether anything is pending,
 * and WahEngine::prepare then works in dependency order through rate, smoothing, shaper table and
 * smoothed values, ending in applyCurves. A default-built engine has zero gains, so initialise has
 * to run before the first sample.
 */
#include "models/effects/wah/wahengine.h"

#include "models/effects/wah/wahvoicings.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTwoPi = 6.283185307179586;

// The largest frequency coefficient at which the state-variable filter with
// damping q still decays with some margin: its poles stay inside the unit
// circle while f q < 2 and f^2 + 2 f q < 4. Every voicing stays well inside
// at host rates down to 11 kHz; only lower rates meet the limit.
template <typename T>
T stableFrequencyCoefficient (T f, T q) noexcept
{
    constexpr T margin = T (0.9);
    const T qq = std::max (q, T (0));
    // Positive root of f^2 + 2 f q = 4 * 0.9; at q = 2 it is -2 + sqrt (7.6) = 0.757, tighter than
    // the 1.8 / 2 = 0.9 of the product rule.
    T limit = -qq + std::sqrt (qq * qq + T (4) * margin);
    if (qq > T (0))
        limit = std::min (limit, T (2) * margin / qq);
    return std::min (f, limit);
}
} // namespace

template <typename T>
void WahEngine<T>::rebuildShaper (uint8_t voicing) noexcept
{
    constexpr T span = T (wahShaperSpan);
    if (voicing == 0 || voicing == 1)
        shaper = FxShaperTable<T>::build1024 (wahAsymmetricShaperCurve<T>().data(), -span, span, T (-0.2), true,
                                              T (1), T (1), 1);
    else if (voicing == 2)
        shaper = FxShaperTable<T>::build1024 (wahSymmetricShaperCurve<T>().data(), -span, span, T (0), true, T (1),
                                              T (1), 1);
}

template <typename T>
void WahEngine<T>::applyCurves (const WahSettings<T>& s) noexcept
{
    const uint8_t voicing = s.voicing.applied;
    if (voicing >= wahVoicingCount)
        return;
    const auto& curves = wahVoicingCurves();
    const auto& v = curves.voicings[voicing];
    const T p = s.pedal.current;
    const T g = s.outputGain.current;
    const T fs = s.sampleRate.applied;
    const T lowWeight = v.lowWeight.evaluate (p);
    // Morley reads the output setting through its own curve: 0.5 gives 2.818, times the gain
    // 0.6698 at pedal 0.5, about 1.888.
    if (voicing == 2)
    {
        outGain = curves.morleyOutputGainCurve.evaluate (g) * v.gain.evaluate (p);
        highGain = T (0);
    }
    else
    {
        outGain = v.gain.evaluate (p) * g;
        highGain = v.highWeight.evaluate (p);
    }
    damping = v.damping.evaluate (p);
    // Needs the damping set above for its limit. Vox at pedal 1 and 44100 Hz gives 2225 * 2 pi /
    // 44100 = 0.317, far below it.
    freqCoef = stableFrequencyCoefficient (v.frequency.evaluate (p) * T (kTwoPi) / fs, damping);
    lowGain = lowWeight;
    bandGain = T (1) - lowWeight;
}

template <typename T>
void WahEngine<T>::prepare (WahSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.voicing.apply();
        low = T (0);
        band = T (0);
        const T fs = s.sampleRate.applied;
        internalRate = T (fxInternalRate (double (fs), 2));
        FxResamplerSettings<T> rates;
        rates.fromRate.set (fs);
        rates.toRate.set (internalRate);
        resampler.configure (rates);
        preGain = T (1.09);
        postGain = T (0.95);
        // Raised so that the steps below rebuild the table and recompute the coefficients, which
        // contain the rate, even when no control moved.
        s.voicing.changed = true;
        s.pedal.moving = true;
        s.outputGain.moving = true;
        // Matches neither interval in use (1 or 4), so the smoothing is recomputed for the new
        // rate.
        s.smoothing.controlInterval = 0;
    }

    if (s.smoothing.controlInterval != controlInterval)
        s.smoothing = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, T (0.125));

    bool rebuilt = false;
    if (s.voicing.changed)
    {
        s.voicing.apply();
        rebuildShaper (s.voicing.applied);
        rebuilt = true;
    }

    if (s.pedal.moving || s.outputGain.moving || rebuilt)
    {
        s.pedal.tick (s.smoothing);
        s.outputGain.tick (s.smoothing);
        applyCurves (s);
    }
}

template <typename T>
void WahEngine<T>::resetFrom (const WahEngine& source) noexcept
{
    if (&source != this)
        *this = source;
    low = T (0);
    band = T (0);
}

template <typename T>
void WahCore<T>::initialise (uint8_t voicing, T nominalRate, T pedal, T outputGain) noexcept
{
    settings.voicing.value = settings.voicing.applied = 0;
    settings.voicing.set (voicing);
    settings.sampleRate.set (nominalRate);
    settings.pedal.set (pedal);
    settings.pedal.snap();
    settings.outputGain.set (outputGain);
    settings.outputGain.snap();
    settings.pedal.moving = true;
    settings.outputGain.moving = true;
    engine = WahEngine<T>();
    // Forces the rate branch of prepare even if the nominal rate equals the stored one, because
    // the fresh engine has no table yet.
    settings.sampleRate.changed = true;
    engine.prepare (settings, 1u);
    engine.prepare (settings, 1u);
}

template <typename T>
void WahCore<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

// Clears only the filter states; the settings are untouched, so a pedal move under way carries on.
template <typename T>
void WahCore<T>::reset()
{
    engine.resetFrom (engine);
}

template <typename T>
void WahCore<T>::controlUpdate() noexcept
{
    // controlTick stands first so that it runs on every sample; the settings are examined only
    // when it reports a tick.
    if (this->controlTick() && settings.anyPending())
        engine.prepare (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
}

template <typename T>
void WahCore<T>::processMono (T& sample)
{
    controlUpdate();
    // A NaN or infinity would stay in the filter's feedback states for later samples, so silence
    // goes in instead.
    sample = engine.process (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void WahCore<T>::processStereo (T& left, T& right)
{
    // Checked before the sum, so a bad sample costs only its own channel: NaN and 0.6 give 0.3.
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    const T m = (l + r) * T (0.5);
    controlUpdate();
    left = right = engine.process (m);
}

template class WahEngine<float>;
template class WahEngine<double>;
template class WahCore<float>;
template class WahCore<double>;
