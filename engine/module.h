#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/iirfilter.h"
#include "circuits/framework/moduleservices.h"
#include "engine/channelbuffers.h"
#include "engine/editorhooks.h"
#include "engine/engineservices.h"
#include "engine/modulemaps.h"
#include "engine/moduletestsignal.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class jSimpleArchive;

namespace qv
{
// What a module reads of the view's control bound to a parameter when the
// user assigns it to host automation or MIDI: its automation target type
// (display-only controls count as not mappable) and its first binding's
// ranges.
struct ControlBinding
{
    int targetType = targetNotMappable;
    bool displayOnly = false;
    bool integerBinding = false;
    double fMin = 0.0, fMax = 1.0, fTipMin = 0.0, fTipMax = 0.0, fLog = -1.0;
    int iMin = 0, iMax = 0;
};

// Most circuits a processing order may hold; a larger order is refused.
constexpr int kModuleProcessingSlots = 128;

// The files the user picked for "import_user_irs"; nullopt when the chooser
// was cancelled. Installing one replaces the native file chooser (tests);
// an empty function restores it. Returns the one installed before.
using UserIrChooser = std::function<std::optional<juce::Array<juce::File>>()>;
UserIrChooser setUserIrChooserForTests (UserIrChooser chooser);

// Free bytes on the volume of a folder; the default asks the file system.
using FreeSpaceQuery = std::function<juce::int64 (const juce::File& folder)>;
FreeSpaceQuery setFreeSpaceQueryForTests (FreeSpaceQuery query);
} // namespace qv

// "key = value" lines: key and value trimmed, the key alone (value empty)
// for a line without "=", and the first line of a key wins.
std::map<juce::String, juce::String> parseKeyValueLines (const juce::StringArray& lines);

// One unit of a chain (a stomp box, an amplifier, a cabinet, a rack effect):
// a network of circuits read from a module archive, run sample by sample
// from its input circuits to its output circuit, with the maps that bind host
// automation and MIDI to its parameters.
//
// The module owns its circuits and its archive. Its parameters live in its
// state tree (type "module"); each circuit keeps its stored parameters in a
// "circuit" child of it, found by "suid".
class jcModule : public jcModuleServices
{
public:
    // Loads and wires the circuit network at once. Takes ownership of the
    // archive. engine may be null (a module outside any engine: messages go
    // to plain alerts, nothing is locked).
    jcModule (jcEngineModuleServices* engine,
              jSimpleArchive* archive,
              juce::ValueTree state,
              juce::MemoryBlock payload,
              juce::String uuid,
              int libraryResamplePreference,
              int guiKind,
              bool disableWhileOutputProfiling);

    // The same, for a module a preset load makes ready on a thread of its own
    // before placing it: the module reaches its engine through the services
    // until it is handed over (see jcOffChainModuleServices), and keeps them.
    jcModule (std::unique_ptr<jcOffChainModuleServices> services,
              jSimpleArchive* archive,
              juce::ValueTree state,
              juce::MemoryBlock payload,
              juce::String uuid,
              int libraryResamplePreference,
              int guiKind,
              bool disableWhileOutputProfiling);

    jcModule (const jcModule&) = delete;
    jcModule& operator= (const jcModule&) = delete;

    // Virtual operations, in the order of their slots -------------------------

