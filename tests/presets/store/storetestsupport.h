#pragma once

// Hand-made preset store fixtures: a temporary shared data folder laid out as
// the store keeps it on disk, written with plain file calls (never through the
// store), and a module check over a list the test controls.

#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "presets/store/presetmanager.h"
#include "tests/support/qvtestfiles.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <climits>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace qvtest
{
// Module UUIDs for fixtures, as the bundled modules spell theirs (dashes,
// capitals) and in the store's 32-digit form.
inline juce::String moduleId (int n, bool dashed = false)
{
    const auto hex = juce::String::toHexString ((juce::int64) (0x1000 + n)).paddedLeft ('0', 32);
    if (! dashed)
        return hex;
    return (hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
            + hex.substring (16, 20) + "-" + hex.substring (20))
        .toUpperCase();
}

// A preset or bank UUID for fixtures: 32 lower-case digits.
// A list of texts made of literals and computed names alike.
inline juce::StringArray list (std::initializer_list<juce::String> items)
{
    juce::StringArray result;
    for (const auto& item : items)
        result.add (item);
    return result;
}

inline juce::String fixedUuid (int n)
{
    return juce::String::toHexString ((juce::int64) (0xabc0000 + n)).paddedLeft ('0', 32);
}

// One record of a preset stream: header (magic, payload length, extra length,
// 16 UUID bytes, 128 reserved) then payload and extra bytes. The stored
// lengths may be given apart from the bytes written, to make damaged headers.
constexpr int realLength = INT32_MIN;
inline juce::MemoryBlock presetRecord (const juce::String& uuid32, int payloadSize, int extraSize,
                                       uint32_t magic = 0x11618925u, int storedPayload = realLength,
                                       int storedExtra = realLength)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt (storedPayload != realLength ? storedPayload : payloadSize);
    out.writeInt (storedExtra != realLength ? storedExtra : extraSize);
    for (int i = 0; i < 16; ++i)
        out.writeByte ((char) uuid32.substring (i * 2, i * 2 + 2).getHexValue32());
    for (int i = 0; i < 128; ++i)
        out.writeByte ((char) 0x5a);
    for (int i = 0; i < payloadSize + extraSize; ++i)
        out.writeByte ((char) (i * 7));
    return out.getMemoryBlock();
}

inline juce::MemoryBlock joinBlocks (const std::vector<juce::MemoryBlock>& blocks)
{
    juce::MemoryBlock all;
    for (const auto& b : blocks)
        all.append (b.getData(), b.getSize());
    return all;
}

inline juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

inline juce::ValueTree metaTree (const juce::String& type, const juce::String& name,
                                 const juce::String& description = {})
{
    juce::ValueTree tree (type);
    tree.setProperty ("name", name, nullptr);
    if (description.isNotEmpty())
        tree.setProperty ("description", description, nullptr);
    return tree;
}

inline juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

inline juce::File writeFileText (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text, false, false, nullptr);
    return file;
}

// Lines each followed by CR LF (sort files).
inline juce::File writeSortFile (const juce::File& file, const juce::StringArray& lines)
{
    juce::String text;
    for (const auto& l : lines)
        text << l << "\r\n";
    return writeFileText (file, text);
}

// Lines joined by CR LF (modules.txt).
inline juce::File writeModulesFile (const juce::File& file, const juce::StringArray& lines)
{
    return writeFileText (file, lines.joinIntoString ("\r\n"));
}

inline juce::String fileText (const juce::File& file)
{
    return file.loadFileAsString();
}

// The direct subfolders (or files matching pattern) of a folder in the
// platform's listing order, names only: what a scan sees.
inline juce::StringArray listingOrder (const juce::File& folder, int what = juce::File::findDirectories,
                                       const juce::String& pattern = "*")
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (what, false, pattern))
        names.add (f.getFileName());
    return names;
}

inline juce::StringArray uuidsOf (const std::vector<presetinfo>& presets)
{
    juce::StringArray ids;
    for (const auto& p : presets)
        ids.add (p.uuid);
    return ids;
}

inline juce::StringArray idsOf (const std::vector<bankinfo>& banks)
{
    juce::StringArray ids;
    for (const auto& b : banks)
        ids.add (b.getIdentifier());
    return ids;
}

