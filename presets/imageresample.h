#pragma once

#include <juce_graphics/juce_graphics.h>

// The two resamplers of the GUI's pixel helpers that the archive readers
// need. Shrinking averages areas in 8.8 fixed point over the stored
// (premultiplied) bytes; enlarging draws through the graphics context's
// high-quality resampling.

// A new ARGB image of newWidth x newHeight (at least 1 x 1).
juce::Image resizeImageAreaAverage (const juce::Image& source, int newWidth, int newHeight);

// resizeImageAreaAverage to (int) (width * factor) by (int) (height * factor).
// A null image stays null when keepNull is set, otherwise it becomes a 1 x 1
// transparent image.
juce::Image rescaleImage (const juce::Image& source, float factor, bool keepNull);
