#include "clones/clonepackage.h"

#include "clones/clonefileaccess.h"
#include "presets/atomicfile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace kvtTG
{
namespace
{
constexpr uint32_t lowestVersionWithPackage = clonePackageFirstVersion;
constexpr uint32_t highestVersion = clonePackageLastVersion;

uint32_t readWord (const uint8_t* p)
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}

bool markerAt (const uint8_t* bytes)
{
    return isClonePackageMarker (bytes);
}

size_t nameLength (const PackageEntry& e)
{
    return strnlen (e.fileName, sizeof (e.fileName));
}

bool nameEndsWith (const PackageEntry& e, const char* suffix)
{
    const size_t n = nameLength (e);
    const size_t s = std::strlen (suffix);
    return n < sizeof (e.fileName) && n >= s && std::memcmp (e.fileName + n - s, suffix, s) == 0;
}

bool readExactly (std::istream& in, void* where, std::streamsize n)
{
    in.read (static_cast<char*> (where), n);
    return in.gcount() == n;
}

// The bytes of a file, or false when it cannot be read whole.
bool loadWholeFile (const juce::File& file, juce::MemoryBlock& out)
{
    out.reset();
    if (! file.existsAsFile())
        return false;
    const auto size = file.getSize();
    if (size < 0 || size >= ((int64_t) 1 << 32))
        return false;
    if (size == 0)
        return true;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;
    out.setSize ((size_t) size);
    return in.read (out.getData(), (int) size) == (int) size;
}

void copyName (PackageEntry& entry, const juce::String& name)
{
    std::memset (entry.fileName, 0, sizeof (entry.fileName));
    const char* utf8 = name.toRawUTF8();
    size_t n = std::min (std::strlen (utf8), (size_t) clonePackageNameBytes - 1);
    // Never cut a character in two.
    while (n > 0 && n < std::strlen (utf8) && (((uint8_t) utf8[n]) & 0xc0) == 0x80)
        --n;
    std::memcpy (entry.fileName, utf8, n);
}

bool replaceFile (const juce::File& file, const juce::MemoryBlock& bytes, juce::String* problem)
{
    juce::String why;
    const bool ok = qv::replaceFileAtomically (file, bytes.getData(), bytes.getSize(), why);
    if (problem != nullptr)
        *problem = why;
    return ok;
}

void setProblem (juce::String* problem, const juce::String& text)
{
    if (problem != nullptr)
        *problem = text;
}
} // namespace

//==============================================================================
int64_t readCloneFileVersion (const juce::File& file)
{
    juce::FileInputStream in (file);
    uint8_t word[4];
    if (! in.openedOk() || in.read (word, 4) != 4)
        return -1;
    return readWord (word);
}

uint32_t cloneFileSize (const juce::File& file)
{
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    return size > 0 && size < ((int64_t) 1 << 32) ? (uint32_t) size : 0;
}

bool readClonePackageTrailer (std::istream& in, uint32_t fileSize, ClonePackageTrailer& trailer)
{
    if (fileSize < clonePackageMinFileSize)
        return false;
    in.clear();
    in.seekg ((std::streamoff) (fileSize - clonePackageTrailerSize));
    std::array<uint8_t, clonePackageTrailerSize> bytes {};
    if (in.fail() || ! readExactly (in, bytes.data(), clonePackageTrailerSize))
    {
        in.clear();
        return false;
    }
    ClonePackageTrailer read = trailer;
    if (! decodeClonePackageTrailer (bytes.data(), read))
        return false;
    trailer = read;
    const bool sizeMatches = trailer.totalSize == fileSize;
    trailer.status = sizeMatches ? packageOk : packageSizeMismatch;
    return sizeMatches;
}

