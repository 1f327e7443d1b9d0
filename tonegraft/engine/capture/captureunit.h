#pragma once

#include "tonegraft/engine/capture/stimcapcomponents.h"
#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/tgengine.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace kvtTG
{
// The stimulus playback and capture unit: walks its test list one test at a
// time, each through the component that owns its type, files one result per
// test id and adds the follow-up tests that depend on earlier results.
//
// Threads. process() runs on the audio thread and touches only atomics and
// the active component, and the component only while no message-thread step
// is pending (busy, test finished, next requested). Everything else runs on
// the message thread or the fitting thread: the test list and the result map
// sit behind a mutex that the audio thread never takes, so the fitting thread
// may queue a test while a capture runs. rewind() and reset() also wait for
// an audio block in progress to leave the unit before they touch the active
// component.
class TGStimCap : public ITGCaptureUnit
{
public:
    // The factory gives the six components; a kind it has none for leaves its
    // test types without a plan.
    explicit TGStimCap (const StimCapComponentFactory& factory = makeStimCapComponent);
    ~TGStimCap() override;

    bool prepare (double sampleRate) override;
    void reset() override;
    bool process (CloningBlock& block) override;
    bool renderStimulus (float* samples, uint32_t count) override;
    bool analyseResponse (const float* samples, uint32_t count) override;
    bool beginTest() override;
    int32_t getState() const override;
    bool startTest (uint32_t testId) override;

    void addDefaultTests (int unit) override;
    void addTest (const TGStimCap_Test& test) override;
    bool removeTest (uint32_t id) override;
    bool findTest (uint32_t id, TGStimCap_Test& out) const override;
    StimCapTestResult getResult (uint32_t id) const override;
    bool setupTest (const TGStimCap_Test& test) override;
    void fileCurrentResult (bool replace) override;
    void fileResult (uint32_t id, const StimCapTestResult& result) override;
    void rewind() override;
    void service() override;
    void evaluateCapture (ITGCaptureUnit& second, WHModelA<float>& model) override;
    float getCaptureLevel() const override { return indicatorMs.load (std::memory_order_relaxed); }
    float getProgress() const override { return unitProgress.load (std::memory_order_relaxed); }
    void setOutputGain (float gain) override { outputGain.store (gain, std::memory_order_relaxed); }
    uint32_t getReferenceTestId() const override { return referenceTestId.load(); }
    float getReferenceValue() const override { return cleanLevel.load(); }
    bool holdsLevelResults() const override;
    bool getCaptureState (StimCapCaptureState& out) const override;
    bool setCaptureState (StimCapCaptureState state) override;

    // Replaces the tests 39 or 59 and 133 or 130 by the waveform tests at
    // the given level and upper frequency.
    void addWaveTests (float level, float upperFrequency, bool secondUnit);

    // The unit's own state: 2 a test runs, 3 the next test is due, 6 stopped.
    int32_t getUnitState() const noexcept { return unitState.load (std::memory_order_acquire); }
    bool isAllDone() const noexcept { return allDone.load (std::memory_order_acquire); }
    TGStimCap_Test getCurrentTest() const;
    std::vector<TGStimCap_Test> getTests() const;
    float getStepThreshold() const noexcept { return stepThresholdDb.load(); }
    float getFollowUpLevel() const noexcept { return followUpLevel.load(); }
    float getCleanLevel() const noexcept { return cleanLevel.load(); }
    float getWaveUpperFrequency() const noexcept { return waveUpperFrequency.load(); }
    StimCapComponentSlot* slot (StimCapComponentKind kind) const noexcept
    {
        return slots[static_cast<size_t> (kind)].get();
    }

    static constexpr int32_t unitRunning = 2;
    static constexpr int32_t unitNextDue = 3;
    static constexpr int32_t unitStopped = 6;
    static constexpr float baseProgressStep = 0.2f;

private:
    // Each runs with listMutex held.
    bool setupLocked();
    void startNextTestLocked();
    void finishTestLocked();
    StimCapTestResult buildResultLocked() const;
    void storeResultLocked();
    void addWaveTestsLocked (float level, float upperFrequency, bool secondUnit);
    void addTestLocked (const TGStimCap_Test& test);
    bool removeTestLocked (uint32_t id);
    // Message thread: until the guard ends, process() leaves the component
    // alone; construction waits for an audio block already inside.
    class AudioExclusion;

    std::array<std::unique_ptr<StimCapComponentSlot>, stimCapComponentKinds> slots;
    mutable std::mutex listMutex;
    StimCapTestList tests;
    StimCapResultMap results;
    TGStimCap_Test current;
    size_t cursor = 0;
    std::atomic<uint32_t> currentType { 0 };
    std::atomic<StimCapComponentSlot*> active { nullptr };

    std::atomic<int32_t> unitState { unitStopped };
    std::atomic<bool> busy { false };
    std::atomic<bool> testFinished { false };
    std::atomic<bool> nextRequested { false };
    std::atomic<bool> allDone { false };
    std::atomic<bool> inProcess { false };

    double sampleRate = 44100.0;
    std::atomic<float> unitProgress { 0.0f };
    std::atomic<float> indicatorMs { 0.0f };
    std::atomic<float> baseProgress { 0.0f };
    std::atomic<float> outputGain { 1.0f };
    std::atomic<uint32_t> referenceTestId { stimCapIds::defaultReference };
    std::atomic<float> cleanLevel { -80.0f };
    std::atomic<float> followUpLevel { -1.0f };
    std::atomic<float> waveUpperFrequency { 18000.0f };
    std::atomic<float> stepThresholdDb { -1.0f };
    float levelOffset = 0.0f;
};
} // namespace kvtTG
