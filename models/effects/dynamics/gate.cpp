/*
 * Gates a signal by its key level and darkens what remains as it fades. GateChannel holds the
 * audio state and the coefficients, which applySettings derives from the tracked settings and
 * process uses one sample at a time. Within process the order matters: the key sets the hold
 * counter, the counter moves the gain, the gain sets the fade coefficient, and the band envelopes
 * steer the low-pass cutoff before the signal is filtered and scaled. ZEPH_GATE wraps one channel,
 * stores parameter changes in the settings and applies them on control ticks.
 */
#include "models/effects/dynamics/gate.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/dynamics/gatedefaults.h"
#include "models/effects/dynamics/gateregistration.h"

#include <cmath>
#include <type_traits>

namespace
{
template <typename T>
T numberOf (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// 1000 / the bands' attack and release times in ms: the exponents of 0.1 per
// second. The float core keeps the quotients as single precision formed them.
template <typename T>
struct BandRates
{
    T attack[6];
    T release[6];
};

template <typename T>
constexpr BandRates<T> bandRates() noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return { { 20000.0f, 10000.0f, 1999.9999f, 999.99994f, 499.99997f, 499.99997f },
                 { 49.999996f, 33.333332f, 20.0f, 14.285714f, 12.499999f, 8.333333f } };
    else
        return { { 1000.0 / 0.05, 1000.0 / 0.1, 1000.0 / 0.5, 1000.0 / 1.0, 1000.0 / 2.0, 1000.0 / 2.0 },
                 { 1000.0 / 20.0, 1000.0 / 30.0, 1000.0 / 50.0, 1000.0 / 70.0, 1000.0 / 80.0, 1000.0 / 120.0 } };
}
} // namespace

template <typename T>
void GateChannel<T>::applySettings (GateSettings<T>& s, unsigned controlInterval) noexcept
{
    juce::ignoreUnused (controlInterval);
    // This block has to come first, as the attack, release and hold blocks below use the
    // sampleRate it stores. The filter threshold is a plain level that does not depend on the
    // rate, so it is not flagged again here.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.threshold.apply();
        s.release.apply();
        s.attack.apply();
        s.hold.apply();
        s.hysteresis.apply();
        s.floorLevel.apply();
        const T fs = s.sampleRate.applied;
        fadeBand = fadeLow = T (0);
        const T x = T (1000) / fs;
        constexpr T twoPi = T (6.283185307179586);
        // The fade coefficient for a fully closed gate, from a cubic in 1000 / fs. At 44.1 kHz x
        // is about 0.0227 and the result about 0.134.
        fadeCoeff = fadeCoeffMin = x * (twoPi + T (17.7) * (x * x - x));
        lowpass.reset();
        for (std::size_t k = 0; k < kBands; ++k)
        {
            bands[k].reset();
            FxBiquadSettings<T> hp;
            hp.initHighpass (fs, kBandCorner[k], T (1), T (1));
            bands[k].update (hp, 1);
        }
        constexpr auto rates = bandRates<T>();
        for (std::size_t k = 0; k < kBands; ++k)
        {
            envelopes[k].state = T (0);
            // The distance to the input shrinks to a tenth over the band's time. For the 8 kHz
            // band's 0.05 ms attack at 44.1 kHz this is 0.1 to the power 20000 / 44100, about
            // 0.35.
            envelopes[k].attack = std::pow (T (0.1), rates.attack[k] / fs);
            envelopes[k].release = std::pow (T (0.1), rates.release[k] / fs);
        }
        sampleRate = fs;
        // The cutoff is never negative, so -1 differs from it and forces a new low-pass design on
        // the next sample.
        designedCutoff = T (-1);
        s.threshold.changed = s.hysteresis.changed = s.floorLevel.changed = true;
        s.attack.changed = s.release.changed = s.hold.changed = true;
    }

    if (s.threshold.changed || s.hysteresis.changed)
    {
        s.threshold.apply();
        s.hysteresis.apply();
        const T t = clampTo (s.threshold.applied, T (-120), T (0));
        const T h = clampTo (s.hysteresis.applied, T (0), T (48));
        openLevel = fxGainOfDecibels (t);
        // With -60 dB and 6 dB of hysteresis the gate opens above 0.001 and holds above about
        // 0.0005. level is the one in force; process picks it again after each key test.
        closeLevel = level = fxGainOfDecibels (t - h);
    }

    if (s.floorLevel.changed)
    {
        s.floorLevel.apply();
        floorGain = fxGainOfDecibels (clampTo (s.floorLevel.applied, T (-120), T (0)));
    }

    if (s.attack.changed)
    {
        s.attack.apply();
        const T n = clampTo (s.attack.applied, T (0), T (1000)) * T (0.001) * sampleRate;
        // 1 ms at 44.1 kHz is 44.1 samples, a step of about 0.0227. Times under one sample use a
        // step of 1, which opens the gate at once and keeps a zero time out of the division.
        attackStep = n < T (1) ? T (1) : T (1) / n;
    }

    if (s.release.changed)
    {
        s.release.apply();
        const T n = clampTo (s.release.applied, T (0), T (3000)) * T (0.001) * sampleRate;
        // The factor that takes the gain to a tenth in n samples: 11 ms at 44.1 kHz is 485.1
        // samples, about 0.9953 per sample. A zero release gives factor 0, and the gain drops
        // straight to the floor.
        releaseFactor = n > T (0) ? std::pow (T (0.1), T (1) / n) : T (0);
    }

    if (s.hold.changed)
    {
        s.hold.apply();
        holdSamples = static_cast<uint64_t> (std::round (clampTo (s.hold.applied, T (0), T (1000)) * T (0.001) * sampleRate));
    }

    if (s.filterThreshold.changed)
    {
        s.filterThreshold.apply();
        // Setting the threshold also removes the 0.9 or 1.1 bias that process puts on
        // bandThreshold, until the cutoff next moves.
        filterThreshold = bandThreshold = s.filterThreshold.applied;
    }
}