bool loadClonePackageTrailer (const juce::File& file, ClonePackageTrailer& trailer)
{
    trailer.clearContents();
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    if (size < clonePackageMinFileSize)
    {
        trailer.status = packageTooShort;
        return false;
    }
    const int64_t version = readCloneFileVersion (file);
    if (version >= 0 && version < lowestVersionWithPackage)
    {
        trailer.status = packageOldVersion;
        return true;
    }
    if (version < 0 || version > highestVersion)
    {
        trailer.status = packageBadVersion; // an unreadable version word counts as too new
        return false;
    }
    if (size >= ((int64_t) 1 << 32))
    {
        trailer.status = packageSizeMismatch;
        return false;
    }
    std::ifstream in (file.getFullPathName().toStdString(), std::ios::binary);
    if (! in.is_open())
    {
        trailer.status = packageCannotOpen;
        return false;
    }
    if (! readClonePackageTrailer (in, (uint32_t) size, trailer))
    {
        if (trailer.status != packageSizeMismatch)
            trailer.status = packageNoMarker;
        return false;
    }
    return true;
}

bool findClonePackageTrailer (const juce::File& file, uint32_t& modelSize)
{
    modelSize = 0;
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    if (size < clonePackageMinFileSize || size >= ((int64_t) 1 << 32))
        return false;
    const int64_t version = readCloneFileVersion (file);
    if (version < lowestVersionWithPackage || version > highestVersion)
        return false;
    juce::FileInputStream in (file);
    uint8_t marker[clonePackageMarkerBytes];
    if (! in.openedOk() || ! in.setPosition (size - clonePackageTrailerSize)
        || in.read (marker, sizeof (marker)) != (int) sizeof (marker))
        return false;
    modelSize = (uint32_t) (size - clonePackageTrailerSize);
    return markerAt (marker);
}

bool extractPackageFile (std::istream& in, const ClonePackageTrailer& trailer, const char* suffix,
                         std::vector<uint8_t>& out)
{
    out.clear();
    const auto usable = usablePackageEntries (trailer, trailer.totalSize);
    for (int i = 0; i < clonePackageMaxEntries; ++i)
    {
        const auto& e = trailer.entries[i];
        if (! usable[(size_t) i] || ! nameEndsWith (e, suffix))
            continue;
        in.clear();
        in.seekg ((std::streamoff) e.dataOffset);
        out.resize (e.dataSize);
        if (in.fail() || ! readExactly (in, out.data(), (std::streamsize) e.dataSize))
        {
            in.clear();
            out.clear();
            return false;
        }
        for (auto& b : out)
            b ^= clonePackageByteMask;
        return true;
    }
    return false;
}

bool extractCloneThumbnailAndMeta (std::istream& in, uint32_t fileSize, std::vector<uint8_t>& thumbnail,
                                   std::vector<uint8_t>& meta)
{
    ClonePackageTrailer trailer;
    if (! readClonePackageTrailer (in, fileSize, trailer))
        return false;
    extractPackageFile (in, trailer, ".png", thumbnail);
    extractPackageFile (in, trailer, "meta.txt", meta);
    return true;
}

bool isValidCloneFile (const juce::File& file, uint32_t* version)
{
    const auto size = file.existsAsFile() ? file.getSize() : 0;
    if (size < clonePackageMinFileSize)
        return false;
    const int64_t v = readCloneFileVersion (file);
    if (v < 0)
        return false;
    if (version != nullptr)
        *version = (uint32_t) v;
    if (v < lowestVersionWithPackage)
        return true;
    if (v > highestVersion || size >= ((int64_t) 1 << 32))
        return false;
    juce::FileInputStream in (file);
    uint8_t head[40];
    if (! in.openedOk() || ! in.setPosition (size - clonePackageTrailerSize) || in.read (head, 40) != 40)
        return false;
    return markerAt (head) && (readWord (head + 36) ^ clonePackageWordMask) == (uint32_t) size;
}

bool canAppendToFile (const juce::File& file)
{
    juce::FileOutputStream out (file);
    return out.openedOk();
}

