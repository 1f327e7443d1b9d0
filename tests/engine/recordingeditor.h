/*
 * Gives an engine an editor to talk to without any real views. One object is both the hooks and
 * the listener they hand out, so what is said through getEditorListener() ends up in messages, in
 * the order it was said. The other overrides do nothing or give a fixed answer.
 */
#pragma once
// An editor that records what the engine says to it, for tests that attach
// one to an engine without building the real editor.

#include "circuits/framework/genericlistener.h"
#include "circuits/framework/moduleservices.h"
#include "engine/editorhooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace qvtest
{
class RecordingEditor final : public jcEditorHooks, public genericlistener
{
public:
    juce::Component& getEditorComponent() override { return component; }
    genericlistener& getEditorListener() override { return *this; }
    bool isCurrentView (int, int) override { return false; }
    void refreshModuleViews() override {}
    void requestViewRefresh() override {}
    void scheduleEnforceTrailingCabType (jcModule*, int) override {}
    void scheduleModuleGUIDeletion (jcModule*) override {}
    bool getGigMode() const override { return false; }
    void setGigMode (bool) override {}
    // Refers to a member, so the reference holds only as long as this editor does.
    jcEditorServices& getRealtimeRequests() override { return services; }
    void forgetCircuit (II_circuit*) override {}
    void forgetModule (jcModule*) override {}

    void say (const juce::String& message, const juce::var&, const juce::var&, const juce::var&) override
    {
        // Only the text is kept; the three values are dropped, so a test cannot check them here.
        messages.add (message);
    }

    struct Services final : jcEditorServices
    {
        void beginProgress (II_circuit*, const juce::String&, const juce::String&, const juce::String&,
                            const juce::String&, const juce::String&, const juce::String&) override
        {
        }
        void updateProgress (const juce::String&, const juce::String&, double, double, double, const juce::String&) override {}
        void postRTGUIMessage (II_circuit*, const juce::String&, const juce::String&) override {}
    } services;
    juce::Component component;
    juce::StringArray messages;
};
} // namespace qvtest
