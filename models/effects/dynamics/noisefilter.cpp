/*
 * Reduces hum and hiss according to the level of the louder channel. For each sample followLevel
 * updates one envelope and derives from it the dry share for the notch bank and the pole of four
 * cascaded low-passes, which both channels share. The signal goes through the notches, is mixed
 * with its dry part and then passes the low-passes. update turns changed settings into
 * coefficients and ends by caching the control values for loud input. After a reset, mono input
 * runs the first channel alone until a stereo sample makes the second one necessary.
 */
#include "models/effects/dynamics/noisefilter.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/dynamics/noisefilterdefaults.h"
#include "models/effects/dynamics/noisefilterregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
constexpr T kLn10 = std::is_same_v<T, float> ? T (2.3025851f) : T (2.3025850929940455);

// Shorter times than this would turn the follower coefficients past 1.
template <typename T>
T followerCoefficient (T seconds, T fs) noexcept
{
    const T t = seconds > T (1e-5) ? seconds : T (1e-5);
    // Equals ln 10 / (ln 10 + t * fs). At 44.1 kHz, 1 ms gives about 0.05 and 100 ms about
    // 0.00052.
    return -kLn10<T> / (-kLn10<T> - t * fs);
}

constexpr double kNotchHz[6] = { 60.0, 120.0, 180.0, 50.0, 100.0, 150.0 };
constexpr double kFitRate = 44100.0;
constexpr double kOpenCutoff = 19574.06;
} // namespace

template <typename T>
T NoiseFilterEngine<T>::cutoffFor (T u) noexcept
{
    // A cubic fit in nested form. u = 0 gives about 675 Hz and u = 30 about 19574 Hz, the value of
    // kOpenCutoff.
    return ((T (0.8922964) * u - T (13.350462)) * u + T (227.4204123)) * u + T (674.864975);
}

template <typename T>
T NoiseFilterEngine<T>::poleFor (T fc) noexcept
{
    // Falls as the cut-off rises: about 0.907 at 675 Hz and 0.088 at 19574 Hz. The fit holds for
    // that span only, so callers cap fc at kOpenCutoff.
    return T (5.65994e-9) * fc * fc - T (1e-13) * fc * fc * fc - T (0.000118224823) * fc + T (0.9839498585);
}

template <typename T>
T NoiseFilterEngine<T>::dryFor (T v) noexcept
{
    // v is zero or negative: 0 gives a dry share of about 0.98, -10 about 0.31 and -30 about 0.02.
    // Further down the cubic turns negative and is held at 0, and the negated test sends a NaN
    // there too.
    const T d = ((T (5.341722e-5) * v + T (0.00386100305)) * v + T (0.0998349732)) * v + T (0.980338454);
    if (! (d > T (0)))
        return T (0);
    return d < T (1) ? d : T (1);
}

template <typename T>
void NoiseFilterEngine<T>::reset() noexcept
{
    envelope = T (0);
    for (auto& s : sections)
        s.reset();
    stages.fill (T (0));
    // Both channels are now cleared alike, which is what lets processMono run only the first.
    lockstep = true;
}

template <typename T>
void NoiseFilterEngine<T>::update (NoiseFilterSettings<T>& s) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        // Raising all the flags makes the blocks below run again, though only the follower
        // coefficients depend on the rate; the others just reload their values.
        s.hiThreshold.changed = s.loThreshold.changed = true;
        s.hissRange.changed = s.humRange.changed = true;
        s.attack.changed = s.release.changed = true;
        const T fs = s.sampleRate.applied;
        fitRateRatio = T (kFitRate) / fs;
        for (std::size_t k = 0; k < 6; ++k)
        {
            // Kept below the rate's usable band, for the lowest rates.
            const T f = fxHeldCorner (T (kNotchHz[k]), fs);
            for (std::size_t channel = 0; channel < 2; ++channel)
            {
                // k and k + 3 share a design slot: slot 0 is filled for 60 Hz and later again for
                // 50 Hz. The two sections must therefore be set up from it before the loop moves
                // on.
                auto& design = s.designs[channel * 6 + k % 3];
                design.init (fs, FxBiquadNotch, f, T (-20), T (20), T (1));
                auto& first = sections[channel * kSections + 2 * k];
                auto& second = sections[channel * kSections + 2 * k + 1];
                first.init (design);
                // The copy takes over the coefficients, and the reset then clears any state that
                // came with them, so the pair filters in series with separate memories.
                second = first;
                second.reset();
            }
        }
    }
    const T fs = s.sampleRate.applied;
    if (s.hiThreshold.changed)
    {
        s.hiThreshold.apply();
        hiThreshold = s.hiThreshold.applied;
    }
    if (s.loThreshold.changed)
    {
        s.loThreshold.apply();
        loThreshold = s.loThreshold.applied;
    }
    if (s.attack.changed)
    {
        s.attack.apply();
        attackCoeff = followerCoefficient (s.attack.applied, fs);
    }
    if (s.release.changed)
    {
        s.release.apply();
        releaseCoeff = followerCoefficient (s.release.applied, fs);
    }
    if (s.hissRange.changed)
    {
        s.hissRange.apply();
        // Spreads the range in dB over the 30 units that cutoffFor takes, so a level term of minus
        // the whole range brings u from 30 to 0.
        hissSlope = T (30) / s.hissRange.applied;
    }
    if (s.humRange.changed)
    {
        s.humRange.apply();
        humSlope = T (30) / s.humRange.applied;
    }
    // Has to come last, as it reads the thresholds, slopes and rate ratio set above.
    updateOpenState();
}

