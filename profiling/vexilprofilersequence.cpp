/*
 * Runs a profiling sequence as a chain of named messages: each finished step or dialog answer
 * comes back through setParameter, and its handler starts the next step. The path goes from
 * dynamics passes, repeated until the gain settles, to a response test, the match, a demo
 * rendering and an A/B clip offered for playing or saving. The steps share the stimulus positions,
 * passCounter, fineTune and the clip buffers, and change them under an EngineHold before setting
 * the state for the next measurement. Ending the sequence releases the recording, so whatever
 * needs clipBuffer has to be done before that. The rest builds the test-tone file to be played
 * through a real amp and turns measurements into knob positions.
 */
#include "profiling/vexilprofiler.h"

#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/qualitymode.h"
#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"
#include "profiling/profilerclips.h"
#include "profiling/spectrumprofile.h"
#include "profiling/sequencemarkers.h"

#include <cmath>

namespace
{
const char* const offerTextV1 =
    "An A/B demo clip was created for you to compare the original with the simulation. Do you wish to play it now? "
    "You may want to connect your monitors or headphones.\nThe most common differences is due gain. If you are not "
    "happy with the simulation, most likely you need only adjust the gain & volume of the simulation.";
const char* const offerTextV3 =
    "An A/B demo clip was created for you to compare the original with the simulation. Do you wish to play it now? "
    "You may want to connect your monitors or headphones.\nThe most common differences are due to gain. If you are "
    "not happy with the result, most likely you need only adjust the gain & volume before analysis.";

// The dynamics passes of one run end here whatever the measurement says:
// a measurement that never settles must not keep the engine busy forever.
constexpr int maxDynamicsPasses = 16;

// The default branch reads correctly for 4 to 20, which covers the 16 passes that
// maxDynamicsPasses allows. A limit above 20 would need more cases, since 21 would come out as
// "21th".
juce::String ordinal (int n)
{
    switch (n)
    {
        case 1: return "1st";
        case 2: return "2nd";
        case 3: return "3rd";
        default: return juce::String (n) + "th";
    }
}

// The comparison is exact in case, unlike the equalsIgnoreCase test used for the panel names in
// setParameter.
bool isAnyOf (const juce::String& name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (name == n)
            return true;
    return false;
}

// Asks for the message manager without creating one, so a host without a message loop gets false
// here rather than a new manager as a side effect.
bool onMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages != nullptr && messages->isThisTheMessageThread();
}
} // namespace

// The message handler ----------------------------------------------------------------------

bool vexilprofilercore::setParameter (const juce::String& name, const juce::var& value)
{
    static const char* const panelNames[] = { "getFilesAndProcess", "createAndSaveLiveWavefileGuitar",
                                              "createAndSaveLiveWavefileBass", "bUsesGuitarProfile",
                                              "cGuitarProfile", "iInitiateStaticTest", "iInitiateStaticTest_2",
                                              "iInitiateStaticTestRefine" };
    bool known = isAnyOf (name, { "iInitiateLiveTest", "iConcludeLiveTest", "vexilprofiler_demo_hardware",
                                  "vexilprofiler_loaded_files", "vexilprofiler_warble_software",
                                  "vexilprofiler_ask_iterate", "vexilprofiler_test_software",
                                  "vexilprofiler_demo_software", "vexilprofiler_play_demo",
                                  "vexil_profiler_demo_playback", "vexilprofiler_post_silence" });
    for (const char* n : panelNames)
        known = known || name.equalsIgnoreCase (n);
    if (! known)
        return false;

    // Dialogs and the sequence belong to the message thread; a message from
    // another thread (a mapped MIDI control) is taken there.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! onMessageThread())
    {
        // The lambda holds its own copies of name, value and the alive token, because it runs
        // after this call has returned true. The token is tested before any member is touched, as
        // the core may be gone by then.
        juce::MessageManager::callAsync ([this, token = alive, name, value] {
            if (token->load())
                handleMessage (name, value);
        });
        return true;
    }
    handleMessage (name, value);
    return true;
}

// Panel messages come first; a name they don't take, including one they refuse because of the
// version, falls through to the sequence messages.
void vexilprofilercore::handleMessage (const juce::String& name, const juce::var& value)
{
    if (! handlePanelMessage (name, value))
        handleSequenceMessage (name, value);
}

