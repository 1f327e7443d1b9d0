#include "engine/engine.h"

#include "circuits/framework/showalert.h"
#include "circuits/framework/genericlistener.h"
#include "profiling/frequencymatcher.h"
#include "engine/presetstream.h"
#include "profiling/profileplayer.h"
#include "engine/editorhooks.h"
#include "profiling/spectrumprofile.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstring>
#include <limits>

// Locks. Whatever changes a matcher's player (a match, a rebuild, a clear, a
// preset's record) runs under the busy counter, mostly with the processing
// lock as well, so the audio thread is never inside a stage meanwhile. The
// processing lock is always taken before a matcher's lock, never after it:
// that is why the matches computed here pass no lock of their own to the
// matcher (the caller holds the processing lock already, or the busy counter
// keeps the audio thread out).

namespace
{
constexpr double kRunSeconds = 10.0;
constexpr double kRunQuietThresholdDb = -36.0;
// Rates a profile record may name: what a device can run at, with room.
constexpr double kHighestRecordRate = 1.0e7;


bool playerLoaded (frequencymatcher& m) noexcept
{
    // The audio thread reads the player without the matcher's lock: players
    // are only replaced while no block runs (see above).
    if (! m.isEnabled())
        return false;
    auto* player = m.getPlayer();
    return player != nullptr && player->getConvolver().isLoaded();
}

float toFloatValue (const juce::var& v)
{
    const double d = static_cast<double> (v);
    if (! std::isfinite (d))
        return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float> (juce::jlimit (double (std::numeric_limits<float>::lowest()),
                                             double (std::numeric_limits<float>::max()), d));
}

} // namespace

// Stages --------------------------------------------------------------------------------

bool jcEngine::isOutputProfileOn() noexcept
{
    return outputProfiling.load (std::memory_order_acquire) || playerLoaded (*outputMatcher);
}

void jcEngine::processInputProfile (float* left, float* right, int frames, int channels) noexcept
{
    if (left == nullptr || frames <= 0 || channels < 1)
        return;
    float* r = channels >= 2 ? right : nullptr;
    const int used = r != nullptr ? 2 : 1;

    if (inputProfiling.load (std::memory_order_acquire))
    {
        inputMatcher->feedAnalysis (left, r, frames, used);
        return;
    }

    if (pickupFactor != 1.0f)
    {
        for (int i = 0; i < frames; ++i)
            left[i] *= pickupFactor;
        if (r != nullptr)
            for (int i = 0; i < frames; ++i)
                r[i] *= pickupFactor;
    }

    if (playerLoaded (*inputMatcher))
    {
        inputMatcher->processPlayer (left, r, frames, used);
        profileFilters.processInput (left, r, frames, used);
    }
}

void jcEngine::processOutputProfile (float* left, float* right, int frames, int channels) noexcept
{
    if (left == nullptr || frames <= 0 || channels < 1)
        return;
    float* r = channels >= 2 ? right : nullptr;
    const int used = r != nullptr ? 2 : 1;

    if (outputProfiling.load (std::memory_order_acquire))
    {
        outputMatcher->feedAnalysis (left, r, frames, used);
        return;
    }

    if (playerLoaded (*outputMatcher))
    {
        outputMatcher->processPlayer (left, r, frames, used);
        profileFilters.processOutput (left, r, frames, used);
    }
}

// Ending a run ----------------------------------------------------------------------------

// Both ends clear the run's profiling flag even when no follow-up was asked
// for: a dialog closed by the player ends its run whatever the follow-up
// flag, so the stage never keeps collecting with nobody waiting for it.

void jcEngine::finishInputProfiling (bool showFollowUp)
{
    inputProfiling.store (false);
    if (! describeWhenDone.exchange (false))
        return;
    // A run the player cancelled has nothing to save.
    if (showFollowUp)
        openProfileQuestion (false);
}

