/*
 * Runs a carrier, a multiplier and a one-pole low-pass inside an oversampled loop. setParameter
 * only stores targets; on a control step applyPendingSettings hands the flagged ones to
 * GonkRingmodChannel::update, which derives the phase step, mix, tone and filter corner that
 * process uses for each loop sample. A new sample rate has to be dealt with first, since the phase
 * step and the filter both depend on the loop rate it yields.
 */
#include "models/effects/modulation/ringmod.h"

#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/ringmoddefaults.h"
#include "models/effects/modulation/ringmodregistration.h"

#include <cmath>
#include <limits>

namespace
{
template <typename T>
T numberOf (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}

// NaN fails the first comparison and comes out as 0.
template <typename T>
T unitClamp (T v) noexcept
{
    return v > T (0) ? (v < T (1) ? v : T (1)) : T (0);
}
} // namespace

// With a rate of 500 Hz and a loop at 176400 Hz the step is 2000 / 176400 = 0.01134, so the phase
// covers its span of 2 in 176.4 loop samples, which is 1000 carrier periods a second.
template <typename T>
T GonkRingmodChannel<T>::incrementFor (T rate, T loopRate) noexcept
{
    // The phase spans 2 per carrier period, so 2 |rate| Hz needs 4 |rate| /
    // loop rate per loop sample. A step of 1 or more would skip the wrap;
    // the largest one below it is a carrier just under the loop's Nyquist.
    const T step = T (4) * std::abs (rate) / loopRate;
    constexpr T below1 = T (1) - std::numeric_limits<T>::epsilon();
    // Written as a negation so that a NaN step, such as 0 / 0, stops the carrier instead of
    // reaching the phase.
    if (! (step >= T (0)))
        return T (0);
    return step < below1 ? step : below1;
}

// tri runs from -1 at phase 0 to 1 at either end, and the cubic maps it to 0 .. 1 with zero slope
// at both limits. At phase 0.75 tri is 0.5, smooth 0.84375 and square 1, so a tone of 0.5 gives
// 0.921875.
template <typename T>
T GonkRingmodChannel<T>::carrier (T phase, T tone) noexcept
{
    const T a = std::abs (phase);
    const T tri = (a - T (0.5)) + a - T (0.5);
    const T square = tri > T (0) ? T (1) : T (0);
    const T smooth = tri * T (0.75) - (tri * tri * tri) * T (0.25) + T (0.5);
    return (T (1) - tone) * smooth + tone * square;
}

template <typename T>
void GonkRingmodChannel<T>::update (GonkRingmodSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.rate.apply();
        const T fs = s.sampleRate.applied;
        // Where the converter has no banks for the oversampled rate the
        // loop runs at the host rate (one phase) instead of falling silent.
        internalRate = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        FxResamplerSettings<T> rates;
        rates.fromRate.set (fs);
        rates.toRate.set (internalRate);
        resampler.configure (rates);
        increment = incrementFor (s.rate.applied, internalRate);

        // 16 kHz is only a starting corner: the tone flag raised below makes the tone block put
        // the real one in before this call ends.
        s.lowpass.init (internalRate, T (16000), T (1));
        lowpass.reset();
        lowpass.update (s.lowpass);
        s.coeffs.controlInterval = 0;
        s.mix.moving = true;
        s.tone.moving = true;
        s.rate.changed = true;
        phase = T (0);
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.rate.changed)
    {
        s.rate.apply();
        increment = incrementFor (s.rate.applied, internalRate);
    }

    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        mix = unitClamp (s.mix.current);
    }

    if (s.tone.moving)
    {
        // The tone takes its new value at once: the glide is skipped.
        s.tone.current = s.tone.target;
        s.tone.moving = false;
        s.tone.tick (s.coeffs);
        tone = unitClamp (s.tone.current);
        // A tone of 0.5 puts the corner at 5000 Hz.
        const T f = T (2000) + T (12000) * tone * tone;
        if (f != s.lowpass.frequency.applied)
            s.lowpass.frequency = { f, s.lowpass.frequency.applied, true };
        lowpass.update (s.lowpass);
    }
}

template <typename T>
T GonkRingmodChannel<T>::process (T x) noexcept
{
    return resampler.processUnrolled (x, [this] (T u) noexcept
    {
        phase = phase + increment;
        // The step is never negative, so only the upper end can be passed: 1.01 becomes 1.01 - 2 x
        // floor (1.005) = -0.99.
        if (phase > T (1))
            phase = phase - T (2) * std::floor ((phase + T (1)) * T (0.5));
        const T y = lowpass.process (carrier (phase, tone) * u);
        // The dry part is the upsampled u and not x, so both parts pass through the same resampler
        // and stay aligned.
        return (T (1) - mix) * u + y * mix;
    });
}

// The self check lets reset pass the channel to itself: then only the low-pass is reset, and
// phase, step, mix and tone carry on.
template <typename T>
void GonkRingmodChannel<T>::resetFrom (const GonkRingmodChannel& source) noexcept
{
    if (this != &source)
        *this = source;
    lowpass.reset();
}

template <typename T>
ZEPH_GonkRingmod<T>::ZEPH_GonkRingmod()
{
    const auto& d = gonkRingmodDefaults();
    this->parameters.clear();
    this->addParameter ("fRate", d.fRate);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fTone", d.fTone);

    auto& s = settings;
    s.lowpass.init (T (0), T (1000), T (1));
    s.mix.target = s.mix.current = T (1);
    s.tone.target = s.tone.current = T (1);
    s.sampleRate.set (numberOf<T> (d.nominalSampleRate));
    s.rate.set (numberOf<T> (d.fRate));
    s.mix.set (numberOf<T> (d.fMix));
    s.tone.set (numberOf<T> (d.fTone));
    channel.update (s, 1);
    channel.update (s, 1);
}

template <typename T>
void ZEPH_GonkRingmod<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_GonkRingmod<T>::reset()
{
    channel.resetFrom (channel);
}

template <typename T>
void ZEPH_GonkRingmod<T>::applyPendingSettings() noexcept
{
    // controlTick stands first so that it runs on every sample; the settings are compared only on
    // the samples it picks.
    if (this->controlTick() && settings.recordChanged())
        channel.update (settings, DigitalFXCore<T>::kControlInterval);
}

template <typename T>
void ZEPH_GonkRingmod<T>::processMono (T& sample)
{
    applyPendingSettings();
    sample = channel.process (sample);
}

template <typename T>
void ZEPH_GonkRingmod<T>::processStereo (T& left, T& right)
{
    const T m = (left + right) * T (0.5);
    applyPendingSettings();
    left = right = channel.process (m);
}

template <typename T>
void ZEPH_GonkRingmod<T>::setParameter (const juce::String& name, T value)
{
    // Range limits are left to update, but a NaN or infinity is dropped here, before it can enter
    // the mix glide and stay in its state.
    if (! std::isfinite (value))
        return;
    if (name == "fRate")
        settings.rate.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fTone")
        settings.tone.set (value);
}

template struct GonkRingmodChannel<float>;
template struct GonkRingmodChannel<double>;
template class ZEPH_GonkRingmod<float>;
template class ZEPH_GonkRingmod<double>;

void registerGonkRingmodCircuit()
{
    qv::fx::registerModel<GonkRingmod_circuit> ("GonkRingmod_circuit", "Zadizurazu RingMod", "ZEPHFXModels",
                                                "Zadizurazu RingMod Circuit", "220816");
}
