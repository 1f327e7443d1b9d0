#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/moduleservices.h"
#include "engine/channelbuffers.h"
#include "engine/engineservices.h"
#include "engine/module.h"
#include "presets/simplearchive.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv
{
// A message the module shows the user, with the button its box would carry
// ("Go fix it!" for content errors of the network; empty for circuit messages).
struct NetrunNotice
{
    juce::String text;
    juce::String button;
};

// A message sent to the module's handler (say).
struct NetrunSaid
{
    juce::String message;
    juce::var value1, value2, value3;
};

// The engine a harness module runs in: the audio lock, the prepared state,
// the rate and the host tempo the harness sets, the editor component a test
// stands in, and every notification kept as a notice. What a circuit asks of
// an engine goes to the test's engine when there is one. It outlives the
// module it serves, so what the circuits report while they go is still kept.
class NetrunEngine final : public jcEngineModuleServices
{
public:
    NetrunEngine();
    ~NetrunEngine() override;

    void notify (const juce::String& text, const juce::String& button);

    juce::CriticalSection lock;
    bool prepared = false;
    double rate = 0.0;
    double tempo = 120.0;
    jcEngineServices* target = nullptr;
    juce::Component* editorComponent = nullptr;
    juce::CriticalSection noticeLock;   // notify's, from any thread
    std::vector<NetrunNotice> notices;
    std::function<void (const NetrunNotice&)> noticeSink;

    // jcEngineServices
    juce::var getGlobalSetting (const juce::String& name) override;
    bool setGlobalSetting (const juce::String& name, const juce::var& value, bool store, bool force) override;
    void addToSamplePump (jcModuleServices* module) override;
    void removeFromSamplePump (jcModuleServices* module) override;
    void setCaptureModule (jcModuleServices* moduleOrNull) override;
    bool saveModulePreset (jcModuleServices* module, const juce::File& file) override;
    juce::AudioFormatManager* getAudioFormatManager() override;
    juce::String getSharedDataFolder() override;
    jcEditorServices* getEditor() override;

    // jcEngineModuleServices
    juce::CriticalSection& getProcessingLock() override { return lock; }
    void raiseBusyCounter() override {}
    void lowerBusyCounter() override {}
    bool isAudioPrepared() const override { return prepared; }
    float getSampleRate() const override { return static_cast<float> (rate); }
    float getHostTempo() override { return static_cast<float> (tempo); }
    void wakeAllModules() override {}
    void markPresetModified (bool) override {}
    bool findModule (const jcModule* module, int& chain, int& subChain, int& index) override;
    void showNotification (const juce::String& message, const juce::String& title) override;
    jParamThread* getParamThread() override { return nullptr; }
    void deliverMessage (jcModule*, const juce::String&, const juce::var&, bool) override {}
    juce::Component* getEditorComponent() override { return editorComponent; }
    void enforceTrailingCabType (jcModule*, int) override {}
    void scheduleEnforceTrailingCabType (jcModule*, int) override {}
};

namespace detail
{
// Made before the module it serves, and gone after it.
struct NetrunEngineHolder
{
    NetrunEngine standIn;
};
} // namespace detail

// The harness of qv-netrun, the circuit tests and the benchmarks: the
// engine's module (jcModule) loaded from a circuitnetwork.xml document (or
// built by hand) instead of from a module archive, in an engine of its own
// (NetrunEngine). Loading, wiring, the processing order, the choice of each
// circuit's entries, the prepare phases, module parameter changes, the
// module's values and the per-sample run are the module's own; the harness
// sets the module's test options (it goes on with the circuits it could
// create when a type is missing, it runs every block with no silence
// shortcut and no enable fade, at the host rate, optionally all in double
// precision) and records what the circuits ask of their module (said
// messages, prepares, panel refreshes, content warnings and notifications as
// notices), standing in for an engine, a module GUI and an editor component.
//
// Typical use:
//     qv::NetrunModule module ("test");
//     module.loadCircuitNetwork (*juce::parseXML (text));
//     module.prepare (48000.0, 256);
//     module.process (left, right, count);  // right null for one channel
class NetrunModule : private detail::NetrunEngineHolder, public jcModule
{
public:
    // The archive, when given, is the module's own (circuits read their
    // files from it) and goes with the module.
    explicit NetrunModule (const juce::String& name = "netrun", std::unique_ptr<jSimpleArchive> archive = {});
    ~NetrunModule() override;

    NetrunModule (const NetrunModule&) = delete;
    NetrunModule& operator= (const NetrunModule&) = delete;

    // Module services --------------------------------------------------------

    // Prepares again at the last rate and block size; nothing before the
    // first prepare. Counted.
    void prepare (bool first, bool updateModels, bool resetCircuits, bool rebuildOrder) override;
    using jcModule::prepare;
    void refreshControlPanel() override;
    // Records the message (the harness has no handler of its own).
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    // The module's parameter change; a repaint asked for is counted.
    bool setParameter (const juce::String& name, const juce::var& value, bool repaint) override;
    // The test's engine, null by default: the circuits then reach none.
    jcEngineServices* getEngine() override { return standIn.target; }
    jcModuleGuiServices* getModuleGui() override;

    // What the harness stands in for: an engine, a module GUI and an editor
    // component, none by default (not owned).
    void setEngine (jcEngineServices* newEngine) noexcept { standIn.target = newEngine; }
    void setModuleGui (jcModuleGuiServices* newGui) noexcept { moduleGui = newGui; }
    void setEditorComponent (juce::Component* component) noexcept { standIn.editorComponent = component; }

    // A render to a file: the C programs' workers are waited for in full
    // rather than within a share of each block (helperwait.h). Off by
    // default: a test then plays as the engine plays live.
    void setOfflineRendering (bool offline) noexcept { offlineRendering = offline; }

    const std::vector<NetrunSaid>& getSaid() const noexcept { return said; }
    int getPanelRefreshCount() const noexcept { return panelRefreshes; }
    int getPrepareCount() const noexcept { return prepares; }

    // Messages -----------------------------------------------------------------

    // The module's content warnings and notifications, in the order shown.
    const std::vector<NetrunNotice>& getNotices() const noexcept { return standIn.notices; }
    void clearNotices() { standIn.notices.clear(); }
    // Called for every notice as it is shown (qv-netrun prints them).
    void setNoticeSink (std::function<void (const NetrunNotice&)> sink) { standIn.noticeSink = std::move (sink); }

    // Loading --------------------------------------------------------------------

    using jcModule::setForceDoublePrecision;
    using jcModule::followHostTempoInEveryCircuit;

    // loadCircuitNetwork (element, defaultStates) is the module's own; the
    // harness goes on with what could be loaded, adding to the circuits
    // already in the module.

    // The same from a file; an unreadable or unparsable file is shown as
    // "Error loading circuitnetwork.xml: ...". Answers whether the document
    // was read.
    bool loadCircuitNetworkFile (const juce::File& file, const juce::ValueTree& defaultStates = {});

    // The module state tree (type "module"): one "circuit" child per circuit.
    // Replace it before loading to restore stored parameters.
    juce::ValueTree getState() const { return getStateTree(); }
    void setState (const juce::ValueTree& newState) { loadState (newState, {}); }

    // Creates one circuit by type name without a network document (tests);
    // the caller labels its pins and then calls connectPowerRails.
    using jcModule::addCircuit;

    // Wires every input pin to the output that carries its label.
    void connectPowerRails();

    // Preparing and running --------------------------------------------------------

    // The module's prepare, under the audio lock, at this rate: 1
    // analyseSupply, 2 analyseLoads, 3 analyseDc, then (updateModels) 4
    // sample rate, updateModel and setupResampling; then (resetCircuits)
    // reset and parameter replay. The audio counts as prepared afterwards.
    void prepare (double sampleRate, int maxBlockSize,
                  bool updateModels = true, bool resetCircuits = true, bool rebuildOrder = true);

    // The audio no longer counts as prepared: module parameter changes are
    // then stored only.
    void releaseAudio() noexcept { standIn.prepared = false; }

    int getMaxBlockSize() const noexcept { return maxBlock; }

    // The tempo circuits that use it receive before the next block (as a
    // host reports it, in single precision).
    void setHostTempo (double beatsPerMinute) noexcept { standIn.tempo = beatsPerMinute; }

    // Processes count samples in place through the module's block: one
    // channel (right null) through the mono entries, two through the stereo
    // entries; secondary inputs read silence and secondary outputs go
    // nowhere. Takes the audio lock for the block; allocates nothing unless
    // the order must be rebuilt. Nothing before the first prepare.
    void process (float* left, float* right, int count);

    // Parameters ---------------------------------------------------------------------

    // A module parameter change: every circuit's moduleParameterChanged.
    // Answers whether any circuit's routine changed (the order is then
    // rebuilt at once).
    bool setParameter (const juce::String& moduleParameter, const juce::var& value);
    int getRepaintRequestCount() const noexcept { return repaintRequests; }

    // A direct write into one circuit: storeAndApplyParameter with its
    // transformation, forced. False when no circuit has that SUID.
    bool setCircuitParameter (int suid, const juce::String& parameterPath, const juce::var& value);

protected:
    void showContentWarning (const juce::String& text, const juce::String& button) override;

private:
    std::vector<NetrunSaid> said;
    jcModuleGuiServices* moduleGui = nullptr;
    int panelRefreshes = 0;
    int repaintRequests = 0;
    int prepares = 0;
    int maxBlock = 0;
    bool offlineRendering = false;

    // Views of the caller's channels for the block.
    channelbuffers block;
};
} // namespace qv
