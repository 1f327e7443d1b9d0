#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <istream>
#include <map>
#include <vector>

// The package at the end of a clone file (.tg or .sc): a few small files
// embedded after the model data and a trailer of exactly 1260 bytes that
// lists them. The model data before the package stays opaque here.
//
// Trailer on disk (little-endian, offsets from the trailer's start):
//   0     32    marker text, zero-ended (scrambled or plain)
//   32    4     reservedWord
//   36    4     totalSize: the whole file, trailer included
//   40    4     status
//   44    64    userWords[16]
//   108   1152  16 entries of 72 bytes: fileName (64), dataSize (4), dataOffset (4)
// Names, the marker and the embedded bytes are XORed with one byte mask,
// every 32-bit word with one word mask.

namespace kvtTG
{
constexpr uint32_t clonePackageTrailerSize = 1260;
// A file shorter than this cannot hold a version word and a trailer.
constexpr uint32_t clonePackageMinFileSize = 1268;
constexpr int clonePackageMaxEntries = 16;
constexpr int clonePackageNameBytes = 64;
constexpr int clonePackageMarkerBytes = 32;
constexpr uint8_t clonePackageByteMask = 0xa7;
constexpr uint32_t clonePackageWordMask = 0x5c3a96e1u;
// Exactly 31 characters.
constexpr const char* clonePackageMarkerText = "Quorvane clone package trailer.";
// The file versions that may carry a package.
constexpr uint32_t clonePackageFirstVersion = 3;
constexpr uint32_t clonePackageLastVersion = 15;

struct PackageEntry
{
    uint32_t dataSize = 0; // 0: unused
    uint32_t dataOffset = 0;
    char fileName[clonePackageNameBytes] = {};
};

// The trailer as a record, every field plain (unscrambled).
struct ClonePackageTrailer
{
    uint32_t reservedWord = 0;
    uint32_t totalSize = 0;
    int32_t status = -1;
    uint32_t userWords[16] = {};
    PackageEntry entries[clonePackageMaxEntries];
    char marker[clonePackageMarkerBytes] = {};

