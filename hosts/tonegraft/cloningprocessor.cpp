/*
 * Adds a capture-and-fit run to the gig processor, on an outside device or a loaded plug-in.
 * processBlock picks the path by mode; the cloning modes cut the host's block into pieces, fetch
 * guitar and device return, and write device and monitor outputs. The message thread swaps engine
 * and plug-in under cloningLock and does the slow work while they are detached. Stage, texts and
 * levels pass between the threads in the bundle's block. A run moves through countdown, recording,
 * recorded, fitting and done, or ends as failed.
 */
#include "hosts/tonegraft/cloningprocessor.h"

#include "engine/enginestages.h"
#include "engine/modulelibrary.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/options.h"
#include "hosts/tonegraft/plugindutwindow.h"
#include "tonegraft/engine/capture/stimcaptest.h"

#include <algorithm>
#include <cmath>
#include <limits>

using kvtTG::CloningBlock;

namespace
{
// Used for a lost signal and for a detected noise gate alike; the status text tells the two apart.
const char* const dropoutText = "A dropout was detected! Check cables,\ndisable noise gate and try again.";

// A routing number outside the buffer, such as -1, or 2 with a stereo buffer, gives null. Null is
// read as silence on the way in and skips the write on the way out, so setRouting can store its
// numbers as they come.
const float* channelIn (const juce::AudioBuffer<float>& buffer, int channel, int start) noexcept
{
    return channel >= 0 && channel < buffer.getNumChannels() ? buffer.getReadPointer (channel, start) : nullptr;
}

float* channelOut (juce::AudioBuffer<float>& buffer, int channel, int start) noexcept
{
    return channel >= 0 && channel < buffer.getNumChannels() ? buffer.getWritePointer (channel, start) : nullptr;
}

// n must fit the work buffer: prepareToPlay allocates at least pieceSize samples, and no piece is
// longer than that.
void copyOrSilence (jbuffer<float>& into, const float* from, int n) noexcept
{
    if (from != nullptr)
        std::copy_n (from, n, into.getData());
    else
        std::fill_n (into.getData(), n, 0.0f);
}
} // namespace

jAudioProcessorCloning::jAudioProcessorCloning (EnginePartsFactory factory) : makeParts (std::move (factory))
{
    // The buffers get their minimum size here, so they exist before the first prepareToPlay, which
    // sizes them for the host's block.
    pluginBuffer.setSize (2, minimumWorkSize);
    pluginBuffer.clear();
    pluginMidi.ensureSize (256);
    for (auto* b : { &guitarWork, &returnWork, &monitorWork, &outputWork })
        b->allocate (minimumWorkSize);
    // juce::Timer depends on JUCE's message loop, so a processor made without a message manager
    // starts no timer.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (50);
}

jAudioProcessorCloning::~jAudioProcessorCloning()
{
    // The timer ends first, so no tick can meet a half-dismantled object.
    stopTimer();
    // This must come while plugin is still set, because showPluginDUTEditor returns at once on a
    // null plug-in. JUCE also wants an editor gone before the processor it belongs to.
    showPluginDUTEditor (false);
    std::unique_ptr<juce::AudioPluginInstance> oldPlugin;
    std::unique_ptr<EngineBundle> oldEngine;
    {
        // Taking the lock waits for a block in progress; a later one finds no engine. Both objects
        // are then released and deleted with the lock free.
        const juce::ScopedLock sl (cloningLock);
        oldPlugin = std::move (plugin);
        oldEngine = std::move (cloning);
        mode.store (modeOff);
    }
    if (oldPlugin != nullptr)
        oldPlugin->releaseResources();
    oldPlugin.reset();
    oldEngine.reset();
}

// Prepare -----------------------------------------------------------------------------------

