#include "engine/audioprocessor.h"
#include "engine/editorhooks.h"

#include "circuits/digital/tcccircuit.h"
#include "engine/engine.h"
#include "presets/sharedfolder.h"

#include <cmath>
#include <mutex>

// Automation types --------------------------------------------------------------------

namespace
{
juce::StringArray& automationTypeNames()
{
    static juce::StringArray names;
    return names;
}

std::once_flag automationTypesOnce;
}

void initAutomationTypes()
{
    std::call_once (automationTypesOnce, [] {
        automationTypeNames() = juce::StringArray {
            "Amp gain", "Bass",     "Mid",      "Treble",   "Volume",   "Stomp gain", "Stomp tone", "Stomp volume",
            "Eq 1",     "Eq 2",     "Eq 3",     "Knob 1",   "Knob 2",   "Knob 3",     "Knob 4",     "Knob 5",
            "Switch 1", "Switch 2", "Switch 3", "Switch 4", "Switch 5", "Misc 1",     "Misc 2",     "Misc 3",
            "Misc 4",   "Misc 5",   "Enable 1", "Enable 2", "Enable 3", "Enable 4",   "Enable 5"
        };
        jassert (automationTypeNames().size() == qv::kHostAutomationTypes);
    });
}

juce::String getAutomationTypeName (int index)
{
    initAutomationTypes();
    if (index < 0 || index >= automationTypeNames().size())
        return "Un-named automation type";
    return automationTypeNames()[index];
}

int getAutomationTypeCount()
{
    return qv::kHostAutomationTypes;
}

// Host parameters ----------------------------------------------------------------------

AudioProcessorParameterQuorvane::AudioProcessorParameterQuorvane (int automationType, jAudioProcessor& owner)
    : index (automationType), processor (owner)
{
}

namespace
{
// What a host is shown of a value: a number in 0..1, a NaN as 0.
float shownToHost (float value) noexcept
{
    return std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value);
}
} // namespace

float AudioProcessorParameterQuorvane::getValue() const
{
    auto* engine = processor.getEngine();
    return engine != nullptr ? shownToHost (engine->getAutomationValue (index)) : 0.0f;
}

juce::String AudioProcessorParameterQuorvane::getText (float value, int maximumStringLength) const
{
    // A host asks for the text of values of its own too (its automation
    // lane's): each reads as the value it would play, a NaN as the value
    // that stays.
    const float plays = std::isnan (value) ? getValue() : shownToHost (value);
    return juce::String (plays, 2).substring (0, juce::jmax (0, maximumStringLength));
}

void AudioProcessorParameterQuorvane::setValue (float newValue)
{
    if (! processor.isHostParametersEnabled())
        return;
    if (auto* engine = processor.getEngine())
        engine->setAutomationValue (index, newValue);
}

juce::String AudioProcessorParameterQuorvane::getName (int) const
{
    return getAutomationTypeName (index);
}

// The processor ------------------------------------------------------------------------

namespace
{
// The process's one tooltip window: made by the first editor that needs it,
// owned by the processor that made it.
juce::Component::SafePointer<juce::TooltipWindow> singleTooltipWindow;
}

jAudioProcessor::jAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // Nothing here needs a display or the message thread: a host's scanner
    // may construct the plug-in on any thread of a machine without a screen.
    // The simulator starts with the first analysis a module asks for.
    initSharedFolder();

    // The program's look-and-feel is installed when a window first needs it
    // (the editor, a warning box), not here: it brings up JUCE's desktop,
    // which asks a helper program for the desktop theme, and a host that
    // only scans or renders should neither start programs nor touch a display.

    initAutomationTypes();
    for (int i = 0; i < qv::kHostAutomationTypes; ++i)
        addParameter (new AudioProcessorParameterQuorvane (i, *this));

    createEngine();
    latencyPoll.startTimer (kLatencyPollMilliseconds);
}

