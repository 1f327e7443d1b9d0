#pragma once

#include <juce_graphics/juce_graphics.h>

// The picture the clone picker shows for a factory clone: an amplifier face
// in the clone's colours, 128 x 96.
namespace qvclone
{
struct CloneFace
{
    juce::Colour body, panel, grille, knob, trim;
};

juce::Image drawCloneThumbnail (const CloneFace& face);
} // namespace qvclone
