#pragma once

#include "circuits/framework/circuitpins.h"
#include "circuits/framework/genericlistener.h"
#include "circuits/framework/iirfilter.h"
#include "circuits/framework/problemreport.h"
#include "circuits/framework/sampleentry.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace juce
{
class AudioFormatManager;
} // namespace juce

class SchematicWorkarea;
class circuitpanel;
class jSimpleArchive;
class jcEditorServices;
class jcEngineServices;
class jcModuleServices;

namespace qv
{
// Ordered (circuit parameter, module parameter) or (circuit parameter,
// expression text) pairs.
using NamePairs = std::vector<std::pair<juce::String, juce::String>>;

// A parameter path resolved to the node that holds the property and the
// property's name. The node is invalid when the path cannot name a property.
struct ResolvedPath
{
    juce::ValueTree node;
    juce::String property;
};

// Enters a lock that may be absent (a circuit without a module has none).
class ScopedOptionalLock
{
public:
    explicit ScopedOptionalLock (juce::CriticalSection* lockToEnter) noexcept : lock (lockToEnter)
    {
        if (lock != nullptr)
            lock->enter();
    }
    ~ScopedOptionalLock()
    {
        if (lock != nullptr)
            lock->exit();
    }
    ScopedOptionalLock (const ScopedOptionalLock&) = delete;
    ScopedOptionalLock& operator= (const ScopedOptionalLock&) = delete;

private:
    juce::CriticalSection* lock;
};

constexpr int kPinsPerSide = 8;

// The symbol cache a schematic work area shares with its circuit panels.
class SymbolDrawableCache;

// What a circuit leaves for its attached panel to read when it handles the
// commands below: the message name or progress title, the progress header,
// the two progress numbers, the progress text and value, the message value.
struct PendingGuiValues
{
    juce::String name;
    juce::String header;
    double first = 0.0;
    double second = 0.0;
    juce::String text;
    double value = 0.0;
    juce::String message;
};

// Asynchronous commands posted to a circuit's attached panel.
enum PanelCommand
{
    kPanelProgressBegun = 50,
    kPanelProgressSet = 51,
    kPanelProgressValue = 52,
    kPanelMessage = 53
};
} // namespace qv

// The abstract base of every circuit: a node of a module's circuit network
// with up to eight named input and eight named output pins, a tree of stored
// parameters and a per-sample routine. Modules, the engine and the editor
// drive circuits through these virtual operations only; the data members
// below are written by the owning module (visited mark, rate, prepare phase,
// entries, flags).
//
// The operations are declared in the order of the circuit interface. The
// services to module, engine and editor (progress, test signals, panels,
// schematic position, GUI customisation, free running, capture, global
// settings) forward through the module; without a module, engine or GUI they
// do nothing and answer void, null or false.
class II_circuit : public genericlistener
{
public:
    ~II_circuit() override;

