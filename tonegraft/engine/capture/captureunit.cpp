/*
 * Plays a list of stimulus tests through one active component at a time, files a result for each
 * and grows the list from what earlier results show. The audio callback runs the component and
 * only raises flags; service() sees them on another thread, files the finished test or sets up the
 * next one, and drops the flag afterwards. A cursor marks the next test to start and has to follow
 * insertions and removals. The mutex guards the list and the results, while a separate guard keeps
 * the audio callback off the component during a change. The unit needs prepare(), then rewind(),
 * then regular service() calls, or the walk stays where it is.
 */
#include "tonegraft/engine/capture/captureunit.h"

#include "tonegraft/engine/capture/stepcalibration.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace kvtTG
{
// Held by the message or fitting thread around every step that touches the
// active component. The audio thread marks itself inside process() before
// it looks at busy, and this waits for it to leave: with both flags
// sequentially consistent, either the audio thread sees busy and keeps off,
// or the guard sees it inside and waits for that block to end. The audio
// thread itself never waits.
class TGStimCap::AudioExclusion
{
public:
    // The exchange comes before the wait, so a block that starts later already sees busy. The old
    // value is kept for a guard built while busy was already set: that inner guard leaves the flag
    // up and the outer one clears it.
    explicit AudioExclusion (TGStimCap& u) : unit (u), wasBusy (u.busy.exchange (true))
    {
        while (unit.inProcess.load())
            std::this_thread::yield();
    }
    ~AudioExclusion()
    {
        if (! wasBusy)
            unit.busy.store (false);
    }
    AudioExclusion (const AudioExclusion&) = delete;
    AudioExclusion& operator= (const AudioExclusion&) = delete;

private:
    TGStimCap& unit;
    const bool wasBusy;
};

// An empty factory, or one that returns null for a kind, leaves an empty slot, which is why every
// use of a slot tests for null first.
TGStimCap::TGStimCap (const StimCapComponentFactory& factory)
{
    // Constructed in the order frequency response, transfer, waveform,
    // level, latency, step calibration; destroyed in reverse (~TGStimCap).
    for (int k = 0; k < stimCapComponentKinds; ++k)
        slots[static_cast<size_t> (k)] = factory ? factory (static_cast<StimCapComponentKind> (k)) : nullptr;
}

TGStimCap::~TGStimCap()
{
    // Cleared before the slots go, so the pointer never refers to a destroyed component.
    active.store (nullptr);
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
        it->reset();
}

// Gives every component the new rate and puts the cursor back to the first test. The test list and
// the filed results stay as they are, and no test is started: rewind() does that.
bool TGStimCap::prepare (double newRate)
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    sampleRate = newRate;
    for (auto& s : slots)
        if (s != nullptr)
            s->component().prepare (newRate);
    if (auto* wave = slot (StimCapComponentKind::waveform))
        wave->component().progressDivisor = 2;
    cursor = 0;
    progress = 0.0f;
    unitProgress.store (0.0f);
    referenceTestId.store (stimCapIds::defaultReference);
    return true;
}

// Returns false and leaves `out` untouched when no result has been filed, so a caller can tell an
// empty unit from a captured one.
bool TGStimCap::getCaptureState (StimCapCaptureState& out) const
{
    const std::lock_guard<std::mutex> lock (listMutex);
    if (results.size() == 0)
        return false;
    out.referenceTestId = referenceTestId.load();
    out.results = results.all();
    out.cleanLevel = cleanLevel.load();
    // The unit counts nothing across runs; the file keeps the slots.
    out.runCounters = {};
    return true;
}

// Takes the state by value so that the result map can be moved in. The list and the cursor are not
// touched: restoring results does not restart the walk.
bool TGStimCap::setCaptureState (StimCapCaptureState state)
{
    AudioExclusion exclusion (*this);
    const std::lock_guard<std::mutex> lock (listMutex);
    results.assign (std::move (state.results));
    referenceTestId.store (state.referenceTestId);
    cleanLevel.store (state.cleanLevel);
    return true;
}

// Takes out the tests that the walk queues under the reference, follow-up and clean sweep ids,
// then drops all results and run data. The removal goes through removeTestLocked() so that the
// cursor still points at the same next test.
void TGStimCap::reset()
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    for (uint32_t id : { referenceTestId.load(), stimCapIds::frFollowUp, stimCapIds::cleanSweep })
        removeTestLocked (id);
    results.clear();
    for (auto& s : slots)
        if (s != nullptr)
            s->clearRun();
    // A flag left from an interrupted run would make the next service act
    // on a test that is gone.
    testFinished.store (false);
    nextRequested.store (false);
}

