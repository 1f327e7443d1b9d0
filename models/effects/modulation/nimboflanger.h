#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <cstdint>

// The Nimbo flanger: each channel reads a 15 ms line at a delay a triangle
// LFO sweeps over a quarter to three quarters of its swing (0.825 .. 0.875 ms
// at depth 0, 3.475 .. 10.225 ms at full depth). A band-passed, DC-free
// feedback taken from both lines at the left delay feeds both inputs, and
// the dry input drops as the feedback rises. Depth and feedback knobs pass
// short taper tables; "fWidth" reads the right sweep that many cycles
// ahead, "fMix" the wet share.
template <typename T>
struct NimboFlangerSettings
{
    FxSmootherCoeffs<T> coeffs;
    FxLfoSettings lfo;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> rate;
    FxSmoothedValue<T> depth;    // tapered
    FxSmoothedValue<T> feedback; // tapered
    FxTrackedValue<T> floorSetting;
    FxSmoothedValue<T> mix;
    FxSmoothedValue<T> width;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, rate, depth, feedback, floorSetting, mix, width);
    }
};

template <typename T>
struct NimboFlangerChannel
{
    T baseDelay = T (0);
    T sweepDelay = T (0);
    T feedbackGain = T (0);
    T inputGain = T (1);
    T feedbackFloor = T (0);
    T mix = T (0);
    float phaseOffset = 0.0f;
    FxDelayLine<T> left, right;
    T band = T (0);
    T low = T (0);
    T bandCoeff = T (0);
    T dcState = T (0);
    T dcCoeff = T (0);
    FxLfo<float> lfo;
    // The longest delay a linear read may take: length - 2.
    T maxRead = T (0);
    // What holds the feedback loop's peak gain at its 44.1 kHz value at
    // lower rates (1 from 44.1 kHz up).
    T loopScale = T (1);

    void applySettings (NimboFlangerSettings<T>& s, uint64_t controlInterval) noexcept;

    // Lines, filter states and the LFO phase cleared; everything else kept.
    void clear() noexcept;

    void process (T& l, T& r) noexcept;
};

template <typename T>
class ZEPH_NimboFlanger final : public FxSyncedLfoCore<T, NimboFlangerChannel<T>, NimboFlangerSettings<T>>
{
public:
    ZEPH_NimboFlanger();

    void setParameter (const juce::String& name, T value) override;

    // The knob tapers: piecewise linear through their points, a value
    // outside the table passing unchanged.
    static float depthTaper (float knob) noexcept;
    static float feedbackTaper (float knob) noexcept;

private:
    using Base = FxSyncedLfoCore<T, NimboFlangerChannel<T>, NimboFlangerSettings<T>>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    void reserveLines (T fs) override;
};

extern template struct NimboFlangerChannel<float>;
extern template struct NimboFlangerChannel<double>;
extern template class ZEPH_NimboFlanger<float>;
extern template class ZEPH_NimboFlanger<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using nimboFlangerZEPH_circuit = FxCoreCircuit<ZEPH_NimboFlanger<float>, T>;
