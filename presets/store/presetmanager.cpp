#include "presets/store/presetmanager.h"

#include "engine/modulepresets.h"
#include "engine/modulelibrary.h"
#include "presets/buildnumber.h"
#include "presets/sharedfolder.h"
#include "presets/store/storefiles.h"

#include <algorithm>
#include <set>

namespace
{
// Installed modules of the process, by module UUID and preset family UUID
// (saved module lists carry the former, record headers in preset.dat the
// latter). The library never changes once scanned, so one set serves the
// whole process.
bool processModuleInstalled (const juce::String& canonicalId)
{
    static const std::set<juce::String> installed = []
    {
        jKnownPluginList::scanModuleLibrary();
        std::set<juce::String> ids;
        for (int i = 0;; ++i)
        {
            const auto* module = jKnownPluginList::getModuleAt (i);
            if (module == nullptr)
                break;
            for (const auto& id : { module->uuid, module->presetFamilyUuid })
            {
                const auto c = qv::store::canonicalUuid (id);
                if (c.isNotEmpty())
                    ids.insert (c);
            }
        }
        return ids;
    }();
    return installed.count (canonicalId) > 0;
}

bool isSkippedFolderName (const juce::String& name)
{
    return name.equalsIgnoreCase ("customization") || name.equalsIgnoreCase ("customizations");
}

// Names that are never a bank or a preset: hidden entries and half-made
// copies that are still being staged.
bool isHiddenName (const juce::String& name)
{
    return name.startsWithChar ('.') || qv::store::isStagingName (name);
}

// The sort file of a folder as read: <prefix>_sort.txt, else sort.txt.
juce::File sortFileOf (const juce::File& folder)
{
    const auto preferred = folder.getChildFile (qv::store::sortFileName());
    return preferred.existsAsFile() ? preferred : folder.getChildFile ("sort.txt");
}

// Folder names are written as they are, except UUIDs, which are written in
// the store's canonical form.
juce::String writtenId (const juce::String& id)
{
    return qv::store::isPlainUuid (id) ? id.toLowerCase() : id;
}

// Moves the scanned items named by the sort lines, in the lines' order, to
// placed, and builds the lines to write back: a line naming something that
// exists on disk but is not listed here is kept at its place; a line naming
// nothing is dropped. Answers whether any line was dropped.
template <typename Item, typename IdOf>
bool placeBySortLines (const juce::StringArray& lines, const juce::StringArray& onDisk, std::vector<Item>& scanned,
                       std::vector<Item>& placed, juce::StringArray& newLines, IdOf idOf)
{
    bool dropped = false;
    for (const auto& line : lines)
    {
        auto match = std::find_if (scanned.begin(), scanned.end(),
                                   [&] (const Item& item) { return idOf (item).equalsIgnoreCase (line); });
        if (match != scanned.end())
        {
            newLines.add (writtenId (idOf (*match)));
            placed.push_back (std::move (*match));
            scanned.erase (match);
        }
        else if (onDisk.contains (line, true))
        {
            newLines.add (writtenId (line));
        }
        else
        {
            dropped = true;
        }
    }
    return dropped;
}

juce::Array<juce::File> listChildren (const juce::File& folder, int what, const juce::String& pattern = "*")
{
    if (! folder.isDirectory())
        return {};
    return folder.findChildFiles (what, false, pattern);
}

// Names of the direct subfolders of a bank folder that are presets on disk
// (a meta.vt inside), listed or not.
juce::StringArray presetFoldersOnDisk (const juce::File& bankFolder)
{
    juce::StringArray names;
    for (const auto& f : listChildren (bankFolder, juce::File::findDirectories))
        if (! isHiddenName (f.getFileName()) && ! isSkippedFolderName (f.getFileName())
            && f.getChildFile ("meta.vt").existsAsFile())
            names.add (f.getFileName());
    return names;
}

juce::String uuidText (const uint8_t* bytes)
{
    return juce::String::toHexString (bytes, 16, 0).toLowerCase();
}

int32_t readLE32 (const uint8_t* p)
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}
} // namespace

//==============================================================================
int bankinfo::indexOfPreset (const juce::String& uuid) const
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].uuid.equalsIgnoreCase (uuid))
            return (int) i;
    return -1;
}

juce::String bankinfo::getPresetUUIDAt (int index) const
{
    if (index < 0 || index >= (int) presets.size())
        return {};
    return presets[(size_t) index].uuid;
}

//==============================================================================
jPresetManager& jPresetManager::getInstance()
{
    static jPresetManager instance;
    return instance;
}

