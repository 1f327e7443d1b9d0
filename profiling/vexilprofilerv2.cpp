/*
 * Learns a source and a target spectrum from the audio passing through and plays that audio
 * through a filter matching the one to the other. The mode steers everything: 0 records the
 * source, 2 the target, and 1 computes the match and plays; setMode changes it and has the sample
 * routines refreshed. The matcher's lock guards the profiles, and recording routines only try for
 * it. The playback routines read the player without that lock, so changes to the player are made
 * inside an editscope. Profiles can also come from files, and a match restored from a preset waits
 * in pendingResponse until updateModel installs it.
 */
#include "profiling/vexilprofilerv2.h"

#include "circuits/convolution/compositeconvolution.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"
#include "profiling/frequencymatcher.h"
#include "profiling/profileplayer.h"
#include "profiling/spectrumprofile.h"

#include <cmath>

namespace
{
// Passed to the matcher and to a player restored from a preset, so that both go by one name.
const char* const matcherName = "revexil_rack";
const char* const unknownRateText = "Unknown sample rate. Please make sure audio is running.";
// Two keys keep the folder for loading apart from the folder for saving.
const char* const importFolderKey = "revexil_userprofile_import_folder";
const char* const profileFolderKey = "revexil_userprofile_folder";
// The lowest finite float, held as a double. updateGain takes a level at or below it, minus
// infinity included, as silence.
constexpr double lowestFloat = -3.4028234663852886e38;

int integerOf (const juce::var& value) noexcept
{
    return qv::convolution::integerParameter (value);
}

// A knob value held to 0 .. 1; one that is not a number counts as 0.
float unitValue (const juce::var& value) noexcept
{
    const double v = static_cast<double> (value);
    // The test is negated because NaN fails every comparison and so ends up here with zero and the
    // negatives.
    if (! (v > 0.0))
        return 0.0f;
    return v < 1.0 ? float (v) : 1.0f;
}

// The editing protocol around a change of what the routines read: the busy
// counter first, then the processing lock (both re-entrant).
class editscope
{
public:
    editscope (jcModuleServices* module, juce::CriticalSection* audioLock)
        : busy (qv::convolution::editingEngineOf (module)), lock (audioLock)
    {
    }

private:
    // Keep these two in this order. Members are built from top to bottom and destroyed in reverse,
    // so the lock is released before the busy count drops.
    jScopedBusyCount busy;
    qv::ScopedOptionalLock lock;
};
} // namespace

// The source, target and transform curves are fetched independently of each other, so each has a
// version of its own.
template <typename T>
vexil_profiler_v2<T>::vexil_profiler_v2 (const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module),
      matcher (std::make_unique<frequencymatcher> (matcherName)),
      fetchedSourceVersion (nextGlobalSerial()),
      fetchedTargetVersion (nextGlobalSerial()),
      fetchedTransformVersion (nextGlobalSerial())
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
    // The panel's commands work before any audio runs.
    if (module != nullptr)
        module->setAlwaysApplyTransformations (true);
}

// The callbacks of both file dialogs capture this, and chooser holds the dialog that is open.
template <typename T>
vexil_profiler_v2<T>::~vexil_profiler_v2()
{
    // An open dialog goes first, so that its answer can never arrive.
    chooser.reset();
}

// The module starts in playback with a full, unsmoothed match at 0 dB. Commands and queries such
// as iLoadSource or iHasTransform are not declared here; setParameter and getStoredValue handle
// them by name.
template <typename T>
void vexil_profiler_v2<T>::declareParameters()
{
    this->addParameter ("iMode", 1, true);
    this->addParameter ("fSmoothingLin01", 0.0, false);
    this->addParameter ("fAmountLin01", 1.0, false);
    this->addParameter ("fGainWhenEnabledDb", 0.0, false);
}

// Parameters --------------------------------------------------------------------------

