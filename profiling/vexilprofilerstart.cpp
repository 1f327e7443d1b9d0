/*
 * Prepares a test sequence and runs it either on live audio or on a recording. startTestSequence
 * loads and scales the stimuli, opens three analyses on the matcher and then starts the relay. The
 * recorded paths call it first and push their samples afterwards, because the start opens the
 * analyses anew. A batch waits in fileList and loses one clip per processNextClip call, while
 * segments carries the marked parts of a longer recording to analyseRecordedSegments. A refused
 * start returns nothing, so callers ask isRunning whether it worked.
 */
#include "profiling/vexilprofiler.h"

#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"
#include "profiling/sequencemarkers.h"
#include "profiling/profilerclips.h"
#include "profiling/spectrumprofile.h"

// Test-sequence start (stimuli, analyses, recordings) -------------------------------------

void vexilprofilercore::startTestSequence (bool keepSettings, bool live)
{
    // The hold lasts until the method returns, early returns included, so it covers the
    // replacement of the stimuli, positions and compensators.
    EngineHold hold (*this);

    // An earlier run is wound down before the checks, so a refused start also ends the run that
    // was in progress.
    setProfilingRouting (true, true, true);
    owner.stopFreeRunning();
    owner.setCaptureModule (false);
    running.store (false);

    // A start that cannot go ahead leaves the circuit playing as before.
    const auto refuse = [this] (const juce::String& text) {
        running.store (false);
        // Only in the ready state is the routing handed back; in another state it stays as the
        // start last set it.
        if (getState() == vexil::stateReady)
            setProfilingRouting (false, false, true);
        showAlert (text);
    };

    // The negated comparison refuses a NaN rate along with zero and negative ones.
    if (! (rate() > 0.0))
    {
        refuse ("The target sample rate is unknown so the sequence can't start.");
        return;
    }
    // Only a live run depends on audio reaching the module; a recording passes this check even
    // without a module.
    if (live && (module == nullptr || ! module->isAudioPrepared()))
    {
        refuse ("To initiate a test sequence, the audio must stream through Quorvane. Please enable the sound card "
                "or the DAW routing through Quorvane.");
        return;
    }

    // This is set before the clip is loaded, which is why refuse has to clear it again when the
    // stimuli turn out empty.
    running.store (true);
    setProfilingRouting (false, true, true);

    const auto clip = selectTestClip (false);
    updateImpedanceFilter (keepSettings);

    // Every analysis takes the profiler's own settings (the matcher's name).
    // A recording arrives normalised to full scale, so its target keeps only
    // chunks above -25 dB, where a live amplifier's keeps those above -36.
    const double r = rate();
    {
        // One lock spans all three calls, so another holder of it finds either the old analyses or
        // the new ones, not a mixture.
        const juce::ScopedLock lock (matcher->getLock());
        matcher->startSourceAnalysis (r, 10.0, -120.0, {});
        matcher->startTargetAnalysis (r, 10.0, live ? -36.0 : -25.0, {});
        matcher->startNoiseAnalysis (r, 3.0, {});
    }

    // This only receives the loader's second buffer; nothing here reads it, and it is released
    // after the last load.
    jbuffer<float> right;
    loadAudioFileToBuffers (clip, responseStimulus, right, r, true, -1, nullptr, true, true);
    responseStimulus.normalize (1.0f);
    loadAudioFileToBuffers (clip, demoStimulus, right, r, true, -1, nullptr, true, true);
    demoStimulus.normalize (1.0f);
    // Only the demo stimulus is trimmed, with margins of 0.2 s: at 48000 Hz that is 9600 samples
    // each.
    const int margin = static_cast<int> (0.2 * r);
    demoStimulus.trimSilence (vexil::trimThreshold, margin, margin);
    loadAudioFileToBuffers (clip, dynamicsStimulus, right, r, true, -1, nullptr, true, true);
    dynamicsStimulus.normalize (1.0f);
    right.release();

    // Without its stimuli the routines would have nothing to play and no end
    // to reach.
    if (responseStimulus.getSize() <= 0 || demoStimulus.getSize() <= 0 || dynamicsStimulus.getSize() <= 0)
    {
        // All three are released even if just one is empty, so no partial set stays behind.
        responseStimulus.release();
        demoStimulus.release();
        dynamicsStimulus.release();
        refuse ("Could not load the test sequence " + clip + "\nThe sequence can't start.");
        return;
    }

    // Each result buffer takes the length of its stimulus, so the sizes can be read only after the
    // trim. For a recording, analyseRecordedSegments later replaces both source buffers.
    sourceDynamics.allocate (dynamicsStimulus.getSize());
    simulatedDynamics.allocate (dynamicsStimulus.getSize());
    sourceDemo.allocate (demoStimulus.getSize());
    simulatedDemo.allocate (demoStimulus.getSize());
    // A position left from a longer clip could lie beyond the end of the new one, so both go back
    // to zero with the buffers.
    stimulusPosition = 0;
    responseStimulusPosition = 0;
    passCounter = 1;

    // A repeat over the same clip goes on from the compensators reached so far. Otherwise the
    // fields and the module properties return to 1.0 together, so that they agree.
    if (! keepSettings)
    {
        for (auto& g : compensators)
            g = 1.0;
        fineTune = false;
        owner.setModuleProperty ("PRIMARY_COMPENSATOR", 1.0, false, false);
        owner.setModuleProperty ("SECONDARY_COMPENSATOR", 1.0, false, false);
        owner.setModuleProperty ("MASTER_COMPENSATOR", 1.0, false, false);
    }

    dynamicsGain = 1.0;
    dynamicsFloat.restart();
    dynamicsDouble.restart();

    // A recording is played by the engine's sample pump, as fast as it can.
    if (isV3() || ! live)
        owner.startFreeRunning();
    // Capture and relay come last, once the stimuli, buffers and positions they may rely on are in
    // place.
    owner.setCaptureModule (true);
    startRelay();
}

