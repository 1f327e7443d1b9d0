#pragma once

#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapcapturestate.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/cloningblock.h"

#include "clones/whmodela.h"
#include "engine/enginestages.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvtTG
{
// Status characters the engine and the profiler write back.
namespace engineStatus
{
constexpr int32_t idle = 'D';
constexpr int32_t fitRunning = '+';
constexpr int32_t fitDone = '1';
constexpr int32_t fitStopped = '6';
constexpr int32_t fitRefused = '7';
constexpr int32_t audition = '8';
constexpr int32_t through = '9';
constexpr int32_t cloneWritten = '.';
constexpr int32_t cloneLoaded = '-';
constexpr int32_t cloneNotWritten = '0';
constexpr int32_t packageNotRead = '/';
constexpr int32_t captureFileDone = ';';
// The capture could not be written (or there was none to write): the
// player is told, and no earlier file was touched.
constexpr int32_t captureFileNotSaved = '=';
constexpr int32_t captureFileLoaded = ':';
constexpr int32_t captureFileNotLoaded = '<';
constexpr int32_t morphBuilt = '>';
constexpr int32_t memberList = 'B';
constexpr int32_t morphReordered = '?';
} // namespace engineStatus

// The name of the thread a fit runs on.
constexpr const char* kFitThreadName = "tg-fit";

// The capture unit as the engine drives it: the component operations plus
// its test list, its result map and its message-thread steps. The engine
// owns two: the first runs the tests of a recording, the second holds the
// follow-up tests rendered offline through the audition model.
class ITGCaptureUnit : public ITGStimCapComponent
{
public:
    virtual void addDefaultTests (int unit) = 0;
    // Replaces the first test with the same id, or appends.
    virtual void addTest (const TGStimCap_Test& test) = 0;
    virtual bool removeTest (uint32_t id) = 0;
    // A copy of the first test with this id; false when there is none.
    virtual bool findTest (uint32_t id, TGStimCap_Test& out) const = 0;
    // A copy of the result filed under id, a default result when none.
    virtual StimCapTestResult getResult (uint32_t id) const = 0;
    // Makes the test current and builds its plan; false for types without one.
    virtual bool setupTest (const TGStimCap_Test& test) = 0;
    // Files the current test's result; with replace an earlier one gives way.
    virtual void fileCurrentResult (bool replace) = 0;
    // Rewinds to the first test and sets it up (message thread).
    virtual void rewind() = 0;
    virtual void service() = 0;
    // The first unit's part of the capture evaluation: the model's quality
    // values and the second unit's waveform tests from the run's results.
    virtual void evaluateCapture (ITGCaptureUnit& second, WHModelA<float>& model) = 0;
    virtual float getCaptureLevel() const = 0;
    virtual float getProgress() const = 0;
    // Gain applied to every stimulus sample the unit plays.
    virtual void setOutputGain (float gain) = 0;
    virtual uint32_t getReferenceTestId() const = 0;
    virtual float getReferenceValue() const = 0;
    virtual bool holdsLevelResults() const = 0;
    // Files a result made elsewhere (a model's playback), replacing one
    // under the same id.
    virtual void fileResult (uint32_t id, const StimCapTestResult& result) = 0;
    // Capture files. A unit that keeps no recording answers false, and the
    // engine reports the file as not saved or not loaded.
    virtual bool getCaptureState (StimCapCaptureState& out) const
    {
        (void) out;
        return false;
    }
    // Replaces the reference test id, the result map, the clean level and
    // the run counters; the test list stays as it is.
    virtual bool setCaptureState (StimCapCaptureState state)
    {
        (void) state;
        return false;
    }
};

// The fitting profiler as the engine drives it. The fit itself runs on the
// engine's fitting thread inside run(); the audio thread only polls. The
// seven callbacks are the profiler's only way back into the engine.
class ITGProfiler
{
public:
    virtual ~ITGProfiler() = default;

    virtual void setGetTestResult (std::function<StimCapTestResult (uint32_t)> cb) = 0;
    virtual void setRunModelTest (std::function<bool (uint32_t)> cb) = 0;
    virtual void setRefreshAuditionModel (std::function<void (bool filtersCurrent)> cb) = 0;
    virtual void setGetMorphingParameters (std::function<MorphingParameters<float>()> cb) = 0;
    virtual void setGetModelParameters (std::function<WHModelParameters<float>&()> cb) = 0;
    virtual void setElapsedMs (std::function<float (int resetCounter)> cb) = 0;
    virtual void setAddTest (std::function<bool (const TGStimCap_Test&)> cb) = 0;

    virtual bool prepare (double sampleRate) = 0;
    virtual void reset() = 0;
    virtual void setReference (uint32_t testId, float value) = 0;
    virtual bool isRunning() const = 0;
    // Clears the run counters and sets running, not done, not stopped and
    // keep-running, before the thread starts.
    virtual void beginRun() = 0;
    // The run's thread could not be started: running and keep-running
    // cleared, so a later request may start again.
    virtual void abandonRun() = 0;
    // The whole fit, on the calling thread; returns when it ends or stops.
    virtual void run() = 0;
    virtual void setKeepRunning (bool on) = 0;
    virtual bool keepRunning() const = 0;
    // Interrupts a running search at its next check.
    virtual void stop() = 0;
    virtual void clearDone() = 0;
    // Audio thread: writes '1' done, '6' stopped, '+' running or 'D' idle
    // into the block's status. Must not allocate or lock.
    virtual void poll (CloningBlock& block) = 0;
    virtual float getFitProgress() const = 0;
    virtual float getFitResult() const = 0;
};

// The file and morph work behind commands 20 to 25. Those commands run on
// the message thread (a save, a load, a short-lived engine), never inside a
// live audio block.
template <typename T>
class TGEngine;

class ITGCloneFiles
{
public:
    virtual ~ITGCloneFiles() = default;

    // Called once by the engine that owns these files, from its
    // constructor: morph levels are measured through that engine.
    virtual void attach (TGEngine<float>& engine) { (void) engine; }

    // The package of a clone file: false when it cannot be read.
    virtual bool readPackage (const std::string& path, ClonePackageTrailer& package, int32_t& usedEntries) = 0;
    virtual bool readClone (const std::string& path, WHModelA<float>& model) = 0;
    // Writes the model, then its package (first two words set to the
    // program's marks) after it; package gets its stored form.
    virtual bool writeClone (const std::string& path, WHModelA<float>& model, ClonePackageTrailer& package) = 0;
    virtual bool loadCaptureFile (const std::string& path, ITGCaptureUnit& first, ITGCaptureUnit& second) = 0;
    virtual bool saveCaptureFile (const std::string& path, ITGCaptureUnit& first) = 0;
    // Morph of a super clone: the model morphs between the listed clones
    // (fewer than two: morphing off).
    // morphType is the block's: 2 keeps the morph's volume level, 0 not.
    virtual void buildMorph (const std::vector<std::string>& paths, int32_t morphType, WHModelA<float>& model) = 0;
    virtual void reorderMorph (const std::vector<std::string>& names, int32_t morphType, WHModelA<float>& model) = 0;
};

// What the engine tells the player and the wizard about the audition
// model beside its parameters. Written by the audio thread, the fitting
// thread and the message thread, read by all three.
struct TGAuditionState
{
    std::atomic<float> outputLevelDb { 0.0f };
    std::atomic<float> captureProgress { 0.0f };
    std::atomic<float> fitProgress { 0.0f };
    std::atomic<float> captureLevel { 0.0f };
    std::atomic<float> hotLevel { 0.0f };
    std::atomic<bool> clipped { false };
    std::atomic<bool> lostSignal { false };
    std::atomic<bool> noiseGate { false };
    std::atomic<bool> valid { false };
    std::atomic<bool> fitPrepared { false };
    std::atomic<bool> tablesReady { false };
    std::atomic<int32_t> morphType { 0 };
    std::atomic<float> fitResult { 0.0f };
    std::atomic<int32_t> fittingCounterA { 0 };
    std::atomic<int32_t> fittingCounterB { 0 };
};

// The collaborators an engine is built from. The profiler is made on first
// use: engines that only list or write clone files never build its models.
struct TGEngineParts
{
    std::unique_ptr<ITGCaptureUnit> firstUnit;
    std::unique_ptr<ITGCaptureUnit> secondUnit;
    std::function<std::unique_ptr<ITGProfiler>()> makeProfiler;
    std::unique_ptr<ITGCloneFiles> cloneFiles;
};

template <typename T>
class ITGEngine : public ITGBlockComponent
{
public:
    virtual StimCapTestResult getTestResult (uint32_t testId) const = 0;
    virtual WHModelParameters<T>& getModelParameters() = 0;
    virtual void reconfigureModel() = 0;
    virtual void processClone (CloningBlock& block) = 0;
    virtual void processThrough (CloningBlock& block) = 0;
};

// The cloning engine: acts on the block's command, runs its state on the
// block's samples and writes a status character back, once per audio block.
// process() never allocates or waits; capture evaluation and the start of a
// fit happen in service() on the message thread, the fit itself on a member
// thread that the destructor stops and joins.
template <typename T>
class TGEngine : public ITGEngine<T>
{
public:
    // With ownModel the engine makes its audition model; otherwise the user
    // sets it with setModel before the first prepare.
    TGEngine (bool ownModel, TGEngineParts parts);
    ~TGEngine() override;
    TGEngine (const TGEngine&) = delete;
    TGEngine& operator= (const TGEngine&) = delete;

    bool prepare (double sampleRate) override;
    void reset() override;
    bool process (CloningBlock& block) override;
    StimCapTestResult getTestResult (uint32_t testId) const override;
    WHModelParameters<T>& getModelParameters() override { return model->params; }
    void reconfigureModel() override;
    void processClone (CloningBlock& block) override;
    void processThrough (CloningBlock& block) override;

    // Message thread, before the first block of a recording: clears the
    // flags and counters of an earlier run and starts the first test.
    void startCapture();
    // Message thread, every 50 ms while the engine exists.
    void service();
    void evaluateCapture();
    void startFitting();
    // Message thread, when the run is left: a fit under way ends at its
    // next stop check and one not yet started never starts. It does not
    // wait for the fitting thread.
    void stopFitting();

    // The player's controls of the audition model, from the message thread
    // while the audio thread plays it: the values wait in atomics and reach
    // the model on the thread that runs the engine, at the start of its next
    // process call (a save included). A fit owns the model while it runs;
    // what was moved meanwhile reaches the model once the fit has ended.
    void setMatchTone (float bass, float middle, float treble, float presence, bool bassInstrument) noexcept;
    void setRefineControls (float gainDb, float masterDb, float bass, float middle, float treble, float presence,
                            float chug, float sag) noexcept;
    // On the thread that runs the engine; true when the model changed.
    bool applyControls();

    // The profiler's callbacks.
    bool runTestThroughModel (uint32_t testId);
    void updateModel (bool filtersCurrent);
    MorphingParameters<T> copyModelParameters() const { return model->getMorphingParameters(); }
    float getFitTimeMs (int resetCounter);
    bool queueTest (const TGStimCap_Test& test);

    // Message thread; made once, then shared with the fitting thread.
    // Null only when the engine was built without a profiler.
    ITGProfiler* ensureProfiler();

    void setModel (WHModelA<T>* m) noexcept { model = m; }
    WHModelA<T>& getModel() noexcept { return *model; }
    double getSampleRate() const noexcept { return sampleRate; }
    TGAuditionState& getAuditionState() noexcept { return audition; }
    int32_t getState() const noexcept { return state.load (std::memory_order_acquire); }
    bool isRecorded() const noexcept { return recorded.load (std::memory_order_acquire); }
    bool isClipped() const noexcept { return clipFlag.load (std::memory_order_relaxed); }
    float getThroughGain() const noexcept { return throughGain; }
    ITGCaptureUnit& firstUnit() noexcept { return *unit1; }
    ITGCaptureUnit& secondUnit() noexcept { return *unit2; }
    const std::string& getClonePath() const noexcept { return clonePath; }

    static constexpr int32_t clipLimit = 16;
    static constexpr float hotThreshold = 0.5011872f;  // -6 dB
    static constexpr float hotCoefficient = 0.9f;
    // A model test longer than this (in samples at the rate) is given up:
    // a component that never reports its end must not hold the fit.
    static constexpr double modelTestLimitSeconds = 120.0;
    // The most blocks a capture playback runs: some 55 s at 48 kHz.
    static constexpr uint32_t playbackBlockLimit = 40960;

private:
    void handleCommand (CloningBlock& block);
    void reportStatus (CloningBlock& block);
    void runClipDetector (const CloningBlock& block) noexcept;
    void updateHotLevel (const float* x, uint32_t n) noexcept;
    void joinFitThread();
    // Model test 136: the recorded capture played back through the model.
    bool playCaptureThroughModel();
    ITGProfiler* profilerIfMade() const noexcept { return profilerView.load (std::memory_order_acquire); }

    enum Control : uint32_t
    {
        controlGain,
        controlMaster,
        controlBass,
        controlMiddle,
        controlTreble,
        controlPresence,
        controlChug,
        controlSag,
        controlBassInstrument,
        controlCount
    };
    void postControl (Control c, float value) noexcept;

    std::array<std::atomic<float>, controlCount> controls {};
    // One bit a control moved since the model last took them.
    std::atomic<uint32_t> movedControls { 0 };

    std::atomic<int32_t> state { 0 };
    // Atomic so a capture start on the message thread may clear them.
    std::atomic<uint32_t> clipCounter { 0 };
    std::atomic<bool> clipFlag { false };
    double sampleRate = 0.0;
    float throughGain = 1.0f;
    std::atomic<uint32_t> fitSampleCounter { 0 };
    std::atomic<bool> recorded { false };
    std::atomic<bool> captureFinished { false };
    std::atomic<bool> fitRequest { false };
    // A fit was requested but could not start (no thread, no profiler): the
    // fitting state answers '7' so the run ends as a failed clone instead of
    // crunching for ever.
    std::atomic<bool> fitStartFailed { false };
    std::unique_ptr<ITGCaptureUnit> unit1;
    std::unique_ptr<ITGCaptureUnit> unit2;
    std::function<std::unique_ptr<ITGProfiler>()> makeProfiler;
    std::unique_ptr<ITGProfiler> profiler;
    std::atomic<ITGProfiler*> profilerView { nullptr };
    std::unique_ptr<ITGCloneFiles> cloneFiles;
    std::unique_ptr<WHModelA<T>> ownedModel;
    WHModelA<T>* model = nullptr;
    TGAuditionState audition;
    // The clone heard in audition leaves through the player's own output
    // stage, so that a clone is heard as the player will play it, never past
    // its ceiling.
    outputstage auditionOutput;
    float hotLevel = 0.0f;
    std::string clonePath;
    ClonePackageTrailer clonePackage;
    int32_t clonePackageEntries = 0;
    std::thread fitThread;
};

extern template class TGEngine<float>;
} // namespace kvtTG