template <typename T>
bool vexil_profiler_v2<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // updateGain reads the parameter back and ignores value, so the new level must already be
    // stored when this is called. The base class is not reached for this name.
    if (name == "fGainWhenEnabledDb")
    {
        updateGain();
        return false;
    }
    if (name == "iForceQuorvaneMonoize")
        this->setGlobalSetting ("monoize", value);
    if (name == "iModeSource" || name == "iModeTarget")
    {
        const bool source = name == "iModeSource";
        // Any value but 1 means playback, so switching off either record switch ends whichever
        // recording is running.
        if (integerOf (value) != 1)
            setMode (1, false, false);
        else if (! isRateKnown())
        {
            // An analysis is opened for a given sample rate. Without one the mode goes back to 1
            // and the command ends before the base class sees it.
            setMode (1, false, false);
            showAlert (unknownRateText);
            return false;
        }
        else
        {
            // The name may come from the file of the previous target, so a new target recording
            // clears it.
            if (! source)
                setFriendlyName ({});
            setMode (source ? 0 : 2, false, false);
        }
    }
    // A match restored from a preset has no profiles to compute from: the
    // knobs then leave it as it is rather than deleting it.
    if ((name == "fSmoothingLin01" || name == "fAmountLin01") && mode.load() == 1 && matcher->hasSource()
        && matcher->hasTarget())
        setMode (1, true, true);
    if (name == "iMode")
        setMode (integerOf (value), false, false);
    // The switch goes on only if there is a response to play; otherwise it is off and the input
    // passes through unprocessed.
    if (name == "iIsTransformEnabled")
        transformEnabled.store (integerOf (value) == 1 && matcher->hasPlayerResponse());
    // Only the profile goes; the player is not touched here, unlike with iClearTransform.
    if (name == "iClearSource")
    {
        const juce::ScopedLock guard (matcher->getLock());
        matcher->setSource (nullptr);
    }
    if (name == "iClearTarget")
    {
        {
            const juce::ScopedLock guard (matcher->getLock());
            matcher->setTarget (nullptr);
        }
        // The name belongs to the target, so clearing the source leaves it in place.
        setFriendlyName ({});
    }
    if (name == "iClearTransform")
    {
        {
            // The processing routines read the player without the matcher's
            // lock: it goes only while they cannot run.
            const editscope edit (this->module, this->audioLock);
            {
                const juce::ScopedLock guard (matcher->getLock());
                matcher->setSource (nullptr);
            }
            {
                const juce::ScopedLock guard (matcher->getLock());
                matcher->setTarget (nullptr);
            }
            matcher->clearPlayer();
            // Switched off in the same scope that removes the player, so no routine finds the
            // switch on with nothing behind it.
            transformEnabled.store (false);
        }
        setFriendlyName ({});
    }
    if (name == "iLoadSource" || name == "iLoadTarget")
        loadProfile (name == "iLoadSource");
    if (name == "iSaveSource" || name == "iSaveTarget")
        saveProfile (name == "iSaveSource");
    // Commands carried out above also reach the base class under their own name, except where a
    // branch has returned.
    standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void vexil_profiler_v2<T>::setFriendlyName (const juce::String& name)
{
    this->setModuleProperty ("MODULE_FRIENDLY_NAME", name, true, true);
}

template <typename T>
void vexil_profiler_v2<T>::updateGain()
{
    const double db = static_cast<double> (this->getParameterValue ("fGainWhenEnabledDb"));
    // NaN fails this comparison and goes on to the check of the computed factor.
    if (db <= lowestFloat)
    {
        gain.store (T (0));
        return;
    }
    // The program's decibels: +6 dB is 2.00003. A value that is not a
    // number, or one too loud to represent, leaves the level alone.
    const double g = std::exp (db * 0.1155268022181146);
    // A level of 7000 dB overflows to infinity and gives 1, as NaN does; -6 dB gives about
    // 0.49999.
    gain.store (std::isfinite (g) ? T (g) : T (1));
}