juce::String vexilprofilercore::selectTestClip (bool force)
{
    // The bass clip needs both isV3 and channel 3; other combinations use test.opus. The method
    // returns this base clip or a copy of it filtered through the chosen guitar profile.
    const juce::String base = templatePath (isV3() && channel() == 3 ? "basstest.opus" : "test.opus");
    if (static_cast<int> (parameter ("bUsesGuitarProfile")) != 1)
        return base;

    // The name comes from a preset: only a plain profile name may become a
    // path and a file name.
    const auto name = parameter ("cGuitarProfile").toString();
    if (! frequencymatcher::isAcceptableProfileName (name) || name.contains ("<"))
    {
        owner.addParameter ("cGuitarProfile", juce::String(), true);
        return base;
    }

    const juce::File profile (sharedFolder() + "/profiles/input_options/" + name + ".vexilprofile");
    if (profile.existsAsFile())
    {
        // The copy lies beside the base clip: a profile named Bright gives test.opus.Bright.wav.
        // An existing copy is reused, so force is what picks up a profile that has changed since.
        const juce::File copy (base + "." + name + ".wav");
        if (! copy.existsAsFile() || force)
        {
            // The cursor is touched only on the message thread. Asking getInstanceWithoutCreating
            // first keeps this check from creating a MessageManager itself.
            const bool cursor = juce::MessageManager::getInstanceWithoutCreating() != nullptr
                                && juce::MessageManager::getInstance()->isThisTheMessageThread();
            if (cursor)
                juce::MouseCursor::showWaitCursor();
            applyGuitarProfileToClip (base, copy.getFullPathName(), profile.getFullPathName());
            if (cursor)
                juce::MouseCursor::hideWaitCursor();
        }
        // applyGuitarProfileToClip reports failure by an alert and returns nothing, so the
        // existence of the copy decides which clip is used.
        return copy.existsAsFile() ? copy.getFullPathName() : base;
    }

    // The profile file does not exist, so the choice is switched off too and the next call can
    // stop at its first check.
    owner.addParameter ("bUsesGuitarProfile", 0, true);
    owner.addParameter ("cGuitarProfile", juce::String(), true);
    return base;
}