//==============================================================================
bool TGStimCap::process (CloningBlock& block)
{
    // Every return path below has to clear this again; a path that left it set would make the next
    // AudioExclusion spin without end.
    inProcess.store (true);
    const int32_t command = block.command;
    // The acquire pairs with the release store in setupLocked(), so a component seen here has its
    // plan complete.
    auto* s = active.load (std::memory_order_acquire);
    const bool keepOff = busy.load() || nextRequested.load() || testFinished.load();
    bool ran = false;
    if (command == 0 || command == 2)
    {
        block.status = stimCapRunning;
        if (keepOff)
        {
            // Returns before the status switch on purpose: the switch would store unitRunning and
            // could overwrite the unitNextDue that finishTestLocked() has just set, and the walk
            // would stop there.
            if (block.deviceOutput != nullptr)
                std::fill_n (block.deviceOutput, block.sampleCount, 0.0f);
            inProcess.store (false);
            return true;
        }
        if (allDone.load (std::memory_order_acquire))
        {
            // The list is exhausted: the last component is not started again.
            if (block.deviceOutput != nullptr)
                std::fill_n (block.deviceOutput, block.sampleCount, 0.0f);
            block.status = stimCapAllDone;
            inProcess.store (false);
            return true;
        }
        if (unitState.load (std::memory_order_acquire) == unitNextDue)
        {
            // Setting up a test takes the mutex, which this thread must not do, so it only leaves
            // a request for service(). This block plays silence, as do later ones until the
            // request is cleared.
            nextRequested.store (true);
            block.command = 1;
        }
        else if (s != nullptr)
        {
            s->component().process (block);
            ran = true;
        }
    }
    else if ((command == 3 || command == 18) && s != nullptr && ! busy.load())
    {
        s->component().process (block);
        ran = true;
    }

    if (block.deviceOutput != nullptr)
    {
        if (! ran)
            std::fill_n (block.deviceOutput, block.sampleCount, 0.0f);
        else if (const float g = outputGain.load (std::memory_order_relaxed); g != 1.0f)
            for (uint32_t i = 0; i < block.sampleCount; ++i)
                block.deviceOutput[i] *= g;
    }

    switch (block.status)
    {
        case stimCapRunning:
            unitState.store (unitRunning, std::memory_order_release);
            if (s != nullptr && ran)
            {
                if (currentType.load (std::memory_order_relaxed) == testLatency)
                    indicatorMs.store (s->component().indicator, std::memory_order_relaxed);
                else
                {
                    // Two tests share the first fifth and later ones add a
                    // fifth each, so the raw figure falls back at a test
                    // change and passes 1 on a long list: the player sees
                    // it only rise, and reach 1 when the list is done.
                    const float raw = (s->component().progress * baseProgressStep + baseProgress.load()) * 0.98f;
                    // Example: the third test, half done, has a base of 0.2 and gives (0.5 * 0.2 +
                    // 0.2) * 0.98 = 0.294. The figure is held at 0.98 here; the step to 1 is made
                    // by startNextTestLocked() at the end of the list.
                    const float shown = unitProgress.load (std::memory_order_relaxed);
                    if (raw > shown)
                        unitProgress.store (std::min (raw, 0.98f), std::memory_order_relaxed);
                }
            }
            break;
        case stimCapTestFinished:
            if (busy.load() || testFinished.load())
            {
                inProcess.store (false);
                return true;
            }
            // From the next block on, commands 0 and 2 stay off the component, so its data holds
            // still until service() has filed the result.
            testFinished.store (true);
            break;
        case stimCapLostSignal:
        case stimCapNoiseGate:
        case stimCapIdle: unitState.store (unitStopped, std::memory_order_release); break;
        default: break;
    }
    // The caller learns of the end of the list, a lost signal or the noise gate. A finished test
    // or an idle component is reported as running, because the walk goes on by itself.
    if (allDone.load (std::memory_order_acquire))
        block.status = stimCapAllDone;
    else if (block.status != stimCapLostSignal && block.status != stimCapNoiseGate)
        block.status = stimCapRunning;
    inProcess.store (false);
    return true;
}