// The secondary gain counts just on channels 2 and 3; on another channel an engaged secondary gain
// alone still leads to the warning in iInitiateStaticTest.
bool vexilprofilercore::isGainControlEngaged()
{
    const int c = channel();
    return static_cast<int> (parameter ("iPrimaryGainEngaged")) == 1
           || static_cast<int> (parameter ("iMasterEngaged")) == 1
           || (static_cast<int> (parameter ("iSecondaryGainEngaged")) == 1 && (c == 2 || c == 3));
}

bool vexilprofilercore::handlePanelMessage (const juce::String& name, const juce::var& value)
{
    if (isV3() && name.equalsIgnoreCase ("getFilesAndProcess"))
    {
        chooseClipFiles();
        return true;
    }
    if (isV3() && name.equalsIgnoreCase ("createAndSaveLiveWavefileGuitar"))
    {
        saveTestToneClip (true);
        return true;
    }
    if (isV3() && name.equalsIgnoreCase ("createAndSaveLiveWavefileBass"))
    {
        saveTestToneClip (false);
        return true;
    }
    if (name.equalsIgnoreCase ("cGuitarProfile"))
    {
        // A name from a preset becomes a path: anything but a plain profile
        // name is dropped.
        auto text = value.toString();
        if (! frequencymatcher::isAcceptableProfileName (text))
            text.clear();
        // A refused name is stored as empty text here and in the shared setting, so it clears the
        // earlier choice instead of leaving it in place. The test clip is selected last because
        // the selection should follow the stored values.
        owner.addParameter ("cGuitarProfile", text, true);
        writeSharedSetting ("VexilComboPersistentProfile", text);
        selectTestClip (true);
        return true;
    }
    if (name.equalsIgnoreCase ("bUsesGuitarProfile"))
    {
        // Just the value 1 switches the profile on; other numbers count as off and are stored as
        // 0.
        const bool on = static_cast<int> (value) == 1;
        owner.addParameter ("bUsesGuitarProfile", on ? 1 : 0, true);
        writeSharedSettingBool ("VexilComboPersistentProfileUse", on);
        selectTestClip (true);
        return true;
    }
    if (! isV3() && name.equalsIgnoreCase ("iInitiateStaticTest"))
    {
        if (isGainControlEngaged())
            chooseClipFiles();
        else
            owner.beginProgress ("iInitiateStaticTest_2", {},
                                 "You have not set any of the GAIN, VOLUME or MASTER controls.\n\nTo increase the "
                                 "quality of the profile, please engage & set the controls to match the sound of the "
                                 "recording. The positions need only be approximate.",
                                 "Cancel", "Continue like this", {});
        return true;
    }
    if (! isV3() && name.equalsIgnoreCase ("iInitiateStaticTest_2"))
    {
        const auto reply = value.toString();
        // "Continue like this" goes on to the file choice. An empty reply, "Cancel" and "Done" all
        // leave things as they are.
        if (reply.isNotEmpty() && ! reply.equalsIgnoreCase ("Cancel") && ! reply.equalsIgnoreCase ("Done"))
            chooseClipFiles();
        return true;
    }
    if (name.equalsIgnoreCase ("iInitiateStaticTestRefine"))
    {
        // Refining repeats the analysis of the last file, so without one there is nothing to do
        // and the message is simply consumed.
        if (lastFile.isEmpty())
            return true;
        refine = true;
        fileList.clear();
        batchSize = 0;
        // Written as a negated comparison so that a NaN rate is refused along with zero and
        // negative ones.
        if (! (rate() > 0.0))
        {
            showAlert ("The target sample rate is unknown so the sequence can't start.");
            return true;
        }
        fileList.add (lastFile);
        // The list holds exactly one file here, so batchSize is 1 and the run counts as a single
        // one: offerABClip may then show its dialog instead of moving on silently.
        batchSize = fileList.size();
        processNextClip();
        return true;
    }
    return false;
}

