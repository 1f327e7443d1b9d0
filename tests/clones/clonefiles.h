#pragma once

#include "clones/clonepackage.h"
#include "presets/sharedfolder.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <vector>

// Clone files for the tests: a model image the tests treat as opaque bytes,
// packages laid out byte by byte from the trailer's table (independently of
// the writer under test), and a shared data folder of their own.
namespace clonetest
{
// A model image of the given version and size: the version word, then a
// pattern that shows any byte moved or lost.
inline juce::MemoryBlock modelBytes (uint32_t version, size_t size)
{
    juce::MemoryBlock b (size, true);
    auto* p = static_cast<uint8_t*> (b.getData());
    for (size_t i = 4; i < size; ++i)
        p[i] = (uint8_t) ((i * 131u + 7u) ^ (i >> 8));
    for (int k = 0; k < 4 && (size_t) k < size; ++k)
        p[k] = (uint8_t) (version >> (8 * k));
    return b;
}

inline void putWord (std::vector<uint8_t>& v, size_t at, uint32_t word)
{
    for (int k = 0; k < 4; ++k)
        v[at + (size_t) k] = (uint8_t) (word >> (8 * k));
}

struct HandEntry
{
    std::string name;     // written into the 64 name bytes (at most 64)
    uint32_t size = 0;    // as stored
    uint32_t offset = 0;  // as stored
    std::vector<uint8_t> data; // appended before the trailer when not empty
};

// model, then each entry's data (scrambled) in order, then a 1260-byte
// trailer written from the table: marker, reservedWord, totalSize, status,
// userWords, sixteen entries of name (64), size, offset. Entries with data
// and offset 0 get the offset their data lands at; size 0 with data gets its
// length. totalSizeDelta adjusts the stored total.
inline juce::MemoryBlock handPackage (const juce::MemoryBlock& model, std::vector<HandEntry> entries,
                                      bool scrambledMarker = true, int totalSizeDelta = 0,
                                      uint32_t firstUserWord = 0x12345678u)
{
    using namespace kvtTG;
    std::vector<uint8_t> file (static_cast<const uint8_t*> (model.getData()),
                               static_cast<const uint8_t*> (model.getData()) + model.getSize());
    for (auto& e : entries)
    {
        if (e.data.empty())
            continue;
        if (e.offset == 0)
            e.offset = (uint32_t) file.size();
        if (e.size == 0)
            e.size = (uint32_t) e.data.size();
        for (auto b : e.data)
            file.push_back ((uint8_t) (b ^ clonePackageByteMask));
    }
    const size_t t = file.size();
    file.resize (t + 1260, 0);
    for (size_t i = 0; i < 32; ++i)
    {
        const uint8_t c = i < std::strlen (clonePackageMarkerText) ? (uint8_t) clonePackageMarkerText[i] : 0;
        file[t + i] = scrambledMarker ? (uint8_t) (c ^ clonePackageByteMask) : c;
    }
    putWord (file, t + 32, 0u ^ clonePackageWordMask);
    putWord (file, t + 36, (uint32_t) ((int64_t) file.size() + totalSizeDelta) ^ clonePackageWordMask);
    putWord (file, t + 40, 0xffffffffu ^ clonePackageWordMask);
    for (uint32_t w = 0; w < 16; ++w)
        putWord (file, t + 44 + 4 * w, (w == 0 ? firstUserWord : w * 1000u) ^ clonePackageWordMask);
    for (size_t i = 0; i < 16; ++i)
    {
        const size_t at = t + 108 + 72 * i;
        for (size_t k = 0; k < 64; ++k)
            file[at + k] = clonePackageByteMask; // a zero byte, scrambled
        if (i < entries.size())
        {
            const auto& e = entries[i];
            for (size_t k = 0; k < e.name.size() && k < 64; ++k)
                file[at + k] = (uint8_t) ((uint8_t) e.name[k] ^ clonePackageByteMask);
            putWord (file, at + 64, e.size ^ clonePackageWordMask);
            putWord (file, at + 68, e.offset ^ clonePackageWordMask);
        }
        else
        {
            putWord (file, at + 64, clonePackageWordMask);
            putWord (file, at + 68, clonePackageWordMask);
        }
    }
    return juce::MemoryBlock (file.data(), file.size());
}

inline std::vector<uint8_t> textBytes (const std::string& s, bool zeroEnded = true)
{
    std::vector<uint8_t> v (s.begin(), s.end());
    if (zeroEnded)
        v.push_back (0);
    return v;
}

inline std::vector<uint8_t> pngBytes (int width, int height, juce::Colour colour = juce::Colours::orange)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    const auto* p = static_cast<const uint8_t*> (out.getData());
    return std::vector<uint8_t> (p, p + out.getDataSize());
}

inline juce::MemoryBlock jpegBytes (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.clear (image.getBounds(), juce::Colours::green);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// A clone whose package holds "meta.txt" (from lines) and, when asked, a
// thumbnail.
inline juce::MemoryBlock cloneWithMeta (const std::string& metaLines, bool thumbnail = false, size_t modelSize = 3000)
{
    std::vector<HandEntry> entries { { "meta.txt", 0, 0, textBytes (metaLines) } };
    if (thumbnail)
        entries.push_back ({ "thumbnail.png", 0, 0, pngBytes (8, 6) });
    return handPackage (modelBytes (15, modelSize), entries);
}

// The file's bytes (File::loadFileAsData appends to what a block holds).
inline juce::MemoryBlock loadFile (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}

inline std::vector<uint8_t> bytesOfFile (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return qvtest::bytesOf (b);
}

// The shared data folder of one test.
struct SharedFolderFixture : ::testing::Test
{
    qvtest::TempFolder shared;
    juce::String savedShared;

    void SetUp() override
    {
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();
    }
    void TearDown() override { sharedFolderPath = savedShared; }

    juce::File put (const juce::String& relative, const juce::MemoryBlock& bytes) const
    {
        return shared.write (relative, bytes);
    }
};
} // namespace clonetest
