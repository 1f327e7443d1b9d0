#pragma once

#include "engine/drydelay.h"
#include "engine/enginehost.h"
#include "engine/hostinputs.h"
#include "engine/renderpace.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class jcEngine;
class genericlistener;

// The host automation types: one host parameter each, built once per process.
namespace qv
{
constexpr int kHostAutomationTypes = 31;
// How long the host's bypass fades between the engine and the input.
constexpr double kBypassFadeSeconds = 0.01;
}
void initAutomationTypes();
juce::String getAutomationTypeName (int index);
int getAutomationTypeCount();

class jAudioProcessor;

// One host parameter: automation type `index` of the processor's engine.
// The host calls these on any thread, the audio thread included (a VST3
// host's parameter changes arrive inside its process call), so both only
// touch the engine's lock-free automation cache and hand-over slots.
class AudioProcessorParameterQuorvane : public juce::AudioProcessorParameter
{
public:
    AudioProcessorParameterQuorvane (int automationType, jAudioProcessor& owner);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override { return 1.0f; }
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String&) const override { return 0.45f; }
    bool isDiscrete() const override { return false; }
    bool isBoolean() const override { return false; }
    bool isOrientationInverted() const override { return false; }
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }

    int getAutomationType() const noexcept { return index; }

private:
    int index;
    jAudioProcessor& processor;
};

// The boundary between a host (the VST3 wrapper, the standalone program)
// and one engine.
class jAudioProcessor : public juce::AudioProcessor, public jcEngineHost, private juce::AsyncUpdater
{
public:
    jAudioProcessor();
    ~jAudioProcessor() override;

    // juce::AudioProcessor ---------------------------------------------------
    const juce::String getName() const override { return "Quorvane"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass (the wrapper's own switch calls this in place of
    // processBlock): the output fades to the input and back over a few
    // milliseconds rather than stepping. The input it fades to is held back
    // by the latency reported to the host, so a bypassed plug-in keeps its
    // place under the host's delay compensation.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Own operations ---------------------------------------------------------
    // The host's tempo in BPM: the play head is read at most every 100 ms,
    // and only inside a block (the only place a host's play head may be
    // asked); elsewhere, and without a play head, the last value stays.
    virtual float getHostTempo();
    jcEngine* getEngine() const noexcept { return engine.get(); }
    void setHostWindow (genericlistener* window) noexcept { hostWindow = window; }
    bool isHostParametersEnabled() const noexcept { return hostParametersEnabled.load(); }
    double getPreparedSampleRate() const noexcept { return preparedRate; }

    // jcEngineHost ------------------------------------------------------------
    bool isPrepared() const override { return prepared.load(); }
    bool isStreaming() const override { return prepared.load(); }
    float getTempo() const override;
    void setTempo (float bpm) override { hostTempo.store (bpm); }
    void setOutputMuted (bool muted) override { outputMuted.store (muted); }
    bool isOutputMuted() const override { return outputMuted.load(); }
    void beginParameterGesture (int type) override;
    void endParameterGesture (int type) override;
    void notifyHostOfParameter (int type, float value) override;
    void hostParametersMovedByEngine() override;
    genericlistener* getHostWindow() override { return hostWindow; }
    void requestAutosave() override;
    // The cloning program's processor overrides this with its capture and
    // fitting services; the simulator's processors have none.
    CloningInterface* getCloningInterface() override { return nullptr; }

protected:
    virtual void createEngine();

    // Marks the calling thread as the one inside a block (processBlock does;
    // a subclass that plays on its own thread may too).
    struct BlockScope
    {
        explicit BlockScope (jAudioProcessor& p) : processor (p)
        {
            processor.blockThread.store (juce::Thread::getCurrentThreadId());
        }
        ~BlockScope() { processor.blockThread.store (nullptr); }
        jAudioProcessor& processor;
    };

private:
    juce::AudioProcessorParameter* hostParameter (int type) const;
    void playInPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    void playBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
    // Tells the host what the engine moved itself (on the message thread).
    void handleAsyncUpdate() override;
    void tellHostWhatTheEngineMoved();
    // The host's delay compensation follows the modules' latency: set on the
    // message thread only (a wrapper tells its host from there), right after
    // a prepare or a state's load made there, and otherwise by a timer that
    // catches what an edit, a knob or a switch changed.
    void refreshLatency();
    void refreshLatencySoon();
    struct LatencyPoll final : juce::Timer
    {
        explicit LatencyPoll (jAudioProcessor& p) : processor (p) {}
        void timerCallback() override { processor.refreshLatency(); }
        jAudioProcessor& processor;
    };

    std::unique_ptr<jcEngine> engine;
    std::unique_ptr<juce::TooltipWindow> tooltipHolder; // shares the process's one window
    double preparedRate = -1.0;
    int announcedBlock = 0;
    std::atomic<bool> prepared { false };
    std::atomic<bool> hostParametersEnabled { true };
    genericlistener* hostWindow = nullptr;
    std::atomic<bool> outputMuted { false };
    bool autosaveBusy = false;
    std::atomic<float> hostTempo { 120.0f };
    std::atomic<juce::int64> lastTempoPoll { 0 };
    // The thread inside processBlock, null between blocks.
    std::atomic<juce::Thread::ThreadID> blockThread { nullptr };

    qv::hostinputs inputWiring;
    // How fast the host's blocks come (the audio thread's own).
    qv::renderpace pace;
    // The bypass fade: the share of the engine's output in what plays (1
    // playing, 0 bypassed), the input kept for the fade, and whether the
    // next block lands on its side at once (the first after a prepare).
    float engineShare = 1.0f;
    float bypassStep = 1.0f / 480.0f;
    bool bypassSnap = true;
    juce::AudioBuffer<float> dryInput;
    // The input as the bypass plays it, held back by the latency last
    // reported to the host (set on the message thread, read in the block).
    qv::drydelay dryDelay;
    std::atomic<int> reportedLatency { 0 };
    // An engine that rested through a bypass still holds, for as long as
    // its latency, what it had when it stopped: the fade back waits that
    // long before the engine is heard, then mixes two signals that line up.
    bool engineRested = false;
    int engineUnheard = 0;
    // Set by a prepare and a restored state: the next block of a render
    // that is not in real time first waits for the modules' C programs.
    std::atomic<bool> awaitProgramsBeforeBlock { true };
    static constexpr double kProgramWaitSeconds = 60.0;
    // How often the message thread looks for a change of the modules' latency.
    static constexpr int kLatencyPollMilliseconds = 250;
    LatencyPoll latencyPoll { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jAudioProcessor)
};
