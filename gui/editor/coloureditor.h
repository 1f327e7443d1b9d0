#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// A colour swatch: shows its colour over a checkerboard with the colour's
// ARGB text; a click opens a colour selector in a popup menu, and every
// change made there lands in the swatch and is told to its listener.
class ColourEditorComponent : public juce::Component, public juce::ChangeListener
{
public:
    // Told when the user changed the colour through the selector.
    struct ColourListener
    {
        virtual ~ColourListener() = default;
        virtual void colourEditorChanged (ColourEditorComponent& editor) = 0;
    };

    class ColourSelectorComp;

    explicit ColourEditorComponent (bool canReset = false);
    ~ColourEditorComponent() override;

    virtual void setColour (juce::Colour newColour);
    // Nothing here; owners that have a default colour override it.
    virtual void resetToDefault();
    virtual juce::Colour getColour() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // The item ids and sizes of the selector's popup.
    static constexpr int selectorItemId = 1234;
    static constexpr int selectorWidth = 300;
    static constexpr int selectorHeight = 400;

    juce::Colour colour { 0xff000000 };
    bool canResetToDefault = false;
    ColourListener* colourListener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourEditorComponent)
};

// What the swatch's popup holds: a colour selector and, for editors that can
// reset, a "Reset to Default" button below it.
class ColourEditorComponent::ColourSelectorComp : public juce::Component, public juce::Button::Listener
{
public:
    // A selector without swatches.
    class ColourSelectorWithSwatches : public juce::ColourSelector
    {
    public:
        ColourSelectorWithSwatches();
        int getNumSwatches() const override { return 0; }
        juce::Colour getSwatchColour (int) const override { return juce::Colours::transparentBlack; }
        void setSwatchColour (int, const juce::Colour&) override {}
    };

    ColourSelectorComp (ColourEditorComponent* owner, bool canReset);
    ~ColourSelectorComp() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    ColourSelectorWithSwatches& getSelector() noexcept { return selector; }
    // Null when the owner cannot reset.
    juce::TextButton* getResetButton() noexcept { return resetButton.get(); }

private:
    ColourEditorComponent* owner;
    ColourSelectorWithSwatches selector;
    std::unique_ptr<juce::TextButton> resetButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColourSelectorComp)
};
