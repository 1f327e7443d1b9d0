#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/moduleservices.h"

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

// A test-side module: owns a circuit network loaded from a circuitnetwork.xml
// document (or built by hand), wires it, orders it, prepares it and runs it
// sample by sample through the circuits' per-sample entries. It is the
// harness of qv-netrun and of the circuit tests; it plays the engine too
// (audio lock, prepared state, host tempo).
//
// Reading the circuit nodes, wiring, the processing order, the choice of
// each circuit's entries and the prepare phases are the engine module's own
// (engine/circuitnetworknode.h). The harness stays a module of its own where
// the tests need what the engine's module must not do: it goes on with the
// circuits it could create when a type is missing (the engine's module then
// stays empty), it is the circuits' module services and records what they
// ask of it (said messages, prepares, panel refreshes, a stand-in engine),
// it always runs (no silence shortcut, no enable fade, no module
// resampling) and it has no limit on the length of the order.
//
// Typical use:
//     qv::NetrunModule module ("test");
//     module.loadCircuitNetwork (*juce::parseXML (text));
//     module.prepare (48000.0, 256);
//     module.process (left, right, count);  // right null for one channel
class NetrunModule : public jcModuleServices
{
public:
    explicit NetrunModule (const juce::String& name = "netrun");
    ~NetrunModule() override;

    NetrunModule (const NetrunModule&) = delete;
    NetrunModule& operator= (const NetrunModule&) = delete;

    // Module services --------------------------------------------------------

    juce::CriticalSection* getAudioLock() override { return &audioLock; }
    void showMessage (const juce::String& text) override;
    bool isAudioPrepared() const override { return audioPrepared; }
    bool getAlwaysApplyTransformations() const override { return alwaysApplyTransformations; }
    void setAlwaysApplyTransformations (bool shouldApply) override { alwaysApplyTransformations = shouldApply; }
    juce::String getName() const override { return name; }

    // Re-prepares at the last rate and block size; nothing before the first
    // prepare.
    void prepare (bool rebuildModels, bool resetCircuits, bool rebuildOrder) override;
    void refreshControlPanel() override { ++panelRefreshes; }
    juce::Component* getEditorComponent() override { return editorComponent; }
    // Records the message (the harness has no handler of its own).
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    // The module parameter change below; answers true.
    bool setParameter (const juce::String& name, const juce::var& value, bool repaint) override;
    // "MODULE_ENABLE" (0 once broken), "MODULE_FRIENDLY_NAME" (stored text,
    // default empty), else the first circuit's mapped parameter of the name,
    // else the module state tree's property.
    juce::var getMessageValue (const juce::String& valueName) override;
    void setStateProperty (const juce::String& propertyName, const juce::var& value) override;
    jcEngineServices* getEngine() override { return engine; }
    jcModuleGuiServices* getModuleGui() override { return moduleGui; }

    // What the harness stands in for: an engine, a module GUI and an editor
    // component, none by default (not owned).
    void setEngine (jcEngineServices* newEngine) noexcept { engine = newEngine; }
    void setModuleGui (jcModuleGuiServices* newGui) noexcept { moduleGui = newGui; }
    void setEditorComponent (juce::Component* component) noexcept { editorComponent = component; }

    const std::vector<NetrunSaid>& getSaid() const noexcept { return said; }
    int getPanelRefreshCount() const noexcept { return panelRefreshes; }
    int getPrepareCount() const noexcept { return prepares; }

    // Messages -----------------------------------------------------------------

    const std::vector<NetrunNotice>& getNotices() const noexcept { return notices; }
    void clearNotices() { notices.clear(); }
    // Called for every notice as it is shown (qv-netrun prints them).
    void setNoticeSink (std::function<void (const NetrunNotice&)> sink) { noticeSink = std::move (sink); }

    // Loading --------------------------------------------------------------------

    // Creates every circuit in double precision, whatever "bIs64bit" says.
    void setForceDoublePrecision (bool shouldForce) noexcept { forceDouble = shouldForce; }

    // Reads the "circuit" elements of a circuitnetwork document: type
    // ("stockname"), "SUID", precision and flags, pin labels ("nodemap"),
    // parameter map ("parametermap") and transformations
    // ("parametertransformation"), then wires the network. Each circuit's
    // stored parameters come from the module state tree (the child whose
    // "suid" is its SUID), else from defaultStates, else from a new node.
    // Problems are shown as notices and loading goes on with what could be
    // loaded. Adds to circuits already in the module.
    void loadCircuitNetwork (const juce::XmlElement& network, const juce::ValueTree& defaultStates = {});

    // The same from a file; an unreadable or unparsable file is shown as
    // "Error loading circuitnetwork.xml: ...". Answers whether the document
    // was read.
    bool loadCircuitNetworkFile (const juce::File& file, const juce::ValueTree& defaultStates = {});

