#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include "circuits/framework/boundedxml.h"
#include "presets/imagebounds.h"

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

namespace qv
{
// The most an archive entry of each kind may hold. A stranger's archive can
// state (and, sparse, hold) two gigabytes in any entry: each is measured
// against the bound of what it is before it is read.
//
// Documents (descriptions, circuit networks, panels, texts, drawings and C
// programs, whose worker takes a program's text in one message of the same
// size): the bound of an XML document.
constexpr juce::int64 kMaxDocumentEntryBytes = (juce::int64) kMaxXmlBytes;
// Presets and the value trees of banks and modules: the factory bank's
// largest preset takes 18 KB, and a module preset carries images of at most
// 10 MB.
constexpr juce::int64 kMaxPresetEntryBytes = (juce::int64) 64 << 20;
// Pictures: what the largest image the decoder accepts (imagebounds.h) takes
// stored uncompressed, and a megabyte of its file's own.
constexpr juce::int64 kMaxPictureEntryBytes = kMaxImagePixels * 4 + ((juce::int64) 1 << 20);
// Anything else, and the most any entry may hold: the bound of an audio file
// (an impulse response, a recording).
constexpr juce::int64 kMaxEntryBytes = (juce::int64) 256 << 20;
} // namespace qv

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
    // A stream over the whole entry (read from the file as it is read, never
    // copied whole first), the fallback's answer, or null. An entry this
    // archive refuses (see openEntry) gives null and is not asked of the
    // fallback.
    virtual std::unique_ptr<juce::InputStream> createInputStream (const juce::String& name) const;
    // The same, telling why an entry is refused: for a folder, a name that
    // leads through a link out of the folder, or to a FIFO, a device or
    // anything else but a regular file; for a packed archive, a file that is
    // no longer a regular file. refusal then reads "<name>: <why>"; it is
    // empty when the chain lacks the entry.
    std::unique_ptr<juce::InputStream> openEntry (const juce::String& name, juce::String& refusal) const;
    // The same from this archive alone, never its fallback: what a file in
    // it names (a picture an SVG draws, a C program's include) is read from
    // the same archive only, and from a folder only as a regular file through
    // no link that leads out of it.
    std::unique_ptr<juce::InputStream> createOwnInputStream (const juce::String& name) const;
    // The same, telling why an entry it has is refused ("it is a link that
    // leads out of its folder"); why stays empty when it has no such entry.
    virtual std::unique_ptr<juce::InputStream> openOwnConfined (const juce::String& name, juce::String& why) const;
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
    // writes past twice the archive's size (only entries sharing bytes can),
    // and one whose name an earlier entry has, ignoring case (readers find
    // only the first). reasons, when given, gets why for each refused entry.
    // Existing folders are reused ignoring case; each file is replaced whole,
    // and all of them are made durable together before any replaces what was
    // there. An archive of more than qv::kMaxExtractedEntries entries writes
    // nothing, problem (when given) saying why. Returns the number of files
    // written.
    int extractAll (const juce::String& destination, const juce::String& newTopFolder,
                    const juce::String& onlyTopFolder, juce::StringArray* refused = nullptr,
                    juce::StringArray* reasons = nullptr, juce::String* problem = nullptr) const;

    //==========================================================================
    // Typed readers; each falls back along the chain when the entry is absent.
    // An entry is measured against the bound of what it is before a byte of
    // it is read: the size its record states and the bytes it turns out to
    // hold. One beyond its bound, or refused as openEntry refuses, is read as
    // absent and named in an alert ("Error loading <archive>: <name>: it is
    // larger than 16 MB").

    enum class EntryRead
    {
        read,
        absent,
        refused
    };
    // The whole entry into block (replacing what it held) when it holds at
    // most maxBytes; refusal says why not ("<name>: <why>"), and no alert is
    // shown. The one reader to use for a file whose bound the caller knows.
    EntryRead readEntryWithin (const juce::String& name, juce::int64 maxBytes, juce::MemoryBlock& block,
                               juce::String& refusal) const;
    // The same for this archive's own entry: the fallback is not asked (a
    // module's C program reads its module's files, nothing the chain holds).
    EntryRead readOwnEntryWithin (const juce::String& name, juce::int64 maxBytes, juce::MemoryBlock& block,
                                  juce::String& refusal) const;

    // Appends the whole entry to block; false when the chain lacks it or it is
    // refused.
    bool readEntry (const juce::String& name, juce::MemoryBlock& block,
                    juce::int64 maxBytes = qv::kMaxEntryBytes) const;
    // Documents: at most qv::kMaxDocumentEntryBytes.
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

    // Tells the player about an entry refused by readEntryWithin or
    // openEntry: "Error loading <archive>: <refusal>".
    void reportRefusal (const juce::String& refusal) const;

