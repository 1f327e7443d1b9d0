#pragma once

// An in-process plug-in for the tests of the plug-in host module: a chosen
// number of input and output channels, an effect on the block, and a record
// of what the host did with it. The module is handed it through
// jcModule3rdParty::setInstanceFactory.

#include "engine/module3rdparty.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace probetest
{
// What a probe did; shared with the test, so it outlives the probe.
struct ProbeLog
{
    std::vector<std::pair<double, int>> prepares; // rate, block size
    int releases = 0;
    int blocks = 0;
    int largestBlock = 0;
    long frames = 0;
    bool sawMidi = false;
    bool stateBeforePrepare = false;
    bool destroyed = false;
};

class ProbePlugin final : public juce::AudioPluginInstance
{
public:
    using Effect = std::function<void (juce::AudioBuffer<float>&)>;

    ProbePlugin (int inputs, int outputs, Effect fx, std::shared_ptr<ProbeLog> sharedLog)
        : AudioPluginInstance (busesFor (inputs, outputs)), effect (std::move (fx)), log (std::move (sharedLog))
    {
    }
    ~ProbePlugin() override { log->destroyed = true; }

    static BusesProperties busesFor (int inputs, int outputs)
    {
        BusesProperties buses;
        if (inputs > 0)
            buses = buses.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (inputs), true);
        if (outputs > 0)
            buses = buses.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
        return buses;
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double rate, int block) override { log->prepares.emplace_back (rate, block); }
    void releaseResources() override { ++log->releases; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++log->blocks;
        log->largestBlock = std::max (log->largestBlock, buffer.getNumSamples());
        log->frames += buffer.getNumSamples();
        log->sawMidi = log->sawMidi || ! midi.isEmpty();
        if (effect)
            effect (buffer);
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& out) override
    {
        out.replaceAll (state.toRawUTF8(), state.getNumBytesAsUTF8());
    }
    void setStateInformation (const void* data, int size) override
    {
        state = juce::String::fromUTF8 (static_cast<const char*> (data), size);
        stateBytes.replaceAll (data, static_cast<size_t> (size));
        log->stateBeforePrepare = log->prepares.empty();
    }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = "Probe";
        d.pluginFormatName = "Probe";
    }

    juce::String state;
    juce::MemoryBlock stateBytes;   // as the host gave them

private:
    Effect effect;
    std::shared_ptr<ProbeLog> log;
};

// Channel k of the block times k + 2: the plug-in's channels told apart.
inline void scaleByChannel (juce::AudioBuffer<float>& buffer)
{
    for (int k = 0; k < buffer.getNumChannels(); ++k)
        buffer.applyGain (k, 0, buffer.getNumSamples(), static_cast<float> (k + 2));
}

// Installs a factory of probes for the test's lifetime: identifiers name
// recipes; an identifier without one gives no plug-in.
class ProbeFactory
{
public:
    struct Recipe
    {
        int inputs = 2, outputs = 2;
        ProbePlugin::Effect effect;
        std::function<void()> duringCreation;
    };

    ProbeFactory()
    {
        jcModule3rdParty::setInstanceFactory ([this] (const juce::String& identifier, double) {
            std::function<void()> during;
            Recipe recipe;
            {
                const std::lock_guard<std::mutex> lock (mutex);
                auto it = recipes.find (identifier);
                if (it == recipes.end())
                    return std::unique_ptr<juce::AudioPluginInstance>();
                recipe = it->second;
            }
            if (recipe.duringCreation)
                recipe.duringCreation();
            auto log = std::make_shared<ProbeLog>();
            auto probe = std::make_unique<ProbePlugin> (recipe.inputs, recipe.outputs, recipe.effect, log);
            const std::lock_guard<std::mutex> lock (mutex);
            logs.push_back (log);
            made.push_back (probe.get());
            return std::unique_ptr<juce::AudioPluginInstance> (std::move (probe));
        });
    }
    ~ProbeFactory() { jcModule3rdParty::setInstanceFactory ({}); }

    void add (const juce::String& identifier, Recipe recipe)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recipes[identifier] = std::move (recipe);
    }
    // The log of the last probe made (null before the first).
    std::shared_ptr<ProbeLog> lastLog()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return logs.empty() ? nullptr : logs.back();
    }
    int madeCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return static_cast<int> (logs.size());
    }

private:
    std::mutex mutex;
    std::map<juce::String, Recipe> recipes;
    std::vector<std::shared_ptr<ProbeLog>> logs;
    std::vector<ProbePlugin*> made;
};
} // namespace probetest
