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
    T bandDamping = T (2);
    T dcState = T (0);
    T dcCoeff = T (0);
    FxLfo<float> lfo;
    // The longest delay a read may take: length - 2 (linear), - 3 (Lagrange).
    T maxRead = T (0);
    // What holds the band filter's peak gain at its 44.1 kHz value (1 there).
    T loopScale = T (1);
    // The loop runs `substeps` times a sample at loopRate, never below
    // 44.1 kHz where it can help; above it the lines are read on a grid of
    // gridStep samples (1 at 44.1 kHz), gridScale its inverse.
    unsigned substeps = 1;
    T substepWeight = T (1);
    T loopRate = T (44100);
    T gridStep = T (1);
    T gridScale = T (1);
    T previousL = T (0), previousR = T (0); // the last input, where substeps start

    void applySettings (NimboFlangerSettings<T>& s, uint64_t controlInterval) noexcept;

    // Lines, filter states and the LFO phase cleared; everything else kept.
    void clear() noexcept;

    void process (T& l, T& r) noexcept;

private:
    // One step of the loop at loopRate: the left line's and the right
    // line's wet reads.
    void step (T inL, T inR, T& m, T& y) noexcept;
    T read (const FxDelayLine<T>& line, T delay) const noexcept;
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
