#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

class CloningInterface;
class genericlistener;

// What the engine needs of the audio processor that owns it (the plug-in's
// or the standalone program's host adapter). An engine without a host is an
// engine outside any audio device: it is never "streaming", has no tempo and
// tells no host about parameter changes.
class jcEngineHost
{
public:
    virtual ~jcEngineHost() = default;

    // Between the host's prepare and release.
    virtual bool isPrepared() const = 0;
    // Audio blocks are arriving (a device runs or the host plays).
    virtual bool isStreaming() const = 0;
    virtual float getTempo() const = 0;
    virtual void setTempo (float bpm) = 0;

    // The output mute of the processor (global mute routing).
    virtual void setOutputMuted (bool muted) = 0;
    virtual bool isOutputMuted() const = 0;

    // Host automation, by automation type (the host parameter's index).
    virtual void beginParameterGesture (int type) = 0;
    virtual void endParameterGesture (int type) = 0;
    // Tells the host the parameter's new normalised value without applying
    // it back to the modules.
    virtual void notifyHostOfParameter (int type, float value) = 0;
    // The engine moved host parameters itself (jcEngine::takeValueMovedByEngine
    // answers which). Called from any thread, with the engine's locks held:
    // the host is told later, from a thread where that is allowed.
    virtual void hostParametersMovedByEngine() {}

    // The standalone window's listener ("audioMidiSettings",
    // "toggle_gigmode", "autosave"); null inside a plug-in host.
    virtual genericlistener* getHostWindow() = 0;
    // Asks the standalone window to save the live preset.
    virtual void requestAutosave() = 0;

    // The cloning program's capture and fitting services; only its host
    // processor has them.
    virtual CloningInterface* getCloningInterface() { return nullptr; }
};

// The host of an engine that plays outside any audio device (a render tool,
// a benchmark, a test): prepared and streaming from the start, at a fixed
// tempo; it tells no host anything and has no window.
class jcOfflineEngineHost : public jcEngineHost
{
public:
    explicit jcOfflineEngineHost (float bpm = 120.0f) : tempo (bpm) {}

    bool isPrepared() const override { return prepared; }
    bool isStreaming() const override { return streaming; }
    float getTempo() const override { return tempo; }
    void setTempo (float bpm) override { tempo = bpm; }
    void setOutputMuted (bool m) override { muted = m; }
    bool isOutputMuted() const override { return muted; }
    void beginParameterGesture (int) override {}
    void endParameterGesture (int) override {}
    void notifyHostOfParameter (int, float) override {}
    genericlistener* getHostWindow() override { return nullptr; }
    void requestAutosave() override {}

    std::atomic<bool> prepared { true };
    std::atomic<bool> streaming { true };
    float tempo;
    bool muted = false;
};

