#pragma once

#include "engine/cloninginterface.h"
#include "hosts/standalone/gigprocessor.h"
#include "tonegraft/engine/cloningblock.h"
#include "tonegraft/engine/tgengine.h"

#include "circuits/framework/jbuffer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class editorProxyPseudoModalTG;

// The cloning program's processor: everything of the gig-mode processor,
// plus the cloning path that routes each audio block between the guitar,
// the device under test (hardware on the interface or a hosted plug-in), the
// cloning engine and the monitor outputs.
//
// Threads: the audio thread only ever try-locks the cloning lock and plays
// silence when it is held. The message thread does its heavy work (building
// and preparing an engine or a plug-in, writing files, starting a capture)
// with the engine or plug-in out of the audio path, and holds the lock only
// to swap a pointer; old engines and plug-ins are freed after the lock is
// released. What the wizard polls and the controls it moves never take the
// lock: they go through atomics of the block and the engine.
class jAudioProcessorCloning : public jAudioProcessorGigEnabled, public CloningInterface, private juce::Timer
{
public:
    // Makes the collaborators of a new engine. Without one no engine can be
    // made: createEngine does nothing and mode 3 is refused.
    using EnginePartsFactory = std::function<kvtTG::TGEngineParts()>;
    // Makes the plug-in under test from its identifier (null after an alert).
    using PluginMaker = std::function<std::unique_ptr<juce::AudioPluginInstance> (const juce::String& identifier,
                                                                                  double sampleRate, int blockSize)>;
    // Test hook: steady-clock nanoseconds for the countdown.
    using Clock = int64_t (*)();

    // Mode values.
    enum : int
    {
        modeOff = 0,
        modeMonitor = 1,
        modeAudition = 2,
        modeCloning = 3,
        modeIdle = 4
    };

    // The work buffers hold at least this many samples; longer host blocks
    // than the prepared size are cut into pieces of the prepared size.
    static constexpr int minimumWorkSize = 4096;
    // The plug-in under test is prepared for at least this block size.
    static constexpr int minimumPluginBlock = 2048;
    // dB to linear gain: the inverse of the program's 8.656 x ln(peak).
    static constexpr float dbFactor = 0.1155268f;

    explicit jAudioProcessorCloning (EnginePartsFactory factory = {});
    ~jAudioProcessorCloning() override;

    // juce::AudioProcessor ---------------------------------------------------
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using jAudioProcessorGigEnabled::processBlock;

    CloningInterface* getCloningInterface() override { return this; }

    // CloningInterface --------------------------------------------------------
    void createEngine() override;
    void destroyEngine() override;
    bool getLevels (float& guitarInput, float& deviceReturn, float& monitorOutput, float& deviceOutput) override;
    bool setLevels (float guitarInput, float deviceReturn, float monitorOutput, float deviceOutput) override;
    int getStage() override;
    bool setMode (int mode) override;
    int getMode() override { return mode.load (std::memory_order_acquire); }
    bool setProgress (float progress) override;
    float getProgress() override;
    juce::String getStatusText() override;
    juce::String getCountdownText() override;
    juce::String takeErrorText() override;
    bool setErrorText (const juce::String& text) override;
    bool setStatusText (const juce::String& text) override;
    bool setCountdownText (const juce::String& text) override;
    bool saveClone (const juce::String& path) override;
    bool setMatchTone (float bass, float middle, float treble, float presence, bool isGuitar) override;
    bool setRefineParameters (float gainDb, float masterDb, float bass, float middle, float treble, float presence,
                              float chug, float sag) override;
    bool setRouting (int guitarInput, int deviceReturn, int monitorLeft, int monitorRight, int deviceOutput,
                     bool usePlugin) override;
    bool setPluginDUT (const juce::String& identifier) override;
    void showPluginDUTEditor (bool show) override;
    juce::String getPluginDUTName() override;
    bool isPluginDUTEditorShowing() override;
    void setOutputLevelDb (float levelDb) override;

