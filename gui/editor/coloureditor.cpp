/*
 * Shows one colour as a clickable swatch and lets the user edit it in a popup. A click builds a
 * ColourSelectorComp around the current colour; the selector then broadcasts its changes to the
 * swatch, which stores the colour, repaints and calls its listener. The reset button takes the
 * same road back, by way of the owner's resetToDefault() and getColour().
 */
#include "gui/editor/coloureditor.h"

#include "gui/editor/modalmenu.h"

ColourEditorComponent::ColourEditorComponent (bool canReset) : canResetToDefault (canReset) {}

ColourEditorComponent::~ColourEditorComponent() = default;

// Changes the display only; colourListener hears nothing from here.
void ColourEditorComponent::setColour (juce::Colour newColour)
{
    colour = newColour;
    repaint();
}

void ColourEditorComponent::resetToDefault() {}

juce::Colour ColourEditorComponent::getColour() const
{
    return colour;
}

void ColourEditorComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff808080));

    const auto inner = juce::Rectangle<int> (2, 2, juce::jmax (0, getWidth() - 4), juce::jmax (0, getHeight() - 4));
    // The checkerboard shows how much of the background a translucent colour lets through.
    g.fillCheckerBoard (inner.toFloat(), 10.0f, 10.0f, juce::Colour (0xffdddddd).overlaidWith (colour),
                        juce::Colours::white.overlaidWith (colour));

    // The text contrasts with the colour as blended over white, so a nearly transparent colour
    // gets dark text.
    g.setColour (juce::Colours::white.overlaidWith (colour).contrasting (1.0f));
    g.setFont (juce::Font ((float) getHeight() * 0.6f, juce::Font::bold));
    g.drawText (colour.toDisplayString (true), juce::Rectangle<int> (2, 1, getWidth() - 4, getHeight() - 1),
                juce::Justification::centred, false);
}

void ColourEditorComponent::mouseDown (const juce::MouseEvent&)
{
    // The selector lives on the stack and the menu does not own it, so the menu must be closed
    // before this method returns. The final false keeps clicks inside the selector from dismissing
    // the menu.
    ColourSelectorComp selector (this, canResetToDefault);
    juce::PopupMenu menu;
    menu.addCustomItem (selectorItemId, selector, selectorWidth, selectorHeight, false);
    qv::showMenuModally (menu, juce::PopupMenu::Options().withTargetComponent (this));
}

void ColourEditorComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* selector = dynamic_cast<juce::ColourSelector*> (source))
    {
        const auto chosen = selector->getCurrentColour();
        // After a reset the owner already holds the colour, so setColour() is skipped but the
        // listener is still told.
        if (chosen != getColour())
            setColour (chosen);
    }
    if (colourListener != nullptr)
        colourListener->colourEditorChanged (*this);
}

//==============================================================================

ColourEditorComponent::ColourSelectorComp::ColourSelectorWithSwatches::ColourSelectorWithSwatches()
    : juce::ColourSelector (juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop
                                | juce::ColourSelector::showSliders | juce::ColourSelector::showColourspace,
                            4, 7)
{
}

ColourEditorComponent::ColourSelectorComp::ColourSelectorComp (ColourEditorComponent* ownerIn, bool canReset)
    : owner (ownerIn)
{
    selector.setName ("Colour");
    // Set before the owner is registered, so the starting colour is not reported as a change.
    selector.setCurrentColour (owner->getColour(), juce::sendNotification);
    selector.addChangeListener (owner);
    addAndMakeVisible (selector);

    if (canReset)
    {
        resetButton = std::make_unique<juce::TextButton> ("Reset to Default");
        resetButton->addListener (this);
        addAndMakeVisible (*resetButton);
    }
    // Comes last because it triggers resized(), which lays out by whether the reset button exists.
    setSize (selectorWidth, selectorHeight);
}

ColourEditorComponent::ColourSelectorComp::~ColourSelectorComp()
{
    selector.removeChangeListener (owner);
    if (resetButton != nullptr)
        resetButton->removeListener (this);
}

void ColourEditorComponent::ColourSelectorComp::resized()
{
    if (resetButton == nullptr)
    {
        selector.setBounds (getLocalBounds());
        return;
    }
    // At a height of 400 the selector gets 370, and the button spans 374 to 396.
    selector.setBounds (0, 0, getWidth(), juce::jmax (0, getHeight() - 30));
    resetButton->changeWidthToFitText (22);
    resetButton->setTopLeftPosition (10, getHeight() - 26);
}

void ColourEditorComponent::ColourSelectorComp::buttonClicked (juce::Button* button)
{
    if (button != resetButton.get())
        return;
    owner->resetToDefault();
    // Read back through the virtual getColour(), since a derived class decides what the default
    // is.
    const auto reset = owner->getColour();
    if (reset != owner->colour)
    {
        owner->colour = reset;
        owner->repaint();
    }
    selector.setCurrentColour (reset, juce::sendNotification);
}
