#pragma once

#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The capture unit's six test components, seen through one small adaptor
// each: the unit knows test types and follow-ups, the adaptor knows its
// component's plan, its final analysis and its part of a result.

namespace kvtTG
{
enum class StimCapComponentKind : int
{
    frequencyResponse = 0,
    transfer,
    waveform,
    level,
    latency,
    stepCalibration
};
constexpr int stimCapComponentKinds = 6;

// Which component runs a test type; false for the types that have no plan.
bool componentForTestType (uint32_t type, StimCapComponentKind& kind) noexcept;

class StimCapComponentSlot
{
public:
    virtual ~StimCapComponentSlot() = default;

    virtual ITGStimCapComponent& component() = 0;
    // Message thread, while the audio thread leaves the component alone:
    // the plan emptied, results and run flags cleared.
    virtual void clearRun() = 0;
    // Builds the plan of the test in the component; false when this
    // component has no plan for its type.
    virtual bool plan (const TGStimCap_Test& test) = 0;
    // Message thread: runs a final analysis the audio thread asked for.
    // True when one ran.
    virtual bool serviceAnalysis() { return false; }
    // The component's record of the finished test, into its sub-record.
    virtual void fillResult (StimCapTestResult& result) const = 0;

    // Distortion search of the frequency-response component; the other
    // components have none.
    virtual void setDistortionSearch (bool) {}
    virtual bool distortionSearch() const { return false; }
    virtual float mostDistortedFrequency() const { return 1000.0f; }
    virtual uint32_t mostDistortedBin() const { return 0; }
    virtual void setReferenceCurve (std::vector<StimCapFRValue>) {}
};

using StimCapComponentFactory = std::function<std::unique_ptr<StimCapComponentSlot> (StimCapComponentKind)>;

// The components this build has: null for a kind that is not built, whose
// tests then have no plan.
std::unique_ptr<StimCapComponentSlot> makeStimCapComponent (StimCapComponentKind kind);

// The 27-level ladder of the full transfer and step-calibration tests, and
// the result slot (sub-id) of each level: the 10 dB grid from -120 dB is 16
// to 27, -9 to -1 dB is 28 to 36, the 5 dB levels between are 40 to 44,
// silence is 2.
extern const std::array<float, 27> stimCapLadderDb;
extern const std::array<uint32_t, 27> stimCapLadderSubIds;

// The steps of a transfer-type test (types 4, 5, 6, 15, 17, 20, 21 and 22),
// levels less the component's level offset. Empty for other types.
std::vector<StimCapStep> stimCapStepPlan (const TGStimCap_Test& test, float levelOffset);
} // namespace kvtTG