void jcEngine::openProfileQuestion (bool applyToPreset)
{
    // Over the editor, on the message thread: a preset may be composed by a
    // program change on the parameter thread. Never waited for, so no engine
    // lock is held while the player thinks.
    auto open = [this, applyToPreset] (juce::Component* parent) {
        const auto& factory = qv::getEditorViewFactory();
        auto* hooks = getEditorHooks();
        const auto& opener = applyToPreset ? factory.openInputProfileQuestion : factory.openProfileDescriptionEntry;
        if (parent != nullptr && hooks != nullptr && opener)
            opener (parent, hooks->getEditorListener(), &getResourceArchive());
    };
    if (onTheMessageThread())
    {
        open (getEditorComponent());
        return;
    }
    if (editorAttached.load())
    {
        juce::Component::SafePointer<juce::Component> parent (editorHolder.getComponent());
        juce::MessageManager::callAsync ([parent, open] {
            // The editor lives inside its engine's life, so an editor still
            // there means the engine is too.
            if (parent != nullptr)
                open (parent.getComponent());
        });
    }
}

void jcEngine::finishOutputProfiling (bool showFollowUp)
{
    outputProfiling.store (false);
    if (! offerBrowserWhenDone.exchange (false))
        return;
    if (! showFollowUp)
        return;
    if (auto* editor = getEditorHooks())
        editor->getEditorListener().say ("vexil_output_open_browser", {}, {}, {});
}

// Settings ---------------------------------------------------------------------------------

void jcEngine::setProfileBand (int band, float value)
{
    // A value that is no number keeps the band as it was (it is stored in
    // the tree all the same, like every setting).
    if (band < 0 || band >= profilebandfilters::bandCount || ! std::isfinite (value))
        return;
    const juce::ScopedLock lock (processingLock);
    profileBands[band] = value;
    profileFilters.setBand (band, value);
}

juce::var jcEngine::readProfilingProgress (bool input)
{
    const float rate = getSampleRate();
    if (! (rate > 0.0f))
        return 1.0;
    auto& matcher = input ? *inputMatcher : *outputMatcher;
    const double t = matcher.getAnalysisProgress();
    if (! (t >= 1.0))
        return t;

    // The run is complete: the first poll that sees it computes the match
    // and ends the run; later polls (the dialog reads on until it closes)
    // only answer that it is done, rather than computing it again and
    // silencing the audio every time.
    auto& flag = input ? inputProfiling : outputProfiling;
    if (! flag.load())
        return 2.0;
    auto* parent = getEditorComponent();
    const jScopedBusyCount busy (this);
    const juce::ScopedLock lock (processingLock);
    if (flag.load())
    {
        matcher.computeMatch (profileAmount[input ? 1 : 0], 0.0f, rate, nullptr, parent, true, true);
        matcher.setEnabled (true);
        flag.store (false);
    }
    return 2.0;
}

void jcEngine::startProfilingRun (bool input)
{
    const float rate = getSampleRate();
    auto& flag = input ? inputProfiling : outputProfiling;
    {
        const jScopedBusyCount busy (this);
        const juce::ScopedLock lock (processingLock);
        if (! (rate > 0.0f))
        {
            flag.store (false);
            return;
        }
        (input ? *inputMatcher : *outputMatcher).startSourceAnalysis (rate, kRunSeconds, kRunQuietThresholdDb, {});
        flag.store (true);
        if (! input)
            offerBrowserWhenDone.store (true);
    }

    // The dialog polls the run and ends it; it lives on the message thread.
    const juce::String title = input ? "Profiling sound of guitar..." : "Profiling sound of preset...";
    const juce::String cancelName = input ? "pickupprofilecancel" : "profilecancel";
    const juce::String valueName = input ? "pickupprofileprogress" : "profileprogress";
    if (onTheMessageThread())
    {
        const auto& factory = qv::getEditorViewFactory();
        if (auto* parent = getEditorComponent(); parent != nullptr && factory.openProfilingProgress)
            factory.openProfilingProgress (parent, *this, title, cancelName, valueName, input);
        return;
    }
    if (editorAttached.load())
    {
        juce::Component::SafePointer<juce::Component> parent (editorHolder.getComponent());
        juce::MessageManager::callAsync ([this, parent, title, cancelName, valueName, input] {
            // The editor lives inside its engine's life, so an editor still
            // there means the engine is too.
            const auto& factory = qv::getEditorViewFactory();
            if (parent != nullptr && getEditorHooks() != nullptr && factory.openProfilingProgress)
                factory.openProfilingProgress (parent.getComponent(), *this, title, cancelName, valueName, input);
        });
    }
}

