/*
 * Lets a test run a real TGEngine<float> on scripted parts. FakeEngine builds the fakes, keeps raw
 * pointers to them and moves ownership into the engine, so a test sets a field on a fake, drives
 * the engine and then reads the counters and recorded arguments. The profiler comes from a
 * factory, so its pointer stays null until that factory is called. State that a run on one thread
 * shares with a test on another is atomic; the remaining fields are plain and need to be set while
 * no other thread uses them.
 */
#pragma once

// Small stand-ins for the engine's collaborators: a capture unit whose block
// status and offline test length are set by the test, a profiler whose fit
// runs until told to finish, and clone files that succeed or fail on demand.

#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/tgengine.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace tgfakes
{
using namespace kvtTG;

// Tests and results live in the real list and map classes, so lookup, replacement and removal
// follow their rules; only the measuring is scripted.
class FakeCaptureUnit : public ITGCaptureUnit
{
public:
    bool prepare (double) override { return true; }
    void reset() override { ++resets; }
    bool process (CloningBlock& block) override
    {
        block.status = blockStatus.load();
        ++processed;
        return true;
    }
    bool renderStimulus (float* samples, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
            samples[i] = 0.25f;
        return samples != nullptr;
    }
    bool analyseResponse (const float* samples, uint32_t count) override
    {
        offlineSamples += count;
        return samples != nullptr;
    }
    bool beginTest() override { return true; }
    // Progress is judged by sample count alone. With offlineLength at 1000 and blocks of 256, the
    // count goes 256, 512, 768 and still measures; the fourth block makes it 1024 and the state
    // turns to finishing.
    int32_t getState() const override
    {
        return offlineSamples >= offlineLength ? stimCapStateFinishing : stimCapStateMeasuring;
    }
    // Succeeds only for the test last given to setupTest, but restarts the offline count even when
    // it refuses the id.
    bool startTest (uint32_t id) override
    {
        offlineSamples = 0;
        return current.id == id;
    }

    void addDefaultTests (int unit) override { tests.addDefaultTests (unit); }
    void addTest (const TGStimCap_Test& t) override { tests.addTest (t); }
    bool removeTest (uint32_t id) override { return tests.removeTest (id); }
    // Copies the entry out, so the caller holds no pointer into the list; for an unknown id `out`
    // is left as it was.
    bool findTest (uint32_t id, TGStimCap_Test& out) const override
    {
        if (const auto* t = tests.find (id))
        {
            out = *t;
            return true;
        }
        return false;
    }
    StimCapTestResult getResult (uint32_t id) const override { return results.get (id); }
    // The test becomes current even when its type is refused, so a later startTest or filing still
    // refers to it.
    bool setupTest (const TGStimCap_Test& t) override
    {
        current = t;
        return t.type != 7 && t.type != 9;
    }
    // Files under the id of the current test. The counter goes up before it is used, so the first
    // filing carries a gainDb of 1 and the second 2.
    void fileCurrentResult (bool replace) override
    {
        StimCapTestResult r;
        r.test = current;
        r.levels.gainDb = static_cast<float> (++filed);  // tells one filing from the next
        // The level an offline run measured, as a transfer test files it.
        r.steps.transfer.push_back ({ 0, current.amplitude, offlineLevel });
        if (replace)
            results.replace (current.id, r);
        else
            results.store (current.id, r);
    }
    void fileResult (uint32_t id, const StimCapTestResult& r) override { results.replace (id, r); }
    void rewind() override { ++rewinds; }
    void service() override { ++services; }
    void evaluateCapture (ITGCaptureUnit&, WHModelA<float>&) override { ++evaluations; }
    float getCaptureLevel() const override { return 0.5f; }
    float getProgress() const override { return 0.25f; }
    void setOutputGain (float g) override { outputGain = g; }
    uint32_t getReferenceTestId() const override { return referenceId; }
    float getReferenceValue() const override { return 1.5f; }
    bool holdsLevelResults() const override { return levelResults; }
    bool getCaptureState (StimCapCaptureState& out) const override
    {
        out.referenceTestId = referenceId;
        out.results = results.all();
        out.cleanLevel = cleanLevel;
        out.runCounters = runCounters;
        return true;
    }
    // A refusal comes before any change, so the old state stays whole. Otherwise the map is
    // emptied first, or results absent from the new state would survive the load.
    bool setCaptureState (StimCapCaptureState state) override
    {
        if (! takesCaptures)
            return false;
        referenceId = state.referenceTestId;
        results.clear();
        for (auto& [id, r] : state.results)
            results.replace (id, r);
        cleanLevel = state.cleanLevel;
        runCounters = state.runCounters;
        return true;
    }

    StimCapTestList tests;
    StimCapResultMap results;
    TGStimCap_Test current;
    std::atomic<int32_t> blockStatus { stimCapRunning };
    uint32_t offlineLength = 1000;
    float offlineLevel = 0.1f;
    uint32_t offlineSamples = 0;
    int filed = 0;
    int resets = 0, rewinds = 0, services = 0, evaluations = 0, processed = 0;
    float outputGain = 0.0f;
    uint32_t referenceId = 43;
    float cleanLevel = 0.0f;
    std::array<uint32_t, 5> runCounters {};
    bool levelResults = false;
    bool takesCaptures = true;
};

class FakeProfiler : public ITGProfiler
{
public:
    void setGetTestResult (std::function<StimCapTestResult (uint32_t)> cb) override { getResult = std::move (cb); }
    void setRunModelTest (std::function<bool (uint32_t)> cb) override { runModelTest = std::move (cb); }
    void setRefreshAuditionModel (std::function<void (bool)> cb) override { refresh = std::move (cb); }
    void setGetMorphingParameters (std::function<MorphingParameters<float>()> cb) override
    {
        morphing = std::move (cb);
    }
    void setGetModelParameters (std::function<WHModelParameters<float>&()> cb) override { params = std::move (cb); }
    void setElapsedMs (std::function<float (int)> cb) override { elapsed = std::move (cb); }
    void setAddTest (std::function<bool (const TGStimCap_Test&)> cb) override { addTest = std::move (cb); }

    bool prepare (double) override { return true; }
    void reset() override {}
    void setReference (uint32_t id, float) override { referenceId = id; }
    bool isRunning() const override { return running.load(); }
    // Clearing `keep` as well makes a run() still in its loop leave at its next check.
    void abandonRun() override
    {
        running = false;
        keep = false;
        ++abandoned;
    }
    // Throws before any flag changes, with the exception type std::thread uses when no thread can
    // be started. `keep` has to be true before run() is entered, or its loop ends without a step
    // and reports a stop. `finishNow` is not reset here, so while it stays set a new run finishes
    // at once.
    void beginRun() override
    {
        if (refuseThreads)
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
        running = true;
        done = false;
        stopped = false;
        keep = true;
    }
    void run() override
    {
        ++runs;
        // Like a stage loop: every step checks whether it may go on.
        while (keep.load() && ! finishNow.load())
        {
            // Any nonzero value asks for one pass over both tests per step; it is not a count. The
            // callback stands left of the &&, so it is called for both ids even after a failure,
            // and one failure keeps modelTestsOk false.
            if (modelTestsPerStep != 0)
                for (uint32_t id : { 7u, 10u })
                    modelTestsOk = runModelTest (id) && modelTestsOk.load();
            if (refresh)
                refresh (true);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        // finishNow decides the outcome even if `keep` was cleared too. `running` falls last, so a
        // thread that sees the run ended also finds its outcome set.
        stopped = ! finishNow.load();
        done = finishNow.load();
        running = false;
    }
    void setKeepRunning (bool on) override { keep = on; }
    bool keepRunning() const override { return keep.load(); }
    // Only counts the call. The loop goes on until `keep` is cleared or finishNow is set.
    void stop() override { stopCalls.fetch_add (1); }
    void clearDone() override { done = false; }
    void poll (CloningBlock& block) override
    {
        // The order matters: an outcome outranks `running`. Polling clears nothing, so a stopped
        // run answers '6' on each poll until beginRun resets it.
        block.status = done.load() ? '1' : stopped.load() ? '6' : running.load() ? '+' : 'D';
    }
    float getFitProgress() const override { return 0.5f; }
    float getFitResult() const override { return 0.125f; }

    std::function<StimCapTestResult (uint32_t)> getResult;
    std::function<bool (uint32_t)> runModelTest;
    std::function<void (bool)> refresh;
    std::function<MorphingParameters<float>()> morphing;
    std::function<WHModelParameters<float>&()> params;
    std::function<float (int)> elapsed;
    std::function<bool (const TGStimCap_Test&)> addTest;
    std::atomic<bool> running { false }, done { false }, stopped { false }, keep { false }, finishNow { false };
    std::atomic<bool> modelTestsOk { true };
    std::atomic<int> runs { 0 }, stopCalls { 0 }, abandoned { 0 };
    bool refuseThreads = false;
    std::atomic<uint32_t> modelTestsPerStep { 0 };
    uint32_t referenceId = 0;
};

class FakeCloneFiles : public ITGCloneFiles
{
public:
    bool readPackage (const std::string&, ClonePackageTrailer& p, int32_t& used) override
    {
        p.userWords[0] = 77;
        used = 1;
        return packageOk;
    }
    bool readClone (const std::string&, WHModelA<float>&) override { return cloneOk; }
    // The path and the user word are written even when writeOk is false, so a test can check a
    // failed attempt too.
    bool writeClone (const std::string& path, WHModelA<float>&, ClonePackageTrailer& p) override
    {
        written = path;
        p.userWords[1] = 5;
        return writeOk;
    }
    bool loadCaptureFile (const std::string&, ITGCaptureUnit&, ITGCaptureUnit&) override { return captureOk; }
    bool saveCaptureFile (const std::string& path, ITGCaptureUnit&) override
    {
        savedCapture = path;
        return saveOk;
    }
    void buildMorph (const std::vector<std::string>& paths, int32_t type, WHModelA<float>&) override
    {
        morphPaths = paths;
        morphType = type;
    }
    // Shares its fields with buildMorph, so they show whichever call came last.
    void reorderMorph (const std::vector<std::string>& names, int32_t type, WHModelA<float>&) override
    {
        morphPaths = names;
        morphType = type;
    }

    bool packageOk = true, cloneOk = true, writeOk = true, captureOk = true, saveOk = true;
    std::string written, savedCapture;
    std::vector<std::string> morphPaths;
    int32_t morphType = -1;
};

// An engine over fakes, with pointers to them for the test to steer.
struct FakeEngine
{
    // These pointers own nothing and must not be used after the engine has destroyed its parts.
    FakeCaptureUnit* unit1 = nullptr;
    FakeCaptureUnit* unit2 = nullptr;
    FakeProfiler* profiler = nullptr;
    FakeCloneFiles* files = nullptr;
    std::unique_ptr<TGEngine<float>> engine;
    int profilersMade = 0;

    explicit FakeEngine (bool withFiles = true)
    {
        TGEngineParts parts;
        auto u1 = std::make_unique<FakeCaptureUnit>();
        auto u2 = std::make_unique<FakeCaptureUnit>();
        // Taken before the moves below, which leave u1 and u2 null.
        unit1 = u1.get();
        unit2 = u2.get();
        parts.firstUnit = std::move (u1);
        parts.secondUnit = std::move (u2);
        // The factory holds `this`, so a FakeEngine has to stay at its address while the engine
        // may still call it. Each call points `profiler` at the newest one.
        parts.makeProfiler = [this] {
            auto p = std::make_unique<FakeProfiler>();
            profiler = p.get();
            ++profilersMade;
            return p;
        };
        if (withFiles)
        {
            auto f = std::make_unique<FakeCloneFiles>();
            files = f.get();
            parts.cloneFiles = std::move (f);
        }
        engine = std::make_unique<TGEngine<float>> (true, std::move (parts));
        engine->prepare (48000.0);
    }
};
} // namespace tgfakes
