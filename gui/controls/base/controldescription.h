#pragma once

#include <juce_graphics/juce_graphics.h>

// The appearance attributes that every control of a GUI description shares.
// The panel reads them from the control's element and copies them into the
// control; the label font, the filmstrip's captions and drag and the colour
// adjustment of the control's images read them later. Colours stay in their
// eight-digit ARGB text form as the description writes them.
struct controldescription
{
    juce::String tag;                       // the element name
    juce::String cTopLabel;
    juce::String cBottomLabel;
    double fLabelSize = 11.0;
    double fLabelSizeHorizScale = 1.0;
    juce::String colLabel { "BCffffff" };
    bool bBoldFont = false;
    double fMovedOnScreenCoeff = 1.0;
    juce::String typeface;

    // Set when the element carries bSAVE_HUE_MODIFIERS (any value); only then
    // are the eleven colour-adjustment fields below read from it.
    bool colourAdjustmentPresent = false;
    bool bEnableNewHue = false;
    juce::String cColNewHue { "ffffff00" };
    double fBlendNewHue = 1.0;
    bool bEnableSaturation = false;
    double fSaturation = 1.0;
    bool bEnableColouredExposure = false;
    double fColouredExposure = 1.0;
    bool bEnableOverallExposure = false;
    double fOverallExposure = 1.0;
    bool bEnableTransparencyAdjust = false;
    double fTransparencyAdjustFactor = 1.0;

    juce::Colour getLabelColour() const { return juce::Colour::fromString (colLabel); }
    juce::Colour getNewHueColour() const { return juce::Colour::fromString (cColNewHue); }

    bool hasColourAdjustment() const noexcept
    {
        return bEnableNewHue || bEnableSaturation || bEnableColouredExposure
            || bEnableOverallExposure || bEnableTransparencyAdjust;
    }
};
