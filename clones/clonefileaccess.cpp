/*
 * Turns the clone library's path strings into bytes on disk and takes the picture and metadata
 * embedded in those bytes apart. Paths pass a textual check first; an archive path is then split
 * and its entry read through jSimpleArchive, while a plain path is resolved below the shared
 * folder and handed to readCloneFile. Export builds on both halves: it reads a clone, writes the
 * copy, then parses the embedded text to decide whether the copy needs another skin. Nothing is
 * cached here: the folders are derived from sharedFolderPath at each call and an archive is opened
 * anew each time.
 */
#include "clones/clonefileaccess.h"

#include "circuits/framework/showalert.h"
#include "clones/clonelibrary.h"
#include "presets/imagebounds.h"
#include "presets/namecompare.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <limits>

namespace kvtTG
{
juce::File sharedDataFolder()
{
    return sharedFolderPath.isNotEmpty() ? juce::File (sharedFolderPath) : juce::File();
}

juce::File clonesFolder()
{
    // The null File is passed on by hand, because a child built from it would be a path outside
    // any shared folder. Callers compare with juce::File() to notice that no folder is set.
    const auto shared = sharedDataFolder();
    return shared == juce::File() ? juce::File() : shared.getChildFile ("clones");
}

juce::File clonesPackedFolder()
{
    const auto shared = sharedDataFolder();
    return shared == juce::File() ? juce::File() : shared.getChildFile ("clones_packed");
}

namespace
{
// Tests the forms of all platforms wherever it runs, since a preset may come from another system.
// "C:Lead.tg" counts because of its second character, and "~" because JUCE expands it to a home
// folder.
bool looksAbsolute (const juce::String& path)
{
    return path.startsWithChar ('/') || path.startsWithChar ('\\') || (path.length() > 1 && path[1] == ':')
           || path.startsWithChar ('~');
}

// Both separators split, and doubled ones leave no empty part: "sub\\Lead.sc" and "sub//Lead.sc"
// give "sub" and "Lead.sc". Passing false keeps parts made of spaces alone, so they stay visible
// to the checks.
juce::StringArray componentsOf (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path.replaceCharacter ('\\', '/'), "/", "");
    parts.removeEmptyStrings (false);
    return parts;
}

// Judges the text only and touches no disk. With allowPackedClimb, "../clones_packed/Prod/x.tg"
// passes: the climb is part 0 of four. "../clones_packed" alone fails for having two parts, and
// "sub/../x.tg" fails because its climb is not the first part.
bool relativePartIsSafe (const juce::String& path, bool allowPackedClimb)
{
    if (path.isEmpty() || path.length() > maxClonePathLength || looksAbsolute (path))
        return false;
    const auto parts = componentsOf (path);
    if (parts.isEmpty())
        return false;
    for (int i = 0; i < parts.size(); ++i)
    {
        // Counted in UTF-8 bytes, not characters, as file systems commonly limit a name to 255
        // bytes.
        if (parts[i].getNumBytesAsUTF8() > 255 || parts[i].containsChar (0))
            return false;
        if (parts[i] == "..")
        {
            // Plain files of "clones_packed" are named from "clones".
            const bool packedClimb = allowPackedClimb && i == 0 && parts.size() > 2
                                     && parts[1].equalsIgnoreCase ("clones_packed");
            if (! packedClimb)
                return false;
        }
    }
    return true;
}

// The index is found in the lowered copy but used on the original text. That works because JUCE
// lowers character by character, so positions stay the same.
int lastIndexIgnoringCase (const juce::String& text, const juce::String& what)
{
    return text.toLowerCase().lastIndexOf (what.toLowerCase());
}

} // namespace