jAudioProcessor::~jAudioProcessor()
{
    latencyPoll.stopTimer();
    cancelPendingUpdate();
    // The engine first: its threads may still ask the host (tempo, mute).
    engine.reset();
    tooltipHolder.reset();
}

void jAudioProcessor::createEngine()
{
    // The program's store when it installed one (the plug-in and the
    // standalone program do at start); none in tools and tests.
    engine = std::make_unique<jcEngine> (this, qv::processPresetStore());
}

void jAudioProcessor::prepareToPlay (double rate, int maximumBlockSize)
{
    // A host that renders offline (a bounce) says so before it prepares: the
    // parameter work then runs between the blocks on the host's thread, so
    // that an export plays every change at the point it was made and never
    // starts with the silence of a busy engine.
    engine->setOfflineRendering (isNonRealtime());
    // Hosted plug-ins are prepared for the largest block the host sends.
    engine->setMaximumBlockSize (maximumBlockSize);
    announcedBlock = maximumBlockSize;
    dryInput.setSize (2, juce::jmax (1, maximumBlockSize), false, false, true);
    dryDelay.prepare (rate, qv::kBypassFadeSeconds);
    inputWiring.prepare (rate);
    pace.reset();
    engine->setFasterThanRealTime (false);
    bypassStep = static_cast<float> (1.0 / juce::jmax (1.0, qv::kBypassFadeSeconds * (rate > 0.0 ? rate : 48000.0)));
    bypassSnap = true;
    engineRested = false;
    engineUnheard = 0;
    awaitProgramsBeforeBlock.store (true);

    // A host may prepare again without a release, at the rate it is about
    // to play: the same rate changes nothing, another one is a release and
    // a prepare there.
    if (prepared.load())
    {
        if (rate == preparedRate)
            return;
        releaseResources();
    }
    preparedRate = rate;
    prepared.store (true);
    engine->setSampleRate (static_cast<float> (rate));
    engine->prepare();
    if (engine->isOfflineRendering())
        engine->runParameterWork();
    refreshLatencySoon();
}

void jAudioProcessor::releaseResources()
{
    prepared.store (false);
    engine->releaseResources();
}

bool jAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Mono in, stereo out is how a guitar plug-in sits on a mono track. A
    // host that sets it and still passes two inputs has them fitted to one
    // before JUCE's wrapper sees them (the VST3 processor interface); a stereo input
    // of which the host feeds one side plays that side on both (inputWiring).
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return (in == mono && (out == mono || out == stereo)) || (in == stereo && out == stereo);
}

void jAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    playInPieces (buffer, midi, false);
}

void jAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    playInPieces (buffer, midi, true);
}

void jAudioProcessor::playInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    // What the engine and the bypass's buffer hold was sized for the block
    // the host announced; a larger one plays in pieces of that size, its
    // MIDI with the first.
    const int count = buffer.getNumSamples();
    if (announcedBlock <= 0 || count <= announcedBlock)
    {
        playBlock (buffer, midi, bypassed);
        return;
    }
    juce::MidiBuffer none;
    for (int start = 0; start < count; start += announcedBlock)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        juce::jmin (announcedBlock, count - start));
        playBlock (piece, start == 0 ? midi : none, bypassed);
    }
}