// Enters a mode and does the work that goes with it. That work runs on a change of mode at a known
// rate, or whenever force is set; the mode, its parameter and the routines are updated in either
// case. keepTransform leaves the transform switch as it is.
template <typename T>
void vexil_profiler_v2<T>::setMode (int m, bool force, bool keepTransform)
{
    // A preset may carry any number here; one that names no mode would
    // leave the module without a routine.
    if (m != 0 && m != 2)
        m = 1;

    {
        // One scope spans the change in the matcher and the change of routine, so no sample is
        // processed between the two.
        const editscope edit (this->module, this->audioLock);
        const double rate = this->sampleRate;
        // force skips the test of the rate, so its caller has to make sure of it, as
        // takeProfileFile does.
        const bool fresh = (m != mode.load() && rate > 0.0) || force;
        if (fresh)
        {
            // Source and target are recorded with the same length and threshold, which keeps the
            // two spectra comparable.
            if (m == 0)
                matcher->startSourceAnalysis (rate, recordSeconds, chunkThresholdDb, {});
            else if (m == 2)
                matcher->startTargetAnalysis (rate, recordSeconds, chunkThresholdDb, {});
            else
            {
                juce::Component* parent = this->getEditorComponent();
                {
                    // The profiles are finished before the match, which is computed from them.
                    // Either may be null, for instance after iClearSource.
                    const juce::ScopedLock guard (matcher->getLock());
                    if (auto* source = matcher->getSource())
                        source->finishAnalysis (parent, 1.0, false);
                    if (auto* target = matcher->getTarget())
                        target->finishAnalysis (parent, 1.0, false);
                }
                const float smoothing = unitValue (this->getParameterValue ("fSmoothingLin01"));
                const float amount = unitValue (this->getParameterValue ("fAmountLin01"));
                matcher->computeMatch (amount, smoothing, rate, this->audioLock, nullptr, true, false);
                matcher->setEnabled (true);
                // After a recording or a loaded file the new match stays silent until
                // iIsTransformEnabled is set. The smoothing and amount knobs pass keepTransform,
                // so turning them does not switch off a match being heard.
                if (! keepTransform)
                    transformEnabled.store (false);
            }
        }

        // Stored before the refresh, because getKernel chooses the routine by this value.
        mode.store (m);
        // The corrected number is written back: a 7 from a preset is stored as 1.
        this->addParameter ("iMode", m, true);
        qv::convolution::refreshProcessFunctions (this->module, this);
    }
}

// Model ---------------------------------------------------------------------------------

template <typename T>
bool vexil_profiler_v2<T>::isAcceptableStoredRate (double rate) noexcept
{
    // Outside this range the rebuild for the running rate would resample
    // the response to nothing or to gigabytes.
    return rate >= 1000.0 && rate <= 768000.0;
}

// Installs the response left by setBinaryState or, if there is none, rebuilds the present player
// for the running rate.
template <typename T>
void vexil_profiler_v2<T>::updateModel()
{
    // The module's preparation holds both already; a direct caller must not
    // race the audio thread.
    const editscope edit (this->module, this->audioLock);
    updateGain();
    if (pendingResponse.getSize() == 0)
    {
        matcher->rebuildPlayer (this->sampleRate);
        return;
    }
    // The rate is tested first, so setPlayer is not called with an unusable one. A stored rate
    // that was not finite arrives here as 0 and fails this test.
    if (! isAcceptableStoredRate (pendingResponseRate)
        || ! matcher->setPlayer (pendingResponse, pendingResponseRate, true, "VexilProfiler_v2", matcherName))
        this->reportProblem ("stored response rate",
                             "The stored EQ match of this module names no usable sample rate and was not loaded.");
    // Dropped whether it was accepted or not: the next call takes the rebuild path, and a bad
    // response is reported once.
    pendingResponse.reset();
}

template <typename T>
void vexil_profiler_v2<T>::reset()
{
    const editscope edit (this->module, this->audioLock);
    updateGain();
    matcher->rebuildPlayer (this->sampleRate);
    matcher->setEnabled (true);
    // The stored switch, not the query's answer (which is the flag itself).
    const juce::var stored = this->getPropertyAtPath ("iIsTransformEnabled");
    // A switch that was not stored counts as off, and after the transformation only the value 1
    // counts as on.
    const bool wanted = ! stored.isVoid() && integerOf (this->applyTransformation ("iIsTransformEnabled", stored)) == 1;
    // Asked after the rebuild above, so the answer concerns the player that will really play.
    transformEnabled.store (wanted && matcher->hasPlayerResponse());
}

// A disabled matcher or a player without a response leaves nothing to store.
template <typename T>
bool vexil_profiler_v2<T>::hasBinaryState()
{
    return matcher->isEnabled() && matcher->hasPlayerResponse();
}