bool vexilprofilercore::handleSequenceMessage (const juce::String& name, const juce::var& value)
{
    const auto text = value.toString();
    // In the measuring steps "Next" means that the step finished; any other text, such as
    // "Cancel", ends the sequence.
    const bool next = text.equalsIgnoreCase ("Next");

    if (name == "iInitiateLiveTest")
    {
        saveTestToneClip (true);
        return true;
    }
    if (name == "iConcludeLiveTest")
    {
        importRecordedSequence();
        return true;
    }
    if (name == "vexilprofiler_demo_hardware" || name == "vexilprofiler_loaded_files")
    {
        if (! next)
            endSequence (false);
        else if (isRunning())
            firstDynamicsPass();
        return true;
    }
    if (name == "vexilprofiler_warble_software")
    {
        if (! next)
            endSequence (false);
        else if (isRunning())
            dynamicsDecision();
        return true;
    }
    if (name == "vexilprofiler_ask_iterate")
    {
        // Unlike the measuring steps, a reply other than "Fine Tune" does not cancel: it accepts
        // the present gain and goes on to the response test.
        if (! isRunning())
            return true;
        if (text.equalsIgnoreCase ("Fine Tune"))
            nextDynamicsPass();
        else
            responseTest();
        return true;
    }
    if (name == "vexilprofiler_test_software")
    {
        if (! next)
            endSequence (false);
        else if (isRunning())
            matchAndRenderDemo();
        return true;
    }
    if (name == "vexilprofiler_demo_software")
    {
        if (isRunning())
            offerABClip();
        return true;
    }
    if (name == "vexilprofiler_play_demo")
    {
        replyToOffer (text);
        return true;
    }
    if (name == "vexil_profiler_demo_playback")
    {
        // When playback ends the same offer is made again, so the clip can be replayed, saved or
        // skipped as often as wanted. There is no isRunning test on this path.
        EngineHold hold (*this);
        setSequenceState (vexil::stateMuted);
        owner.beginProgress ("vexilprofiler_play_demo", {},
                             isV3() ? "Do you wish to play or save this demo clip?" : offerTextV1, "Skip", "Save...",
                             "Play");
        return true;
    }
    if (name == "vexilprofiler_post_silence")
    {
        EngineHold hold (*this);
        setSequenceState (vexil::stateReady);
        setProfilingRouting (false, false, true);
        return true;
    }
    return false;
}

// The steps -----------------------------------------------------------------------------------

void vexilprofilercore::firstDynamicsPass()
{
    // The position is rewound and the routing set before the measuring state is entered, all
    // within one hold, so the engine does not see a half-prepared step. Free running starts here
    // and goes on through the later steps until offerABClip or endSequence stops it.
    EngineHold hold (*this);
    const auto id = vexil::stepId (vexil::Step::dynamics);
    owner.beginProgress (id, {}, "Applying amp dynamics...", "Cancel", {}, {});
    owner.setProgress (id, "Progress", 0.0, 100.0, "%");
    setProfilingRouting (true, false, false);
    stimulusPosition = 0;
    setSequenceState (vexil::stateMeasuringDynamics);
    owner.startFreeRunning();
}

// Judges the finished pass and sends its verdict as a message. On the message thread that message
// is handled at once, inside this method's EngineHold, and its handler takes another hold, so
// holds have to nest.
void vexilprofilercore::dynamicsDecision()
{
    EngineHold hold (*this);
    setSequenceState (vexil::stateMuted);
    // Chooses the measure: V3 goes by whether markers were found in the recording, the other
    // version by whether there is no loaded clip. The dip depth is used for the test-tone case,
    // the level spread for ordinary program material.
    const bool recordedTest = isV3() ? markersFound : clipBuffer.getSize() == 0;
    double gain = recordedTest ? gainFromDipDepth() : gainFromLevelSpread();
    // No accepted frame on one side leaves no ratio: such a pass proposes no
    // change, which ends the passes.
    if (! std::isfinite (gain) || ! (gain > 0.0))
        gain = 1.0;
    dynamicsGain = gain;
    const float d = static_cast<float> (vexil::amplitudeToDb (gain));
    // Three things end the passes: a change below 0.5 dB, knobs already at their limit (fineTune,
    // set by applyGainMultipliers) or too many passes. With the usual 20*log10 conversion, a gain
    // of 1.05 is about 0.42 dB and finishes, while 1.1 is about 0.83 dB and asks for another pass.
    if (std::abs (d) < 0.5f || fineTune || passCounter >= maxDynamicsPasses)
        setParameter ("vexilprofiler_ask_iterate", "Done");
    else
        setParameter ("vexilprofiler_ask_iterate", "Fine Tune");
}

