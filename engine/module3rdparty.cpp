#include "engine/module3rdparty.h"

#include "circuits/framework/boundedxml.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/showalert.h"
#include "engine/editorhooks.h"
#include "engine/engine.h"
#include "engine/modulelibrary.h"

#include <cmath>
#include <limits>
#include <mutex>

namespace
{
// The plug-in audio buffer's first size; prepare grows it for plug-ins with
// more channels or longer blocks, so the audio thread never has to.
constexpr int kBufferChannels = 2;
constexpr int kBufferSamples = 16384;
// A plug-in is prepared for at least this many frames; it is what the known
// plug-in list creates instances with.
constexpr int kSmallestPreparedBlock = 1024;
// The lowest float stands for minus infinity in stored gains.
constexpr double kMinusInfinityDb = -3.4028234663852886e38;

std::mutex factoryMutex;
jcModule3rdParty::InstanceFactory& installedFactory()
{
    static jcModule3rdParty::InstanceFactory factory;
    return factory;
}

float gainOfDecibels (double dB) noexcept
{
    if (std::isnan (dB) || dB == kMinusInfinityDb)
        return 0.0f;
    const auto gain = static_cast<float> (std::exp (dB / 8.656));
    // A gain beyond a float's range would only feed infinities on.
    return std::isfinite (gain) ? gain : 0.0f;
}

} // namespace

// Gain ramps ------------------------------------------------------------------------------

void jcModule3rdParty::GainRamp::request (float gain) noexcept
{
    requested.store (gain, std::memory_order_relaxed);
    serial.fetch_add (1, std::memory_order_release);
}

void jcModule3rdParty::GainRamp::jump() noexcept
{
    seen = serial.load (std::memory_order_acquire);
    current = target = requested.load (std::memory_order_relaxed);
    step = 0.0f;
    active = false;
}

void jcModule3rdParty::GainRamp::pickUp (float sampleRate) noexcept
{
    const unsigned now = serial.load (std::memory_order_acquire);
    if (now == seen)
        return;
    seen = now;
    target = requested.load (std::memory_order_relaxed);
    active = true;
    if (sampleRate > 0.0f)
    {
        // Reaches the target in sampleRate / 20 frames: 50 ms.
        step = (target - current) * 20.0f / sampleRate;
    }
    else
    {
        current = target;
        step = 0.0f;
    }
}

float jcModule3rdParty::GainRamp::advance() noexcept
{
    if (step != 0.0f)
    {
        current += step;
        if ((step > 0.0f && current >= target) || (step < 0.0f && current <= target))
        {
            current = target;
            step = 0.0f;
            active = false;
        }
    }
    return current;
}

// The holder -------------------------------------------------------------------------------

jcModule3rdParty::PluginHolder::~PluginHolder()
{
    // An editor must never outlive its processor: the one handed out first
    // (the plug-in's own or the generic one), then whatever the plug-in still
    // counts as its active editor.
    delete editor.getComponent();
    if (instance != nullptr)
        delete instance->getActiveEditor();
    instance.reset();
}

// Construction -------------------------------------------------------------------------------

jcModule3rdParty::jcModule3rdParty (jcEngineModuleServices* owningEngine, jSimpleArchive* moduleArchive,
                                    juce::ValueTree state, juce::MemoryBlock payload, juce::String moduleUuid,
                                    int libraryResamplePreference, int kindOfGui, bool disableWhileProfiling)
    : jcModule3rdParty (owningEngine, nullptr, moduleArchive, std::move (state), std::move (payload),
                        std::move (moduleUuid), libraryResamplePreference, kindOfGui, disableWhileProfiling)
{
}

jcModule3rdParty::jcModule3rdParty (std::unique_ptr<jcOffChainModuleServices> services, jSimpleArchive* moduleArchive,
                                    juce::ValueTree state, juce::MemoryBlock payload, juce::String moduleUuid,
                                    int libraryResamplePreference, int kindOfGui, bool disableWhileProfiling)
    : jcModule3rdParty (nullptr, std::move (services), moduleArchive, std::move (state), std::move (payload),
                        std::move (moduleUuid), libraryResamplePreference, kindOfGui, disableWhileProfiling)
{
}