    virtual float* getOutputValuePtr (int pin) = 0;
    virtual jcCircuitPin* getInputPin (int pin) = 0;
    virtual void sampleRateChanged() {}
    virtual juce::var getOutputMeta (int pin, const juce::String& key);
    virtual juce::var getOutputMetaByName (const juce::String& pinName, const juce::String& key) = 0;
    virtual juce::var getInputMeta (int pin, const juce::String& key);
    virtual bool setParameter (const juce::String& name, const juce::var& value);
    virtual void requestModulePrepare() = 0;
    virtual void refreshPanel() = 0;
    virtual jSimpleArchive* getArchive() const = 0;
    virtual juce::Component* getEditorComponent() = 0;
    virtual juce::ValueTree getProperties() = 0;
    virtual bool usesParameter (const juce::String& name);
    virtual void processBlockStereo (float* left, float* right, int count, float amount);
    virtual void processBlockMono (float* samples, int count, float amount);
    virtual bool isSpiceCircuit() const { return false; }
    virtual int getSuid() const = 0;
    virtual bool collectUpstream (std::vector<II_circuit*>& list) = 0;
    virtual void setSchematicPosition (float x, float y) = 0;
    virtual bool setPinLabel (const juce::String& pinName, const juce::String& label) = 0;
    virtual void connectInput (jcCircuitOutput* source, const juce::String& label) = 0;
    virtual void setBlockBuffers (float* left, float* right) = 0;
    virtual bool canConnect (int pin, bool output) const = 0;
    virtual bool isConnected (const juce::String& pinName) const = 0;
    virtual bool hasInputPin (const juce::String& pinName) const = 0;
    virtual bool hasOutputPin (const juce::String& pinName) const = 0;
    virtual juce::String getInputPinLabel (int pin) const = 0;
    virtual juce::String getOutputPinLabel (int pin) const = 0;
    virtual juce::String getInputPinName (int pin) const = 0;
    virtual juce::String getOutputPinName (int pin) const = 0;
    virtual bool getInputSource (int pin, II_circuit*& circuit, juce::String& outputPinName) const = 0;
    virtual int findInputPin (const juce::String& pinName) const = 0;
    virtual int findOutputPin (const juce::String& pinName) const = 0;
    virtual void setModuleProperty (const juce::String& name, const juce::var& value, const juce::var& argument, bool viaSay) = 0;
    virtual juce::var getModuleProperty (const juce::String& name) = 0;
    virtual int injectRecordedSample() = 0;
    virtual void injectSweepSample() = 0;
    virtual void analyseSupply() {}
    // The second prepare phase: answers whether a load the circuit keeps
    // (a supply's, from the stages on its rails) moved, so that the first
    // two phases run again from where it now stands.
    virtual bool analyseLoads() { return false; }
    virtual void analyseDc() = 0;
    virtual void updateModel() = 0;
    virtual void reset() = 0;
    virtual bool needsParameterReplay() { return false; }
    // How long, in seconds, the circuit can still sound after its input has
    // gone silent, beyond the release a module waits anyway (long delays and
    // reverbs answer their current echo time); 0 for most circuits. Asked on
    // the audio thread under the processing lock, so it only reads.
    virtual double getTailSeconds() const { return 0.0; }
    // Samples, at the circuit's rate, by which what it passes on of its
    // input lags that input (a look-ahead, a shifter's read head); 0 for
    // most circuits, and for a delay whose delay is the effect. Any thread
    // but the audio thread: a circuit that reads its processing state takes
    // the audio lock for it.
    virtual int getLatencySamples() { return 0; }
    virtual void replayParameters() = 0;
    virtual void setupResampling() = 0;
    virtual double getModelPeak() { return 1.0; }
    virtual double decayModelPeak() { return 1.0; }
    virtual qv::SampleEntry getKernel (bool mono) = 0;
    virtual qv::SampleEntry getProcessEntry (bool mono) = 0;
    virtual void addParameter (const juce::String& path, const juce::var& value, bool overwrite) = 0;
    virtual bool moduleParameterChanged (const juce::String& moduleParameter, const juce::var& value) = 0;
    virtual juce::var getMappedParameter (const juce::String& moduleParameter) = 0;
    virtual bool storeAndApplyParameter (const juce::String& path, const juce::var& value, bool transform, bool force) = 0;
    virtual juce::var getStoredValue (const juce::String& path) = 0;
    virtual juce::var getParameterValue (const juce::String& path) = 0;
    virtual bool isMappedParameter (const juce::String& moduleParameter) const = 0;
    virtual void getParameterMap (qv::NamePairs& out) const = 0;
    virtual void setParameterMapEntry (const juce::String& circuitParameter, const juce::String& moduleParameter, bool replace) = 0;
    virtual juce::String findParameterMapEntry (const juce::String& circuitParameter) const = 0;
    virtual void getTransformations (qv::NamePairs& out) const = 0;
    virtual void setTransformation (const juce::String& circuitParameter, const juce::String& expression, bool replace) = 0;
    virtual juce::String findTransformation (const juce::String& circuitParameter) const = 0;
    virtual juce::var getInputSourceMeta (int pin, const juce::String& key) = 0;
    virtual juce::Array<juce::var> getOutputListenersMeta (int pin, const juce::String& key) = 0;
    virtual int getComponentCount() { return 0; }
    virtual bool hasComponentTable() { return false; }
    virtual juce::String getName() const = 0;
    virtual juce::Point<float> getSchematicPosition() const = 0;
    virtual qv::ResolvedPath resolvePath (const juce::String& path) = 0;
    virtual juce::ValueTree resolvePathTree (const juce::String& path) = 0;
    virtual circuitpanel* createPanel (juce::Component* parent, SchematicWorkarea* workArea,
                                       genericlistener* openListener, int section, int* designatorCounters,
                                       bool liveView, qv::SymbolDrawableCache* symbolCache) = 0;
    virtual void selectTestOutput (int pin) = 0;
    virtual void configureSweep (int pin, double amplitude, int length, double startFrequency, double sampleRate) = 0;
    virtual void configurePlayback (int pin, const juce::AudioBuffer<float>* buffer, double gain) = 0;
    virtual bool isStandardDigital() const { return false; }
    virtual void beginProgress (const juce::String& key, const juce::String& title, const juce::String& header,
                                const juce::String& firstButton, const juce::String& secondButton,
                                const juce::String& thirdButton) = 0;
    virtual void updateProgress (const juce::String& key, double value, int every) = 0;
    virtual void setProgress (const juce::String& key, const juce::String& status, double first, double second,
                              const juce::String& detail) = 0;
    virtual void postGuiMessage (const juce::String& name, const juce::String& value) = 0;
    virtual void getPendingProgress (juce::String& header, juce::String& detail, double& first, double& second,
                                     double& value) = 0;
    virtual bool takePendingMessage (juce::String& name, juce::String& value) = 0;
    virtual bool hasBinaryState() { return false; }
    virtual void getBinaryState (juce::MemoryBlock& out);
    virtual void setBinaryState (const juce::MemoryBlock& state);
    virtual void startFreeRunning() = 0;
    virtual void stopFreeRunning() = 0;
    virtual void setCaptureModule (bool on) = 0;
    virtual juce::var getGlobalSetting (const juce::String& name) = 0;
    virtual void setGlobalSetting (const juce::String& name, const juce::var& value) = 0;
    virtual bool saveModulePreset (const juce::String& fileName) = 0;
    virtual juce::AudioFormatManager* getAudioFormatManager() = 0;
    virtual void customizeBackgroundImage (bool rebuild) = 0;
    virtual void customizeKnobImages (bool rebuild) = 0;
    virtual void customizeBackImage (bool rebuild) = 0;
    virtual void setTextColour (juce::uint32 colour) = 0;