template <typename T>
void vexil_profiler_v2<T>::getBinaryState (juce::MemoryBlock& out)
{
    double rate = 0.0;
    {
        const juce::ScopedLock guard (matcher->getLock());
        profileplayer* player = matcher->getPlayer();
        // With no match to play the block comes back empty, and StoredIRSR keeps its earlier
        // value.
        if (! matcher->isEnabled() || player == nullptr || ! player->getConvolver().isLoaded())
        {
            out.reset();
            return;
        }
        // The response of the higher rate: a preset saved at 44.1 kHz after a
        // match at 96 kHz keeps the detail of the match.
        const bool kept = player->getKeptRate() > player->getSampleRate();
        const jbuffer<float>& response = kept ? player->getKeptImpulseResponse() : player->getImpulseResponse();
        // The state is the bare samples, 4 bytes each, so 2048 samples make 8192 bytes. The rate
        // is not among them and has to travel separately as StoredIRSR.
        out.setSize (size_t (response.getSize()) * sizeof (float));
        if (response.getSize() > 0)
            out.copyFrom (response.getData(), 0, out.getSize());
        // The higher rate is the one that belongs to the response chosen above: with 96000 kept
        // and 44100 running, the kept response is stored with 96000.
        rate = std::max (player->getSampleRate(), player->getKeptRate());
    }
    this->addParameter ("StoredIRSR", rate, true);
}

template <typename T>
void vexil_profiler_v2<T>::setBinaryState (const juce::MemoryBlock& state)
{
    // An earlier pending response goes first, so an empty or damaged state leaves nothing behind
    // for updateModel to install.
    pendingResponse.reset();
    pendingResponseRate = 0.0;
    if (state.getSize() == 0)
        return;
    if (! frequencymatcher::isUsableStoredResponse (state))
    {
        // The player playing now stays: a damaged preset changes nothing.
        this->reportProblem ("stored response",
                             "The stored EQ match of this module is damaged and was not loaded.");
        return;
    }
    // The bytes only wait here; updateModel turns them into a player once it holds the editing
    // scope.
    pendingResponse = state;
    const double rate = static_cast<double> (this->getPropertyAtPath ("StoredIRSR"));
    pendingResponseRate = std::isfinite (rate) ? rate : 0.0;
}

// Routines ------------------------------------------------------------------------------

template <typename T>
template <typename vexil_profiler_v2<T>::Routine routine>
void vexil_profiler_v2<T>::thunk (void* object)
{
    (static_cast<vexil_profiler_v2*> (object)->*routine)();
}

// Pairs this object with a plain function for the present mode and channel layout. The routines do
// not test the mode themselves, so an entry fetched before a change of mode goes on doing the old
// job; setMode therefore refreshes them.
template <typename T>
qv::SampleEntry vexil_profiler_v2<T>::getKernel (bool mono)
{
    void* object = this;
    switch (mode.load())
    {
        case 0:
            return mono ? qv::SampleEntry { object, &thunk<&vexil_profiler_v2::recordSourceMono> }
                        : qv::SampleEntry { object, &thunk<&vexil_profiler_v2::recordSourceStereo> };
        case 2:
            return mono ? qv::SampleEntry { object, &thunk<&vexil_profiler_v2::recordTargetMono> }
                        : qv::SampleEntry { object, &thunk<&vexil_profiler_v2::recordTargetStereo> };
        // Mode 1 lands here, and the default makes sure that a routine is returned for any value.
        default:
            return mono ? qv::SampleEntry { object, &thunk<&vexil_profiler_v2::processMono> }
                        : qv::SampleEntry { object, &thunk<&vexil_profiler_v2::processStereo> };
    }
}

template <typename T>
void vexil_profiler_v2<T>::processMono()
{
    T y = T (this->inputs[0].value[0]);
    // The gain belongs to the transform: with the switch off, the sample leaves at the level it
    // came in.
    if (transformEnabled.load (std::memory_order_relaxed))
    {
        if (profileplayer* player = matcher->getPlayer())
            y = T (player->getConvolver().processSample (float (y), 0));
        y *= gain.load (std::memory_order_relaxed);
    }
    // Mono fills both sides of the output, so a reader of either one gets the signal.
    this->outputs[0].value[0] = float (y);
    this->outputs[0].value[1] = float (y);
}