// One entry of a hand-packed bank archive.
struct PackedEntry
{
    juce::String name;
    juce::MemoryBlock data;
};

// A temporary shared data folder with /presets and /presets_packed, a module
// check over `installed` (canonical 32-digit ids) and a recorder of alerts.
class StoreFixture
{
public:
    StoreFixture() : installed (std::make_shared<std::set<juce::String>>())
    {
        presets().createDirectory();
        packed().createDirectory();
    }

    juce::File shared() const { return temp.folder(); }
    juce::File presets() const { return temp.file ("presets"); }
    juce::File packed() const { return temp.file ("presets_packed"); }

    void install (const juce::String& canonicalId) { installed->insert (canonicalId); }
    void uninstall (const juce::String& canonicalId) { installed->erase (canonicalId); }

    jPresetManager::ModuleCheck check() const
    {
        auto list = installed;
        return [list] (const juce::String& id) { return list->count (id) > 0; };
    }

    std::unique_ptr<jPresetManager> makeStore() const
    {
        return std::make_unique<jPresetManager> (shared(), check());
    }

    // A bank folder with meta.vt and, unless modules is null, modules.txt.
    juce::File makeBank (const juce::String& id, const juce::String& name,
                         const juce::StringArray* modules = nullptr, juce::File parent = {}) const
    {
        auto folder = (parent == juce::File() ? presets() : parent).getChildFile (id);
        folder.createDirectory();
        writeFile (folder.getChildFile ("meta.vt"), treeBytes (metaTree ("bank", name)));
        if (modules != nullptr)
            writeModulesFile (folder.getChildFile ("modules.txt"), *modules);
        return folder;
    }

    // A preset folder with meta.vt, modules.txt (unless null) and preset.dat
    // (unless empty).
    juce::File makePreset (const juce::File& bankFolder, const juce::String& uuid, const juce::String& name,
                           const juce::StringArray* modules, const juce::MemoryBlock& data = {},
                           const juce::String& description = {}) const
    {
        auto folder = bankFolder.getChildFile (uuid);
        folder.createDirectory();
        writeFile (folder.getChildFile ("meta.vt"), treeBytes (metaTree ("preset", name, description)));
        if (modules != nullptr)
            writeModulesFile (folder.getChildFile ("modules.txt"), *modules);
        if (data.getSize() > 0)
            writeFile (folder.getChildFile ("preset.dat"), data);
        return folder;
    }

    // A packed bank: the entries in the given order through the archive
    // writer's queue (which lists them in reverse), written to
    // presets_packed/<fileName> unless another folder is given.
    juce::File packBank (const juce::String& fileName, const std::vector<PackedEntry>& entries,
                         juce::File parent = {}) const
    {
        const auto target = (parent == juce::File() ? packed() : parent).getChildFile (fileName);
        jSimpleArchiveCreate writer ({});
        for (const auto& e : entries)
            writer.getQueue().push_back ({ e.name, e.data });
        writer.writeArchive (target.getFullPathName());
        return target;
    }

    // Entries of a packed bank holding the given presets (meta.vt and
    // preset.dat each), a bank meta.vt and modules.txt.
    static std::vector<PackedEntry> packedBankEntries (const juce::String& bankName, const juce::StringArray& modules,
                                                       const juce::StringArray& presetUuids)
    {
        std::vector<PackedEntry> entries;
        entries.push_back ({ "meta.vt", treeBytes (metaTree ("bank", bankName)) });
        const auto m = modules.joinIntoString ("\r\n");
        entries.push_back ({ "modules.txt", juce::MemoryBlock (m.toRawUTF8(), m.getNumBytesAsUTF8()) });
        for (const auto& p : presetUuids)
        {
            entries.push_back ({ p + "/meta.vt", treeBytes (metaTree ("preset", "Packed " + p.substring (26))) });
            const auto data = "data of " + p;
            entries.push_back ({ p + "/preset.dat", juce::MemoryBlock (data.toRawUTF8(), data.getNumBytesAsUTF8()) });
        }
        return entries;
    }

    TempFolder temp;
    std::shared_ptr<std::set<juce::String>> installed;
    AlertRecorder alerts;
};
} // namespace qvtest