    // Written by the module --------------------------------------------------

    bool visited = false;          // mark of the upstream traversal
    int processingSlot = -1;       // its slot in the last processing order built (may be stale)
    double sampleRate = -1.0;      // set before every model update
    int preparePhase = 0;          // 1 to 4 while the module prepares
    qv::SampleEntry monoEntry;     // as stored in the module's entry table
    qv::SampleEntry stereoEntry;
    bool bLiveViewPanel = false;   // createPanel made a panel for the live schematic view
    bool bIsOversampled = false;   // runs at twice the module rate
    bool bIs64bit = false;         // precision: false for float, true for double circuits
    bool bIsSaggy = true;
    bool bSimplified = false;
    bool bAConly = false;
    bool bObfuscatedUI = false;
    int iPostLp_kHz = 0;           // band limit of output 0 in kHz; 0 is the default
    bool usesTempo = false;        // receives the module parameter "TEMPO"

    // The circuit's open schematic panel, set by the panel while it exists:
    // progress and messages go to it instead of the editor.
    juce::Component::SafePointer<juce::Component> attachedPanel;
    // What the attached panel reads through getPendingProgress and
    // takePendingMessage, which guard it.
    qv::PendingGuiValues pendingGui;
};

namespace qv
{
// The rate a module gives a circuit before its model update: the module's own
// rate, doubled for an oversampled circuit (its kernel runs twice per module
// sample).
inline double circuitSampleRate (const II_circuit& circuit, double moduleRate) noexcept
{
    return circuit.bIsOversampled ? 2.0 * moduleRate : moduleRate;
}

// The anti-alias design of the 2x and band-limit paths: elliptic low-pass of
// order 6, 0.05 dB passband ripple, rolloff 0.
inline constexpr int kResamplingFilterOrder = 6;
inline constexpr double kResamplingRippleDb = 0.05;
inline constexpr double kResamplingRolloff = 0.0;

// The cutoff of a circuit's anti-alias filters at its own rate fs: a quarter
// of fs (the module's Nyquist frequency) for an oversampled circuit, half of
// it otherwise, lowered to the band limit; an oversampled circuit without a
// band limit stops at 20 kHz.
inline double resamplingCutoff (double fs, bool oversampled, int postLp_kHz) noexcept
{
    if (oversampled && postLp_kHz == 0)
        return juce::jmin (fs * 0.25, 20000.0);
    return juce::jmin (fs * (oversampled ? 0.25 : 0.5), postLp_kHz * 1000.0);
}
} // namespace qv

