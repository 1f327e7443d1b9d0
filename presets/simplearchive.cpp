#include "presets/simplearchive.h"

#include "presets/archivepathpolicy.h"
#include "presets/hostservices.h"
#include "presets/namecompare.h"
#include "presets/regularfile.h"
#include "presets/sharedfolder.h"

#include "circuits/framework/showalert.h"

#include <atomic>
#include <map>
#include <set>
#include <unordered_map>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<bool> failureNoticeShown { false };

constexpr int recordSizeFor (int version) { return version == 3 ? 264 : 72; }
constexpr int nameFieldFor (int version) { return version == 3 ? 252 : 60; }
constexpr int headerSizeFor (int version) { return version == 1 ? 0 : (version == 2 ? 148 : 156); }

inline int32_t readLE32 (const uint8_t* p)
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

// Names are meant to be UTF-8, but a damaged directory may hold anything:
// malformed bytes become U+FFFD instead of reaching JUCE's decoder.
juce::String decodeName (const uint8_t* bytes, int fieldSize)
{
    int len = 0;
    while (len < fieldSize && bytes[len] != 0)
        ++len;

    if (juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (bytes), len))
        return juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), len);

    juce::String out;
    for (int i = 0; i < len;)
    {
        const uint8_t b = bytes[i];
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        juce::juce_wchar c = extra == 0 ? b : extra == 1 ? (b & 0x1f) : extra == 2 ? (b & 0x0f) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < len;
        for (int k = 1; ok && k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                ok = false;
            else
                c = (c << 6) | (bytes[i + k] & 0x3f);
        }
        if (ok && (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)))
            ok = false;

        if (ok)
        {
            out += juce::String::charToString (c);
            i += extra + 1;
        }
        else
        {
            out += juce::String::charToString ((juce::juce_wchar) 0xfffd);
            ++i;
        }
    }
    return out;
}

juce::String fileNameOf (const juce::String& path)
{
    const int slash = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (slash + 1);
}

// The names in the folders below one destination, listed once per folder
// and kept up to date with what the extraction plans to write, so that
// finding each entry's place ignoring case costs the same for the last entry
// as for the first, and asks the file system nothing it answered before.
class FolderIndex
{
public:
    // The child of folder spelt exactly as name when there is one, else the
    // one spelt like it ignoring case (the first in sorted order, as
    // resolveChildIgnoringCase finds it); empty when there is none.
    juce::String find (const juce::String& folder, const juce::String& name)
    {
        auto& l = listed (folder);
        if (l.exact.count (name) != 0)
            return name;
        const auto it = l.folded.find (qv::foldedName (name));
        return it != l.folded.end() ? it->second : juce::String();
    }

    // A name planned in folder (which need not exist yet) from now on.
    void add (const juce::String& folder, const juce::String& name)
    {
        auto& l = listed (folder);
        l.exact.insert (name);
        l.folded.emplace (qv::foldedName (name), name);
    }

    // Whether the path is a folder: on disk when first asked, or planned.
    bool isFolder (const juce::String& path)
    {
        auto [it, fresh] = kinds.try_emplace (path, false);
        if (fresh)
            it->second = juce::File (path).isDirectory();
        return it->second;
    }
    void addFolder (const juce::String& path) { kinds[path] = true; }

private:
    struct Listing
    {
        std::map<juce::String, juce::String> folded;
        std::set<juce::String> exact;
    };

    Listing& listed (const juce::String& folder)
    {
        auto [it, fresh] = folders.try_emplace (folder);
        if (fresh)
        {
            auto children = juce::File (folder).findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                                juce::File::FollowSymlinks::yes);
            children.sort();
            for (const auto& child : children)
            {
                it->second.exact.insert (child.getFileName());
                it->second.folded.emplace (qv::foldedName (child.getFileName()), child.getFileName());
            }
        }
        return it->second;
    }

    std::unordered_map<juce::String, Listing> folders;
    std::unordered_map<juce::String, bool> kinds;
};