jPresetManager::jPresetManager (const juce::File& folder, ModuleCheck check)
    : sharedFolder (folder), moduleCheck (std::move (check))
{
}

jPresetManager::~jPresetManager() = default;

juce::File jPresetManager::getSharedFolder() const
{
    if (sharedFolder != juce::File())
        return sharedFolder;
    if (sharedFolderPath.isNotEmpty() && juce::File::isAbsolutePath (sharedFolderPath))
        return juce::File (sharedFolderPath);
    return {};
}

juce::File jPresetManager::getPresetsFolder() const
{
    const auto shared = getSharedFolder();
    return shared == juce::File() ? juce::File() : shared.getChildFile ("presets");
}

juce::File jPresetManager::getPackedFolder() const
{
    const auto shared = getSharedFolder();
    return shared == juce::File() ? juce::File() : shared.getChildFile ("presets_packed");
}

juce::File jPresetManager::getCustomizationsFolder() const
{
    const auto presets = getPresetsFolder();
    return presets == juce::File() ? juce::File() : presets.getChildFile ("customizations");
}

void jPresetManager::setModuleCheck (ModuleCheck check)
{
    const juce::ScopedLock sl (lock);
    moduleCheck = std::move (check);
    stamp = {};
}

void jPresetManager::setAsker (Asker a)
{
    const juce::ScopedLock sl (lock);
    asker = std::move (a);
}

//==============================================================================
void jPresetManager::ensureSyncFile()
{
    const juce::ScopedLock sl (lock);
    const auto presets = getPresetsFolder();
    if (presets == juce::File())
    {
        syncFile = juce::File();
        return;
    }
    const auto target = presets.getChildFile ("sync.txt");
    if (syncFile != target || ! syncFile.existsAsFile())
    {
        syncFile = target;
        if (! syncFile.existsAsFile())
        {
            juce::String problem;
            qv::store::writeText (syncFile, {}, problem);
        }
    }
}

void jPresetManager::touchSyncFile()
{
    const juce::ScopedLock sl (lock);
    ensureSyncFile();
    if (syncFile == juce::File())
        return;
    // The time alone is whole seconds on many file systems; the new content
    // tells two changes within one second apart.
    juce::String problem;
    qv::store::writeText (syncFile, qv::store::freshUuid(), problem);
    syncFile.setLastModificationTime (juce::Time::getCurrentTime());
}

void jPresetManager::invalidateStamp()
{
    const juce::ScopedLock sl (lock);
    stamp = {};
}

void jPresetManager::forceRefresh()
{
    const juce::ScopedLock sl (lock);
    invalidateStamp();
    refreshBanks();
}

void jPresetManager::refreshBanks()
{
    const juce::ScopedLock sl (lock);
    ensureSyncFile();

    const auto readStamp = [this]
    {
        // An absent file reads as time -1, which no invalidated stamp (0)
        // equals, but which stays equal while the file cannot be made.
        Stamp s;
        s.time = -1;
        if (syncFile.existsAsFile())
        {
            s.time = syncFile.getLastModificationTime().toMilliseconds();
            s.content = syncFile.loadFileAsString();
        }
        return s;
    };

    // Read before scanning: a change made by another process while this scan
    // runs then still differs from the stamp kept, and the next lookup scans.
    const auto before = readStamp();
    if (before == stamp)
        return;

    const auto presetsFolder = getPresetsFolder();
    if (presetsFolder == juce::File())
    {
        banks.clear();
        stamp = {};
        return;
    }
    const auto packedFolder = getPackedFolder();

    juce::Array<juce::File> candidates;
    candidates.addArray (listChildren (presetsFolder, juce::File::findDirectories));
    candidates.addArray (listChildren (packedFolder, juce::File::findDirectories));
    candidates.addArray (listChildren (presetsFolder, juce::File::findFiles, "*.sa"));
    candidates.addArray (listChildren (packedFolder, juce::File::findFiles, "*.sa"));

    std::vector<bankinfo> scanned;
    bool sortFileRewritten = false;
    for (const auto& candidate : candidates)
    {
        const auto name = candidate.getFileName();
        if (name.equalsIgnoreCase ("gigs") || isSkippedFolderName (name) || isHiddenName (name))
            continue;

        bankinfo bank;
        bool listed = false;
        const bool isArchive = candidate.existsAsFile() && candidate.getFileExtension().equalsIgnoreCase (".sa");
        if (isArchive)
            listed = readPackedBank (candidate, bank);
        else if (candidate.isDirectory())
            listed = readBankFolder (candidate, bank);
        if (! listed)
            continue;

        bank.presets.clear();
        if (bank.packed)
        {
            // A packed bank's differing order is rebuilt in memory on every
            // scan; it changes nothing on disk, so other stores have nothing
            // to learn from it and sync.txt is left alone.
            scanPackedBankPresets (bank);
        }
        else if (scanBankFolderPresets (bank))
        {
            sortFileRewritten = true;
        }
        scanned.push_back (std::move (bank));
    }

    const auto stampBeforeOrder = readStamp();
    orderBanks (presetsFolder, scanned);
    if (sortFileRewritten)
        touchSyncFile();

    const auto after = readStamp();
    // orderBanks touches sync.txt itself when it rewrote the bank order.
    stamp = (sortFileRewritten || ! (after == stampBeforeOrder)) ? after : before;
}