bool jcEngine::deleteUserProfile (const juce::String& name)
{
    // The file the profile was saved as, and only one directly inside the
    // profile folder.
    const auto file = inputMatcher->profileFileFor (name);
    return file != juce::File() && file.existsAsFile() && file.deleteFile();
}

juce::var jcEngine::readProfilingSetting (const juce::String& name, bool& handled)
{
    handled = true;
    const bool input = name.startsWith ("pickup");

    if (name == "profileenable" || name == "pickupprofileenable")
        return (input ? inputMatcher : outputMatcher)->isPlayerActive();
    if (name == "profilenow" || name == "profilenowquick" || name == "pickupprofilenow"
        || name == "pickupprofilenowquick")
        return 0;
    if (name == "profilenowquickenabled" || name == "pickupprofilenowquickenabled")
        return (input ? inputMatcher : outputMatcher)->hasSource();
    if (name == "profilehasloadedprofiles" || name == "pickupprofilehasloadedprofiles")
    {
        auto& m = input ? *inputMatcher : *outputMatcher;
        const juce::ScopedLock lock (m.getLock());
        return m.hasTarget() && m.hasSource();
    }
    if (name == "profileamount" || name == "pickupprofileamount")
    {
        const juce::ScopedLock lock (processingLock);
        return profileAmount[input ? 1 : 0];
    }
    if (name == "profileprogress" || name == "pickupprofileprogress")
        return readProfilingProgress (input);
    if (name == "profileprogress_status" || name == "pickupprofileprogress_status")
    {
        // 0: the run has all it needs (or there is none), 1: the input is too
        // quiet to be kept, 2: collecting.
        auto& m = input ? *inputMatcher : *outputMatcher;
        const juce::ScopedLock lock (m.getLock());
        const auto* source = m.getSource();
        if (source == nullptr || source->isFinished() || ! (source->getDuration() > 0.0) || source->getChunkSize() <= 0)
            return 0;
        const double wanted = source->getDuration() * source->getSampleRate() / source->getChunkSize();
        if (static_cast<double> (source->getKeptChunkCount()) > wanted)
            return 0;
        return source->isQuiet() ? 1 : 2;
    }
    if (name == "profilefilename" || name == "pickupprofilefilename")
        return (input ? inputMatcher : outputMatcher)->getProfileFileName();
    if (name == "user_profile_description_recent")
    {
        const juce::ScopedLock lock (settingsLock);
        return recentUserProfileDescription;
    }

    handled = false;
    return {};
}