bool hasDotDotComponent (const juce::String& relativePath)
{
    juce::StringArray parts;
    parts.addTokens (relativePath.replaceCharacter ('\\', '/'), "/", "");
    return parts.contains ("..");
}

bool containsName (const juce::StringArray& list, const juce::String& name)
{
    for (const auto& s : list)
        if (qv::namesEqualIgnoringCase (s, name))
            return true;
    return false;
}

bool isAbsoluteName (const juce::String& name)
{
    if (name.startsWithChar ('/') || name.startsWithChar ('\\'))
        return true;
    return name.length() >= 2 && juce::CharacterFunctions::isLetter (name[0]) && name[1] == ':';
}

}

//==============================================================================
namespace qv
{
juce::File resolveChildIgnoringCase (const juce::File& base, const juce::String& relativePath)
{
    if (base == juce::File() || isAbsoluteName (relativePath) || hasDotDotComponent (relativePath))
        return {};

    juce::StringArray parts;
    parts.addTokens (relativePath.replaceCharacter ('\\', '/'), "/", "");
    parts.removeEmptyStrings();
    parts.removeString (".");

    // Paths are joined as text: File::getChildFile would take a component
    // such as "~x" for a home folder.
    juce::String path = base.getFullPathName();
    for (const auto& part : parts)
    {
        const juce::File here (path);
        auto next = path + "/" + part;
        if (! juce::File (next).exists() && here.isDirectory())
        {
            // Sorted so that two spellings of one name resolve the same way
            // every time.
            auto children = here.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                 juce::File::FollowSymlinks::yes);
            children.sort();
            for (const auto& child : children)
            {
                if (qv::namesEqualIgnoringCase (child.getFileName(), part))
                {
                    next = path + "/" + child.getFileName();
                    break;
                }
            }
        }
        path = next;
    }
    return juce::File (path);
}

juce::File fileForPath (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    if (juce::File::isAbsolutePath (path))
        return juce::File (path);
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void resetArchiveFailureNoticeForTesting()
{
    failureNoticeShown = false;
}
}

//==============================================================================
jSimpleArchive::jSimpleArchive() = default;

jSimpleArchive::jSimpleArchive (const juce::String& p)
{
    open (p);
}

jSimpleArchive::~jSimpleArchive()
{
    if (ownsFallback)
        delete fallback;
}

juce::String jSimpleArchive::getPath() const
{
    return path;
}

void jSimpleArchive::open (const juce::String& p)
{
    if (path.isNotEmpty())
        return;

    if (! qv::approveArchivePath (p))
        return;

    path = p;
    file = qv::fileForPath (p);

    // A FIFO in the archive's place would keep the open waiting for good and
    // a device would never end: only a regular file is read. One that is
    // missing or cannot be read fails quietly, as it always did.
    juce::String why;
    auto in = file == juce::File() || file.isDirectory() ? nullptr : qv::openRegularFile (file, why);
    if (in == nullptr)
    {
        failed = true;
        if (why.isNotEmpty() && ! why.startsWith (qv::cannotBeOpened))
            reportFailure();
        return;
    }

    if (! readDirectory (*in))
        failed = true;
}

void jSimpleArchive::reportFailure() const
{
    if (! path.endsWithIgnoreCase (".sa"))
        return;
    if (failureNoticeShown.exchange (true))
        return;
    showAlert ("Failed to open " + fileNameOf (path)
               + "\n\nThe program may not function properly until these files are restored.");
}