    // The module state tree (type "module"): one "circuit" child per circuit.
    // Replace it before loading to restore stored parameters.
    juce::ValueTree getState() const { return state; }
    void setState (const juce::ValueTree& newState) { state = newState; }

    // Creates one circuit by type name without a network document (tests);
    // the caller labels its pins and then calls connectPowerRails. Null, with
    // the not-available notice, for an unknown type.
    II_circuit* addCircuit (const juce::String& typeName, int suid, bool is64bit = false);

    // Wires every input pin to the output that carries its label.
    void connectPowerRails();

    // Structure ------------------------------------------------------------------

    // Rebuilds the processing order from the main output upstream, with the
    // input circuits last, and the entry table. Runs at the start of the next
    // block whenever something marked the order dirty.
    void rebuildCircuitOrder();
    void markOrderDirty() noexcept override { orderDirty = true; }
    bool isOrderDirty() const noexcept { return orderDirty; }

    const std::vector<II_circuit*>& getProcessingOrder() const noexcept { return order; }
    bool isBroken() const noexcept { return broken; }
    bool needsTempo() const noexcept { return tempoNeeded; }

    II_circuit* findCircuit (int suid) const;
    // The first answer that is not void of the circuits' stored values of
    // that name, in file order (levels and texts circuits publish); void when
    // none answers.
    juce::var queryCircuits (const juce::String& valueName);
    // The first circuit (file order) holding a stored "iTrueBypassToggle"
    // gets the value 1, with its transformation, as the engine's module does.
    void toggleTrueBypass() override;
    const std::vector<std::unique_ptr<II_circuit>>& getCircuits() const noexcept { return circuits; }

    // Preparing and running --------------------------------------------------------

    // Runs the prepare phases under the audio lock: 1 analyseSupply,
    // 2 analyseLoads, 3 analyseDc, then (updateModels) 4 sample rate,
    // updateModel and setupResampling; then (resetCircuits) reset and
    // parameter replay. The audio counts as prepared afterwards.
    void prepare (double sampleRate, int maxBlockSize,
                  bool updateModels = true, bool resetCircuits = true, bool rebuildOrder = true);

    // The audio no longer counts as prepared: module parameter changes are
    // then stored only.
    void releaseAudio() noexcept { audioPrepared = false; }

    double getSampleRate() const noexcept { return moduleRate; }
    int getMaxBlockSize() const noexcept { return maxBlock; }

    // The tempo circuits that use it receive before the next block.
    void setHostTempo (double beatsPerMinute) noexcept { hostTempo = beatsPerMinute; }

    // Processes count samples in place: one channel (right null) through the
    // mono entries, two through the stereo entries. Takes the audio lock for
    // the block; allocates nothing unless the order must be rebuilt.
    void process (float* left, float* right, int count);

    // Parameters ---------------------------------------------------------------------

    // A module parameter change: every circuit's moduleParameterChanged.
    // Answers whether any circuit's routine changed (the order is rebuilt).
    bool setParameter (const juce::String& moduleParameter, const juce::var& value);
    int getRepaintRequestCount() const noexcept { return repaintRequests; }

    // A direct write into one circuit: storeAndApplyParameter with its
    // transformation, forced. False when no circuit has that SUID.
    bool setCircuitParameter (int suid, const juce::String& parameterPath, const juce::var& value);

private:
    void notify (const juce::String& text, const juce::String& button);
    std::unique_ptr<II_circuit> createCircuit (const juce::String& typeName, int suid, bool is64bit,
                                               const juce::ValueTree& defaultStates);
    juce::ValueTree getCircuitState (const juce::String& typeName, int suid, const juce::ValueTree& defaultStates);
    void fillEntryTable (size_t row);
    void applyTempo();
    void processChunk (float* left, float* right, int count);

    juce::String name;
    juce::CriticalSection audioLock;
    bool audioPrepared = false;
    bool alwaysApplyTransformations = false;
    bool forceDouble = false;

    std::vector<NetrunNotice> notices;
    std::vector<NetrunSaid> said;
    jcEngineServices* engine = nullptr;
    jcModuleGuiServices* moduleGui = nullptr;
    juce::Component* editorComponent = nullptr;
    int panelRefreshes = 0;
    int repaintRequests = 0;
    int prepares = 0;
    std::function<void (const NetrunNotice&)> noticeSink;

    juce::ValueTree state { "module" };
    std::vector<std::unique_ptr<II_circuit>> circuits; // file order

    std::vector<II_circuit*> order;
    std::vector<SampleEntry> monoEntries;
    std::vector<SampleEntry> stereoEntries;
    int trailingInputs = 0;
    int leadingOutputs = 0;
    bool orderDirty = true;
    bool broken = false;

    bool tempoNeeded = false;
    double hostTempo = 120.0;
    double lastTempo = 0.0;

    double moduleRate = 0.0;
    int maxBlock = 0;
    std::vector<float> silence;       // what secondary inputs read
    std::vector<float> discardLeft;   // where a secondary output writes
    std::vector<float> discardRight;
};
} // namespace qv
