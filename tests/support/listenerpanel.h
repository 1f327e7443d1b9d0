#pragma once

#include "gui/controls/panel/jcontrolpanel.h"

namespace qvtest
{
// A panel as a module view holds it: what its controls say and ask goes to
// one listener (the module's parameter listener, or a test's stand-in).
class ListenerPanel : public jControlPanel
{
public:
    explicit ListenerPanel (genericlistener& target, juce::Component* owner = nullptr, jSimpleArchive* archive = nullptr)
        : jControlPanel (owner, archive), bridge (target)
    {
    }

    void say (const juce::String& m, const juce::var& a, const juce::var& b, const juce::var& c) override
    {
        bridge.say (m, a, b, c);
    }
    juce::var ask (const juce::String& m, const juce::var& a, const juce::var& b, const juce::var& c) override
    {
        return bridge.ask (m, a, b, c);
    }

    genericlistener& bridge;
};
} // namespace qvtest
