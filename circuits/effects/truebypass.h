#pragma once

#include "circuits/framework/standarddigital.h"

// Switches a module between its dry and its effect signal without a click:
// a linear crossfade over 50 ms, also when it reverses a crossfade still
// running.
//
// Pins: input 0 "InDry", input 1 "InEffect", output 0 "Out".
//
// Parameters: "iMode" (1: 0 dry, 1 effect; held to 0..1), "fWetGain" (1:
// factor on the effect input) and "iTrueBypassToggle" (0): any write of the
// toggle flips "iMode". The toggle is declared so that the module's true
// bypass (the wah's toe switch) finds this circuit by that name.
template <typename T>
class true_bypass : public standard_digital<T>
{
public:
    true_bypass (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);
    ~true_bypass() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<true_bypass> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Read-outs (tests).
    float getMix() const noexcept { return mix; }
    float getTargetMix() const noexcept { return targetMix; }
    float getMixStep() const noexcept { return mixStep; }

    static constexpr float kFadesPerSecond = 20.0f; // 50 ms

private:
    void startCrossfade();
    void advanceMix() noexcept;

    float mix = 0.0f;       // 0 all dry, 1 all effect
    float targetMix = 0.0f; // 0 or 1
    float mixStep = 0.0f;   // per call; 0 when no crossfade runs
    T wetGain = 0;
};

extern template class true_bypass<float>;
extern template class true_bypass<double>;