//==============================================================================
bool jPresetManager::allModulesInstalled (const juce::StringArray& lines) const
{
    for (const auto& line : lines)
    {
        const auto id = qv::store::canonicalUuid (line);
        if (id.isEmpty())
            return false;
        if (! (moduleCheck ? moduleCheck (id) : processModuleInstalled (id)))
            return false;
    }
    return true;
}

bool jPresetManager::readBankFolder (const juce::File& folder, bankinfo& bank)
{
    const auto metaFile = folder.getChildFile ("meta.vt");
    if (! metaFile.existsAsFile())
        return false;
    bank.meta = qv::store::readValueTreeFile (metaFile);
    if (! bank.meta.hasType ("bank"))
        return false;
    bank.file = folder;
    bank.writable = true;
    bank.valid = true;

    const auto modulesFile = folder.getChildFile ("modules.txt");
    const auto modules = modulesFile.existsAsFile() ? qv::store::readLines (modulesFile) : rebuildBankModuleList (folder);
    return allModulesInstalled (modules);
}

bool jPresetManager::readPackedBank (const juce::File& file, bankinfo& bank)
{
    auto archive = openModuleArchive (file.getFullPathName(), nullptr);
    if (archive == nullptr || ! archive->isValid())
        return false;
    bank.packed = true;

    juce::MemoryBlock metaBytes;
    if (! archive->readEntry ("meta.vt", metaBytes))
        return false;
    bank.meta = qv::store::readValueTree (metaBytes.getData(), metaBytes.getSize());
    if (! bank.meta.hasType ("bank"))
        return false;
    bank.file = file;
    bank.writable = false;
    bank.valid = true;
    const auto modules = archive->exists ("modules.txt") ? archive->readEntryAsLines ("modules.txt")
                                                         : juce::StringArray();
    return allModulesInstalled (modules);
}

juce::StringArray jPresetManager::rebuildBankModuleList (const juce::File& bankFolder)
{
    const juce::ScopedLock sl (lock);
    juce::StringArray result;
    if (! bankFolder.isDirectory())
        return result;

    for (const auto& sub : listChildren (bankFolder, juce::File::findDirectories))
    {
        const auto name = sub.getFileName();
        if (isHiddenName (name) || isSkippedFolderName (name))
            continue;
        const auto modulesFile = sub.getChildFile ("modules.txt");
        const auto lines = modulesFile.existsAsFile() ? qv::store::readLines (modulesFile) : rebuildModuleList (sub);
        for (const auto& line : lines)
        {
            const auto id = qv::store::canonicalUuid (line);
            if (id.isNotEmpty() && ! result.contains (id))
                result.add (id);
        }
    }

    juce::String problem;
    qv::store::writeJoinedLines (bankFolder.getChildFile ("modules.txt"), result, problem);
    return result;
}

bool jPresetManager::scanBankFolderPresets (bankinfo& bank)
{
    const auto& folder = bank.file;
    const bool readOnly = isReadOnlyBank (bank);
    std::vector<presetinfo> scanned;
    bool haveBankList = false;
    bool bankListInstalled = false;

    for (const auto& sub : listChildren (folder, juce::File::findDirectories))
    {
        const auto name = sub.getFileName();
        if (isHiddenName (name) || isSkippedFolderName (name))
            continue;
        const auto metaFile = sub.getChildFile ("meta.vt");
        if (! metaFile.existsAsFile())
            continue;

        const auto modulesFile = sub.getChildFile ("modules.txt");
        bool installed;
        if (modulesFile.existsAsFile())
        {
            installed = allModulesInstalled (qv::store::readLines (modulesFile));
        }
        else
        {
            // Rebuilding writes the missing module lists of the whole bank;
            // the preset is then judged by the bank's combined list.
            if (! haveBankList)
            {
                bankListInstalled = allModulesInstalled (rebuildBankModuleList (folder));
                haveBankList = true;
            }
            installed = bankListInstalled;
        }
        if (! installed)
            continue;

        presetinfo preset;
        preset.uuid = name;
        preset.bankId = folder.getFileName();
        preset.readOnly = readOnly;
        preset.meta = qv::store::readValueTreeFile (metaFile);
        scanned.push_back (std::move (preset));
    }

    const auto sortFile = sortFileOf (folder);
    const auto lines = qv::store::cleanSortLines (qv::store::readLines (sortFile));
    return orderPresets (lines, sortFile, scanned, bank.presets);
}

