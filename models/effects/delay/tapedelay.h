#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/delay/tapedelayengine.h"

#include <type_traits>

// The tape echo: one mono tape loop recorded from both inputs (the engine
// sees them 3 dB down and its output comes back 3 dB up, so the dry path
// passes at unity).
//
// "fDelay" (ms, glides over 0.425 s, so the tape bends in pitch while it
// changes; kept on the 2.96 s tape), "fFeedback" (0 .. 1 through the
// feedback curve), "fRecordLevel" (0 .. 1 through the record curve, drives
// the saturation; glides over 0.125 s), "fMix" (0 .. 1 through the mix
// curve), "fHeadTilt" (0 .. 1, the head's tone), "fWow" (wow and flutter
// depth, 1 swings the tape by about 1 ms), "iHiss" (on for any value but 0), "iSync",
// "iSyncIndex_1", "fTempo" (a synced delay within 20 .. 2400 ms) and
// "iTails" (accepted, no effect).
template <typename T>
class ZEPH_TapeDelay final : public DigitalFXCore<T>
{
    static_assert (std::is_same_v<T, float>, "the tape delay core runs in float");

public:
    ZEPH_TapeDelay();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

    const TapeDelayEngine& getEngine() const noexcept { return engine; }
    TapeDelayEngine& getEngine() noexcept { return engine; }
    const TapeDelaySettings& getSettings() const noexcept { return settings; }
    const FxTempoSync<float>& getSync() const noexcept { return sync; }

    // The delay tempo sync gives now, within the model's limits.
    float syncedDelayMs() const noexcept;

    // The engine's input and output levels: 3 dB down, 3 dB up.
    static constexpr double kInputLevel = 0.707946;
    static constexpr double kOutputLevel = 1.41254;

private:
    void controlStep();

    TapeDelayEngine engine;
    TapeDelaySettings settings;
    FxTempoSync<float> sync;
    float syncedMinimumMs = 20.0f, syncedMaximumMs = 2400.0f;
};

extern template class ZEPH_TapeDelay<float>;

template <typename T>
using TapeDelayZEPH_circuit = FxCoreCircuit<ZEPH_TapeDelay<float>, T>;
