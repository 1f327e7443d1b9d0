#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <string>
#include <vector>

// Pictures of every shape the decoders meet, made with the codec libraries
// themselves (libpng, libjpeg, giflib), and the pieces to damage them with.
namespace qvtest::pictures
{
// The straight (not premultiplied) colour every maker draws at (x, y):
// gradients, with alphas from 0 to 255 where the shape has alpha.
juce::Colour patternColour (int x, int y, bool withAlpha);

struct PngShape
{
    int width = 30, height = 20;
    int colourType = 6;            // PNG's: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    bool transparentColour = false; // a tRNS chunk (palette alphas, or one grey or RGB colour)
};
juce::MemoryBlock makePng (const PngShape& shape);

struct JpegShape
{
    int width = 32, height = 24;
    int components = 3;            // 1 grey, 3 RGB (stored as YCbCr), 4 CMYK
    bool progressive = false;
    bool arithmetic = false;
    int quality = 90;
    // Every coefficient of each component in a scan of its own, refined bit
    // by bit: a legal progression of 760 scans.
    bool everyBitAScan = false;
};
juce::MemoryBlock makeJpeg (const JpegShape& shape);
// A flat CMYK picture as Adobe's programs store it (inverted bytes).
juce::MemoryBlock makeCmykJpeg (int width, int height, uint8_t c, uint8_t m, uint8_t y, uint8_t k);

struct GifShape
{
    int width = 30, height = 20;
    bool interlaced = false;
    int transparentIndex = -1;
    bool localPalette = false;
};
juce::MemoryBlock makeGif (const GifShape& shape);

//==============================================================================
struct PngChunk
{
    size_t offset = 0;   // of its length field
    uint32_t length = 0;
    std::string type;
    size_t end() const { return offset + 12 + length; }
};
std::vector<PngChunk> pngChunks (const juce::MemoryBlock& png);
uint32_t crc32 (const void* data, size_t size);
// The chunk's data replaced (its length and checksum made to match).
juce::MemoryBlock withPngChunkData (const juce::MemoryBlock& png, const PngChunk& chunk, const juce::MemoryBlock& data);
// A chunk of the type and data inserted before the first IDAT.
juce::MemoryBlock withPngChunkBeforeData (const juce::MemoryBlock& png, const std::string& type,
                                          const juce::MemoryBlock& data);
// zlib's format, as PNG's compressed chunks hold it.
juce::MemoryBlock zlibCompressed (const juce::MemoryBlock& data);

// Where a GIF's first frame descriptor (its ',') and the code size byte
// after its colour table lie; npos when there is no frame.
struct GifLayout
{
    size_t descriptor = std::string::npos;
    size_t codeSize = std::string::npos;
};
GifLayout gifLayout (const juce::MemoryBlock& gif);

// The bytes up to (not including) offset.
juce::MemoryBlock cutAt (const juce::MemoryBlock& bytes, size_t offset);
juce::MemoryBlock withByte (const juce::MemoryBlock& bytes, size_t offset, uint8_t value);

// JUCE's own decode of a picture that it reads safely, as ARGB; and the
// first (x, y) where two images' stored bytes differ by more than
// tolerance, or "" when they are the same size and agree.
juce::Image juceDecode (const juce::MemoryBlock& bytes);
std::string firstDifference (const juce::Image& a, const juce::Image& b, int tolerance = 0);
} // namespace qvtest::pictures