    virtual bool applyEnableFade (channelbuffers* buffers, int count, int channels, bool first);
    ~jcModule() override;
    virtual jSimpleArchive* getArchive();
    virtual void wireCircuits();
    // Test signal: circuit is an index into the circuit list (out of range:
    // nothing happens) and pin an output pin of it. The sweep and playback
    // arguments go to the circuits as they are (II_circuit::configureSweep,
    // configurePlayback); every other output pin of the module is switched
    // off. The playback buffer stays the caller's and must outlive the run.
    virtual void setTestSweep (int circuit, int pin, double amplitude, int length, double startFrequency,
                               double sweepSampleRate);
    virtual void setTestPlayback (int circuit, int pin, const juce::AudioBuffer<float>* buffer, double gain);
    virtual void clearProbes();
    // The collector stays the caller's; it must outlive the probe.
    virtual void addProbe (int circuit, int pin, probecollector* collector);
    virtual std::vector<II_circuit*> getCircuits();
    virtual void getOptionalPayload (juce::MemoryBlock& out);
    virtual juce::Component* getPluginEditor() { return nullptr; }
    virtual juce::String getPluginName() { return {}; }
    virtual void reset();
    virtual void releaseResources() {}
    virtual void prepare (bool first, bool updateModels, bool resetCircuits, bool rebuildOrder);
    // A circuit's request: all four flags set.
    void prepare (bool updateModels, bool resetCircuits, bool rebuildOrder) override
    {
        prepare (true, updateModels, resetCircuits, rebuildOrder);
    }
    virtual int getNumChannels();
    void setNumChannels (int channelCount) override;
    juce::String getName() const override;
    // The view: made on demand and owned by the module; message thread.
    // lookFromArchive lets the view choose the rack look when the archive
    // holds "gui_rack.xml". Null without a view factory.
    virtual juce::Component* createGUI (juce::Component* parent, bool lookFromArchive);
    virtual void process (channelbuffers* main, channelbuffers* second, channelbuffers* third,
                          channelbuffers* fourth, channelbuffers* fifth, int count, int channels,
                          bool freeRunning);
    // Runs count samples of the test signal (the recorded buffer when
    // recorded, else the sweep) through the processing order and feeds the
    // active probes. Takes the engine's processing lock, so it never overlaps
    // a block; the module processes audio as before afterwards.
    virtual void runTestSignal (int count, bool recorded);
    virtual bool say (const juce::String& name, const juce::var& value, bool notifyView);
    bool setParameter (const juce::String& name, const juce::var& value, bool notifyView) override;
    virtual float getSampleRate();
    // Host samples by which the module's output lags its input: the longest
    // path from its input to its output through the circuits that delay
    // what they pass on. Not on the audio thread; callers hold the
    // processing lock, under which the order is rebuilt.
    int getLatencySamples();
    virtual bool isActive (bool outputProfiling);
    virtual bool isEnabled();
    virtual void setEnabled (bool shouldBeEnabled);
    // How much of its own output the module plays (1) against its input (0).
    // A switch of its enable moves it over the host bypass's fade, so that a
    // switch never steps the signal. The engine's block keeps it (audio
    // thread only); below 0 until the first block meets the module.
    float enableShare = -1.0f;
    // Parameter thread: the notice of a loop that ran away (once), and
    // whether a bypass asked for the reset that lets it play again.
    juce::String takeLoopNotice();
    bool takeLoopResetRequest() noexcept;
    // Parameter thread: starts the circuits again when they made what is no
    // number, unless they did so again soon after the last time (then once
    // more a second of audio later, two, four, at most eight: a module that
    // keeps making it is not reset, and the engine kept busy, after every
    // block).
    void recoverIfDue();
    // Whether any of the three waits (a notice, a bypass's reset, a recovery).
    bool hasLoopWork() const noexcept
    {
        return loopNoticePending.load (std::memory_order_relaxed) || loopResetPending.load (std::memory_order_relaxed)
               || recoveryPending.load (std::memory_order_relaxed);
    }
    virtual int getIndexInChain();
    void refreshCircuitProcessFunctions (II_circuit* circuit) override;
    virtual void applyMidiMessage (const juce::MidiMessage& message);
    virtual bool hasModulePresets() { return true; }

    // Circuit-facing services -------------------------------------------------

