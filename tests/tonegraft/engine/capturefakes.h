#pragma once

// Test components for the capture unit: each plays a constant, reports the
// end of its test after a set number of blocks, and fills its part of a
// result from a script, so the unit's walk, filing and follow-ups can be
// followed without real measurements.

#include "tonegraft/engine/capture/captureunit.h"
#include "tonegraft/engine/capture/stimcapcomponents.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace capturefakes
{
using namespace kvtTG;

class FakeComponent : public ITGStimCapComponent
{
public:
    bool prepare (double) override
    {
        ++prepares;
        state = stimCapStateIdle;
        return true;
    }
    void reset() override { state = stimCapStateIdle; }
    void arm() override { ++arms; }
    bool process (CloningBlock& block) override
    {
        if (block.command == 3 || block.command == 18)
            state = stimCapStateIdle;
        if (block.deviceOutput != nullptr)
            for (uint32_t i = 0; i < block.sampleCount; ++i)
                block.deviceOutput[i] = state == stimCapStateIdle ? 0.0f : 0.25f;
        if (state == stimCapStateMeasuring && ++blocks >= blocksPerTest)
        {
            state = stimCapStateFinished;
            progress = 1.0f;
        }
        else if (state == stimCapStateMeasuring)
            progress = float (blocks) / float (blocksPerTest);
        block.status = failWith != 0                       ? failWith
                       : state == stimCapStateFinished     ? stimCapTestFinished
                       : state == stimCapStateIdle         ? stimCapIdle
                                                           : stimCapRunning;
        return true;
    }
    bool renderStimulus (float* s, uint32_t n) override
    {
        for (uint32_t i = 0; i < n && s != nullptr; ++i)
            s[i] = 0.25f;
        return s != nullptr;
    }
    bool analyseResponse (const float* s, uint32_t) override { return s != nullptr; }
    bool beginTest() override
    {
        blocks = 0;
        progress = 0.0f;
        state = stimCapStateMeasuring;
        return true;
    }
    int32_t getState() const override { return state; }
    bool startTest (uint32_t) override { return true; }

    int32_t state = stimCapStateIdle;
    int blocks = 0;
    int blocksPerTest = 3;
    int32_t failWith = 0;
    int arms = 0, prepares = 0;
};

// One slot per kind. `script` fills a result for the test it was planned
// for; `started` records every planned test in order, across all slots.
class FakeSlot : public StimCapComponentSlot
{
public:
    using Script = std::function<void (const TGStimCap_Test&, StimCapTestResult&)>;

    FakeSlot (StimCapComponentKind k, std::vector<TGStimCap_Test>& log) : kind (k), started (log) {}

    ITGStimCapComponent& component() override { return fake; }
    void clearRun() override { ++clears; }
    bool plan (const TGStimCap_Test& test) override
    {
        planned = test;
        started.push_back (test);
        return true;
    }
    void fillResult (StimCapTestResult& result) const override
    {
        if (script)
            script (planned, result);
    }
    void setDistortionSearch (bool on) override { search = on; }
    bool distortionSearch() const override { return search; }
    float mostDistortedFrequency() const override { return 430.0f; }
    uint32_t mostDistortedBin() const override { return 10; }
    void setReferenceCurve (std::vector<StimCapFRValue> c) override { curve = std::move (c); }

    StimCapComponentKind kind;
    std::vector<TGStimCap_Test>& started;
    FakeComponent fake;
    TGStimCap_Test planned;
    Script script;
    bool search = false;
    std::vector<StimCapFRValue> curve;
    int clears = 0;
};

// A unit whose six components are FakeSlots, except the kinds `real` names,
// which come from the build's own factory.
struct FakeUnit
{
    std::vector<TGStimCap_Test> started;
    FakeSlot* slots[stimCapComponentKinds] = {};
    std::unique_ptr<TGStimCap> unit;

    explicit FakeUnit (std::vector<StimCapComponentKind> real = {})
    {
        unit = std::make_unique<TGStimCap> ([this, real] (StimCapComponentKind k) -> std::unique_ptr<StimCapComponentSlot> {
            for (auto r : real)
                if (r == k)
                    return makeStimCapComponent (k);
            auto s = std::make_unique<FakeSlot> (k, started);
            slots[int (k)] = s.get();
            return s;
        });
    }
    FakeSlot& slot (StimCapComponentKind k) { return *slots[int (k)]; }
};
} // namespace capturefakes