bool jcEngine::dispatchProfilingSetting (const juce::String& name, const juce::var& value, bool& handled,
                                         bool& isCommand)
{
    handled = true;
    isCommand = false;
    const bool input = name.startsWith ("pickup");
    auto& matcher = input ? *inputMatcher : *outputMatcher;

    if (name == "profileenable" || name == "pickupprofileenable")
    {
        // A change resets the player's convolver, which the audio thread runs.
        const juce::ScopedLock lock (processingLock);
        matcher.setEnabled (static_cast<double> (value) == 1.0);
        return true;
    }

    isCommand = true;
    const float rate = getSampleRate();

    if (name == "profileamount" || name == "pickupprofileamount")
    {
        const float amount = toFloatValue (value);
        if (! std::isfinite (amount))
            return true;
        // The match replaces the player and installs its response: no block
        // may run meanwhile.
        auto* parent = getEditorComponent();
        const jScopedBusyCount busy (this);
        const juce::ScopedLock lock (processingLock);
        profileAmount[input ? 1 : 0] = amount;
        // Only spectra can be matched again; a player restored from a preset
        // has none and stays as it is.
        if (rate > 0.0f && matcher.hasSource())
            matcher.computeMatch (amount, 0.0f, rate, nullptr, parent, true, true);
        return true;
    }
    if (name == "profilenow" || name == "pickupprofilenow")
    {
        if (input)
            describeWhenDone.store (static_cast<double> (value) == 1.0);
        startProfilingRun (input);
        return true;
    }
    if (name == "profilenowquick" || name == "pickupprofilenowquick")
    {
        auto* parent = getEditorComponent();
        const jScopedBusyCount busy (this);
        const juce::ScopedLock lock (processingLock);
        if (rate > 0.0f && matcher.hasSource())
        {
            (input ? inputProfiling : outputProfiling).store (false);
            matcher.computeMatch (profileAmount[input ? 1 : 0], 0.0f, rate, nullptr, parent, true, true);
            matcher.setEnabled (true);
            if (input)
                describeWhenDone.store (false);
        }
        return true;
    }
    if (name == "deactivate_vexil")
    {
        auto& m = static_cast<int> (value) != 0 ? *outputMatcher : *inputMatcher;
        const jScopedBusyCount busy (this);
        const juce::ScopedLock lock (processingLock);
        m.setEnabled (false);
        m.clearPlayer();
        m.clearTarget();
        return true;
    }
    if (name == "profilefilename" || name == "pickupprofilefilename")
    {
        matcher.setTargetProfile (rate, value.toString(), {});
        return true;
    }
    if (name == "user_profile_dropdown_save")
    {
        const auto text = value.toString();
        const auto profileName = text.upToFirstOccurrenceOf ("|", false, false);
        const auto description = text.fromFirstOccurrenceOf ("|", false, false);
        // The question is asked before the engine goes busy, so the rig
        // keeps playing while it is open.
        if (inputMatcher->profileFileFor (profileName).existsAsFile()
            && ! frequencymatcher::confirmProfileOverwrite (profileName))
            return true;
        const jScopedBusyCount busy (this);
        bool saved;
        {
            const juce::ScopedLock lock (inputMatcher->getLock());
            saved = inputMatcher->saveProfileFile (inputMatcher->getSource(), profileName, {}, false);
        }
        if (saved)
        {
            const juce::ScopedLock lock (settingsLock);
            recentUserProfileDescription = description;
        }
        return true;
    }
    if (name == "user_profile_dropdown_load")
    {
        const auto profileName = value.toString();
        if (! frequencymatcher::isAcceptableProfileName (profileName))
            return true;
        auto* parent = getEditorComponent();
        const jScopedBusyCount busy (this);
        // A profile that cannot be read (the matcher has said so) leaves the
        // current source and its player as they are.
        auto profile = inputMatcher->loadProfileByName (profileName, parent);
        if (profile == nullptr)
            return true;
        const juce::ScopedLock lock (processingLock);
        inputMatcher->setSource (std::move (profile));
        if (rate > 0.0f)
            inputMatcher->computeMatch (profileAmount[1], 0.0f, rate, nullptr, parent, true, true);
        return true;
    }
    if (name == "user_profile_dropdown_delete")
    {
        const jScopedBusyCount busy (this);
        return deleteUserProfile (value.toString());
    }

    handled = false;
    isCommand = false;
    return true;
}

// Preset records ------------------------------------------------------------------------

