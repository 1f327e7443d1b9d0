/*
 * Runs the profiling sequence behind the circuit: it plays stimuli, records what comes back and
 * reports to the panel. The sample methods advance one position per call on the audio side and
 * leave progress and the end of a step in atomics. A timer, the relay, collects these on the
 * message thread and posts "Next", which moves the sequence on. Each state change is stored first
 * and followed by a refresh of the module's process functions, because the routine is picked from
 * the state. The matcher owns the profile and its player, and its lock guards them against
 * replacement. Stored responses wait in a pending block until updateModel.
 */
#include "profiling/vexilprofiler.h"

#include "circuits/framework/auditionpreview.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "profiling/spectrumprofile.h"

#include <cmath>
#include <mutex>

namespace vexil
{
// These ids name a step both for progress reports and for posts. Without a GUI, post() uses the
// same string as a parameter name. Step::none gives an empty string.
juce::String stepId (Step step)
{
    switch (step)
    {
        case Step::response: return "vexilprofiler_test_software";
        case Step::dynamics: return "vexilprofiler_warble_software";
        case Step::demo: return "vexilprofiler_demo_software";
        case Step::playback: return "vexil_profiler_demo_playback";
        case Step::none: break;
    }
    return {};
}
} // namespace vexil

// Carries events from the audio side to the message thread, where JUCE timers call back. It keeps
// a plain reference, so it must not outlive the core.
class vexilprofilercore::Relay final : public juce::Timer
{
public:
    explicit Relay (vexilprofilercore& c) : core (c) {}
    // JUCE wants the timer stopped in the derived destructor, so that no callback arrives while
    // the object is being taken down.
    ~Relay() override { stopTimer(); }
    void timerCallback() override { core.deliverStepEvents(); }

private:
    vexilprofilercore& core;
};

// Construction -----------------------------------------------------------------------

vexilprofilercore::vexilprofilercore (II_circuit& circuit, jcModuleServices* owningModule, int gen)
    : owner (circuit), module (owningModule), generation (gen),
      matcher (std::make_unique<frequencymatcher> ("amp_profiler")),
      relay (std::make_unique<Relay> (*this)),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    // Only V3 answers FETCH_TARGET, the request that hands this version to the target.
    if (isV3())
        fetchedTargetVersion = nextGlobalSerial();
}

vexilprofilercore::~vexilprofilercore()
{
    // File chooser answers hold a copy of this flag and check it before they touch the core, so it
    // is cleared first. The relay goes next, while the members its callback reads still exist.
    alive->store (false);
    relay.reset();
}

void vexilprofilercore::declareParameters()
{
    owner.addParameter ("fZpeakHz", 115.0, false);
    owner.addParameter ("fZpeakDb", 12.0, false);
    owner.addParameter ("fZpeakQ", 2.0, false);
    // All of these start at 0, so IS_READY_TO_BEGIN answers 0 until the primary gain, the master
    // or a usable secondary gain has been engaged.
    for (const char* name : { "iPrimaryGainEngaged", "iSecondaryGainEngaged", "iMasterEngaged", "iNoisegateEngaged",
                              "iBassEngaged", "iMidEngaged", "iTrebleEngaged" })
        owner.addParameter (name, 0, false);
    // The starting values come from the shared settings, with an empty text and "off" as defaults
    // when nothing is stored.
    owner.addParameter ("cGuitarProfile", readSharedSettingText ("VexilComboPersistentProfile", ""), true);
    owner.addParameter ("bUsesGuitarProfile", readSharedSettingBool ("VexilComboPersistentProfileUse", false) ? 1 : 0,
                        true);
}

// Circuit services --------------------------------------------------------------------

double vexilprofilercore::rate() const noexcept
{
    return owner.sampleRate;
}

juce::var vexilprofilercore::parameter (const juce::String& name)
{
    return owner.getParameterValue (name);
}

int vexilprofilercore::channel()
{
    return static_cast<int> (parameter ("CHANNEL"));
}

juce::CriticalSection* vexilprofilercore::processingLock() const noexcept
{
    // Null without a module; users of this lock wrap it in ScopedOptionalLock, which allows for
    // that.
    return module != nullptr ? module->getAudioLock() : nullptr;
}

