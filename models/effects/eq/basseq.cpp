/*
 * Runs a bass EQ as one peaking biquad, fed with a mono sample or the average of two. setParameter
 * records new values in the settings; at a control tick applyIfChanged asks whether any are
 * pending, and if so applySettings advances the glides and rewrites the filter's design before the
 * sample is filtered. A rate change first designs the filter afresh. The constructor runs the same
 * path, so a core starts with its filters designed.
 */
#include "models/effects/eq/basseq.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/eq/basseqdefaults.h"
#include "models/effects/eq/basseqregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T valueOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// What a kind byte selects. Only 1 is the deep narrow cut; every other byte
// is kind 0, on a rate change as on a setting change, so no stored value can
// leave the filter designed for another rate.
template <typename T>
struct KindRow
{
    // Points into the static curve tables, so a row can be returned by value and its pointer stays
    // valid.
    const FxBreakpointCurve<T>* curve;
    T gain;
    T q;
};

template <typename T>
KindRow<T> rowOf (uint8_t kind) noexcept
{
    const auto& curves = bassEQCurves<T>();
    if (kind == 1)
        return { &curves.BassEQKind1Curve, T (0.1), T (2) };
    return { &curves.BassEQKind0Curve, T (0.31622776601683794), T (1) };
}
} // namespace

template <typename T>
T ZEPH_Bass_EQ<T>::levelGainOf (T level) noexcept
{
    // The knob's travel ends at +6 dB; below it the level is used as stored.
    const T l = std::min (level, T (1));
    // The level in dB is 26 l - 20, so this mutes anything under -199.9 dB, which is l below about
    // -6.92. Above that, l = 0 gives 10^-1 = 0.1 and l = 1 gives 10^0.3, about 1.995.
    if (T (26) * l < T (-179.9))
        return T (0);
    return std::pow (T (10), T (1.3) * l - T (1));
}

template <typename T>
ZEPH_Bass_EQ<T>::ZEPH_Bass_EQ()
{
    const auto& d = bassEQDefaults();
    for (auto& f : filters)
        f.reset();
    settings.filterSettings = {};
    settings.sampleRate.set (valueOf<T> (d.nominalSampleRate));
    settings.kind.set (static_cast<uint8_t> (static_cast<int> (d.iKind)));
    settings.frequency.target = settings.frequency.current = valueOf<T> (d.fFrequency);
    settings.frequency.moving = true;
    settings.level.target = settings.level.current = valueOf<T> (d.fLevel);
    settings.level.moving = true;

    this->parameters.clear();
    this->addParameter ("fLevel", d.fLevel);
    this->addParameter ("fFrequency", d.fFrequency);
    this->addParameter ("iKind", juce::var (static_cast<int> (d.iKind)));

    for (auto& f : filters)
    {
        f.reset();
        // Raised again for each filter, because the pass for the one before has already applied
        // the shared rate; without it the second filter would skip its init.
        settings.sampleRate.changed = true;
        applySettings (f, 1);
        applySettings (f, 1);
    }
}

template <typename T>
void ZEPH_Bass_EQ<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_Bass_EQ<T>::reset()
{
    for (auto& f : filters)
        f.reset();
}

template <typename T>
void ZEPH_Bass_EQ<T>::processMono (T& sample)
{
    applyIfChanged();
    // A non-finite sample plays as 0: in the filters it would stay for good.
    sample = filters[0].process (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void ZEPH_Bass_EQ<T>::processStereo (T& left, T& right)
{
    T m = (left + right) * T (0.5);
    // Testing after the sum covers both sides at once: a bad value in either input, opposite
    // infinities that make NaN, and a sum that overflows.
    if (! std::isfinite (m))
        m = T (0);
    applyIfChanged();
    left = right = filters[0].process (m);
}

template <typename T>
void ZEPH_Bass_EQ<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fLevel")
        settings.level.set (value);
    else if (name == "fFrequency")
        settings.frequency.set (value);
    else if (name == "iKind")
        // The low byte of the (saturated) truncation: -1 is 255, 256 is 0.
        settings.kind.set (static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value))));
}

template <typename T>
void ZEPH_Bass_EQ<T>::applySettings (FxBiquad<T>& f, unsigned controlInterval) noexcept
{
    auto& s = settings;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.kind.apply();
        s.frequency.snap();
        s.level.snap();
        const auto row = rowOf<T> (s.kind.applied);
        s.filterSettings.init (s.sampleRate.applied, FxBiquadPeaking, row.curve->evaluate (s.frequency.current),
                               row.gain, row.q, levelGainOf (s.level.current));
        f.init (s.filterSettings);
        // An interval of 0 marks the glide coefficients as stale, so the next test rebuilds them:
        // a glide of 0.125 s takes a different step at each rate.
        s.smootherCoeffs.controlInterval = 0;
    }
    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.kind.changed || s.frequency.moving || s.level.moving)
    {
        s.kind.apply();
        s.level.tick (s.smootherCoeffs);
        s.frequency.tick (s.smootherCoeffs);
        const T gain = levelGainOf (s.level.current);
        const auto row = rowOf<T> (s.kind.applied);
        auto& fs = s.filterSettings;
        // The knob glides, not the frequency, so a change of kind jumps to the other curve in one
        // tick. At a knob of 1/3 the centre goes from 6000 - 5880 / 3 = 4040 Hz to 10400 - 10200 /
        // 3 = 7000 Hz.
        fxWriteSnapped (fs.frequency, row.curve->evaluate (s.frequency.current));
        fxWriteSnapped (fs.gain, row.gain);
        fxWriteApplied (fs.q, row.q);
        fxWriteApplied (fs.outputGain, gain);
        f.update (fs, 1);
    }
}

// The member bodies live in this source and the header declares these two instantiations extern,
// so a further sample type needs its own line here.
template class ZEPH_Bass_EQ<float>;
template class ZEPH_Bass_EQ<double>;

void registerBassEQCircuit()
{
    qv::fx::registerModel<BassEQ_circuit> ("BassEQ_circuit", "Simple Bass EQ", "ZEPHFXModels", "Simple Bass EQ Circuit",
                                           "220509");
}