    juce::CriticalSection* getAudioLock() override;
    void showMessage (const juce::String& text) override;
    bool isAudioPrepared() const override;
    bool getAlwaysApplyTransformations() const override { return alwaysApplyTransformations; }
    void setAlwaysApplyTransformations (bool shouldApply) override { alwaysApplyTransformations = shouldApply; }
    // The engine itself, also while the module is made off the chains.
    jcEngineServices* getEngine() override
    {
        return offChainServices != nullptr ? &offChainServices->getTarget() : engine;
    }
    // The view's customisation services, null without a view. Message thread.
    jcModuleGuiServices* getModuleGui() override;
    // The message handler without view notification.
    void say (const juce::String& message, const juce::var& value, const juce::var& = {}, const juce::var& = {}) override
    {
        say (message, value, false);
    }

    // Construction and state ---------------------------------------------------

    bool loadState (juce::ValueTree state, const juce::MemoryBlock& payload);
    // A deep copy of the state tree with the two maps added as children
    // "automationmap" and "midimap"; a friendly name is stored first.
    juce::ValueTree getParameterTree (const juce::String& friendlyName = {});
    juce::ValueTree getCircuitState (const juce::String& typeName, int suid, const juce::ValueTree& defaultPreset);
    // The shared state tree itself (not a copy).
    juce::ValueTree getStateTree() const { return stateTree; }

    // The state's "iResamplePreference", -1 when absent; -1 sets the
    // library's preference again.
    int getResamplePreference();
    void setResamplePreference (int preference);
    int getResampleMode() const noexcept { return resampleMode; }

    int getModuleKind() const noexcept;
    // The kind as the network load set it (1 = chain-input module included).
    int getRawModuleKind() const noexcept { return kind; }
    juce::String getMetaAttribute (const juce::String& key) const;
    juce::String getUuid() const { return uuid; }
    bool isBroken() const noexcept { return broken; }
    // Made by a preset load on a thread of its own and not yet handed over:
    // no block can reach the module, so its prepare takes no engine lock.
    bool isOffChain() const noexcept { return offChainServices != nullptr && ! offChainServices->isHandedOver(); }
    // Loading thread, before the module is placed: what it kept for the
    // engine while it was made goes there now (nothing for other modules).
    void handOverToEngine();

    // The GUI description file the view builds from, with its channel and
    // view variants ("gui_pedal_C2_S1.xml" ...).
    juce::String getGuiDescriptionName();
    // "gui_pedal.xml" or "gui_rack.xml" as the module was built.
    juce::String getBaseGuiDescriptionName() const { return guiDescriptionName; }
    juce::String findGuiVariant (const juce::var& channel, const juce::var& view);
    bool allowsGuiCustomization();
    // The component dialogs a module opens use as their parent: the module's
    // view's top-level component, else the engine's editor, else null.
    juce::Component* getEditorComponent() override;
    // Makes the module's view re-read its controls (later, from any thread).
    void refreshControlPanel() override { repaintGUI(); }

    // View ------------------------------------------------------------------------

    jcModuleViewHooks* getGUI() const;
    // Message thread.
    void deleteGUI();
    // Posts the view its re-read command (10); safe from any thread.
    void repaintGUI();
    // The view re-reads its controls now; message thread.
    void refreshGUIControls();
    // The editor throws the view away and builds a fresh one from the state.
    void requestGUIRebuild();
    // Called by a view that is being deleted by someone else.
    void guiDestroyed (jcModuleViewHooks* view);

    // Circuit network ----------------------------------------------------------

    // Reads circuitnetwork.xml and default_preset.vt from the archive and
    // loads that network in place of the circuits the module has.
    void loadCircuitNetwork();
    // Adds the circuits of a circuitnetwork element to those the module has,
    // each with its stored parameters from the state tree, else from
    // defaultStates, else from a new node of the state tree; then wires the
    // whole network. Content errors go to showContentWarning. A type that
    // cannot be made here empties the module, unless the partial network
    // option is set. A network of more circuits than the processing slots
    // hold is refused before any is made, and disables the module.
    void loadCircuitNetwork (const juce::XmlElement& network, const juce::ValueTree& defaultStates = {});
    void rebuildCircuitOrder();
    void cacheProcessEntry (int slot);
    // Marks the module broken for good, saying so the first time.
    void disableForGood();
    // The per-sample run of the order over m samples.
    template <bool stereo>
    void runOrder (int m) noexcept;
    // Calls refreshCircuitProcessFunctions through its virtual slot.
    void refreshCircuitProcess (II_circuit* circuit) { refreshCircuitProcessFunctions (circuit); }