//==============================================================================
void TGStimCap::service()
{
    if (nextRequested.load())
    {
        {
            std::lock_guard<std::mutex> lock (listMutex);
            AudioExclusion exclusion (*this);
            startNextTestLocked();
        }
        // Dropped last, so that no block of command 0 or 2 reaches the old component between the
        // request and the arming of the new test.
        nextRequested.store (false);
    }
    // A component asks for its final analysis only once it no longer
    // touches its data.
    for (auto kind : { StimCapComponentKind::transfer, StimCapComponentKind::waveform })
        if (auto* s = slot (kind))
            s->serviceAnalysis();
    if (testFinished.load())
    {
        {
            std::lock_guard<std::mutex> lock (listMutex);
            AudioExclusion exclusion (*this);
            finishTestLocked();
        }
        // Dropped after finishTestLocked() has stored unitNextDue. The next block of command 0 or
        // 2 then finds the step due instead of running the finished component again.
        testFinished.store (false);
    }
}

// Takes the test at the cursor and moves the cursor past it before the test runs, so follow-ups
// queued when it finishes are judged against the test after it. An empty list ends the walk at
// once with progress 1.
void TGStimCap::startNextTestLocked()
{
    if (cursor >= tests.size())
    {
        unitProgress.store (1.0f);
        unitState.store (unitStopped);
        allDone.store (true, std::memory_order_release);
        return;
    }
    // The cursor is still that of the test about to start: tests 0 and 1 add nothing, test 2 is
    // the first to raise the base.
    if (cursor > 1)
        baseProgress.store (baseProgress.load() + baseProgressStep);
    current = tests[cursor];
    currentType.store (current.type);
    ++cursor;
    setupLocked();
    // A test without a plan leaves the previous component active; it is
    // armed again and reports its end once more, which moves the walk on.
    if (auto* s = active.load())
        s->component().arm();
    unitState.store (unitRunning, std::memory_order_release);
}

// Plans `current` in the component that owns its type and makes that component active. On false,
// for a type without a component or a refused plan, `active` still names the earlier component,
// though its run data has been cleared.
bool TGStimCap::setupLocked()
{
    for (auto& s : slots)
        if (s != nullptr)
            s->clearRun();
    StimCapComponentKind kind;
    if (! componentForTestType (current.type, kind))
        return false;
    auto* s = slot (kind);
    if (s == nullptr || ! s->plan (current))
        return false;
    // Published only after plan() has succeeded, so the audio thread cannot pick up a half-planned
    // component.
    active.store (s, std::memory_order_release);
    s->component().beginTest();
    return true;
}

// Makes a test current without listing it and without moving the cursor; startTest() with the same
// id can then run it.
bool TGStimCap::setupTest (const TGStimCap_Test& test)
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    current = test;
    currentType.store (test.type);
    return setupLocked();
}

bool TGStimCap::startTest (uint32_t testId)
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    bool listed = false;
    for (const auto& t : tests.all())
    {
        if (t.id != testId)
            continue;
        listed = true;
        current = t;
        currentType.store (t.type);
        // A failed setup does not end the search: a further entry with the same id would still be
        // tried. If none can be set up the result is false, since the fallback below serves only
        // ids that are not listed.
        if (! setupLocked())
            continue;
        return active.load()->component().startTest (testId);
    }
    // A model test taken from the other unit's list runs as it was set up.
    if (auto* s = active.load(); ! listed && s != nullptr && current.id == testId)
    {
        StimCapComponentKind kind;
        // The active component must be the owner of the current test's type. After a failed
        // setupTest() it can be the one from an earlier test, which must not be started under this
        // id.
        if (componentForTestType (current.type, kind) && slot (kind) == s)
            return s->component().startTest (testId);
    }
    return false;
}

// Starts the walk from the first test. Flags and progress are cleared under the guard, before the
// first test is set up, so nothing from an earlier walk can finish or skip it. Filed results are
// kept.
void TGStimCap::rewind()
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    cursor = 0;
    allDone.store (false);
    testFinished.store (false);
    nextRequested.store (false);
    baseProgress.store (0.0f);
    unitProgress.store (0.0f);
    startNextTestLocked();
}

//==============================================================================
StimCapTestResult TGStimCap::buildResultLocked() const
{
    StimCapTestResult r;
    r.test = current;
    StimCapComponentKind kind;
    if (componentForTestType (current.type, kind))
        if (auto* s = slot (kind))
            s->fillResult (r);
    return r;
}

// With `replace` the result is only put in the map, latency under key 0 as in storeResultLocked().
// Without it the full storing step runs, which may also queue tests and change levels.
void TGStimCap::fileCurrentResult (bool replace)
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    if (replace)
        results.replace (current.type == testLatency ? 0u : current.id, buildResultLocked());
    else
        storeResultLocked();
}

