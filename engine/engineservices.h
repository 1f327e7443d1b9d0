#pragma once

#include "circuits/framework/moduleservices.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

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
    void raiseBusyCounter() override = 0;
    void lowerBusyCounter() override = 0;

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

// A module's engine while a preset load makes the module ready on a thread of
// the load's own, before the module is in any list. The load holds the
// engine's edit lock and busy counter meanwhile, and modules of the same load
// are made at the same time on other threads. So what would reach the chains,
// or would land among the load's own steps at a moment that depends on the
// threads, is kept: notifications, content warnings, waking the modules and
// the trailing cabinet's enforcement. handOver gives it to the engine in the
// order it came, on the loading thread, at the point where a load on one
// thread would have made it: just before the module is placed. Until then
// the module is in no chain (findModule answers so without the list lock)
// and the busy counter is the load's. Everything else goes to the engine.
// After the hand-over every call goes to the engine unchanged; the module
// keeps these services for its life, so a report still on its way to the
// message thread finds them.
class jcOffChainModuleServices final : public jcEngineModuleServices
{
public:
    explicit jcOffChainModuleServices (jcEngineModuleServices& engine);
    ~jcOffChainModuleServices() override;

    jcOffChainModuleServices (const jcOffChainModuleServices&) = delete;
    jcOffChainModuleServices& operator= (const jcOffChainModuleServices&) = delete;

    jcEngineModuleServices& getTarget() const noexcept { return target; }
    bool isHandedOver() const noexcept { return handedOver.load (std::memory_order_acquire); }

    // The module's warning box about its content (qv::showWarningBox), kept
    // like a notification.
    void showWarningBox (const juce::String& title, const juce::String& text, const juce::String& button);

    // Loading thread, once the module is made ready and before it is placed.
    void handOver();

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
    juce::CriticalSection& getProcessingLock() override;
    void raiseBusyCounter() override;
    void lowerBusyCounter() override;
    bool isAudioPrepared() const override;
    float getSampleRate() const override;
    float getHostTempo() override;
    void wakeAllModules() override;
    void markPresetModified (bool modified) override;
    bool findModule (const jcModule* module, int& chain, int& subChain, int& index) override;
    void showNotification (const juce::String& message, const juce::String& title) override;
    jParamThread* getParamThread() override;
    void deliverMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag) override;
    void handleParamThreadMidi (const juce::MidiMessage& message) override;
    void runParamThreadWork() override;
    void paramThreadDeliveriesDone() override;
    juce::Component* getEditorComponent() override;
    jcEditorHooks* getEditorHooks() override;
    void enforceTrailingCabType (jcModule* module, int type) override;
    void scheduleEnforceTrailingCabType (jcModule* module, int type) override;

private:
    struct Kept
    {
        enum class Kind
        {
            notification,
            warning,
            wake,
            enforceCab,
            scheduleCab
        };
        Kind kind = Kind::notification;
        juce::String first, second, third;
        jcModule* module = nullptr;
        int type = 0;
    };

    // False once handed over: the caller then goes to the engine itself.
    bool keep (Kept item);

    jcEngineModuleServices& target;
    std::mutex lock;
    std::vector<Kept> kept;
    std::atomic<bool> handedOver { false };
    // Raises made before the hand-over, which their lowers undo here.
    int heldBusyCount = 0;
};

namespace qv
{
// A value read from a preset or a host state as a number: a number as it is,
// a text only when all of it is one (as a hand-edited file may hold), and
// NaN for anything else.
double numberInStoredValue (const juce::var& value);
} // namespace qv
