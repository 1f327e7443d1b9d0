#pragma once

#include "circuits/convolution/convolver.h"
#include "circuits/framework/circuitfilechooser.h"
#include "circuits/framework/circuitwizard.h"
#include "circuits/framework/iirfilter.h"
#include "circuits/framework/jbuffer.h"
#include "circuits/framework/moduleservices.h"
#include "circuits/framework/standarddigital.h"
#include "profiling/ampdynamics.h"
#include "profiling/frequencymatcher.h"
#include "profiling/profileplayer.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <optional>

class genericlistener;

namespace vexil
{
// The states of a profiler and the per-sample routine each selects.
enum : int
{
    stateReady = 1,             // the profile, else the generic cabinet
    stateMeasuringResponse = 6, // the response stimulus in a loop, the input into the source analysis
    stateStepDone = 7,          // silence until the sequence takes its next step
    stateMuted = 8,             // silence
    stateRenderingDemo = 11,    // the demo stimulus, the profiled input recorded
    statePlayingClip = 12,      // the A/B clip played back
    stateMeasuringDynamics = 14 // the dynamics stimulus, the input recorded
};

// The steps whose end a playing routine announces; each is the id of its
// dialog, under which the "Next" comes back.
enum class Step : int
{
    none = 0,
    response,
    dynamics,
    demo,
    playback
};

juce::String stepId (Step step);

// Stimuli are played about 18 dB down; recordings are taken unscaled.
constexpr float stimulusGain = 0.125f;
// About -36 dB in the program's level scale: the edge of an audible stretch.
constexpr float trimThreshold = 0.0156237185f;

// A marker tone of the test-tone clip: 2 trunc(fs) samples, the middle half
// a Hann-windowed sine at f peaking at 0.03125 (-30 dB). A longer buffer
// keeps its length and gets the burst in its middle.
void makeToneBurst (jbuffer<float>& buffer, double frequency, double sampleRate);

// Scales [start, end) (end -1: the size) to an RMS level of dB; a silent or
// empty range is left alone.
void normalizeRms (jbuffer<float>& buffer, double dB, int start = 0, int end = -1);

} // namespace vexil

// Everything the two amp profiler generations share that does not depend on
// the sample type: their members, the profiling sequence, the stimuli, the
// recordings, the clips and the per-sample steps. The circuit templates own
// one and hand it their calls.
//
// Threads. The per-sample steps run on the audio thread or the engine's
// sample pump, inside the module's processing, which holds the engine's
// processing lock. The message handler (setParameter) runs on the message
// thread: a call from any other thread (a MIDI-mapped button reaching it
// through the parameter thread) is taken there asynchronously. The handler
// asks the user first, with no engine lock held, and then acts under the
// busy counter and the processing lock, so that a dialog never keeps the
// engine silent or another thread waiting. State, running flag and step ends
// are atomics the message thread's relay reads without a lock.
//
// The audio thread allocates nothing: when a routine ends its step it only
// marks the step; a timer on the message thread (or the caller of
// deliverStepEvents) passes the progress on and sends the step's "Next".
class vexilprofilercore
{
public:
    vexilprofilercore (II_circuit& circuit, jcModuleServices* module, int generation);
    ~vexilprofilercore();

    vexilprofilercore (const vexilprofilercore&) = delete;
    vexilprofilercore& operator= (const vexilprofilercore&) = delete;

    bool isV3() const noexcept { return generation == 3; }

    // Circuit operations ---------------------------------------------------

    void declareParameters();
    void updateModel();
    // All of reset but the output filter, which the circuit designs.
    void reset();
    bool setParameter (const juce::String& name, const juce::var& value);
    // An answer, or nothing for the circuit base's answer.
    std::optional<juce::var> getMappedParameter (const juce::String& name);
    std::optional<juce::var> getStoredValue (const juce::String& name);
    bool hasBinaryState();
    void getBinaryState (juce::MemoryBlock& out);
    void setBinaryState (const juce::MemoryBlock& block);

    int getState() const noexcept { return state.load (std::memory_order_acquire); }
    // The state's routine draws on the profile player.
    bool isProfileActive();
    bool isRunning() const noexcept { return running.load(); }