    // The engine's message-thread service (the 50 ms timer calls it).
    void serviceEngine();

    // What the tests look at (message thread) --------------------------------
    kvtTG::TGEngine<float>* getCloningEngine() const noexcept { return cloning != nullptr ? &cloning->engine : nullptr; }
    kvtTG::CloningBlock* getCloningBlock() const noexcept { return cloning != nullptr ? &cloning->block : nullptr; }
    juce::CriticalSection& getCloningLock() noexcept { return cloningLock; }
    float getDeviceGain() const noexcept { return deviceGain.load(); }
    juce::AudioPluginInstance* getPluginDUT() const noexcept { return plugin.get(); }
    juce::String getPluginDUTIdentifier() const { return pluginIdentifier; }
    int getPluginBlockSize() const noexcept { return pluginBlockSize; }
    juce::Component* getPluginDUTWindow() const noexcept;
    // The known-plug-in list's when empty.
    void setPluginMakerForTesting (PluginMaker maker) { pluginMaker = std::move (maker); }
    void setClockForTesting (Clock c) noexcept { clock.store (c != nullptr ? c : &kvtTG::CloningCountdown::steadyNowNs); }

private:
    // Engine and block are made and freed together, the block behind it.
    struct EngineBundle
    {
        explicit EngineBundle (kvtTG::TGEngineParts parts) : engine (true, std::move (parts)) {}
        kvtTG::TGEngine<float> engine;
        kvtTG::CloningBlock block;
    };

    void timerCallback() override { serviceEngine(); }

    void processCloningBlock (juce::AudioBuffer<float>& buffer, int currentMode);
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int currentMode, EngineBundle& bundle);
    // The run step of mode 3: the countdown, recording and fit stages.
    void runStep (EngineBundle& bundle);
    // Takes the engine out of the audio path for work on the message
    // thread, and puts it back.
    std::unique_ptr<EngineBundle> lendEngine();
    void returnEngine (std::unique_ptr<EngineBundle> bundle);
    // Replaces the plug-in and its buffer under the lock; returns the old one.
    std::unique_ptr<juce::AudioPluginInstance> swapPlugin (std::unique_ptr<juce::AudioPluginInstance> next,
                                                           juce::AudioBuffer<float>& nextBuffer);
    double cloningRate() const noexcept { return sampleRateForCloning > 0.0 ? sampleRateForCloning : 44100.0; }

    EnginePartsFactory makeParts;
    juce::CriticalSection cloningLock;
    // Written on the message thread under the lock; the audio thread reads
    // it under the lock, the message thread without it.
    std::unique_ptr<EngineBundle> cloning;
    std::atomic<int> mode { modeOff };
    kvtTG::CloningCountdown countdown;
    std::atomic<Clock> clock { &kvtTG::CloningCountdown::steadyNowNs };

    int guitarChannel = -1;
    int returnChannel = -1;
    int outputChannel = -1;
    int monitorLeftChannel = -1;
    int monitorRightChannel = -1;
    bool usePlugin = false;
    std::atomic<float> deviceGain { 1.0f };

    PluginMaker pluginMaker;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::String pluginIdentifier;
    juce::AudioBuffer<float> pluginBuffer;
    int pluginChannels = 2;
    // Samples of the plug-in's last output still to be read as the device
    // return.
    int pluginReturnLength = 0;
    juce::MidiBuffer pluginMidi;
    juce::Component::SafePointer<juce::Component> pluginWindow;

    jbuffer<float> guitarWork, returnWork, monitorWork, outputWork;
    double sampleRateForCloning = 0.0;
    // Pieces the audio path cuts host blocks into: the larger of the
    // plug-in's minimum and the host's maximum block.
    int pieceSize = minimumPluginBlock;
    int pluginBlockSize = minimumPluginBlock;
    // Whether the engine ran in the current piece: it runs once per piece.
    bool engineRan = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jAudioProcessorCloning)
};