// No packed climb is allowed, so archives are found below "clones" alone. A non-null result only
// means the file exists; callers still have to ask isValid().
std::unique_ptr<jSimpleArchive> openCloneArchive (const juce::String& archivePart)
{
    const auto clones = clonesFolder();
    if (clones == juce::File() || ! relativePartIsSafe (archivePart, false))
        return {};
    const auto file = qv::resolveChildIgnoringCase (clones, archivePart);
    if (file == juce::File() || ! file.existsAsFile())
        return {};
    return std::make_unique<jSimpleArchive> (file.getFullPathName());
}

bool isArchiveClonePath (const juce::String& path)
{
    return path.containsIgnoreCase (".sa@");
}

bool isSafeClonePath (const juce::String& path)
{
    if (path.isEmpty() || path.length() > maxClonePathLength || path.containsChar (0))
        return false;
    juce::String archivePart, entryName;
    // The entry name is looked up inside the archive and not joined to a folder here, so it need
    // only be non-empty. The archive part does become a disk path and gets the full check.
    if (splitArchiveClonePath (path, archivePart, entryName))
        return entryName.isNotEmpty() && relativePartIsSafe (archivePart, false);
    return relativePartIsSafe (path, true);
}

bool splitArchiveClonePath (const juce::String& path, juce::String& archivePart, juce::String& entryName)
{
    const int at = lastIndexIgnoringCase (path, ".sa@");
    if (at < 0)
        return false;
    archivePart = path.substring (0, at + 3);
    entryName = path.substring (at + 4);
    while (archivePart.endsWithChar ('@'))
        archivePart = archivePart.dropLastCharacters (1);
    while (archivePart.startsWithChar ('/') || archivePart.startsWithChar ('\\'))
        archivePart = archivePart.substring (1);
    return true;
}

juce::String resolveClonePath (const juce::String& path)
{
    if (path.isEmpty())
        return {};
    // Absolute paths leave before the check below. Code handling paths from presets must call
    // isSafeClonePath first, as readCloneBytes does.
    if (juce::File::isAbsolutePath (path))
        return path;
    if (! relativePartIsSafe (path, true))
        return {};
    const auto shared = sharedDataFolder();
    if (shared == juce::File())
        return {};
    auto parts = componentsOf (path);
    if (parts[0] == "..")
    {
        // "../clones_packed/...": a climb out of "clones" that stays in the
        // shared folder.
        parts.remove (0);
        return qv::resolveChildIgnoringCase (shared, parts.joinIntoString ("/")).getFullPathName();
    }
    // Exact spellings first: matching ignoring case lists folders, which a
    // scan would otherwise do once per clone.
    const auto clones = clonesFolder();
    const auto joined = parts.joinIntoString ("/");
    for (const auto& base : { shared, clones })
        if (const juce::File exact (base.getFullPathName() + "/" + joined); exact.existsAsFile())
            return exact.getFullPathName();
    const auto inShared = qv::resolveChildIgnoringCase (shared, path);
    if (inShared.existsAsFile())
        return inShared.getFullPathName();
    // This last candidate is returned without asking whether it exists, so a non-empty result is
    // no proof of a file.
    return qv::resolveChildIgnoringCase (clones, path).getFullPathName();
}

namespace
{
// The directory's size of the entry the archive reads for the name (the
// first whose name matches as the archive matches them); -1 when it holds
// none.
int64_t archiveEntrySize (const jSimpleArchive& archive, const juce::String& name)
{
    for (const auto& e : archive.getEntries())
        if (qv::namesEqualIgnoringCase (e.name, name))
            return e.size;
    return -1;
}
} // namespace

bool readCloneBytes (const juce::String& path, juce::MemoryBlock& out, juce::String* problem)
{
    // Emptied before any check, so each refusal leaves no old bytes behind. exportClone relies on
    // this: it ignores the result and looks at the bytes.
    out.reset();
    if (! isSafeClonePath (path))
        return false;

    juce::String archivePart, entryName;
    if (splitArchiveClonePath (path, archivePart, entryName))
    {
        const auto archive = openCloneArchive (archivePart);
        if (archive == nullptr || ! archive->isValid())
            return false;
        // An entry that is not listed has size -1, which passes this limit; the outcome is then up
        // to readEntry.
        if (tooLargeForAClone (archiveEntrySize (*archive, entryName), "The clone " + qv::shownOnOneLine (entryName), problem))
            return false;
        if (! archive->readEntry (entryName, out))
        {
            out.reset();
            return false;
        }
        return ! out.isEmpty();
    }

    const auto resolved = resolveClonePath (path);
    if (resolved.isEmpty())
        return false;
    return readCloneFile (juce::File (resolved), out, problem);
}