jcEngineServices* vexilprofilercore::engine() const noexcept
{
    return module != nullptr ? module->getEngine() : nullptr;
}

juce::Component* vexilprofilercore::editorComponent()
{
    return owner.getEditorComponent();
}

genericlistener* vexilprofilercore::engineListener() const noexcept
{
    // The cast gives null both when there is no engine and when the engine is not a listener.
    return dynamic_cast<genericlistener*> (engine());
}

juce::String vexilprofilercore::sharedFolder() const
{
    // The engine's folder wins when it names one; an empty answer or a missing engine leads to the
    // core's own path.
    if (auto* e = engine())
    {
        const auto folder = e->getSharedDataFolder();
        if (folder.isNotEmpty())
            return folder;
    }
    return sharedFolderPath;
}

juce::String vexilprofilercore::templatePath (const juce::String& fileName) const
{
    return sharedFolder() + "/profiles/revexil_templates/" + fileName;
}

// Model update and reset ----------------------------------------------------------------

void vexilprofilercore::updateModel()
{
    cabinet.setHeadRequest (irconvolver::defaultHeadRequest);
    // Before the rate is known the cabinet cannot be loaded for it, so the load is left to a later
    // update.
    if (rate() > 0.0)
        cabinet.loadFile (templatePath ("generic_cab.opus"), rate(), true, 0, nullptr, 1024, true);

    // A block taken by setBinaryState becomes a player here. It is used once: after it is cleared,
    // the next update goes to the other branch and only rebuilds the existing player for the
    // current rate.
    if (pendingResponse.getSize() > 0)
    {
        // A stored response without a rate cannot be played at the right
        // speed: it goes, and the player stays as it was.
        if (pendingResponseRate > 0.0)
            matcher->setPlayer (pendingResponse, pendingResponseRate, true, "VexilProfiler", "amp_profiler");
        pendingResponse.reset();
        pendingResponseRate = 0.0;
    }
    else
    {
        matcher->rebuildPlayer (rate());
    }
}

void vexilprofilercore::reset()
{
    // Progress is published every 50 ms of audio: at 48000 Hz that is every 2400 samples.
    progressInterval = static_cast<int> (rate() * 0.05);
    updateImpedanceFilter (false);
    matcher->rebuildPlayer (rate());
    matcher->setEnabled (true);
    cabinet.reset();
    // Normal routing is restored only when the sequence is at rest. During a step the routing
    // chosen for that step stays.
    if (getState() == vexil::stateReady)
        setProfilingRouting (false, false, true);
}

bool vexilprofilercore::isProfileActive()
{
    // Asked when the module fetches the routine, which may be at the start
    // of a block on the audio thread: no lock, as the routine itself reads.
    return matcher->isEnabled() && getAudioPlayer() != nullptr;
}

// Gives null also for a player whose convolver has no response loaded, so callers need to test one
// pointer only.
profileplayer* vexilprofilercore::getAudioPlayer() noexcept
{
    auto* player = matcher->getPlayer();
    return player != nullptr && player->getConvolver().isLoaded() ? player : nullptr;
}

// State and routing ----------------------------------------------------------------------

void vexilprofilercore::setSequenceState (int newState)
{
    // The state is stored before the refresh below, because getKernel reads it to choose the
    // routine.
    state.store (newState, std::memory_order_release);
    vexil::Step step = vexil::Step::none;
    switch (newState)
    {
        case vexil::stateMeasuringResponse: step = vexil::Step::response; break;
        case vexil::stateMeasuringDynamics: step = vexil::Step::dynamics; break;
        case vexil::stateRenderingDemo: step = vexil::Step::demo; break;
        case vexil::statePlayingClip: step = vexil::Step::playback; break;
        default: break;
    }
    progressStep.store (static_cast<int> (step));
    // -1 means no progress waiting. Clearing it keeps a value left by the previous step from being
    // reported under the new step's id.
    pendingProgress.store (-1.0);
    progressCount = 0;
    // The routine is exchanged under the audio lock. Without a module there is neither a lock nor
    // anything to refresh.
    const qv::ScopedOptionalLock lock (processingLock());
    if (module != nullptr)
        module->refreshCircuitProcessFunctions (&owner);
}

