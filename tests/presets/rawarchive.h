#pragma once

// Builds `.sa` bytes by hand from the format's tables, independently of the
// archive writer, so that the reader is checked against the layout itself.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rawsa
{
struct Record
{
    std::string name;   // raw bytes of the name field
    std::string data;   // placed after the directory in record order
    // When set, written instead of the real size or offset.
    bool overrideSize = false;
    int32_t size = 0;
    bool overrideOffset = false;
    int32_t offset = 0;
};

inline int headerSize (int version) { return version == 1 ? 0 : version == 2 ? 148 : 156; }
inline int recordSize (int version) { return version == 3 ? 264 : 72; }
inline int nameField (int version) { return version == 3 ? 252 : 60; }
inline int directoryStart (int version) { return 8 + headerSize (version); }

inline void put32 (std::string& s, size_t at, int32_t v)
{
    const auto u = (uint32_t) v;
    for (int i = 0; i < 4; ++i)
        s[at + (size_t) i] = (char) (uint8_t) (u >> (8 * i));
}

// countOverride < 0 writes the number of records.
inline juce::MemoryBlock build (int version, const std::vector<Record>& records, int32_t countOverride = -1,
                                int32_t versionOverride = 0)
{
    const int h = headerSize (version);
    const int r = recordSize (version);
    const int nf = nameField (version);
    const size_t dirStart = 8 + (size_t) h;
    const size_t dataStart = dirStart + records.size() * (size_t) r;

    std::string out (dataStart, '\0');
    put32 (out, 0, versionOverride != 0 ? versionOverride : version);
    put32 (out, 4, countOverride >= 0 ? countOverride : (int32_t) records.size());
    // Header bytes are junk on purpose: readers must skip them.
    for (int i = 0; i < h; ++i)
        out[8 + (size_t) i] = (char) (0xa5 ^ i);

    int32_t offset = (int32_t) dataStart;
    for (size_t i = 0; i < records.size(); ++i)
    {
        const auto& rec = records[i];
        const size_t at = dirStart + i * (size_t) r;
        for (size_t k = 0; k < rec.name.size() && k < (size_t) nf; ++k)
            out[at + k] = rec.name[k];
        put32 (out, at + (size_t) nf, 0x11223344);   // reserved: ignored by readers
        put32 (out, at + (size_t) nf + 4, rec.overrideSize ? rec.size : (int32_t) rec.data.size());
        put32 (out, at + (size_t) nf + 8, rec.overrideOffset ? rec.offset : offset);
        offset += (int32_t) rec.data.size();
    }
    for (const auto& rec : records)
        out += rec.data;

    return juce::MemoryBlock (out.data(), out.size());
}
}
