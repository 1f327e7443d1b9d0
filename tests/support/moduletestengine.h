#pragma once

#include "engine/engineservices.h"
#include "engine/paramthread.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace qv
{
// A stand-in engine for the unit tests of jcModule: the locks and the busy
// counter, a sample rate, a prepared flag, a host tempo, a global settings
// tree and a parameter thread whose queue the caller drains (or starts as a
// thread). Modules it should wake or deliver to are added to its one list.
// Notifications are recorded (and passed to a sink); no editor exists. It
// records what a module asks of its engine, which the real engine does not
// expose; tools play modules through jcEngine.
class ModuleTestEngine : public jcEngineModuleServices
{
public:
    ModuleTestEngine();
    ~ModuleTestEngine() override;

    ModuleTestEngine (const ModuleTestEngine&) = delete;
    ModuleTestEngine& operator= (const ModuleTestEngine&) = delete;

    // Engine services ----------------------------------------------------------

    juce::CriticalSection& getProcessingLock() override { return processingLock; }
    void raiseBusyCounter() override;
    void lowerBusyCounter() override;
    bool isAudioPrepared() const override { return audioPrepared; }
    float getSampleRate() const override { return sampleRate; }
    float getHostTempo() override { return hostTempo; }
    void wakeAllModules() override;
    void markPresetModified (bool modified) override;
    bool findModule (const jcModule* module, int& chain, int& subChain, int& index) override;
    void showNotification (const juce::String& message, const juce::String& title) override;
    jParamThread* getParamThread() override { return paramThread.get(); }
    void deliverMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag) override;
    juce::Component* getEditorComponent() override { return nullptr; }
    void enforceTrailingCabType (jcModule* module, int type) override;
    void scheduleEnforceTrailingCabType (jcModule* module, int type) override;

    // What circuits reach through their module ------------------------------

    juce::var getGlobalSetting (const juce::String& name) override;
    bool setGlobalSetting (const juce::String& name, const juce::var& value, bool apply, bool notify) override;
    void addToSamplePump (jcModuleServices* module) override;
    void removeFromSamplePump (jcModuleServices* module) override;
    void setCaptureModule (jcModuleServices* moduleOrNull) override { captureModule = moduleOrNull; }
    // This engine writes no module presets.
    bool saveModulePreset (jcModuleServices*, const juce::File&) override { return false; }
    juce::AudioFormatManager* getAudioFormatManager() override { return nullptr; }
    juce::String getSharedDataFolder() override;
    jcEditorServices* getEditor() override { return nullptr; }

    // Set-up -------------------------------------------------------------------

    void setSampleRate (float rate) noexcept { sampleRate = rate; }
    void setAudioPrepared (bool prepared) noexcept { audioPrepared = prepared; }
    void setHostTempo (float bpm) noexcept { hostTempo = bpm; }

    // The modules of the one chain this engine keeps (chain 0, sub-chain 0).
    void addModule (jcModule* module);
    void removeModule (jcModule* module);

    // Delivers what the parameter thread has queued, on the calling thread.
    void deliverQueuedMessages() { paramThread->deliverQueuedMessages(); }

    // Inspection -----------------------------------------------------------------

    int getBusyCounter() const noexcept { return busyCounter.load(); }
    int getMaxBusyCounter() const noexcept { return maxBusyCounter.load(); }
    int getChangeCounter() const noexcept { return changeCounter; }
    bool isPresetModified() const noexcept { return presetModified; }
    const juce::StringArray& getNotifications() const noexcept { return notifications; }
    void setNotificationSink (std::function<void (const juce::String&)> sink) { notificationSink = std::move (sink); }
    struct Delivery
    {
        jcModule* module;
        juce::String name;
        juce::var value;
    };
    const std::vector<Delivery>& getDeliveries() const noexcept { return deliveries; }
    const std::vector<std::pair<jcModule*, int>>& getEnforcedCabTypes() const noexcept { return enforcedCabTypes; }
    juce::ValueTree getSettings() const { return settings; }
    const std::vector<jcModuleServices*>& getSamplePump() const noexcept { return samplePump; }
    jcModuleServices* getCaptureModule() const noexcept { return captureModule; }

private:
    juce::CriticalSection blockLock;
    juce::CriticalSection processingLock;
    juce::CriticalSection moduleListLock;
    std::atomic<int> busyCounter { 0 };
    std::atomic<int> maxBusyCounter { 0 };
    bool audioPrepared = false;
    float sampleRate = 48000.0f;
    float hostTempo = 120.0f;
    int changeCounter = 0;
    bool presetModified = false;
    juce::ValueTree settings { "preset" };
    std::vector<jcModule*> modules;
    juce::StringArray notifications;
    std::function<void (const juce::String&)> notificationSink;
    std::vector<Delivery> deliveries;
    std::vector<std::pair<jcModule*, int>> enforcedCabTypes;
    std::vector<jcModuleServices*> samplePump;
    jcModuleServices* captureModule = nullptr;
    std::unique_ptr<jParamThread> paramThread;
};
} // namespace qv
