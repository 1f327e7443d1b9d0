/*
 * Collects files in memory as named blobs and lays them out as one archive on disk. addFolder
 * hands each file it finds to addFile, which turns paths into entry names and fills the queue;
 * writeArchive, called directly or by the destructor, reads that queue without emptying it.
 * Header, directory and data go to a temporary file first, and the digest is patched in
 * afterwards, since it covers what was just written.
 */
#include "presets/simplearchivecreate.h"

#include "presets/buildnumber.h"
#include "presets/simplearchive.h"

#include <juce_cryptography/juce_cryptography.h>

#include <limits>

namespace
{
constexpr int directoryStart = 164;

void putLE32 (uint8_t* p, int32_t v)
{
    const auto u = (uint32_t) v;
    p[0] = (uint8_t) u;
    p[1] = (uint8_t) (u >> 8);
    p[2] = (uint8_t) (u >> 16);
    p[3] = (uint8_t) (u >> 24);
}

// The UTF-8 bytes of a name cut to at most limit bytes, never inside a
// character.
juce::MemoryBlock nameBytes (const juce::String& name, int limit)
{
    const char* utf8 = name.toRawUTF8();
    int len = (int) std::strlen (utf8);
    if (len > limit)
    {
        len = limit;
        // Steps back while the first byte left out is a continuation byte. With limit 57 and a
        // three-byte character at bytes 56 to 58, byte 57 is a continuation and byte 56 is not, so
        // 56 bytes are kept.
        while (len > 0 && (((uint8_t) utf8[len]) & 0xc0) == 0x80)
            --len;
    }
    return juce::MemoryBlock (utf8, (size_t) len);
}
}

jSimpleArchiveCreate::jSimpleArchiveCreate (const juce::String& destinationPath) : destination (destinationPath) {}

jSimpleArchiveCreate::~jSimpleArchiveCreate()
{
    // A destructor cannot return the result; a caller that must know it calls writeArchive itself.
    if (destination.isNotEmpty())
        writeArchive (destination);
}

void jSimpleArchiveCreate::addFile (const juce::String& filePath, const juce::String& baseFolder, const juce::String& prefix)
{
    auto base = baseFolder.replaceCharacter ('\\', '/');
    if (! juce::File::isAbsolutePath (base))
        base = juce::File::getCurrentWorkingDirectory().getChildFile (base).getFullPathName();

    const auto file = filePath.replaceCharacter ('\\', '/');
    if (! base.endsWithChar ('/'))
        base << '/';

    // With base C:/bank/ and file C:/bank/ui/knob.png this leaves ui/knob.png, which prefix skin
    // turns into skin/ui/knob.png. The slash added to base keeps C:/bank2 from matching.
    const int at = file.indexOf (base);
    const auto relative = at >= 0 ? file.substring (at + base.length()) : juce::String();

    // Only the relative part is tested, so a marker in the base folder's own path leaves nothing
    // out.
    if (relative.containsIgnoreCase (".svn/") || relative.containsIgnoreCase ("[nopack]"))
        return;

    pendingEntry e;
    const auto source = qv::fileForPath (filePath);
    if (source.existsAsFile())
        source.loadFileAsData (e.data);

    auto name = relative;
    if (prefix.isNotEmpty())
    {
        auto p = prefix.replaceCharacter ('\\', '/');
        if (! p.endsWithChar ('/'))
            p << '/';
        name = p + name;
    }
    e.name = name.replaceCharacter ('\\', '/');
    queue.push_back (std::move (e));
}

void jSimpleArchiveCreate::addFolder (const juce::String& folderPath, const juce::String& prefix)
{
    updateBuildNumber (folderPath);

    const auto folder = qv::fileForPath (folderPath);
    auto base = folder.getFullPathName().replaceCharacter ('\\', '/');
    if (! base.endsWithChar ('/'))
        base << '/';

    // Sorted so that packing the same folder twice gives the same archive.
    juce::StringArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        files.add (entry.getFile().getFullPathName());
    files.sort (false);

    for (const auto& f : files)
        addFile (f, base, prefix);
}

bool jSimpleArchiveCreate::writeArchive (const juce::String& destinationPath)
{
    const auto target = qv::fileForPath (destinationPath);
    if (target == juce::File() || target.isDirectory())
        return false;

    size_t longest = 0;
    for (const auto& e : queue)
        longest = juce::jmax (longest, std::strlen (e.name.toRawUTF8()));

    // All records share one size, so a single name of 58 bytes moves the whole archive to version
    // 3. Either record is its name field plus 12 bytes, and either limit is 3 below the field, so
    // a stored name is followed by zeros.
    const int version = longest <= (size_t) qv::archiveV4NameLimit ? 4 : 3;
    const int recordSize = version == 4 ? 72 : 264;
    const int nameField = version == 4 ? 60 : 252;
    const int nameLimit = version == 4 ? qv::archiveV4NameLimit : qv::archiveV3NameLimit;
    const auto n = (juce::int64) queue.size();

    // Every offset and size must fit a signed 32-bit field; an archive that
    // would not is not written at all rather than written wrong.
    juce::int64 end = directoryStart + n * recordSize;
    for (const auto& e : queue)
        end += (juce::int64) e.data.getSize();
    if (end > std::numeric_limits<int32_t>::max())
        return false;

    if (! target.getParentDirectory().createDirectory())
        return false;

    juce::TemporaryFile temp (target);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk())
            return false;

        uint8_t head[directoryStart] = {};
        putLE32 (head, version);
        putLE32 (head + 4, (int32_t) n);
        out.write (head, sizeof (head));

        juce::HeapBlock<uint8_t> record ((size_t) recordSize);
        // Two version 4 entries put the data at 164 + 2 * 72 = 308. If the first added holds 10
        // bytes and the last 20, the last gets offset 308 and the first 328.
        int32_t offset = (int32_t) (directoryStart + n * recordSize);
        for (auto it = queue.rbegin(); it != queue.rend(); ++it)
        {
            std::memset (record.get(), 0, (size_t) recordSize);
            const auto bytes = nameBytes (it->name, nameLimit);
            std::memcpy (record.get(), bytes.getData(), bytes.getSize());
            putLE32 (record.get() + nameField + 4, (int32_t) it->data.getSize());
            putLE32 (record.get() + nameField + 8, offset);
            out.write (record.get(), (size_t) recordSize);
            offset += (int32_t) it->data.getSize();
        }

        // Must walk the queue in the same order as the loop above, or the offsets would point into
        // other entries' data.
        for (auto it = queue.rbegin(); it != queue.rend(); ++it)
            if (it->data.getSize() > 0)
                out.write (it->data.getData(), it->data.getSize());

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // The digest starts at the directory, so filling in the header afterwards does not change it.
    juce::MD5 digest;
    {
        juce::FileInputStream in (temp.getFile());
        if (! in.openedOk() || ! in.setPosition (directoryStart))
            return false;
        digest = juce::MD5 (in);
    }

    {
        // Opening an existing file for output keeps its content and starts at its end. Moving to
        // byte 8 leaves version and count alone, and the digest lands at file bytes 140 to 155.
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.setPosition (8))
            return false;
        uint8_t header[156] = {};
        std::memcpy (header + 132, digest.getRawChecksumData().getData(), 16);
        out.write (header, sizeof (header));
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temp.overwriteTargetFileWithTemporary();
}