jcModule3rdParty::jcModule3rdParty (jcEngineModuleServices* owningEngine,
                                    std::unique_ptr<jcOffChainModuleServices> services, jSimpleArchive* moduleArchive,
                                    juce::ValueTree state, juce::MemoryBlock payload, juce::String moduleUuid,
                                    int libraryResamplePreference, int kindOfGui, bool disableWhileProfiling)
    : jcModule (WithoutCircuitNetwork {}, owningEngine, std::move (services), moduleArchive, state, std::move (moduleUuid),
                libraryResamplePreference, kindOfGui, disableWhileProfiling),
      libraryPreference (libraryResamplePreference)
{
    auto tree = getStateTree();
    for (const char* name : { "INPUTDB", "OUTPUTDB" })
        if (! tree.hasProperty (name))
            tree.setProperty (name, 0.0, nullptr);
    say ("INPUTDB", tree.getProperty ("INPUTDB"), false);
    say ("OUTPUTDB", tree.getProperty ("OUTPUTDB"), false);
    // The stored gains apply from the first sample, without a fade-in.
    inputRamp.jump();
    outputRamp.jump();

    pluginBuffer.setSize (kBufferChannels, kBufferSamples);
    midiBuffer.ensureSize (2048);

    const auto identifier = tree.getProperty ("identifier").toString();
    if (identifier.isNotEmpty())
    {
        loadPlugin (identifier, payload);
        // Marks the preset modified like any other load.
        if (auto* services = getModuleEngine())
            services->markPresetModified (true);
    }
}

jcModule3rdParty::~jcModule3rdParty()
{
    // The view goes first: it may still show the plug-in's editor.
    deleteGUI();
    std::unique_ptr<PluginHolder> gone;
    {
        const juce::ScopedLock lock (holderLock);
        gone = std::move (holder);
    }
    if (gone != nullptr && gone->instance != nullptr && gone->prepared)
        gone->instance->releaseResources();
    gone.reset();
}

void jcModule3rdParty::setInstanceFactory (InstanceFactory factory)
{
    const std::lock_guard<std::mutex> lock (factoryMutex);
    installedFactory() = std::move (factory);
}

// Messages -------------------------------------------------------------------------------------

bool jcModule3rdParty::say (const juce::String& name, const juce::var& value, bool)
{
    if (name.equalsIgnoreCase ("MODULE_ENABLE"))
    {
        setEnabled (! isEnabled());
        return true;
    }
    return paramToCoreInternal (name, value);
}

bool jcModule3rdParty::paramToCoreInternal (const juce::String& name, const juce::var& value)
{
    if (name.equalsIgnoreCase ("INPUTDB"))
        setGain (inputRamp, "INPUTDB", value);
    else if (name.equalsIgnoreCase ("OUTPUTDB"))
        setGain (outputRamp, "OUTPUTDB", value);
    else if (name.equalsIgnoreCase ("LOAD"))
        loadPlugin (value.toString(), {});

    if (auto* services = getModuleEngine())
        services->markPresetModified (true);
    return true;
}

void jcModule3rdParty::setGain (GainRamp& ramp, const juce::String& name, const juce::var& value)
{
    const double dB = value.isString() ? value.toString().trim().getDoubleValue() : static_cast<double> (value);
    getStateTree().setProperty (juce::Identifier (name), dB, nullptr);
    ramp.request (gainOfDecibels (dB));
}

// Loading ----------------------------------------------------------------------------------------

std::unique_ptr<juce::AudioPluginInstance> jcModule3rdParty::createInstance (const juce::String& identifier)
{
    // Plug-ins are made at a real rate even before a device runs.
    const float rate = getSampleRate();
    const double creationRate = rate > 0.0f ? static_cast<double> (rate) : 44100.0;

    InstanceFactory factory;
    {
        const std::lock_guard<std::mutex> lock (factoryMutex);
        factory = installedFactory();
    }
    if (factory)
        return factory (identifier, creationRate);
    return jKnownPluginList::createPluginInstance (identifier, creationRate);
}

juce::CriticalSection* jcModule3rdParty::processingLockToTake()
{
    // A module made off the chains is seen by no block, and the load making
    // it holds the processing lock on another thread.
    return isOffChain() ? nullptr : getAudioLock();
}

