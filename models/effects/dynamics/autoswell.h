#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/dynamics/swellengine.h"

// The auto swell: every picked note faded in as if a volume pedal were
// rocked forward after the attack. The audio runs 40 ms late through the
// swell engine. "fThreshold" (0 .. 1, higher = more sensitive; the engine's
// margin comes from 1 - fThreshold), "fAttack" (ms of fade-in, used within
// 0 .. 1000), "iMode" (truncated: 0 = 46 ms analysis blocks, anything else
// 100 ms). Stereo input is summed to mono and both outputs carry the result.
template <typename T>
class ZEPH_Auto_Swell final : public DigitalFXCore<T>
{
public:
    static constexpr T kMuteTimeMs = T (40);

    ZEPH_Auto_Swell();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const SwellEngine<T>& getEngine() const noexcept { return engine; }
    const SwellSettings<T>& getSettings() const noexcept { return settings; }

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges())
            engine.applySettings (settings);
    }

    SwellEngine<T> engine;
    SwellSettings<T> settings;
};

extern template class ZEPH_Auto_Swell<float>;
extern template class ZEPH_Auto_Swell<double>;

template <typename T>
using AutoSwell_circuit = FxCoreCircuit<ZEPH_Auto_Swell<T>, T>;
