#pragma once

#include <juce_core/juce_core.h>

// The message channel between controls, panels, modules, circuits and the
// engine: components talk by named messages rather than by typed calls.
// Values a message does not need are void.
class genericlistener
{
public:
    virtual void say (const juce::String& message,
                      const juce::var& value1 = {},
                      const juce::var& value2 = {},
                      const juce::var& value3 = {});

    virtual juce::var ask (const juce::String& message,
                           const juce::var& value1 = {},
                           const juce::var& value2 = {},
                           const juce::var& value3 = {});

    virtual ~genericlistener();
};