void vexilprofilercore::applyGuitarProfileToClip (const juce::String& clipPath, const juce::String& outputPath,
                                                  const juce::String& profilePath)
{
    // The copy is made at 96 kHz whatever the engine's rate; startTestSequence asks the loader for
    // its own rate when it reads the copy.
    constexpr double clipRate = 96000.0;
    jbuffer<float> clip, right;
    loadAudioFileToBuffers (clipPath, clip, right, clipRate, true, -1, nullptr, true, true);
    right.release();
    if (clip.getSize() <= 0)
    {
        showAlert ("Could not load file: " + clipPath);
        return;
    }
    // Leaving here writes nothing, so selectTestClip falls back to the base clip unless an earlier
    // copy exists.
    if (! juce::File (profilePath).existsAsFile())
    {
        showAlert ("Could not load file: " + profilePath);
        return;
    }

    // A local matcher takes the clip as source and the guitar profile as target, and its player
    // then holds the filter between them. The profiler's own matcher and its analyses are not
    // involved.
    frequencymatcher rack ("revexil_rack");
    rack.setSourceProfile (clipRate, clipPath, "revexil_rack");
    rack.setTargetProfile (clipRate, profilePath, "revexil_rack");
    rack.computeMatch (1.0f, 0.0f, clipRate, nullptr, nullptr, true, true);
    if (auto* player = rack.getPlayer())
    {
        auto& convolver = player->getConvolver();
        // The samples go through in order and in place, because a convolver's output also depends
        // on the samples before.
        for (int i = 0; i < clip.getSize(); ++i)
            clip[i] = convolver.processSample (clip[i], 0);
    }

    juce::String problem;
    if (! vexil::writeWavFile (juce::File (outputPath), clip, clipRate, 24, problem))
        showAlert ("Could not write file: " + outputPath + "\n" + problem);
}

void vexilprofilercore::updateImpedanceFilter (bool keepSettings)
{
    if (keepSettings || module == nullptr)
        return;
    // The text keeps one decimal, so a peak at 117.46 Hz is written as 117.5.
    const auto oneDecimal = [this] (const char* name) {
        return juce::String (static_cast<double> (parameter (name)), 1);
    };
    // The first half follows the three fZpeak parameters, the second half is constant.
    const juce::String setting = "t=eq f=" + oneDecimal ("fZpeakHz") + " db=" + oneDecimal ("fZpeakDb")
                                 + " q=" + oneDecimal ("fZpeakQ") + ", t=hs f=1600 q=0.5 db=10.0";
    module->setCircuitParameter ("SpeakerImpedanceGen2", setting);
}

// Recorded clips -------------------------------------------------------------------------------

int vexilprofilercore::loadClip (const juce::String& path, jbuffer<float>& clip, double sampleRate, bool report)
{
    // Only the first channel buffer reaches the caller. The loader's count is passed on, and
    // callers take zero or less as failure.
    jbuffer<float> right;
    const int n = loadAudioFileToBuffers (path, clip, right, sampleRate, true, -1, nullptr, report, true);
    right.release();
    return n;
}

void vexilprofilercore::stopTestSequence()
{
    // Sets the same switches as the entry of startTestSequence and also stops the relay. The
    // buffers, segments and analyses are left as they are.
    EngineHold hold (*this);
    setProfilingRouting (true, true, true);
    owner.stopFreeRunning();
    owner.setCaptureModule (false);
    running.store (false);
    stopRelay();
}

