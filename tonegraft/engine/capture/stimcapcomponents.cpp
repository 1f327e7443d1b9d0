/*
 * Turns a capture test into work for one of six measurement components and copies what that
 * component measured into the test's result. componentForTestType picks the kind,
 * makeStimCapComponent builds the adaptor for it, plan() loads the test into the component, and
 * fillResult() writes the one sub-record that belongs to that kind. The transfer and
 * step-calibration adaptors share stimCapStepPlan, which reads the component's level offset at
 * planning time, so a later change of offset does not reach steps already planned. When plan()
 * returns false the component keeps whatever plan it had.
 */
#include "tonegraft/engine/capture/stimcapcomponents.h"

#include "tonegraft/engine/capture/freqresponsetest.h"
#include "tonegraft/engine/capture/latencytest.h"
#include "tonegraft/engine/capture/levelsearchtest.h"
#include "tonegraft/engine/capture/stepcalibration.h"
#include "tonegraft/engine/capture/transfertest.h"
#include "tonegraft/engine/capture/waveformtest.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace kvtTG
{
// Paired by index with stimCapLadderSubIds: entry 8 is -55 dB and its slot is 40, entry 9 is -50
// dB and its slot is 23. Inserting or moving a level means the same edit in both tables, or
// results land under the wrong level.
const std::array<float, 27> stimCapLadderDb = { -1000000.0f, -120.0f, -110.0f, -100.0f, -90.0f, -80.0f, -70.0f,
                                                -60.0f,      -55.0f,  -50.0f,  -45.0f,  -40.0f, -35.0f, -30.0f,
                                                -25.0f,      -20.0f,  -15.0f,  -10.0f,  -9.0f,  -8.0f,  -7.0f,
                                                -6.0f,       -5.0f,   -4.0f,   -3.0f,   -2.0f,  -1.0f };
// The ids do not rise with the index, because the 5 dB levels have their own range and are woven
// in between the 10 dB ones. Look a slot up through the index, never by counting on from 16.
const std::array<uint32_t, 27> stimCapLadderSubIds = { 2,  16, 17, 18, 19, 20, 21, 22, 40, 23, 41, 24, 42, 25,
                                                       43, 26, 44, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36 };

// The type alone decides the kind. A new test type needs a case here and also one in the plan() of
// the adaptor it is sent to.
bool componentForTestType (uint32_t type, StimCapComponentKind& kind) noexcept
{
    switch (type)
    {
        case testFrequencyResponse:
        case testLevelSweepFR: kind = StimCapComponentKind::frequencyResponse; return true;
        case testLevelBounded:
        case testLevelRms: kind = StimCapComponentKind::level; return true;
        case testTransfer27:
        case testTransfer21:
        case testTransferSweep:
        case testTransferMinus1:
        case testCleanSweep:
        case testTransferAt:
        case testTransferMinus10: kind = StimCapComponentKind::transfer; return true;
        case testWaveMode1:
        case testWaveMode3:
        case testWaveFloor:
        case testWaveMode4:
        case testWaveUpper:
        case testWaveFile: kind = StimCapComponentKind::waveform; return true;
        case testLatency: kind = StimCapComponentKind::latency; return true;
        case testStepCalibration: kind = StimCapComponentKind::stepCalibration; return true;
        // kind is left untouched here, so a caller may read it only after a true return.
        default: return false;
    }
}

// Each step carries the id of its test, and an empty list is how an unplannable type or an
// out-of-range clean sweep is reported. The offset moves the level but not the slot: with an
// offset of 3 the -10 dB ladder step plays at -13 dB and still files under 27.
std::vector<StimCapStep> stimCapStepPlan (const TGStimCap_Test& test, float offset)
{
    std::vector<StimCapStep> steps;
    // The returned reference points into the vector and is good only until the next add, which may
    // reallocate it. Finish changing a step before adding another.
    auto add = [&] (float level, float frequency, uint32_t subId) -> StimCapStep& {
        StimCapStep s;
        s.level = level;
        s.frequency = frequency;
        s.subId = subId;
        s.testId = test.id;
        steps.push_back (s);
        return steps.back();
    };
    // Sweeps of linear amplitudes: a step below 1e-6 would never end.
    auto sweep = [&] (float frequency) {
        // Silence goes in before the amplitude is checked, so a sweep has at least this one step.
        // Its level is a fixed floor and takes no offset.
        add (-10000.0f, frequency, 0);
        if (! (test.amplitude >= 1e-6f))
            return;
        // Each amplitude is i times the step instead of a running sum, so rounding errors do not
        // pile up. A step of 0.25 with no offset gives 0.25, 0.5, 0.75 and 1.0, about -12, -6,
        // -2.5 and 0 dB, five steps with the silence.
        for (int i = 1; float (i) * test.amplitude <= 1.0f; ++i)
            add (20.0f * std::log10 (float (i) * test.amplitude) - offset, frequency, 0);
    };
    switch (test.type)
    {
        case testTransfer27:
            for (size_t i = 0; i < stimCapLadderDb.size(); ++i)
                add (stimCapLadderDb[i] - offset, 200.0f, stimCapLadderSubIds[i]);
            break;
        case testStepCalibration:
            for (size_t i = 0; i < stimCapLadderDb.size(); ++i)
            {
                // A frequency of -1 means no tone; the noise mode set below supplies the signal
                // instead. Levels and slots match those of the 27-step transfer test, so the two
                // can be compared slot by slot.
                auto& s = add (stimCapLadderDb[i] - offset, -1.0f, stimCapLadderSubIds[i]);
                s.harmonics = StimCap_StepCal::noiseMode;
                s.amplitude = 0.707f;
            }
            break;
        case testTransfer21:
        {
            // Counting on from 16 gives the same slots as the ladder table: -120 dB is 16, -50 dB
            // is 23, -10 dB is 27, and the second loop carries on with -9 dB as 28 up to -1 dB as
            // 36. The two loops must stay in this order for that to hold.
            uint32_t subId = 16;
            for (int db = -120; db <= -10; db += 10)
                add (float (db) - offset, 200.0f, 0).subId = subId++;
            for (int db = -9; db <= -1; ++db)
                add (float (db) - offset, 200.0f, 0).subId = subId++;
            for (auto& s : steps)
                s.alternateWaveform = 1;
            break;
        }
        case testTransferSweep:
            // The front step is the leading silence. It carries the linear amplitude step as its
            // reference, while the other steps keep the default of -1.
            sweep (test.frequency);
            if (steps.size() > 0)
                steps.front().reference = test.amplitude;
            break;
        case testTransferMinus1: add (-1.0f, 200.0f, 0); break;
        case testTransferAt: add (test.levelDb, 200.0f, 0); break;
        case testTransferMinus10: add (-10.0f, 200.0f, 0); break;
        case testCleanSweep:
        {
            // A step of 0 dB or above would never leave the range.
            const float step = test.stepDb < -0.01f ? test.stepDb : -10.0f;
            // The range test is on the level after the offset. With no offset and a -10 dB step
            // this gives -10 down to -100, ten steps; with an offset of -12 the first level would
            // be +2 dB, so the loop ends at once and the plan is empty.
            for (float db = -10.0f; db - offset >= -100.0f && db - offset <= 0.0f; db += step)
                add (db - offset, test.frequency, 0);
            // An offset can leave the sweep without steps, and front() on an empty vector is
            // undefined. The reference is a linear ratio: a step of -10 dB gives about 0.316.
            if (! steps.empty())
                steps.front().reference = std::pow (10.0f, test.stepDb * 0.05f);
            break;
        }
        default: break;
    }
    return steps;
}

namespace
{
class StepCalibrationSlot : public StimCapComponentSlot
{
public:
    ITGStimCapComponent& component() override { return stepCal; }
    void clearRun() override { stepCal.reset(); }
    bool plan (const TGStimCap_Test& test) override
    {
        if (test.type != testStepCalibration)
            return false;
        stepCal.setPlan (stimCapStepPlan (test, stepCal.levelOffset));
        return true;
    }
    void fillResult (StimCapTestResult& result) const override { result.steps = stepCal.getStepData(); }

private:
    StimCap_StepCal stepCal;
};
class FrequencyResponseSlot : public StimCapComponentSlot
{
public:
    ITGStimCapComponent& component() override { return fr; }
    void clearRun() override { fr.reset(); }
    // The two types read different fields of the test: a plain response uses level, a level sweep
    // uses amplitude.
    bool plan (const TGStimCap_Test& test) override
    {
        if (test.type == testFrequencyResponse)
            fr.plan (test.level, test.id);
        else if (test.type == testLevelSweepFR)
            fr.planLevelSweep (test.amplitude, test.id);
        else
            return false;
        return true;
    }
    void fillResult (StimCapTestResult& result) const override { result.frequencyResponse = fr.getResponseData(); }
    void setDistortionSearch (bool on) override { fr.setDistortionSearch (on); }
    bool distortionSearch() const override { return fr.isDistortionSearch(); }
    float mostDistortedFrequency() const override { return fr.mostDistortedFrequency(); }
    uint32_t mostDistortedBin() const override { return fr.mostDistortedBin(); }
    void setReferenceCurve (std::vector<StimCapFRValue> curve) override { fr.setReferenceCurve (std::move (curve)); }

private:
    StimCap_FR fr;
};

class TransferSlot : public StimCapComponentSlot
{
public:
    ITGStimCapComponent& component() override { return transfer; }
    void clearRun() override { transfer.reset(); }
    bool plan (const TGStimCap_Test& test) override
    {
        // There is no type check here: an empty step list stands for "not mine". A
        // step-calibration test would also yield steps, so the adaptor has to be chosen through
        // componentForTestType.
        auto steps = stimCapStepPlan (test, transfer.levelOffset);
        if (steps.empty())
            return false;
        transfer.setPlan (std::move (steps));
        return true;
    }
    bool serviceAnalysis() override
    {
        // Taking the request comes first, so the analysis runs only when one is pending; otherwise
        // the call does nothing and can be polled.
        if (! transfer.takeAnalysisRequest())
            return false;
        transfer.finalAnalysis();
        return true;
    }
    void fillResult (StimCapTestResult& result) const override { result.steps = transfer.getStepData(); }

private:
    StimCap_NLTF transfer;
};

class LevelSlot : public StimCapComponentSlot
{
public:
    ITGStimCapComponent& component() override { return level; }
    void clearRun() override { level.reset(); }
    bool plan (const TGStimCap_Test& test) override
    {
        StimCapLevelEntry e;
        e.level = test.levelDb;
        e.frequency = test.frequency;
        e.testId = test.id;
        if (test.type == testLevelBounded)
        {
            // The bounded search has a fixed target of 0.707 and takes its bounds from the test.
            // The RMS search below is the reverse: the target comes from the test and the bounds
            // are fixed at plus and minus 0.707.
            e.rmsTarget = 0.707f;
            e.upperBound = test.upperBound;
            e.lowerBound = test.lowerBound;
            e.mode = 1;
        }
        else if (test.type == testLevelRms)
        {
            e.rmsTarget = test.target;
            e.upperBound = 0.707f;
            e.lowerBound = -0.707f;
            e.mode = 0;
        }
        else
            return false;
        // Replaces the whole plan with this single entry, so a test planned earlier cannot run
        // again alongside it.
        level.plan.assign (1, e);
        return true;
    }
    void fillResult (StimCapTestResult& result) const override { result.levels = level.result(); }

private:
    StimCap_Level level;
};

class LatencySlot : public StimCapComponentSlot
{
public:
    ITGStimCapComponent& component() override { return latency; }
    void clearRun() override { latency.reset(); }
    bool plan (const TGStimCap_Test& test) override
    {
        if (test.type != testLatency)
            return false;
        latency.configure (test.levelDb, test.frequency, test.id);
        return true;
    }
    void fillResult (StimCapTestResult& result) const override { result.latency = latency.result(); }

private:
    StimCap_Latency latency;
};

class WaveformSlot : public StimCapComponentSlot
{
public:
    ITGStimCapComponent& component() override { return wave; }
    void clearRun() override { wave.reset(); }
    bool plan (const TGStimCap_Test& test) override
    {
        StimCapWaveSegment segment;
        segment.level = test.levelDb;
        segment.durationMs = test.durationMs;
        segment.testId = test.id;
        // Each type maps to a segment mode, and only the field that mode needs is copied. The
        // others keep the segment's defaults, such as a floor of -120 dB or an upper frequency of
        // 8000 Hz.
        switch (test.type)
        {
            case testWaveMode1: segment.mode = 1; break;
            case testWaveMode3: segment.mode = 3; break;
            case testWaveFloor:
                segment.mode = 7;
                segment.floorDb = test.floorDb;
                break;
            case testWaveMode4: segment.mode = 4; break;
            case testWaveUpper:
                segment.mode = 8;
                segment.upperFrequency = test.upperFrequency;
                break;
            case testWaveFile:
                segment.mode = 6;
                segment.fileName = juce::String (test.name.c_str()).toStdString();
                break;
            // Leaves before the assign below, so the half-filled local segment never reaches the
            // component.
            default: return false;
        }
        wave.segments.assign (1, segment);
        return true;
    }
    bool serviceAnalysis() override { return wave.serviceAnalysis(); }
    void fillResult (StimCapTestResult& result) const override { result.wave = wave.result(); }

private:
    StimCap_Wave wave;
};
} // namespace

// Each call builds a new adaptor with its own component inside, owned by the caller. The switch
// has no default, which lets a compiler warn when a kind is added without a case.
std::unique_ptr<StimCapComponentSlot> makeStimCapComponent (StimCapComponentKind kind)
{
    switch (kind)
    {
        case StimCapComponentKind::frequencyResponse: return std::make_unique<FrequencyResponseSlot>();
        case StimCapComponentKind::transfer: return std::make_unique<TransferSlot>();
        case StimCapComponentKind::stepCalibration: return std::make_unique<StepCalibrationSlot>();
        case StimCapComponentKind::level: return std::make_unique<LevelSlot>();
        case StimCapComponentKind::latency: return std::make_unique<LatencySlot>();
        case StimCapComponentKind::waveform: return std::make_unique<WaveformSlot>();
    }
    // Reached only by a value outside the enumerators, such as an integer cast to the kind.
    return nullptr;
}
} // namespace kvtTG