void TGStimCap::fileResult (uint32_t id, const StimCapTestResult& result)
{
    std::lock_guard<std::mutex> lock (listMutex);
    AudioExclusion exclusion (*this);
    results.replace (id, result);
}

namespace
{
// The input level at which the full transfer's output stops rising: the
// later level of the first pair of steps within 1 dB of each other, kept
// while the run lasts and cleared when the output rises again by 1 dB.
float plateauLevel (const StimCapStepData& data)
{
    // Far below any real level, so the first step normally counts as a rise and cannot open a
    // plateau. Example: outputs of -20, -10, -9.5 and -9.4 dB give the level of the third step; a
    // following -8 dB would clear it. Without a plateau the result is -1.
    float previous = -1e9f;
    float remembered = -1.0f;
    bool running = false;
    const size_t n = std::min<size_t> (22, std::min (data.steps.size(), data.spectra.size()));
    for (size_t i = 0; i < n; ++i)
    {
        const auto& sp = data.spectra[i];
        const uint32_t bin = data.steps[i].bin;
        const float value = bin < sp.magnitudeDb.size() ? sp.magnitudeDb[bin] : -1e9f;
        if (std::abs (value - previous) < 1.0f)
        {
            if (! running)
            {
                running = true;
                remembered = data.steps[i].level;
            }
        }
        else if (value - previous >= 1.0f)
        {
            running = false;
            remembered = -1.0f;
        }
        previous = value;
    }
    return remembered;
}
} // namespace

// Files the current result and draws the consequences. The chain runs from the full transfer to a
// follow-up response with the distortion search on, then the clean sweep, then the reference
// response with the search off, then the waveform tests. The search flag decides which way a
// finished frequency response goes.
void TGStimCap::storeResultLocked()
{
    auto r = buildResultLocked();
    auto* fr = slot (StimCapComponentKind::frequencyResponse);
    switch (current.type)
    {
        case testFrequencyResponse:
        case testLevelSweepFR:
            results.store (current.id, r);
            if (fr != nullptr && fr->distortionSearch())
            {
                // A copy: the result filed above keeps its own points, and only the reference
                // curve gets the values relative to the highest one. A point 20 dB below the
                // highest gets a gain of 0.1.
                auto points = r.frequencyResponse.fundamentals;
                float highest = -10000.0f;
                for (const auto& p : points)
                    highest = std::max (highest, p.levelDb);
                for (auto& p : points)
                {
                    p.relativeDb = p.levelDb - highest;
                    p.relativeGain = std::pow (10.0f, (p.levelDb - highest) / 20.0f);
                }
                fr->setReferenceCurve (std::move (points));
                TGStimCap_Test sweep;
                sweep.type = testCleanSweep;
                sweep.id = stimCapIds::cleanSweep;
                sweep.stepDb = -10.0f;
                sweep.level = 0.1f;
                sweep.amplitude = 0.1f;
                sweep.frequency = fr->mostDistortedFrequency();
                addTestLocked (sweep);
            }
            else
                addWaveTestsLocked (followUpLevel.load(), waveUpperFrequency.load(), false);
            break;
        case testLevelBounded:
        case testLevelRms:
            results.store (current.id, r);
            if (auto* t = slot (StimCapComponentKind::transfer))
                t->component().setInputGain (r.levels.gain);
            break;
        case testTransfer27:
        {
            results.store (current.id, r);
            const float p = plateauLevel (r.steps);
            // 20 dB over the plateau, but no higher than -1 less the offset. With an offset of 0,
            // a plateau at -30 gives -10, and the -1 that stands for no plateau gives 19, held to
            // -1.
            followUpLevel.store (std::min (p + 20.0f, -1.0f - levelOffset));
            if (r.steps.steps.size() > 14)
                referenceTestId.store (r.steps.steps[14].subId);
            break;
        }
        case testLatency:
        {
            results.store (0, r);
            const auto samples = static_cast<int32_t> (r.latency.latencySamples);
            for (auto& s : slots)
                if (s != nullptr)
                {
                    // Every component gets the measured latency, not just the one that measured
                    // it, so tests of the other kinds later in the list have it too.
                    s->component().latencySamples = samples;
                    s->component().latencyMs = r.latency.latencyMs;
                }
            latencySamples = samples;
            latencyMs = r.latency.latencyMs;
            break;
        }
        case testCleanSweep:
        {
            const uint32_t g = fr != nullptr ? fr->mostDistortedBin() : 0;
            // Goes down 10 dB for each spectrum whose strongest harmonic, 2nd to 5th, is above a
            // fiftieth of the fundamental, and stops at the first cleaner one. If the third
            // spectrum is the first to pass, c is -30. A bin of 0 or one outside the spectrum
            // counts as no fundamental and never passes.
            float c = -10.0f;
            for (const auto& sp : r.steps.spectra)
            {
                const auto& m = sp.normalisedMagnitude;
                float harmonic = 0.0f;
                // Harmonics that fall beyond the end of the spectrum are left out; the product is
                // formed in size_t so that it cannot wrap at 32 bits first.
                for (uint32_t h = 2; h <= 5; ++h)
                    if (size_t (g) * h < m.size())
                        harmonic = std::max (harmonic, m[size_t (g) * h]);
                const float fundamental = g > 0 && g < m.size() ? m[g] : 0.0f;
                if (fundamental > 0.0f && (harmonic <= 0.0f || fundamental / harmonic >= 50.0f))
                    break;
                c -= 10.0f;
            }
            r.levels = StimCapLevelData();
            // The level is kept in the filed result as well, because evaluateCapture() reads it
            // back from there.
            r.levels.gainDb = std::max (c, -80.0f);
            results.store (current.id, r);
            cleanLevel.store (std::max (c, -80.0f));
            TGStimCap_Test reference;
            reference.type = testFrequencyResponse;
            reference.id = referenceTestId.load();
            reference.level = c;
            reference.frequency = 200.0f;
            addTestLocked (reference);
            if (fr != nullptr)
                fr->setDistortionSearch (false);
            break;
        }
        default: results.store (current.id, r); break;
    }
}