void vexilprofilercore::chooseClipFiles()
{
    // The remains of an earlier batch go before any check. With lastFile empty, the first clip
    // cannot be taken for a repeat.
    refine = false;
    lastFile.clear();
    fileList.clear();
    batchSize = 0;
    if (! (rate() > 0.0))
    {
        showAlert ("The target sample rate is unknown so the sequence can't start.");
        return;
    }

    FileRequest request;
    request.title = isV3() ? "Load audio file containing the desired amp sound."
                           : "Load audio file containing only the desired amp sound.";
    request.patterns = "*.wav;*.ogg;*.opus";
    request.start = juce::File (readSharedSetting (
        "revexil_import_folder",
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()));
    request.multiple = true;
    // An empty selection is passed on as well, since startChosenClipFiles ends the sequence in
    // that case.
    askForFiles (request, [this] (const juce::Array<juce::File>& chosen) { startChosenClipFiles (chosen); });
}

bool vexilprofilercore::startChosenClipFiles (const juce::Array<juce::File>& files)
{
    EngineHold hold (*this);
    if (files.isEmpty())
    {
        endSequence (true);
        return false;
    }
    for (const auto& f : files)
        fileList.add (f.getFullPathName());
    writeSharedSetting ("revexil_import_folder", files.getFirst().getParentDirectory().getFullPathName());
    // This keeps the size of the whole selection while fileList shrinks, so the last clip still
    // counts as part of a batch.
    batchSize = files.size();
    processNextClip();
    return true;
}

bool vexilprofilercore::processNextClip()
{
    EngineHold hold (*this);
    currentName.clear();
    if (fileList.isEmpty())
        return false;

    // Clips are taken from the end: A, B, C run as C, B, A. The entry leaves the list before the
    // file is loaded, so the next call does not try an unreadable file again.
    const juce::String path = fileList[fileList.size() - 1];
    fileList.remove (fileList.size() - 1);
    // A repeat is the same path coming up again after a single-file run; lastFile is filled only
    // when batchSize is 1.
    const bool iteration = lastFile.isNotEmpty() && lastFile == path;
    const juce::File file (path);

    if (! file.existsAsFile() || loadClip (path, clipBuffer, rate(), true) <= 0)
    {
        clipBuffer.release();
        stopTestSequence();
        return false;
    }
    clipBuffer.normalize (1.0f);

    if (isV3())
    {
        // By index these are noise, dynamics, response and demo, the order in which
        // analyseRecordedSegments reads them.
        markerSegment found[4];
        if (findSequenceMarkers (rate(), clipBuffer, found[0], found[1], found[2], found[3]))
        {
            for (int i = 0; i < 4; ++i)
            {
                // Releasing first means that a segment of no length leaves its slot empty instead
                // of keeping part of an earlier recording.
                segments[i].release();
                if (found[i].length > 0)
                    segments[i].copyFrom (clipBuffer.getData(), found[i].length, found[i].start, 0);
            }
            markersFound = true;
            if (! runRecordedSequencePath())
                return false;
            if (batchSize == 1)
                lastFile = path;
            setParameter ("vexilprofiler_loaded_files", "Next");
            return true;
        }
        // Without markers the whole clip counts as amp sound and takes the same way as when isV3
        // is false.
        markersFound = false;
    }

    // At 48000 Hz the margin of 0.05 s is 2400 samples.
    const int margin = static_cast<int> (0.05 * rate());
    clipBuffer.trimSilence (vexil::trimThreshold, margin, margin);

    // Recordings run from the sample pump, not from the audio device.
    startTestSequence (iteration, false);
    if (! isRunning())
        return false;
    // Remembered only once the sequence runs, so a file whose start was refused does not count as
    // a repeat later.
    if (batchSize == 1)
        lastFile = path;
    // A repeat leaves the name alone, including one edited since the first pass.
    if (! iteration)
        owner.setModuleProperty ("MODULE_FRIENDLY_NAME", file.getFileNameWithoutExtension(), true, true);

    const int n = clipBuffer.getSize();
    const double twentySeconds = 20.0 * rate();
    bool failed = false;
    {
        const juce::ScopedLock lock (matcher->getLock());
        if (auto* target = matcher->getTarget())
        {
            for (int i = 0; i < n; ++i)
            {
                // The clip is given up when more than 20 s of it bring less than 1 % progress; at
                // 48000 Hz the first index tested is 960001. With isV3 the whole clip is fed first
                // and judged once, so a loud part late in it still counts. Clips of 20 s or less
                // are not judged.
                if (! isV3() && i > twentySeconds && i < n && matcher->getTargetAnalysisProgress() < 0.01)
                {
                    failed = true;
                    break;
                }
                target->addSample (clipBuffer[i]);
            }
        }
        if (isV3() && n > twentySeconds && matcher->getTargetAnalysisProgress() < 0.01)
            failed = true;
    }
    if (failed)
    {
        // The message is raised after the matcher's lock is released, and the sequence started
        // above is stopped again.
        owner.beginProgress ("error_no_content", {},
                             "Difficulties reading audio file. Not enough samples above threshold volume.", "Cancel",
                             {}, {});
        stopTestSequence();
        return false;
    }

    // Each clip of a batch starts with the three knobs at the middle, so it does not inherit what
    // the clip before left there.
    if (batchSize > 1)
    {
        currentName = file.getFileNameWithoutExtension();
        owner.setModuleProperty ("GAIN_PRIMARY", 0.5, false, false);
        owner.setModuleProperty ("GAIN_SECONDARY", 0.5, false, false);
        owner.setModuleProperty ("MASTER", 0.5, false, false);
    }

    // The step is reported last, when the target analysis has been given the clip.
    if (iteration)
        setParameter ("vexilprofiler_ask_iterate", "Done");
    else
        setParameter ("vexilprofiler_loaded_files", "Next");
    return true;
}