void vexilprofilercore::setProfilingRouting (bool muteOutput, bool vexilInputExternal, bool moduleInputExternal)
{
    // The routing is kept here as well as in the module's properties. The resting call (false,
    // false, true) gives output gain 1.0, vexil input 0 and module input 1.
    routing[0] = muteOutput;
    routing[1] = vexilInputExternal;
    routing[2] = moduleInputExternal;
    owner.setModuleProperty ("MODULE_OUTPUT_GAIN", muteOutput ? 0.0 : 1.0, false, true);
    owner.setModuleProperty ("VEXIL_INPUT_EXTERNAL", vexilInputExternal ? 1 : 0, false, true);
    owner.setModuleProperty ("MODULE_INPUT_EXTERNAL", moduleInputExternal ? 1 : 0, false, true);
}

// Panel questions ------------------------------------------------------------------------

std::optional<juce::var> vexilprofilercore::getMappedParameter (const juce::String& name)
{
    const bool secondaryEngaged = static_cast<int> (parameter ("iSecondaryGainEngaged")) == 1;
    // These two are reported as enabled whatever the engaged switches say.
    if (name == "ENABLE_GAIN_PRIMARY" || name == "ENABLE_MASTER")
        return juce::var (1);
    if (name == "ENABLE_GAIN_SECONDARY")
    {
        const int c = channel();
        // The generations differ in which channels count as secondary. With the switch engaged,
        // channel 3 gives 1 in the first generation but 0 in V3, and channel 4 the reverse.
        const bool secondaryChannel = isV3() ? (c == 2 || c == 4) : (c == 2 || c == 3);
        return juce::var (secondaryEngaged && secondaryChannel ? 1 : 0);
    }
    if (name == "ENABLE_NOISEGATE")
    {
        const int c = channel();
        const bool gateChannel = isV3() ? c == 2 : (c == 2 || c == 3);
        return juce::var (static_cast<int> (parameter ("iNoisegateEngaged")) == 1 && gateChannel ? 1 : 0);
    }
    // No value means the name is not handled here, and the circuit asks its base class.
    return std::nullopt;
}

std::optional<juce::var> vexilprofilercore::getStoredValue (const juce::String& name)
{
    // Needs both a playable profile and the ready state, so it answers 0 during a measurement even
    // if a profile is loaded.
    if (name == "VEXIL_IS_ENABLED_AND_RUNNING")
        return juce::var (isProfileActive() && getState() == vexil::stateReady ? 1 : 0);
    if (name == "VEXIL_SEQUENCE_RUNNING")
        return juce::var (isRunning() ? 1 : 0);
    if (name == "IS_READY_TO_BEGIN")
    {
        const int c = channel();
        const bool secondaryChannel = isV3() ? (c == 2 || c == 4) : (c == 2 || c == 3);
        // Any one engaged control is enough, but the secondary gain counts only on a secondary
        // channel. In V3 on channel 3, with the secondary gain alone engaged, the answer is 0.
        const bool ready = static_cast<int> (parameter ("iPrimaryGainEngaged")) == 1
                           || static_cast<int> (parameter ("iMasterEngaged")) == 1
                           || (static_cast<int> (parameter ("iSecondaryGainEngaged")) == 1 && secondaryChannel);
        return juce::var (ready ? 1 : 0);
    }
    if (name == "ENABLE_SEC_ENG_BUTTON")
    {
        const int c = channel();
        return juce::var ((isV3() ? (c == 2 || c == 4) : c == 2) ? 1 : 0);
    }
    if (name == "ENABLE_NOISEGATE_BUTTON")
        return juce::var (channel() == 2 ? 1 : 0);
    if (name == "iCanRefineStatic")
        return juce::var (lastFile.isNotEmpty() ? 1 : 0);
    // The answer has three forms: an empty block when there is no target or its rate is 0, a void
    // var when there is a rate but no data, and otherwise the spectrum itself. Keep empty and void
    // apart.
    if (name == "FETCH_TARGET" && isV3())
    {
        juce::MemoryBlock block;
        double targetRate = 0.0;
        {
            // The target belongs to the matcher, so the pointer is used only inside this scope.
            // The data is copied into the block and the lock is released before the rest of the
            // work.
            const juce::ScopedLock lock (matcher->getLock());
            auto* target = matcher->getTarget();
            if (target == nullptr)
                return juce::var (block);
            targetRate = target->getSpectrumDb (block, fetchedTargetVersion);
        }
        if (targetRate == 0.0)
            return juce::var (block);
        if (block.getSize() == 0)
            return juce::var();
        // A target measured at another rate has its bins elsewhere: the graph
        // gets a flat line rather than a shifted curve.
        if (targetRate != rate())
            block.fillWith (0);
        return juce::var (block);
    }
    return std::nullopt;
}