    // Per-sample steps (audio thread) --------------------------------------

    float cabinetSample (float x) noexcept { return cabinet.processSample (x, 0); }
    float responseMeasurementSample (float x) noexcept;
    float dynamicsMeasurementSample (float x) noexcept;
    // y: the input already through the profile and the output filter.
    float demoRenderingSample (float y) noexcept;
    float clipPlaybackSample() noexcept;
    // The player the profile routines convolve with; null for none. Read
    // without the matcher's lock: players are replaced only while the
    // processing lock keeps the audio thread out.
    profileplayer* getAudioPlayer() noexcept;

    // The relay: passes the routines' progress on and sends the "Next" of an
    // ended step (to the GUI, which hands it back, or straight to
    // setParameter when no GUI listens). Message thread.
    void deliverStepEvents();

    // The sequence steps of the Parts, public for the circuits and tests ------

    void setSequenceState (int newState);
    void setProfilingRouting (bool muteOutput, bool vexilInputExternal, bool moduleInputExternal);
    void startTestSequence (bool keepSettings, bool live);
    juce::String selectTestClip (bool force);
    static void applyGuitarProfileToClip (const juce::String& clipPath, const juce::String& outputPath,
                                          const juce::String& profilePath);
    void updateImpedanceFilter (bool keepSettings);
    // Both ask for their files and go on when the answer comes.
    void chooseClipFiles();
    bool processNextClip();
    static int loadClip (const juce::String& path, jbuffer<float>& clip, double sampleRate, bool report);
    void stopTestSequence();
    void importRecordedSequence();
    void saveTestToneClip (bool guitar);
    // The test-tone clip at 48 kHz, as saveTestToneClip writes it.
    static void buildTestToneClip (jbuffer<float>& clip, bool programIsBass);
    void buildABClip (jbuffer<float>& clip);
    void writeABClip();
    void endSequence (bool force);
    void computeAndEnableMatch();
    double applyGainMultipliers (float primary, float secondary, float master, bool& withinLimits);
    double gainFromDipDepth();
    double gainFromLevelSpread();

    // Inspection (tests, pages) ---------------------------------------------

    frequencymatcher& getMatcher() noexcept { return *matcher; }
    int getPassCounter() const noexcept { return passCounter; }
    double getDynamicsGain() const noexcept { return dynamicsGain; }
    const juce::String& getABClipPath() const noexcept { return abClipPath; }
    const juce::String& getLastFile() const noexcept { return lastFile; }
    const juce::String& getCurrentName() const noexcept { return currentName; }
    const juce::StringArray& getFileList() const noexcept { return fileList; }
    int getBatchSize() const noexcept { return batchSize; }
    bool getMarkersFound() const noexcept { return markersFound; }
    bool getFineTune() const noexcept { return fineTune; }
    bool getRefine() const noexcept { return refine; }
    const jbuffer<float>& getClipBuffer() const noexcept { return clipBuffer; }
    const jbuffer<float>& getResponseStimulus() const noexcept { return responseStimulus; }
    const jbuffer<float>& getDynamicsStimulus() const noexcept { return dynamicsStimulus; }
    const jbuffer<float>& getDemoStimulus() const noexcept { return demoStimulus; }
    const jbuffer<float>& getSimulatedDynamics() const noexcept { return simulatedDynamics; }
    const jbuffer<float>& getSimulatedDemo() const noexcept { return simulatedDemo; }
    const jbuffer<float>& getSourceDemo() const noexcept { return sourceDemo; }
    const jbuffer<float>& getSourceDynamics() const noexcept { return sourceDynamics; }
    const jbuffer<float>& getPlaybackBuffer() const noexcept { return playbackBuffer; }
    const jbuffer<float>& getSegment (int index) const noexcept { return segments[index & 3]; }
    int getPlaybackPosition() const noexcept { return playbackPosition; }
    int getStimulusPosition() const noexcept { return stimulusPosition; }
    bool getRouting (int index) const noexcept { return routing[index % 3]; }
    double getCompensator (int index) const noexcept { return compensators[index % 3]; }
    vexil::Step getPendingStep() const noexcept { return static_cast<vexil::Step> (pendingStep.load()); }