// Spreads the wanted gain over the knobs in proportion to their present settings, then rewinds the
// stimulus and measures again. The user is told the change the knobs really made, which can be
// smaller than the wanted one.
void vexilprofilercore::nextDynamicsPass()
{
    EngineHold hold (*this);
    const int c = channel();
    double p = static_cast<double> (parameter ("fPrimaryGain"));
    double s = static_cast<double> (parameter ("fSecondaryGain"));
    double m = static_cast<double> (parameter ("fMaster"));

    const bool twoKnobSum = isV3() ? (c == 0 || c == 1 || c == 3 || c == 5) : (c == 0 || c == 1);
    const bool threeKnobSum = isV3() ? (c == 2 || c == 4) : (c == 2 || c == 3);
    double w = 1.0;
    if (twoKnobSum)
    {
        w = p + m;
        // With all the summed settings at zero there is no proportion to follow, and 1/w would
        // divide by zero. Equal settings of 0.5 share the change evenly instead.
        if (w == 0.0)
        {
            p = m = 0.5;
            w = 1.0;
        }
    }
    else if (threeKnobSum)
    {
        w = p + s + m;
        if (w == 0.0)
        {
            p = s = m = 0.5;
            w = 1.5;
        }
    }
    // Each share is the gain raised to setting/w, so the shares of the summed knobs multiply back
    // to the whole gain. For a gain of 2 with p = 0.75 and m = 0.25, w is 1, P is about 1.68, M
    // about 1.19, and their product is 2.
    const double base = w > 0.0 ? std::pow (dynamicsGain, 1.0 / w) : 1.0;
    const double P = std::pow (base, p), S = std::pow (base, s), M = std::pow (base, m);

    const bool twoKnobs = isV3() ? (c == 0 || c == 1 || c == 5) : (c == 0 || c == 1);
    const bool threeKnobs = isV3() ? (c == 2 || c == 3 || c == 4) : (c == 2 || c == 3);
    double achieved = 1.0;
    bool withinLimits = true;
    if (twoKnobs)
    {
        // The secondary multiplier of 1 leaves that knob out of the change. In V3 the master takes
        // just the eighth root of its share: 1.19 becomes about 1.02.
        achieved = isV3() ? applyGainMultipliers (float (P), 1.0f, float (std::pow (M, 0.125)), withinLimits)
                          : applyGainMultipliers (float (P), 1.0f, float (M), withinLimits);
    }
    else if (threeKnobs)
    {
        // The three shares are evened out by their geometric mean. Where they multiply to a gain
        // of 8, g is 2, and outside V3 each knob is doubled. V3 weakens the later ones: about 1.68
        // for the secondary and 1.09 for the master.
        const double g = std::pow (M * S * P, 0.3333333333333333);
        achieved = isV3() ? applyGainMultipliers (float (g), float (std::pow (g, 0.75)), float (std::pow (g, 0.125)),
                                                  withinLimits)
                          : applyGainMultipliers (float (g), float (g), float (g), withinLimits);
    }

    stimulusPosition = 0;
    responseStimulusPosition = 0;
    // Counted even when no knob was changed, since this is what guarantees that maxDynamicsPasses
    // is reached. The number also goes into the progress text, the level-spread measurement and
    // the name of the temporary clip.
    ++passCounter;

    const auto id = vexil::stepId (vexil::Step::dynamics);
    owner.beginProgress (id, {},
                         "Tweaking amp dynamics (" + ordinal (passCounter) + " pass)...\n\nThe gain is adjusted "
                             + juce::String (vexil::amplitudeToDb (achieved), 1) + " dB",
                         "Cancel", {}, {});
    owner.setProgress (id, "Progress", 0.0, 100.0, "%");
    setProfilingRouting (true, false, false);
    setSequenceState (vexil::stateMeasuringDynamics);
}

void vexilprofilercore::responseTest()
{
    EngineHold hold (*this);
    const auto id = vexil::stepId (vexil::Step::response);
    owner.beginProgress (id, {}, "Applying amp response...", "Cancel", {}, {});
    owner.setProgress (id, "Progress", 0.0, 100.0, "%");
    const int c = channel();
    // Outside V3, channels 2 and 3 have their master halved before the response is measured, so
    // 0.8 becomes 0.4. In V3 the multipliers are all 1 and the call merely brings the knobs into
    // their range. A refining run skips this, so repeated refinement does not halve the master
    // again.
    if (! refine && (isV3() ? (c == 2 || c == 4) : (c == 2 || c == 3)))
    {
        bool withinLimits = true;
        applyGainMultipliers (1.0f, 1.0f, isV3() ? 1.0f : 0.5f, withinLimits);
    }
    setProfilingRouting (true, false, false);
    stimulusPosition = 0;
    setSequenceState (vexil::stateMeasuringResponse);
}

