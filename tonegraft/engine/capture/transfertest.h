#pragma once

#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/capture/windowagreement.h"
#include "tonegraft/engine/oscillators/oscillator.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace kvtTG
{
// Measures how the device maps input level to output level: a sine (or
// silence) at a series of levels, one step at a time. Each step fades its
// tone in, waits the device's latency and 0.2 s, and records 4096-sample
// windows until two in a row agree at the tone's bin; it keeps the step's
// spectrum, the fundamental's output magnitude and the statistics. After the
// last step the tone fades out, and the message thread derives the
// normalised, mirrored transfer curve and its knee (finalAnalysis). A device
// whose output rises more than three times faster than its input between
// two audible steps has a noise gate: every later block reports 34.
//
// How to make and run one (message thread unless noted): construct it,
// prepare(rate), setPlan() with the steps (level, frequency, sub-id, test
// id; the step start fills amplitude, snapped frequency and bin), set
// latencySamples, then beginTest(); process() each audio block (audio
// thread) until the status is 31, then, once takeAnalysisRequest() is true,
// finalAnalysis(), and read getStepData(). Offline: startTest(id), then
// renderStimulus() and analyseResponse() in turn over the model's output;
// each step's transfer pair holds the output's level as measured.
class StimCap_NLTF : public ITGStimCapComponent
{
public:
    static constexpr uint32_t windowSize = 4096;
    static constexpr uint32_t windowType = 7;

    StimCap_NLTF();

    bool prepare (double sampleRate) override;
    void reset() override;
    void arm() override;
    bool process (CloningBlock& block) override;
    bool renderStimulus (float* samples, uint32_t count) override;
    bool analyseResponse (const float* samples, uint32_t count) override;
    bool beginTest() override;
    int32_t getState() const override { return runState.load (std::memory_order_acquire); }
    bool startTest (uint32_t testId) override;

    void setPlan (std::vector<StimCapStep> steps) { plan = std::move (steps); }
    const std::vector<StimCapStep>& getPlan() const noexcept { return plan; }
    const StimCapStepData& getStepData() const noexcept { return stepData; }

    // Set by the audio thread once the last step is stored and the tone has
    // faded; the caller that takes it runs finalAnalysis.
    bool takeAnalysisRequest() noexcept { return analysisRequest.exchange (false, std::memory_order_acq_rel); }
    bool isAnalysisRequested() const noexcept { return analysisRequest.load (std::memory_order_acquire); }
    // Message thread, after the run finished: transfer outputs normalised
    // to their largest, the knee (the first output above 0.8 of the largest,
    // one step on), and the pairs mirrored into an odd curve of 2n - 1
    // points. Without normalise the outputs keep their measured level (the
    // offline measurement's form).
    void finalAnalysis (bool normalise = true);

    bool noiseGateDetected() const noexcept { return noiseGate; }

    float levelOffset = 0.0f;  // dB, subtracted from planned levels by the capture unit
    float outputGain = 1.0f;   // multiplies every stimulus sample

private:
    void startOfTest();
    void startStep (uint32_t index);
    void sizeStepData();
    void restartWindow();
    void onWindowFull();
    void storeStep (uint32_t b);
    void nextStep();
    void setStatus (CloningBlock& block) const;

    StimCapStepData stepData;
    Oscillator<float> oscillator;
    uint32_t settleCount = 0, settleTarget = 0, latencyCount = 0, latencyTarget = 0;
    StimCapAnalyser analyser;
    WindowAgreement agreement;
    StimCapStepStats stepStats;
    std::atomic<bool> analysisRequest { false };
    std::vector<StimCapStep> plan;
    StimCapStep current;
    uint32_t stepNumber = 1;
    uint64_t stepCount = 0;
    uint32_t windowCount = 0;
    float previousAmplitude = 0.0f;
    float previousOutput = 0.0f;
    bool previousValid = false;
    bool noiseGate = false;
    float sampleRate = 44100.0f;
    std::atomic<int32_t> runState { stimCapStateIdle };
};
} // namespace kvtTG