bool vexilprofilercore::runRecordedSequencePath()
{
    EngineHold hold (*this);
    // Loaded from a file, the sequence runs from the sample pump.
    startTestSequence (false, false);
    if (! isRunning())
        return false;
    // The start must come first: it opens the analyses that the segments are pushed into and would
    // otherwise overwrite the source buffers filled here.
    analyseRecordedSegments();
    return true;
}

void vexilprofilercore::analyseRecordedSegments()
{
    const auto& noise = segments[0];
    const auto& fr = segments[2];
    auto* parent = editorComponent();
    double peakHz = 117.5;
    {
        const juce::ScopedLock lock (matcher->getLock());
        if (auto* noiseProfile = matcher->getNoise())
        {
            for (int i = 0; i < noise.getSize(); ++i)
                noiseProfile->addSample (noise[i]);
            // Noise is analysed before the response because its level sets the target's threshold.
            // A noise level of -70 dB puts it at -64 dB, in place of the -25 dB from the start.
            matcher->setTargetThresholdDb (matcher->getNoiseLevelDb() + 6.0);
            noiseProfile->finishAnalysis (parent, 0.0, true);
        }
        if (auto* target = matcher->getTarget())
        {
            for (int i = 0; i < fr.getSize(); ++i)
                target->addSample (fr[i]);
            target->finishAnalysis (parent, 1.0, true);
            const auto* reference = matcher->getNoise();
            double db = 0.0;
            // The upper limit widens from 117.5 to 145 and then 200 Hz, and the first success ends
            // the search, so a peak found in a narrower range wins. The starting value of 117.5
            // stands if no search writes another.
            if (! target->findImpedancePeak (35.0, 117.5, reference, peakHz, db)
                && ! target->findImpedancePeak (35.0, 145.0, reference, peakHz, db))
                target->findImpedancePeak (35.0, 200.0, reference, peakHz, db);
        }
    }
    // The peak has to be stored first, since updateImpedanceFilter reads fZpeakHz back as a
    // parameter.
    owner.addParameter ("fZpeakHz", peakHz, true);
    updateImpedanceFilter (false);

    // The lengths now follow the recording and no longer the stimuli that startTestSequence sized
    // these buffers from.
    sourceDynamics.release();
    sourceDynamics.copyFrom (segments[1].getData(), segments[1].getSize(), 0, 0);
    sourceDemo.release();
    sourceDemo.copyFrom (segments[3].getData(), segments[3].getSize(), 0, 0);
}