    const std::vector<II_circuit*>& getProcessingOrder() const noexcept { return order; }
    II_circuit* findCircuit (int suid) const;
    bool isOrderDirty() const noexcept { return orderDirty; }
    void markOrderDirty() noexcept override { orderDirty = true; }
    bool needsTempo() const noexcept { return tempoNeeded; }
    int getTrailingInputs() const noexcept { return trailingInputs; }
    int getLeadingOutputs() const noexcept { return leadingOutputs; }

    // Processing ---------------------------------------------------------------

    void measureLevel (const float* left, const float* right, int count, int channels, float& level);
    void convertInputRate (float* channels[2], int& count, int channelCount);
    void convertOutputRate (float* circuitChannels[2], int circuitCount, float* hostChannels[2], int hostCount,
                            int channelCount);
    void halveRate (const float* in, int inCount, float* out, int outCount, int channel);
    void doubleRate (const float* in, int inCount, float* out, int outCount, int channel);

    float getInputLevel() const noexcept { return inputLevel; }
    float getOutputLevel() const noexcept { return outputLevel; }
    // Set by the engine's wakeAllModules: the next block runs even when silent.
    void wake() noexcept { wakeFlag = true; }
    bool isAwake() const noexcept { return wakeFlag; }

    // Messages and parameters ----------------------------------------------------

    juce::var getMessageValue (const juce::String& name) override;
    // Every circuit's moduleParameterChanged; a change of routine rebuilds
    // the order at once. Answers whether a routine changed. setParameter
    // without waking the engine's modules or repainting the view.
    bool changeModuleParameter (const juce::String& name, const juce::var& value);
    void setCircuitParameter (const juce::String& name, const juce::var& value) override;
    void sendToCircuits (const juce::String& name, const juce::var& value);
    juce::var queryCircuits (const juce::String& name);
    void toggleTrueBypass() override;
    void setStateProperty (const juce::String& name, const juce::var& value) override;
    void removeStatePropertiesMatching (const juce::String& pattern);
    void getCustomizationImages (juce::StringArray& out);

    // Module meta values exchanged with the neighbours in the sub-chain.
    void setModuleMeta (const juce::String& name, const juce::var& value) override;
    void addRequestedMeta (const juce::String& name) override;
    void requestModuleMeta() override;
    const juce::StringArray& getRequestedMeta() const noexcept { return requestedMeta; }
    // Whether value is not what the circuits last received for the wanted
    // meta name since they last asked; records it. A second delivery of the
    // same answer (the one queued by the request, after the engine gave it
    // at once) then changes nothing, whenever it comes.
    bool recordMetaDelivery (const juce::String& name, const juce::var& value);
    bool metaDeliveryDiffers (const juce::String& name, const juce::var& value);
    juce::var getOfferedMeta (const juce::String& name) const;

    // Automation map -------------------------------------------------------------

    void addAutomationMapping (const juce::String& parameter, int automationType, const juce::var& currentValue);
    void removeAutomationMapping (const juce::String& parameter);
    int getAutomationType (const juce::String& parameter);
    bool getAutomationValue (int automationType, float& out);
    bool setAutomationValue (int automationType, float x);
    void setAutomationDisplayValue (int automationType, float x);
    // A restored host state's value x for the type: taken as the value the
    // type answers when it sets the parameter the module holds now (the
    // same step, the same switch position, the same continuous value to
    // rounding); false, with nothing changed, otherwise or when unmapped.
    bool adoptAutomationValue (int automationType, float x);
    // Copies of the maps, for saving and inspection.
    std::vector<automationmapentry> getAutomationMap();
    std::vector<midimapentry> getMidiMap();

