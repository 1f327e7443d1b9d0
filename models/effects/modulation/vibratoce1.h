#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <cstdint>

// The chorus-pedal vibrato: each channel reads a short line (12 ms) at a
// delay a triangle LFO sweeps up from 1.75 ms, with a level dip of up to 9 %
// at the short end. The swing is (5 ms - rate / 4800 s) x depth^2, so it
// closes at 24 Hz. The left modulation is shaped (2u^2 - u^4) and smoothed
// by a 200 Hz one-pole; the right one is the plain triangle read one step
// and "fWidth" cycles ahead.
template <typename T>
struct VibratoCE1Settings
{
    FxSmootherCoeffs<T> coeffs;
    FxLfoSettings lfo;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> rate;
    FxSmoothedValue<T> depth;
    FxSmoothedValue<T> width;

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, rate, depth, width); }
};

template <typename T>
struct VibratoCE1Engine
{
    T baseDelay = T (0);
    T sweepDepth = T (0);
    T amAmount = T (0);
    float phaseOffset = 0.0f;
    FxDelayLine<T> left, right;
    FxLfo<float> lfo;
    T smoothedMod = T (0);
    T smoothCoeff = T (0);
    // The longest delay a four-point read may take: length - 4.
    T maxDelay = T (0);

    void applySettings (VibratoCE1Settings<T>& s, uint64_t controlInterval) noexcept;

    // Zeroed lines, LFO phase and smoothing restarted; lengths kept.
    void clear() noexcept;

    void process (T& l, T& r) noexcept;
};

template <typename T>
class ZEPH_VibratoCE1 final : public FxSyncedLfoCore<T, VibratoCE1Engine<T>, VibratoCE1Settings<T>>
{
public:
    ZEPH_VibratoCE1();

    void setParameter (const juce::String& name, T value) override;

private:
    using Base = FxSyncedLfoCore<T, VibratoCE1Engine<T>, VibratoCE1Settings<T>>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    void reserveLines (T fs) override;
};

extern template struct VibratoCE1Engine<float>;
extern template struct VibratoCE1Engine<double>;
extern template class ZEPH_VibratoCE1<float>;
extern template class ZEPH_VibratoCE1<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using vibratoZEPH_circuit = FxCoreCircuit<ZEPH_VibratoCE1<float>, T>;
