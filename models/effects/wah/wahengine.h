#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>

// The signal engine of the wah pedals: a state-variable filter whose
// frequency, damping, output mix and gain follow the pedal through the
// curves of a voicing (0 Vox, 1 Crybaby, 2 Morley), then a waveshaper run at
// twice the host rate (at most 176.4 or 192 kHz) through the converter's
// hold and weighted average, which keeps no history and adds no latency.
//
// A wah core writes the pedal and output-gain targets into WahSettings and
// runs prepare at its control ticks when the record reports a change; the
// engine is mono, once per sample.

template <typename T>
struct WahSettings
{
    FxSmootherCoeffs<T> smoothing;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> voicing;
    FxSmoothedValue<T> pedal;      // 0..1, where the voicing curves are read
    // Voicings 0 and 1: a linear factor; voicing 2: the output knob 0..1,
    // read through the Morley output curve.
    FxSmoothedValue<T> outputGain;

    // The change test of the control tick: the first pending entry ends it.
    bool anyPending() noexcept { return fxRecordChanged (sampleRate, voicing, pedal, outputGain); }
};

template <typename T>
class WahEngine
{
public:
    // Applies what the settings flag; control interval 1 at construction,
    // 4 at the control ticks.
    void prepare (WahSettings<T>& settings, unsigned controlInterval) noexcept;

    T process (T x) noexcept
    {
        const T high = x - low - damping * band;
        band = band + freqCoef * high;
        low = low + freqCoef * band;
        const T v = (lowGain * low + bandGain * band + highGain * high) * preGain;
        const T shaped = resampler.processUnrolled (v, [this] (T u) { return shaper.evaluate (u); });
        return shaped * postGain * outGain;
    }

    // The other engine's coefficients, converter and table, with cleared
    // filter states; with itself as the source only the states are cleared.
    void resetFrom (const WahEngine& source) noexcept;

    T low = T (0);
    T band = T (0);
    T freqCoef = T (0);   // 2 pi F / fs
    T damping = T (0);
    T lowGain = T (0);
    T bandGain = T (0);   // 1 - lowGain
    T highGain = T (0);
    T outGain = T (0);
    FxResampler<T> resampler;
    T preGain = T (0);
    T postGain = T (0);
    FxShaperTable<T> shaper;
    // The rate the shaper runs at: twice the host rate, halved down to
    // 192 kHz (multiples of 48 kHz) or 176.4 kHz; the host rate itself where
    // the converter has no coefficients for the pair.
    T internalRate = T (0);

private:
    void rebuildShaper (uint8_t voicing) noexcept;
    void applyCurves (const WahSettings<T>& settings) noexcept;
};

// What the wah cores share: the engine and its settings after the frame,
// the prepare, reset and per-sample paths. A model sets its voicing and its
// pedal and output-gain start values with initialise() in its constructor
// and writes the targets in its setParameter (or in its own controlTick).
template <typename T>
class WahCore : public DigitalFXCore<T>
{
public:
    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;

    const WahEngine<T>& getEngine() const noexcept { return engine; }
    const WahSettings<T>& getSettings() const noexcept { return settings; }

protected:
    // The smoothers start at rest on the start values, so a new wah plays at
    // its settled level from its first sample.
    void initialise (uint8_t voicing, T nominalRate, T pedal, T outputGain) noexcept;

    // Applies pending settings on every 4th sample.
    void controlUpdate() noexcept;

    WahEngine<T> engine;
    WahSettings<T> settings;
};

extern template class WahEngine<float>;
extern template class WahEngine<double>;
extern template class WahCore<float>;
extern template class WahCore<double>;
