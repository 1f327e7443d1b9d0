#pragma once

#include "engine/module.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace qv
{
// The plug-in host module's UUID in the module library and in presets.
constexpr const char* kPluginHostModuleUuid = "ac200f500ebdd7b5987b2c9f7b2047ef";
} // namespace qv

// A module that hosts an external plug-in (VST or VST3) in a chain instead
// of running a circuit network. Its state tree keeps the plug-in's
// identifier ("identifier") and two gains in dB ("INPUTDB", "OUTPUTDB"); the
// plug-in's own state travels as the module's optional payload.
//
// The module exists with or without a plug-in: "LOAD" with an identifier
// loads one, "LOAD" with an empty identifier unloads it. Without a plug-in
// (none asked for, or one that could not be created) the block passes
// unchanged.
//
// Creating a plug-in may take seconds, so it happens under the busy counter
// but outside the processing lock; only the swap of the finished, prepared
// instance takes the lock. The audio thread reads the instance under the
// processing lock it already holds for the block.
class jcModule3rdParty : public jcModule
{
public:
    // The arguments of jcModule's constructors. The payload is the plug-in's
    // state, given to the plug-in once it is loaded.
    jcModule3rdParty (jcEngineModuleServices* engine,
                      jSimpleArchive* archive,
                      juce::ValueTree state,
                      juce::MemoryBlock payload,
                      juce::String uuid,
                      int libraryResamplePreference,
                      int guiKind,
                      bool disableWhileOutputProfiling);
    jcModule3rdParty (std::unique_ptr<jcOffChainModuleServices> services,
                      jSimpleArchive* archive,
                      juce::ValueTree state,
                      juce::MemoryBlock payload,
                      juce::String uuid,
                      int libraryResamplePreference,
                      int guiKind,
                      bool disableWhileOutputProfiling);
    ~jcModule3rdParty() override;

    // jcModule ---------------------------------------------------------------------

    // The plug-in's state (getStateInformation); empty without a plug-in.
    void getOptionalPayload (juce::MemoryBlock& out) override;
    // Message thread. The plug-in's editor, or a generic parameter editor
    // when it has none, named after the plug-in; null without a plug-in. The
    // caller owns it, but unloading the plug-in deletes it first, so keep it
    // through a SafePointer.
    juce::Component* getPluginEditor() override;
    juce::String getPluginName() override;
    void releaseResources() override;
    // Prepares the plug-in when the first flag is set (reset and the
    // engine's prepare set it): the resample mode from the preference, then
    // the plug-in at the module's rate times its factor.
    void prepare (bool first, bool updateModels, bool resetCircuits, bool rebuildOrder) override;
    juce::Component* createGUI (juce::Component* parent, bool lookFromArchive) override;
    void process (channelbuffers* main, channelbuffers* second, channelbuffers* third, channelbuffers* fourth,
                  channelbuffers* fifth, int count, int channels, bool freeRunning) override;
    // "MODULE_ENABLE" toggles the module; everything else goes to
    // paramToCoreInternal.
    bool say (const juce::String& name, const juce::var& value, bool notifyView) override;

    // "INPUTDB" and "OUTPUTDB" (dB; the gains glide to a new value in 50 ms),
    // "LOAD" (an identifier, or empty to unload). Other names do nothing.
    // Every call marks the preset modified and answers true.
    bool paramToCoreInternal (const juce::String& name, const juce::var& value);

    // Inspection ----------------------------------------------------------------------

    // Message thread or under the processing lock; null without a plug-in.
    juce::AudioPluginInstance* getPluginInstance() const noexcept;
    bool hasPlugin() const noexcept { return getPluginInstance() != nullptr; }
    juce::String getPluginIdentifier() const;
    // What the plug-in was last prepared with (0 before).
    double getPluginSampleRate() const noexcept { return preparedRate.load(); }
    int getPluginBlockSize() const noexcept { return preparedBlockSize.load(); }
    // The gains the audio thread has reached (linear).
    float getCurrentInputGain() const noexcept { return inputRamp.current; }
    float getCurrentOutputGain() const noexcept { return outputRamp.current; }

    // Where plug-in instances come from: the known plug-in list unless
    // something else is installed here (tests install in-process plug-ins).
    // Any thread; return null to report "not loaded".
    using InstanceFactory =
        std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::String& identifier, double sampleRate)>;
    static void setInstanceFactory (InstanceFactory factory);

private:
    struct PluginSetup
    {
        int resampleMode = 0;
        double rate = 0.0;
        int blockSize = 0;
    };

    // A plug-in instance with the editor handed out for it: the editor goes
    // before the instance.
    struct PluginHolder
    {
        ~PluginHolder();
        std::unique_ptr<juce::AudioPluginInstance> instance;
        juce::Component::SafePointer<juce::Component> editor;
        // Set once prepareToPlay ran, with what it was given; an instance
        // that was never prepared is not played.
        bool prepared = false;
        PluginSetup setup;
    };

    // A gain that glides to its target. Any thread publishes a target; the
    // audio thread takes it up at the start of its next block.
    struct GainRamp
    {
        float current = 1.0f, target = 1.0f, step = 0.0f;
        bool active = false;
        std::atomic<float> requested { 1.0f };
        std::atomic<unsigned> serial { 0 };
        unsigned seen = 0;

        void request (float gain) noexcept;
        // Before the module plays: the requested gain at once.
        void jump() noexcept;
        void pickUp (float sampleRate) noexcept;
        float advance() noexcept;
    };

    jcModule3rdParty (jcEngineModuleServices* engine, std::unique_ptr<jcOffChainModuleServices> services,
                      jSimpleArchive* archive, juce::ValueTree state, juce::MemoryBlock payload, juce::String uuid,
                      int libraryResamplePreference, int guiKind, bool disableWhileOutputProfiling);

    void setGain (GainRamp& ramp, const juce::String& name, const juce::var& value);
    void loadPlugin (const juce::String& identifier, const juce::MemoryBlock& payload);
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::String& identifier);
    PluginSetup setupFor (float moduleRate);
    // The largest block the engine's host announced; 0 when it did not.
    int hostMaximumBlockSize();
    // The plug-in's own prepare; false (nothing done) without a real rate.
    static bool preparePlugin (PluginHolder& holder, const PluginSetup& setup);
    // The module's side of a prepared plug-in: resample mode, the block size
    // it is given at most, buffers. Under the processing lock.
    void adoptSetup (const PluginHolder& holder);
    void processChunk (juce::AudioPluginInstance& plugin, float* work[2], int start, int length, int channels,
                       int pin, int pout);
    int effectiveResamplePreference();
    juce::CriticalSection* processingLockToTake();

    // Swapped under the processing lock (the guard of the audio thread and
    // of prepare and release) and holderLock (the guard of other readers).
    std::unique_ptr<PluginHolder> holder;
    mutable juce::CriticalSection holderLock;
    juce::AudioBuffer<float> pluginBuffer;
    juce::MidiBuffer midiBuffer;
    GainRamp inputRamp, outputRamp;
    // The input kept for a plug-in without audio outputs at half the rate:
    // the rate conversion filters the block in place.
    jbuffer<float> keptInput[2];
    int libraryPreference = 0;
    std::atomic<double> preparedRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };
    // The largest block the audio thread was handed, so that the next
    // prepare covers it.
    std::atomic<int> largestBlock { 0 };
};
