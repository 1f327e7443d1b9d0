#pragma once

#include "circuits/framework/moduleservices.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace qvtest
{
// Stands in for a module: only its audio lock matters here.
class LockingModule final : public jcModuleServices
{
public:
    juce::CriticalSection* getAudioLock() override { return &lock; }
    void showMessage (const juce::String&) override {}
    bool isAudioPrepared() const override { return true; }
    bool getAlwaysApplyTransformations() const override { return false; }
    void setAlwaysApplyTransformations (bool) override {}
    juce::String getName() const override { return "locking"; }
    void prepare (bool, bool, bool) override {}
    void refreshControlPanel() override {}
    juce::Component* getEditorComponent() override { return nullptr; }
    void say (const juce::String&, const juce::var&, const juce::var&, const juce::var&) override {}
    bool setParameter (const juce::String&, const juce::var&, bool) override { return true; }
    juce::var getMessageValue (const juce::String&) override { return {}; }
    void setStateProperty (const juce::String&, const juce::var&) override {}
    jcEngineServices* getEngine() override { return nullptr; }
    jcModuleGuiServices* getModuleGui() override { return nullptr; }

    juce::CriticalSection lock;
};

// Runs `write` on a thread of its own while another thread holds the
// module's audio lock: whether the write was still waiting 100 ms later,
// and what it returned once the lock was let go.
struct LockedWrite
{
    bool waited = false;
    bool result = false;
};

inline LockedWrite writeWhileTheAudioLockIsHeld (LockingModule& module, const std::function<bool()>& write)
{
    std::promise<void> held, release;
    std::thread audio ([&] {
        const juce::ScopedLock hold (module.lock);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    auto writing = std::async (std::launch::async, write);
    LockedWrite outcome;
    outcome.waited = writing.wait_for (std::chrono::milliseconds (100)) == std::future_status::timeout;
    release.set_value();
    audio.join();
    outcome.result = writing.get();
    return outcome;
}
} // namespace qvtest