template <typename T>
void NoiseFilterEngine<T>::updateOpenState() noexcept
{
    // A level at or above both thresholds less 20 dB takes the level terms'
    // minimum to 0. The envelope bound carries a margin of 1e-4 (under a
    // thousandth of a dB), far wider than the rounding of the level's own
    // log, so every envelope past it would have taken the open ends anyway
    // and the cached values are those the full computation gives there.
    const double top = std::max (static_cast<double> (hiThreshold), static_cast<double> (loThreshold));
    // With both thresholds at -20 dB this is 10 to the power -2, times the margin: 0.010001.
    const double bound = std::pow (10.0, (top - 20.0) / 20.0) * 1.0001;
    openEnvelope = std::isfinite (bound) ? fxNarrow<T> (bound) : std::numeric_limits<T>::infinity();

    // The same steps as in followLevel with the level term at 0. The two must be changed together,
    // or the cut-off would jump as the envelope crosses openEnvelope.
    T u = T (30) + hissSlope * T (0);
    u = u > T (0) ? (u < T (30) ? u : T (30)) : T (0);
    openCutoff = cutoffFor (u);
    openPole = poleFor (std::min (openCutoff * fitRateRatio, T (kOpenCutoff)));
    openOneMinusPole = T (1) - openPole;
    openDry = dryFor (humSlope * T (0));
}

template <typename T>
void NoiseFilterEngine<T>::followLevel (T peak) noexcept
{
    constexpr T floorLevel = T (1e-10f);
    const T d = peak + floorLevel - envelope;
    // The attack closes part of the gap to the peak, while the release takes a fixed share of the
    // envelope itself, whatever the input. With 100 ms at 44.1 kHz that is a fall of about 20 dB
    // in 4410 samples.
    if (d >= T (0))
        envelope += d * attackCoeff;
    else
        envelope -= envelope * releaseCoeff;
    // The floor keeps the logarithm below finite, with -200 dB as the lowest level. Written as a
    // negation, the test also replaces a NaN envelope.
    if (! (envelope >= floorLevel))
        envelope = floorLevel;
    if (envelope >= openEnvelope)
    {
        cutoff = openCutoff;
        pole = openPole;
        oneMinusPole = openOneMinusPole;
        dry = openDry;
    }
    else
    {
        const T level = T (20) * std::log10 (envelope);

        // For an envelope at -50 dB and a threshold of -20 dB the term is -10; from -40 dB up it
        // is 0 and the filter is fully open.
        T u = T (30) + hissSlope * std::min (level - hiThreshold + T (20), T (0));
        u = u > T (0) ? (u < T (30) ? u : T (30)) : T (0);
        cutoff = cutoffFor (u);
        // At 88.2 kHz the ratio is 0.5, so a 10 kHz cut-off is looked up as 5 kHz. Below 44.1 kHz
        // the ratio exceeds 1, and the cap keeps the value inside the fit.
        const T scaled = std::min (cutoff * fitRateRatio, T (kOpenCutoff));
        pole = poleFor (scaled);
        oneMinusPole = T (1) - pole;

        dry = dryFor (humSlope * std::min (level - loThreshold + T (20), T (0)));
    }
}

template <typename T>
void NoiseFilterEngine<T>::splitChannels() noexcept
{
    // While in lockstep only the first half of each array is kept up to date, so it must be copied
    // before the second channel is used. The cleared flag stops later calls from overwriting the
    // second channel's own history.
    std::copy (sections.begin(), sections.begin() + kSections, sections.begin() + kSections);
    std::copy (stages.begin(), stages.begin() + 4, stages.begin() + 4);
    lockstep = false;
}