juce::MemoryBlock jcEngine::makeProfileRecord (bool input)
{
    auto& m = input ? *inputMatcher : *outputMatcher;
    juce::ValueTree tree (input ? "pickupprofiler" : "profiler");
    juce::MemoryBlock extra;
    {
        const juce::ScopedLock lock (m.getLock());
        auto* player = m.getPlayer();
        if (! m.isPlayerActive() || player == nullptr)
            return {};
        // A player built for a lower rate than its response came at keeps the
        // original: the preset gets that one, so no resampling is lost.
        const bool useKept = player->getKeptRate() > player->getSampleRate()
                             && player->getKeptImpulseResponse().getSize() > 0;
        const auto& ir = useKept ? player->getKeptImpulseResponse() : player->getImpulseResponse();
        const double sr = useKept ? player->getKeptRate() : player->getSampleRate();
        extra.setSize (static_cast<size_t> (ir.getSize()) * sizeof (float));
        auto* bytes = static_cast<char*> (extra.getData());
        for (int i = 0; i < ir.getSize(); ++i)
        {
            juce::uint32 word;
            std::memcpy (&word, ir.getData() + i, sizeof word);
            word = juce::ByteOrder::swapIfBigEndian (word);
            std::memcpy (bytes + 4 * i, &word, sizeof word);
        }
        tree.setProperty (input ? "pickupprofileenable" : "profileenable", true, nullptr);
        tree.setProperty ("sr", sr, nullptr);
        tree.setProperty ("source", player->getTargetFileName(), nullptr);
    }
    juce::MemoryBlock record;
    {
        juce::MemoryOutputStream out (record, false);
        if (! qv::writePresetRecord (out, tree, extra, input ? qv::kInputProfileRecordUuid : qv::kOutputProfileRecordUuid))
            return {};
        out.flush();
    }
    return record;
}

void jcEngine::composeProfileRecord (bool input, const juce::ValueTree& tree, const juce::MemoryBlock& extra,
                                     bool setIdentity)
{
    // A record of another writer that holds no usable player is left out;
    // the rest of the preset loads.
    const int count = static_cast<int> (extra.getSize() / sizeof (float));
    if (! tree.isValid() || count <= 0)
        return;
    const double sr = static_cast<double> (tree.getProperty ("sr", 0.0));
    if (! std::isfinite (sr) || sr <= 0.0 || sr > kHighestRecordRate)
        return;
    const auto source = tree.getProperty ("source", juce::String()).toString();
    const bool enabled = static_cast<bool> (tree.getProperty (input ? "pickupprofileenable" : "profileenable", false));

    juce::MemoryBlock samples (static_cast<size_t> (count) * sizeof (float));
    {
        const auto* bytes = static_cast<const char*> (extra.getData());
        auto* out = static_cast<float*> (samples.getData());
        for (int i = 0; i < count; ++i)
        {
            const juce::uint32 word = juce::ByteOrder::littleEndianInt (bytes + 4 * i);
            float f;
            std::memcpy (&f, &word, sizeof f);
            out[i] = std::isfinite (f) ? f : 0.0f;
        }
    }

    auto& m = input ? *inputMatcher : *outputMatcher;
    const juce::String matcherName = input ? "input_options" : "output_options";
    const float rate = getSampleRate();
    {
        const juce::ScopedLock lock (m.getLock());
        m.setName (matcherName);
        m.setPlayer (std::make_unique<profileplayer> (sr, samples, source, matcherName));
        m.setEnabled (enabled);
        // Installed for the engine's rate whenever it has one, streaming or
        // not, so that a preset loaded while no device runs still holds its
        // profile when it is saved again.
        if (rate > 0.0f)
            m.rebuildPlayer (rate);
    }

    if (! input || ! setIdentity)
        return;
    if (static_cast<int> (getGlobalSetting ("reset_input_vexil_on_reload")) != 1 || getEditorHooks() == nullptr)
        return;
    // The preset's own profile stays in use unless the player picks one of
    // theirs in the question.
    if (m.profileFileExists (source))
        openProfileQuestion (true);
    else
        showNotification ("This preset requires your instrument to use Input Vexil profile:\n" + qv::shownOnOneLine (source)
                              + "\nbut it couldn't be found.\nThe original authors guitar profile will be used instead.",
                          {});
}

void jcEngine::clearProfileMatchers()
{
    const juce::ScopedLock lock (processingLock);
    outputMatcher->clearAll();
    inputMatcher->clearAll();
}