void vexilprofilercore::matchAndRenderDemo()
{
    EngineHold hold (*this);
    setSequenceState (vexil::stateMuted);
    {
        const juce::ScopedLock lock (matcher->getLock());
        if (auto* source = matcher->getSource())
            source->finishAnalysis (editorComponent(), 1.0, true);
    }
    computeAndEnableMatch();

    // Both positions are rewound because the demo is rendered with the new match from the start of
    // the stimulus.
    stimulusPosition = 0;
    const auto id = vexil::stepId (vexil::Step::demo);
    owner.beginProgress (id, {}, batchSize < 2 ? "Post analysis (2/2)" : "Post analysis...", "Cancel", {}, {});
    owner.setProgress (id, "Progress", 0.0, 100.0, "%");
    setProfilingRouting (true, false, false);
    responseStimulusPosition = 0;
    setSequenceState (vexil::stateRenderingDemo);
}

void vexilprofilercore::computeAndEnableMatch()
{
    // Takes its own hold so that the match is computed and enabled as one step whoever calls it;
    // within matchAndRenderDemo this hold is nested.
    EngineHold hold (*this);
    matcher->computeMatch (1.0f, 0.0f, rate(), nullptr, nullptr, true, false);
    matcher->setEnabled (true);
}

// Stops the engine's free running, writes the clip, then either asks the user or answers for them
// with "BatchSkip". The clip must be written before any reply, because the replies end the
// sequence and release the recording it is built from.
void vexilprofilercore::offerABClip()
{
    {
        EngineHold hold (*this);
        setSequenceState (vexil::stateMuted);
        owner.stopFreeRunning();
    }
    // The file is written, and a stuck old file asked about, with the engine
    // running again.
    const auto token = alive;
    writeABClip();
    if (! token->load())
        return;

    const bool offer = isV3() ? readSharedSettingBool ("TG_demo", true) : getVexilComboDemo();
    // A batch of two or more files is never interrupted by the question. A single run with the
    // offer switched off takes the same "BatchSkip" path.
    if (batchSize < 2 && offer)
        owner.beginProgress ("vexilprofiler_play_demo", {}, isV3() ? offerTextV3 : offerTextV1, "Skip", "Save...",
                             "Play");
    else
        setParameter ("vexilprofiler_play_demo", "BatchSkip");
}

// The replies are compared exactly, and an unknown one does nothing. "Skip" and "Done" finish
// without saving a preset or going on to the next file; just "BatchSkip" does those.
void vexilprofilercore::replyToOffer (const juce::String& value)
{
    if (value == "BatchSkip")
    {
        EngineHold hold (*this);
        setSequenceState (vexil::stateMuted);
        // The sequence ends before the preset is saved, so that profiling routing and state are no
        // longer in force. The name is cleared after saving so that it isn't used for a later
        // clip, and the next file comes last because it starts a new run.
        endSequence (false);
        if (currentName.isNotEmpty())
        {
            owner.saveModulePreset (currentName);
            currentName.clear();
        }
        processNextClip();
        return;
    }
    if (value == "Skip" || value == "Done")
    {
        EngineHold hold (*this);
        setSequenceState (vexil::stateMuted);
        endSequence (false);
        return;
    }
    if (value == "Save...")
    {
        {
            EngineHold hold (*this);
            setProfilingRouting (true, false, false);
        }
        FileRequest request;
        request.title = "Save A/B demo audio clip (*.wav)";
        request.patterns = "*.wav";
        request.start = juce::File (readSharedSetting (
            "revexil_democlip_folder",
            juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()));
        request.save = true;
        askForFiles (request, [this] (const juce::Array<juce::File>& chosen) {
            if (! chosen.isEmpty())
            {
                // The extension is forced to wav whatever was typed, as the temporary clip is a
                // WAV file and is moved unchanged.
                const auto target = chosen.getFirst().withFileExtension ("wav");
                writeSharedSetting ("revexil_democlip_folder", target.getParentDirectory().getFullPathName());
                const juce::File clip (abClipPath);
                if (! clip.existsAsFile() || ! clip.moveFileTo (target))
                    showAlert ("Could not save the A/B demo clip as " + target.getFullPathName()
                               + "\n\nPlease check file permissions or path.");
            }
            // Reached after saving, after a failed move and after a cancelled dialog alike, so the
            // sequence ends in each case.
            EngineHold hold (*this);
            setSequenceState (vexil::stateMuted);
            endSequence (false);
        });
        return;
    }
    if (value == "Play")
    {
        EngineHold hold (*this);
        jbuffer<float> right;
        // Playback reads the written file instead of the buffers it was built from, so a replay
        // needs nothing but abClipPath.
        loadAudioFileToBuffers (abClipPath, playbackBuffer, right, rate(), true, 60000, nullptr, true, true);
        playbackPosition = 0;
        const auto id = vexil::stepId (vexil::Step::playback);
        owner.beginProgress (id, {}, "A/B comparison between original and simulated amp", "Done", {}, {});
        // The range is the clip length in seconds: 441000 samples at 44100 Hz give 10. A rate of
        // zero gives an empty range instead of a division by zero.
        owner.setProgress (id, "Playback position", 0.0, rate() > 0.0 ? playbackBuffer.getSize() / rate() : 0.0,
                           "s");
        setSequenceState (vexil::statePlayingClip);
        setProfilingRouting (false, false, false);
    }
}

