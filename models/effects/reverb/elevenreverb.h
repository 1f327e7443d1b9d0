#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/reverb/elevenengine.h"

#include <cstdint>

// The Eleven reverb: 25 stored rooms on one Reverb11Engine, under "fDecay"
// and "fTone" (0 .. 1: a factor 0.5 .. 2 on the room's decay time and on its
// damping and tone corners), "fPreDelay" (ms added to every early, feed and
// direct tap, glided over 0.125 s), "fMix" (0 .. 1, both paths full in the
// middle), "iMode" (the room: its low eight bits, past 24 room 0) and "iTails"
// (accepted, no effect). "iReverbList" reads back the name of the room
// that plays. A room or rate change lays the engine anew at the next
// control tick; the other knobs keep the tail.
struct Reverb11Settings
{
    FxSmootherCoeffs<float> coeffs;
    Reverb11EngineSettings engine;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint8_t> room;
    FxTrackedValue<float> decay;
    FxTrackedValue<float> tone;
    FxSmoothedValue<float> preDelay;
    FxTrackedValue<float> mix;

    // The change test of a control tick, in record order.
    bool hasChanges() noexcept { return fxRecordChanged (sampleRate, room, decay, tone, preDelay, mix); }
};

template <typename T>
class ZEPH_Reverb11 final : public DigitalFXCore<T>
{
    static_assert (std::is_same_v<T, float>, "the Eleven reverb runs in single precision");

public:
    ZEPH_Reverb11();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool queryStaticText (const juce::String& name, const char*& text) override;
    double tailSeconds() const override;

    // The room record an integer mode plays: its low eight bits, past 24
    // record 0.
    static uint32_t roomFor (int32_t mode) noexcept;

    // The pre-delay that keeps every tap of a room inside the 0.75 s early
    // lines (0 .. that limit, in ms).
    static float preDelayLimitMs (uint32_t room) noexcept;

    const Reverb11Engine& getEngine() const noexcept { return engine; }
    const Reverb11Settings& getSettings() const noexcept { return settings; }
    int32_t getMode() const noexcept { return mode; }

private:
    void update (unsigned interval);
    void applyIfChanged()
    {
        if (this->controlTick() && settings.hasChanges())
            update (static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    Reverb11Engine engine;
    Reverb11Settings settings;
    int32_t mode = 1;
};

extern template class ZEPH_Reverb11<float>;

template <typename T>
using reverb11ZEPH_circuit = FxCoreCircuit<ZEPH_Reverb11<float>, T>;
