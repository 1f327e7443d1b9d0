#include "presets/store/presetmanager.h"

#include "presets/hostservices.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "presets/store/storefiles.h"

namespace
{
// Refusals of read-only banks are told only to a user who caused them from
// the GUI; calls from the engine's threads answer through their result.
void tellOnMessageThread (const juce::String& text)
{
    if (qv::store::onMessageThread())
        showAlert (text);
}

// Folders of the store that are never a bank or a preset.
bool isReservedFolderName (const juce::String& name)
{
    return name.equalsIgnoreCase ("customization") || name.equalsIgnoreCase ("customizations")
           || name.equalsIgnoreCase ("gigs");
}

// The folder of a preset named by a caller: one path component only (no
// separators, no "." or ".."), matched ignoring case against what exists, and
// never one of the bank's own folders. An invalid File otherwise.
juce::File presetFolderOf (const juce::File& bankFolder, const juce::String& presetUuid)
{
    if (presetUuid.isEmpty() || presetUuid == "." || presetUuid == ".." || presetUuid.containsAnyOf ("/\\")
        || isReservedFolderName (presetUuid) || qv::store::isStagingName (presetUuid))
        return {};
    return qv::resolveChildIgnoringCase (bankFolder, presetUuid);
}

// Removes a folder (or a link to one) without ever leaving half of it in
// place: it is first renamed to a staging name, which no rescan lists, and
// only then deleted. Links are removed as links; nothing is followed. False,
// with everything where it was, when the rename is refused.
bool removeFolderAside (const juce::File& folder)
{
    const auto aside = qv::store::stagingSibling (folder);
    if (! folder.moveFileTo (aside))
        return false;
    // Remains that cannot be deleted keep the staging name and stay unlisted.
    aside.deleteRecursively (false);
    return true;
}
} // namespace

juce::String jPresetManager::createBank (juce::String& bankUuid, const juce::String& name)
{
    juce::String reason;
    return createBank (bankUuid, name, reason);
}

juce::String jPresetManager::createBank (juce::String& bankUuid, const juce::String& name, juce::String& reason)
{
    const juce::ScopedLock sl (lock);
    bankUuid.clear();
    reason.clear();

    const auto presets = getPresetsFolder();
    if (! presets.isDirectory())
        if (const auto made = presets.createDirectory(); made.failed())
        {
            reason = "Could not make the folder " + presets.getFullPathName() + ": " + made.getErrorMessage();
            return {};
        }

    // The bank is made complete under a staging name and then renamed into
    // place, so no scan ever sees a bank without its meta.vt or module list.
    const auto uuid = qv::store::freshUuid();
    const auto target = presets.getChildFile (uuid);
    const auto staging = qv::store::stagingSibling (target);

    juce::ValueTree meta ("bank");
    meta.setProperty ("name", name, nullptr);

    juce::String problem;
    const auto folderMade = staging.createDirectory();
    if (folderMade.failed())
        problem = "Could not make the folder " + staging.getFullPathName() + ": " + folderMade.getErrorMessage();
    bool made = folderMade.wasOk()
                && qv::store::writeValueTreeFile (staging.getChildFile ("meta.vt"), meta, problem)
                && qv::store::writeText (staging.getChildFile ("modules.txt"), {}, problem);
    if (made && ! staging.moveFileTo (target))
    {
        problem = "Could not move " + staging.getFullPathName() + " to " + target.getFullPathName();
        made = false;
    }
    if (! made)
    {
        staging.deleteRecursively (false);
        reason = problem;
        return {};
    }

    bankUuid = uuid;
    invalidateStamp();
    refreshBanks();
    return uuid;
}

void jPresetManager::deleteBank (const juce::File& bankFile, juce::Component* messageComponent)
{
    const juce::ScopedLock sl (lock);
    if (! bankFile.exists() || bankFile.existsAsFile())
    {
        qv::showNotificationOver (messageComponent, "Read-Only factory banks cannot be deleted.", "Notification message");
        return;
    }
    deleteBankFolder (bankFile);
    invalidateStamp();
    refreshBanks();
}

bool jPresetManager::deleteBankFolder (const juce::File& bankFile)
{
    const juce::ScopedLock sl (lock);
    // Only a bank's folder is ever removed: a folder directly inside
    // /presets or /presets_packed that is not one of the store's own folders
    // (a bank the import moved aside under a staging name counts).
    const auto parent = bankFile.getParentDirectory();
    const bool inStore = parent == getPresetsFolder() || parent == getPackedFolder();
    if (! bankFile.exists() || bankFile.existsAsFile() || ! inStore || isReservedFolderName (bankFile.getFileName()))
    {
        showAlert ("Cannot delete read-only bank.");
        return false;
    }
    return removeFolderAside (bankFile);
}

bool jPresetManager::deletePreset (const juce::String& bankId, const juce::String& presetUuid)
{
    const juce::ScopedLock sl (lock);
    const auto* bank = findBank (bankId);
    if (bank == nullptr || isReadOnlyBank (*bank))
    {
        tellOnMessageThread ("Cannot delete a preset from a Read-Only factory bank.");
        return false;
    }

    const auto bankFolder = bank->file;
    const auto folder = presetFolderOf (bankFolder, presetUuid);
    if (folder == juce::File() || ! folder.isDirectory() || ! removeFolderAside (folder))
        return false;

    rebuildBankModuleList (bankFolder);
    invalidateStamp();
    refreshBanks();
    return true;
}