// Returns to the ready state and gives up what the run held. A second call does nothing because
// running is already false; force carries out the cleanup even when nothing is running.
void vexilprofilercore::endSequence (bool force)
{
    if (! isRunning() && ! force)
        return;
    EngineHold hold (*this);
    // After this clipBuffer is empty, so neither a level-spread measurement nor an A/B clip with
    // the recording can follow.
    clipBuffer.release();
    setSequenceState (vexil::stateReady);
    setProfilingRouting (true, true, true);
    owner.stopFreeRunning();
    owner.setCaptureModule (false);
    running.store (false);
    stopRelay();
    // The last routing is set after running is cleared and the relay stopped, and is the same one
    // that vexilprofiler_post_silence sets.
    setProfilingRouting (false, false, true);
}

// Multiplies the three knob positions and returns the ratio by which their product really changed.
// A primary knob at 0.8 with a multiplier of 2 stops at 1.0, so with the others unchanged the
// result is 1.25, not 2.
double vexilprofilercore::applyGainMultipliers (float a, float b, float c, bool& withinLimits)
{
    const auto knob = [this] (const char* name) {
        const auto v = owner.getModuleProperty (name);
        // A missing or non-finite property counts as the middle position, 0.5, so a NaN can't
        // spread into the new positions.
        const double d = v.isVoid() ? 0.5 : static_cast<double> (v);
        return std::isfinite (d) ? d : 0.5;
    };
    const double d = knob ("GAIN_PRIMARY"), e = knob ("GAIN_SECONDARY"), f = knob ("MASTER");
    // The lower bound of 0.005 keeps the divisor below above zero and lets a knob move up again by
    // multiplication. It applies with a multiplier of 1 too: a knob at 0 is written back as 0.005.
    const auto limit = [] (double x) { return juce::jlimit (0.005, 1.0, x); };
    const double h = limit (a * d), k = limit (b * e), t = limit (c * f);
    // A knob at 0 has no ratio to be multiplied by: the old positions are
    // taken within the knobs' range, as the new ones are.
    const double achieved = (k * h * t) / (limit (e) * limit (d) * limit (f));

    owner.setModuleProperty ("GAIN_PRIMARY", h, false, false);
    owner.setModuleProperty ("GAIN_SECONDARY", k, false, false);
    owner.setModuleProperty ("MASTER", t, false, false);

    const bool secondaryChanged = std::abs (b - 1.0f) >= 0.001f;
    // The limit counts as reached when the knobs concerned are all at the same end; one at the top
    // with another still free is not enough. The secondary knob is considered just when its
    // multiplier differs from 1.
    const bool atLimit = secondaryChanged ? ((h >= 0.99 && k >= 0.99 && t >= 0.99) || (h < 0.01 && k < 0.01 && t < 0.01))
                                          : ((h >= 0.99 && t >= 0.99) || (h < 0.01 && t < 0.01));
    if (atLimit)
        fineTune = true;
    withinLimits = ! atLimit;
    return achieved;
}

// A/B clip -------------------------------------------------------------------------------------