bool jPresetManager::scanPackedBankPresets (bankinfo& bank)
{
    auto archive = openModuleArchive (bank.file.getFullPathName(), nullptr);
    if (archive == nullptr)
        return false;

    juce::StringArray folders;
    archive->getTopLevelFolders (folders);
    const auto modules = archive->exists ("modules.txt") ? archive->readEntryAsLines ("modules.txt")
                                                         : juce::StringArray();
    const bool installed = allModulesInstalled (modules);

    std::vector<presetinfo> scanned;
    for (const auto& name : folders)
    {
        if (isSkippedFolderName (name) || isHiddenName (name))
            continue;
        juce::MemoryBlock metaBytes;
        if (! archive->readEntry (name + "/meta.vt", metaBytes))
            continue;
        if (! installed)
            continue;
        presetinfo preset;
        preset.uuid = name;
        preset.bankId = bank.file.getFileName();
        preset.readOnly = true;
        preset.meta = qv::store::readValueTree (metaBytes.getData(), metaBytes.getSize());
        scanned.push_back (std::move (preset));
    }

    juce::StringArray sortEntries;
    archive->findEntries ("*sort.txt", sortEntries, false);
    juce::StringArray lines;
    if (! sortEntries.isEmpty())
        lines = qv::store::cleanSortLines (archive->readEntryAsLines (sortEntries[0]));
    return orderPresets (lines, {}, scanned, bank.presets);
}

bool jPresetManager::orderPresets (const juce::StringArray& sortLines, const juce::File& fileToRewrite,
                                   std::vector<presetinfo>& scanned, std::vector<presetinfo>& target)
{
    // Presets on disk that this store does not list (a module missing here)
    // keep their lines, so they come back at their place when listed again.
    const auto onDisk = fileToRewrite == juce::File() ? juce::StringArray()
                                                      : presetFoldersOnDisk (fileToRewrite.getParentDirectory());

    target.clear();
    juce::StringArray newLines;
    const bool dropped = placeBySortLines (sortLines, onDisk, scanned, target, newLines,
                                           [] (const presetinfo& p) -> const juce::String& { return p.uuid; });

    const bool missing = ! scanned.empty();
    // Unlisted presets go first, the last one scanned first of all.
    for (auto& p : scanned)
    {
        newLines.insert (0, writtenId (p.uuid));
        target.insert (target.begin(), std::move (p));
    }
    scanned.clear();

    if (! dropped && ! missing)
        return false;
    if (fileToRewrite != juce::File())
    {
        juce::String problem;
        qv::store::writeTerminatedLines (fileToRewrite, newLines, problem);
    }
    return true;
}

void jPresetManager::orderBanks (const juce::File& presetsFolder, std::vector<bankinfo>& scanned)
{
    banks.clear();
    const auto lines = qv::store::cleanSortLines (qv::store::readLines (sortFileOf (presetsFolder)));

    // Banks on disk that are not listed here keep their lines.
    juce::StringArray onDisk;
    for (const auto& folder : { presetsFolder, getPackedFolder() })
        for (const auto& f : listChildren (folder, juce::File::findFilesAndDirectories))
            if (! isHiddenName (f.getFileName())
                && ((f.isDirectory() && f.getChildFile ("meta.vt").existsAsFile())
                    || (f.existsAsFile() && f.getFileExtension().equalsIgnoreCase (".sa"))))
                onDisk.add (f.getFileName());

    juce::StringArray newLines;
    const bool dropped = placeBySortLines (lines, onDisk, scanned, banks, newLines,
                                           [] (const bankinfo& b) { return b.getIdentifier(); });
    const bool added = ! scanned.empty();
    for (auto& b : scanned)
    {
        newLines.add (writtenId (b.getIdentifier()));
        banks.push_back (std::move (b));
    }
    scanned.clear();

    if (! dropped && ! added)
        return;
    juce::String problem;
    qv::store::writeTerminatedLines (presetsFolder.getChildFile (qv::store::sortFileName()), newLines, problem);
    touchSyncFile();
}