    // MIDI map ---------------------------------------------------------------

    void addMidiMapping (const juce::String& parameter, const juce::MidiMessage& message);
    void removeMidiMapping (const juce::String& parameter);

protected:
    // The values its processing order reads one sample late, which it bounds
    // after every block; a benchmark takes them out to time the same network
    // without the bound.
    std::vector<float*>& loopTapsOfOrder() noexcept { return loopTaps; }

    // For a module whose archive holds no circuit network to run: nothing of
    // circuitnetwork.xml is read, and there is no payload of circuit states.
    // The plug-in host runs no network at all; a test harness loads one
    // itself (loadCircuitNetwork with an element, addCircuit).
    struct WithoutCircuitNetwork
    {
    };
    jcModule (WithoutCircuitNetwork, jcEngineModuleServices* engine, std::unique_ptr<jcOffChainModuleServices> services,
              jSimpleArchive* archive, juce::ValueTree state, juce::String uuid, int libraryResamplePreference,
              int guiKind, bool disableWhileOutputProfiling);
    // What the module raises the busy counter of and marks modified: the
    // engine, or the services of a module made off the chains.
    jcEngineModuleServices* getModuleEngine() const noexcept { return engine; }
    void setResampleMode (int mode) noexcept { resampleMode = mode; }

    // What only a test harness asks of a module ------------------------------

    // A network loaded without a module's parameter maps (a harness's) binds
    // no circuit to the host tempo: every circuit with a tempo parameter
    // ("fTempo") then follows it, as a module's synced circuits do.
    void followHostTempoInEveryCircuit();

    // The name the messages and the broken check use, for a module that has
    // no library entry.
    void setModuleName (const juce::String& newName) { name = newName; }
    // A network load goes on with the circuits it could make when a type is
    // missing, so that a test still plays the rest (the content warning then
    // asks for a fix rather than only telling).
    void setLoadsPartialNetworks (bool shouldLoad) noexcept { loadsPartialNetworks = shouldLoad; }
    // Makes every circuit in double precision, whatever "bIs64bit" says.
    void setForceDoublePrecision (bool shouldForce) noexcept { forceDoublePrecision = shouldForce; }
    // Off: the circuits always run at the host rate, whatever the state's
    // resample preference says.
    void setModuleResamplingAllowed (bool allowed) noexcept { moduleResamplingAllowed = allowed; }
    // Makes one circuit by type name, outside any network document, with its
    // stored parameters from the state tree; the caller labels its pins and
    // wires the network (wireCircuits). Null, with the content warning of a
    // missing type, when the type cannot be made here.
    II_circuit* addCircuit (const juce::String& typeName, int suid, bool is64bit = false);
    // Where the module's content errors go: a warning box over the editor
    // (kept until the hand-over for a module made off the chains).
    virtual void showContentWarning (const juce::String& text, const juce::String& button);

    // The view's control bound to a parameter; none without a view, and then
    // mapping requests add nothing.
    virtual std::optional<qv::ControlBinding> findControlBinding (const juce::String& parameter);
    // Stores a view made by a subclass's createGUI (message thread).
    void adoptGUI (jcModuleViewHooks* view);

private:
    struct ProcessingSlot
    {
        qv::SampleEntry mono;
        qv::SampleEntry stereo;
        II_circuit* circuit = nullptr;
    };

    struct FadeState
    {
        bool active = false;
        float position = 0.0f;
    };