void TGStimCap::finishTestLocked()
{
    // Has to come first: the follow-up below uses the followUpLevel it sets, and the step
    // calibration is read back from the result map.
    storeResultLocked();
    if (current.type == testLatency || current.type == testCleanSweep)
        if (auto* s = active.load())
            indicatorMs.store (s->component().indicator);
    if (current.type == testTransfer27)
    {
        // Read only later, when the reference response queues the waveform tests.
        waveUpperFrequency.store (21000.0f);
        TGStimCap_Test followUp;
        followUp.type = testFrequencyResponse;
        followUp.id = stimCapIds::frFollowUp;
        followUp.level = followUpLevel.load();
        followUp.frequency = 200.0f;
        addTestLocked (followUp);
        if (auto* fr = slot (StimCapComponentKind::frequencyResponse))
            fr->setDistortionSearch (true);
    }
    if (current.type == testStepCalibration)
        stepThresholdDb.store (evaluateStepThreshold (results.get (current.id).steps));
    // Every test moves the walk on, whatever level it was played at: a test
    // that stayed finished would hold the capture for ever.
    unitState.store (unitNextDue, std::memory_order_release);
}

//==============================================================================
void TGStimCap::addDefaultTests (int unit)
{
    std::lock_guard<std::mutex> lock (listMutex);
    tests.addDefaultTests (unit, levelOffset);
}

void TGStimCap::addTestLocked (const TGStimCap_Test& test)
{
    // The walk's cursor stays on the same next test when an earlier one
    // gives way.
    for (size_t i = 0; i < tests.size(); ++i)
        if (tests[i].id == test.id)
        {
            // Example: with the cursor at 5 and the old entry at 2, the next test slides from 5 to
            // 4, and the cursor with it.
            if (i < cursor)
                --cursor;
            break;
        }
    tests.addTest (test);
}

bool TGStimCap::removeTestLocked (uint32_t id)
{
    for (size_t i = 0; i < tests.size(); ++i)
        if (tests[i].id == id)
        {
            if (i < cursor)
                --cursor;
            return tests.removeTest (id);
        }
    return false;
}

void TGStimCap::addTest (const TGStimCap_Test& test)
{
    std::lock_guard<std::mutex> lock (listMutex);
    addTestLocked (test);
}

bool TGStimCap::removeTest (uint32_t id)
{
    std::lock_guard<std::mutex> lock (listMutex);
    return removeTestLocked (id);
}

// `out` is written only when the test is found.
bool TGStimCap::findTest (uint32_t id, TGStimCap_Test& out) const
{
    std::lock_guard<std::mutex> lock (listMutex);
    if (const auto* t = tests.find (id))
    {
        out = *t;
        return true;
    }
    return false;
}

