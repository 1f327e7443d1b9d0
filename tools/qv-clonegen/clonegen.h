#pragma once

// The bundled clones, designed by hand from the model's parameters: each
// <clone> of the description becomes one version-15 clone file.

#include "clones/clonefilewriter.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

namespace qvclonegen
{
// One clone as described: its model image and what the package carries.
struct CloneDesign
{
    juce::String fileName;
    kvtTG::cloneimage::Clone image;
    juce::StringPairArray meta; // in the order written to "meta.txt"
    juce::Colour body, panel, grille, knob, trim;
};

// Parses one <clone>; false and a problem naming the clone and the element
// when a value is missing or out of range.
bool parseClone (const juce::XmlElement& e, CloneDesign& design, juce::String& problem);

// The thumbnail: an amplifier face in the clone's colours, 128 x 96.
juce::Image drawThumbnail (const CloneDesign& design);

// The whole clone file: model image, the two embedded files, the trailer.
bool makeCloneFile (const CloneDesign& design, juce::MemoryBlock& bytes, juce::String& problem);

// Writes every clone of the description into the folder; the number
// written, or -1 with a problem.
int makeClones (const juce::File& description, const juce::File& folder, juce::String& problem);
} // namespace qvclonegen
