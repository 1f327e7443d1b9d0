#include "presets/imagebounds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
using Bytes = const uint8_t*;

uint32_t bigEndian32 (Bytes p)
{
    return (uint32_t) p[0] << 24 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 8 | p[3];
}

int bigEndian16 (Bytes p)
{
    return p[0] << 8 | p[1];
}

int littleEndian16 (Bytes p)
{
    return p[0] | p[1] << 8;
}

struct Size
{
    double width = 0, height = 0;
};

// The width and height of every image a header states; none for bytes that
// are no PNG, JPEG or GIF (the decoders refuse those themselves).
std::vector<Size> statedSizes (Bytes b, size_t n)
{
    std::vector<Size> sizes;
    static const uint8_t png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (n >= 24 && std::equal (png, png + 8, b) && std::equal (b + 12, b + 16, "IHDR"))
    {
        sizes.push_back ({ (double) bigEndian32 (b + 16), (double) bigEndian32 (b + 20) });
        return sizes;
    }

    if (n >= 4 && b[0] == 0xff && b[1] == 0xd8)
    {
        // Markers up to the frame header; those of no length stand alone.
        size_t i = 2;
        while (i + 4 <= n)
        {
            if (b[i] != 0xff)
            {
                ++i;
                continue;
            }
            const uint8_t marker = b[i + 1];
            if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8))
            {
                i += marker == 0xff ? 1 : 2;
                continue;
            }
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame && i + 9 <= n)
            {
                sizes.push_back ({ (double) bigEndian16 (b + i + 7), (double) bigEndian16 (b + i + 5) });
                return sizes;
            }
            if (marker == 0xd9 || marker == 0xda)
                break;
            i += 2 + (size_t) bigEndian16 (b + i + 2);
        }
        return sizes;
    }

    if (n >= 13 && (std::equal (b, b + 6, "GIF87a") || std::equal (b, b + 6, "GIF89a")))
    {
        // The screen, then each image descriptor as the decoder finds them.
        sizes.push_back ({ (double) littleEndian16 (b + 6), (double) littleEndian16 (b + 8) });
        size_t i = 13;
        if ((b[10] & 0x80) != 0)
            i += 3 * ((size_t) 2 << (b[10] & 7));
        while (i < n && b[i] != ';')
        {
            if (b[i] == '!')
            {
                i += 2;
                while (i < n && b[i] != 0)
                    i += 1 + (size_t) b[i];
                ++i;
            }
            else if (b[i] == ',' && i + 10 <= n)
            {
                sizes.push_back ({ (double) littleEndian16 (b + i + 5), (double) littleEndian16 (b + i + 7) });
                const uint8_t flags = b[i + 9];
                i += 10;
                if ((flags & 0x80) != 0)
                    i += 3 * ((size_t) 2 << (flags & 7));
                ++i;   // the code size
                while (i < n && b[i] != 0)
                    i += 1 + (size_t) b[i];
                ++i;
            }
            else
                ++i;
        }
    }
    return sizes;
}
} // namespace

namespace qv
{
juce::String checkImageBounds (double width, double height)
{
    if (! (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= (double) kMaxImagePixels))
        return "the image is " + juce::String ((juce::int64) juce::jmin (width, 1.0e15)) + " x "
               + juce::String ((juce::int64) juce::jmin (height, 1.0e15)) + " pixels, more than the "
               + juce::String (kMaxImagePixels >> 20) + " million pixels (" + juce::String (kMaxImageSide)
               + " on a side) an image may hold";
    return {};
}

juce::String checkImageBounds (const void* data, size_t size)
{
    if (data == nullptr)
        return {};
    for (const auto& s : statedSizes (static_cast<Bytes> (data), size))
        if (const auto why = checkImageBounds (s.width, s.height); why.isNotEmpty())
            return why;
    return {};
}

juce::Image decodeBoundedImage (const void* data, size_t size, juce::String* refusal)
{
    const auto why = checkImageBounds (data, size);
    if (refusal != nullptr)
        *refusal = why;
    if (why.isNotEmpty() || data == nullptr || size == 0)
        return {};
    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::Image decodeBoundedImage (const juce::File& file, juce::String* refusal)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
    {
        if (refusal != nullptr)
            refusal->clear();
        return {};
    }
    return decodeBoundedImage (bytes.getData(), bytes.getSize(), refusal);
}
} // namespace qv