void vexilprofilercore::buildABClip (jbuffer<float>& clip)
{
    const double r = rate();
    const jbuffer<float>& referenceSource = isV3() && markersFound ? segments[3] : clipBuffer;
    const int n = referenceSource.getSize();
    // At most ten seconds of the recording are used. At 48000 Hz a 20 second recording gives L =
    // 480000 and fades out over the last 48000 samples; a shorter one is copied whole.
    const int L = std::min (static_cast<int> (r * 10.0), n);

    jbuffer<float> reference (std::max (L, 0));
    if (n > L)
        reference.addFromWithFades (referenceSource.getData(), L, 0, 0, 0, static_cast<int> (r));
    else
        reference.copyFrom (referenceSource.getData(), L, 0, 0);

    jbuffer<float> modeled, announcement, right;
    loadAudioFileToBuffers (templatePath ("say_modeled_amp.opus"), modeled, right, r, true, -1, nullptr, true, true);
    int total = 0;
    if (L > 0)
    {
        loadAudioFileToBuffers (templatePath ("say_original_recording.opus"), announcement, right, r, true, -1,
                                nullptr, true, true);
        // The clip is allocated once, so each total has to include every part appended in its
        // branch below. A part added there must be added here as well.
        total = L + modeled.getSize() + announcement.getSize() + simulatedDemo.getSize();
    }
    else
    {
        loadAudioFileToBuffers (templatePath ("say_source_amp.opus"), announcement, right, r, true, -1, nullptr,
                                true, true);
        total = announcement.getSize() + modeled.getSize() + sourceDemo.getSize() + simulatedDemo.getSize();
    }
    right.release();

    clip.release();
    if (total > 0)
        clip.allocate (total);

    const int fadeIn = static_cast<int> (r * 0.01), fadeOut = static_cast<int> (r * 0.1);
    // Each part is brought to the same RMS level before it is added, so that loudness doesn't
    // decide the comparison. The sum is scaled once at the end, which keeps the parts equal to
    // each other.
    vexil::normalizeRms (announcement, 0.0);
    clip.addFromWithFades (announcement.getData(), announcement.getSize(), 0, 0, fadeIn, fadeOut);
    int p = announcement.getSize();
    if (L > 0)
    {
        vexil::normalizeRms (reference, 0.0);
        clip.addFromWithFades (reference.getData(), L, 0, p, fadeIn, fadeOut);
        p += L;
    }
    else
    {
        vexil::normalizeRms (sourceDemo, 0.0);
        clip.addFromWithFades (sourceDemo.getData(), sourceDemo.getSize(), 0, p, static_cast<int> (r * 0.1), fadeOut);
        p += sourceDemo.getSize();
    }
    vexil::normalizeRms (modeled, 0.0);
    clip.addFromWithFades (modeled.getData(), modeled.getSize(), 0, p, fadeIn, fadeOut);
    p += modeled.getSize();
    // This works on the member buffer itself, as does the call for sourceDemo above, so the
    // rendered demos stay rescaled afterwards.
    vexil::normalizeRms (simulatedDemo, 0.0);
    clip.addFromWithFades (simulatedDemo.getData(), simulatedDemo.getSize(), 0, p, fadeIn, fadeOut);
    clip.normalize (0.9f);
}

void vexilprofilercore::writeABClip()
{
    jbuffer<float> clip;
    {
        // Building reads and rescales buffers shared with the engine, hence the hold; it ends
        // before any file access or question.
        EngineHold hold (*this);
        buildABClip (clip);
    }
    const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("vexil_profiler_" + juce::String (passCounter) + ".wav");
    // Stored before writing, because playing, saving and the error text all refer to this path.
    abClipPath = file.getFullPathName();

    const auto token = alive;
    // Repeats until the old file is gone or the user gives up. The token is read after the
    // question returns, so that a core that vanished meanwhile is not used again.
    while (file.exists() && ! file.deleteFile())
        if (! askQuestion ("Could not delete temporary file. Try again or abandon writing of A/B clip?", "Try again",
                           "Abandon")
            || ! token->load())
            return;

    juce::String problem;
    if (! vexil::writeWavFile (file, clip, rate(), 16, problem))
        showAlert ("Could not write the A/B demo clip " + abClipPath + "\n" + problem);
}

// Test-tone clip --------------------------------------------------------------------------------

