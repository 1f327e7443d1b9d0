/*
 * Runs capture, fitting, audition and the clone files from one state number. For each block,
 * process applies the posted controls, lets handleCommand turn the block's command into a state,
 * does that state's work and has reportStatus write the answer. Slow work is handed over through
 * atomic flags: service picks them up, evaluates a finished capture and starts the fit on its own
 * thread. The fit calls back into the engine to run tests through the model. While the state is
 * one of the fitting states, process leaves the model's controls alone, because the fitting thread
 * writes the model.
 */
#include "tonegraft/engine/tgengine.h"

#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/clonefiles/clonesave.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <type_traits>

namespace kvtTG
{
namespace
{
// Values of `state`. They are separate from the engineStatus values given to the caller;
// reportStatus maps one to the other. The code here only compares them for equality, so gaps in
// the numbering do not matter.
constexpr int32_t stateIdle = 0;
constexpr int32_t stateCapturing = 1;
constexpr int32_t stateFitting = 2;
constexpr int32_t stateFitRefused = 3;
constexpr int32_t stateNothing = 4;
constexpr int32_t stateAudition = 5;
constexpr int32_t stateThrough = 6;
constexpr int32_t stateCloneWritten = 9;
constexpr int32_t stateCloneLoaded = 10;
constexpr int32_t stateCloneNotWritten = 11;
constexpr int32_t statePackageNotRead = 12;
constexpr int32_t stateCaptureFileDone = 15;
constexpr int32_t stateCaptureFileLoaded = 16;
constexpr int32_t stateCaptureFileNotSaved = 17;
constexpr int32_t stateCaptureFileNotLoaded = 18;
constexpr int32_t stateMorphBuilt = 20;
constexpr int32_t stateMemberList = 21;
constexpr int32_t stateMorphReordered = 23;

// Both fitting counters are set to this when a fit starts and again when it is done. It has
// nothing to do with the state of the same number.
constexpr int32_t fittingCounterStart = 15;
} // namespace

// Both units must exist, as the loop below dereferences them. The callbacks given to the units
// hold `this`, so the engine has to stay at one address for as long as the units can call it.
template <typename T>
TGEngine<T>::TGEngine (bool ownModel, TGEngineParts parts)
    : unit1 (std::move (parts.firstUnit)),
      unit2 (std::move (parts.secondUnit)),
      makeProfiler (std::move (parts.makeProfiler)),
      cloneFiles (std::move (parts.cloneFiles))
{
    jassert (unit1 != nullptr && unit2 != nullptr);
    int unitNumber = 0;
    for (auto* unit : { unit1.get(), unit2.get() })
    {
        unit->addDefaultTests (unitNumber++);
        // Either unit may ask for a follow-up test, but queueTest files it in the first unit in
        // both cases.
        unit->setTestRequestCallback ([this] (const TGStimCap_Test& t) { return queueTest (t); });
        unit->setTestQueueCallback ([this] (const TGStimCap_Test& t) { queueTest (t); });
        unit->setTestIdCallback ([] (uint32_t) {});
    }
    if (ownModel)
    {
        ownedModel = std::make_unique<WHModelA<T>>();
        model = ownedModel.get();
    }
    audition.valid.store (false);
    // The condition is resolved at compile time, so the attach call is not instantiated for an
    // engine of another sample type.
    if constexpr (std::is_same_v<T, float>)
        if (cloneFiles != nullptr)
            cloneFiles->attach (*this);
}

template <typename T>
TGEngine<T>::~TGEngine()
{
    // A fit still running holds this engine through its callbacks: stop it
    // and wait, so neither the thread nor the library outlives the engine.
    if (auto* p = profilerIfMade())
    {
        // The stop request has to come before the join, or the join would wait for the whole fit.
        // Model tests check keepRunning before each block of 64 samples, so they give up soon
        // after the request.
        p->setKeepRunning (false);
        p->stop();
    }
    joinFitThread();
}

// Joining a thread that was never started or is already joined throws, hence the check.
// startFitting needs this call too: assigning to a std::thread that is still joinable ends the
// program.
template <typename T>
void TGEngine<T>::joinFitThread()
{
    if (fitThread.joinable())
        fitThread.join();
}

// Makes the profiler on first need and returns the same one afterwards. Returns null when there is
// no factory or the factory gives nothing; in the second case the next call tries again.
template <typename T>
ITGProfiler* TGEngine<T>::ensureProfiler()
{
    if (profiler == nullptr && makeProfiler)
    {
        profiler = makeProfiler();
        if (profiler == nullptr)
            return nullptr;
        profiler->setGetTestResult ([this] (uint32_t id) { return getTestResult (id); });
        profiler->setRunModelTest ([this] (uint32_t id) { return runTestThroughModel (id); });
        profiler->setRefreshAuditionModel ([this] (bool filtersCurrent) { updateModel (filtersCurrent); });
        profiler->setGetMorphingParameters ([this] { return copyModelParameters(); });
        profiler->setGetModelParameters ([this]() -> WHModelParameters<float>& { return getModelParameters(); });
        profiler->setElapsedMs ([this] (int resetCounter) { return getFitTimeMs (resetCounter); });
        profiler->setAddTest ([this] (const TGStimCap_Test& t) { return queueTest (t); });
        // A profiler made after prepare would otherwise miss the rate. If no valid rate is known
        // yet, the next prepare passes it on.
        if (sampleRate > 0.0)
            profiler->prepare (sampleRate);
        profiler->setKeepRunning (false);
        // Published last and with release order, so a thread that loads the pointer with acquire
        // finds the callbacks and the rate already set.
        profilerView.store (profiler.get(), std::memory_order_release);
    }
    return profiler.get();
}

// Passes the rate to the parts that exist and restarts clip detection. The state and the recorded
// capture stay as they are.
template <typename T>
bool TGEngine<T>::prepare (double newRate)
{
    sampleRate = newRate;
    clipCounter.store (0, std::memory_order_relaxed);
    clipFlag.store (false, std::memory_order_relaxed);
    unit1->prepare (newRate);
    unit2->prepare (newRate);
    if (auto* p = profilerIfMade())
    {
        p->prepare (newRate);
        p->setKeepRunning (false);
    }
    // Only a model the engine made itself is prepared here, whereas reset also resets one that
    // came from elsewhere.
    if (ownedModel != nullptr)
        ownedModel->prepare (static_cast<T> (newRate), true);
    auditionOutput.prepare (newRate);
    return true;
}

template <typename T>
void TGEngine<T>::reset()
{
    clipCounter.store (0, std::memory_order_relaxed);
    clipFlag.store (false, std::memory_order_relaxed);
    unit1->reset();
    unit2->reset();
    if (auto* p = profilerIfMade())
        p->reset();
    if (model != nullptr)
        model->reset();
    auditionOutput.reset();
}

template <typename T>
void TGEngine<T>::reconfigureModel()
{
    model->setup (false);
}

// The profiler's request to refresh the model. With filtersCurrent false, the morph state is
// captured first; setup follows in both cases.
template <typename T>
void TGEngine<T>::updateModel (bool filtersCurrent)
{
    if (! filtersCurrent)
        model->captureMorphState();
    reconfigureModel();
}

// The first unit wins if both hold the id; the second, where the model's answers are filed, is the
// fallback. If neither has it, the invalid result is returned, so callers have to check isValid.
template <typename T>
StimCapTestResult TGEngine<T>::getTestResult (uint32_t testId) const
{
    auto result = unit1->getResult (testId);
    if (! result.isValid())
        result = unit2->getResult (testId);
    return result;
}

// Fit time is counted in audio, not by a clock: process adds each block's length while the state
// is fitting, and without blocks the time stands still. 96000 samples at 48000 Hz give 2000 ms. A
// nonzero resetCounter reads and clears in one exchange, so a block added at that moment is not
// lost.
template <typename T>
float TGEngine<T>::getFitTimeMs (int resetCounter)
{
    const uint32_t samples = resetCounter != 0 ? fitSampleCounter.exchange (0) : fitSampleCounter.load();
    return sampleRate > 0.0 ? static_cast<float> (1000.0 / sampleRate * samples) : 0.0f;
}

template <typename T>
bool TGEngine<T>::queueTest (const TGStimCap_Test& test)
{
    // Takes out every test with this id before adding the new one, so queueing an id again
    // replaces the test instead of running it twice. The loop relies on removeTest returning false
    // once none is left.
    while (unit1->removeTest (test.id))
    {
    }
    unit1->addTest (test);
    return true;
}

// The value is stored before its bit is set with release order. applyControls takes the bits with
// acquire order, so when it sees a bit it also reads that value or a newer one. Several posts
// between two blocks collapse into the last value.
template <typename T>
void TGEngine<T>::postControl (Control c, float value) noexcept
{
    controls[c].store (value, std::memory_order_relaxed);
    movedControls.fetch_or (1u << c, std::memory_order_release);
}

template <typename T>
void TGEngine<T>::setMatchTone (float bass, float middle, float treble, float presence, bool bassInstrument) noexcept
{
    postControl (controlBass, bass);
    postControl (controlMiddle, middle);
    postControl (controlTreble, treble);
    postControl (controlPresence, presence);
    // The switch travels through the float slots as 1 or 0, and applyControls turns it back into a
    // bool.
    postControl (controlBassInstrument, bassInstrument ? 1.0f : 0.0f);
}

// Uses the same four tone slots as setMatchTone, so whichever of the two was called last decides
// the tone.
template <typename T>
void TGEngine<T>::setRefineControls (float gainDb, float masterDb, float bass, float middle, float treble,
                                     float presence, float chug, float sag) noexcept
{
    postControl (controlGain, gainDb);
    postControl (controlMaster, masterDb);
    postControl (controlBass, bass);
    postControl (controlMiddle, middle);
    postControl (controlTreble, treble);
    postControl (controlPresence, presence);
    postControl (controlChug, chug);
    postControl (controlSag, sag);
}

template <typename T>
bool TGEngine<T>::applyControls()
{
    // The fitting thread is started from, and ends in, the fitting states;
    // the model is its own until the engine has left them.
    const int32_t current = state.load (std::memory_order_relaxed);
    // Returning before the exchange keeps the bits set, so a knob turned during a fit is not lost
    // but applied in the first call after the engine has left the fitting states.
    if (current == stateFitting || current == stateFitRefused || model == nullptr)
        return false;
    // Takes and clears all bits at once. A control posted while the loop below runs sets its bit
    // again and is handled by the next call.
    const uint32_t moved = movedControls.exchange (0, std::memory_order_acquire);
    if (moved == 0)
        return false;
    auto value = [&] (Control c) { return static_cast<T> (controls[c].load (std::memory_order_relaxed)); };
    auto& p = model->params;
    auto& tone = p.toneSettings;
    for (uint32_t c = 0; c < controlCount; ++c)
    {
        // A mask of 5, binary 101, handles controls 0 and 2 and skips the rest, so parameters that
        // were not moved keep what a loaded clone or a fit gave them.
        if ((moved & (1u << c)) == 0)
            continue;
        switch (static_cast<Control> (c))
        {
            case controlGain: p.gain = value (controlGain); break;
            case controlMaster: p.masterDb = value (controlMaster); break;
            case controlBass: tone.bass = value (controlBass); break;
            case controlMiddle: tone.mid = value (controlMiddle); break;
            case controlTreble: tone.treble = value (controlTreble); break;
            case controlPresence: tone.presence = value (controlPresence); break;
            case controlChug: p.chugAmount = value (controlChug); break;
            case controlSag: p.sagAmount = value (controlSag); break;
            case controlBassInstrument: tone.lowRange = value (controlBassInstrument) != T (0); break;
            case controlCount: break;
        }
    }
    // While fitPrepared is set, the new values are stored in the parameters but setup is not run
    // on them.
    if (! audition.fitPrepared.load())
        reconfigureModel();
    return true;
}

//==============================================================================
template <typename T>
bool TGEngine<T>::process (CloningBlock& block)
{
    // Before the command, so a save writes what the player last set; after
    // it too, for the first block of the audition that follows a fit.
    applyControls();
    // The command is handled before the switch, so its state already works in this block: command
    // 10 on an idle engine plays the clone and reports audition in the same call.
    handleCommand (block);
    applyControls();
    switch (state.load (std::memory_order_relaxed))
    {
        case stateIdle:
            block.status = engineStatus::idle;
            // Idle silences the guitar input in place as well as the device output, so later users
            // of that buffer get zeros too.
            if (block.guitarInput != nullptr)
                std::fill_n (block.guitarInput, block.sampleCount, 0.0f);
            if (block.deviceOutput != nullptr)
                std::fill_n (block.deviceOutput, block.sampleCount, 0.0f);
            break;
        case stateCapturing:
            // The detector looks at the device's return before the unit is given the block.
            runClipDetector (block);
            audition.clipped.store (clipFlag.load (std::memory_order_relaxed));
            unit1->process (block);
            audition.captureLevel.store (unit1->getCaptureLevel());
            audition.captureProgress.store (unit1->getProgress());
            break;
        case stateFitting:
            if (auto* p = profilerIfMade())
            {
                // The fit itself runs on its own thread; this only lets the profiler write its
                // status into the block.
                p->poll (block);
                audition.fitProgress.store (p->getFitProgress());
            }
            else
                block.status = engineStatus::idle;
            // This is the clock that getFitTimeMs reads.
            fitSampleCounter.fetch_add (block.sampleCount);
            if (fitStartFailed.load (std::memory_order_acquire))
                block.status = engineStatus::fitRefused;
            // Anything but the three end statuses becomes fitRunning. That covers a value left in
            // the block from before, and also the idle written above while service has not made
            // the profiler yet.
            if (block.status != engineStatus::fitDone && block.status != engineStatus::fitStopped
                && block.status != engineStatus::fitRefused)
                block.status = engineStatus::fitRunning;
            break;
        case stateFitRefused:
            if (auto* p = profilerIfMade())
                p->poll (block);
            else
                block.status = engineStatus::idle;
            break;
        case stateAudition:
            processClone (block);
            break;
        case stateThrough:
            processThrough (block);
            break;
        default:
            break;
    }
    reportStatus (block);
    return true;
}

// Turns the block's command into a state and does what that change needs. Whether a fit runs is
// read once at the top, so one command is judged by one answer. Unknown commands change nothing,
// and the state carries on.
template <typename T>
void TGEngine<T>::handleCommand (CloningBlock& block)
{
    auto* p = profilerIfMade();
    const bool fitRuns = p != nullptr && p->isRunning();
    switch (block.command)
    {
        case 0:
        case 2:
        case 3:
        case 18:
            // From here a fit or a save is turned down until evaluateCapture or a loaded capture
            // file sets recorded again.
            recorded.store (false, std::memory_order_release);
            reconfigureModel();
            // Decibels to a factor: 0 dB gives 1, -6 dB about 0.5. processThrough uses the same
            // factor, so a level changed later is not heard until a capture command comes again.
            throughGain = std::pow (10.0f, audition.outputLevelDb.load() * 0.05f);
            unit1->setOutputGain (throughGain);
            state.store (stateCapturing);
            break;
        case 10:
            // While a fit runs the fitting thread owns the audition model;
            // the player hears it once the fit has ended. Each audition
            // starts from an output stage at rest.
            if (! fitRuns)
            {
                // Repeating the command during an audition skips the reset, so the running output
                // stage is not interrupted.
                if (state.load() != stateAudition)
                    auditionOutput.reset();
                state.store (stateAudition);
            }
            break;
        case 11:
            if (! fitRuns)
                state.store (stateThrough);
            break;
        case 12:
            // A repeated request while the fit runs must not clear the
            // parameters the fitting thread is writing.
            if (fitRuns)
                break;
            // startFitting sets fitPrepared and a finished fit clears it. A stopped fit leaves it
            // set, so a new request after a stop keeps the parameters as they stand.
            if (! audition.fitPrepared.load())
            {
                // The match tone was set before the run started (the
                // player's knobs on the device): the fit works to it, so it
                // outlives the cleared set.
                const auto tone = model->params.toneSettings;
                model->params = WHModelParameters<T> {};
                model->params.toneSettings = tone;
                model->setMorphingEnabled (false);
            }
            // What the fit publishes is designed as the fitter's revision
            // designs it, however the model was loaded before.
            model->modelRevision = FreqMatchFIR<T>::heldDcRevision;
            if (recorded.load (std::memory_order_acquire))
            {
                // Only a request: service makes the profiler, collects the old thread and starts
                // the new one, none of which belongs in a block. The state changes at once, which
                // keeps applyControls off the model from this block on.
                fitRequest.store (true, std::memory_order_release);
                state.store (stateFitting);
            }
            else
                state.store (stateFitRefused);
            break;
        case 13:
            if (p != nullptr)
            {
                // The thread is asked to stop but not joined, since waiting would hold up the
                // block. The next startFitting or the destructor joins it.
                p->setKeepRunning (false);
                p->stop();
            }
            state.store (stateFitRefused);
            break;
        case 15:
        case 16:
            state.store (stateNothing);
            break;
        case 19:
            state.store (stateIdle);
            break;
        case 20:
        {
            ClonePackageTrailer package;
            int32_t entries = 0;
            // The package and the clone are read separately. If the package cannot be read but the
            // clone can, the state set here is replaced below and the load counts as done.
            if (cloneFiles != nullptr && cloneFiles->readPackage (block.path, package, entries))
            {
                clonePath = block.path;
                clonePackage = package;
                clonePackageEntries = entries;
            }
            else
                state.store (statePackageNotRead);
            // The entries of an earlier morph are dropped before the read, so they cannot mix with
            // those of the new file.
            model->morphEntries.clear();
            if (cloneFiles != nullptr && cloneFiles->readClone (block.path, *model))
            {
                audition.valid.store (true);
                reconfigureModel();
                block.package = clonePackage;
                state.store (stateCloneLoaded);
            }
            break;
        }
        case 21:
        {
            // The path actually used, which depends on whether the model is morphing, goes back to
            // the caller in the block, also when writing fails.
            block.path = cloneFilePathFor (block.path, model->isMorphing());
            ClonePackageTrailer package;
            // valid is tested first, so nothing is written while there is no clone to hear, for
            // example during a fit, which clears it at its start.
            if (audition.valid.load() && cloneFiles != nullptr && cloneFiles->writeClone (block.path, *model, package))
            {
                clonePath = block.path;
                clonePackage = package;
                clonePackageEntries = 0;
                block.package = package;
                state.store (stateCloneWritten);
            }
            else
                state.store (stateCloneNotWritten);
            break;
        }
        case 22:
            if (cloneFiles != nullptr && cloneFiles->loadCaptureFile (block.path, *unit1, *unit2))
            {
                // A loaded capture counts like one just recorded, so a fit can follow directly. A
                // failed load clears the flag even if there was a capture before, because the
                // units were handed to the loader and need not hold it any more.
                recorded.store (true, std::memory_order_release);
                state.store (stateCaptureFileLoaded);
            }
            else
            {
                recorded.store (false, std::memory_order_release);
                state.store (stateCaptureFileNotLoaded);
            }
            break;
        case 23:
            if (recorded.load (std::memory_order_acquire) && cloneFiles != nullptr
                && cloneFiles->saveCaptureFile (block.path, *unit1))
                state.store (stateCaptureFileDone);
            else
                state.store (stateCaptureFileNotSaved);
            break;
        case 24:
            if (cloneFiles != nullptr)
                cloneFiles->buildMorph (block.clones, block.morphTypeIn, *model);
            // Building a morph makes the clone audible only if the model ends up morphing;
            // otherwise valid keeps its value.
            if (model->isMorphing())
                audition.valid.store (true);
            audition.tablesReady.store (true);
            audition.morphType.store (block.morphTypeIn);
            state.store (stateMorphBuilt);
            break;
        case 25:
            if (cloneFiles != nullptr)
                cloneFiles->reorderMorph (block.clones, block.morphTypeIn, *model);
            audition.valid.store (true);
            audition.tablesReady.store (true);
            audition.morphType.store (block.morphTypeIn);
            state.store (stateMorphReordered);
            break;
        case 28:
            // The names are not collected here; reportStatus fills them in for this state.
            state.store (stateMemberList);
            break;
        default:
            break;
    }
}

// Works in two steps. The first acts on what a unit or the profiler reported in this block; the
// second writes the status that belongs to the state. Cases that return in the first step leave
// the component's own status in the block.
template <typename T>
void TGEngine<T>::reportStatus (CloningBlock& block)
{
    // Only a capture unit or the profiler that ran in this block has written
    // a status to act on; in the other states the field still holds the
    // last block's answer, and a fit's '1' must not be taken twice.
    const int32_t current = state.load (std::memory_order_relaxed);
    const bool componentRan = current == stateCapturing || current == stateFitting || current == stateFitRefused;
    switch (componentRan ? block.status : 0)
    {
        case stimCapAllDone:
            // Evaluation is left to service. recorded turns true only after it, so a fit requested
            // before then is refused.
            captureFinished.store (true, std::memory_order_release);
            return;
        case stimCapLostSignal:
            // This flag and noiseGate stay set until startCapture clears them, so a short event is
            // not missed by a slow reader. The capture goes on.
            audition.lostSignal.store (true);
            break;
        case stimCapNoiseGate:
            audition.noiseGate.store (true);
            break;
        case engineStatus::fitDone:
            if (auto* p = profilerIfMade())
            {
                p->setKeepRunning (false);
                audition.fitResult.store (p->getFitResult());
            }
            // Setup and ready come before valid is set, so whoever sees valid finds a model that
            // plays. Clearing fitPrepared lets applyControls run setup again and lets the next fit
            // start from cleared parameters.
            reconfigureModel();
            // The fit ended: the audition model holds a clone to be heard,
            // which a model that is not ready would play dry.
            model->ready = true;
            audition.valid.store (true);
            audition.fitPrepared.store (false);
            audition.fittingCounterA.store (fittingCounterStart);
            audition.fittingCounterB.store (fittingCounterStart);
            return;
        case engineStatus::fitStopped:
            // Unlike a finished fit, a stopped one leaves valid and fitPrepared as they were and
            // only takes the progress back to 0.
            audition.fitProgress.store (0.0f);
            return;
        default:
            break;
    }

    switch (current)
    {
        case stateIdle: block.status = engineStatus::idle; break;
        case stateFitRefused:
            // The engine itself reports the refusal here; the next block continues in the fitting
            // state and polls the profiler there.
            block.status = engineStatus::fitRefused;
            state.store (stateFitting);
            break;
        case stateAudition: block.status = engineStatus::audition; break;
        case stateThrough: block.status = engineStatus::through; break;
        case stateCloneWritten: block.status = engineStatus::cloneWritten; break;
        case stateCloneLoaded:
            block.status = engineStatus::cloneLoaded;
            audition.valid.store (true);
            reconfigureModel();
            break;
        case stateCloneNotWritten: block.status = engineStatus::cloneNotWritten; break;
        case statePackageNotRead: block.status = engineStatus::packageNotRead; break;
        case stateCaptureFileDone: block.status = engineStatus::captureFileDone; break;
        case stateCaptureFileNotSaved: block.status = engineStatus::captureFileNotSaved; break;
        case stateCaptureFileLoaded: block.status = engineStatus::captureFileLoaded; break;
        case stateCaptureFileNotLoaded: block.status = engineStatus::captureFileNotLoaded; break;
        case stateMorphBuilt: block.status = engineStatus::morphBuilt; break;
        case stateMemberList:
        {
            block.status = engineStatus::memberList;
            // This runs in each block while the state lasts, so without the clear the names would
            // pile up.
            block.members.clear();
            for (const auto& entry : model->morphEntries)
                block.members.push_back (entry.name);
            block.morphTypeOut = audition.morphType.load();
            break;
        }
        case stateMorphReordered: block.status = engineStatus::morphReordered; break;
        default:
            // Capturing, fitting and nothing-to-do keep what the unit or the
            // profiler wrote.
            break;
    }
}

// Counts samples at or beyond full scale. They need not be adjacent, and the count carries over
// from block to block. Once set, the flag stays until startCapture, prepare or reset clears it,
// and no more samples are examined.
template <typename T>
void TGEngine<T>::runClipDetector (const CloningBlock& block) noexcept
{
    if (clipFlag.load (std::memory_order_relaxed) || block.deviceReturn == nullptr)
        return;
    uint32_t counter = clipCounter.load (std::memory_order_relaxed);
    for (uint32_t i = 0; i < block.sampleCount; ++i)
    {
        // The count goes up only when the first test holds. With a limit of 3, the samples 1.0,
        // 0.2, -1.0, 1.0 set the flag at the fourth.
        if (std::abs (block.deviceReturn[i]) >= 1.0f && ++counter >= static_cast<uint32_t> (clipLimit))
        {
            clipFlag.store (true, std::memory_order_relaxed);
            break;
        }
    }
    clipCounter.store (counter, std::memory_order_relaxed);
}

// Smooths how close the signal comes to the hot threshold, with one step per block, so the speed
// depends on the block size. The target is 1 for a hot block, otherwise the block's peak divided
// by the threshold.
template <typename T>
void TGEngine<T>::updateHotLevel (const float* x, uint32_t n) noexcept
{
    constexpr float c = hotCoefficient;
    bool hot = false;
    // gap is the smallest distance from the threshold. It starts at the full threshold, so a null
    // buffer with a nonzero length counts as silence; an empty block starts at 0 and gets the
    // target 1.
    float gap = n == 0 ? 0.0f : hotThreshold;
    for (uint32_t i = 0; i < n && x != nullptr; ++i)
    {
        const float a = std::abs (x[i]);
        if (a >= hotThreshold)
        {
            hot = true;
            break;
        }
        gap = std::min (gap, hotThreshold - a);
    }
    // A peak at a quarter of the threshold leaves a gap of three quarters and a target of 0.25.
    // With a coefficient of 0.9 and a level of 0.5, the new level is 0.45 + 0.025 = 0.475.
    hotLevel = hot ? c * hotLevel + (1.0f - c) : (1.0f - gap / hotThreshold) * (1.0f - c) + c * hotLevel;
    audition.hotLevel.store (hotLevel);
}

template <typename T>
void TGEngine<T>::processClone (CloningBlock& block)
{
    // The level is taken from the guitar before cleanInput sees it, and also when there is no
    // monitor buffer to play into.
    updateHotLevel (block.guitarInput, block.sampleCount);
    if (block.guitarInput == nullptr || block.monitorOutput == nullptr)
        return;
    // The guitar enters the clone as it enters the player.
    const int n = static_cast<int> (block.sampleCount);
    bool held = false;
    qv::cleanInput (block.guitarInput, nullptr, n, 1, held);
    for (int i = 0; i < n; ++i)
        block.monitorOutput[i] = static_cast<float> (model->processSample (static_cast<T> (block.guitarInput[i])));
    // The output stage works in place on what the model just wrote, so it has to come after the
    // loop.
    auditionOutput.process (block.monitorOutput, nullptr, n, 1, 1.0f);
}

// Sends the guitar to the device with the gain fixed at the last capture command. The level shown
// here is that of the device's return, not of the guitar as in processClone. A missing buffer
// skips the copy but not the level.
template <typename T>
void TGEngine<T>::processThrough (CloningBlock& block)
{
    if (block.guitarInput != nullptr && block.deviceOutput != nullptr)
        for (uint32_t i = 0; i < block.sampleCount; ++i)
            block.deviceOutput[i] = block.guitarInput[i] * throughGain;
    updateHotLevel (block.deviceReturn, block.sampleCount);
}

//==============================================================================
template <typename T>
void TGEngine<T>::startCapture()
{
    // Clears what the last capture left behind. The state is not touched: capturing begins with
    // its command in handleCommand.
    audition.clipped.store (false);
    audition.lostSignal.store (false);
    audition.noiseGate.store (false);
    clipCounter.store (0, std::memory_order_relaxed);
    clipFlag.store (false, std::memory_order_relaxed);
    unit1->reset();
    unit2->reset();
    // These tests belong to the previous capture: the model's versions sit in the second unit, the
    // device's follow-ups and the reference in the first. Left in, they would be part of the new
    // run from its start.
    for (uint32_t id : { stimCapIds::waveFloorModel, stimCapIds::waveUpperModel })
        unit2->removeTest (id);
    for (uint32_t id : { stimCapIds::waveFloor, stimCapIds::waveUpper, stimCapIds::frFollowUp, stimCapIds::cleanSweep,
                         unit1->getReferenceTestId() })
        unit1->removeTest (id);
    // Comes after the removals, so the unit starts again on the shortened list.
    unit1->rewind();
    if (auto* p = ensureProfiler())
        p->clearDone();
}

// Has to be called repeatedly alongside process: without it a finished capture is not evaluated
// and a requested fit does not start. Each exchange takes a request once, and requests made twice
// between calls merge. The capture comes first, so a fit started in the same call works on
// evaluated results.
template <typename T>
void TGEngine<T>::service()
{
    unit1->service();
    unit2->service();
    if (captureFinished.exchange (false, std::memory_order_acq_rel))
        evaluateCapture();
    if (fitRequest.exchange (false, std::memory_order_acq_rel))
        startFitting();
}

template <typename T>
void TGEngine<T>::evaluateCapture()
{
    unit1->evaluateCapture (*unit2, *model);
    // Set last and with release order, so the acquire load in handleCommand that sees it also sees
    // the evaluated results.
    recorded.store (true, std::memory_order_release);
}

template <typename T>
void TGEngine<T>::startFitting()
{
    // From here until the fit is done, command 21 refuses to write a clone.
    audition.valid.store (false);
    audition.fitPrepared.store (true);
    audition.fittingCounterA.store (fittingCounterStart);
    audition.fittingCounterB.store (fittingCounterStart);
    auto* p = ensureProfiler();
    if (p == nullptr)
    {
        // process turns this flag into the status fitRefused. It stays set until a later start
        // gets as far as clearing it below.
        fitStartFailed.store (true, std::memory_order_release);
        return;
    }
    p->setReference (unit1->getReferenceTestId(), unit1->getReferenceValue());
    fitSampleCounter.store (0);
    if (p->isRunning())
        return;
    // The thread of an earlier fit has left run() by now; collect it.
    joinFitThread();
    fitStartFailed.store (false, std::memory_order_release);
    try
    {
        // The run is opened before its thread exists, so the catch below has to take it back with
        // abandonRun. The thread holds a plain pointer to the profiler, which is why the
        // destructor joins before the members go.
        p->beginRun();
        fitThread = std::thread ([p] {
            // Named, so that a look at the process (or a test) finds the fit.
            juce::Thread::setCurrentThreadName (kFitThreadName);
            p->run();
        });
    }
    catch (const std::system_error&)
    {
        // Out of threads: the run fails as a clone would, the engine stays usable.
        p->abandonRun();
        fitStartFailed.store (true, std::memory_order_release);
    }
}

template <typename T>
void TGEngine<T>::stopFitting()
{
    // The pending request is withdrawn first; otherwise the next service call would start the fit
    // just after it was stopped. The thread is not joined here.
    fitRequest.store (false, std::memory_order_release);
    if (auto* p = profilerIfMade())
    {
        p->setKeepRunning (false);
        p->stop();
    }
}

template <typename T>
bool TGEngine<T>::playCaptureThroughModel()
{
    // The synchronised capture's stimulus, as it was played to the device,
    // goes through the model; its answer is filed beside the device's.
    const auto recorded = unit1->getResult (stimCapIds::waveUpper);
    constexpr uint32_t blockSize = 64;
    float samples[blockSize] = {};
    auto* p = profilerIfMade();
    reconfigureModel();
    const bool override = model->enableOverride;
    // During a fit the model is not marked ready and would pass its input through dry, so the
    // override is switched on and put back after playback.
    if (p != nullptr && p->isRunning())
        model->enableOverride = true;
    model->playbackFlag.store (true, std::memory_order_release);
    model->startCapturePlayback (recorded.wave.reference, recorded.wave.response, 0,
                                 static_cast<uint32_t> (recorded.wave.reference.size()), playbackBlockLimit);
    bool stopped = false;
    while (! model->playbackEnded())
    {
        // Checked before each block of 64 samples, so a stop takes effect within one block. The
        // flag and the override are restored before the early return, and nothing is filed.
        if (p != nullptr && ! p->keepRunning())
        {
            stopped = true;
            break;
        }
        model->playCaptureBlock (samples, blockSize);
    }
    model->playbackFlag.store (false, std::memory_order_release);
    model->enableOverride = override;
    if (stopped)
        return false;

    // Starts as a copy of the device's result, so fields not replaced here stay comparable. Filing
    // it in the second unit under its own id leaves the device's capture as it was.
    StimCapTestResult played = recorded;
    played.test.id = stimCapIds::capturePlayback;
    played.wave.reference = model->playbackStimulus();
    played.wave.response = model->playbackAnswer();
    played.valid = stimCapIds::capturePlayback;
    unit2->fileResult (stimCapIds::capturePlayback, played);
    return true;
}

// Renders one test's stimulus, sends it through the model and has the second unit analyse the
// answer, all offline in blocks of 64. Returns false for an unknown id, a unit that will not
// start, a stop request or a test that runs too long; no result is filed then.
template <typename T>
bool TGEngine<T>::runTestThroughModel (uint32_t testId)
{
    if (testId == stimCapIds::capturePlayback)
        return playCaptureThroughModel();

    // The run's own tests first, then the offline ones; the device's results
    // in the first unit stay untouched, the model's are filed in the second.
    TGStimCap_Test test;
    if (! unit1->findTest (testId, test) && ! unit2->findTest (testId, test))
        return false;
    auto& unit = *unit2;
    if (! unit.setupTest (test) || ! unit.startTest (testId))
        return false;

    constexpr uint32_t blockSize = 64;
    float samples[blockSize];
    // The time limit counted in blocks: 10 seconds at 48000 Hz would be 7500. The lower bound of 1
    // keeps a negative rate out of the unsigned cast.
    const auto limit = static_cast<uint64_t> (std::max (1.0, sampleRate) * modelTestLimitSeconds / blockSize);
    auto* p = profilerIfMade();
    // While a fit runs, the audition model holds what the fit has made so
    // far but is not yet a loaded clone, and a model that is not ready plays
    // its input dry: the fit's model tests must hear the model itself.
    const bool override = model->enableOverride;
    if (p != nullptr && p->isRunning())
    {
        model->enableOverride = true;
        // Gives the test a model at rest, without the tail of the one before. Outside a fit the
        // model keeps its running state.
        model->reset();
    }
    bool finished = true;
    for (uint64_t blocks = 0; finished && unit.getState() != stimCapStateFinishing; ++blocks)
    {
        // The order matters: the limit and the stop request are tested first, so no stimulus is
        // rendered for a block that will not be analysed.
        finished = blocks < limit && (p == nullptr || p->keepRunning()) && unit.renderStimulus (samples, blockSize);
        if (! finished)
            break;
        for (auto& s : samples)
            s = static_cast<float> (model->processSample (static_cast<T> (s)));
        finished = unit.analyseResponse (samples, blockSize);
    }
    // Put back before the result is looked at, so a stopped or failed test does not leave the
    // override on.
    model->enableOverride = override;
    if (! finished)
        return false;
    unit.fileCurrentResult (true);
    return true;
}

// The member definitions live in this source file, so other sources can link only against the
// float engine made here.
template class TGEngine<float>;
} // namespace kvtTG