template <typename T>
void GateChannel<T>::designLowpass() noexcept
{
    // The cutoff reaches 22 kHz; at rates below 44.1 kHz it is held just
    // under half the rate, where the design is still a stable low-pass.
    constexpr T pi = T (3.141592653589793);
    constexpr T quarterPi = T (0.7853981633974483);
    const T f = cutoff < T (0.4999) * sampleRate ? cutoff : T (0.4999) * sampleRate;
    const T w = f * pi / sampleRate;
    // The bilinear one-pole low-pass, with its tangent written as a quotient of sines that stays
    // finite up to half the rate. Setting b0 and b1 to half of 1 + a1 gives unity gain at 0 Hz.
    lowpass.a1 = -std::sin (quarterPi - w) / std::sin (quarterPi + w);
    lowpass.b0 = lowpass.b1 = (T (1) + lowpass.a1) / T (2);
    // Stores the requested cutoff, not the limited f. Otherwise a cutoff above the limit would
    // never match in process and would be designed again on each sample.
    designedCutoff = cutoff;
}

template <typename T>
T GateChannel<T>::process (T signal, T key) noexcept
{
    if ((key < T (0) ? -key : key) > level)
        holdCounter = holdSamples;
    if (holdCounter != 0)
    {
        gain += attackStep;
        level = closeLevel;
        fadeCoeff = T (1);
        --holdCounter;
    }
    else
    {
        gain *= releaseFactor;
        level = openLevel;
        // Runs linearly from fadeCoeffMin at gain 0 to 1 at gain 1, so the sound darkens in step
        // with the fade. It uses the gain before the floor is applied.
        fadeCoeff = T (1) - (T (1) - fadeCoeffMin) * (T (1) - gain);
    }
    gain = gain < floorGain ? floorGain : (gain > T (1) ? T (1) : gain);

    T target = kRestingCutoff;
    for (std::size_t k = 0; k < kBands; ++k)
    {
        const T y = bands[k].process (signal);
        if (envelopeStep (y, envelopes[k]) > bandThreshold)
        {
            target = kBandCutoff[k];
            // Bands are searched from the highest down. Those below the first hit are not run for
            // this sample, so their filters and envelopes keep their state.
            break;
        }
    }

    if (target != cutoff)
    {
        if (target > cutoff)
        {
            // The cutoff rises four times as fast as it falls: after a reset, a first step from 0
            // towards 22000 Hz is 44 Hz. The threshold is lowered while rising and raised while
            // falling, so a band near it does not make the target flip back and forth.
            cutoffRate = T (0.002);
            bandThreshold = T (0.9) * filterThreshold;
        }
        else
        {
            cutoffRate = T (0.0005);
            bandThreshold = T (1.1) * filterThreshold;
        }
        cutoff += (target - cutoff) * cutoffRate;
    }
    if (cutoff != designedCutoff)
        designLowpass();

    const T y1 = lowpass.process (signal);
    // With fadeCoeff at 1 the two states cancel out: v becomes y1 - fadeLow, and adding fadeLow
    // back gives y1. A fully open gate therefore passes the low-passed signal unchanged.
    const T v = (y1 - fadeBand - fadeLow) * fadeCoeff + fadeBand;
    fadeBand = v;
    fadeLow = v * fadeCoeff + fadeLow;
    return fadeLow * gain;
}

