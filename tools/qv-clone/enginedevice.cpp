/*
 * Wraps the engine as a JUCE plug-in instance, so that code written for a hosted plug-in can play
 * a chain of the engine's modules in this process. makeEngineDevice builds the instance, loads the
 * chain and its settings into the engine and prepares it once; prepareToPlay and processBlock then
 * drive that same engine. The engine's parameter work is run explicitly, after preparing and after
 * each processed chunk.
 */
#include "enginedevice.h"

#include "tools/common/toolengine.h"
#include "tools/qv-render/render.h"

#include "engine/engine.h"
#include "engine/enginehost.h"

#include <iostream>
#include <sstream>

namespace qvclone
{
namespace
{
// The engine is prepared for blocks of at least this size, like qv-jackloop's.
constexpr int minimumEngineBlock = 2048;

class EngineDevice final : public juce::AudioPluginInstance
{
public:
    // The engine gets the rate here, but prepared stays false, so a first prepareToPlay at this
    // rate skips the rate change and still prepares.
    EngineDevice (juce::String deviceName, double rate)
        : AudioPluginInstance (BusesProperties()
                                   .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                   .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          name (std::move (deviceName)), engine (&host), printer (engine, std::cerr)
    {
        qv::takeOverParameterThread (engine);
        engine.setSampleRate (static_cast<float> (rate));
        preparedRate = rate;
    }

    jcEngine& getEngine() noexcept { return engine; }

    const juce::String getName() const override { return name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = d.descriptiveName = name;
        d.pluginFormatName = "Internal";
        d.manufacturerName = "Quorvane";
        d.fileOrIdentifier = "engine:" + name;
        d.numInputChannels = d.numOutputChannels = 2;
        d.isInstrument = false;
    }

    // A device already prepared for the rate and a block at least as long
    // stays as it is: the modules load their files (a cabinet's impulse
    // response) from the shared folder when they are prepared, and the
    // capture's processor prepares its device again where another folder
    // may be the shared one.
    void prepareToPlay (double rate, int block) override
    {
        // Once prepared for 2048 samples at 48000, the device ignores a call for 512 at 48000, but
        // prepares again for 4096 or for another rate. The early return makes no engine call, so
        // the engine's running state carries on.
        const int wanted = std::max (block, minimumEngineBlock);
        if (prepared && rate == preparedRate && wanted <= maximumBlock)
            return;
        if (rate != preparedRate)
            engine.setSampleRate (static_cast<float> (rate));
        preparedRate = rate;
        maximumBlock = wanted;
        engine.setMaximumBlockSize (maximumBlock);
        engine.prepare();
        qv::runParameterThread (engine);
        prepared = true;
    }
    // Leaves prepared set, so releasing and then preparing again at the same rate and block does
    // not reload the modules' files.
    void releaseResources() override {}

    // The first channel plays through the engine (mono, as a guitar into an
    // amp) and goes out on every channel.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const int length = buffer.getNumSamples();
        if (buffer.getNumChannels() < 1)
            return;
        float* first = buffer.getWritePointer (0);
        // The engine is prepared for at most maximumBlock samples, so longer buffers are split:
        // 5000 at a maximum of 2048 go through as 2048, 2048 and 904. Each chunk is processed in
        // place.
        for (int done = 0; done < length;)
        {
            const int n = std::min (maximumBlock, length - done);
            float* io[2] = { first + done, nullptr };
            engine.processBlock (io, io, n);
            qv::runParameterThread (engine);
            done += n;
        }
        for (int c = 1; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, buffer, 0, 0, length);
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
        bool failed = false;
        out.reset();
        engine.getPresetFromEngine (out, failed);
    }
    void setStateInformation (const void*, int) override {}

private:
    juce::String name;
    // The order of these members matters: engine is built with the host's address and printer with
    // the engine. Destruction runs backwards, so the host outlives both.
    jcOfflineEngineHost host;
    jcEngine engine;
    const qv::ToolMessagePrinter printer;
    double preparedRate = 0.0;
    bool prepared = false;
    int maximumBlock = minimumEngineBlock;
};
} // namespace

std::unique_ptr<juce::AudioPluginInstance> makeEngineDevice (const std::vector<EngineModule>& modules, double rate,
                                                             std::string& error)
{
    if (modules.empty())
    {
        error = "the device has no module";
        return nullptr;
    }
    juce::StringArray names;
    for (const auto& m : modules)
        names.add (m.id);
    auto device = std::make_unique<EngineDevice> (names.joinIntoString (" > "), rate);
    auto& engine = device->getEngine();

    std::vector<qv::RenderChainSpec> chains;
    juce::StringArray sets;
    for (size_t i = 0; i < modules.size(); ++i)
    {
        qv::RenderChainSpec spec;
        if (! qv::playerChainSpec (modules[i].id, spec))
        {
            error = "the module library holds no module " + modules[i].id.toStdString();
            return nullptr;
        }
        chains.push_back (spec);
        // Each module adds exactly one chain, so its index is also its chain's. Gain=5 on the
        // second module becomes 1:Gain=5.
        for (const auto& s : modules[i].settings)
            sets.add (juce::String ((int) i) + ":" + s);
    }
    std::ostringstream problems;
    // Text in problems counts as failure even when the result is 0, so a complaint about a single
    // setting also refuses the device.
    if (qv::setUpRenderChain (engine, chains, sets, problems) != 0 || ! problems.str().empty())
    {
        error = "the engine could not set the device up: " + problems.str();
        return nullptr;
    }
    qv::runParameterThread (engine);
    // Preparing here makes the modules read their files from the folder that is the shared one
    // now; a later prepareToPlay at this rate for up to 2048 samples keeps them.
    device->prepareToPlay (rate, minimumEngineBlock);
    return device;
}
} // namespace qvclone