//==============================================================================
int appendPackageFiles (juce::MemoryBlock& bytes, ClonePackageTrailer& trailer, const std::vector<PackageFile>& files)
{
    for (auto& e : trailer.entries)
        e = PackageEntry();
    int recorded = 0;
    for (const auto& f : files)
    {
        if (recorded == clonePackageMaxEntries)
            break;
        const uint64_t offset = bytes.getSize();
        if (offset + f.data.getSize() + clonePackageTrailerSize >= ((uint64_t) 1 << 32))
            break;
        auto& e = trailer.entries[recorded++];
        copyName (e, f.name);
        const auto* source = static_cast<const uint8_t*> (f.data.getData());
        bytes.setSize ((size_t) offset + f.data.getSize());
        auto* dest = static_cast<uint8_t*> (bytes.getData()) + offset;
        for (size_t k = 0; k < f.data.getSize(); ++k)
            dest[k] = (uint8_t) (source[k] ^ clonePackageByteMask);
        e.dataSize = (uint32_t) f.data.getSize();
        e.dataOffset = e.dataSize > 0 ? (uint32_t) offset : 0;
    }
    return recorded;
}

bool appendClonePackageTrailer (juce::MemoryBlock& bytes, ClonePackageTrailer& trailer)
{
    const uint64_t total = (uint64_t) bytes.getSize() + clonePackageTrailerSize;
    if (total >= ((uint64_t) 1 << 32))
        return false;
    trailer.totalSize = (uint32_t) total;
    const auto encoded = encodeClonePackageTrailer (trailer);
    bytes.append (encoded.data(), encoded.size());
    return true;
}

int appendPackageFiles (const juce::File& clone, ClonePackageTrailer& trailer, const juce::StringArray& paths)
{
    juce::MemoryBlock bytes;
    if (paths.isEmpty() || ! loadWholeFile (clone, bytes))
        return 0;
    std::vector<PackageFile> files;
    for (const auto& p : paths)
    {
        if (p.isEmpty())
            break;
        PackageFile f;
        const juce::File source (qv::fileForPath (p));
        f.name = source.getFileName();
        if (! loadWholeFile (source, f.data))
            f.data.reset();
        files.push_back (std::move (f));
    }
    const int recorded = appendPackageFiles (bytes, trailer, files);
    juce::String problem;
    return replaceFile (clone, bytes, &problem) ? recorded : 0;
}

bool writeClonePackageTrailer (const juce::File& clone, ClonePackageTrailer& trailer)
{
    juce::MemoryBlock bytes;
    const bool ok = loadWholeFile (clone, bytes) && appendClonePackageTrailer (bytes, trailer)
                    && replaceFile (clone, bytes, nullptr) && cloneFileSize (clone) == trailer.totalSize;
    trailer.status = ok ? packageOk : packageSizeMismatch;
    return ok;
}

bool writeClonePackage (const juce::File& clone, const std::vector<PackageFile>& files, juce::String* problem)
{
    juce::MemoryBlock old;
    if (! loadWholeFile (clone, old) || old.getSize() < 4)
    {
        setProblem (problem, "Could not read the clone file " + clone.getFullPathName());
        return false;
    }
    const auto* oldBytes = static_cast<const uint8_t*> (old.getData());
    const uint32_t version = readWord (oldBytes);
    if (version < lowestVersionWithPackage || version > highestVersion)
    {
        setProblem (problem, "This clone file version carries no package: " + juce::String (version));
        return false;
    }

    const auto size = (uint32_t) old.getSize();
    ClonePackageTrailer trailer;
    uint32_t modelEnd = size;
    if (size >= clonePackageMinFileSize && markerAt (oldBytes + size - clonePackageTrailerSize))
    {
        decodeClonePackageTrailer (oldBytes + size - clonePackageTrailerSize, trailer);
        if (trailer.totalSize != size)
        {
            setProblem (problem, "The package trailer of " + clone.getFullPathName() + " is damaged.");
            return false;
        }
        modelEnd = clonePackageModelEnd (trailer, size);
    }

    juce::MemoryBlock bytes (oldBytes, modelEnd);
    appendPackageFiles (bytes, trailer, files);
    if (! appendClonePackageTrailer (bytes, trailer))
    {
        setProblem (problem, "The package does not fit in a clone file.");
        return false;
    }
    return replaceFile (clone, bytes, problem);
}