// Binary state ----------------------------------------------------------------------------

bool vexilprofilercore::hasBinaryState()
{
    return matcher->isEnabled() && matcher->hasPlayerResponse();
}

// Writes the response as raw floats, with no header. The rate travels separately as the StoredIRSR
// parameter, and setBinaryState needs both to bring the profile back. An empty result means there
// is nothing to store.
void vexilprofilercore::getBinaryState (juce::MemoryBlock& out)
{
    out.reset();
    if (! hasBinaryState())
        return;
    const juce::ScopedLock lock (matcher->getLock());
    // The player is fetched again under the lock and tested once more, since it may have changed
    // after the check above.
    auto* player = matcher->getPlayer();
    if (player == nullptr)
        return;
    const jbuffer<float>* response = &player->getImpulseResponse();
    double responseRate = player->getSampleRate();
    // The kept response is preferred when its rate is higher, so that saving at a low rate loses
    // no bandwidth. With a player at 44100 Hz and a kept response at 96000 Hz, the 96000 Hz data
    // is written and StoredIRSR becomes 96000.
    if (player->getKeptRate() > responseRate && player->getKeptImpulseResponse().getSize() > 0)
    {
        response = &player->getKeptImpulseResponse();
        responseRate = player->getKeptRate();
    }
    if (response->getSize() <= 0)
        return;
    out.append (response->getData(), size_t (response->getSize()) * sizeof (float));
    owner.addParameter ("StoredIRSR", responseRate, true);
}

// Only parks the block; the player changes at the next updateModel. StoredIRSR is read during this
// call, so the property must already be in place.
void vexilprofilercore::setBinaryState (const juce::MemoryBlock& block)
{
    // A preset's block is taken only when it can be a response; anything
    // else is dropped and the player playing now stays.
    pendingResponse.reset();
    pendingResponseRate = 0.0;
    if (! frequencymatcher::isUsableStoredResponse (block))
        return;
    pendingResponse = block;
    const auto storedRate = owner.getStoredValue ("StoredIRSR");
    // A missing or non-finite rate becomes 0, which makes updateModel drop the block instead of
    // playing it at a wrong speed.
    pendingResponseRate = storedRate.isVoid() ? 0.0 : static_cast<double> (storedRate);
    if (! std::isfinite (pendingResponseRate))
        pendingResponseRate = 0.0;
}

// Per-sample steps -------------------------------------------------------------------------

void vexilprofilercore::publishProgress (double percent) noexcept
{
    // Limits the atomic writes to one per interval. A newer value simply replaces one the relay
    // has not collected yet, so progress may skip but does not queue up.
    if (++progressCount >= progressInterval)
    {
        progressCount = 0;
        pendingProgress.store (percent, std::memory_order_relaxed);
    }
}

void vexilprofilercore::endStep (vexil::Step step) noexcept
{
    // The state goes first, so that the refresh picks the silent routine for stateStepDone.
    state.store (vexil::stateStepDone, std::memory_order_release);
    {
        const qv::ScopedOptionalLock lock (processingLock());
        if (module != nullptr)
            module->refreshCircuitProcessFunctions (&owner);
    }
    // Published last, with release order. The relay clears the event as it reads it and posts only
    // if the state is already stateStepDone, so an earlier store could lose the "Next" and leave
    // the sequence waiting.
    pendingStep.store (static_cast<int> (step), std::memory_order_release);
}

