#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/delay/bbdengine.h"

// The bucket-brigade delay pedal: a compander around a saturating delay line
// whose filters follow the delay time (as a bucket-brigade clock would), a
// slow modulation of the delay time, a filtered feedback loop, optional
// hiss, tempo sync and an equal-power dry/wet mix.
//
// Parameters, in list order: "fDelay" (ms, 32 .. 1520), "fFeedback",
// "fMix", "fInGain" and "fLFODepth" (knobs 0 .. 1 through their curves),
// "fLFOSpeed" (Hz, 0.05 .. 100), "iSync" (the delay follows "fTempo" and
// "iSyncIndex"), "iHiss" (non-zero: on), "iTails" (accepted, no effect),
// "fTempo" (BPM), "iSyncIndex" (note length 0 .. 16, 10 = one beat).
//
// A mono sample runs as the pair (x, x) and returns the mean of the pair.

// What the settings update works from: the glide coefficients, the records
// of the engine sections that change at run time, and the parameters'
// entries in the order of the change test.
template <typename T>
struct BBDDelaySettings
{
    FxSmootherCoeffs<T> fastSmoother;   // 0.125 s
    FxSmootherCoeffs<T> delaySmoother;  // 0.425 s

    FxCrossfaderSettings<T> crossfader;
    FxOnePoleSettings<T> outputLowpass;
    FxOnePoleSettings<T> hissShelf;
    FxExpLowpassSettings<T> saturatorLowpass;
    FxBiquadSettings<T> preLowpass2;
    FxOnePoleSettings<T> preLowpass1;
    FxBiquadSettings<T> postLowpass1;
    FxBiquadSettings<T> postLowpass2;
    FxBiquadSettings<T> outputPeak;
    FxBiquadSettings<T> feedbackPeak2;
    FxTrackedValue<T> driveGain;

    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> inGain;
    FxSmoothedValue<T> delayMs;
    FxTrackedValue<T> feedback;
    FxTrackedValue<T> lfoSpeed;
    FxSmoothedValue<T> lfoDepth;
    FxSmoothedValue<T> mix;
    FxTrackedValue<bool> hiss;

    bool changed() noexcept { return fxRecordChanged (sampleRate, inGain, delayMs, feedback, lfoSpeed, lfoDepth, mix, hiss); }
};

template <typename T>
class ZEPH_BBDDelay final : public DigitalFXCore<T>
{
public:
    ZEPH_BBDDelay();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

    // The settings update: what changed in `settings` reaches `engine`.
    static void applySettings (BBDEngine<T>& engine, BBDDelaySettings<T>& settings, unsigned controlInterval) noexcept;

    // The delay time the engine is given for a setting in ms: within the
    // range of the clock, whatever was asked for.
    static T usableDelayMs (T ms) noexcept;
    // The LFO rate it is given for a setting in Hz.
    static T usableLfoSpeed (T hz) noexcept;

    const BBDEngine<T>& getEngine() const noexcept { return engine; }
    const BBDDelaySettings<T>& getSettings() const noexcept { return settings; }
    const FxTempoSync<T>& getSync() const noexcept { return sync; }

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.changed())
            applySettings (engine, settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    BBDEngine<T> engine;
    BBDDelaySettings<T> settings;
    FxTempoSync<T> sync;
};

extern template class ZEPH_BBDDelay<float>;
extern template class ZEPH_BBDDelay<double>;

// The circuit of the pedal: "In" to "Out" through the float core in both
// precisions. The pedal is voiced in float (its compander, clock and hiss
// were fitted so); the double core exists to check the float one against.
template <typename T>
using bbdDelayZEPH_circuit = FxCoreCircuit<ZEPH_BBDDelay<float>, T>;