void jAudioProcessorCloning::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // piece is the longest run of samples handled in one go. work is at least as long, so each
    // work buffer and the plug-in buffer can hold a full piece.
    const int piece = std::max (minimumPluginBlock, maximumBlockSize);
    const int work = std::max (minimumWorkSize, piece);
    {
        // Nothing plays while a host prepares; the lock only keeps a test's
        // own audio thread out.
        const juce::ScopedLock sl (cloningLock);
        for (auto* b : { &guitarWork, &returnWork, &monitorWork, &outputWork })
            b->allocate (work);
        pluginBuffer.setSize (std::max (2, pluginChannels), work);
        pluginBuffer.clear();
        // Output kept from before the change belongs to the old rate and must not come back as a
        // device return.
        pluginReturnLength = 0;
        sampleRateForCloning = sampleRate;
        pieceSize = piece;
    }

    // A plug-in already loaded follows the new rate and block size.
    if (plugin != nullptr && (pluginBlockSize < piece || plugin->getSampleRate() != sampleRate))
    {
        // Reached when the rate differs or the new piece is longer than the plug-in was prepared
        // for; a shorter piece at the same rate leaves it alone. The plug-in is prepared while
        // detached, so the lock is held just for the two swaps.
        std::unique_ptr<juce::AudioPluginInstance> held;
        juce::AudioBuffer<float> none;
        // A buffer without channels tells swapPlugin to keep the present pluginBuffer.
        held = swapPlugin (nullptr, none);
        held->releaseResources();
        held->prepareToPlay (sampleRate, piece);
        pluginBlockSize = piece;
        juce::AudioBuffer<float> fresh (std::max (2, pluginChannels), std::max (work, piece));
        fresh.clear();
        swapPlugin (std::move (held), fresh);
    }

    if (cloning != nullptr)
    {
        // Until returnEngine runs, a block in a cloning mode finds no engine and plays silence, so
        // prepare cannot run alongside process.
        auto bundle = lendEngine();
        bundle->engine.prepare (sampleRate);
        returnEngine (std::move (bundle));
    }
    // The base class plays whenever the mode is off, so it is prepared whatever the mode is now.
    jAudioProcessorGigEnabled::prepareToPlay (sampleRate, maximumBlockSize);
}

// Audio thread ------------------------------------------------------------------------------

void jAudioProcessorCloning::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Read once, so the whole host block runs in one mode. The acquire pairs with the release in
    // setMode: a block that sees modeCloning also sees the run that was set up before it.
    const int current = mode.load (std::memory_order_acquire);
    switch (current)
    {
        case modeOff: jAudioProcessorGigEnabled::processBlock (buffer, midi); return;
        case modeMonitor:
        case modeAudition:
        case modeCloning: processCloningBlock (buffer, current); return;
        // Any mode not named above gives silence, and the engine is not called.
        default: buffer.clear(); return;
    }
}

void jAudioProcessorCloning::processCloningBlock (juce::AudioBuffer<float>& buffer, int currentMode)
{
    // The message thread holds the lock only for a swap; a block that meets
    // it plays silence rather than waiting.
    const juce::GenericScopedTryLock<juce::CriticalSection> locked (cloningLock);
    if (! locked.isLocked() || cloning == nullptr)
    {
        buffer.clear();
        return;
    }
    const int total = buffer.getNumSamples();
    // With a pieceSize of 512, a block of 1000 samples runs as 512 and then 488. pieceSize must be
    // above zero or the loop would not advance.
    for (int start = 0; start < total; start += pieceSize)
        processPiece (buffer, start, std::min (pieceSize, total - start), currentMode, *cloning);
}

