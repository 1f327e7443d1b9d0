#pragma once

#include "clones/clonepackage.h"
#include "clones/whmodelparameters.h"
#include "presets/simplearchive.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <string>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>

// Clone paths as the clone library keeps them:
//   plain:   a path relative to the shared data folder or to its "clones"
//            folder ("Lead.tg", "sub/Lead.sc", "../clones_packed/Prod/x.tg")
//   archive: an archive below "clones", ".sa@", then the entry's name
//            ("Pack.sa@Crunch.tg")
// Both come from presets and cache files as well as from our own scans, so
// they are checked before anything touches the disk.

namespace kvtTG
{
struct cloneCacheContents;

// A read-only stream buffer over bytes it does not own. Seeks outside the
// block fail instead of leaving the position past its ends.
class membuf : public std::streambuf
{
public:
    membuf (const char* data, size_t size);

protected:
    pos_type seekoff (off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
    pos_type seekpos (pos_type position, std::ios_base::openmode which) override;

private:
    char* start;
    char* end;
};

// An input stream over a block the caller keeps alive.
class imemstream : virtual membuf, public std::istream
{
public:
    imemstream (const char* data, size_t size);
};

// Longest clone path taken from outside; longer ones are refused.
constexpr int maxClonePathLength = 1024;

// The shared data folder and its clone folders.
juce::File sharedDataFolder();
juce::File clonesFolder();
juce::File clonesPackedFolder();

// Paths that name a ".sa@" entry (case ignored).
bool isArchiveClonePath (const juce::String& path);
// A relative path that stays inside "clones" or "clones_packed": no ".."
// component except a leading "../clones_packed", not absolute, not empty,
// not longer than maxClonePathLength.
bool isSafeClonePath (const juce::String& path);

// An absolute path unchanged; otherwise the file below the shared data
// folder when it exists, else below "clones". Empty for unsafe paths.
juce::String resolveClonePath (const juce::String& path);

// The archive part of an archive-form path (up to and including its last
// ".sa", leading '/' and '\' dropped) and the entry name after the last
// ".sa@". False for a plain path.
bool splitArchiveClonePath (const juce::String& path, juce::String& archivePart, juce::String& entryName);

// The archive of an archive part below "clones"; null when the part is
// unsafe or names no file.
std::unique_ptr<jSimpleArchive> openCloneArchive (const juce::String& archivePart);

// The clone's whole file or archive entry in out (replaced). False when the
// path is unsafe or absolute, or the bytes are missing, empty or larger than
// maxCloneFileBytes (those are refused before any is read, and `problem`,
// when given, says so). Empty files are left alone: a clone being saved is
// briefly one.
bool readCloneBytes (const juce::String& path, juce::MemoryBlock& out, juce::String* problem = nullptr);

// The whole of a clone file named by the caller (the tools' files): false
// unless it is a regular file (links followed) of 1 to maxCloneFileBytes
// bytes, read in full; `problem`, when given, says why a file that exists
// is not read.
bool readCloneFile (const juce::File& file, juce::MemoryBlock& out, juce::String* problem = nullptr);

// What stands at the file's place when it is there and still no clone file
// to read: a folder, a pipe, a device, a link that leads round in a loop or
// to nothing, an empty file; each named by the file's name, escaped. Empty
// when nothing is there or a file with bytes in it.
juce::String whyNotACloneFile (const juce::File& file);

// Says why a clone of `size` bytes is not read (what names it); false when it
// may be.
bool tooLargeForAClone (int64_t size, const juce::String& what, juce::String* problem);

// What a super clone keeps of where its clones came from: the player plays
// the stored morph and reads no clone file again, so the maker's folders
// are nobody else's business. A clone below the clones folder is named as
// the clone library names it, relative to that folder; any other by its
// file name. Relative names stay as they are.
std::string storedClonePath (const std::string& path);

// The clone's file or entry name with its extension.
juce::String cloneEntryName (const juce::String& path);

// Decodes embedded thumbnail bytes: PNG only, at most 1 MB and 2048 pixels a
// side; anything else gives a null image.
constexpr size_t maxThumbnailBytes = 1024 * 1024;
constexpr int maxThumbnailSide = 2048;
juce::Image decodeCloneThumbnail (const void* data, size_t size);

// Splits "meta.txt" into keys and values: lines at "\n", "\r\n" or "\r",
// each at its first "=", both trimmed; the first of two equal keys wins.
// Only the first maxMetaTextBytes are read.
constexpr size_t maxMetaTextBytes = 1024 * 1024;
void parseCloneMetaText (const void* data, size_t size, CloneMetadata& meta);

// The largest clone file or archive entry read. The cloud hands out clones
// of up to 64 MiB, and a downloaded clone must still play; what the cloning
// program writes stays far below that (cloneformat).
constexpr int64_t maxCloneFileBytes = int64_t (64) << 20;

// The largest clone the cloning program writes, from the file format: a
// model image of a super clone of maxMorphEntries clones, each record with
// five kernels of at most 2048 taps and its bias points, three response
// lists of the fit's points, and a package of a thumbnail and its
// metadata, each of which the reader takes up to its own limit.
namespace cloneformat
{
constexpr int64_t kernelBytes = 8 + 2048 * 8;
constexpr int64_t responseListBytes = 8 + 4096 * 44;
constexpr int64_t morphRecordBytes = 5 * kernelBytes + 2 * (8 + 256 * 28) + 4096;
constexpr int64_t imageBytes =
    3 * responseListBytes + 2 * kernelBytes + (1 + (int64_t) maxMorphEntries) * morphRecordBytes + 64 * 1024;
constexpr int64_t packageBytes = (int64_t) maxThumbnailBytes + (int64_t) maxMetaTextBytes + 1260;
static_assert (4 * (imageBytes + packageBytes) <= maxCloneFileBytes,
               "the largest clone written, with room to spare, must stay readable");
} // namespace cloneformat

// The embedded thumbnail (bytes and decoded ARGB image) and "meta.txt" of a
// clone's bytes. Always true; the outputs stay as they were when the clone
// carries no such files.
bool extractCloneEmbeddedFiles (const juce::MemoryBlock& cloneBytes, juce::Image& image, juce::MemoryBlock& pngBytes,
                                CloneMetadata& meta);

// For an archive clone without skin: "%REL%" and the first of sc.jpg, sc.png
// (super clones) or tg.jpg, tg.png found in its archive.
bool findArchiveCloneImage (cloneCacheContents& record);

// The folder directly below "clones_packed" that holds the clone, and its name.
juce::File findInhouseProductFolder (const juce::String& path, juce::String& folderName);
juce::File clonePackFolder (const juce::String& path);

// Copies the clone to destination; a copy whose skin lay in its pack gets a
// default skin of the skin library. Always true.
bool exportClone (const juce::String& path, const juce::File& destination);
} // namespace kvtTG