void jcModule3rdParty::loadPlugin (const juce::String& identifier, const juce::MemoryBlock& payload)
{
    const jScopedBusyCount busy (getModuleEngine());

    // Made, given its state and prepared before anyone can see it: this may
    // take seconds, and nothing that waits for the processing lock (a
    // parameter write, a block) has to wait for it.
    std::unique_ptr<PluginHolder> fresh;
    if (identifier.isNotEmpty())
    {
        fresh = std::make_unique<PluginHolder>();
        fresh->instance = createInstance (identifier);
        if (fresh->instance != nullptr)
        {
            if (payload.getSize() > 0)
            {
                // JUCE's hosting code reads a state of XML with JUCE's own
                // parser: it is given what the bounded reader read.
                juce::String why;
                const auto state = qv::xmlStateForJuce (payload.getData(), payload.getSize(), &why);
                if (state.getSize() > 0)
                    fresh->instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                else
                    showAlert ("The stored state of the plug-in " + identifier + " could not be read: " + why
                               + ".\nIt starts from its own defaults.");
            }
            if (isAudioPrepared())
                preparePlugin (*fresh, setupFor (getSampleRate()));
        }
    }

    std::unique_ptr<PluginHolder> old;
    {
        const qv::ScopedOptionalLock processing (processingLockToTake());
        const juce::ScopedLock readers (holderLock);
        old = std::move (holder);
        holder = std::move (fresh);
        auto tree = getStateTree();
        if (identifier.isNotEmpty())
            tree.setProperty ("identifier", identifier, nullptr);
        else
            tree.removeProperty ("identifier", nullptr);
        // What the audio thread reads of the plug-in changes with it.
        if (holder != nullptr && holder->prepared)
            adoptSetup (*holder);
    }

    // Out of the audio thread's reach now.
    if (old != nullptr && old->instance != nullptr && old->prepared)
        old->instance->releaseResources();
    old.reset();
}

// Preparation -------------------------------------------------------------------------------------

int jcModule3rdParty::effectiveResamplePreference()
{
    const int stored = getResamplePreference();
    return stored >= 0 ? stored : libraryPreference;
}

int jcModule3rdParty::hostMaximumBlockSize()
{
    auto* engine = dynamic_cast<jcEngine*> (getEngine());
    return engine != nullptr ? engine->getMaximumBlockSize() : 0;
}

jcModule3rdParty::PluginSetup jcModule3rdParty::setupFor (float moduleRate)
{
    PluginSetup setup;
    // Unlike a circuit network, a plug-in doubles its rate only below 88 kHz
    // whatever the quality option says.
    const int preference = effectiveResamplePreference();
    if (preference == 1 && moduleRate < 88000.0f)
        setup.resampleMode = 1;
    else if (preference == 2 && moduleRate > 23000.0f)
        setup.resampleMode = 2;

    setup.rate = moduleRate;
    if (setup.resampleMode == 1)
        setup.rate *= 2.0;
    else if (setup.resampleMode == 2)
        setup.rate *= 0.5;

    // The largest block the host will send, at the plug-in's rate: halving
    // may carry one frame over, so a half block gets one more.
    const int hostBlock = std::max ({ kSmallestPreparedBlock, largestBlock.load(), hostMaximumBlockSize() });
    if (setup.resampleMode == 1)
        setup.blockSize = 2 * hostBlock;
    else if (setup.resampleMode == 2)
        setup.blockSize = hostBlock / 2 + 2;
    else
        setup.blockSize = hostBlock;
    return setup;
}

bool jcModule3rdParty::preparePlugin (PluginHolder& target, const PluginSetup& setup)
{
    if (! (setup.rate > 0.0) || setup.blockSize <= 0)
        return false;
    target.instance->prepareToPlay (setup.rate, setup.blockSize);
    target.prepared = true;
    target.setup = setup;
    return true;
}

