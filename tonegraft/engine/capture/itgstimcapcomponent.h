#pragma once

#include "tonegraft/engine/capture/stimcaptest.h"
#include "tonegraft/engine/cloningblock.h"

#include <cstdint>
#include <functional>

namespace kvtTG
{
// The root of everything the cloning engine drives block by block: the
// engine itself, its capture unit and the unit's test components. The third
// slot does nothing unless a component gives it a meaning (the test
// components arm their next test there).
class ITGBlockComponent
{
public:
    virtual bool prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void arm() {}
    virtual bool process (CloningBlock& block) = 0;

protected:
    ITGBlockComponent() = default;
    ITGBlockComponent (const ITGBlockComponent&) = default;
    ITGBlockComponent& operator= (const ITGBlockComponent&) = default;
    // Owners destroy the concrete type.
    virtual ~ITGBlockComponent() = default;
};

// The capture unit and its six test components. A component plays its
// stimulus into the block's device output, records the device return and
// writes one of the StimCapStatus codes into the block's status.
class ITGStimCapComponent : public ITGBlockComponent
{
public:
    using TestRequestCallback = std::function<bool (const TGStimCap_Test&)>;
    using TestQueueCallback = std::function<void (const TGStimCap_Test&)>;
    using TestIdCallback = std::function<void (uint32_t)>;

    ~ITGStimCapComponent() override = default;

    // Offline use (a model measured with the device's stimuli): count
    // stimulus samples without capturing, and count response samples fed
    // through the measurement without playing. False for a null array and
    // for components that only work live.
    virtual bool renderStimulus (float* samples, uint32_t count) = 0;
    virtual bool analyseResponse (const float* samples, uint32_t count) = 0;
    // Starts the planned test at its first entry; false (run state 0) when
    // the plan is empty.
    virtual bool beginTest() = 0;
    virtual int32_t getState() const = 0;
    // Loads the first plan entry carrying this id; false when none does.
    virtual bool startTest (uint32_t testId) = 0;

    virtual void setInputGain (float gain) { inputGain = gain; }
    virtual void resetInputGain() { inputGain = 1.0f; }
    // Stored, not called, by the unit and its components: follow-up tests
    // reach the engine through them when a later step needs to add one.
    virtual void setTestRequestCallback (TestRequestCallback cb) { testRequestCallback = std::move (cb); }
    virtual void setTestQueueCallback (TestQueueCallback cb) { testQueueCallback = std::move (cb); }
    virtual void setTestIdCallback (TestIdCallback cb) { testIdCallback = std::move (cb); }

    TestRequestCallback testRequestCallback;
    TestQueueCallback testQueueCallback;
    TestIdCallback testIdCallback;
    float inputGain = 1.0f;        // multiplies every recorded device-return sample
    int32_t latencySamples = 48000;  // the settling wait, replaced by the measured latency
    float latencyMs = 1000.0f;
    float indicator = 0.0f;        // elapsed ms, kept by the latency component
    uint32_t retryCount = 0;
    uint32_t maxRetryCount = 0;
    float progress = 0.0f;
    uint32_t progressDivisor = 0;

protected:
    ITGStimCapComponent() = default;
    ITGStimCapComponent (const ITGStimCapComponent&) = default;
    ITGStimCapComponent& operator= (const ITGStimCapComponent&) = default;
};
} // namespace kvtTG