    ClonePackageTrailer();
    // totalSize 0, status -1, userWords and entries cleared; marker kept.
    void clearContents();
};

// One file to embed: its name as recorded (cut to 63 bytes) and its bytes.
struct PackageFile
{
    juce::String name;
    juce::MemoryBlock data;
};

// Status codes left by loadClonePackageTrailer.
enum ClonePackageStatus : int32_t
{
    packageNoMarker = -1,
    packageOk = 0,
    packageOldVersion = 1,
    packageCannotOpen = 2,
    packageTooShort = 4,
    packageBadVersion = 5,
    packageSizeMismatch = 6
};

//==============================================================================
// The trailer in its 1260 disk bytes and back.
std::array<uint8_t, clonePackageTrailerSize> encodeClonePackageTrailer (const ClonePackageTrailer& trailer);
// False (record untouched) when neither the plain nor the scrambled marker
// stands at the start.
bool decodeClonePackageTrailer (const uint8_t* bytes, ClonePackageTrailer& trailer);

// Whether the 32 bytes hold the marker, plain or scrambled.
bool isClonePackageMarker (const uint8_t* bytes);

// The entries that may be read: a used entry counts only when its name ends
// within its 64 bytes, its data lies after the version word and before the
// trailer of a file of fileSize bytes, and it does not overlap an entry
// counted before it. Damaged entries are dropped one by one.
std::array<bool, clonePackageMaxEntries> usablePackageEntries (const ClonePackageTrailer& trailer, uint32_t fileSize);

// Where the model data of a file of fileSize bytes ends, before its package:
// at the first embedded file when the usable entries run back to back from
// there up to the trailer, which is how every writer lays them out, and at
// the trailer otherwise, so that a damaged offset never cuts into the model.
uint32_t clonePackageModelEnd (const ClonePackageTrailer& trailer, uint32_t fileSize);

// The same for a clone file of fileSize bytes whose first word is
// versionWord, from its last clonePackageTrailerSize bytes (null when it is
// shorter): where its model image must end, before the package of a version
// that carries one (a trailer whose totalSize is the file's size), else at
// the end of the file.
uint64_t cloneModelDataEnd (uint32_t versionWord, const uint8_t* lastBytes, uint64_t fileSize);

//==============================================================================
// The file's first 32-bit word, -1 when it cannot be read.
int64_t readCloneFileVersion (const juce::File& file);
// The size as an unsigned 32-bit number; 0 when unknown or 4 GiB or more.
uint32_t cloneFileSize (const juce::File& file);

// Reads the trailer at the end of fileSize bytes of the stream. True when
// its totalSize equals fileSize (status 0); status 6 and false when not.
bool readClonePackageTrailer (std::istream& in, uint32_t fileSize, ClonePackageTrailer& trailer);
// The same for a file, with the status codes above.
bool loadClonePackageTrailer (const juce::File& file, ClonePackageTrailer& trailer);
// True when the file ends in a trailer; modelSize gets the trailer's start.
bool findClonePackageTrailer (const juce::File& file, uint32_t& modelSize);

// Copies the first usable entry whose name ends with suffix (case-sensitive)
// into out; false and an empty out when there is none or it cannot be read
// whole. The trailer must have been read from this stream.
bool extractPackageFile (std::istream& in, const ClonePackageTrailer& trailer, const char* suffix,
                         std::vector<uint8_t>& out);
// Reads the trailer and extracts the ".png" entry into thumbnail and the
// "meta.txt" entry into meta (each cleared first). False, the vectors
// untouched, when the bytes end in no valid trailer.
bool extractCloneThumbnailAndMeta (std::istream& in, uint32_t fileSize, std::vector<uint8_t>& thumbnail,
                                   std::vector<uint8_t>& meta);

// The import check: versions 0..2 pass; 3..15 need a trailer whose totalSize
// is the file's size.
bool isValidCloneFile (const juce::File& file, uint32_t* version = nullptr);
// True when the file can be opened for appending; a missing file is created.
bool canAppendToFile (const juce::File& file);

//==============================================================================
// Writers. Each builds the new file in memory and replaces the old one
// atomically, so a failure leaves it as it was.

// Appends the files, scrambled, to bytes and records them in entries 0..15
// (entries cleared first; files past the sixteenth are left out). The number
// of files recorded.
int appendPackageFiles (juce::MemoryBlock& bytes, ClonePackageTrailer& trailer, const std::vector<PackageFile>& files);
// Sets totalSize and appends the 1260 trailer bytes; false when the result
// would not fit in 32 bits.
bool appendClonePackageTrailer (juce::MemoryBlock& bytes, ClonePackageTrailer& trailer);

// The file forms: appendPackageFiles reads each listed file (an empty path
// ends the list) and writeClonePackageTrailer appends the trailer; both
// replace the file on disk. status becomes 0 or 6.
int appendPackageFiles (const juce::File& clone, ClonePackageTrailer& trailer, const juce::StringArray& paths);
bool writeClonePackageTrailer (const juce::File& clone, ClonePackageTrailer& trailer);

// Replaces the package of an existing clone file (version 3..15) by the
// files, keeping the model data byte for byte and the old reservedWord and
// userWords. A file without a trailer gets one after all its bytes. False,
// and the file unchanged, when it cannot be read, carries a damaged trailer,
// has another version or cannot be replaced; problem says why.
bool writeClonePackage (const juce::File& clone, const std::vector<PackageFile>& files, juce::String* problem = nullptr);
bool writeClonePackage (const juce::File& clone, const juce::StringArray& paths, juce::String* problem = nullptr);

//==============================================================================
// The file base name for a clone the user named: each of \ / ? * . " is
// replaced by "_", so a name can neither leave its folder nor pick its own
// extension.
juce::String cloneFileBaseName (const juce::String& name);

// The first free file in folder for that name: "base.ext", else
// "base (2).ext" on to "base (999).ext"; `self`, when given, counts as free
// (a clone renamed to the name it already has). An invalid juce::File for an
// empty name or when every suffix is taken: the caller refuses the name
// rather than overwrite another clone.
juce::File freeCloneFile (const juce::File& folder, const juce::String& name, const juce::String& extension,
                          const juce::File& self = {});

//==============================================================================
using CloneMetadata = std::map<juce::String, juce::String>;

// The record handed to updateClonePackage.
struct ClonePackageUpdate
{
    // Absolute, or relative to the shared data folder or to its "clones".
    juce::String clonePath;
    juce::Image thumbnailImage;
    juce::MemoryBlock thumbnailData; // PNG bytes
    CloneMetadata meta;
    // Set for a clone inside an archive: it cannot be changed in place.
    bool isPacked = false;
};

// "meta.txt": "key = value" lines joined by "\n", no final line break, one
// zero byte after the text.
juce::MemoryBlock makeCloneMetaText (const CloneMetadata& meta);

// Rewrites the clone's "meta.txt" and "thumbnail.png"; with
// renameOnNameChange a changed "name" also renames the file (in its folder,
// same extension, "base (i)" when taken). False for a packed clone and when
// the package could not be written.
bool updateClonePackage (ClonePackageUpdate& update, bool renameOnNameChange);
} // namespace kvtTG