void jcModule3rdParty::adoptSetup (const PluginHolder& prepared)
{
    const auto& setup = prepared.setup;
    setResampleMode (setup.resampleMode);
    preparedRate = setup.rate;
    preparedBlockSize = setup.blockSize;

    // Room for every channel of the plug-in at its largest block, so that
    // resizing on the audio thread never allocates.
    const auto& plugin = *prepared.instance;
    const int channels = std::max ({ kBufferChannels, plugin.getTotalNumInputChannels(),
                                     plugin.getTotalNumOutputChannels() });
    const int samples = std::max (kBufferSamples, setup.blockSize);
    if (pluginBuffer.getNumChannels() < channels || pluginBuffer.getNumSamples() < samples)
        pluginBuffer.setSize (channels, samples, false, true, true);
    for (auto& buffer : keptInput)
        buffer.ensureSize (samples);
}

void jcModule3rdParty::prepare (bool first, bool, bool, bool rebuildOrder)
{
    if (rebuildOrder)
        markOrderDirty();

    // The holder changes only under the processing lock, so readers need
    // not be kept out; and a plug-in's prepare may wait for the message
    // thread, which must not be stuck on holderLock meanwhile.
    const jScopedBusyCount busy (getModuleEngine());
    const qv::ScopedOptionalLock processing (processingLockToTake());
    if (holder == nullptr || holder->instance == nullptr || ! first)
        return;
    if (preparePlugin (*holder, setupFor (getSampleRate())))
        adoptSetup (*holder);
}

void jcModule3rdParty::releaseResources()
{
    const jScopedBusyCount busy (getModuleEngine());
    const qv::ScopedOptionalLock processing (processingLockToTake());
    if (holder != nullptr && holder->instance != nullptr && holder->prepared)
    {
        holder->instance->releaseResources();
        holder->prepared = false;
    }
}

// Processing -------------------------------------------------------------------------------------------

void jcModule3rdParty::process (channelbuffers* main, channelbuffers*, channelbuffers*, channelbuffers*, channelbuffers*,
                                int count, int channels, bool)
{
    // The caller holds the processing lock, under which the holder changes.
    auto* plugin = holder != nullptr && holder->prepared ? holder->instance.get() : nullptr;
    if (plugin == nullptr || main == nullptr || count <= 0)
        return;
    const int c = channels == 1 ? 1 : 2;
    if (main->channel[0].getSize() < count || (c == 2 && main->channel[1].getSize() < count))
        return;

    if (count > largestBlock.load (std::memory_order_relaxed))
        largestBlock.store (count, std::memory_order_relaxed);

    const float rate = getSampleRate();
    inputRamp.pickUp (rate);
    outputRamp.pickUp (rate);

    const int pin = std::min (plugin->getTotalNumInputChannels(), 2);
    const int pout = std::min (plugin->getTotalNumOutputChannels(), 2);

    float* host[2] = { main->channel[0].getData(), c == 2 ? main->channel[1].getData() : nullptr };
    float* work[2] = { host[0], host[1] };
    if (pout == 0 && getResampleMode() == 2)
    {
        // Halving filters the block in place, and a plug-in that gives
        // nothing back must leave it as it was.
        for (int k = 0; k < c; ++k)
        {
            if (keptInput[k].getSize() < count)
                return;
            std::copy_n (host[k], count, keptInput[k].getData());
            work[k] = keptInput[k].getData();
        }
    }
    int n = count;
    convertInputRate (work, n, c);

    // A plug-in never gets more frames at once than it was prepared for.
    const int chunk = std::max (1, preparedBlockSize.load (std::memory_order_relaxed));
    for (int start = 0; start < n; start += chunk)
        processChunk (*plugin, work, start, std::min (chunk, n - start), c, pin, pout);

    if (pout > 0)
        convertOutputRate (work, n, host, count, c);
}