// The caller holds cloningLock, so routing, plug-in and engine cannot change midway. The order
// matters because buffer is input and output at once: inputs are copied out, the channels cleared,
// the work buffers filled, and the outputs written last.
void jAudioProcessorCloning::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int currentMode,
                                           EngineBundle& bundle)
{
    auto& block = bundle.block;
    const bool viaPlugin = usePlugin;

    // The device return: the plug-in's output of the previous piece, else the
    // interface's return input.
    if (viaPlugin)
    {
        // The return is one piece late, as the plug-in runs further down. If the previous piece
        // had 64 samples and this one has 128, the first 64 come from the plug-in and the other 64
        // are zero. After a swap the length is 0 and the whole return is silent.
        const int kept = std::min (n, pluginReturnLength);
        std::copy_n (pluginBuffer.getReadPointer (0), kept, returnWork.getData());
        std::fill (returnWork.getData() + kept, returnWork.getData() + n, 0.0f);
    }
    else
        copyOrSilence (returnWork, channelIn (buffer, returnChannel, start), n);
    copyOrSilence (guitarWork, channelIn (buffer, guitarChannel, start), n);
    block.guitarPeak = guitarWork.getPeak (0, n);
    block.returnPeak = returnWork.getPeak (0, n);

    // The host buffer is in and out at once: only the outputs the routing
    // names may sound, never an input passed through.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, start, n);

    // Set again for each piece, since prepareToPlay calls allocate on these same work buffers.
    block.guitarInput = guitarWork.getData();
    block.deviceReturn = returnWork.getData();
    block.monitorOutput = monitorWork.getData();
    block.deviceOutput = outputWork.getData();
    block.sampleCount = static_cast<uint32_t> (n);

    engineRan = false;
    switch (currentMode)
    {
        case modeMonitor:
            // The engine does not play, but the Refine page moves its
            // controls here too: they reach the model on this thread.
            bundle.engine.applyControls();
            // The guitar goes straight to the device, so the player hears the device itself
            // through the monitor without an engine run.
            std::copy_n (guitarWork.getData(), n, outputWork.getData());
            // The device's return is heard dry, only what is no number
            // silenced.
            std::copy_n (returnWork.getData(), n, monitorWork.getData());
            qv::scrubNonFinite (monitorWork.getData(), n);
            break;
        case modeAudition:
            block.command = 10;
            bundle.engine.process (block);
            // The device is sent silence during an audition; the monitor keeps whatever process
            // left in monitorWork.
            outputWork.fill (0.0f, 0, n);
            break;
        default:
        {
            runStep (bundle);
            // The monitor stays silent for the whole run, whatever the stage.
            monitorWork.fill (0.0f, 0, n);
            const auto& audition = bundle.engine.getAuditionState();
            const float c = audition.captureProgress.load();
            const float f = audition.fitProgress.load();
            // Capture and fit each fill half of the bar. A capture at 0.6 with no fit yet gives
            // 0.3; once the fit reports above zero the capture counts as 1, so a fit at 0.5 gives
            // 0.75. The done stage gives exactly 1.
            block.progress.store (block.stage.load() == kvtTG::stageDone ? 1.0f : ((f > 0.0f ? 1.0f : c) + f) * 0.5f);
            break;
        }
    }

    // The gain acts on what is sent to the device or plug-in and not on the monitor. It is applied
    // in place, so outputPeak below is measured after it.
    const float gain = deviceGain.load (std::memory_order_relaxed);
    float* out = outputWork.getData();
    for (int i = 0; i < n; ++i)
        out[i] *= gain;

    if (viaPlugin)
    {
        if (plugin != nullptr)
        {
            // A view of the buffer sized when the plug-in was set: AudioBuffer's
            // own setSize reallocates when a short block is followed by a long one.
            juce::AudioBuffer<float> piece (pluginBuffer.getArrayOfWritePointers(), pluginChannels, n);
            // The signal is mono: each plug-in channel gets the same samples, and channel 0 alone
            // is read back as the return.
            for (int c = 0; c < pluginChannels; ++c)
                piece.copyFrom (c, 0, out, n);
            pluginMidi.clear();
            plugin->processBlock (piece, pluginMidi);
            // Tells the next piece how much of pluginBuffer is valid.
            pluginReturnLength = n;
        }
        else if (pluginReturnLength != 0)
        {
            // The plug-in was taken out: its last output is wiped once, and the zero length keeps
            // later pieces from clearing again.
            pluginBuffer.clear();
            pluginReturnLength = 0;
        }
    }
    else if (auto* device = channelOut (buffer, outputChannel, start))
        std::copy_n (out, n, device);

    // Written after the device output, so where the routing gives both the same channel the
    // monitor's samples replace the device's. Equal left and right channels are written once.
    if (auto* left = channelOut (buffer, monitorLeftChannel, start))
        std::copy_n (monitorWork.getData(), n, left);
    if (monitorRightChannel != monitorLeftChannel)
        if (auto* right = channelOut (buffer, monitorRightChannel, start))
            std::copy_n (monitorWork.getData(), n, right);

    block.monitorPeak = monitorWork.getPeak (0, n);
    block.outputPeak = outputWork.getPeak (0, n);
}