juce::String cloneEntryName (const juce::String& path)
{
    auto name = path;
    if (const int slash = name.lastIndexOfChar ('/'); slash >= 0)
        name = name.substring (slash + 1);
    if (const int backslash = name.lastIndexOfChar ('\\'); backslash >= 0)
        name = name.substring (backslash + 1);
    if (const int at = lastIndexIgnoringCase (name, "sa@"); at >= 0)
        name = name.substring (at + 3);
    return name;
}

//==============================================================================
juce::Image decodeCloneThumbnail (const void* data, size_t size)
{
    if (data == nullptr || size > maxThumbnailBytes)
        return {};
    // The sides are read from the header before decoding, because a small PNG can unpack to a huge
    // picture. At the limit, 2048 x 2048 pixels of 4 bytes take 16 MiB.
    const auto header = qv::readImageHeader (data, size);
    if (header.format != qv::ImageFormat::png || header.width <= 0 || header.height <= 0
        || header.width > maxThumbnailSide || header.height > maxThumbnailSide)
        return {};
    return qv::decodeBoundedImage (data, size);
}

void parseCloneMetaText (const void* data, size_t size, CloneMetadata& meta)
{
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || size == 0)
        return;
    // Metadata is a few short lines; a huge entry is not worth decoding.
    const size_t limit = juce::jmin (size, maxMetaTextBytes);
    // The text ends at the first zero byte or at the limit, which also keeps the length within an
    // int for the casts below.
    size_t length = 0;
    while (length < limit && bytes[length] != 0)
        ++length;
    juce::String text;
    // If any byte breaks UTF-8, the whole text is taken as ASCII with '?' for each other byte.
    // Line ends and '=' are ASCII, so keys and values still split.
    if (juce::CharPointer_UTF8::isValidString (bytes, (int) length))
        text = juce::String::fromUTF8 (bytes, (int) length);
    else
        for (size_t i = 0; i < length; ++i)
            text << juce::juce_wchar ((uint8_t) bytes[i] < 0x80 ? bytes[i] : '?');

    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        // "a=b=c" gives key "a" and value "b=c"; a line without '=' becomes a key with an empty
        // value. As emplace does not overwrite, keys already in meta before the call win too.
        const int eq = line.indexOfChar ('=');
        const auto key = (eq < 0 ? line : line.substring (0, eq)).trim();
        const auto value = eq < 0 ? juce::String() : line.substring (eq + 1).trim();
        meta.emplace (key, value);
    }
}

bool extractCloneEmbeddedFiles (const juce::MemoryBlock& cloneBytes, juce::Image& image, juce::MemoryBlock& pngBytes,
                                CloneMetadata& meta)
{
    // The extractor takes a 32-bit size; a larger block would wrap in the cast, 2^32 + 10 bytes
    // becoming 10.
    if (cloneBytes.getSize() >= ((size_t) 1 << 32))
        return true;
    std::vector<uint8_t> png, metaText;
    imemstream in (static_cast<const char*> (cloneBytes.getData()), cloneBytes.getSize());
    extractCloneThumbnailAndMeta (in, (uint32_t) cloneBytes.getSize(), png, metaText);
    if (! png.empty())
    {
        // The raw bytes are kept even when decoding refuses them, so pngBytes can be filled while
        // image is null.
        pngBytes.replaceAll (png.data(), png.size());
        image = decodeCloneThumbnail (png.data(), png.size());
    }
    if (! metaText.empty())
        parseCloneMetaText (metaText.data(), metaText.size(), meta);
    return true;
}