void vexilprofilercore::importRecordedSequence()
{
    refine = false;
    batchSize = 0;
    lastFile.clear();
    if (rate() < 0.0)
    {
        showAlert ("Unknown sample rate. Please make sure audio is running.");
        return;
    }
    // The object may be destroyed while the question is open. The local copy of the flag can still
    // be read then, and false ends the method before it touches a member.
    const auto token = alive;
    if (! askQuestion ("When importing a recording that is based on the test tones created by this module, the best "
                       "results are usually achieved when mimicing the various Gain & Tone controls between the "
                       "hardware and reVexil amp front panel.\n\nContinue with the controls at current settings?",
                       "Yes", "No")
        || ! token->load())
        return;

    FileRequest request;
    request.title = "Load wave clip (*.wav)";
    request.patterns = "*.wav;*.ogg;*.opus";
    request.start = juce::File (readSharedSetting (
        "revexil_load_live_clip",
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getFullPathName()));
    askForFiles (request, [this] (const juce::Array<juce::File>& chosen) {
        if (chosen.isEmpty())
            return;
        writeSharedSetting ("revexil_load_live_clip", chosen.getFirst().getParentDirectory().getFullPathName());
        // The panel advances only after a successful import.
        if (importChosenSequence (chosen.getFirst()))
            setParameter ("vexilprofiler_demo_hardware", "Next");
    });
}

bool vexilprofilercore::importChosenSequence (const juce::File& file)
{
    EngineHold hold (*this);
    // A local buffer is enough, because the segments take copies of the parts they need.
    jbuffer<float> recording;
    if (loadClip (file.getFullPathName(), recording, rate(), true) <= 0)
        return false;
    recording.normalize (1.0f);
    owner.setModuleProperty ("MODULE_FRIENDLY_NAME", file.getFileNameWithoutExtension(), true, true);

    const juce::String missing = "Could not find required markers in the audio file. Can't continue.";
    if (isV3())
    {
        markerSegment found[4];
        // Markers are required here, whereas processNextClip goes on with the whole clip when
        // there are none.
        if (! findSequenceMarkers (rate(), recording, found[0], found[1], found[2], found[3]))
        {
            showAlert (missing);
            return false;
        }
        for (int i = 0; i < 4; ++i)
        {
            segments[i].release();
            if (found[i].length > 0)
                segments[i].copyFrom (recording.getData(), found[i].length, found[i].start, 0);
        }
        markersFound = true;
        return runRecordedSequencePath();
    }

    int positions[5] {};
    if (! vexil::findTestToneMarkers (recording, rate(), positions))
    {
        showAlert (missing);
        return false;
    }
    // 0.75 s is cut from both ends of a span, hence m on the start and 2 * m off the length. At
    // 48000 Hz m is 36000, so markers at 48000 and 288000 give start 84000 and length 168000.
    const int m = static_cast<int> (0.75 * rate());
    for (auto& s : segments)
        s.release();
    segments[0].copyFrom (recording.getData(), positions[1] - positions[0] - 2 * m, positions[0] + m, 0);
    for (int i = 1; i < 4; ++i)
        segments[i].copyFrom (recording.getData(), positions[4] - positions[3] - 2 * m, positions[3] + m, 0);

    // The segments are cut before the start, which leaves them alone, and analysed after it, when
    // the analyses are open.
    startTestSequence (false, false);
    if (! isRunning())
        return false;
    analyseRecordedSegments();
    return true;
}