float vexilprofilercore::responseMeasurementSample (float x) noexcept
{
    const int n = responseStimulus.getSize();
    if (n <= 0)
    {
        endStep (vexil::Step::response);
        return x;
    }

    // The message thread holds the matcher's lock while it finishes or
    // replaces profiles: the sample is skipped rather than waited for.
    double progress = -1.0;
    auto& lock = matcher->getLock();
    // If the lock is taken, progress stays at -1: this input sample is lost and the end is not
    // tested, but the stimulus below still plays on without a gap.
    if (lock.tryEnter())
    {
        if (auto* source = matcher->getSource())
        {
            progress = matcher->getAnalysisProgress();
            // Once the analysis is complete, no further samples are added to the source.
            if (progress < 1.0)
                source->addSample (x);
        }
        else
        {
            // Without a source nothing can ever complete, so the step counts as finished rather
            // than running forever.
            progress = 1.0;
        }
        lock.exit();
    }

    if (progress >= 0.0)
        publishProgress (progress * 100.0);
    if (progress >= 1.0)
    {
        endStep (vexil::Step::response);
        return x;
    }

    if (responseStimulusPosition < 0 || responseStimulusPosition >= n)
        responseStimulusPosition = 0;
    const float s = responseStimulus[responseStimulusPosition];
    // The stimulus repeats until the analysis is complete, and its length does not limit the step.
    // With n = 4 the positions run 0, 1, 2, 3, 0 and so on.
    if (++responseStimulusPosition >= n)
        responseStimulusPosition = 0;
    return vexil::stimulusGain * s;
}

float vexilprofilercore::dynamicsMeasurementSample (float x) noexcept
{
    const int n = dynamicsStimulus.getSize();
    // Checks both buffers and the position before any indexing. It also catches a call after the
    // last sample, when the position equals n: the step ends again and silence is returned.
    if (n <= 0 || simulatedDynamics.getSize() < n || stimulusPosition < 0 || stimulusPosition >= n)
    {
        endStep (vexil::Step::dynamics);
        return 0.0f;
    }
    // The input is stored before the stimulus sample of the same index leaves, so the recording
    // lags the stimulus by at least the delay of the loop.
    simulatedDynamics[stimulusPosition] = x;
    const float s = dynamicsStimulus[stimulusPosition];
    ++stimulusPosition;
    publishProgress (double (stimulusPosition) / double (n) * 100.0);
    if (stimulusPosition == n)
    {
        // publishProgress may hold back the last value because its interval is not over, so 100 is
        // stored directly before the step ends.
        pendingProgress.store (100.0);
        endStep (vexil::Step::dynamics);
    }
    return vexil::stimulusGain * s;
}

float vexilprofilercore::demoRenderingSample (float y) noexcept
{
    const int n = demoStimulus.getSize();
    if (n <= 0 || simulatedDemo.getSize() < n || stimulusPosition < 0 || stimulusPosition >= n)
    {
        endStep (vexil::Step::demo);
        return 0.0f;
    }
    simulatedDemo[stimulusPosition] = y;
    const float s = demoStimulus[stimulusPosition];
    ++stimulusPosition;
    // This step covers the upper half of the scale: halfway, at 500 of 1000 samples, it reports
    // (0.5 + 1.0) * 50 = 75.
    publishProgress ((double (stimulusPosition) / double (n) + 1.0) * 50.0);
    if (stimulusPosition == n)
    {
        pendingProgress.store (100.0);
        endStep (vexil::Step::demo);
    }
    return vexil::stimulusGain * s;
}

float vexilprofilercore::clipPlaybackSample() noexcept
{
    const int n = playbackBuffer.getSize();
    // An empty buffer has n = 0, so position 0 already fails the test and the step ends at once.
    if (playbackPosition < 0 || playbackPosition >= n)
    {
        endStep (vexil::Step::playback);
        return 0.0f;
    }
    // Unlike the other steps, playback reports elapsed seconds and not a percentage: position
    // 96000 at 48000 Hz gives 2.0.
    publishProgress (rate() > 0.0 ? playbackPosition / rate() : 0.0);
    const float s = playbackBuffer[playbackPosition];
    // The last sample is read before the step ends, so it is still returned and heard.
    if (++playbackPosition >= n)
        endStep (vexil::Step::playback);
    return s;
}