void vexilprofilercore::buildTestToneClip (jbuffer<float>& clip, bool programIsBass)
{
    constexpr double clipRate = 48000.0;
    jbuffer<float> markers[5];
    for (int m = 0; m < 5; ++m)
        vexil::makeToneBurst (markers[m], markerFrequencies[m], clipRate);

    const auto templateFile = [] (const char* name) {
        return sharedFolderPath + "/profiles/revexil_templates/" + name;
    };
    jbuffer<float> first, second, program, right;
    loadAudioFileToBuffers (templateFile ("lp_both_pu_short.opus"), first, right, clipRate, true, -1, nullptr, true,
                            true);
    first.normalize (1.0f);
    loadAudioFileToBuffers (templateFile ("lp_both_pu_short.opus"), second, right, clipRate, true, -1, nullptr, true,
                            true);
    second.normalize (1.0f);
    loadAudioFileToBuffers (templateFile (programIsBass ? "basstest.opus" : "dist_demo.opus"), program, right,
                            clipRate, true, -1, nullptr, true, true);
    program.normalize (1.0f);
    right.release();
    // Trimmed after normalizing, so the fixed threshold meets a program of known level whichever
    // file was loaded. It must also come before the sizes are summed.
    program.trimSilence (vexil::trimThreshold, 9600, 9600);

    const jbuffer<float>* parts[] = { &markers[0], &markers[1], &first,      &markers[2],
                                      &second,     &markers[3], &program,    &markers[4] };
    // Starts with the gap after the first marker, 144000 samples or 3 seconds at 48000 Hz, so that
    // the allocation has room for it.
    double total = 144000.0;
    for (const auto* part : parts)
        total += part->getSize();
    clip.allocate (static_cast<int> (total));
    clip.addFrom (markers[0].getData(), markers[0].getSize(), 0, 0);
    int p = markers[0].getSize() + 144000;
    // Starts at 1 because the first marker is already in place ahead of the gap; the remaining
    // parts follow each other without space between them.
    for (size_t i = 1; i < std::size (parts); ++i)
    {
        clip.addFrom (parts[i]->getData(), parts[i]->getSize(), 0, p);
        p += parts[i]->getSize();
    }
}

void vexilprofilercore::saveTestToneClip (bool guitar)
{
    showAlert ("An audio file containing various test tones will be saved. Please play this file (using your "
               "favourite DAW) through the amp to be tested. At the same time, record the output of the amp with a "
               "mic of your choice. When done, please import the recorded file to proceed with software amp "
               "modeling.");

    FileRequest request;
    request.title = "Save wave clip (*.wav)";
    request.patterns = "*.wav";
    request.start = juce::File (readSharedSetting (
        "revexil_save_live_clip",
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()));
    request.save = true;
    // The bass program exists just in V3; otherwise the guitar program is used whatever the
    // argument says.
    const bool programIsBass = isV3() && ! guitar;
    askForFiles (request, [this, programIsBass] (const juce::Array<juce::File>& chosen) {
        if (chosen.isEmpty())
            return;
        const auto target = chosen.getFirst().withFileExtension ("wav");
        writeSharedSetting ("revexil_save_live_clip", target.getParentDirectory().getFullPathName());
        // The clip is built after a target has been chosen, so a cancelled dialog costs no
        // loading.
        jbuffer<float> clip;
        buildTestToneClip (clip, programIsBass);
        juce::String problem;
        if (! vexil::writeWavFile (target, clip, 48000.0, 24, problem))
            showAlert ("Could not save the test-tone clip as " + target.getFullPathName() + "\n" + problem);
    });
}

// Dynamics ---------------------------------------------------------------------------------------

double vexilprofilercore::gainFromDipDepth()
{
    return owner.bIs64bit ? dynamicsDouble.gainFromDipDepth (sourceDynamics, simulatedDynamics, rate())
                          : dynamicsFloat.gainFromDipDepth (sourceDynamics, simulatedDynamics, rate());
}

// Compares the loaded recording itself with the simulated output, so clipBuffer must still be
// filled when a pass is judged this way.
double vexilprofilercore::gainFromLevelSpread()
{
    const int c = channel();
    return owner.bIs64bit
               ? dynamicsDouble.gainFromLevelSpread (clipBuffer, simulatedDynamics, rate(), generation, c, passCounter)
               : dynamicsFloat.gainFromLevelSpread (clipBuffer, simulatedDynamics, rate(), generation, c, passCounter);
}