bool jPresetManager::renameBank (const bankinfo& bank, const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    if (! bank.file.isDirectory())
    {
        tellOnMessageThread ("Read-Only factory banks cannot be renamed.");
        return false;
    }

    // The tree on disk may carry properties written since the record was
    // read (by another process too); change only the name on what is there.
    const auto metaFile = bank.file.getChildFile ("meta.vt");
    auto meta = qv::store::readValueTreeFile (metaFile);
    if (! meta.hasType ("bank"))
        meta = bank.meta.hasType ("bank") ? bank.meta.createCopy() : juce::ValueTree();
    if (! meta.isValid())
        return false;

    meta.setProperty ("name", name, nullptr);
    juce::String problem;
    if (! qv::store::writeValueTreeFile (metaFile, meta, problem))
        return false;

    // The record's tree is shared with the caller's copies of the list.
    auto recordMeta = bank.meta;
    if (recordMeta.isValid())
        recordMeta.setProperty ("name", name, nullptr);

    invalidateStamp();
    refreshBanks();
    return true;
}

bool jPresetManager::moveInSortOrder (const juce::File& folder, const juce::String& id, const juce::String& beforeId)
{
    const juce::ScopedLock sl (lock);
    if (! folder.isDirectory() || id.trim().isEmpty() || id.containsAnyOf ("\r\n") || beforeId.containsAnyOf ("\r\n"))
        return false;
    // Dropping an entry on itself leaves the order as it is.
    if (id.equalsIgnoreCase (beforeId))
        return true;

    const auto sortFile = folder.getChildFile (qv::store::sortFileName());
    const auto readFrom = sortFile.existsAsFile() ? sortFile : folder.getChildFile ("sort.txt");
    // Lines of entries that are not listed at the moment (a preset whose
    // module is not installed here) stay where they are.
    auto lines = qv::store::cleanSortLines (qv::store::readLines (readFrom));
    lines.removeString (id, true);
    const int at = beforeId.isEmpty() ? -1 : lines.indexOf (beforeId, true);
    lines.insert (at, qv::store::isPlainUuid (id) ? id.toLowerCase() : id);

    juce::String problem;
    if (! qv::store::writeTerminatedLines (sortFile, lines, problem))
        return false;

    invalidateStamp();
    refreshBanks();
    return true;
}

bool jPresetManager::copyOrMovePreset (const juce::String& sourceBankId, const juce::String& presetUuid,
                                       const juce::String& targetBankId, const juce::String& beforePresetUuid,
                                       bool move)
{
    const juce::ScopedLock sl (lock);
    const auto* source = findBank (sourceBankId);
    const auto* target = findBank (targetBankId);
    if (source == nullptr || target == nullptr || isReadOnlyBank (*source) || isReadOnlyBank (*target))
    {
        tellOnMessageThread ("Cannot copy or move to or from bank.");
        return false;
    }

    // The records die with the next rescan; keep the folders.
    const auto sourceFolder = source->file;
    const auto targetFolder = target->file;
    const auto presetFolder = presetFolderOf (sourceFolder, presetUuid);
    const bool sameBank = sourceFolder.getFullPathName().equalsIgnoreCase (targetFolder.getFullPathName());

    if (sameBank && move)
    {
        // A reordering: the preset keeps its folder and UUID.
        const auto id = presetFolder.isDirectory() ? presetFolder.getFileName() : presetUuid;
        return moveInSortOrder (sourceFolder, id, beforePresetUuid);
    }

    // A copy (also the first half of a move to another bank) gets a fresh
    // UUID and appears complete or not at all; only a finished copy gets a
    // place in the order.
    const auto uuid = qv::store::freshUuid();
    juce::String problem;
    if (presetFolder == juce::File() || ! qv::store::copyFolderStaged (presetFolder, targetFolder.getChildFile (uuid), problem))
    {
        tellOnMessageThread ("Error when copying preset.");
        invalidateStamp();
        refreshBanks();
        return false;
    }

    // The bank's module list covers every preset in it, so a bank never
    // lists a module none of its presets uses, nor misses one that they use.
    rebuildBankModuleList (targetFolder);
    bool ok = moveInSortOrder (targetFolder, uuid, beforePresetUuid);

    if (move)
    {
        if (removeFolderAside (presetFolder))
        {
            rebuildBankModuleList (sourceFolder);
        }
        else
        {
            tellOnMessageThread ("Error when moving preset. There may be duplicate files on disk.");
            ok = false;
        }
    }

    invalidateStamp();
    refreshBanks();
    return ok;
}

bool jPresetManager::moveBankInSortOrder (const juce::String& bankId, const juce::String& beforeBankId)
{
    const juce::ScopedLock sl (lock);
    const auto* bank = findBank (bankId);
    const auto* before = findBank (beforeBankId);
    if (bank == nullptr || before == nullptr || isReadOnlyBank (*bank) || isReadOnlyBank (*before))
    {
        tellOnMessageThread ("Cannot copy or move to or from bank.");
        return false;
    }

    const auto bankFolder = bank->file;
    const auto beforeFolder = before->file;
    if (bankFolder.getFullPathName().equalsIgnoreCase (beforeFolder.getFullPathName()))
        return true;
    return moveInSortOrder (bankFolder.getParentDirectory(), bankFolder.getFileName(), beforeFolder.getFileName());
}
