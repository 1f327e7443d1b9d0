#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

// A `.sa` resource archive: a directory of named entries followed by their
// bytes, all integers 32-bit little-endian signed.
//
//   0      version 1..4
//   4      entry count n
//   8      header: 0 bytes (v1), 148 (v2), 156 (v3, v4); skipped by readers
//   8 + h  n directory records: 72 bytes (v1, v2, v4) or 264 bytes (v3):
//          name (UTF-8, zero-ended; 60 or 252 bytes), reserved, size, offset
//
// Entry names are '/'-separated paths compared ignoring case; the first of
// two equal names wins. Any archive may name a fallback that answers for the
// entries it lacks, so a chain of archives overrides entry by entry.

struct archiveEntry
{
    juce::String name;
    int32_t size = 0;
    int32_t offset = 0;
};

class jSimpleArchive
{
public:
    // An archive that is not opened yet (version -1, no entries, scale 1).
    jSimpleArchive();
    // Builds an empty archive and opens the path at once.
    explicit jSimpleArchive (const juce::String& path);

    virtual ~jSimpleArchive();

    virtual void noOperation() {}
    virtual bool isDirectory() const { return false; }
    virtual juce::String getPath() const;
    // Appends every matching entry name ('*' and '?', ignoring case, matched
    // against the whole name) not yet in results, then asks the fallback.
    virtual void findEntries (const juce::String& wildcard, juce::StringArray& results, bool recursive) const;
    // Opens once: does nothing when a path is already set.
    virtual void open (const juce::String& path);
    virtual bool isValid() const;
    // A stream over the whole entry, the fallback's answer, or null.
    virtual std::unique_ptr<juce::InputStream> createInputStream (const juce::String& name) const;
    // The same from this archive alone, never its fallback: what a file in
    // it names (a picture an SVG draws) is read from the same archive only.
    virtual std::unique_ptr<juce::InputStream> createOwnInputStream (const juce::String& name) const;
    // '\' taken as '/'; true when this archive or its fallback chain holds it.
    virtual bool exists (const juce::String& name) const;

    // Reads version, count and directory. A directory that does not fit in
    // the stream is refused like an unknown version.
    bool readDirectory (juce::InputStream& file);

    std::unique_ptr<juce::InputStream> createInputStreamForFirst (const juce::StringArray& names) const;
    void getTopLevelFolders (juce::StringArray& list) const;

    // Sets the fallback only when none is set yet.
    void setFallback (jSimpleArchive* archive, bool owned);
    // Sets the fallback at the end of the chain.
    void appendFallback (jSimpleArchive* archive, bool owned);
    jSimpleArchive* getFallback() const { return fallback; }

    // Writes every entry as a file below destination. With a new top folder
    // the first folder of a name (only when it equals onlyTopFolder, if one is
    // given) is replaced by it. Names that are absolute, hold a ".." component
    // or, when onlyTopFolder is given, lie outside that folder are refused and
    // listed in refused. So is an entry that would take what the extraction
    // writes past twice the archive's size (only entries sharing bytes can).
    // reasons, when given, gets why for each refused entry. Existing folders
    // are reused ignoring case; each file is replaced whole. Returns the
    // number of files written.
    int extractAll (const juce::String& destination, const juce::String& newTopFolder,
                    const juce::String& onlyTopFolder, juce::StringArray* refused = nullptr,
                    juce::StringArray* reasons = nullptr) const;

    //==========================================================================
    // Typed readers; each falls back along the chain when the entry is absent.

