#include "presets/store/presetmanager.h"

#include "engine/modulepresets.h"
#include "presets/hostservices.h"
#include "presets/store/storefiles.h"

#include <juce_graphics/juce_graphics.h>


namespace
{
constexpr const char* readOnlySaveMessage = "Cannot save to a Read-Only factory bank.";
constexpr const char* readOnlyMetaMessage = "Error trying to update meta data of a Read-Only preset.";

void tellUser (const juce::String& text)
{
    if (qv::store::onMessageThread())
        showAlert (text);
}

// A name that stays one level below its folder.
bool isPlainChildName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\")
           && ! name.containsChar (0);
}

// The folder of a preset of a folder bank: the listed preset's folder when
// the bank lists it, else a folder on disk of that name ignoring case (a
// preset hidden by a missing module is still the same preset), else none.
juce::File existingPresetFolder (const bankinfo& bank, const juce::String& uuid)
{
    const int index = bank.indexOfPreset (uuid);
    if (index >= 0)
        return bank.file.getChildFile (bank.presets[(size_t) index].uuid);
    if (! isPlainChildName (uuid))
        return {};
    for (const auto& f : bank.file.findChildFiles (juce::File::findDirectories, false))
        if (f.getFileName().equalsIgnoreCase (uuid))
            return f;
    return {};
}

// One file of a preset as it is to be written.
struct PendingFile
{
    juce::String name;
    juce::MemoryBlock bytes;
};

// What a file held before it was replaced, to put it back when a later file
// of the same save fails.
struct PreviousFile
{
    juce::File file;
    bool existed = false;
    juce::MemoryBlock bytes;
};

bool writePresetFiles (const juce::File& folder, const std::vector<PendingFile>& files, bool restoreOnFailure,
                       juce::String& reason)
{
    std::vector<PreviousFile> written;
    for (const auto& pending : files)
    {
        const auto file = folder.getChildFile (pending.name);
        PreviousFile previous { file, file.existsAsFile(), {} };
        if (restoreOnFailure && previous.existed && ! file.loadFileAsData (previous.bytes))
        {
            reason = "Could not read " + file.getFullPathName();
            return false;
        }
        juce::String problem;
        if (! qv::store::writeBytes (file, pending.bytes.getData(), pending.bytes.getSize(), problem))
        {
            reason = "Could not write " + file.getFullPathName() + (problem.isNotEmpty() ? ": " + problem : "");
            if (restoreOnFailure)
            {
                for (auto it = written.rbegin(); it != written.rend(); ++it)
                {
                    juce::String ignored;
                    if (it->existed)
                        qv::store::writeBytes (it->file, it->bytes.getData(), it->bytes.getSize(), ignored);
                    else
                        it->file.deleteFile();
                }
            }
            return false;
        }
        written.push_back (std::move (previous));
    }
    return true;
}
} // namespace

//==============================================================================
bool jPresetManager::savePreset (const juce::String& bankId, const juce::String& presetUuid,
                                 const juce::String& name, const juce::MemoryBlock& bytes,
                                 const juce::Image& screenshot, const juce::StringArray& moduleUuids,
                                 juce::String& reason)
{
    const juce::ScopedLock sl (lock);
    reason.clear();

    auto* bank = findBank (bankId);
    if (bank == nullptr || isReadOnlyBank (*bank))
    {
        reason = readOnlySaveMessage;
        tellUser (reason);
        return false;
    }
    const auto bankFolder = bank->file;

    auto folder = existingPresetFolder (*bank, presetUuid);
    const bool isNew = folder == juce::File();
    if (isNew)
    {
        const auto id = qv::store::canonicalUuid (presetUuid);
        if (id.isEmpty())
        {
            reason = "Not a preset identifier: \"" + presetUuid + "\"";
            return false;
        }
        folder = bankFolder.getChildFile (id);
    }

    // Everything is composed in memory first, so that the disk is only
    // touched once all the content is known.
    juce::ValueTree meta;
    if (! isNew)
    {
        // Properties the save does not set (the description above all) stay.
        const auto old = qv::store::readValueTreeFile (folder.getChildFile ("meta.vt"));
        if (old.hasType ("preset"))
            meta = old.createCopy();
    }
    if (! meta.isValid())
        meta = juce::ValueTree ("preset");
    meta.setProperty ("name", name, nullptr);

    juce::StringArray modules;
    for (const auto& m : moduleUuids)
    {
        const auto id = qv::store::canonicalUuid (m);
        if (id.isNotEmpty())
            modules.add (id);
    }
    const auto modulesText = modules.joinIntoString ("\r\n");

    // Written in this order: the stream, the list of modules it uses, then
    // its name, then its picture; a failure puts back what this save already
    // replaced.
    std::vector<PendingFile> files;
    files.push_back ({ "preset.dat", bytes });
    files.push_back ({ "modules.txt", juce::MemoryBlock (modulesText.toRawUTF8(), modulesText.getNumBytesAsUTF8()) });
    files.push_back ({ "meta.vt", qv::store::valueTreeBytes (meta) });
    if (screenshot.isValid())
    {
        juce::MemoryOutputStream jpeg;
        juce::JPEGImageFormat format;
        if (! format.writeImageToStream (screenshot, jpeg))
        {
            reason = "Could not encode the screenshot of the preset";
            return false;
        }
        files.push_back ({ "screenshot.jpg", jpeg.getMemoryBlock() });
    }
    // Without a new screenshot an existing one stays.

    if (isNew)
    {
        // A new preset is built in a staging folder that rescans never list
        // and appears at once, complete, when it is moved into place.
        const auto staging = qv::store::stagingSibling (folder);
        if (! staging.createDirectory())
        {
            reason = "Could not create " + staging.getFullPathName();
            return false;
        }
        if (! writePresetFiles (staging, files, false, reason))
        {
            staging.deleteRecursively();
            return false;
        }
        if (! staging.moveFileTo (folder))
        {
            staging.deleteRecursively();
            reason = "Could not create " + folder.getFullPathName();
            return false;
        }
    }
    else if (! writePresetFiles (folder, files, true, reason))
    {
        return false;
    }

    rebuildBankModuleList (bankFolder);
    // Other stores learn of the new name or content too, not only of new
    // presets (which the rescan's sort file rewrite announces anyway).
    touchSyncFile();
    invalidateStamp();
    refreshBanks();
    return true;
}

