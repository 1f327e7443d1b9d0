#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pieces of the module look customisation that are not members of the
// module view: the store of the customisation pictures (a folder of the
// shared data folder whose files are named by the MD5 of their content), the
// panels' reader of it, and the picture-size rule. The view's own operations
// are in moduleview.h.
namespace qv
{
// <shared data folder>/presets/customizations; invalid while the shared data
// folder is not known.
juce::File customizationImageFolder();

// Copies the picture into the store under the MD5 of its content (hex) and
// its own extension in lower case, written atomically; a picture already
// stored under that name is not written again. Answers the stored name, or
// an empty text when the file cannot be read or the store cannot be written.
juce::String storeCustomizationImage (const juce::File& picture);

// A stored picture by name (plain file names only): with a width of 1 or
// more it is resampled to that width keeping its proportions, and width and
// height are set to the size delivered; -1 keeps the picture's own size.
// A null image when the name is refused or nothing is stored under it.
juce::Image readCustomizationImage (const juce::String& name, int& width, int& height);

// Makes the store the source of the panels' customised backgrounds.
// Idempotent; message thread, before views are built.
void installCustomizationImageSource();

// A picked background is usable when it is width W (and, with a required
// height H above 0, within 20 pixels of H) or twice that (within 40 pixels
// of 2 H).
bool isSuitableBackgroundSize (int width, int height, int requiredWidth, int requiredHeight);
juce::String unsuitableBackgroundText (int requiredWidth, int requiredHeight);

// The resource archive entries a knob menu leaves out: switches and a knob
// whose thumbnails would not fit a knob's place.
const juce::StringArray& excludedKnobThumbnails();
// "knob_x_jcontrolfilmstrip_thumbnail.png" -> "knob_x".
juce::String knobNameOfThumbnail (const juce::String& entryName);
} // namespace qv