// The circuit over its sample type (float or double): holds the pins, the
// parameter tree, the parameter map and transformations, and implements the
// operations shared by every circuit family. Float and double circuits differ
// only in the precision flag and in what their subclasses compute; pin values
// are floats in both.
//
// Subclasses read inputs through inputs[i].value[0..1] and write
// outputs[i].value[0..1] in their per-sample routines.
template <typename T>
class jcCircuit : public II_circuit
{
public:
    using sample_type = T;

    jcCircuit (const juce::String& typeName,
               int suid,
               juce::ValueTree properties,
               jSimpleArchive* archive,
               jcModuleServices* module);
    ~jcCircuit() override;

    jcCircuit (const jcCircuit&) = delete;
    jcCircuit& operator= (const jcCircuit&) = delete;

    // Interface ---------------------------------------------------------------

    float* getOutputValuePtr (int pin) override;
    jcCircuitPin* getInputPin (int pin) override;
    juce::var getOutputMetaByName (const juce::String& pinName, const juce::String& key) override;
    void requestModulePrepare() override;
    void refreshPanel() override;
    jSimpleArchive* getArchive() const override;
    juce::Component* getEditorComponent() override;
    juce::ValueTree getProperties() override;
    int getSuid() const override;
    bool collectUpstream (std::vector<II_circuit*>& list) override;
    void setSchematicPosition (float x, float y) override;
    bool setPinLabel (const juce::String& pinName, const juce::String& label) override;
    void connectInput (jcCircuitOutput* source, const juce::String& label) override;
    void setBlockBuffers (float* left, float* right) override;
    bool canConnect (int pin, bool output) const override;
    bool isConnected (const juce::String& pinName) const override;
    bool hasInputPin (const juce::String& pinName) const override;
    bool hasOutputPin (const juce::String& pinName) const override;
    juce::String getInputPinLabel (int pin) const override;
    juce::String getOutputPinLabel (int pin) const override;
    juce::String getInputPinName (int pin) const override;
    juce::String getOutputPinName (int pin) const override;
    bool getInputSource (int pin, II_circuit*& circuit, juce::String& outputPinName) const override;
    int findInputPin (const juce::String& pinName) const override;
    int findOutputPin (const juce::String& pinName) const override;
    void setModuleProperty (const juce::String& name, const juce::var& value, const juce::var& argument, bool viaSay) override;
    juce::var getModuleProperty (const juce::String& name) override;
    int injectRecordedSample() override;
    void injectSweepSample() override;
    void replayParameters() override;
    void setupResampling() override;
    qv::SampleEntry getProcessEntry (bool mono) override;
    void addParameter (const juce::String& path, const juce::var& value, bool overwrite) override;
    bool moduleParameterChanged (const juce::String& moduleParameter, const juce::var& value) override;
    juce::var getMappedParameter (const juce::String& moduleParameter) override;
    bool storeAndApplyParameter (const juce::String& path, const juce::var& value, bool transform, bool force) override;
    juce::var getStoredValue (const juce::String& path) override;
    juce::var getParameterValue (const juce::String& path) override;
    bool isMappedParameter (const juce::String& moduleParameter) const override;
    void getParameterMap (qv::NamePairs& out) const override;
    void setParameterMapEntry (const juce::String& circuitParameter, const juce::String& moduleParameter, bool replace) override;
    juce::String findParameterMapEntry (const juce::String& circuitParameter) const override;
    void getTransformations (qv::NamePairs& out) const override;
    void setTransformation (const juce::String& circuitParameter, const juce::String& expression, bool replace) override;
    juce::String findTransformation (const juce::String& circuitParameter) const override;
    juce::var getInputSourceMeta (int pin, const juce::String& key) override;
    juce::Array<juce::var> getOutputListenersMeta (int pin, const juce::String& key) override;
    juce::String getName() const override;
    juce::Point<float> getSchematicPosition() const override;
    qv::ResolvedPath resolvePath (const juce::String& path) override;
    juce::ValueTree resolvePathTree (const juce::String& path) override;
    circuitpanel* createPanel (juce::Component* parent, SchematicWorkarea* workArea,
                               genericlistener* openListener, int section, int* designatorCounters,
                               bool liveView, qv::SymbolDrawableCache* symbolCache) override;
    void selectTestOutput (int pin) override;
    void configureSweep (int pin, double amplitude, int length, double startFrequency, double sampleRate) override;
    void configurePlayback (int pin, const juce::AudioBuffer<float>* buffer, double gain) override;
    void beginProgress (const juce::String& key, const juce::String& title, const juce::String& header,
                        const juce::String& firstButton, const juce::String& secondButton,
                        const juce::String& thirdButton) override;
    void updateProgress (const juce::String& key, double value, int every) override;
    void setProgress (const juce::String& key, const juce::String& status, double first, double second,
                      const juce::String& detail) override;
    void postGuiMessage (const juce::String& name, const juce::String& value) override;
    void getPendingProgress (juce::String& header, juce::String& detail, double& first, double& second,
                             double& value) override;
    bool takePendingMessage (juce::String& name, juce::String& value) override;
    void startFreeRunning() override;
    void stopFreeRunning() override;
    void setCaptureModule (bool on) override;
    juce::var getGlobalSetting (const juce::String& name) override;
    void setGlobalSetting (const juce::String& name, const juce::var& value) override;
    bool saveModulePreset (const juce::String& fileName) override;
    juce::AudioFormatManager* getAudioFormatManager() override;
    void customizeBackgroundImage (bool rebuild) override;
    void customizeKnobImages (bool rebuild) override;
    void customizeBackImage (bool rebuild) override;
    void setTextColour (juce::uint32 colour) override;