protected:
    // This archive's own entry, the fallback not asked: null with why empty
    // when it holds none of that name, with why set when it refuses it.
    // statedSize is the size its record states (a folder's file: its size).
    virtual std::unique_ptr<juce::InputStream> openOwnEntry (const juce::String& name, juce::String& why,
                                                             juce::int64& statedSize) const;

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
    // readEntryWithin for the name as given ('\\' kept), of the chain or of
    // this archive alone.
    EntryRead readAsNamed (const juce::String& name, juce::int64 maxBytes, juce::MemoryBlock& block,
                           juce::String& refusal, bool ownOnly = false) const;
    // The entry as the first archive of the chain that holds (or refuses)
    // it answers.
    std::unique_ptr<juce::InputStream> openInChain (const juce::String& name, juce::String& refusal,
                                                    juce::int64& statedSize) const;

    JUCE_DECLARE_NON_COPYABLE (jSimpleArchive)
};

// A plain folder standing in for an archive: its entries are the files below
// it, found ignoring case on case-sensitive file systems too. Only regular
// files are entries: a FIFO, a device or a socket of an entry's name is
// refused, never opened for reading.
class jSimpleArchiveDirectory : public jSimpleArchive
{
public:
    jSimpleArchiveDirectory();
    explicit jSimpleArchiveDirectory (const juce::String& folderPath);
    ~jSimpleArchiveDirectory() override;

    // From now on an entry is read only when no link on its way leads out of
    // the folder (or, for a folder of the player's data folder, anywhere but
    // into the installation it shows): a module's folder comes from
    // strangers. A folder below the shared data folder's modules folder is
    // held so from its opening.
    void confineLinks() { linksConfined = true; }
    bool areLinksConfined() const { return linksConfined; }

    bool isDirectory() const override { return true; }
    juce::String getPath() const override;
    void findEntries (const juce::String& wildcard, juce::StringArray& results, bool recursive) const override;
    void open (const juce::String& folderPath) override;
    bool isValid() const override;
    std::unique_ptr<juce::InputStream> openOwnConfined (const juce::String& name, juce::String& why) const override;
    bool exists (const juce::String& name) const override;

protected:
    // A regular file below the folder, reached through no link that leads
    // out of it (qv::openRegularFileInside).
    std::unique_ptr<juce::InputStream> openOwnEntry (const juce::String& name, juce::String& why,
                                                     juce::int64& statedSize) const override;

private:
    juce::File resolve (const juce::String& name) const;

    juce::String folderPath;
    juce::File folder;
    bool linksConfined = false;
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

// The most entries an archive that is extracted may hold: an exported bank
// takes about five for each preset (the factory bank 186 for its 61), so
// this is a bank of some four thousand presets. Each entry costs a file.
constexpr int kMaxExtractedEntries = 20000;
// Why extractAll writes nothing of an archive of count entries.
juce::String tooManyEntriesToExtract (int count);

// The "Failed to open" notice is shown once per process; tests reset it.
void resetArchiveFailureNoticeForTesting();
}
