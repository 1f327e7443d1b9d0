#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Files that arrive with a module, a bank or a preset are read only as
// regular files, never through a link that leads out of the folder they came
// in. A name there may stand for a FIFO (opening it waits for a writer that
// never comes), a device (/dev/zero never ends), a link to anything the
// player may read, or a sparse file of gigabytes: each is refused with the
// reason before a byte of it is read. The type is taken from the descriptor
// that was opened, without waiting (O_NONBLOCK), so nothing can be put in the
// name's place between the check and the read.
namespace qv
{
// A window of an open regular file, read with pread: streams over the same
// file share nothing, so readers on several threads each take their own.
class RegularFileStream final : public juce::InputStream
{
public:
    // Takes over the descriptor.
    RegularFileStream (int descriptor, juce::int64 start, juce::int64 length);
    ~RegularFileStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    // The whole file, whatever the window.
    juce::int64 getFileSize() const noexcept { return fileSize; }
    // Reads from now on only the bytes from start on (at most length of
    // them, none past the file's end), from the window's first.
    void setWindow (juce::int64 start, juce::int64 length);

private:
    int fd = -1;
    juce::int64 start = 0, length = 0, position = 0, fileSize = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
};

// How a refusal begins when the file is there but cannot be opened (no
// permission, too many open files), followed by the system's reason.
extern const char* const cannotBeOpened;

// The file, links followed, when it is a regular file; otherwise null with
// why set ("it is a FIFO, not a regular file"), or with why empty when there
// is nothing of that name or it is a folder.
std::unique_ptr<RegularFileStream> openRegularFile (const juce::File& file, juce::String& why);

// The file when it is a regular file inside folder: every link on the way
// must lead to a place inside the folder or, for a folder of the player's
// data folder, into the installation that folder shows through links
// (installedFolderPath). Null with why set when it is refused, with why
// empty when there is no such file or it is a folder. The folder's own path may pass through
// links.
std::unique_ptr<RegularFileStream> openRegularFileInside (const juce::File& folder, const juce::File& file,
                                                          juce::String& why);

// Whether the place a link leads to (a canonical path) lies where links
// below folder may lead, as openRegularFileInside judges it.
bool linkTargetAllowed (const juce::File& folder, const juce::File& canonicalTarget);

// Every symbolic link and "." / ".." of the path resolved; an invalid File
// when it does not exist.
juce::File canonicalPath (const juce::File& file);

// Reads the whole stream into block when it is no longer than maxBytes, both
// as it states its length and as it turns out to be: false otherwise, with
// why set ("it is larger than 16 MB") and nothing of it kept. Nothing is
// allocated for a stated length beyond the bound.
bool readWithin (juce::InputStream& in, juce::int64 maxBytes, juce::MemoryBlock& block, juce::String& why);

// "it is larger than 16 MB" (or KB, or bytes), as every bound says it.
juce::String largerThan (juce::int64 maxBytes);
} // namespace qv