template <typename T>
void GateChannel<T>::resetFrom (const GateChannel& source) noexcept
{
    // Passing the channel itself makes this a plain reset: the coefficients derived from the
    // settings stay and the running state is cleared. The gain restarts at 1, so after a reset the
    // gate closes from open at the release rate.
    if (this != &source)
        *this = source;
    holdCounter = 0;
    cutoff = T (0);
    cutoffRate = T (0);
    gain = T (1);
    fadeBand = fadeLow = T (0);
    lowpass.reset();
    for (auto& b : bands)
        b.reset();
    for (auto& e : envelopes)
        e.state = T (0);
    designedCutoff = T (-1);
}

template <typename T>
T ZEPH_GATE<T>::filterLevelOf (T db) noexcept
{
    return static_cast<T> (std::pow (10.0f, fxNarrow<float> (static_cast<double> (db)) * 0.05f));
}

template <typename T>
ZEPH_GATE<T>::ZEPH_GATE()
{
    const auto& d = gateDefaults();
    this->parameters.clear();
    this->addParameter ("fThreshold", d.fThreshold);
    this->addParameter ("fRelease", d.fRelease);
    this->addParameter ("fFilterThreshold", d.fFilterThreshold);

    auto& s = settings;
    s.sampleRate.set (numberOf<T> (d.nominalSampleRate));
    s.threshold.set (numberOf<T> (d.fThreshold));
    s.release.set (numberOf<T> (d.fRelease));
    // Attack, hold, hysteresis and floor have no branch in setParameter, so the values set here
    // stay in force.
    s.attack.set (numberOf<T> (d.attackMs));
    s.hold.set (numberOf<T> (d.holdMs));
    s.hysteresis.set (numberOf<T> (d.hysteresisDb));
    s.floorLevel.set (numberOf<T> (d.floorDb));
    s.filterThreshold.set (filterLevelOf (numberOf<T> (d.fFilterThreshold)));
    channel.resetFrom (channel);
    channel.applySettings (s, 1);
}

template <typename T>
void ZEPH_GATE<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_GATE<T>::reset()
{
    channel.resetFrom (channel);
}

template <typename T>
void ZEPH_GATE<T>::controlStep() noexcept
{
    // The tick is tested first because it must count every sample, whether or not a setting
    // changed.
    if (this->controlTick() && settings.recordChanged())
        channel.applySettings (settings, DigitalFXCore<T>::kControlInterval);
}

template <typename T>
void ZEPH_GATE<T>::processMono (T& sample)
{
    controlStep();
    sample = channel.process (sample, sample);
}

template <typename T>
void ZEPH_GATE<T>::processStereo (T& left, T& right)
{
    const T m = (left + right) * T (0.5);
    controlStep();
    left = right = channel.process (m, m);
}

template <typename T>
void ZEPH_GATE<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fThreshold")
        settings.threshold.set (value);
    else if (name == "fRelease")
        settings.release.set (value);
    else if (name == "fFilterThreshold")
        settings.filterThreshold.set (filterLevelOf (value));
}

template struct GateChannel<float>;
template struct GateChannel<double>;
template class ZEPH_GATE<float>;
template class ZEPH_GATE<double>;

void registerGateCircuit()
{
    qv::fx::registerModel<Gate_circuit> ("Gate_circuit", "Generic audio gate.", "ZEPHFXModels", "Generic Gate Circuit",
                                         "220609");
}
