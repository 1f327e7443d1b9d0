#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

// A picture file states its size in its first bytes, and the decoder takes
// memory for that many pixels whatever the file holds: a PNG of 1.56 MB can
// say 40000 x 40000 (6.4 GB once decoded). Every image that arrives from a
// module, a bank or a picked file is measured from its header before it is
// decoded, and decoded only within these bounds.
namespace qv
{
// Far beyond any panel, filmstrip or background the program ships (those
// hold at most 4 million pixels); 128 MB once decoded.
constexpr juce::int64 kMaxImagePixels = (juce::int64) 1 << 25;
constexpr int kMaxImageSide = 1 << 16;

// Empty when the size the header of a PNG, JPEG or GIF states (every frame,
// for a GIF) is within the bounds, or when the bytes are none of those;
// otherwise why it is refused.
juce::String checkImageBounds (const void* data, size_t size);
// The same for a size in pixels that a drawing would be rendered at.
juce::String checkImageBounds (double width, double height);

// The image the bytes hold, decoded only within the bounds; an invalid image
// otherwise, with refusal (when given) set to why.
juce::Image decodeBoundedImage (const void* data, size_t size, juce::String* refusal = nullptr);
juce::Image decodeBoundedImage (const juce::File& file, juce::String* refusal = nullptr);
} // namespace qv
