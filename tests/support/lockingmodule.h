#pragma once

#include "circuits/framework/moduleservices.h"

#include <juce_core/juce_core.h>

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
} // namespace qvtest