StimCapTestResult TGStimCap::getResult (uint32_t id) const
{
    std::lock_guard<std::mutex> lock (listMutex);
    return results.get (id);
}

// Goes by the type of the filed tests, not by their ids, so a level test counts under whatever id
// it was filed.
bool TGStimCap::holdsLevelResults() const
{
    std::lock_guard<std::mutex> lock (listMutex);
    for (const auto& [id, r] : results.all())
        if (r.test.type == testLevelBounded || r.test.type == testLevelRms)
            return true;
    return false;
}

TGStimCap_Test TGStimCap::getCurrentTest() const
{
    std::lock_guard<std::mutex> lock (listMutex);
    return current;
}

// A copy, since another thread may change the list as soon as the lock is released.
std::vector<TGStimCap_Test> TGStimCap::getTests() const
{
    std::lock_guard<std::mutex> lock (listMutex);
    return tests.all();
}

// The second unit's pair has ids of its own. `level` applies to the floor test only; the upper
// test plays at the step threshold, which is -1 until a step calibration has been filed.
void TGStimCap::addWaveTestsLocked (float level, float upperFrequency, bool secondUnit)
{
    TGStimCap_Test floor;
    floor.type = testWaveFloor;
    floor.id = secondUnit ? stimCapIds::waveFloorModel : stimCapIds::waveFloor;
    floor.levelDb = level;
    floor.upperFrequency = upperFrequency;
    floor.floorDb = -120.0f;
    addTestLocked (floor);
    TGStimCap_Test upper;
    upper.type = testWaveUpper;
    upper.id = secondUnit ? stimCapIds::waveUpperModel : stimCapIds::waveUpper;
    upper.durationMs = 10000.0f;
    upper.levelDb = stepThresholdDb.load();
    upper.upperFrequency = upperFrequency;
    addTestLocked (upper);
}

void TGStimCap::addWaveTests (float level, float upperFrequency, bool secondUnit)
{
    std::lock_guard<std::mutex> lock (listMutex);
    addWaveTestsLocked (level, upperFrequency, secondUnit);
}

//==============================================================================
bool TGStimCap::renderStimulus (float* samples, uint32_t count)
{
    auto* s = active.load (std::memory_order_acquire);
    if (s == nullptr || ! s->component().renderStimulus (samples, count))
        return false;
    // The same gain as in process(), so a stimulus has the same level whichever way it is
    // produced.
    if (const float g = outputGain.load (std::memory_order_relaxed); g != 1.0f)
        for (uint32_t i = 0; i < count; ++i)
            samples[i] *= g;
    return true;
}

bool TGStimCap::analyseResponse (const float* samples, uint32_t count)
{
    auto* s = active.load (std::memory_order_acquire);
    return s != nullptr && s->component().analyseResponse (samples, count);
}

bool TGStimCap::beginTest()
{
    auto* s = active.load (std::memory_order_acquire);
    return s != nullptr && s->component().beginTest();
}

// The state of the active component, not the walk's own state, which getUnitState() gives.
int32_t TGStimCap::getState() const
{
    auto* s = active.load (std::memory_order_acquire);
    return s != nullptr ? s->component().getState() : stimCapStateIdle;
}

//==============================================================================
void TGStimCap::evaluateCapture (ITGCaptureUnit& second, WHModelA<float>& model)
{
    const auto sweep = getResult (stimCapIds::cleanSweep);
    if (auto* unit = dynamic_cast<TGStimCap*> (&second))
        unit->addWaveTests (followUpLevel.load(), waveUpperFrequency.load(), true);
    cleanLevel.store (sweep.levels.gainDb);

    const auto reference = getResult (referenceTestId.load());
    const auto followUp = getResult (stimCapIds::frFollowUp);
    const auto transfer = getResult (stimCapIds::transfer);
    const auto wave = getResult (6);
    auto& p = model.params;
    // The waveform quality fills two of the five places, so the model's array is complete.
    const uint32_t q[5] = { reference.frequencyResponse.quality, followUp.frequencyResponse.quality,
                            transfer.steps.quality, wave.wave.quality, wave.wave.quality };
    uint32_t overall = 0;
    for (int i = 0; i < 5; ++i)
    {
        p.settingsV9[i] = q[i];
        overall = std::max (overall, q[i]);
    }
    // Responses with different numbers of points set the overall figure to 4, whatever the five
    // separate qualities gave.
    if (reference.frequencyResponse.fundamentals.size() != followUp.frequencyResponse.fundamentals.size())
        overall = 4;
    p.valueV9A = overall;
}
} // namespace kvtTG
