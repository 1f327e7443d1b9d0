#pragma once

#include "tools/qv-artgen/catalogue.h"

namespace artgen
{
// Contact sheets of what the generator drew, for people to look at: every
// filmstrip with a few of its frames and every picture, at one scale, on a
// grey panel. Written as <folder>/<name>_x1.png and _x2.png.
void writeContactSheets (const Folder& folder, const juce::String& name, const juce::File& previewFolder);
} // namespace artgen
