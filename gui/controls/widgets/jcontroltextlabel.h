#pragma once

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/textproperties.h"

// A line of text on a panel: fixed, or, when the label polls (iTimer above
// 0), the live value of binding 0 up to its first "^". It takes no clicks; a
// fixed text is pre-rendered once per change of text, colour or size.
class jControlTextLabel : public jControl, public textproperties_jcontrol
{
public:
    jControlTextLabel();
    ~jControlTextLabel() override;

    bool hitTest (int x, int y) override;
    void renderImage() override;
    bool isDisplayOnly() override;
    // The text becomes binding 0's value as text; the rest of the text
    // properties stay and the size is measured again.
    void valueChanged() override;
    void textPropertiesChanged() override;

    // What the label shows now.
    juce::String getShownText() const;

    juce::Image cachedTextImage;
    juce::String cachedText;
    juce::Colour cachedColour { 0x00000000u };
    float cachedFontHeight = 0.0f;
    bool useCachedImage = false;

private:
    void updateCachedImage (const juce::String& shown);

    JUCE_DECLARE_NON_COPYABLE (jControlTextLabel)
};
