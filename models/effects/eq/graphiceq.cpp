/*
 * Filters a mono sample, or the average of two, through five biquads in series and scales the
 * result by a level. Decibel values become linear gains as they are set, and the glides run on
 * those linear gains. Each frame advances the control clock once; when a tick finds the rate or a
 * gain pending, the channel moves the glides and redesigns the bands flagged as moving, and the
 * frame is then filtered with the new coefficients.
 */
#include "models/effects/eq/graphiceq.h"

#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/eq/graphiceqdefaults.h"
#include "models/effects/eq/graphiceqregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T valueOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// A band's gain as its design takes it. Far cuts underflow to a linear 0,
// where the peaking design's sqrt (gain) would divide by zero, and far
// boosts only overflow the cascade: +-60 dB is beyond any use of the knobs.
template <typename T>
T bandGainInUse (T gain) noexcept
{
    return std::clamp (gain, T (0.001), T (1000));
}

// There is no floor here, unlike for the bands: the level only multiplies the output, so a gain of
// 0 is a plain mute.
template <typename T>
T levelInUse (T gain) noexcept
{
    return std::min (gain, T (1000));
}
} // namespace

// A gain is pending while its countdown runs or while it lies more than epsilon from its target.
// The query also writes its finding to moving, the flag by which updateSettings picks the gains to
// advance.
template <typename T>
bool GraphicEQSettings<T>::hasPendingChanges() noexcept
{
    if (sampleRate.testChanged())
        return true;
    for (auto& g : gains)
    {
        const bool pending = g.countdown != 0 || std::abs (g.target - g.current) > fxEpsilon<T>;
        g.moving = pending;
        if (pending)
            return true;
    }
    return false;
}

template <typename T>
void GraphicEQChannel<T>::updateSettings (GraphicEQSettings<T>& s, unsigned controlInterval) noexcept
{
    using Core = ZEPH_Graphic_EQ<T>;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        for (std::size_t k = 0; k < kGraphicEQBands; ++k)
        {
            // The design starts from the gain's present value, not its target, so a rate change
            // does not cut short a glide under way.
            s.bands[k].init (fs, Core::bandKind[k], Core::bandFrequency[k], bandGainInUse (s.gains[k].current), T (1),
                             T (1));
            s.bands[k].sampleRate.applied = fs;
            sections[k].reset();
            sections[k].update (s.bands[k], 1);
        }
        // Sends the bands and the level through the glide code below within this same call. The
        // interval of 0 then forces new glide coefficients for the new rate.
        for (auto& g : s.gains)
            g.moving = true;
        s.coeffs.controlInterval = 0;
    }
    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    for (std::size_t k = 0; k < kGraphicEQBands; ++k)
    {
        auto& g = s.gains[k];
        if (! g.moving)
            continue;
        // The glide carries the unclamped gain. On the way from 80 dB (10000) to 0 dB (1), the
        // band's design stays at 1000 until the glide drops below that.
        g.tick (s.coeffs);
        // The band's own glide stays idle: the knob's glide already moves it.
        fxWriteSnapped (s.bands[k].gain, bandGainInUse (g.current));
        sections[k].update (s.bands[k], 1);
    }
    auto& level = s.gains[kGraphicEQBands];
    if (level.moving)
    {
        level.tick (s.coeffs);
        outputGain = levelInUse (level.current);
    }
}

template <typename T>
T ZEPH_Graphic_EQ<T>::linearGainOf (T db) noexcept
{
    // At 6 dB the exponent is 0.3 and the gain about 1.995; at -20 dB it is 0.1.
    return static_cast<T> (std::pow (10.0f, static_cast<float> (T (0.05) * db)));
}

template <typename T>
ZEPH_Graphic_EQ<T>::ZEPH_Graphic_EQ()
{
    const auto& d = graphicEQDefaults();
    channel.reset();
    this->parameters.clear();
    const juce::var* defaults[] = { &d.fLoGain, &d.fLoMidGain, &d.fMidGain, &d.fHiMidGain, &d.fHiGain, &d.fGain };
    const char* names[] = { "fLoGain", "fLoMidGain", "fMidGain", "fHiMidGain", "fHiGain", "fGain" };
    // One index ties the names, the defaults and the gains together: 0 to 4 are the bands and 5 is
    // the level. setParameter holds its own copy of the name list, so a new order has to be made
    // in both.
    for (std::size_t i = 0; i < kGraphicEQBands + 1; ++i)
    {
        this->addParameter (names[i], *defaults[i]);
        settings.gains[i].set (linearGainOf (valueOf<T> (*defaults[i])));
    }
    settings.sampleRate.set (valueOf<T> (d.nominalSampleRate));
    // Designed and settled before the first sample.
    settings.sampleRate.changed = true;
    channel.updateSettings (settings, 1);
    channel.updateSettings (settings, 1);
}

template <typename T>
void ZEPH_Graphic_EQ<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_Graphic_EQ<T>::reset()
{
    channel.reset();
}

template <typename T>
void ZEPH_Graphic_EQ<T>::processMono (T& sample)
{
    controlStep();
    sample = channel.process (sample);
}

template <typename T>
void ZEPH_Graphic_EQ<T>::processStereo (T& left, T& right)
{
    const T m = (left + right) * T (0.5);
    // One step per stereo frame, not per side, so a glide lasts as long as in mono.
    controlStep();
    left = right = channel.process (m);
}

template <typename T>
void ZEPH_Graphic_EQ<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    static const char* const names[] = { "fLoGain", "fLoMidGain", "fMidGain", "fHiMidGain", "fHiGain", "fGain" };
    for (std::size_t i = 0; i < kGraphicEQBands + 1; ++i)
        if (name == names[i])
        {
            // The conversion happens here, so the settings hold no dB values. A name that matches
            // nothing leaves the loop without any effect.
            settings.gains[i].set (linearGainOf (value));
            return;
        }
}

template class ZEPH_Graphic_EQ<float>;
template class ZEPH_Graphic_EQ<double>;

void registerGraphicEQCircuit()
{
    qv::fx::registerModel<GraphicEQ_circuit> ("GraphicEQ_circuit", "Graphic EQ", "ZEPHFXModels", "Graphic EQ Circuit",
                                              "220906");
}
