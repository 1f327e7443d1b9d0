/*
 * Delays the left and right inputs in separate lines and reads them back at a distance swept by an
 * oscillator, which bends the pitch. Parameter changes are held in the settings until
 * applySettings turns them into engine values such as the sweep in samples, which process then
 * uses for each stereo sample. One oscillator and one smoother serve both channels, so process
 * swaps phase and smoother state around the right channel's turn. The lines need their storage
 * reserved for the highest rate before applySettings sizes them.
 */
#include "models/effects/modulation/nimbovibrato.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/modulation/nimbovibratodefaults.h"
#include "models/effects/modulation/nimbovibratoregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
// Goes through double so that integer and floating-point defaults convert by the same path.
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// The longest sweep (15 ms) and 10 ms of room, added in the sample type:
// 1103 samples at 44.1 kHz.
template <typename T>
uint64_t lineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (0.015) + T (0.01));
}

// round (x) + 1 as a count; x is never negative here.
template <typename T>
uint64_t roundedPlusOne (T x) noexcept
{
    return static_cast<uint64_t> (std::round (x)) + 1u;
}

void writeIfDifferent (FxTrackedValue<float>& entry, float v) noexcept
{
    // An equal value leaves the flag untouched, so a change already pending stays pending.
    if (entry.value != v)
    {
        entry.value = v;
        entry.changed = true;
    }
}

// Outside 0 .. 1 the arcs' exponent leaves the shape's range.
float morphOf (double shape) noexcept
{
    return fxClampTo (static_cast<float> (shape), 0.0f, 1.0f);
}
} // namespace

// A new sample rate is handled first, since the later blocks use the applied rate and the flags
// raised by the rebuild.
template <typename T>
void NimboVibratoEngine<T>::applySettings (NimboVibratoSettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.smoothFrequency.snap();
        s.rate.apply();
        s.shape.current = s.shape.target;

        s.smoother.init (fs, s.smoothFrequency.current, T (1));
        smoother.update (s.smoother);
        smoother.state = T (0);

        s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::powerTriangle,
                                  static_cast<float> (s.rate.applied), morphOf (double (s.shape.current)));
        lfo.reset();
        lfo.update (s.lfo);

        // Within what prepare reserved, so no allocation here.
        s.lineLength = lineLength (fs);
        left.configure (s.lineLength, FxDelayLinear);
        right.configure (s.lineLength, FxDelayLinear);
        // A linear read blends two neighbouring samples, so the limit stays short of the length:
        // 1103 samples give 1101. The max keeps tiny lengths from going negative.
        maxRead = std::max (T (0), static_cast<T> (s.lineLength) - T (2));

        baseSamples = roundedPlusOne (std::max (T (0), s.baseDelay * fs));

        // The sweep is held in samples, so a new rate must recompute it even when the depth has
        // not moved.
        s.depth.moving = true;
        // Zero differs from any real interval, which forces the glide coefficients to be rebuilt
        // for the new rate just below.
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, unsigned (controlInterval), T (0.125));

    if (s.shape.moving)
    {
        // The shape jumps to its target in one step, while depth and offset glide through tick.
        s.shape.current = s.shape.target;
        s.shape.moving = false;
        writeIfDifferent (s.lfo.morph, morphOf (double (s.shape.current)));
        lfo.update (s.lfo);
        s.depth.moving = true;
    }

    if (s.rate.changed)
    {
        s.rate.apply();
        writeIfDifferent (s.lfo.rate, static_cast<float> (s.rate.applied));
        lfo.update (s.lfo);
    }

    if (s.smoothFrequency.moving)
    {
        s.smoothFrequency.tick (s.coeffs);
        if (s.smoother.frequency.value != s.smoothFrequency.current)
            s.smoother.frequency.set (s.smoothFrequency.current);
        smoother.update (s.smoother);
    }

    if (s.depth.moving)
    {
        s.depth.tick (s.coeffs);
        // A negative depth would turn the count over; past 1.7 the sweep
        // would leave the line at some rate.
        const T d = fxClampTo (s.depth.current, T (0), T (ZEPH_NimboVibrato<T>::kMaxDepth));
        // The depth scales the span between base and longest delay. Depth 0 still gives a count of
        // 1, because of the added one.
        sweepSamples = roundedPlusOne ((s.maxDelay - s.baseDelay) * d * s.sampleRate.applied);
    }

    if (s.offset.moving)
    {
        s.offset.tick (s.coeffs);
        phaseOffset = static_cast<float> (s.offset.current);
    }
}