template <typename T>
void vexil_profiler_v2<T>::processStereo()
{
    T l = T (this->inputs[0].value[0]);
    T r = T (this->inputs[0].value[1]);
    if (transformEnabled.load (std::memory_order_relaxed))
    {
        if (profileplayer* player = matcher->getPlayer())
        {
            // Each side has its own convolver channel, which keeps the histories of left and right
            // apart.
            l = T (player->getConvolver().processSample (float (l), 0));
            r = T (player->getConvolver().processSample (float (r), 1));
        }
        // The gain is read once, so both sides get the same factor even if updateGain stores a new
        // one meanwhile.
        const T g = gain.load (std::memory_order_relaxed);
        l *= g;
        r *= g;
    }
    this->outputs[0].value[0] = float (l);
    this->outputs[0].value[1] = float (r);
}

template <typename T>
void vexil_profiler_v2<T>::recordInto (bool source, float x) noexcept
{
    // The message thread holds the lock while it replaces, finishes or reads
    // a profile: this sample is skipped rather than waited for.
    const juce::ScopedTryLock guard (matcher->getLock());
    if (! guard.isLocked())
        return;
    // The profile is null after a clear, and the sample is then dropped.
    if (spectrumprofile* profile = source ? matcher->getSource() : matcher->getTarget())
        profile->addSample (x);
}

// Recording passes the input on unchanged, without match or gain, so the player hears the plain
// signal while it is being measured.
template <typename T>
void vexil_profiler_v2<T>::recordSourceMono()
{
    const float x = this->inputs[0].value[0];
    recordInto (true, x);
    this->outputs[0].value[0] = x;
    this->outputs[0].value[1] = x;
}

template <typename T>
void vexil_profiler_v2<T>::recordSourceStereo()
{
    const float l = this->inputs[0].value[0];
    const float r = this->inputs[0].value[1];
    // A profile takes one value per sample, so the sides are averaged: 0.5 and 0.3 are recorded as
    // 0.4, and equal values of opposite sign cancel to 0.
    recordInto (true, float ((T (l) + T (r)) * T (0.5)));
    this->outputs[0].value[0] = l;
    this->outputs[0].value[1] = r;
}

template <typename T>
void vexil_profiler_v2<T>::recordTargetMono()
{
    const float x = this->inputs[0].value[0];
    recordInto (false, x);
    this->outputs[0].value[0] = x;
    this->outputs[0].value[1] = x;
}

template <typename T>
void vexil_profiler_v2<T>::recordTargetStereo()
{
    const float l = this->inputs[0].value[0];
    const float r = this->inputs[0].value[1];
    // The same average as for the source, so both profiles treat a stereo signal alike.
    recordInto (false, float ((T (l) + T (r)) * T (0.5)));
    this->outputs[0].value[0] = l;
    this->outputs[0].value[1] = r;
}

// Queries -------------------------------------------------------------------------------

