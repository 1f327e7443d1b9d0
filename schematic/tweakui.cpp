#include "schematic/tweakui.h"

#include "presets/simplearchive.h"

void TweakUI::ListenerForwarder::say (const juce::String& message, const juce::var& v1, const juce::var& v2,
                                      const juce::var& v3)
{
    if (target != nullptr && (! isComponent || component != nullptr))
        target->say (message, v1, v2, v3);
}

juce::var TweakUI::ListenerForwarder::ask (const juce::String& message, const juce::var& v1, const juce::var& v2,
                                           const juce::var& v3)
{
    if (target != nullptr && (! isComponent || component != nullptr))
        return target->ask (message, v1, v2, v3);
    return {};
}

TweakUI::TweakUI (juce::Component* parent, genericlistener* listenerToTell, jSimpleArchive* moduleArchive,
                  std::vector<II_circuit*> circuits)
    : jpseudomodaldialog (parent, listenerToTell, moduleArchive, "Module tweak page", {}, {}, {}, {}, {}, {}, 1)
{
    forwarder.target = listenerToTell;
    if (auto* component = dynamic_cast<juce::Component*> (listenerToTell))
    {
        forwarder.isComponent = true;
        forwarder.component = component;
    }
    listener = &forwarder;

    const auto area = getParentArea();
    centreInParent (area.getWidth() - 20, static_cast<int> (area.getHeight() * 0.75));
    setVisible (true);

    const auto guiScale = moduleArchive != nullptr ? static_cast<float> (moduleArchive->getScale()) : 1.0f;

    juce::Component::SafePointer<TweakUI> self (this);
    for (auto* circuit : circuits)
        watches.push_back (std::make_unique<qv::CircuitWatch> (circuit, [self] {
            if (self != nullptr && ! self->isClosing())
                self->close ({});
        }));

    workArea = new SchematicWorkarea (parent, std::move (circuits), &canvasHolder, guiScale);
    workArea->setVisible (true);
    workArea->setBounds (0, 0, getWidth(), getHeight());
    addAndMakeVisible (workArea);
    setOpaque (true);

    // The panels' hover texts show as tooltips over the page (the
    // look-and-feel sets the part before "^" as the title). A child of the
    // page, deleted with the other children.
    tooltips = new juce::TooltipWindow (this, 400);
}

TweakUI::~TweakUI()
{
    // The work area first (it lets go of the canvas), then the canvas with
    // its panels (the holder, a member), then the dialog.
    deleteAllChildren();
    workArea = nullptr;
    tooltips = nullptr;
    watches.clear();
}