    // Added by jcCircuit: stores each parameter's default (addParameter with
    // overwrite false); loads a netlist family's netlists; the selected input
    // of a switch, -1 for every other circuit.
    virtual void declareParameters() {}
    virtual void loadNetlist() {}
    virtual int getSelectedInput() { return -1; }

    // Non-virtual helpers -----------------------------------------------------

    // The stored property at path, or void when the path names no node.
    juce::var getPropertyAtPath (const juce::String& path);

    // Whether the node the path names exists and holds the property with a
    // value that is not void. Unlike the setters it adds no nodes on the way.
    bool hasParameterProperty (const juce::String& path);

    // Takes the property out of the node the path names, without undo; a
    // path whose node does not exist changes nothing.
    void removeParameterProperty (const juce::String& path);

    // The value after the circuit parameter's transformation expression (a
    // copy of value when it has none). Problems are reported to the module.
    juce::var applyTransformation (const juce::String& path, const juce::var& value);

    // Tells every circuit listening to an output that something about this
    // circuit changed ("<meta>" notices such as "outz").
    void sendMetaToOutputs (const juce::String& value);

    jcCircuitOutput* getOutputPin (int pin) noexcept { return &outputs[pin]; }
    jcModuleServices* getModule() const noexcept { return module; }
    // The module's engine and the engine's editor; null when absent.
    jcEngineServices* getEngine() const noexcept;
    jcEditorServices* getEditor() const noexcept;
    juce::CriticalSection* getAudioLock() const noexcept { return audioLock; }

