#include "models/effects/modulation/vibratoce1.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/vibratoce1defaults.h"
#include "models/effects/modulation/vibratoce1registration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
uint64_t lineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (0.012));
}
} // namespace

template <typename T>
void VibratoCE1Engine<T>::applySettings (VibratoCE1Settings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.rate.snap();
        s.depth.snap();
        s.width.snap();
        baseDelay = T (0.00175) * fs;

        // Within what prepare reserved, so no allocation here.
        const uint64_t n = lineLength (fs);
        left.configure (n, FxDelayCubicHermite);
        right.configure (n, FxDelayCubicHermite);
        maxDelay = std::max (T (0), static_cast<T> (n) - T (4));

        s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::triangle, static_cast<float> (s.rate.current));
        lfo.reset();
        lfo.update (s.lfo);

        smoothedMod = T (0);
        const float r = 200.0f / static_cast<float> (fs);
        smoothCoeff = T (((r * r - r) * 17.7f + 6.2831855f) * r);
        phaseOffset = static_cast<float> (s.width.current);

        s.rate.moving = true;
        s.depth.moving = true;
        s.width.moving = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, unsigned (controlInterval), T (0.125));

    bool depthDue = s.depth.moving;
    if (s.rate.moving)
    {
        s.rate.tick (s.coeffs);
        const auto current = static_cast<float> (s.rate.current);
        if (s.lfo.rate.value != current || s.lfo.rate.applied != current)
        {
            s.lfo.rate.value = current;
            s.lfo.rate.changed = true;
        }
        lfo.update (s.lfo);
        // The swing follows the rate.
        depthDue = true;
    }

    if (depthDue)
    {
        s.depth.tick (s.coeffs);
        const T d = s.depth.current;
        const T fs = s.sampleRate.applied;
        sweepDepth = ((T (0.00375) - s.rate.current * T (0.00020833334)) + T (0.00125)) * d * (d * fs);
        // Below 0 the dip would turn into a swell without bound.
        amAmount = d >= T (0.1) ? T (1) : std::max (T (0), d * T (10));
    }

    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        phaseOffset = static_cast<float> (s.width.current);
    }
}

template <typename T>
void VibratoCE1Engine<T>::clear() noexcept
{
    left.resetFrom (left);
    right.resetFrom (right);
    lfo.phase = 0.0f;
    smoothedMod = T (0);
}

template <typename T>
void VibratoCE1Engine<T>::process (T& l, T& r) noexcept
{
    left.store (l);
    right.store (r);

    const float v = lfo.tick();
    const T u = T ((v + 1.0f) * 0.5f);
    const T u2 = u * u;
    const T shaped = (u2 + u2) - u2 * u2;
    smoothedMod = (shaped - smoothedMod) * smoothCoeff + smoothedMod;
    const T cL = smoothedMod;

    FxLfo<float> ahead = lfo;
    ahead.phase = fxWrapUnitPhase (phaseOffset + lfo.phase + lfo.increment);
    const T cR = T ((ahead.value() + 1.0f) * 0.5f);

    const T m = amAmount * T (0.09);
    const T gL = T (1) - (T (1) - cL) * m;
    const T gR = T (1) - (T (1) - cR) * m;

    // A depth past 1, a rate past 24 Hz or a width outside one cycle would
    // carry the read off the line; it stops at either end.
    const T dL = fxClampDelay (sweepDepth * cL + baseDelay, T (0), maxDelay);
    const T dR = fxClampDelay (sweepDepth * cR + baseDelay, T (0), maxDelay);

    l = gL * left.read (dL);
    r = right.read (dR) * gR;
    left.advance();
    right.advance();
}

template <typename T>
ZEPH_VibratoCE1<T>::ZEPH_VibratoCE1()
{
    const auto& c = vibratoCE1Defaults();
    this->parameters.clear();
    this->addParameter ("fLFORate", c.fLFORate);
    this->addParameter ("fLFODepth", c.fLFODepth);
    this->addParameter ("fWidth", c.fWidth);
    this->addParameter ("iSync", c.iSync);
    this->addParameter ("iSyncIndex", c.iSyncIndex);
    this->addParameter ("fTempo", juce::var (120));

    this->startSync (number<T> (c.iSyncIndex), number<T> (c.fLFORate), number<T> (c.syncedRateMinimumHz),
                     number<T> (c.syncedRateMaximumHz));

    auto& s = settings;
    s.coeffs = makeCeilSmootherCoeffs<T> (number<T> (c.nominalSampleRate), 1u, T (0.125));
    s.sampleRate = { number<T> (c.nominalSampleRate), T (0), true };
    s.rate.target = s.rate.current = sync.freeValue;
    s.depth.target = s.depth.current = number<T> (c.fLFODepth);
    s.width.target = s.width.current = number<T> (c.fWidth);

    this->startEngine (number<T> (c.nominalSampleRate));
}

template <typename T>
void ZEPH_VibratoCE1<T>::reserveLines (T fs)
{
    const auto longest = static_cast<size_t> (lineLength (std::max (fs, fxMaxSampleRate<T>)));
    engine.left.reserve (longest);
    engine.right.reserve (longest);
}

template <typename T>
void ZEPH_VibratoCE1<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fLFORate", value))
        return;
    if (name == "fLFODepth")
        settings.depth.set (value);
    else if (name == "fWidth")
        settings.width.set (value);
}

template struct VibratoCE1Engine<float>;
template struct VibratoCE1Engine<double>;
template class ZEPH_VibratoCE1<float>;
template class ZEPH_VibratoCE1<double>;

void registerVibratoCE1Circuit()
{
    qv::fx::registerModel<vibratoZEPH_circuit> ("vibratoZEPH_circuit", "Vibrato CE1", "ZEPHFXModels",
                                                "Vibrato CE1 Circuit", "220814");
}