    // Test access to the buffers a sequence works on.
    jbuffer<float>& clipForTests() noexcept { return clipBuffer; }
    jbuffer<float>& sourceDynamicsForTests() noexcept { return sourceDynamics; }
    jbuffer<float>& sourceDemoForTests() noexcept { return sourceDemo; }
    jbuffer<float>& simulatedDemoForTests() noexcept { return simulatedDemo; }
    jbuffer<float>& simulatedDynamicsForTests() noexcept { return simulatedDynamics; }
    jbuffer<float>& segmentForTests (int index) noexcept { return segments[index & 3]; }
    void setMarkersFoundForTests (bool found) noexcept { markersFound = found; }
    void setPassCounterForTests (int count) noexcept { passCounter = count; }
    void setLastFileForTests (const juce::String& file) { lastFile = file; }

    struct FileRequest
    {
        juce::String title;
        juce::String patterns;
        juce::File start;
        bool save = false;
        bool multiple = false;
    };
    using FilesAnswer = std::function<void (const juce::Array<juce::File>& chosen)>;

private:
    struct EngineHold;
    class Relay;

    // The message handler's two halves: what needs the user is asked first,
    // outside any engine lock; the rest runs under a hold.
    void handleMessage (const juce::String& name, const juce::var& value);
    bool handlePanelMessage (const juce::String& name, const juce::var& value);
    bool handleSequenceMessage (const juce::String& name, const juce::var& value);
    bool isGainControlEngaged();

    // Dialog steps, outside the engine's locks.
    // The answer (empty: cancelled) comes on the message thread with no lock
    // held, and only while the circuit lives.
    void askForFiles (const FileRequest& request, FilesAnswer then);
    bool askQuestion (const juce::String& text, const juce::String& first, const juce::String& second);
    void dialogStep() const noexcept;

    // The sequence's pieces.
    bool startChosenClipFiles (const juce::Array<juce::File>& files);
    bool runRecordedSequencePath();
    bool importChosenSequence (const juce::File& file);
    void firstDynamicsPass();
    void dynamicsDecision();
    void nextDynamicsPass();
    void responseTest();
    void matchAndRenderDemo();
    void offerABClip();
    void replyToOffer (const juce::String& value);
    void feedTargetFromSegment (const jbuffer<float>& segment);
    void analyseRecordedSegments();
    void endStep (vexil::Step step) noexcept;
    void publishProgress (double percent) noexcept;
    void startRelay();
    void stopRelay();
    bool sendsToGui();

    // What the circuit reaches through its module and engine.
    double rate() const noexcept;
    juce::var parameter (const juce::String& name);
    int channel();
    juce::CriticalSection* processingLock() const noexcept;
    jcEngineServices* engine() const noexcept;
    juce::Component* editorComponent();
    genericlistener* engineListener() const noexcept;
    juce::String sharedFolder() const;
    juce::String templatePath (const juce::String& fileName) const;
    void post (vexil::Step step, const juce::String& value);

    II_circuit& owner;
    jcModuleServices* module = nullptr;
    const int generation;

    irconvolver cabinet;
    int fetchedTargetVersion = 0;
    std::atomic<int> state { vexil::stateReady };
    std::unique_ptr<frequencymatcher> matcher;
    int progressInterval = 0;
    int progressCount = 0;
    jbuffer<float> clipBuffer;
    jbuffer<float> sourceDynamics, simulatedDynamics;
    jbuffer<float> sourceDemo, simulatedDemo;
    int stimulusPosition = 0;
    jbuffer<float> demoStimulus, dynamicsStimulus, responseStimulus;
    jbuffer<float> playbackBuffer;
    int playbackPosition = 0;
    int responseStimulusPosition = 0;
    juce::String abClipPath;
    int passCounter = 1;
    bool fineTune = false;
    bool routing[3] { false, false, false };
    jbuffer<float> segments[4]; // noise, wobble, fr, demo
    std::atomic<bool> running { false };
    // The level statistics of the source and the simulated recordings and
    // the pass search's state, in the precision of the circuit.
    ampdynamics<float> dynamicsFloat;
    ampdynamics<double> dynamicsDouble;
    double compensators[3] { 1.0, 1.0, 1.0 };
    bool refine = false;
    juce::String lastFile;
    juce::StringArray fileList;
    int batchSize = 0;
    juce::String currentName;
    bool markersFound = false;
    double dynamicsGain = 1.0;
    juce::MemoryBlock pendingResponse;
    double pendingResponseRate = 0.0;