bool jSimpleArchive::readDirectory (juce::InputStream& file)
{
    const juce::int64 total = file.getTotalLength();

    uint8_t head[8] = {};
    const bool haveHead = file.read (head, 8) == 8;
    const int32_t v = haveHead ? readLE32 (head) : 0;
    const int32_t n = haveHead ? readLE32 (head + 4) : 0;

    if (! haveHead || v < 1 || v > 4)
    {
        failed = true;
        reportFailure();
        return false;
    }

    const int headerSize = headerSizeFor (v);
    const int r = recordSizeFor (v);
    const juce::int64 directoryStart = 8 + headerSize;

    // The count comes from the file: a directory that reaches past the end
    // is damaged, and is refused before anything is allocated for it.
    if (n > 0 && (total < 0 || directoryStart + (juce::int64) n * r > total))
    {
        failed = true;
        reportFailure();
        return false;
    }

    version = v;
    count = n;

    if (n <= 0)
        return true;

    if (! file.setPosition (directoryStart))
    {
        failed = true;
        reportFailure();
        return false;
    }

    juce::HeapBlock<uint8_t> records ((size_t) n * (size_t) r, true);
    file.read (records.get(), (int) juce::jmin ((juce::int64) n * r, (juce::int64) std::numeric_limits<int>::max()));

    entries.reserve ((size_t) n);
    const int nameField = nameFieldFor (v);
    for (int i = 0; i < n; ++i)
    {
        const uint8_t* rec = records.get() + (size_t) i * (size_t) r;
        archiveEntry e;
        e.name = decodeName (rec, nameField);
        e.size = readLE32 (rec + nameField + 4);
        e.offset = readLE32 (rec + nameField + 8);
        entries.push_back (std::move (e));
    }
    return true;
}

bool jSimpleArchive::isValid() const
{
    return ! failed && ! entries.empty();
}

const archiveEntry* jSimpleArchive::findEntry (const juce::String& name) const
{
    for (const auto& e : entries)
        if (qv::namesEqualIgnoringCase (e.name, name))
            return &e;
    return nullptr;
}

std::unique_ptr<juce::InputStream> jSimpleArchive::openOwnEntry (const juce::String& name, juce::String& why,
                                                                 juce::int64& statedSize) const
{
    why.clear();
    statedSize = 0;
    const auto* e = findEntry (name);
    if (e == nullptr)
        return nullptr;

    std::unique_ptr<qv::RegularFileStream> in;
    if (file != juce::File())
        in = qv::openRegularFile (file, why);
    if (in == nullptr)
    {
        why = why.isNotEmpty() ? "its archive " + why.fromFirstOccurrenceOf ("it ", false, false)
                               : juce::String ("its archive can no longer be read");
        return nullptr;
    }
    // Offsets and sizes come from the file: only the bytes that exist are
    // read, and only as they are asked for.
    statedSize = juce::jmax (0, e->size);
    in->setWindow (e->offset, e->offset >= 0 && e->size > 0 ? (juce::int64) e->size : 0);
    return in;
}