void jcModule3rdParty::processChunk (juce::AudioPluginInstance& plugin, float* work[2], int start, int length,
                                     int c, int pin, int pout)
{
    const int bufferChannels = std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
    if (pluginBuffer.getNumChannels() != bufferChannels || pluginBuffer.getNumSamples() != length)
        pluginBuffer.setSize (bufferChannels, length, false, false, true);

    float* L = work[0] + start;
    float* R = c == 2 ? work[1] + start : nullptr;

    if (pin == 1)
    {
        float* b0 = pluginBuffer.getWritePointer (0);
        for (int i = 0; i < length; ++i)
            b0[i] = inputRamp.advance() * L[i];
    }
    else if (pin == 2)
    {
        float* b0 = pluginBuffer.getWritePointer (0);
        float* b1 = pluginBuffer.getWritePointer (1);
        const float* right = R != nullptr ? R : L;
        for (int i = 0; i < length; ++i)
        {
            const float g = inputRamp.advance();
            b0[i] = g * L[i];
            b1[i] = g * right[i];
        }
    }
    else
    {
        for (int i = 0; i < length; ++i)
            inputRamp.advance();
    }
    // Channels the chain does not feed (inputs beyond two, outputs without
    // an input) start silent rather than with what the last block left in
    // them.
    for (int k = pin; k < bufferChannels; ++k)
        pluginBuffer.clear (k, 0, length);

    midiBuffer.clear();
    plugin.processBlock (pluginBuffer, midiBuffer);

    if (pout == 1)
    {
        const float* b0 = pluginBuffer.getReadPointer (0);
        for (int i = 0; i < length; ++i)
        {
            float v = outputRamp.advance() * b0[i];
            if (! std::isfinite (v))
                v = 0.0f;
            L[i] = v;
            if (R != nullptr)
                R[i] = v;
        }
    }
    else if (pout == 2)
    {
        const float* b0 = pluginBuffer.getReadPointer (0);
        const float* b1 = pluginBuffer.getReadPointer (1);
        if (R == nullptr)
        {
            for (int i = 0; i < length; ++i)
            {
                float v = (b0[i] + b1[i]) * 0.5f * outputRamp.advance();
                if (! std::isfinite (v))
                    v = 0.0f;
                L[i] = v;
            }
        }
        else
        {
            for (int i = 0; i < length; ++i)
            {
                const float g = outputRamp.advance();
                float l = g * b0[i], r = g * b1[i];
                if (! std::isfinite (l) || ! std::isfinite (r))
                    l = r = 0.0f;
                L[i] = l;
                R[i] = r;
            }
        }
    }
    else
    {
        for (int i = 0; i < length; ++i)
            outputRamp.advance();
    }
}

// Plug-in side ------------------------------------------------------------------------------------------

juce::AudioPluginInstance* jcModule3rdParty::getPluginInstance() const noexcept
{
    const juce::ScopedLock readers (holderLock);
    return holder != nullptr ? holder->instance.get() : nullptr;
}

juce::String jcModule3rdParty::getPluginIdentifier() const
{
    return getStateTree().getProperty ("identifier").toString();
}

juce::String jcModule3rdParty::getPluginName()
{
    const juce::ScopedLock readers (holderLock);
    return holder != nullptr && holder->instance != nullptr ? holder->instance->getName() : juce::String();
}

void jcModule3rdParty::getOptionalPayload (juce::MemoryBlock& out)
{
    out.reset();
    const juce::ScopedLock readers (holderLock);
    if (holder != nullptr && holder->instance != nullptr)
        holder->instance->getStateInformation (out);
}

juce::Component* jcModule3rdParty::getPluginEditor()
{
    const juce::ScopedLock readers (holderLock);
    if (holder == nullptr || holder->instance == nullptr)
        return nullptr;
    auto& plugin = *holder->instance;

    juce::Component* editor = plugin.hasEditor() ? plugin.createEditorIfNeeded() : nullptr;
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (plugin);
    editor->setName (plugin.getName());
    holder->editor = editor;
    return editor;
}

// View -----------------------------------------------------------------------------------------------------

juce::Component* jcModule3rdParty::createGUI (juce::Component* parent, bool lookFromArchive)
{
    if (auto* existing = getGUI())
        return &existing->getViewComponent();

    // The editor library's factory makes the plug-in host's view for this
    // module class.
    const auto& factory = qv::getEditorViewFactory();
    if (! factory.createModuleView)
        return nullptr;
    auto* made = factory.createModuleView (*this, lookFromArchive ? -1 : getGuiKind(), parent);
    if (made == nullptr)
        return nullptr;
    adoptGUI (made);
    made->refreshControls();
    return &made->getViewComponent();
}
