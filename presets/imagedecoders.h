#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>

// The decoders behind qv::decodeBoundedImage. Every library error comes back
// as a text: JUCE's own PNG and JPEG loaders let libpng and libjpeg jump into
// frames that had returned (or return where they must not), and its GIF
// loader trusts the file's code sizes and table links, so a damaged picture
// crashed the process.
//
// Each decoder gives a software ARGB image, premultiplied as JUCE's loaders
// give it (the colour of a fully transparent pixel is 0); for a PNG, JPEG or
// GIF that JUCE decodes, the stored bytes are the ones JUCE gives. A PNG
// whose gamma is not sRGB's is brought to sRGB, and a 16-bit one without
// gamma is taken as sRGB (JUCE kept the high bytes as they were).
namespace qv::decoders
{
// Asked with the size a file states once its header is read, before its
// pixels take memory: empty to go on, else why the picture is refused.
using SizeCheck = std::function<juce::String (int width, int height)>;

// An invalid image and the reason ("the PNG picture is damaged: ...") when
// the bytes cannot be decoded or the check refuses them.
juce::Image decodePng (const void* data, size_t size, const SizeCheck& check, juce::String& error);
juce::Image decodeJpeg (const void* data, size_t size, const SizeCheck& check, juce::String& error);
// The first frame, at its own size, as JUCE's loader gives it.
juce::Image decodeGif (const void* data, size_t size, const SizeCheck& check, juce::String& error);
} // namespace qv::decoders