// Does not look at the present cSkin: a match overwrites it, so the caller decides whether the
// clone lacks a skin. With no match the record stays unchanged.
bool findArchiveCloneImage (cloneCacheContents& record)
{
    if (! record.bIsReadOnly)
        return false;
    juce::String archivePart, entryName;
    if (! splitArchiveClonePath (record.cCompositedPath, archivePart, entryName))
        return false;
    const auto archive = openCloneArchive (archivePart);
    if (archive == nullptr || ! archive->isValid())
        return false;
    using Names = std::array<const char*, 2>;
    const Names names = record.bIsSuperClone ? Names { "sc.jpg", "sc.png" } : Names { "tg.jpg", "tg.png" };
    for (const char* name : names)
        if (archive->exists (name))
        {
            record.cSkin = juce::String ("%REL%") + name;
            return true;
        }
    return false;
}

juce::File findInhouseProductFolder (const juce::String& path, juce::String& folderName)
{
    folderName.clear();
    const auto packed = clonesPackedFolder();
    const auto resolved = resolveClonePath (path);
    if (packed == juce::File() || resolved.isEmpty())
        return {};
    const juce::File file (resolved);
    // Needed because resolveClonePath also returns absolute paths and files below "clones", which
    // belong to no product folder.
    if (! file.isAChildOf (packed))
        return {};
    auto relative = file.getRelativePathFrom (packed);
    if (const int b = relative.indexOfChar ('\\'); b >= 0)
        relative = relative.substring (0, b);
    if (const int s = relative.indexOfChar ('/'); s >= 0)
        relative = relative.substring (0, s);
    folderName = relative;
    return packed.getChildFile (folderName);
}

juce::File clonePackFolder (const juce::String& path)
{
    juce::String name;
    return findInhouseProductFolder (path, name);
}

bool exportClone (const juce::String& path, const juce::File& destination)
{
    juce::MemoryBlock bytes;
    readCloneBytes (path, bytes);
    destination.deleteFile();
    if (destination.create().failed() || bytes.isEmpty())
        return true;
    destination.replaceWithData (bytes.getData(), bytes.getSize());

    juce::Image image;
    juce::MemoryBlock png;
    CloneMetadata meta;
    extractCloneEmbeddedFiles (bytes, image, png, meta);
    const auto skin = meta.find ("skin");
    // "%REL%" marks a skin lying with the clone's pack, which the exported copy leaves behind. The
    // update starts from all the metadata read, so only the skin entry changes; a missing device
    // counts as an amp.
    if (skin != meta.end() && skin->second.containsIgnoreCase ("%REL%"))
    {
        ClonePackageUpdate update;
        update.clonePath = destination.getFullPathName();
        update.thumbnailImage = image;
        update.thumbnailData = png;
        update.meta = meta;
        const auto device = meta.find ("device");
        const bool pedal = device != meta.end() && device->second.equalsIgnoreCase ("2");
        update.meta["skin"] = pedal ? "tg_stomps/Generic Style Silver [2].png" : "tg_amps/Default V2.jpg";
        update.isPacked = false;
        updateClonePackage (update, false);
    }
    return true;
}

// With clones in "/data/clones", "/data/clones/sub/Lead.tg" is stored as "sub/Lead.tg", and a file
// in the neighbouring "clones_packed" as its bare name. Separators become '/' so the stored name
// reads the same on each platform.
std::string storedClonePath (const std::string& path)
{
    const auto text = juce::String::fromUTF8 (path.data(), static_cast<int> (path.size()));
    if (! juce::File::isAbsolutePath (text))
        return path;
    const juce::File file (text);
    const auto clones = clonesFolder();
    if (clones != juce::File() && file.isAChildOf (clones))
        return file.getRelativePathFrom (clones).replaceCharacter ('\\', '/').toStdString();
    return file.getFileName().toStdString();
}
} // namespace kvtTG