// The relay --------------------------------------------------------------------------------

void vexilprofilercore::startRelay()
{
    // Without a message manager no timer could fire, so none is started. A relay that is already
    // running keeps its rhythm.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! relay->isTimerRunning())
        relay->startTimer (25);
}

void vexilprofilercore::stopRelay()
{
    relay->stopTimer();
    // What a cancelled step left behind is discarded, so the next start of the relay does not
    // report it.
    pendingStep.store (0);
    pendingProgress.store (-1.0);
}

bool vexilprofilercore::sendsToGui()
{
    auto* e = engine();
    return owner.attachedPanel != nullptr || (e != nullptr && e->getEditor() != nullptr);
}

void vexilprofilercore::post (vexil::Step step, const juce::String& value)
{
    const auto id = vexil::stepId (step);
    // With nobody to receive the message, the step id and value go straight to setParameter, which
    // lets the sequence advance without a panel.
    if (sendsToGui())
        owner.postGuiMessage (id, value);
    else
        setParameter (id, value);
}

void vexilprofilercore::deliverStepEvents()
{
    // The step the progress belongs to was set with the state: the last
    // value of a step that has just ended still reaches its dialog.
    const double percent = pendingProgress.exchange (-1.0);
    const auto step = static_cast<vexil::Step> (progressStep.load());
    if (percent >= 0.0 && step != vexil::Step::none)
        owner.updateProgress (vexil::stepId (step), percent, 1);

    // A step ended by a routine that a cancel overtook has nothing to say.
    const int ended = pendingStep.exchange (0);
    // Zero means no step has ended. The event has already been taken out, so one that fails these
    // tests is dropped and not tried again later.
    if (ended != 0 && isRunning() && getState() == vexil::stateStepDone)
        post (static_cast<vexil::Step> (ended), "Next");
}

// Dialogs ------------------------------------------------------------------------------------

void vexilprofilercore::dialogStep() const noexcept
{
    // Every question is asked before the engine is held.
    jassert (holdDepth == 0);
}

// Returns without waiting for the user; "then" receives the chosen files later, or during this
// call if the chooser answers at once.
void vexilprofilercore::askForFiles (const FileRequest& request, FilesAnswer then)
{
    dialogStep();
    qv::FileChooserRequest chooser;
    chooser.title = request.title;
    chooser.initialLocation = request.start;
    chooser.patterns = request.patterns;
    chooser.saveMode = request.save;
    chooser.warnAboutOverwriting = request.save;
    chooser.multipleSelection = request.multiple;
    // The chosen recording can be heard through the engine before it loads.
    chooser.withAuditionPreview = ! request.save;
    chooser.parent = editorComponent();
    chooser.auditionListener = engineListener();

    // The answer comes later on the message thread, when a preset load may
    // have taken the module away.
    const auto token = alive;
    // Numbers the requests. If request 1 answers at once and its handler makes request 2, askCount
    // is 2 by the time the first call resumes, so the first chooser is not stored over the second.
    const int ask = ++askCount;
    // The callback holds its own copy of the token, so the flag can still be read after the core
    // is gone. It must be tested before anything reached through "this".
    auto launched = qv::launchFileChooser (chooser, [this, token, then = std::move (then)] (const juce::Array<juce::File>& chosen) {
        if (token->load())
            then (chosen);
    });
    // A chooser that answered at once may have asked again, or its answer
    // may have removed the circuit.
    if (launched != nullptr && token->load() && ask == askCount)
        pendingChooser = std::move (launched);
}

bool vexilprofilercore::askQuestion (const juce::String& text, const juce::String& first, const juce::String& second)
{
    // The assertion behind this call works in debug builds only; callers must release the engine
    // before they ask.
    dialogStep();
    return askOkCancel (text, first, second, qv::productName());
}