    // The resampling routing as wiring set it up.
    const float* getResamplingValue() const noexcept { return resamplingValue; }
    const jcCircuitOutput* getResamplingSource() const noexcept { return resamplingSource; }
    int getResampledInputCount() const noexcept { return resampledInputCount; }
    qv::SampleEntry getKeptKernel (bool mono) const noexcept { return mono ? monoKernel : stereoKernel; }

    // The anti-alias filters as setupResampling designed them.
    const iirfilter& getMonoInterpolationFilter() const noexcept { return monoInterpolation; }
    const stereoiirfilter& getStereoInterpolationFilter() const noexcept { return stereoInterpolation; }
    const iirfilter& getMonoDecimationFilter() const noexcept { return monoDecimation; }
    const stereoiirfilter& getStereoDecimationFilter() const noexcept { return stereoDecimation; }

    // The per-sample wrappers getProcessEntry hands out: band limiting at the
    // circuit's rate (mono, stereo) and the 2x path (mono, stereo). Each takes
    // the circuit and runs its kept kernel.
    static void processEntryMono (void* circuit);
    static void processEntryStereo (void* circuit);
    static void processEntryMono2x (void* circuit);
    static void processEntryStereo2x (void* circuit);

protected:
    // Reports a content error of this circuit once per distinct key.
    void reportProblem (const juce::String& key, const juce::String& text,
                        qv::ProblemReporter::Route route = qv::ProblemReporter::Route::moduleDisplay);

    // Guards meta queries and notices against loops of circuits that pass them
    // on: a query that comes back to a circuit it already passed through
    // carries no information.
    class MetaRecursionGuard
    {
    public:
        explicit MetaRecursionGuard (bool& flagToHold) noexcept
            : flag (flagToHold), entered (! flagToHold)
        {
            flag = true;
        }
        ~MetaRecursionGuard()
        {
            if (entered)
                flag = false;
        }
        bool isReentry() const noexcept { return ! entered; }

    private:
        bool& flag;
        bool entered;
    };

    qv::SampleEntry monoKernel;
    qv::SampleEntry stereoKernel;
    qv::NamePairs parameterMap;
    qv::NamePairs transformations;
    float schematicX = 0.0f;
    float schematicY = 0.0f;
    juce::ValueTree properties;
    // Held around every store into properties and every read through
    // getStoredValue (resolving a path may add its nodes), so that the
    // message thread's reads and the parameter thread's writes of one
    // circuit never interleave. Re-entrant: setters store while they read.
    juce::CriticalSection propertiesLock;
    juce::String typeName;
    int suid = 0;
    float* leftCursor = nullptr;
    float* rightCursor = nullptr;
    jSimpleArchive* archive = nullptr;
    jcModuleServices* module = nullptr;
    jcCircuitPin inputs[qv::kPinsPerSide];
    jcCircuitOutput outputs[qv::kPinsPerSide];
    float resamplingValue[2] {};
    jcCircuitOutput* resamplingSource = nullptr;
    float* firstOutput = nullptr;
    int resampledInputCount = 0;
    int testOutputIndex = -1;      // output injecting the test signal, -1 for none
    juce::CriticalSection* audioLock = nullptr;
    juce::String pendingStatus;    // the status last set, for throttled updates
    int progressThrottle = 0;
    // Progress may be reported from the audio or pump thread while the panel
    // reads on the message thread: the pending values and the two above are
    // only touched under this lock, for a few copies.
    juce::SpinLock pendingLock;
    stereoiirfilter stereoInterpolation;
    iirfilter monoInterpolation;
    stereoiirfilter stereoDecimation;
    iirfilter monoDecimation;

    bool metaQueryBusy = false;  // inside getOutputMeta
    bool metaNoticeBusy = false; // inside sendMetaToOutputs

private:
    qv::ProblemReporter reporter;
};

extern template class jcCircuit<float>;
extern template class jcCircuit<double>;