    void readMaps();
    // Brings the input and output gains the state holds into the range of
    // their controls, reporting what had to change.
    void keepGainsInRange();
    // The circuits' stored values a load found to be no finite number (the
    // circuits declare their own in their place), for the load's notice.
    juce::StringArray nonFiniteValues;
    void armEnableFade() noexcept;
    void resetConverters() noexcept;
    void applyTempo();
    void silence (channelbuffers* main, int channels) noexcept;
    // Follows the first output at the circuits' rate; answers whether it has
    // held at a rail, or alternated at half the rate, for long enough to be
    // a latched loop.
    bool outputLatched (const float* x, int count) noexcept;
    void filterChannels (bool halving, float* channels[2], int count, int channelCount) noexcept;
    void enforceCabType (int type);
    // The rest of say for a message no branch returned from: the circuits
    // that map the name get it.
    void passToCircuits (const juce::String& message, const juce::var& value, bool notifyView);
    // "load skin": the customisation file p names, applied to the state.
    void loadSkin (const juce::String& p);
    // "import_user_irs": the result to return, nothing when the user
    // cancelled (the message then goes on to the circuits).
    std::optional<bool> importUserIrs (const juce::String& message, const juce::var& value, bool notifyView);
    bool copyUserIrs (const juce::Array<juce::File>& files);
    void launchUserIrChooserAsync (const juce::String& message, const juce::var& value, bool notifyView);
    void walkTestOutputs (int circuit, int pin, const std::function<void (II_circuit&, int)>& chosen);
    std::unique_ptr<II_circuit> makeCircuit (const juce::String& typeName, int suid, bool is64bit,
                                             const juce::ValueTree& defaultStates);

    // What engine points at for a module made off the chains; first, so
    // that it outlives the rest of the module.
    std::unique_ptr<jcOffChainModuleServices> offChainServices;

    // The view; written on the message thread under viewLock, which other
    // threads take to post to it.
    jcModuleViewHooks* view = nullptr;
    juce::CriticalSection viewLock;

    // Members, in the order of the module record.
    juce::CriticalSection moduleLock;
    std::vector<automationmapentry> automationMap;
    // Reads the mapped parameter's value into an entry a load or an edit
    // left stale; under moduleLock.
    void refreshAutomationEntry (automationmapentry& entry);
    std::vector<midimapentry> midiMap;
    float releaseCoefficient = 0.0f;
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
    float silenceThreshold = 3.0269694e-6f;
    // Host samples the module keeps running once input and output have gone
    // quiet, so that long echoes and decays still play; -1 while it is not
    // counting. Taken from the circuits when the quiet begins.
    int64_t tailSamplesLeft = -1;
    float tailRate = 0.0f;
    int64_t longestTailSamples() const noexcept;
    bool tempoNeeded = false;
    bool wakeFlag = false;
    juce::String guiDescriptionName;
    int channelCount = 1;
    bool disableWhileOutputProfiling = false;
    std::vector<std::unique_ptr<II_circuit>> circuits; // file order
    std::vector<II_circuit*> order;                    // output first, inputs last
    std::vector<float*> loopTaps;                      // outputs the order reads one sample late
    ProcessingSlot slots[qv::kModuleProcessingSlots];
    int slotCount = 0;
    bool orderDirty = true;
    // Only the circuits' sample entries changed (a tempo change): the order
    // and its loop taps, which follow the wiring alone, stay.
    bool entriesDirty = false;
    juce::String skinLocation;
    FadeState fadeA, fadeB;
    float carriedSample[2] {};
    bool carryFlag[2] { true, true };
    float heldSample[2] {};
    bool offsetFlag[2] {};
    qv::ellipticfilter<4, 2> halvingFilter;
    qv::ellipticfilter<4, 1> halvingFilterMono;
    qv::ellipticfilter<4, 2> doublingFilter;
    qv::ellipticfilter<4, 1> doublingFilterMono;
    juce::String name;
    juce::String uuid;
    juce::ValueTree stateTree { "module" };
    int resamplePreference = 0;
    int libraryResamplePreference = 0;
    int resampleMode = 0;
    float lastTempo = 0.0f;
    jbuffer<float> doublingBuffers[2];
    jbuffer<float> halvingBuffers[2];
    juce::StringPairArray metaAttributes { true }; // keys compared ignoring case
    bool schematicViewAllowed = true;
    bool stereoProcessingAllowed = true;
    std::unique_ptr<jSimpleArchive> archive;
    juce::StringArray requestedMeta;
    // What each wanted name last delivered (under moduleLock); a request
    // forgets it, since the circuits asking have let their answer go.
    std::vector<std::pair<juce::String, juce::var>> deliveredMeta;
    std::vector<std::pair<juce::String, juce::var>> offeredMeta;
    int guiKind = 0;
    int leadingOutputs = 0;
    int trailingInputs = 0;
    int kind = 0;
    int branchKind = 0;
    int splitIndex = -1;
    jcEngineModuleServices* engine = nullptr;
    bool broken = false;
    // Read by the audio thread while any thread may switch it.
    std::atomic<bool> enabled { true };
    // A feedback loop reached its bound: the module plays silence until a
    // reset (set on the audio thread; the notice and a bypass's reset
    // request are taken by the parameter thread).
    std::atomic<bool> loopRanAway { false };
    std::atomic<bool> loopNoticePending { false };
    std::atomic<bool> loopResetPending { false };
    // The module's circuits made what is no number: it plays silence until
    // the parameter thread has started them again, which it does unasked.
    std::atomic<bool> recoveryPending { false };
    // The host samples the module was asked to play (the audio thread's
    // count, read by the parameter thread), and when a recovery may next come
    // and how long the one after waits, in those samples.
    std::atomic<int64_t> samplesPlayed { 0 };
    int64_t recoveryDue = 0;
    int64_t recoveryWait = 0;
    int64_t lastRecovery = -1;
    // How long (in samples at the circuits' rate) the first output has stayed
    // on one side of zero, or alternated every sample, at a large magnitude:
    // a loop latched at its rail, not a note. The sign of the block's last
    // sample carries the run across blocks.
    int64_t railRun = 0;
    int64_t nyquistRun = 0;
    int64_t railLimit = 72000;
    bool lastOutputPositive = false;
    bool alwaysApplyTransformations = false;
    bool withCircuitNetwork = true;
    bool loadsPartialNetworks = false;
    bool forceDoublePrecision = false;
    bool moduleResamplingAllowed = true;

