#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/pitch/pitchdelayengine.h"
#include "models/effects/pitch/pitchdelaysettings.h"

#include <array>

// The pitch delay: an echo whose every repeat is shifted by an interval of
// -13 to +13 semitones once more, with feedback, low and high cuts in the
// loop, a fine pitch offset, a level and width of the shifted signal, tempo
// sync and an equal-power dry/wet mix.
//
// Parameters, in list order: "fPitch" (0; fine pitch, a semitone per unit
// about 0.5), "fMix" (0.43), "fDelay" (300 ms; used within 1 .. 2000),
// "fFdbk" (0.5), "fLoCut" (20 Hz), "fHiCut" (11225 Hz), "fLevel" (0.909;
// 66 v - 60 dB), "fWidth" (1), "iMode" (0; 13 - iMode semitones, anything
// outside 0 .. 26 gives +13), "iSync", "iTails" (accepted, no effect),
// "iSyncIndex" (10), "fTempo" (120).
//
// Engine 0 plays mono and the left channel and is the one updated from the
// settings; engine 1 plays the right channel and copies engine 0's
// configuration (never its heads) after each update.
template <typename T>
class ZEPH_PitchDelay : public DigitalFXCore<T>
{
public:
    ZEPH_PitchDelay();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

    // Read-outs for tests and benchmarks.
    const PitchDelayEngine<T>& getEngine (int channel) const noexcept { return engines[static_cast<size_t> (channel & 1)]; }
    const PitchDelaySettings<T>& getSettings() const noexcept { return settings; }
    const FxTempoSync<T>& getSync() const noexcept { return sync; }

private:
    void applyIfChanged() noexcept;
    void writeSyncedDelay() noexcept;

    std::array<PitchDelayEngine<T>, 2> engines;
    PitchDelaySettings<T> settings;
    FxTempoSync<T> sync;
    bool rightBehind = false; // engine 0 was updated while only it played
};

extern template class ZEPH_PitchDelay<float>;
extern template class ZEPH_PitchDelay<double>;

template <typename T>
using PitchDelaycircuit = FxCoreCircuit<ZEPH_PitchDelay<T>, T>;
