#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// Attribute groups that several element readers read the same way.
namespace readerattributes
{
// Colour attributes with a "0x" default are hexadecimal ARGB numbers.
inline juce::Colour colour (const juce::XmlElement* element, const char* name, const char* defaultText)
{
    return juce::Colour::fromString (element->getStringAttribute (name, defaultText));
}

// x, y, cx and cy, with defaults for a missing size.
inline juce::Rectangle<int> bounds (const juce::XmlElement* element, int defaultWidth, int defaultHeight)
{
    return { element->getIntAttribute ("x", 0), element->getIntAttribute ("y", 0),
             element->getIntAttribute ("cx", defaultWidth), element->getIntAttribute ("cy", defaultHeight) };
}

// An LED's or a decal's reading: a formula in cTopLabel, or else the
// number iCondition1 to compare with.
template <typename Indicator>
void applyIndicator (Indicator& control, const juce::XmlElement* element)
{
    if (element->hasAttribute ("cTopLabel"))
        control.setExpression (element->getStringAttribute ("cTopLabel", "X"));
    else
        control.setCondition (element->getIntAttribute ("iCondition1", 1));
}
} // namespace readerattributes