template <typename T>
juce::var vexil_profiler_v2<T>::getStoredValue (const juce::String& path)
{
    // The mode is read once, so the branches below work from one value even if it changes during
    // the query.
    const int m = mode.load();
    if (path == "iForceQuorvaneMonoize")
        return this->getGlobalSetting ("monoize");
    if (path == "iModeSource")
        return m == 0 ? 1 : 0;
    if (path == "iModeTarget")
        return m == 2 ? 1 : 0;
    if (path == "iHasBothProfiles")
        return matcher->isSourceReady() && matcher->isTargetReady() ? 1 : 0;
    if (path == "iIsTransformEnabled")
        return transformEnabled.load() ? 1 : 0;
    if (path == "iHasSourceProfile")
        return matcher->isSourceReady() ? 1 : 0;
    if (path == "iHasTargetProfile")
        return matcher->isTargetReady() ? 1 : 0;
    if (path == "iHasTransform")
        return matcher->hasPlayerResponse() ? 1 : 0;
    if (path == "iProfilingVolumeRejected")
    {
        // 1 means that the recording is still waiting, 0 that it is not, and 2 that nothing is
        // being recorded.
        if (m == 0)
            return matcher->isSourceWaiting() ? 1 : 0;
        if (m == 2)
            return matcher->isTargetWaiting() ? 1 : 0;
        return 2;
    }
    if (path == "isProfilingMode")
        return m == 0 || m == 2 ? 1 : 0;
    if (path == "fProfilingProgress")
    {
        // This query does more than report: it is also what moves a completed recording on to mode
        // 1 and so to its match. If nobody asks for the progress, the module stays in its
        // recording mode until a command changes it.
        if (m == 1)
            return 0.0;
        if (m != 0 && m != 2)
            return {};
        double progress = 0.0;
        bool complete = false;
        {
            // The lock ends with this block, before setMode is called. setMode takes the
            // processing lock first and the matcher's second; taking them the other way round
            // could leave two threads waiting for each other.
            const juce::ScopedLock guard (matcher->getLock());
            progress = m == 0 ? matcher->getAnalysisProgress() : matcher->getTargetAnalysisProgress();
            const spectrumprofile* profile = m == 0 ? matcher->getSource() : matcher->getTarget();
            complete = profile != nullptr && profile->getAnalysisState() == 0;
        }
        // The progress stops at 1, so a recording ends when its profile
        // holds every chunk it wants.
        if (progress >= 1.1 || complete)
            setMode (1, false, false);
        // The cap holds the answer at 1, so 1.05 is reported as 1.
        return std::min (progress, 1.0);
    }
    if (path == "FETCH_SOURCE")
        return fetchProfile (true);
    if (path == "FETCH_TARGET")
        return fetchProfile (false);
    if (path == "FETCH_TRANSFORM")
        return fetchTransform();
    return this->getPropertyAtPath (path);
}

namespace
{
// The decibel curve as float32 binary data; values measured at another rate
// than the circuit's read as a flat 0 dB line.
juce::var curveAnswer (double curveRate, double circuitRate, juce::MemoryBlock& values)
{
    if (curveRate != 0.0)
    {
        // A known rate without values gives a void answer, which a caller can tell from the empty
        // binary block that fetchProfile returns when there is no profile.
        if (values.getSize() == 0)
            return {};
        // Zero bytes read as the float 0.0, so the curve keeps its number of points and only its
        // values change.
        if (curveRate != circuitRate)
            values.fillWith (0);
    }
    return juce::var (std::move (values));
}
} // namespace

template <typename T>
juce::var vexil_profiler_v2<T>::fetchProfile (bool source)
{
    juce::MemoryBlock values;
    double rate = 0.0;
    {
        // The lock covers the pointer and the copying of the values, so the profile cannot be
        // replaced in between; the answer is built from the copy.
        const juce::ScopedLock guard (matcher->getLock());
        spectrumprofile* profile = source ? matcher->getSource() : matcher->getTarget();
        if (profile == nullptr)
            return juce::var (juce::MemoryBlock());
        rate = profile->getSpectrumDb (values, source ? fetchedSourceVersion : fetchedTargetVersion);
    }
    return curveAnswer (rate, this->sampleRate, values);
}

template <typename T>
juce::var vexil_profiler_v2<T>::fetchTransform()
{
    juce::MemoryBlock values;
    const double rate = matcher->getPlayerSpectrumDb (values, fetchedTransformVersion);
    return curveAnswer (rate, this->sampleRate, values);
}

// Profile files -------------------------------------------------------------------------

template <typename T>
juce::File vexil_profiler_v2<T>::documentsFolderSetting (const char* key)
{
    // A desktop without a documents folder starts in the home folder.
    juce::File documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (! documents.isDirectory())
        documents = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const juce::String stored = readSharedSetting (key, documents.getFullPathName());
    // Tested before the File is made, since juce::File expects an absolute path. A stored folder
    // that no longer exists gives way to the documents folder too.
    if (! juce::File::isAbsolutePath (stored))
        return documents;
    const juce::File folder (stored);
    return folder.isDirectory() ? folder : documents;
}