    // Test signal: the probes in the order added, and the buffer the main
    // input reads (silence) and the main output writes during a run.
    std::vector<qv::testprobe> probes;
    jbuffer<float> testBuffer;
    // The native chooser of an import launched asynchronously; owned here so
    // that its answer never reaches a module that has gone.
    std::unique_ptr<juce::FileChooser> userIrChooser;

    // Both public constructors: one of engine and services is null.
    jcModule (jcEngineModuleServices* engine, std::unique_ptr<jcOffChainModuleServices> services,
              jSimpleArchive* archive, juce::ValueTree state, juce::MemoryBlock payload, juce::String uuid,
              int libraryResamplePreference, int guiKind, bool disableWhileOutputProfiling,
              bool withCircuitNetwork);

public:
    // Written by the engine when it places the module.
    void setSchematicViewAllowed (bool allowed) noexcept { schematicViewAllowed = allowed; }
    void setStereoProcessingAllowed (bool allowed) noexcept { stereoProcessingAllowed = allowed; }
    bool isSchematicViewAllowed() const noexcept { return schematicViewAllowed; }
    bool isStereoProcessingAllowed() const noexcept { return stereoProcessingAllowed; }
    void setBranchPlace (int newBranchKind, int newSplitIndex) noexcept
    {
        branchKind = newBranchKind;
        splitIndex = newSplitIndex;
    }
    int getBranchKind() const noexcept { return branchKind; }
    int getSplitIndex() const noexcept { return splitIndex; }
    int getGuiKind() const noexcept { return guiKind; }
    bool isDisabledWhileOutputProfiling() const noexcept { return disableWhileOutputProfiling; }
    juce::String getSkinLocation() const { return skinLocation; }
};
