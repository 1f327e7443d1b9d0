#pragma once

#include "circuits/framework/moduleservices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

class jcEditorHooks;
class jcModule;
class jParamThread;

namespace juce
{
class Component;
}

// What a module needs of the engine that owns it, beyond what its circuits
// need (jcEngineServices: global settings, the sample pump, capture, module
// presets, the audio formats, the shared folder, the editor's services). The
// engine implements it; test harnesses implement it with a small engine of
// their own. Every operation stands for the engine operation of the same
// name.
class jcEngineModuleServices : public jcEngineServices
{
public:
    ~jcEngineModuleServices() override;

    // Locks and the editing protocol ------------------------------------------

    // The re-entrant critical section the audio thread holds around the
    // processing of the chains; structural edits, module prepares and every
    // circuit parameter write take it too.
    virtual juce::CriticalSection& getProcessingLock() = 0;

    // Raises / lowers the busy counter under the block lock: raising waits
    // for a running block, and blocks that start while the counter is above
    // zero output silence. Calls nest.
    virtual void raiseBusyCounter() = 0;
    virtual void lowerBusyCounter() = 0;

    // Engine state -------------------------------------------------------------

    // Whether the owning audio processor is between its prepare and release.
    virtual bool isAudioPrepared() const = 0;
    // The engine's sample rate (0 while no device runs, -1 before the first).
    virtual float getSampleRate() const = 0;
    // The host tempo in BPM, as the audio processor reports it.
    virtual float getHostTempo() = 0;

    // Sets the wake flag of every module of the active lists, so that their
    // next block runs even when silent.
    virtual void wakeAllModules() = 0;
    // Counts a change of the current preset and sets its modified flag.
    virtual void markPresetModified (bool modified) = 0;

    // The module's place: chain (0 A, 1 B), sub-chain (0 stomps, 1 amps,
    // 2 effects) and index within it; false and -1 each when it is in none.
    virtual bool findModule (const jcModule* module, int& chain, int& subChain, int& index) = 0;

    // Messages ----------------------------------------------------------------

    // The one way engine-side code reports a problem to the player, from any
    // thread: the notification dialog over the editor while it shows, else a
    // plain alert.
    virtual void showNotification (const juce::String& message, const juce::String& title) = 0;

    // The engine's parameter thread, through which module parameter changes
    // that reach netlist circuits, host automation and module meta
    // announcements ("modulemetachanged", "modulemetarequest") travel; null
    // when the engine has none.
    virtual jParamThread* getParamThread() = 0;

    // Delivery of a message the parameter thread took off its queue, on that
    // thread. A module that is no longer in a chain gets nothing.
    virtual void deliverMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag) = 0;

    // The parameter thread's other work, on that thread: one MIDI event the
    // audio thread handed over, and whatever the engine deferred to it (host
    // automation that arrived on the audio thread). Nothing by default.
    virtual void handleParamThreadMidi (const juce::MidiMessage& message) { juce::ignoreUnused (message); }
    virtual void runParamThreadWork() {}
    // After the thread delivered its queued messages.
    virtual void paramThreadDeliveriesDone() {}

    // Editor ------------------------------------------------------------------

    // The engine's editor as the component dialogs open over, or null while
    // none exists (getEditor answers its services).
    virtual juce::Component* getEditorComponent() = 0;
    // The editor's hooks (message thread); null while there is no editor.
    virtual jcEditorHooks* getEditorHooks() { return nullptr; }

    // Makes sure the cabinet type that must follow module does: at once, or
    // through the editor, which runs it on the message thread 100 ms later.
    virtual void enforceTrailingCabType (jcModule* module, int type) = 0;
    virtual void scheduleEnforceTrailingCabType (jcModule* module, int type) = 0;
};

// The editing protocol's counter step as a scoped guard: raises the busy
// counter on construction and lowers it on every exit path. Nothing without
// an engine.
class jScopedBusyCount
{
public:
    explicit jScopedBusyCount (jcEngineModuleServices* engineToHold) : engine (engineToHold)
    {
        if (engine != nullptr)
            engine->raiseBusyCounter();
    }
    ~jScopedBusyCount()
    {
        if (engine != nullptr)
            engine->lowerBusyCounter();
    }
    jScopedBusyCount (const jScopedBusyCount&) = delete;
    jScopedBusyCount& operator= (const jScopedBusyCount&) = delete;

private:
    jcEngineModuleServices* engine;
};