// Advances the run by one piece. The branches stand in stage order and test the stage afresh, so
// one piece can pass through several of them until the engine has run. When the countdown falls
// due, the same piece sets the start stage, runs command 0 and ends in recording; the recording
// branch then waits for the next piece.
void jAudioProcessorCloning::runStep (EngineBundle& bundle)
{
    auto& block = bundle.block;
    auto& engine = bundle.engine;
    const int n = static_cast<int> (block.sampleCount);
    // The engine runs once per piece: a capture unit fed the same samples
    // twice would record them twice. A stage entered after the engine ran is
    // acted on in the next piece.
    auto run = [&] {
        engine.process (block);
        engineRan = true;
    };

    // The clock must be the one setMode gave to countdown.start, as step measures against that
    // start.
    if (block.stage.load() == kvtTG::stageCountdown)
        if (countdown.step (clock.load()(), block) == kvtTG::CloningCountdown::Step::due)
            block.stage.store (kvtTG::stageStartRecording);

    if (block.stage.load() == kvtTG::stageStartRecording)
    {
        // The capture itself was started on the message thread with the run.
        block.command = 0;
        run();
        block.stage.store (kvtTG::stageRecording);
        block.statusText.set ("Recording - Hush!");
    }

    if (block.stage.load() == kvtTG::stageRecording && ! engineRan)
    {
        // The status is read before this piece's run, so it is what earlier calls left behind. The
        // engine still runs in the piece that sees an end or a failure; after a failure no branch
        // matches any more, and it gets no further calls from here.
        switch (block.status)
        {
            case kvtTG::stimCapRunning: block.command = 2; break;
            case kvtTG::stimCapAllDone:
                block.stage.store (kvtTG::stageRecorded);
                block.statusText.set ("Done recording");
                break;
            case kvtTG::stimCapLostSignal:
                block.stage.store (kvtTG::stageFailed);
                block.statusText.set ("Lost signal!");
                block.failureText.set (dropoutText);
                break;
            case kvtTG::stimCapNoiseGate:
                block.stage.store (kvtTG::stageFailed);
                block.statusText.set ("Noise gate detected!");
                block.failureText.set (dropoutText);
                break;
            default:
                block.stage.store (kvtTG::stageFailed);
                block.statusText.set ("Recording was unsuccessful");
                block.failureText.set ("The cloning failed!\nUnknown cause.");
                break;
        }
        run();
    }

    // Recording has ended, but the fit waits until the engine itself reports the capture as
    // recorded. Command 12 is sent once, since the stage moves on to fitting; from the next piece
    // on, a running fit gets command 14.
    if (block.stage.load() == kvtTG::stageRecorded && ! engineRan && engine.isRecorded())
    {
        block.command = 12;
        run();
        block.stage.store (kvtTG::stageFitting);
        block.statusText.set ("Crunching numbers!");
        monitorWork.fill (0.0f, 0, n);
        outputWork.fill (0.0f, 0, n);
    }

    if (block.stage.load() == kvtTG::stageFitting && ! engineRan)
    {
        switch (block.status)
        {
            case kvtTG::engineStatus::fitRunning: block.command = 14; break;
            case kvtTG::engineStatus::fitDone:
                block.stage.store (kvtTG::stageDone);
                // The audio thread changes the mode itself here, and it takes effect with the next
                // host block. Pieces left in this block still come through runStep, find the done
                // stage and play silence.
                mode.store (modeAudition, std::memory_order_release);
                block.statusText.set ("Done!");
                break;
            case kvtTG::engineStatus::fitStopped:
                block.stage.store (kvtTG::stageFailed);
                block.statusText.set ("Cloning was stopped");
                block.failureText.set ("The cloning was stopped.");
                break;
            // An idle status is no failure: the stage and the command stay as they are and the
            // engine is run again.
            case kvtTG::engineStatus::idle: break;
            default:
                block.stage.store (kvtTG::stageFailed);
                block.statusText.set ("Unsuccessful clone");
                block.failureText.set ("The cloning failed.");
                break;
        }
        run();
    }

    // These stages have no signal to send, so the work buffers are zeroed; otherwise samples from
    // an earlier piece would go out again.
    const int stage = block.stage.load();
    if (stage == kvtTG::stageNoRun || stage == kvtTG::stageDone || stage == kvtTG::stageFailed
        || stage == kvtTG::stageCountdown)
    {
        monitorWork.fill (0.0f, 0, n);
        outputWork.fill (0.0f, 0, n);
    }
}

// Engine lifetime ----------------------------------------------------------------------------

std::unique_ptr<jAudioProcessorCloning::EngineBundle> jAudioProcessorCloning::lendEngine()
{
    const juce::ScopedLock sl (cloningLock);
    return std::move (cloning);
}