template <typename T>
void vexil_profiler_v2<T>::loadProfile (bool isSource)
{
    if (! isRateKnown())
    {
        showAlert (unknownRateText);
        return;
    }

    qv::FileChooserRequest request;
    request.title = "Load a pre-recorded Vexil profile, or an audio file (*.wav *.ogg *.opus)...";
    request.initialLocation = documentsFolderSetting (importFolderKey);
    request.patterns = "*.wav;*.ogg;*.opus;*.vexilprofile";
    request.withAuditionPreview = true;
    request.parent = this->getEditorComponent();
    // This is null when the engine is not a genericlistener.
    request.auditionListener = dynamic_cast<genericlistener*> (this->getEngine());
    // getFirst on an empty array gives a default File, which takeProfileFile turns away, so a
    // cancelled dialog needs no test here. Assigning to chooser also replaces an earlier dialog.
    chooser = qv::launchFileChooser (request, [this, isSource] (const juce::Array<juce::File>& chosen) {
        takeProfileFile (isSource, chosen.getFirst());
    });
}

template <typename T>
void vexil_profiler_v2<T>::takeProfileFile (bool isSource, const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return;
    writeSharedSetting (importFolderKey, file.getParentDirectory().getFullPathName());
    // Asked again, because the rate may have changed while the dialog was open.
    if (! isRateKnown())
    {
        showAlert (unknownRateText);
        return;
    }

    {
        // Reading the file takes the matcher's lock only: a recording routine
        // skips its samples meanwhile, and the engine plays on. A file that
        // cannot be read is reported here, where the player chose it.
        const juce::ScopedLock guard (matcher->getLock());
        const double rate = this->sampleRate;
        if (isSource)
            matcher->setSourceProfile (rate, file.getFullPathName(), {});
        else
            matcher->setTargetProfile (rate, file.getFullPathName(), {});
        if (spectrumprofile* profile = isSource ? matcher->getSource() : matcher->getTarget())
            profile->finishAnalysis (this->getEditorComponent(), 1.0, true);
    }
    // Only a target names the module: amp.wav gives the name amp.
    if (! isSource)
        setFriendlyName (file.getFileNameWithoutExtension());
    // Forced, because the module may already be in mode 1, and a plain call would then skip
    // computing the match. It comes after the block above, so the matcher's lock is not held when
    // setMode takes the processing lock.
    setMode (1, true, false);
}

template <typename T>
void vexil_profiler_v2<T>::saveProfile (bool isSource)
{
    // A profile still being recorded cannot be saved, so the command ends here without opening a
    // dialog.
    if (! (isSource ? matcher->isSourceReady() : matcher->isTargetReady()))
        return;

    qv::FileChooserRequest request;
    request.title = "Save PROFILE...";
    request.initialLocation = documentsFolderSetting (profileFolderKey);
    request.patterns = "*.vexilprofile";
    request.saveMode = true;
    request.warnAboutOverwriting = true;
    request.parent = this->getEditorComponent();
    chooser = qv::launchFileChooser (request, [this, isSource] (const juce::Array<juce::File>& chosen) {
        writeProfileFile (isSource, chosen.getFirst());
    });
}

template <typename T>
void vexil_profiler_v2<T>::writeProfileFile (bool isSource, const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    // An extension already present is replaced, so amp.wav becomes amp.vexilprofile, a name the
    // chooser has not asked about.
    const juce::File file = chosen.withFileExtension ("vexilprofile");
    writeSharedSetting (profileFolderKey, chosen.getParentDirectory().getFullPathName());

    // The chooser asked about the name it showed; a file that the extension
    // leads to is asked about here, before any lock is taken.
    if (file != chosen && file.existsAsFile()
        && ! frequencymatcher::confirmProfileOverwrite (file.getFileNameWithoutExtension()))
        return;

    // Kept outside the block so that the alert opens after the lock is released; while it is held,
    // a recording routine loses its samples.
    bool saved = false;
    {
        const juce::ScopedLock guard (matcher->getLock());
        spectrumprofile* profile = isSource ? matcher->getSource() : matcher->getTarget();
        // Cleared or recorded anew while the dialog was open: nothing to save.
        if (profile == nullptr || ! profile->isFinished())
            return;
        saved = matcher->saveProfileFile (profile, {}, file.getFullPathName(), false);
    }
    if (! saved)
        showAlert ("Could not save the Vexil profile " + file.getFullPathName()
                   + "\n\nPlease check file permissions or path.");
}

// The member templates are defined in this source file, so other sources can link only the types
// instantiated here.
template class vexil_profiler_v2<float>;
template class vexil_profiler_v2<double>;