// Clears signal state but keeps the values derived from settings, such as baseSamples and maxRead.
// The right channel's saved smoother state has to go too, or it would return on the next sample.
template <typename T>
void NimboVibratoEngine<T>::clear() noexcept
{
    currentDelay = T (0);
    lfo.phase = 0.0f;
    smoother.state = T (0);
    rightState = T (0);
    left.resetFrom (left);
    right.resetFrom (right);
}

// Both inputs are stored first because the reads overwrite l and r in place.
template <typename T>
void NimboVibratoEngine<T>::process (T& l, T& r) noexcept
{
    left.store (l);
    right.store (r);

    l = left.readLinearWithin (fxClampDelay (tick(), T (0), maxRead));

    const float p = lfo.phase;
    const T leftState = smoother.state;
    // The right channel starts from the left's phase plus the offset, wrapped: 0.7 with an offset
    // of 0.5 becomes 0.2. Putting p back afterwards keeps the right channel's turn from moving the
    // shared oscillator.
    lfo.phase = fxWrapUnitPhase (p + phaseOffset);
    smoother.state = rightState;
    r = right.readLinearWithin (fxClampDelay (tick(), T (0), maxRead));

    left.advance();
    right.advance();
    // Must be saved before smoother.state is handed back to the left channel below.
    rightState = smoother.state;
    lfo.phase = p;
    smoother.state = leftState;
}

template <typename T>
ZEPH_NimboVibrato<T>::ZEPH_NimboVibrato()
{
    const auto& c = nimboVibratoDefaults();
    this->parameters.clear();
    this->addParameter ("fRate", c.fRate);
    this->addParameter ("fShape", c.fShape);
    this->addParameter ("fDepth", c.fDepth);
    this->addParameter ("fOffset", c.fOffset);
    this->addParameter ("iSync", c.iSync);
    this->addParameter ("iSyncIndex", c.iSyncIndex);
    this->addParameter ("fTempo", juce::var (120));

    // Runs before settings.rate is filled, which reads sync.freeValue.
    this->startSync (number<T> (c.iSyncIndex), number<T> (c.fRate), number<T> (c.syncedRateMinimumHz),
                     number<T> (c.syncedRateMaximumHz));

    auto& s = settings;
    const T fs = number<T> (c.nominalSampleRate);
    s.coeffs = makeCeilSmootherCoeffs<T> (fs, 1u, T (0.125));
    s.smoother.init (fs, number<T> (c.smoothFrequencyHz), T (1));
    s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::powerTriangle, number<float> (c.fRate),
                              number<float> (c.fShape));
    s.lineLength = lineLength (fs);
    // Flagged as changed, so the first applySettings takes the full rebuild path.
    s.sampleRate = { fs, T (0), true };
    s.rate = { sync.freeValue, T (0), true };
    // Target and current start equal, so there is no glide up from zero.
    s.depth.target = s.depth.current = number<T> (c.fDepth);
    s.smoothFrequency.target = s.smoothFrequency.current = number<T> (c.smoothFrequencyHz);
    s.shape.target = s.shape.current = number<T> (c.fShape);
    s.offset.target = s.offset.current = number<T> (c.fOffset);

    this->startEngine (fs);
}

template <typename T>
void ZEPH_NimboVibrato<T>::reserveLines (T fs)
{
    // Taking the larger of the two rates leaves room for later rate changes up to fxMaxSampleRate.
    const auto longest = static_cast<size_t> (lineLength (std::max (fs, fxMaxSampleRate<T>)));
    engine.left.reserve (longest);
    engine.right.reserve (longest);
}

// Values are stored unclamped; applySettings limits shape and depth when it uses them. Unknown
// names are ignored.
template <typename T>
void ZEPH_NimboVibrato<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fRate", value))
        return;
    if (name == "fShape")
        settings.shape.set (value);
    else if (name == "fDepth")
        settings.depth.set (value);
    else if (name == "fOffset")
        settings.offset.set (value);
}

// The templates are defined in this source file, so other sources link against these
// instantiations.
template struct NimboVibratoEngine<float>;
template struct NimboVibratoEngine<double>;
template class ZEPH_NimboVibrato<float>;
template class ZEPH_NimboVibrato<double>;

void registerNimboVibratoCircuit()
{
    qv::fx::registerModel<nimboVibratoZEPH_circuit> ("nimboVibratoZEPH_circuit", "Nimbo Vibrato", "ZEPHFXModels",
                                                     "Nimbo Vibrato Circuit", "220709");
}