    // Relay state: the step a routine ended and the progress it reached,
    // in percent (negative: nothing new).
    std::atomic<int> pendingStep { 0 };
    std::atomic<double> pendingProgress { -1.0 };
    std::atomic<int> progressStep { 0 };
    std::unique_ptr<Relay> relay;
    // Depth of the engine holds this thread has taken in the handler; a
    // dialog must never open inside one.
    int holdDepth = 0;
    // Cleared by the destructor: a message taken to the message thread
    // finds the circuit gone.
    std::shared_ptr<std::atomic<bool>> alive;
    // The open file chooser; it closes with the circuit.
    std::unique_ptr<qv::PendingFileChooser> pendingChooser;
    int askCount = 0;
};

// The editing protocol around a step of the handler: busy counter, then the
// processing lock, released in reverse on every path.
struct vexilprofilercore::EngineHold
{
    explicit EngineHold (vexilprofilercore& c) : core (c), busy (c.engine()), lock (c.processingLock())
    {
        ++core.holdDepth;
    }
    ~EngineHold() { --core.holdDepth; }
    EngineHold (const EngineHold&) = delete;
    EngineHold& operator= (const EngineHold&) = delete;

    vexilprofilercore& core;
    jScopedBusyCount busy;
    qv::ScopedOptionalLock lock;
};

// The circuit over its sample type. Pin values, recordings and convolvers
// are single precision in both forms; only the output filter runs in T.
template <typename T>
class vexilprofilercircuit : public standard_digital<T>
{
public:
    vexilprofilercircuit (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                          jcModuleServices* module, int generation);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    juce::var getMappedParameter (const juce::String& name) override;
    juce::var getStoredValue (const juce::String& name) override;
    bool hasBinaryState() override;
    void getBinaryState (juce::MemoryBlock& out) override;
    void setBinaryState (const juce::MemoryBlock& block) override;
    void declareParameters() override;

    void processMono() override;
    void processStereo() override;
    void processCabinet();
    void processClipPlayback();
    void processDynamicsMeasurement();
    void processResponseMeasurement();
    void processProfile();
    void processDemoRendering();

    vexilprofilercore& getCore() noexcept { return core; }

private:
    float profiled (float x) noexcept;
    void write (float y) noexcept { this->outputs[0].value[0] = this->outputs[0].value[1] = y; }
    float input() const noexcept { return this->inputs[0].value[0]; }

    template <void (vexilprofilercircuit::*Routine)()>
    static void thunk (void* object)
    {
        (static_cast<vexilprofilercircuit*> (object)->*Routine)();
    }

    qv::ellipticfilter<6, 1> outputFilter;
    vexilprofilercore core;
};

// The first generation, profiling from recordings and from the test-tone clip.
template <typename T>
class vexil_profiler : public vexilprofilercircuit<T>
{
public:
    vexil_profiler (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                    jcModuleServices* module);
};

// The wizard-driven generation: its pages come from the GUI's factory.
template <typename T>
class vexil_profiler_v3 : public vexilprofilercircuit<T>, public circuitwizardcallback
{
public:
    vexil_profiler_v3 (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                       jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    juce::Component* createPage (const juce::String& pageName, genericlistener* listener) override;
    void onWizardClosed() override;
};

extern template class vexilprofilercircuit<float>;
extern template class vexilprofilercircuit<double>;
extern template class vexil_profiler<float>;
extern template class vexil_profiler<double>;
extern template class vexil_profiler_v3<float>;
extern template class vexil_profiler_v3<double>;

// Add "vexil_profiler" and "vexil_profiler_v3" to the circuit registry; the
// profiling family registers the first generation first and the wizard
// generation last, the analyser, parameter matrix and EQ matcher between.
void registerVexilProfilerCircuit();
void registerVexilProfilerV3Circuit();