void jAudioProcessor::playBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed)
{
    const BlockScope inBlock (*this);
    const int count = buffer.getNumSamples();
    // A render that runs faster than real time is a bounce whatever the
    // host's flag says (Ardour 7.3 exports in "real time"): the C programs'
    // workers are waited for there as in one.
    struct PaceScope
    {
        explicit PaceScope (qv::renderpace& p) : pace (p) {}
        ~PaceScope() { pace.blockEnds (juce::Time::getMillisecondCounterHiRes() * 0.001); }
        qv::renderpace& pace;
    } paceScope (pace);
    const double rate = preparedRate > 0.0 ? preparedRate : 48000.0;
    const bool faster = pace.blockStarts (juce::Time::getMillisecondCounterHiRes() * 0.001, count / rate);
    engine->setFasterThanRealTime (faster);
    // A bounce plays the modules' C programs from its first block, as a
    // render tool does: the wait is bounded, and only where nobody listens
    // in real time (there the programs come in when they are ready).
    if ((isNonRealtime() || engine->isOfflineRendering() || faster) && awaitProgramsBeforeBlock.exchange (false))
        qv::tccAwaitPrograms (kProgramWaitSeconds);
    if (! midi.isEmpty())
        engine->receiveMidi (midi);

    const int available = juce::jmin (2, buffer.getNumChannels());
    const int inputs = juce::jmin (available, getTotalNumInputChannels());
    // A mono input into a stereo output plays as the same signal on both
    // sides: the engine's stereo modules get it as a stereo source.
    if (inputs == 1 && available == 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, count);
    // The wiring is decided before the bypass: bypassed, a source the host
    // feeds on one input plays on both sides as it does processed.
    if (available == 2)
        inputWiring.fill (buffer.getWritePointer (0), buffer.getWritePointer (1), count);

    const float target = bypassed ? 0.0f : 1.0f;
    if (bypassSnap)
        engineShare = target;
    bypassSnap = false;
    const bool fading = engineShare != target;
    const int latency = reportedLatency.load (std::memory_order_relaxed);
    if (bypassed && ! fading)
    {
        // Bypassed, the engine rests; the controllers it was sent still
        // reach the modules.
        dryDelay.process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), available, count, latency,
                          true);
        engineRested = true;
        engineUnheard = 0;
        if (engine->isOfflineRendering())
            engine->runParameterWork();
        for (int c = 2; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, count);
        return;
    }
    if (fading)
    {
        // Grows only for a block played before any prepare.
        dryInput.setSize (2, juce::jmax (count, dryInput.getNumSamples()), true, false, true);
        dryDelay.process (buffer.getArrayOfReadPointers(), dryInput.getArrayOfWritePointers(), available, count, latency,
                          true);
        if (engineRested && target > engineShare)
            engineUnheard = dryDelay.getDelay();
    }
    else
    {
        dryDelay.process (buffer.getArrayOfReadPointers(), nullptr, available, count, latency, false);
    }
    engineRested = false;

    // The engine is given exactly two pointers, null for a channel the host
    // did not supply; getWritePointer also marks the buffer as not clear.
    float* channels[2] { nullptr, nullptr };
    for (int c = 0; c < available; ++c)
        channels[c] = buffer.getWritePointer (c);
    engine->processBlock (channels, channels, count);
    if (engine->isOfflineRendering())
        engine->runParameterWork();

    if (fading)
    {
        // A straight line from one side to the other, the same step in
        // both directions.
        float share = engineShare;
        int unheard = engineUnheard;
        for (int c = 0; c < available; ++c)
        {
            share = engineShare;
            unheard = engineUnheard;
            float* out = channels[c];
            const float* dry = dryInput.getReadPointer (c);
            for (int i = 0; i < count; ++i)
            {
                if (unheard > 0 && target > share)
                    --unheard;
                else
                    share = target > share ? juce::jmin (target, share + bypassStep)
                                           : juce::jmax (target, share - bypassStep);
                out[i] = dry[i] + share * (out[i] - dry[i]);
            }
        }
        engineShare = share;
        engineUnheard = available > 0 ? unheard : 0;
    }

    // Channels past the two the engine plays stay silent.
    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, count);
}

juce::AudioProcessorEditor* jAudioProcessor::createEditor()
{
    if (const auto& factory = qv::getEditorViewFactory(); factory.installLookAndFeel)
        factory.installLookAndFeel();
    if (singleTooltipWindow == nullptr)
    {
        tooltipHolder = std::make_unique<juce::TooltipWindow> (nullptr, 250);
        singleTooltipWindow = tooltipHolder.get();
    }
    // Tools built without the editor library get JUCE's parameter list.
    if (auto* editor = getEngine() != nullptr ? getEngine()->createEditor (*this) : nullptr)
        return editor;
    return new juce::GenericAudioProcessorEditor (*this);
}

void jAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    engine->getHostState (destination);
}

void jAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const juce::MemoryBlock block (data, static_cast<size_t> (sizeInBytes));
    engine->setHostState (block);
    awaitProgramsBeforeBlock.store (true);
    refreshLatencySoon();
}

float jAudioProcessor::getHostTempo()
{
    if (blockThread.load() != juce::Thread::getCurrentThreadId())
        return hostTempo.load();
    const auto now = juce::Time::currentTimeMillis();
    if (std::abs (now - lastTempoPoll.load()) > 100)
    {
        lastTempoPoll.store (now);
        if (auto* head = getPlayHead())
        {
            double bpm = 120.0;
            if (const auto position = head->getPosition())
                bpm = position->getBpm().orFallback (120.0);
            hostTempo.store (static_cast<float> (bpm));
        }
    }
    return hostTempo.load();
}

float jAudioProcessor::getTempo() const
{
    return const_cast<jAudioProcessor*> (this)->getHostTempo();
}

juce::AudioProcessorParameter* jAudioProcessor::hostParameter (int type) const
{
    const auto& parameters = getParameters();
    return type >= 0 && type < parameters.size() ? parameters[type] : nullptr;
}

void jAudioProcessor::beginParameterGesture (int type)
{
    if (auto* p = hostParameter (type))
        p->beginChangeGesture();
}

void jAudioProcessor::endParameterGesture (int type)
{
    if (auto* p = hostParameter (type))
        p->endChangeGesture();
}

void jAudioProcessor::notifyHostOfParameter (int type, float value)
{
    auto* p = hostParameter (type);
    if (p == nullptr)
        return;
    // A host that answers the notification with setValue must not feed the
    // value back into the modules.
    hostParametersEnabled.store (false);
    p->sendValueChangedMessageToListeners (value);
    hostParametersEnabled.store (true);
}

void jAudioProcessor::hostParametersMovedByEngine()
{
    triggerAsyncUpdate();
}

void jAudioProcessor::handleAsyncUpdate()
{
    refreshLatency();
    tellHostWhatTheEngineMoved();
}

void jAudioProcessor::refreshLatencySoon()
{
    // A host may prepare or restore on a thread of its own; the message
    // thread then takes it up at once rather than at the next tick.
    if (juce::MessageManager::existsAndIsCurrentThread())
        refreshLatency();
    else
        triggerAsyncUpdate();
}

void jAudioProcessor::refreshLatency()
{
    if (engine == nullptr || ! juce::MessageManager::existsAndIsCurrentThread())
        return;
    // A busy engine answers -1: the next tick asks again.
    const int samples = engine->getLatencySamples();
    if (samples >= 0 && samples != getLatencySamples())
    {
        setLatencySamples (samples);
        reportedLatency.store (samples, std::memory_order_relaxed);
    }
}

void jAudioProcessor::tellHostWhatTheEngineMoved()
{
    // On the message thread a plug-in wrapper passes a change straight to
    // its host (for VST3 the edit controller's performEdit), so the host's
    // value, its display and its automation follow at once, whether or not
    // it is playing. Each change is a gesture of its own, as a knob's click.
    for (int type = 0; engine != nullptr && type < qv::kHostAutomationTypes; ++type)
    {
        float value = 0.0f;
        if (! engine->takeValueMovedByEngine (type, value))
            continue;
        beginParameterGesture (type);
        notifyHostOfParameter (type, value);
        endParameterGesture (type);
    }
}

void jAudioProcessor::requestAutosave()
{
    if (autosaveBusy || hostWindow == nullptr)
        return;
    autosaveBusy = true;
    hostWindow->say ("autosave", {}, {}, {});
    autosaveBusy = false;
}
