#pragma once

#include "circuits/framework/genericlistener.h"

#include <juce_core/juce_core.h>

class jcModule;

// The channel between a panel's controls and one module's parameters: a
// control's ask("jControl", name) is answered from the module, and its
// say("jControl", name, value) sets the module's parameter. Values that
// change in the module by other roads (MIDI, host automation, a preset) reach
// the controls through their own value polling.
//
// The edit lock, when given, is held around every call into the module; the
// editor passes its engine's edit lock, which every deletion of a module
// takes first, so the module cannot go away during a call. Message thread.
class moduleParameterListener : public genericlistener
{
public:
    explicit moduleParameterListener (jcModule* module, juce::CriticalSection* editLock = nullptr);
    ~moduleParameterListener() override;

    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // Null detaches: every ask is then void and every say is dropped.
    void setModule (jcModule* newModule);
    jcModule* getModule() const noexcept { return module; }

private:
    jcModule* module = nullptr;
    juce::CriticalSection* editLock = nullptr;

    JUCE_DECLARE_NON_COPYABLE (moduleParameterListener)
};
