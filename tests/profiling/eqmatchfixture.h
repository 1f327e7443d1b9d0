#pragma once

// The module and engine a profiling circuit lives in for the tests: the
// processing lock, the busy counter, the global settings, the messages said
// to the module, the cached per-sample routines the module refreshes, and a
// shared data folder of its own with the shipped matcher settings. An
// "audio" block takes the lock the way the engine does (it tries, and is
// silent while an edit holds the busy counter or the lock).

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitfilechooser.h"
#include "circuits/framework/genericlistener.h"
#include "circuits/framework/moduleservices.h"
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace eqmatchtest
{
class FakeEngine final : public jcEngineServices, public genericlistener
{
public:
    juce::var getGlobalSetting (const juce::String& name) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto it = settings.find (name);
        return it != settings.end() ? it->second : juce::var();
    }
    bool setGlobalSetting (const juce::String& name, const juce::var& value, bool, bool) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        settings[name] = value;
        return ! name.isEmpty();
    }
    void addToSamplePump (jcModuleServices*) override {}
    void removeFromSamplePump (jcModuleServices*) override {}
    void setCaptureModule (jcModuleServices*) override {}
    bool saveModulePreset (jcModuleServices*, const juce::File&) override { return false; }
    juce::AudioFormatManager* getAudioFormatManager() override { return nullptr; }
    juce::String getSharedDataFolder() override { return sharedFolderPath; }
    jcEditorServices* getEditor() override { return nullptr; }
    void raiseBusyCounter() override { maxBusy = std::max (maxBusy.load(), ++busy); }
    void lowerBusyCounter() override { --busy; }

    std::atomic<int> busy { 0 };
    std::atomic<int> maxBusy { 0 };
    std::mutex lock;
    std::map<juce::String, juce::var> settings;
};

class FakeModule final : public jcModuleServices
{
public:
    explicit FakeModule (FakeEngine& e) : engine (e) {}

    juce::CriticalSection* getAudioLock() override { return &processingLock; }
    void showMessage (const juce::String& text) override
    {
        const std::lock_guard<std::mutex> guard (sayLock);
        messages.add (text);
    }
    bool isAudioPrepared() const override { return true; }
    bool getAlwaysApplyTransformations() const override { return alwaysApply; }
    void setAlwaysApplyTransformations (bool shouldApply) override { alwaysApply = shouldApply; }
    juce::String getName() const override { return "EQ Match"; }
    void prepare (bool, bool, bool) override {}
    void refreshCircuitProcessFunctions (II_circuit* circuit) override
    {
        ++refreshes;
        if (circuit == target)
            fetchRoutines();
    }
    void refreshControlPanel() override {}
    juce::Component* getEditorComponent() override { return editor; }
    void say (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&) override
    {
        const std::lock_guard<std::mutex> guard (sayLock);
        said.push_back ({ message, value1.toString() });
    }
    bool setParameter (const juce::String&, const juce::var&, bool) override { return true; }
    juce::var getMessageValue (const juce::String&) override { return {}; }
    void setStateProperty (const juce::String&, const juce::var&) override {}
    jcEngineServices* getEngine() override { return &engine; }
    jcModuleGuiServices* getModuleGui() override { return nullptr; }

    // The circuit whose routines this module caches, as the module does.
    void attach (II_circuit* circuit)
    {
        target = circuit;
        fetchRoutines();
    }
    void fetchRoutines()
    {
        mono = target->getKernel (true);
        stereo = target->getKernel (false);
    }

    // The last value said for the message, or "<none>".
    juce::String lastSaid (const juce::String& message)
    {
        const std::lock_guard<std::mutex> guard (sayLock);
        for (auto it = said.rbegin(); it != said.rend(); ++it)
            if (it->first == message)
                return it->second;
        return "<none>";
    }

    FakeEngine& engine;
    juce::CriticalSection processingLock;
    bool alwaysApply = false;
    juce::Component* editor = nullptr; // what dialogs open over
    std::atomic<int> refreshes { 0 };
    II_circuit* target = nullptr;
    qv::SampleEntry mono, stereo;
    std::mutex sayLock;
    std::vector<std::pair<juce::String, juce::String>> said;
    juce::StringArray messages;
};

// A shared data folder with the shipped matcher settings, for the test's
// lifetime.
struct SharedFolder
{
    SharedFolder()
    {
        previous = sharedFolderPath;
        juce::File (qvtest::sourcePath() + "/data/Q5_vexil.xml").copyFileTo (temp.file ("Q5_vexil.xml"));
        sharedFolderPath = temp.folder().getFullPathName();
    }
    ~SharedFolder() { sharedFolderPath = previous; }

    qvtest::TempFolder temp;
    juce::String previous;
};

// Answers the circuits' file choosers: records each request, checks what the
// launching thread held, and keeps the answer for the test to give later (a
// real dialog answers after the handler has returned).
struct ChooserDesk
{
    struct Launch
    {
        qv::FileChooserRequest request;
        qv::FileChooserAnswer answer;
        int busyAtLaunch = 0;
        bool lockFreeAtLaunch = false;
    };

    ChooserDesk (FakeEngine& e, FakeModule& m) : engine (e), module (m)
    {
        previous = qv::setFileChooserLauncher ([this] (const qv::FileChooserRequest& request,
                                                       qv::FileChooserAnswer answer) {
            Launch launch { request, std::move (answer), engine.busy.load(), false };
            // Another thread can take the processing lock only when the
            // launching thread does not hold it.
            std::atomic<bool> free { false };
            std::thread probe ([&] {
                if (module.processingLock.tryEnter())
                {
                    free = true;
                    module.processingLock.exit();
                }
            });
            probe.join();
            launch.lockFreeAtLaunch = free;
            launches.push_back (std::move (launch));
            return std::make_unique<qv::PendingFileChooser>();
        });
    }
    ~ChooserDesk() { qv::setFileChooserLauncher (std::move (previous)); }

    // Answers the oldest open chooser with the file.
    void answer (const juce::File& file)
    {
        auto launch = std::move (launches.front());
        launches.pop_front();
        launch.answer (file == juce::File() ? juce::Array<juce::File>() : juce::Array<juce::File> { file });
    }

    FakeEngine& engine;
    FakeModule& module;
    std::deque<Launch> launches;
    qv::FileChooserLauncher previous;
};

// Uniform white noise in -level .. level.
inline std::vector<float> whiteNoise (int count, unsigned seed, float level = 0.5f)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> d (-level, level);
    std::vector<float> v (static_cast<size_t> (count));
    for (auto& x : v)
        x = d (generator);
    return v;
}
} // namespace eqmatchtest
