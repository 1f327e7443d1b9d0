#pragma once

#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/oscillators/oscillator.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// Plays Gaussian noise at a ladder of levels through the device and records
// one window of the return per level, so the unit can find where the device
// stops getting louder. Every step waits for the device's latency and
// 0.2 s before its window; there is no stability check, no noise-gate check
// and no fade-out (noise needs none to sound clean at its level).
class StimCap_StepCal : public ITGStimCapComponent
{
public:
    static constexpr uint32_t windowSize = 4096;
    static constexpr uint32_t windowType = 7;
    static constexpr uint32_t noiseMode = 2;  // Gaussian noise

    StimCap_StepCal();

    bool prepare (double sampleRate) override;
    // Input gain 1, plan and results emptied, idle.
    void reset() override;
    void arm() override;
    bool process (CloningBlock& block) override;
    bool renderStimulus (float* samples, uint32_t count) override;
    bool analyseResponse (const float* samples, uint32_t count) override;
    bool beginTest() override;
    int32_t getState() const override { return runState.load (std::memory_order_acquire); }
    bool startTest (uint32_t testId) override;

    // Message thread, while the component is not run.
    void setPlan (std::vector<StimCapStep> steps) { plan = std::move (steps); }
    const std::vector<StimCapStep>& getPlan() const noexcept { return plan; }
    const StimCapStepData& getStepData() const noexcept { return stepData; }

    float levelOffset = 0.0f;
    float outputGain = 1.0f;

private:
    void startStep (const StimCapStep& step, Oscillator<float>::LevelChange change);
    void sizeStepData();
    void storeWindow();
    bool nextStep();
    void setStatus (CloningBlock& block) const;

    StimCapStepData stepData;
    Oscillator<float> oscillator;
    uint32_t settleCount = 0, settleTarget = 0, latencyCount = 0, latencyTarget = 0;
    StimCapAnalyser analyser;
    StimCapStepStats stepStats;
    std::vector<StimCapStep> plan;
    StimCapStep current;
    uint32_t stepNumber = 0;
    uint64_t stepCount = 0;
    uint32_t windowCount = 0;
    float sampleRate = 44100.0f;
    std::atomic<int32_t> runState { stimCapStateIdle };
};

// The level at which the device stops getting louder, from a finished step
// calibration: the output level in dB over the steps that sound above the
// device's own silence, through a natural cubic spline, and the first
// whole dB from -80 dB (or the quietest sounding step) at which the output
// rises by less than 0.5 dB for the next dB of input. The threshold is at
// most -12 dB, which is also the answer for a device that never compresses
// or a calibration with too few sounding steps.
float evaluateStepThreshold (const StimCapStepData& data);

namespace stepThreshold
{
constexpr float searchFromDb = -80.0f;
constexpr float ceilingDb = -12.0f;
constexpr double compressedRise = 0.5;  // dB of output per dB of input
// A step sounds when its output is this far above the silent step's.
constexpr double aboveSilence = 2.0;  // 6 dB
} // namespace stepThreshold
} // namespace kvtTG
