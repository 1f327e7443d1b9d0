#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The clone player's clone: binding 0 holds the clone's library path
// ("british_crunch.tg"). Shows the clone's thumbnail and name on a small
// screen; a click lists the clone library's amplifier and preamplifier
// clones, and the chosen one's path is sent.
class jControlCloneSelector : public jControl
{
public:
    jControlCloneSelector();
    ~jControlCloneSelector() override;

    void setLook (juce::Colour text, juce::Colour background, double fontSize, juce::Typeface::Ptr typeface);

    void renderImage() override;
    void valueChanged() override;
    bool refreshWhenUnchanged() override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    // The clones the list offers, in library order: paths and names.
    void listClones (juce::StringArray& paths, juce::StringArray& names) const;
    // Picks a clone as the list does.
    void choose (const juce::String& path);

    const juce::String& getShownPath() const noexcept { return shownPath; }
    const juce::String& getShownName() const noexcept { return shownName; }
    const juce::Image& getThumbnail() const noexcept { return thumbnail; }

private:
    // Reads the clone's name and thumbnail when the path changed.
    void lookUp();

    juce::String shownPath, shownName;
    juce::Image thumbnail;
    bool lookedUp = false;
    juce::Colour textColour { 0xffe8e2d0u };
    juce::Colour backgroundColour { 0xe0101010u };
    double fontSize = 14.0;
    juce::Typeface::Ptr typeface;

    JUCE_DECLARE_NON_COPYABLE (jControlCloneSelector)
};