juce::String jPresetManager::readPreset (const juce::String& bankId, const juce::String& presetUuid,
                                         juce::MemoryBlock& bytes)
{
    const juce::ScopedLock sl (lock);
    bytes.reset();

    auto* bank = findBank (bankId);
    if (bank == nullptr)
        return {};

    auto uuid = presetUuid;
    if (uuid.isEmpty())
    {
        if (bank->presets.empty())
            return {};
        uuid = bank->presets.front().uuid;
    }
    if (! isPlainChildName (uuid))
        return uuid;

    if (bank->packed)
    {
        auto archive = openModuleArchive (bank->file.getFullPathName(), nullptr);
        if (archive != nullptr && ! archive->readEntry (uuid + "/preset.dat", bytes))
            bytes.reset();
        return uuid;
    }

    const auto folder = existingPresetFolder (*bank, uuid);
    const auto data = folder == juce::File() ? juce::File() : folder.getChildFile ("preset.dat");
    if (data != juce::File() && data.existsAsFile() && ! data.loadFileAsData (bytes))
        bytes.reset();
    return uuid;
}

bool jPresetManager::updatePresetMeta (const presetinfo& preset, const juce::String& property,
                                       const juce::String& value)
{
    const juce::ScopedLock sl (lock);
    if (preset.meta.getProperty (property).toString() == value)
        return true;

    auto* bank = findBank (preset.bankId);
    if (bank == nullptr || isReadOnlyBank (*bank) || bank->packed)
    {
        tellUser (readOnlyMetaMessage);
        return false;
    }

    const auto folder = existingPresetFolder (*bank, preset.uuid);
    const auto metaFile = folder == juce::File() ? juce::File() : folder.getChildFile ("meta.vt");
    if (metaFile == juce::File() || ! metaFile.existsAsFile())
    {
        tellUser ("The preset no longer exists: " + preset.uuid);
        return false;
    }

    // What is on disk now, not the tree cached at the last scan: another
    // store may have changed other properties since.
    auto tree = qv::store::readValueTreeFile (metaFile);
    if (! tree.hasType ("preset"))
        tree = preset.meta.hasType ("preset") ? preset.meta.createCopy() : juce::ValueTree ("preset");
    tree.setProperty (property, value, nullptr);

    juce::String problem;
    if (! qv::store::writeValueTreeFile (metaFile, tree, problem))
    {
        tellUser ("Could not write " + metaFile.getFullPathName() + (problem.isNotEmpty() ? ": " + problem : ""));
        return false;
    }

    // The record shares its tree with the caller's copies.
    auto shared = preset.meta;
    if (shared.isValid())
        shared.setProperty (property, value, nullptr);

    touchSyncFile();
    invalidateStamp();
    refreshBanks();
    return true;
}

bool jPresetManager::setPresetName (const presetinfo& preset, const juce::String& name)
{
    return updatePresetMeta (preset, "name", name);
}

bool jPresetManager::setPresetDescription (const presetinfo& preset, const juce::String& description)
{
    return updatePresetMeta (preset, "description", description);
}
