#pragma once

#include "circuits/framework/circuitlifetime.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "schematic/schematicworkarea.h"

#include <memory>
#include <vector>

// The module tweak page: a pseudo-modal dialog over the module's editor that
// shows the circuits the module runs as one schematic (the work area) and
// from which the component editors open. It acts on the module's own
// circuits, so nothing needs applying when it closes.
//
// The page closes by itself (telling nobody) when any of its circuits is
// destroyed: the module was removed or another preset loaded.
class TweakUI : public jpseudomodaldialog
{
public:
    TweakUI (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
             std::vector<II_circuit*> circuits);
    ~TweakUI() override;

    SchematicWorkarea* getWorkArea() const noexcept { return workArea; }
    juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltips; }

private:
    // Hands the close to the opener's listener only while that listener, when
    // it is a component, still exists: a module view may be rebuilt while
    // the page is open.
    struct ListenerForwarder final : genericlistener
    {
        genericlistener* target = nullptr;
        juce::Component::SafePointer<juce::Component> component;
        bool isComponent = false;
        void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override;
        juce::var ask (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override;
    };

    SchematicCanvasHolder canvasHolder;
    SchematicWorkarea* workArea = nullptr;
    juce::TooltipWindow* tooltips = nullptr;
    ListenerForwarder forwarder;
    std::vector<std::unique_ptr<qv::CircuitWatch>> watches;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TweakUI)
};