    // Appends the whole entry to block; false when the chain lacks it.
    bool readEntry (const juce::String& name, juce::MemoryBlock& block) const;
    juce::String readEntryAsString (const juce::String& name) const;
    // Split at LF, CR LF or CR; a trailing line end gives a last empty line.
    juce::StringArray readEntryAsLines (const juce::String& name) const;
    // JUCE's binary ValueTree stream; an unreadable tree here is replaced by
    // the fallback's.
    juce::ValueTree readEntryAsValueTree (const juce::String& name) const;
    // Parsed XML; unless raw, x, y, cx and cy are scaled by the effective
    // scale after the offsets are added to x and y.
    std::unique_ptr<juce::XmlElement> readXml (const juce::String& name, bool raw = false,
                                               double xOffset = 0.0, double yOffset = 0.0) const;
    static juce::XmlElement* scaleXmlGeometry (const jSimpleArchive* archive, double scale, juce::XmlElement* element,
                                               double xOffset, double yOffset);

    // PNG, JPEG, GIF or SVG entry as an ARGB image, the "GUIx2/3/4 " variant
    // chosen and the result scaled by (effective scale x factor) unless raw.
    juce::Image getImage (const juce::String& name, bool raw = false, float factor = 1.0f) const;

    // A filmstrip entry: frame width, frame height and frame count bytes, then
    // a PNG of the frames stacked top to bottom (possibly two sets). The three
    // integers are always written; null when the entry is missing or short.
    std::unique_ptr<juce::Image> loadFilmstrip (const juce::String& name, int& frameCount, int& frameWidth,
                                                int& frameHeight, double factor = 1.0,
                                                int targetFrameWidth = 0) const;

    void setScale (double newScale) { scale = newScale; }
    // Own scale when not exactly 1, else the fallback's, else 1.
    double getScale() const;

    //==========================================================================
    bool hasFailed() const { return failed; }
    int getVersion() const { return version; }
    int getEntryCount() const { return count; }
    const std::vector<archiveEntry>& getEntries() const { return entries; }

protected:
    bool failed = false;
    int version = -1;
    int count = 0;
    std::vector<archiveEntry> entries;
    juce::String path;
    double scale = 1.0;
    jSimpleArchive* fallback = nullptr;
    bool ownsFallback = false;
    juce::File file;   // path resolved once at open

private:
    const archiveEntry* findEntry (const juce::String& name) const;
    void reportFailure() const;

    JUCE_DECLARE_NON_COPYABLE (jSimpleArchive)
};

// A plain folder standing in for an archive: its entries are the files below
// it, found ignoring case on case-sensitive file systems too.
class jSimpleArchiveDirectory : public jSimpleArchive
{
public:
    jSimpleArchiveDirectory();
    explicit jSimpleArchiveDirectory (const juce::String& folderPath);
    ~jSimpleArchiveDirectory() override;

    bool isDirectory() const override { return true; }
    juce::String getPath() const override;
    void findEntries (const juce::String& wildcard, juce::StringArray& results, bool recursive) const override;
    void open (const juce::String& folderPath) override;
    bool isValid() const override;
    std::unique_ptr<juce::InputStream> createInputStream (const juce::String& name) const override;
    // Only a regular file below the folder, also where links lead: a name
    // that leads out of the folder (or to a device or a pipe, which would
    // hang the reader) is none of its entries.
    std::unique_ptr<juce::InputStream> createOwnInputStream (const juce::String& name) const override;
    bool exists (const juce::String& name) const override;

private:
    juce::File resolve (const juce::String& name) const;

    juce::String folderPath;
    juce::File folder;
};

namespace qv
{
// The relative path below base, each component matched exactly first and
// otherwise ignoring case against what exists. Components that do not exist
// keep the given spelling. '\' and '/' both separate; the result is an
// invalid File when the path is absolute or holds a ".." component.
juce::File resolveChildIgnoringCase (const juce::File& base, const juce::String& relativePath);

// An absolute path as it stands, a relative one below the working folder,
// nothing for the empty text.
juce::File fileForPath (const juce::String& path);

// Why extractAll refuses an entry that would take what it writes past twice
// the archive's size.
extern const char* const kPastExtractionBudget;

// The "Failed to open" notice is shown once per process; tests reset it.
void resetArchiveFailureNoticeForTesting();
}
