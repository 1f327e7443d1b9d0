#pragma once

#include "gui/controls/panel/jcontrolpanel.h"

// A panel that holds a single control described by inline XML
// (jControlPanel::showSingleControl), for pages that are laid out in code
// but want one of the program's own controls (a filmstrip, a graph) among
// their widgets. The control's messages and questions go to the owner
// listener, normally the page that owns the panel; without an owner the
// control only receives values (broadcastValue) and questions answer
// nothing.
//
// Message thread only.
class jControlAnywhere : public jControlPanel
{
public:
    jControlAnywhere (juce::Component* parent, jSimpleArchive* archive);
    ~jControlAnywhere() override;

    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // Not owned; the owner outlives the panel (it is the panel's parent).
    genericlistener* ownerListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (jControlAnywhere)
};
