#include "presets/simplearchive.h"

#include "presets/archivepathpolicy.h"
#include "presets/hostservices.h"
#include "presets/namecompare.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <unordered_map>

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

// A memory stream that owns its block, so an entry is copied once.
class OwningMemoryStream : public juce::InputStream
{
public:
    explicit OwningMemoryStream (juce::MemoryBlock&& b) : block (std::move (b)), inner (block, false) {}

    juce::int64 getTotalLength() override { return inner.getTotalLength(); }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int numBytes) override { return inner.read (dest, numBytes); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 pos) override { return inner.setPosition (pos); }

private:
    juce::MemoryBlock block;
    juce::MemoryInputStream inner;
};

// Offsets and sizes come from the file: only the bytes that exist are read,
// so a damaged record never makes a large allocation.
void readEntryBytes (juce::FileInputStream& in, const archiveEntry& e, juce::MemoryBlock& block)
{
    block.reset();
    const juce::int64 length = in.getTotalLength();
    if (e.offset >= 0 && e.size > 0 && e.offset < length)
    {
        const auto available = (size_t) juce::jmin ((juce::int64) e.size, length - e.offset);
        if (in.setPosition (e.offset))
        {
            block.setSize (available);
            const int got = in.read (block.getData(), (int) available);
            block.setSize ((size_t) juce::jmax (0, got));
        }
    }
}

// The names in the folders below one destination, listed once per folder
// and kept up to date as files are written, so that finding each entry's
// place ignoring case costs the same for the last entry as for the first.
class FolderIndex
{
public:
    // The name of the child of folder spelt like name ignoring case, the
    // first in sorted order as resolveChildIgnoringCase finds it; empty
    // when there is none.
    juce::String find (const juce::String& folder, const juce::String& name)
    {
        auto& children = listed (folder);
        const auto it = children.find (qv::foldedName (name));
        return it != children.end() ? it->second : juce::String();
    }

    void add (const juce::String& folder, const juce::String& name)
    {
        const auto it = folders.find (folder);
        if (it != folders.end())
            it->second.emplace (qv::foldedName (name), name);
    }

private:
    std::map<juce::String, juce::String>& listed (const juce::String& folder)
    {
        auto [it, fresh] = folders.try_emplace (folder);
        if (fresh)
        {
            auto children = juce::File (folder).findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                                juce::File::FollowSymlinks::yes);
            children.sort();
            for (const auto& child : children)
                it->second.emplace (qv::foldedName (child.getFileName()), child.getFileName());
        }
        return it->second;
    }

    std::unordered_map<juce::String, std::map<juce::String, juce::String>> folders;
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

// A regular file, also where a link leads (juce::File::existsAsFile holds for
// pipes and devices too).
bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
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

    juce::FileInputStream in { file };
    if (file == juce::File() || file.isDirectory() || ! in.openedOk())
    {
        failed = true;
        return;
    }

    if (! readDirectory (in))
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

std::unique_ptr<juce::InputStream> jSimpleArchive::createInputStream (const juce::String& name) const
{
    if (findEntry (name) == nullptr)
        return fallback != nullptr ? fallback->createInputStream (name) : nullptr;
    return createOwnInputStream (name);
}