std::unique_ptr<juce::InputStream> jSimpleArchive::openInChain (const juce::String& name, juce::String& refusal,
                                                                juce::int64& statedSize) const
{
    refusal.clear();
    statedSize = 0;
    for (const auto* a = this; a != nullptr; a = a->fallback)
    {
        juce::String why;
        if (auto s = a->openOwnEntry (name, why, statedSize))
            return s;
        // An entry this archive has but refuses is not taken from another.
        if (why.isNotEmpty())
        {
            refusal = name + ": " + why;
            return nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<juce::InputStream> jSimpleArchive::openEntry (const juce::String& name, juce::String& refusal) const
{
    juce::int64 stated = 0;
    return openInChain (name, refusal, stated);
}

std::unique_ptr<juce::InputStream> jSimpleArchive::createOwnInputStream (const juce::String& name) const
{
    juce::String why;
    return openOwnConfined (name, why);
}

std::unique_ptr<juce::InputStream> jSimpleArchive::openOwnConfined (const juce::String& name, juce::String& why) const
{
    juce::int64 stated = 0;
    return openOwnEntry (name.replaceCharacter ('\\', '/'), why, stated);
}

std::unique_ptr<juce::InputStream> jSimpleArchive::createInputStream (const juce::String& name) const
{
    juce::String refusal;
    return openEntry (name, refusal);
}

jSimpleArchive::EntryRead jSimpleArchive::readEntryWithin (const juce::String& name, juce::int64 maxBytes,
                                                           juce::MemoryBlock& block, juce::String& refusal) const
{
    return readAsNamed (name.replaceCharacter ('\\', '/'), maxBytes, block, refusal);
}

jSimpleArchive::EntryRead jSimpleArchive::readOwnEntryWithin (const juce::String& name, juce::int64 maxBytes,
                                                              juce::MemoryBlock& block, juce::String& refusal) const
{
    return readAsNamed (name.replaceCharacter ('\\', '/'), maxBytes, block, refusal, true);
}

jSimpleArchive::EntryRead jSimpleArchive::readAsNamed (const juce::String& name, juce::int64 maxBytes,
                                                       juce::MemoryBlock& block, juce::String& refusal,
                                                       bool ownOnly) const
{
    block.reset();
    refusal.clear();
    juce::int64 stated = 0;
    std::unique_ptr<juce::InputStream> in;
    if (ownOnly)
    {
        juce::String why;
        in = openOwnEntry (name, why, stated);
        if (why.isNotEmpty())
            refusal = name + ": " + why;
    }
    else
    {
        in = openInChain (name, refusal, stated);
    }
    if (in == nullptr)
        return refusal.isEmpty() ? EntryRead::absent : EntryRead::refused;

    // What the record states counts as much as what the file holds.
    juce::String why;
    if (stated > maxBytes)
        why = qv::largerThan (maxBytes);
    else
        qv::readWithin (*in, maxBytes, block, why);
    if (why.isNotEmpty())
    {
        block.reset();
        refusal = name + ": " + why;
        return EntryRead::refused;
    }
    return EntryRead::read;
}

void jSimpleArchive::reportRefusal (const juce::String& refusal) const
{
    showAlert ("Error loading " + qv::shownOnOneLine (fileNameOf (getPath())) + ": " + qv::shownOnOneLine (refusal));
}

std::unique_ptr<juce::InputStream> jSimpleArchive::createInputStreamForFirst (const juce::StringArray& names) const
{
    for (const auto& n : names)
        if (auto s = createInputStream (n))
            return s;
    return nullptr;
}

bool jSimpleArchive::exists (const juce::String& name) const
{
    const auto n = name.replaceCharacter ('\\', '/');
    if (findEntry (n) != nullptr)
        return true;
    return fallback != nullptr && fallback->exists (n);
}

void jSimpleArchive::findEntries (const juce::String& wildcard, juce::StringArray& results, bool recursive) const
{
    for (const auto& e : entries)
        if (qv::nameMatchesWildcard (e.name, wildcard) && ! containsName (results, e.name))
            results.add (e.name);

    if (fallback != nullptr)
        fallback->findEntries (wildcard, results, recursive);
}

void jSimpleArchive::getTopLevelFolders (juce::StringArray& list) const
{
    list.clear();
    for (const auto& e : entries)
    {
        const int slash = e.name.indexOfChar ('/');
        if (slash < 0)
            continue;
        const auto top = e.name.substring (0, slash);
        if (! list.contains (top, false))
            list.add (top);
    }
}

void jSimpleArchive::setFallback (jSimpleArchive* archive, bool owned)
{
    if (fallback != nullptr || archive == nullptr)
        return;

    // A link back into the chain would make every lookup loop forever.
    for (auto* a = archive; a != nullptr; a = a->fallback)
    {
        if (a == this)
        {
            jassertfalse;
            return;
        }
    }

    fallback = archive;
    ownsFallback = owned;
}

void jSimpleArchive::appendFallback (jSimpleArchive* archive, bool owned)
{
    auto* last = this;
    while (last->fallback != nullptr)
        last = last->fallback;

    for (auto* a = archive; a != nullptr; a = a->fallback)
    {
        if (a == this)
        {
            jassertfalse;
            return;
        }
    }

    last->setFallback (archive, owned);
}

double jSimpleArchive::getScale() const
{
    if (scale != 1.0)
        return scale;
    return fallback != nullptr ? fallback->getScale() : 1.0;
}

const char* const qv::kPastExtractionBudget =
    "its bytes are those of other entries, and writing it would take the extraction past twice the archive's size";

juce::String qv::tooManyEntriesToExtract (int count)
{
    return "it holds " + juce::String (count) + " entries, and an archive is extracted only when it holds at most "
           + juce::String (kMaxExtractedEntries) + " (a bank of some four thousand presets; the factory bank holds 186)";
}

namespace
{
// Writes the bytes of the stream's window to a new file, in steps of one
// buffer; false (and the file removed) when any of it did not arrive.
bool writeNewFile (const juce::File& target, juce::InputStream* in, const juce::MemoryBlock* bytes,
                   std::vector<char>& buffer)
{
    const auto path = target.getFullPathName().toStdString();
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    auto put = [fd] (const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    };
    bool ok = true;
    if (bytes != nullptr)
        ok = put (static_cast<const char*> (bytes->getData()), bytes->getSize());
    else if (in != nullptr)
    {
        for (;;)
        {
            const int n = in->read (buffer.data(), (int) buffer.size());
            if (n <= 0)
                break;
            if (! (ok = put (buffer.data(), (size_t) n)))
                break;
        }
        ok = ok && in->isExhausted();
    }
    ok = ::close (fd) == 0 && ok;
    if (! ok)
        ::unlink (path.c_str());
    return ok;
}
} // namespace

int jSimpleArchive::extractAll (const juce::String& destination, const juce::String& newTopFolder,
                                const juce::String& onlyTopFolder, juce::StringArray* refused,
                                juce::StringArray* reasons, juce::String* problem) const
{
    if (problem != nullptr)
        problem->clear();
    auto dest = destination.replaceCharacter ('\\', '/');
    if (! dest.endsWithChar ('/'))
        dest << '/';

    if (! juce::File::isAbsolutePath (dest))
        return 0;

    // Each entry costs a file, however small: an archive of a hundred
    // thousand one-byte entries is no bank anyone made.
    if ((int) entries.size() > qv::kMaxExtractedEntries)
    {
        if (problem != nullptr)
            *problem = qv::tooManyEntriesToExtract ((int) entries.size());
        return 0;
    }

    const juce::File destFolder (dest);
    int written = 0;

    const juce::String outside ("it would land outside the target folder or the top folder");
    auto refuse = [refused, reasons] (const juce::String& name, const juce::String& why)
    {
        if (refused != nullptr)
            refused->add (name);
        if (reasons != nullptr)
            reasons->add (why);
    };

    // The archive is opened once for all its entries, and each place below
    // the destination is found through folders listed once: an archive of
    // many entries extracts in time linear in their number.
    std::unique_ptr<qv::RegularFileStream> in;
    if (file != juce::File())
    {
        juce::String why;
        in = qv::openRegularFile (file, why);
    }
    FolderIndex index;
    const juce::int64 writeBudget = in != nullptr ? 2 * in->getFileSize() : 0;
    juce::int64 bytesWritten = 0;

    // Components that do not exist yet: once planned they are in their
    // folders' listings, so a later entry spelt otherwise lands beside them.
    struct NewPart
    {
        juce::String folder, name;
    };
    auto resolve = [&] (const juce::String& relativePath, std::vector<NewPart>& created) {
        juce::StringArray parts;
        parts.addTokens (relativePath, "/", "");
        parts.removeEmptyStrings();
        parts.removeString (".");
        juce::String path = destFolder.getFullPathName();
        for (const auto& part : parts)
        {
            const auto found = index.isFolder (path) ? index.find (path, part) : juce::String();
            if (found.isEmpty())
                created.push_back ({ path, part });
            path += "/" + (found.isNotEmpty() ? found : part);
        }
        return path;
    };

    // Of two entries with one name, readers find only the first: a later
    // one is refused, naming the first.
    std::unordered_map<juce::String, juce::String> firstOfName;

    // Every file is written under a hidden name beside its place first, the
    // whole of them made durable with one sync, and only then moved over its
    // place: a reader (or a crash) never finds a file half written or an old
    // one lost for an empty one, and no file waits for a sync of its own.
    struct Staged
    {
        juce::File temp, place;
    };
    std::vector<Staged> staged;
    // Named as the preset store names what it stages, so that what a crash
    // leaves is never taken for a bank or a preset.
    const auto stagedPrefix = ".qvstage-" + juce::Uuid().toDashedString().substring (0, 8) + "-";
    std::set<juce::String> madeFolders, plannedFiles;
    std::vector<char> buffer (1 << 16);
    auto removeStaged = [&staged] {
        for (const auto& s : staged)
            ::unlink (s.temp.getFullPathName().toRawUTF8());
    };

    for (const auto& e : entries)
    {
        const auto key = qv::foldedName (e.name);
        if (const auto seen = firstOfName.find (key); seen != firstOfName.end())
        {
            refuse (e.name, "an earlier entry has the same name, ignoring case (" + qv::shownOnOneLine (seen->second)
                                + "), and readers find only that one");
            continue;
        }
        firstOfName.emplace (key, e.name);

        // A name that is not a plain relative path below the destination
        // could write anywhere the user can: it is refused, not repaired.
        auto target = e.name.replaceCharacter ('\\', '/');
        if (target.isEmpty() || target.endsWithChar ('/') || isAbsoluteName (target) || hasDotDotComponent (target))
        {
            refuse (e.name, outside);
            continue;
        }

        const int slash = target.indexOfChar ('/');
        const auto first = slash >= 0 ? target.substring (0, slash) : juce::String();
        if (onlyTopFolder.isNotEmpty() && (slash < 0 || ! qv::namesEqualIgnoringCase (first, onlyTopFolder)))
        {
            refuse (e.name, outside);
            continue;
        }

        // The entry's bytes as the file holds them, measured before any is
        // read; without the file, the fallback's (as readers find them).
        juce::MemoryBlock fallbackBytes;
        juce::int64 size = 0;
        if (in != nullptr)
        {
            in->setWindow (e.offset, e.offset >= 0 && e.size > 0 ? (juce::int64) e.size : 0);
            size = in->getTotalLength();
        }
        else if (fallback == nullptr || ! fallback->readEntry (target, fallbackBytes))
            continue;
        else
            size = (juce::int64) fallbackBytes.getSize();

        // Entries of distinct bytes add up to no more than the archive holds;
        // only entries that share bytes can write more (a hundred pointing at
        // the same 10 MB wrote a gigabyte).
        if (in != nullptr && size > writeBudget - bytesWritten)
        {
            refuse (e.name, qv::kPastExtractionBudget);
            continue;
        }

        if (newTopFolder.isNotEmpty() && slash >= 0)
            target = newTopFolder + "/" + target.substring (slash + 1);

        std::vector<NewPart> created;
        const auto placePath = resolve (target, created);
        // A place no listing holds is no folder: only one found is asked.
        const bool placeIsNew = ! created.empty() && created.back().folder + "/" + created.back().name == placePath;
        if (! placePath.startsWith (destFolder.getFullPathName() + "/") || (! placeIsNew && index.isFolder (placePath)))
        {
            refuse (e.name, outside);
            continue;
        }
        const juce::File place (placePath);

        // A folder where an earlier entry puts a file: the first one wins.
        const auto parent = place.getParentDirectory();
        bool underAFile = false;
        for (auto f = parent; f != destFolder && f.getFullPathName().length() > destFolder.getFullPathName().length();
             f = f.getParentDirectory())
            underAFile = underAFile || plannedFiles.count (f.getFullPathName()) != 0;
        if (underAFile)
            continue;
        if (madeFolders.count (parent.getFullPathName()) == 0)
        {
            if (parent.createDirectory().failed())
                continue;
            madeFolders.insert (parent.getFullPathName());
        }
        const auto temp = parent.getChildFile (stagedPrefix + juce::String ((int) staged.size()));
        if (! writeNewFile (temp, in.get(), in != nullptr ? nullptr : &fallbackBytes, buffer))
            continue;

        for (size_t k = 0; k < created.size(); ++k)
        {
            index.add (created[k].folder, created[k].name);
            if (k + 1 < created.size())
                index.addFolder (created[k].folder + "/" + created[k].name);
        }
        bytesWritten += size;
        plannedFiles.insert (placePath);
        staged.push_back ({ temp, place });
    }

    if (staged.empty())
        return written;

    // One sync for every file: syncfs makes all of the destination's file
    // system durable at once, where a sync per file waited for a commit each.
    {
        const int fd = ::open (destFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool durable = fd >= 0 && ::syncfs (fd) == 0;
        if (fd >= 0)
            ::close (fd);
        if (! durable)
        {
            removeStaged();
            return 0;
        }
    }

    for (const auto& s : staged)
    {
        if (::rename (s.temp.getFullPathName().toRawUTF8(), s.place.getFullPathName().toRawUTF8()) == 0)
            ++written;
        else
            ::unlink (s.temp.getFullPathName().toRawUTF8());
    }
    return written;
}

//==============================================================================
jSimpleArchiveDirectory::jSimpleArchiveDirectory() = default;

jSimpleArchiveDirectory::jSimpleArchiveDirectory (const juce::String& p)
{
    open (p);
}

jSimpleArchiveDirectory::~jSimpleArchiveDirectory() = default;

juce::String jSimpleArchiveDirectory::getPath() const
{
    return folderPath;
}

void jSimpleArchiveDirectory::open (const juce::String& p)
{
    if (folderPath.isNotEmpty())
        return;
    folderPath = p;
    folder = qv::fileForPath (p);
    if (sharedFolderPath.isNotEmpty() && juce::File::isAbsolutePath (sharedFolderPath) && folder != juce::File())
    {
        const auto modules = qv::canonicalPath (juce::File (sharedFolderPath).getChildFile ("modules"));
        const auto here = qv::canonicalPath (folder);
        if (modules != juce::File() && here != juce::File() && here.isAChildOf (modules))
            linksConfined = true;
    }
}

bool jSimpleArchiveDirectory::isValid() const
{
    return folder != juce::File() && folder.isDirectory();
}

juce::File jSimpleArchiveDirectory::resolve (const juce::String& name) const
{
    if (folder == juce::File())
        return {};

    int start = 0;
    while (start < name.length() && (name[start] == '/' || name[start] == '\\'))
        ++start;
    const auto relative = name.substring (start);
    if (relative.isEmpty())
        return {};

    // A folder stands in for an archive, which has no entries above its root.
    return qv::resolveChildIgnoringCase (folder, relative);
}

std::unique_ptr<juce::InputStream> jSimpleArchiveDirectory::openOwnEntry (const juce::String& name, juce::String& why,
                                                                          juce::int64& statedSize) const
{
    why.clear();
    statedSize = 0;
    const auto place = resolve (name);
    if (place == juce::File())
        return nullptr;
    auto in = linksConfined ? qv::openRegularFileInside (folder, place, why) : qv::openRegularFile (place, why);
    if (in != nullptr)
        statedSize = in->getTotalLength();
    return in;
}

std::unique_ptr<juce::InputStream> jSimpleArchiveDirectory::openOwnConfined (const juce::String& name,
                                                                             juce::String& why) const
{
    why.clear();
    const auto place = resolve (name.replaceCharacter ('\\', '/'));
    if (place == juce::File())
        return nullptr;
    return qv::openRegularFileInside (folder, place, why);
}

bool jSimpleArchiveDirectory::exists (const juce::String& name) const
{
    juce::String why;
    juce::int64 stated = 0;
    if (openOwnEntry (name, why, stated) != nullptr)
        return true;
    return why.isEmpty() && fallback != nullptr && fallback->exists (name);
}

void jSimpleArchiveDirectory::findEntries (const juce::String& wildcard, juce::StringArray& results, bool recursive) const
{
    if (isValid())
    {
        juce::StringArray found;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*",
                                                                juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::noCycles))
        {
            const auto& f = entry.getFile();
            if (qv::nameMatchesWildcard (f.getFileName(), wildcard))
                found.add (f.getRelativePathFrom (folder));
        }
        found.sort (true);
        for (const auto& name : found)
            if (! containsName (results, name))
                results.add (name);
    }

    if (fallback != nullptr)
        fallback->findEntries (wildcard, results, recursive);
}