void jAudioProcessorCloning::returnEngine (std::unique_ptr<EngineBundle> bundle)
{
    // Declared outside the locked scope, so an engine that was displaced is deleted after the lock
    // is released and not while the audio thread is shut out.
    std::unique_ptr<EngineBundle> displaced;
    {
        const juce::ScopedLock sl (cloningLock);
        displaced = std::move (cloning);
        cloning = std::move (bundle);
    }
}

void jAudioProcessorCloning::serviceEngine()
{
    // Runs without the lock, so the audio thread may be processing meanwhile.
    if (cloning != nullptr)
        cloning->engine.service();
}

void jAudioProcessorCloning::createEngine()
{
    if (! makeParts)
        return;
    // The new engine is built and prepared before the lock is taken, so the old one stays in place
    // until the swap. Without a factory, nothing changes.
    auto fresh = std::make_unique<EngineBundle> (makeParts());
    fresh->engine.prepare (cloningRate());
    std::unique_ptr<EngineBundle> old;
    {
        const juce::ScopedLock sl (cloningLock);
        old = std::move (cloning);
        cloning = std::move (fresh);
        // Clears what the old engine left in the work buffers, so the new one does not start with
        // its samples.
        monitorWork.fill (0.0f);
        outputWork.fill (0.0f);
    }
    // The old engine joins its fitting thread here, with the audio running.
    old.reset();
}

void jAudioProcessorCloning::destroyEngine()
{
    // The mode is left alone: a cloning mode without an engine plays silence. As in createEngine,
    // deletion waits until the lock is free.
    std::unique_ptr<EngineBundle> old;
    {
        const juce::ScopedLock sl (cloningLock);
        old = std::move (cloning);
    }
    old.reset();
}

// CloningInterface -----------------------------------------------------------------------------

// The polled getters and the texts' setters read and write what the audio
// thread publishes in the block (atomics, the texts' own sequence counts)
// and never take the cloning lock: a block that met it would skip the
// engine and leave a gap in the capture. The engine pointer itself changes
// only on this thread.

bool jAudioProcessorCloning::getLevels (float& guitarInput, float& deviceReturn, float& monitorOutput,
                                        float& deviceOutput)
{
    if (cloning == nullptr)
    {
        // Without an engine the meters read zero, and false tells the caller that these are not
        // measured values.
        guitarInput = deviceReturn = monitorOutput = deviceOutput = 0.0f;
        return false;
    }
    const auto& b = cloning->block;
    guitarInput = b.guitarPeak.load (std::memory_order_relaxed);
    deviceReturn = b.returnPeak.load (std::memory_order_relaxed);
    monitorOutput = b.monitorPeak.load (std::memory_order_relaxed);
    deviceOutput = b.outputPeak.load (std::memory_order_relaxed);
    return true;
}

bool jAudioProcessorCloning::setLevels (float guitarInput, float deviceReturn, float monitorOutput,
                                        float deviceOutput)
{
    if (cloning == nullptr)
        return false;
    auto& b = cloning->block;
    b.guitarPeak.store (guitarInput, std::memory_order_relaxed);
    b.returnPeak.store (deviceReturn, std::memory_order_relaxed);
    b.monitorPeak.store (monitorOutput, std::memory_order_relaxed);
    b.outputPeak.store (deviceOutput, std::memory_order_relaxed);
    return true;
}

int jAudioProcessorCloning::getStage()
{
    return cloning != nullptr ? cloning->block.stage.load() : kvtTG::stageNoRun;
}

// Sets everything up before the mode is stored, so the audio thread cannot enter a run that is
// half prepared. Only a cloning run needs an engine; without one it answers false and the old mode
// stays.
bool jAudioProcessorCloning::setMode (int newMode)
{
    if (newMode == modeIdle)
        setLevels (0.0f, 0.0f, 0.0f, 0.0f);
    // Leaving a run for idle or off ends its fit too: the engine gets no
    // more blocks, and its search would otherwise hold every core until the
    // engine is replaced.
    if ((newMode == modeIdle || newMode == modeOff) && cloning != nullptr)
        cloning->engine.stopFitting();
    if (newMode == modeCloning)
    {
        if (cloning == nullptr)
            return false;
        // Starting a capture resets both units and may build the profiler:
        // message-thread work, done with the engine out of the audio path.
        auto bundle = lendEngine();
        bundle->engine.startCapture();
        bundle->block.stage.store (kvtTG::stageCountdown);
        // countdown is also stepped by runStep, which needs the engine. With the engine lent out,
        // the audio thread cannot touch it during this call.
        countdown.start (clock.load()());
        returnEngine (std::move (bundle));
    }
    mode.store (newMode, std::memory_order_release);
    return true;
}