std::unique_ptr<juce::InputStream> jSimpleArchive::createOwnInputStream (const juce::String& name) const
{
    const auto* e = findEntry (name);
    if (e == nullptr || file == juce::File())
        return nullptr;
    juce::FileInputStream in { file };
    if (! in.openedOk())
        return nullptr;

    juce::MemoryBlock block;
    readEntryBytes (in, *e, block);
    return std::make_unique<OwningMemoryStream> (std::move (block));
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

int jSimpleArchive::extractAll (const juce::String& destination, const juce::String& newTopFolder,
                                const juce::String& onlyTopFolder, juce::StringArray* refused,
                                juce::StringArray* reasons) const
{
    auto dest = destination.replaceCharacter ('\\', '/');
    if (! dest.endsWithChar ('/'))
        dest << '/';

    if (! juce::File::isAbsolutePath (dest))
        return 0;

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
    std::unique_ptr<juce::FileInputStream> in;
    if (file != juce::File())
    {
        in = std::make_unique<juce::FileInputStream> (file);
        if (! in->openedOk())
            in.reset();
    }
    FolderIndex index;
    const juce::int64 writeBudget = in != nullptr ? 2 * in->getTotalLength() : 0;
    juce::int64 bytesWritten = 0;

    // Components that did not exist yet: once the file is written they are
    // in their folders' listings.
    struct NewPart
    {
        juce::String folder, name;
    };
    auto resolve = [&index, &destFolder] (const juce::String& relativePath, std::vector<NewPart>& created) {
        juce::StringArray parts;
        parts.addTokens (relativePath, "/", "");
        parts.removeEmptyStrings();
        parts.removeString (".");
        juce::String path = destFolder.getFullPathName();
        for (const auto& part : parts)
        {
            auto next = path + "/" + part;
            if (! juce::File (next).exists())
            {
                const auto found = juce::File (path).isDirectory() ? index.find (path, part) : juce::String();
                if (found.isNotEmpty())
                    next = path + "/" + found;
                else
                    created.push_back ({ path, part });
            }
            path = next;
        }
        return juce::File (path);
    };

    // Of two entries with one name, readers find the first: a later one gets
    // the first one's outcome rather than its own bytes.
    enum class Outcome
    {
        written,
        refused,
        skipped
    };
    std::unordered_map<juce::String, Outcome> outcomes;

    for (const auto& e : entries)
    {
        const auto key = qv::foldedName (e.name);
        if (const auto seen = outcomes.find (key); seen != outcomes.end())
        {
            if (seen->second == Outcome::written)
                ++written;
            else if (seen->second == Outcome::refused)
                refuse (e.name, "the first entry of its name was refused");
            continue;
        }
        auto& outcome = outcomes[key];
        outcome = Outcome::refused;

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

        outcome = Outcome::skipped;
        juce::MemoryBlock bytes;
        if (in != nullptr)
            readEntryBytes (*in, e, bytes);
        else if (fallback == nullptr || ! fallback->readEntry (target, bytes))
            continue;

        // Entries of distinct bytes add up to no more than the archive holds;
        // only entries that share bytes can write more (a hundred pointing at
        // the same 10 MB wrote a gigabyte).
        if (in != nullptr && (juce::int64) bytes.getSize() > writeBudget - bytesWritten)
        {
            outcome = Outcome::refused;
            refuse (e.name, qv::kPastExtractionBudget);
            continue;
        }

        if (newTopFolder.isNotEmpty() && slash >= 0)
            target = newTopFolder + "/" + target.substring (slash + 1);

        std::vector<NewPart> created;
        const auto place = resolve (target, created);
        if (! place.getFullPathName().startsWith (destFolder.getFullPathName() + "/") || place.isDirectory())
        {
            outcome = Outcome::refused;
            refuse (e.name, outside);
            continue;
        }

        if (! place.getParentDirectory().createDirectory())
            continue;

        juce::TemporaryFile temp (place);
        {
            juce::FileOutputStream out (temp.getFile());
            if (! out.openedOk() || (bytes.getSize() > 0 && ! out.write (bytes.getData(), bytes.getSize())))
                continue;
            out.flush();
            if (out.getStatus().failed())
                continue;
        }
        if (temp.overwriteTargetFileWithTemporary())
        {
            for (const auto& part : created)
                index.add (part.folder, part.name);
            outcome = Outcome::written;
            ++written;
            bytesWritten += (juce::int64) bytes.getSize();
        }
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

std::unique_ptr<juce::InputStream> jSimpleArchiveDirectory::createInputStream (const juce::String& name) const
{
    const auto file = resolve (name);
    // Opening a pipe waits for a writer, for ever: only regular files are
    // read.
    if (file != juce::File() && isRegularFile (file))
    {
        auto in = std::make_unique<juce::FileInputStream> (file);
        if (in->openedOk())
            return in;
    }
    return fallback != nullptr ? fallback->createInputStream (name) : nullptr;
}

std::unique_ptr<juce::InputStream> jSimpleArchiveDirectory::createOwnInputStream (const juce::String& name) const
{
    const auto file = resolve (name);
    if (file == juce::File() || ! isRegularFile (file))
        return nullptr;
    char* real = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    char* root = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
    const bool inside = real != nullptr && root != nullptr
                        && juce::File (juce::String::fromUTF8 (real)).isAChildOf (juce::File (juce::String::fromUTF8 (root)));
    std::free (real);
    std::free (root);
    if (! inside)
        return nullptr;
    auto in = std::make_unique<juce::FileInputStream> (file);
    return in->openedOk() ? std::move (in) : nullptr;
}

bool jSimpleArchiveDirectory::exists (const juce::String& name) const
{
    const auto file = resolve (name);
    if (file != juce::File() && isRegularFile (file))
        return true;
    return fallback != nullptr && fallback->exists (name);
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
