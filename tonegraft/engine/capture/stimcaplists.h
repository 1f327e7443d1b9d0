#pragma once

#include "tonegraft/engine/capture/stimcapresult.h"

#include <cstdint>
#include <map>
#include <vector>

// The ordered test list and the result map a capture unit keeps, with the
// rules every user of them relies on: a test id is replaced in place of its
// first occurrence, a result is filed once per id unless a caller replaces
// it on purpose, and a missing id reads as a default (not valid) result.

namespace kvtTG
{
class StimCapTestList
{
public:
    // Removes the first test with the same id, then appends the test.
    void addTest (const TGStimCap_Test& test);
    // Removes the first test with this id, keeping the order of the others.
    bool removeTest (uint32_t id);
    // The first test with this id, or null.
    const TGStimCap_Test* find (uint32_t id) const;
    bool contains (uint32_t id) const { return find (id) != nullptr; }

    void clear() { tests.clear(); }
    size_t size() const noexcept { return tests.size(); }
    bool empty() const noexcept { return tests.empty(); }
    const TGStimCap_Test& operator[] (size_t i) const { return tests[i]; }
    const std::vector<TGStimCap_Test>& all() const noexcept { return tests; }

    // The default lists of the two units of an engine: unit 0 runs while a
    // clone is recorded, unit 1 holds the tests rendered through the model.
    // Other unit numbers add nothing.
    void addDefaultTests (int unit, float levelOffset = 0.0f);

private:
    std::vector<TGStimCap_Test> tests;
};

class StimCapResultMap
{
public:
    // Files the result under id (and marks it valid with that id) unless the
    // id already has one: a repeated run keeps its first measurement. True
    // when it was filed.
    bool store (uint32_t id, StimCapTestResult result);
    // Files the result under id, replacing an earlier one. The results a fit
    // measures on the model are taken again on every stage and must not be
    // answered from the first run.
    void replace (uint32_t id, StimCapTestResult result);
    // A copy of the result filed under id, a default result when none.
    StimCapTestResult get (uint32_t id) const;
    bool contains (uint32_t id) const { return results.count (id) != 0; }
    bool erase (uint32_t id) { return results.erase (id) != 0; }

    // Results read back from a capture file, exactly as they were filed.
    void assign (std::map<uint32_t, StimCapTestResult> filed) { results = std::move (filed); }
    void clear() { results.clear(); }
    size_t size() const noexcept { return results.size(); }
    const std::map<uint32_t, StimCapTestResult>& all() const noexcept { return results; }

private:
    std::map<uint32_t, StimCapTestResult> results;
};

// Where a model test is looked up: the run's own list first, then the list
// of follow-up and offline tests. Tests 7, 10, 39, 125 and 133 live only in
// the second; searching the first alone never finds them.
const TGStimCap_Test* findModelTest (const StimCapTestList& runTests, const StimCapTestList& modelTests,
                                     uint32_t id);

// Ids the engine itself reaches for.
namespace stimCapIds
{
constexpr uint32_t latency = 45;
constexpr uint32_t stepCalibration = 137;
constexpr uint32_t transfer = 9;
constexpr uint32_t modelTransferMinus1 = 7;
constexpr uint32_t modelTransferMinus10 = 125;
constexpr uint32_t modelTransfer = 10;
constexpr uint32_t cleanSweep = 15;
constexpr uint32_t frFollowUp = 36;
constexpr uint32_t waveFloorModel = 39;
constexpr uint32_t waveFloor = 59;
constexpr uint32_t waveUpper = 130;
constexpr uint32_t waveUpperModel = 133;
constexpr uint32_t capturePlayback = 136;
constexpr uint32_t defaultReference = 21;
} // namespace stimCapIds
} // namespace kvtTG