bool jAudioProcessorCloning::setProgress (float progress)
{
    if (cloning == nullptr)
        return false;
    cloning->block.progress.store (progress);
    return true;
}

float jAudioProcessorCloning::getProgress()
{
    return cloning != nullptr ? cloning->block.progress.load() : 0.0f;
}

juce::String jAudioProcessorCloning::getStatusText()
{
    return cloning != nullptr ? cloning->block.statusText.get() : juce::String();
}

juce::String jAudioProcessorCloning::getCountdownText()
{
    return cloning != nullptr ? cloning->block.countdownText.get() : juce::String();
}

juce::String jAudioProcessorCloning::takeErrorText()
{
    return cloning != nullptr ? cloning->block.failureText.take() : juce::String();
}

bool jAudioProcessorCloning::setErrorText (const juce::String& text)
{
    if (cloning == nullptr)
        return false;
    // Texts from this thread go in through post, while the audio thread uses set in runStep.
    cloning->block.failureText.post (text);
    return true;
}

bool jAudioProcessorCloning::setStatusText (const juce::String& text)
{
    if (cloning == nullptr)
        return false;
    cloning->block.statusText.post (text);
    return true;
}

bool jAudioProcessorCloning::setCountdownText (const juce::String& text)
{
    if (cloning == nullptr)
        return false;
    cloning->block.countdownText.post (text);
    return true;
}

bool jAudioProcessorCloning::saveClone (const juce::String& path)
{
    if (cloning == nullptr)
        return false;
    // The file is written on this thread with the engine out of the audio
    // path, so a slow disk never holds an audio block.
    auto bundle = lendEngine();
    // The block still carries the pointers and sample count of the last audio piece, which is why
    // emptyPackage comes before process. A true answer means that an engine was there to take the
    // command.
    auto& block = bundle->block;
    block.command = 21;
    block.path = path.toStdString();
    block.emptyPackage();
    bundle->engine.process (block);
    returnEngine (std::move (bundle));
    return true;
}

// The controls wait in the engine's atomics for the thread that runs it: the
// engine stays in the audio path while the player moves a slider.
bool jAudioProcessorCloning::setMatchTone (float bass, float middle, float treble, float presence, bool isGuitar)
{
    if (cloning == nullptr)
        return false;
    // The engine's last argument has the opposite sense of isGuitar, hence the negation.
    cloning->engine.setMatchTone (bass, middle, treble, presence, ! isGuitar);
    return true;
}

bool jAudioProcessorCloning::setRefineParameters (float gainDb, float masterDb, float bass, float middle,
                                                  float treble, float presence, float chug, float sag)
{
    if (cloning == nullptr)
        return false;
    cloning->engine.setRefineControls (gainDb, masterDb, bass, middle, treble, presence, chug, sag);
    return true;
}

bool jAudioProcessorCloning::setRouting (int guitarInput, int deviceReturn, int monitorLeft, int monitorRight,
                                         int deviceOutput, bool plugInDevice)
{
    // All six values change under the lock, so no piece runs with a mix of old and new routing.
    // The call waits for a block in progress.
    const juce::ScopedLock sl (cloningLock);
    guitarChannel = guitarInput;
    returnChannel = deviceReturn;
    monitorLeftChannel = monitorLeft;
    monitorRightChannel = monitorRight;
    outputChannel = deviceOutput;
    usePlugin = plugInDevice;
    return true;
}

void jAudioProcessorCloning::setOutputLevelDb (float levelDb)
{
    // NaN and the lowest finite float both mean silence and give a gain of exactly 0. Other levels
    // go through the exponential, where 0 dB gives 1.
    const bool silent = std::isnan (levelDb) || levelDb == std::numeric_limits<float>::lowest();
    deviceGain.store (silent ? 0.0f : std::exp (levelDb * dbFactor));
}

// The plug-in under test ------------------------------------------------------------------------

