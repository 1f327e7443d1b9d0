#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <cstdint>

// The Nimbo vibrato: each channel reads a 25 ms line at a delay an LFO
// sweeps from 2 ms up by 13 ms x depth (whole samples, plus one each), the
// sweep softened by a 20 Hz one-pole before it reaches the read. "fShape"
// bends the triangle's quarter cycles towards parabolic arcs; "fOffset"
// reads the right channel's sweep that many cycles (and one step) ahead,
// through its own copy of the one-pole.
template <typename T>
struct NimboVibratoSettings
{
    FxSmootherCoeffs<T> coeffs;
    FxExpLowpassSettings<T> smoother;
    FxLfoSettings lfo;
    uint64_t lineLength = 0;
    T maxDelay = T (0.015);
    T baseDelay = T (0.002);
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> rate;
    FxSmoothedValue<T> depth;
    FxSmoothedValue<T> smoothFrequency;
    FxSmoothedValue<T> shape; // applied without a glide
    FxSmoothedValue<T> offset;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, rate, depth, smoothFrequency, shape, offset);
    }
};

template <typename T>
struct NimboVibratoEngine
{
    T currentDelay = T (0);
    FxLfo<float> lfo;
    FxExpLowpass<T> smoother;
    FxDelayLine<T> left, right;
    float phaseOffset = 0.0f;
    T rightState = T (0);
    uint64_t sweepSamples = 0;
    uint64_t baseSamples = 0;
    // The longest delay a linear read may take: length - 2.
    T maxRead = T (0);

    void applySettings (NimboVibratoSettings<T>& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;

    // One step of the oscillator and of the one-pole whose state is loaded:
    // the new read delay.
    T tick() noexcept
    {
        const float v = lfo.tick();
        const T target = static_cast<T> (sweepSamples) * T ((v + 1.0f) * 0.5f) + static_cast<T> (baseSamples);
        currentDelay = smoother.process (target);
        return currentDelay;
    }

    void process (T& l, T& r) noexcept;
};

template <typename T>
class ZEPH_NimboVibrato final : public FxSyncedLfoCore<T, NimboVibratoEngine<T>, NimboVibratoSettings<T>>
{
public:
    ZEPH_NimboVibrato();

    void setParameter (const juce::String& name, T value) override;

    // The depth range the line holds at every rate.
    static constexpr double kMaxDepth = 1.7;

private:
    using Base = FxSyncedLfoCore<T, NimboVibratoEngine<T>, NimboVibratoSettings<T>>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    void reserveLines (T fs) override;
};

extern template struct NimboVibratoEngine<float>;
extern template struct NimboVibratoEngine<double>;
extern template class ZEPH_NimboVibrato<float>;
extern template class ZEPH_NimboVibrato<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using nimboVibratoZEPH_circuit = FxCoreCircuit<ZEPH_NimboVibrato<float>, T>;
