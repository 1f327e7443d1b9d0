/*
 * Converts the fixed-size trailer at the end of a clone file between its masked bytes and
 * ClonePackageTrailer, and works out where the model data stops. cloneModelDataEnd screens version
 * and size, decodes the trailer and hands it to clonePackageModelEnd, which asks
 * usablePackageEntries which embedded files count. When a check fails the answer falls back to a
 * later end, the file size or the trailer's start, so a doubtful package leaves the model more
 * bytes rather than fewer.
 */
#include "clones/clonepackage.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// The trailer's layout and where the model data before a package ends: what
// the clone file's reader needs of the package, apart from the files the
// package is read from and written to.
namespace kvtTG
{
namespace
{
constexpr uint32_t entryBytes = clonePackageNameBytes + 8;
// The user words start at 44 and take 16 * 4 bytes, so the entries begin at 44 + 64 = 108.
constexpr uint32_t entriesStart = 108;

uint32_t readWord (const uint8_t* p)
{
    // Widened before shifting: a byte promotes to int, and 128 or more shifted by 24 would not fit
    // one. Low byte first, so 01 02 00 00 reads as 513 on any host.
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

void writeWord (uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t) v;
    p[1] = (uint8_t) (v >> 8);
    p[2] = (uint8_t) (v >> 16);
    p[3] = (uint8_t) (v >> 24);
}

// Zero-ended text within n bytes equal to the marker; an unterminated field
// never matches.
bool markerMatches (const uint8_t* bytes, bool scrambled)
{
    char text[clonePackageMarkerBytes];
    for (int i = 0; i < clonePackageMarkerBytes; ++i)
        text[i] = (char) (scrambled ? (uint8_t) (bytes[i] ^ clonePackageByteMask) : bytes[i]);
    const size_t length = strnlen (text, sizeof (text));
    return length < sizeof (text) && length == std::strlen (clonePackageMarkerText)
           && std::memcmp (text, clonePackageMarkerText, length) == 0;
}

// Gives the full field size when there is no zero in it; usablePackageEntries refuses such a name.
size_t nameLength (const PackageEntry& e)
{
    return strnlen (e.fileName, sizeof (e.fileName));
}

// Taking the array by reference keeps sizeof the field's size instead of a pointer's. One byte
// less than that is copied at most, so the marker stays terminated.
void setMarker (char (&marker)[clonePackageMarkerBytes])
{
    std::memset (marker, 0, sizeof (marker));
    std::memcpy (marker, clonePackageMarkerText, std::min (std::strlen (clonePackageMarkerText), sizeof (marker) - 1));
}
} // namespace

bool isClonePackageMarker (const uint8_t* bytes)
{
    return markerMatches (bytes, false) || markerMatches (bytes, true);
}

ClonePackageTrailer::ClonePackageTrailer()
{
    setMarker (marker);
}

// Leaves the marker and reservedWord as they are.
void ClonePackageTrailer::clearContents()
{
    totalSize = 0;
    status = packageNoMarker;
    std::fill (std::begin (userWords), std::end (userWords), 0u);
    for (auto& e : entries)
        e = PackageEntry();
}

// Writes each field at a fixed offset rather than copying the struct, so padding and host byte
// order never reach the file. The offsets must stay in step with decodeClonePackageTrailer.
std::array<uint8_t, clonePackageTrailerSize> encodeClonePackageTrailer (const ClonePackageTrailer& t)
{
    std::array<uint8_t, clonePackageTrailerSize> out {};
    uint8_t* p = out.data();
    for (int i = 0; i < clonePackageMarkerBytes; ++i)
        p[i] = (uint8_t) ((uint8_t) t.marker[i] ^ clonePackageByteMask);
    writeWord (p + 32, t.reservedWord ^ clonePackageWordMask);
    writeWord (p + 36, t.totalSize ^ clonePackageWordMask);
    writeWord (p + 40, (uint32_t) t.status ^ clonePackageWordMask);
    for (int i = 0; i < 16; ++i)
        writeWord (p + 44 + 4 * i, t.userWords[i] ^ clonePackageWordMask);
    for (int i = 0; i < clonePackageMaxEntries; ++i)
    {
        uint8_t* e = p + entriesStart + entryBytes * (uint32_t) i;
        for (int k = 0; k < clonePackageNameBytes; ++k)
            e[k] = (uint8_t) ((uint8_t) t.entries[i].fileName[k] ^ clonePackageByteMask);
        writeWord (e + 64, t.entries[i].dataSize ^ clonePackageWordMask);
        writeWord (e + 68, t.entries[i].dataOffset ^ clonePackageWordMask);
    }
    return out;
}

// Has no length to check, so p must point at a whole trailer. When the marker does not match, t is
// left untouched.
bool decodeClonePackageTrailer (const uint8_t* p, ClonePackageTrailer& t)
{
    if (! isClonePackageMarker (p))
        return false;
    setMarker (t.marker);
    t.reservedWord = readWord (p + 32) ^ clonePackageWordMask;
    t.totalSize = readWord (p + 36) ^ clonePackageWordMask;
    t.status = (int32_t) (readWord (p + 40) ^ clonePackageWordMask);
    for (int i = 0; i < 16; ++i)
        t.userWords[i] = readWord (p + 44 + 4 * i) ^ clonePackageWordMask;
    for (int i = 0; i < clonePackageMaxEntries; ++i)
    {
        const uint8_t* e = p + entriesStart + entryBytes * (uint32_t) i;
        for (int k = 0; k < clonePackageNameBytes; ++k)
            t.entries[i].fileName[k] = (char) (e[k] ^ clonePackageByteMask);
        t.entries[i].dataSize = readWord (e + 64) ^ clonePackageWordMask;
        t.entries[i].dataOffset = readWord (e + 68) ^ clonePackageWordMask;
    }
    return true;
}

std::array<bool, clonePackageMaxEntries> usablePackageEntries (const ClonePackageTrailer& t, uint32_t fileSize)
{
    std::array<bool, clonePackageMaxEntries> usable {};
    if (fileSize < clonePackageMinFileSize)
        return usable;
    const uint64_t trailerStart = (uint64_t) fileSize - clonePackageTrailerSize;
    for (int i = 0; i < clonePackageMaxEntries; ++i)
    {
        const auto& e = t.entries[i];
        // Summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 ends beyond the trailer and is
        // refused, where a 32-bit sum would wrap to 0x10 and pass.
        const uint64_t begin = e.dataOffset;
        const uint64_t end = begin + e.dataSize;
        if (e.dataSize == 0 || nameLength (e) >= sizeof (e.fileName) || begin < 4 || end > trailerStart)
            continue;
        bool overlaps = false;
        // Compared only with earlier accepted entries, so of two overlapping files the lower index
        // wins, and a refused entry blocks nobody.
        for (int k = 0; k < i && ! overlaps; ++k)
            if (usable[(size_t) k])
            {
                const uint64_t b = t.entries[k].dataOffset;
                // Ranges are half open: beside an accepted 100 to 150, a file starting at 150 is
                // fine and one starting at 149 overlaps.
                overlaps = begin < b + t.entries[k].dataSize && b < end;
            }
        usable[(size_t) i] = ! overlaps;
    }
    return usable;
}

uint32_t clonePackageModelEnd (const ClonePackageTrailer& trailer, uint32_t fileSize)
{
    // Wraps if the file is shorter than a trailer, so callers check the size first.
    const uint32_t trailerStart = fileSize - clonePackageTrailerSize;
    const auto usable = usablePackageEntries (trailer, fileSize);
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    for (int i = 0; i < clonePackageMaxEntries; ++i)
        if (usable[(size_t) i])
            spans.emplace_back (trailer.entries[i].dataOffset, trailer.entries[i].dataSize);
    if (spans.empty())
        return trailerStart;
    std::sort (spans.begin(), spans.end());
    // The files must form one unbroken run up to the trailer. With the trailer at 1000, spans
    // (600, 300) and (900, 100) move next from 600 to 900 to 1000, and the model ends at 600; a
    // gap gives 1000.
    uint64_t next = spans.front().first;
    for (const auto& [offset, size] : spans)
    {
        if (offset != next)
            return trailerStart;
        next = (uint64_t) offset + size;
    }
    return next == trailerStart ? spans.front().first : trailerStart;
}

uint64_t cloneModelDataEnd (uint32_t versionWord, const uint8_t* lastBytes, uint64_t fileSize)
{
    // A size of 2^32 or more could never equal the 32-bit totalSize, and refusing it here keeps
    // the cast at the end lossless.
    if (lastBytes == nullptr || fileSize < clonePackageMinFileSize || fileSize >= ((uint64_t) 1 << 32)
        || versionWord < clonePackageFirstVersion || versionWord > clonePackageLastVersion)
        return fileSize;
    ClonePackageTrailer trailer;
    if (! decodeClonePackageTrailer (lastBytes, trailer) || trailer.totalSize != fileSize)
        return fileSize;
    return clonePackageModelEnd (trailer, (uint32_t) fileSize);
}
} // namespace kvtTG