std::unique_ptr<juce::AudioPluginInstance> jAudioProcessorCloning::swapPlugin (
    std::unique_ptr<juce::AudioPluginInstance> next, juce::AudioBuffer<float>& nextBuffer)
{
    // A plug-in with one input and two outputs gets 2 channels, and one that reports none still
    // gets 1. Without a new plug-in the old count stays, so it keeps matching the buffer. The
    // plug-in is asked before the lock is taken.
    const int channels = next != nullptr ? std::max ({ 1, next->getTotalNumInputChannels(),
                                                       next->getTotalNumOutputChannels() })
                                         : pluginChannels;
    const juce::ScopedLock sl (cloningLock);
    std::swap (plugin, next);
    // The old buffer goes back to the caller through nextBuffer, so its memory is freed outside
    // the lock. The new one must have at least as many channels as counted above and room for a
    // full piece.
    if (nextBuffer.getNumChannels() > 0)
        std::swap (pluginBuffer, nextBuffer);
    pluginChannels = channels;
    // Keeps the old plug-in's output from being taken for the new one's return.
    pluginReturnLength = 0;
    return next;
}

// Replaces the plug-in under test; an empty identifier just unloads it. The old one is gone before
// the new one is made, so if loading fails, none is left, the stored identifier is empty and the
// answer is false.
bool jAudioProcessorCloning::setPluginDUT (const juce::String& identifier)
{
    if (plugin != nullptr)
    {
        // Must run before the swap, since it does nothing once plugin is null.
        showPluginDUTEditor (false);
        juce::AudioBuffer<float> keep;
        auto old = swapPlugin (nullptr, keep);
        pluginIdentifier = {};
        old->releaseResources();
    }

    if (identifier.isNotEmpty())
    {
        // Loading and preparing a plug-in takes a while: it happens here,
        // with the audio path playing on, and only the swap takes the lock.
        const double rate = cloningRate();
        // At least pieceSize, so no piece is longer than the block the plug-in is prepared for.
        // prepareToPlay later compares pluginBlockSize with the new piece to decide whether to
        // prepare it again.
        const int blockSize = std::max (minimumPluginBlock, pieceSize);
        auto instance = pluginMaker ? pluginMaker (identifier, rate, blockSize)
                                    : jKnownPluginList::createPluginInstance (identifier, rate, blockSize);
        if (instance != nullptr)
        {
            // Prepared before the swap, because the audio thread may call it as soon as the lock
            // is free.
            instance->prepareToPlay (rate, blockSize);
            const int channels = std::max ({ 2, instance->getTotalNumInputChannels(),
                                             instance->getTotalNumOutputChannels() });
            juce::AudioBuffer<float> fresh (channels, std::max (blockSize, minimumWorkSize));
            fresh.clear();
            pluginBlockSize = blockSize;
            swapPlugin (std::move (instance), fresh);
            pluginIdentifier = identifier;
        }
    }
    return plugin != nullptr;
}

juce::String jAudioProcessorCloning::getPluginDUTName()
{
    return plugin != nullptr ? plugin->getName() : juce::String();
}

bool jAudioProcessorCloning::isPluginDUTEditorShowing()
{
    return pluginWindow != nullptr;
}

juce::Component* jAudioProcessorCloning::getPluginDUTWindow() const noexcept
{
    return pluginWindow.getComponent();
}

// Opens or closes the plug-in's window. A second request to show leaves the open window as it is,
// and without a plug-in both requests do nothing.
void jAudioProcessorCloning::showPluginDUTEditor (bool show)
{
    if (plugin == nullptr)
        return;
    if (! show)
    {
        // The cast gives null when the window is already gone, and then there is nothing to close.
        if (auto* w = dynamic_cast<editorProxyPseudoModalTG*> (pluginWindow.getComponent()))
            w->closeWithDone();
        pluginWindow = nullptr;
        return;
    }
    if (pluginWindow != nullptr)
        return;
    // A plug-in without an editor of its own, or one that fails to make it, gets JUCE's generic
    // parameter editor, so there is something to show either way.
    juce::AudioProcessorEditor* editor = plugin->hasEditor() ? plugin->createEditorIfNeeded() : nullptr;
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (*plugin);
    // The name is set before the window is made, because the window's title is built from it.
    editor->setName (plugin->getName());
    jSimpleArchive* archive = nullptr;
    // The archive comes from the open main editor. With no editor, or one of another type, the
    // window is made with a null archive.
    if (auto* own = dynamic_cast<jEngineGUI*> (getActiveEditor()))
        archive = &own->getArchive();
    pluginWindow = new editorProxyPseudoModalTG (editor, "3rd party plugin \"" + editor->getName() + "\"", archive,
                                                 getAlwaysOnTopPlugins());
}