template <typename T>
std::pair<T, T> NoiseFilterEngine<T>::process (T left, T right) noexcept
{
    if (lockstep)
        splitChannels();
    followLevel (std::max (std::abs (left), std::abs (right)));
    const T wet = T (1) - dry;

    // The two channels step through their sections side by side, so the
    // two dependency chains overlap; each section passes its input through
    // one multiplication and one addition, the state's terms formed beside
    // it, as twelve sections in a row make that latency the notch bank's
    // cost.
    T nL = left, nR = right;
    for (std::size_t k = 0; k < kSections; ++k)
    {
        nL = fxProcessSection (sections[k], nL);
        nR = fxProcessSection (sections[kSections + k], nR);
    }
    T yL = dry * left + wet * nL;
    T yR = dry * right + wet * nR;
    for (std::size_t k = 0; k < 4; ++k)
    {
        // Each stage filters the output of the one before it, so the four one-poles act in series
        // with the same pole.
        stages[k] = oneMinusPole * yL + pole * stages[k];
        stages[4 + k] = oneMinusPole * yR + pole * stages[4 + k];
        yL = stages[k];
        yR = stages[4 + k];
    }
    return { yL, yR };
}

template <typename T>
T NoiseFilterEngine<T>::processMono (T x) noexcept
{
    // Once stereo has run, the channels' histories may differ, so mono input goes on through both
    // until the next reset.
    if (! lockstep)
    {
        const auto [l, r] = process (x, x);
        return (l + r) * T (0.5);
    }
    // The second channel would compute the first's numbers: only the first
    // runs, and its sum with itself keeps the rounding of the pair's mean.
    followLevel (std::abs (x));
    const T wet = T (1) - dry;
    T n = x;
    for (std::size_t k = 0; k < kSections; ++k)
        n = fxProcessSection (sections[k], n);
    T y = dry * x + wet * n;
    for (std::size_t k = 0; k < 4; ++k)
    {
        stages[k] = oneMinusPole * y + pole * stages[k];
        y = stages[k];
    }
    return (y + y) * T (0.5);
}

template <typename T>
ZEPH_NoiseFilter<T>::ZEPH_NoiseFilter()
{
    const auto& d = noiseFilterDefaults();
    this->parameters.clear();
    this->addParameter ("fHiThreshold", d.fHiThreshold);
    this->addParameter ("fLoThreshold", d.fLoThreshold);
    this->addParameter ("fAttack", d.fAttack);
    this->addParameter ("fRelease", d.fRelease);

    auto& s = settings;
    s.sampleRate.set (fxNumber<T> (d.nominalSampleRate));
    s.hiThreshold.set (fxNumber<T> (d.fHiThreshold));
    s.loThreshold.set (fxNumber<T> (d.fLoThreshold));
    s.attack.set (fxNumber<T> (d.fAttack) * T (0.001));
    s.release.set (fxNumber<T> (d.fRelease) * T (0.001));
    s.hissRange.set (fxNumber<T> (d.hissRangeDb));
    s.humRange.set (fxNumber<T> (d.humRangeDb));
    // Designs the notches and coefficients at the nominal rate, so the engine is usable before
    // prepare is called.
    engine.update (s);
}

template <typename T>
void ZEPH_NoiseFilter<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_NoiseFilter<T>::reset()
{
    engine.reset();
}

template <typename T>
void ZEPH_NoiseFilter<T>::applyPendingSettings() noexcept
{
    // The tick comes first so that it counts every sample; settings changed between ticks are
    // taken up together at the next one.
    if (this->controlTick() && settings.recordChanged())
        engine.update (settings);
}

template <typename T>
void ZEPH_NoiseFilter<T>::processMono (T& sample)
{
    applyPendingSettings();
    sample = engine.processMono (sample);
}

template <typename T>
void ZEPH_NoiseFilter<T>::processStereo (T& left, T& right)
{
    applyPendingSettings();
    const auto [l, r] = engine.process (left, right);
    left = l;
    right = r;
}

template <typename T>
void ZEPH_NoiseFilter<T>::setParameter (const juce::String& name, T value)
{
    // Non-finite values are ignored, as are names that match no branch below; both leave the
    // settings as they were.
    if (! std::isfinite (value))
        return;
    if (name == "fHiThreshold")
        settings.hiThreshold.set (value);
    else if (name == "fLoThreshold")
        settings.loThreshold.set (value);
    else if (name == "fAttack")
        settings.attack.set (value * T (0.001));
    else if (name == "fRelease")
        settings.release.set (value * T (0.001));
}

template struct NoiseFilterEngine<float>;
template struct NoiseFilterEngine<double>;
template class ZEPH_NoiseFilter<float>;
template class ZEPH_NoiseFilter<double>;

void registerNoiseFilterCircuit()
{
    qv::fx::registerModel<NoiseFilter_circuit> ("NoiseFilter_circuit", "Noise Filter", "ZEPHFXModels",
                                                "Noise Filter Circuit", "220913");
}