//==============================================================================
void jPresetManager::getBanks (std::vector<bankinfo>& result)
{
    const juce::ScopedLock sl (lock);
    refreshBanks();
    result = banks;
}

std::vector<presetinfo> jPresetManager::getPresets (const juce::String& bankId)
{
    const juce::ScopedLock sl (lock);
    if (auto* bank = findBank (bankId))
        return bank->presets;
    return {};
}

bankinfo* jPresetManager::findBank (const juce::String& bankId)
{
    const juce::ScopedLock sl (lock);
    refreshBanks();
    for (auto& bank : banks)
        if (bank.getIdentifier().equalsIgnoreCase (bankId))
            return &bank;
    return nullptr;
}

juce::String jPresetManager::getBankName (const juce::String& bankId)
{
    const juce::ScopedLock sl (lock);
    if (auto* bank = findBank (bankId))
        return bank->name.isNotEmpty() ? bank->name : bank->meta.getProperty ("name").toString();
    return {};
}

juce::String jPresetManager::getPresetName (const juce::String& bankId, const juce::String& presetUuid)
{
    const juce::ScopedLock sl (lock);
    auto* bank = findBank (bankId);
    if (bank == nullptr)
        return {};
    const int index = bank->indexOfPreset (presetUuid);
    if (index < 0)
        return {};
    const auto& preset = bank->presets[(size_t) index];
    return preset.name.isNotEmpty() ? preset.name : preset.meta.getProperty ("name").toString();
}

juce::String jPresetManager::getPresetDescription (const presetinfo& preset)
{
    const juce::ScopedLock sl (lock);
    return preset.meta.getProperty ("description").toString();
}

juce::String jPresetManager::getPresetUUIDAt (const juce::String& bankId, int index)
{
    const juce::ScopedLock sl (lock);
    if (auto* bank = findBank (bankId))
        return bank->getPresetUUIDAt (index);
    return {};
}

juce::String jPresetManager::getNeighbourPreset (const juce::String& bankId, const juce::String& presetUuid,
                                                 int offset)
{
    const juce::ScopedLock sl (lock);
    auto* bank = findBank (bankId);
    if (bank == nullptr)
        return {};
    const int index = bank->indexOfPreset (presetUuid);
    if (index < 0)
        return {};
    return bank->getPresetUUIDAt (index + offset);
}

bool jPresetManager::isReadOnlyBank (const bankinfo& bank)
{
    return ! bank.file.isDirectory();
}

bool jPresetManager::updateBuildNumber (const juce::File& folder)
{
    const juce::ScopedLock sl (lock);
    return ::updateBuildNumber (folder.getFullPathName());
}

//==============================================================================
juce::StringArray jPresetManager::rebuildModuleList (const juce::File& presetFolder)
{
    const juce::ScopedLock sl (lock);
    juce::StringArray result;
    juce::MemoryBlock bytes;
    const auto dataFile = presetFolder.getChildFile ("preset.dat");
    if (! dataFile.existsAsFile() || ! dataFile.loadFileAsData (bytes) || bytes.getSize() == 0)
        return result;

    static const juce::StringArray fixedIds { qv::globalSettingsRecordId.toString().toLowerCase(),
                                              qv::inputProfileRecordId.toString().toLowerCase(),
                                              qv::pickupProfileRecordId.toString().toLowerCase(),
                                              qv::modulePresetRecordId.toString().toLowerCase() };

    constexpr size_t headerSize = 156;
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const size_t size = bytes.getSize();
    size_t pos = 0;
    while (size - pos >= headerSize)
    {
        const auto* header = data + pos;
        if ((uint32_t) readLE32 (header) != 0x11618925u)
            break;
        const auto payload = readLE32 (header + 4);
        const auto extra = readLE32 (header + 8);
        // A negative length is a damaged header, not a way to step back.
        if (payload < 0 || extra < 0)
            break;
        const auto id = uuidText (header + 12);
        pos += headerSize;
        const auto skip = (juce::uint64) payload + (juce::uint64) extra;
        pos = skip >= (juce::uint64) (size - pos) ? size : pos + (size_t) skip;
        if (! fixedIds.contains (id))
            result.add (id);
    }

    juce::String problem;
    qv::store::writeJoinedLines (presetFolder.getChildFile ("modules.txt"), result, problem);
    return result;
}
