#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Packs files into a `.sa` archive. Everything is collected in memory and
// written when the writer goes away: version 4 when every name fits in 57
// UTF-8 bytes, otherwise 3; the directory in the reverse order of adding (the
// entry added last is found first by readers); the data right after the
// directory; the MD5 of everything from byte 164 on in header bytes 132..147.
class jSimpleArchiveCreate
{
public:
    struct pendingEntry
    {
        juce::String name;
        juce::MemoryBlock data;
    };

    explicit jSimpleArchiveCreate (const juce::String& destinationPath);
    // Writes the archive (when a destination was given) and fills in the header.
    virtual ~jSimpleArchiveCreate();

    // Queues one file under its path relative to baseFolder, with prefix as
    // the first folder. Paths holding ".svn/" or "[nopack]" are left out.
    void addFile (const juce::String& filePath, const juce::String& baseFolder, const juce::String& prefix);
    // Stamps the folder's build number, then queues every file below it.
    void addFolder (const juce::String& folder, const juce::String& prefix);

    // Writes version, count, a zero header, directory and data. The file is
    // built beside the destination and moved over it only when complete, so a
    // failed write leaves an existing archive as it was. False on failure,
    // including data that 32-bit offsets cannot address.
    bool writeArchive (const juce::String& destinationPath);

    // The queue, so that a user may drop or replace entries before writing.
    std::vector<pendingEntry>& getQueue() { return queue; }

private:
    juce::String destination;
    std::vector<pendingEntry> queue;

    JUCE_DECLARE_NON_COPYABLE (jSimpleArchiveCreate)
};

namespace qv
{
// Longest name (in UTF-8 bytes) that version 4 holds, and the most name
// bytes version 3 keeps.
constexpr int archiveV4NameLimit = 57;
constexpr int archiveV3NameLimit = 249;
}