bool writeClonePackage (const juce::File& clone, const juce::StringArray& paths, juce::String* problem)
{
    std::vector<PackageFile> files;
    for (const auto& p : paths)
    {
        if (p.isEmpty())
            break;
        const juce::File source (qv::fileForPath (p));
        PackageFile f;
        f.name = source.getFileName();
        if (! loadWholeFile (source, f.data))
        {
            setProblem (problem, "Could not read " + source.getFullPathName());
            return false;
        }
        files.push_back (std::move (f));
    }
    return writeClonePackage (clone, files, problem);
}

//==============================================================================
juce::MemoryBlock makeCloneMetaText (const CloneMetadata& meta)
{
    juce::StringArray lines;
    for (const auto& [key, value] : meta)
        lines.add (key + " = " + value);
    juce::MemoryBlock out;
    const juce::String text = lines.joinIntoString ("\n");
    out.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const char zero = 0;
    out.append (&zero, 1);
    return out;
}

namespace
{
juce::String packSkinFor (const juce::String& clonePath)
{
    const auto folder = clonePackFolder (clonePath);
    if (folder == juce::File())
        return {};
    const bool super = clonePath.endsWithIgnoreCase (".sc");
    using Names = std::array<const char*, 2>;
    const Names names = super ? Names { "sc.jpg", "sc.png" } : Names { "tg.jpg", "tg.png" };
    for (const char* name : names)
        if (folder.getChildFile (name).existsAsFile())
            return juce::String ("%REL%") + name;
    return {};
}
} // namespace

juce::String cloneFileBaseName (const juce::String& name)
{
    juce::String base;
    for (auto c : name)
        base << (juce::String ("\\/?*.\"").containsChar (c) ? juce::juce_wchar ('_') : c);
    return base;
}

juce::File freeCloneFile (const juce::File& folder, const juce::String& name, const juce::String& extension,
                          const juce::File& self)
{
    const auto base = cloneFileBaseName (name);
    if (base.isEmpty())
        return {};
    for (int i = 1; i <= 999; ++i)
    {
        const auto candidate =
            folder.getChildFile (i == 1 ? base + extension : base + " (" + juce::String (i) + ")" + extension);
        if (candidate == self || ! candidate.exists())
            return candidate;
    }
    return {};
}

bool updateClonePackage (ClonePackageUpdate& update, bool renameOnNameChange)
{
    if (update.isPacked)
        return false;

    if (update.clonePath.contains ("clones_packed"))
        if (const auto skin = packSkinFor (update.clonePath); skin.isNotEmpty())
            update.meta["skin"] = skin;

    std::vector<PackageFile> files;
    files.push_back ({ "meta.txt", makeCloneMetaText (update.meta) });

    if (update.thumbnailData.isEmpty() && update.thumbnailImage.isValid())
    {
        juce::MemoryOutputStream png (update.thumbnailData, false);
        juce::PNGImageFormat().writeImageToStream (update.thumbnailImage, png);
    }
    if (! update.thumbnailData.isEmpty())
        files.push_back ({ "thumbnail.png", update.thumbnailData });

    juce::String oldName;
    if (renameOnNameChange)
    {
        juce::MemoryBlock bytes;
        if (readCloneBytes (update.clonePath, bytes))
        {
            juce::Image image;
            juce::MemoryBlock png;
            CloneMetadata oldMeta;
            extractCloneEmbeddedFiles (bytes, image, png, oldMeta);
            if (auto it = oldMeta.find ("name"); it != oldMeta.end())
                oldName = it->second;
        }
    }

    const juce::String resolved = resolveClonePath (update.clonePath);
    if (resolved.isEmpty())
        return false;
    const juce::File clone (qv::fileForPath (resolved));
    if (! writeClonePackage (clone, files))
        return false;

    const auto found = update.meta.find ("name");
    const juce::String newName = found != update.meta.end() ? found->second : juce::String();
    if (renameOnNameChange && newName.isNotEmpty() && newName != oldName)
    {
        const auto target = freeCloneFile (clone.getParentDirectory(), newName, clone.getFileExtension(), clone);
        if (target != juce::File() && target != clone && clone.moveFileTo (target))
            update.clonePath = target.getRelativePathFrom (clonesFolder());
    }
    return true;
}
} // namespace kvtTG
