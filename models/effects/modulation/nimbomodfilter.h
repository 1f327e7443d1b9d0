#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/modulation/nimbomodfilterengine.h"

// The swept ladder-filter cores. Both share the channel, its settings and
// the per-sample paths; they differ in what sweeps the cutoff (an LFO or
// the input's envelope) and in their parameters.
//
// A stereo pair is averaged, processed once and written to both sides.
template <typename T>
class NimboModFilterCore : public DigitalFXCore<T>
{
public:
    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;

    const NimboModFilterChannel<T>& getChannel() const noexcept { return channel; }
    const NimboModFilterSettings<T>& getSettings() const noexcept { return settings; }

    // "fGain_dB" to the linear gain: 10^(dB / 20), 0 below -199.9 dB.
    static T gainFromDb (T dB) noexcept;

protected:
    // The settings as the model's constructor filled them, applied twice at
    // interval 1 so a new core is configured for the nominal rate.
    void configure() noexcept;

    // The setters both models share; false for any other name.
    bool setFilterParameter (const juce::String& name, T value) noexcept;

    NimboModFilterChannel<T> channel;
    NimboModFilterSettings<T> settings;

private:
    void controlStep() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges())
            channel.update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }
};

// The modulated filter: the cutoff swept by an LFO.
//
// Parameters, in list order: "fFrequency" (Hz, 20000), "fResonance" (0..1,
// 0), "fFatness" (0..1, 0: the share of the input taken off the resonance
// feedback, which keeps the bass at high resonance), "fGain_dB" (output
// level in dB; the declared default is the linear 1), "fLFORate" (Hz, 1),
// "fLFODepth" (0..1, 0; the cutoff swings by e^(±4 depth^2)), "fMix" (wet
// share 0..1, 1), "iMode" (0 four-pole, 1 three-pole, 2 two-pole lowpass,
// 3 bandpass, 4 two-pole highpass; 2), "iSync" (0), "iSyncIndex" (10, one
// beat) and "fTempo" (BPM, 120). A synced rate is held within 0.1..10 Hz.
template <typename T>
class ZEPH_NimboModFilter final : public NimboModFilterCore<T>
{
public:
    ZEPH_NimboModFilter();

    void setParameter (const juce::String& name, T value) override;

    const FxTempoSync<T>& getSync() const noexcept { return sync; }
    T syncedRate() const noexcept;

private:
    FxTempoSync<T> sync;
};

// The auto-wah: the cutoff pushed up from its resting "fFrequency" by the
// input's envelope (100 ms attack and release).
//
// Parameters, in list order: "fFrequency" (Hz, 300), "fResonance" (0.85),
// "fFatness" (0.4), "fGain_dB" (dB; declared default the linear 1),
// "fLFODepth" (sensitivity 0..1, 0.5), "fMix" (1) and "iMode" (2), as for
// the modulated filter.
template <typename T>
class ZEPH_NimboAutoWah final : public NimboModFilterCore<T>
{
public:
    ZEPH_NimboAutoWah();

    void setParameter (const juce::String& name, T value) override;

    // No read-outs: every name answers false with 0.
    bool queryValue (const juce::String& name, float& value) override;
};

// Both circuits run the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using nimbo_modfilter_ZEPH_circuit = FxCoreCircuit<ZEPH_NimboModFilter<float>, T>;

template <typename T>
using nimbo_autowah_ZEPH_circuit = FxCoreCircuit<ZEPH_NimboAutoWah<float>, T>;

extern template class NimboModFilterCore<float>;
extern template class NimboModFilterCore<double>;
extern template class ZEPH_NimboModFilter<float>;
extern template class ZEPH_NimboModFilter<double>;
extern template class ZEPH_NimboAutoWah<float>;
extern template class ZEPH_NimboAutoWah<double>;
