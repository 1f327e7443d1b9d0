#pragma once

#include "engine/presetstore.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace juce
{
class Component;
}

// One preset of a bank as the store lists it.
struct presetinfo
{
    juce::String uuid;       // the preset folder's (or archive folder's) name
    juce::String name;       // empty in records of the store; overrides the meta name when set
    juce::String bankId;     // identifier of the bank holding it
    bool readOnly = false;   // the bank is not a folder
    juce::ValueTree meta;    // the preset's meta.vt (type "preset")
};

// One bank as the store lists it.
struct bankinfo
{
    juce::File file;             // the bank's folder or packed archive
    bool writable = false;       // read from a folder
    bool packed = false;         // read from a .sa archive
    juce::String name;           // empty in records of the store; overrides the meta name when set
    bool valid = false;          // meta.vt has the type "bank"
    std::vector<presetinfo> presets;   // in display order
    juce::String libraryText;    // empty in records of the store
    juce::ValueTree meta;        // the bank's meta.vt

    // The folder's or archive's file name ("<uuid>" or "<name>.sa").
    juce::String getIdentifier() const { return file.getFileName(); }
    // Position in presets ignoring case, -1 when absent.
    int indexOfPreset (const juce::String& uuid) const;
    // Empty outside the list.
    juce::String getPresetUUIDAt (int index) const;
};

// The process-wide store of banks and presets below the shared data folder:
// user banks as folders in /presets, factory banks as archives (or folders)
// in /presets_packed. Processes sharing the folder learn of each other's
// changes through /presets/sync.txt.
//
// Every operation takes `lock`, a recursive lock, for its whole duration. The
// engine calls the file operations with its own locks already taken, so the
// store never calls back into an engine.
//
// Identifiers the store writes (bank and preset folders, module lists) are
// 32 lower-case hexadecimal digits; identifiers it reads are compared through
// that form, so a module written with dashes or in capitals in one place and
// without in another is the same module.
class jPresetManager : public jcPresetStore
{
public:
    // Whether a module (given in the canonical 32-digit form) is installed.
    using ModuleCheck = std::function<bool (const juce::String& canonicalModuleUuid)>;

    // A question with buttons; answers the index of the pressed button, -1
    // when the question was closed without a choice.
    struct Question
    {
        juce::String title;          // the product name
        juce::String text;
        juce::StringArray buttons;
    };
    using Asker = std::function<int (const Question&)>;

    // The process's store over the shared data folder (sharedFolderPath),
    // checking modules against the process's module library.
    static jPresetManager& getInstance();

    // A store over the given shared data folder (an empty File: the process's
    // sharedFolderPath at the time of each operation). Without a check the
    // process's module library is asked.
    explicit jPresetManager (const juce::File& sharedFolder = {}, ModuleCheck moduleCheck = {});
    ~jPresetManager() override;

    juce::File getSharedFolder() const;
    juce::File getPresetsFolder() const;          // <shared>/presets
    juce::File getPackedFolder() const;           // <shared>/presets_packed
    juce::File getCustomizationsFolder() const;   // <shared>/presets/customizations

    // Replaces the module check (tests install a module list of their own).
    void setModuleCheck (ModuleCheck check);
    // Replaces the asker of the import questions; an empty function restores
    // the default, which answers "Keep both" so that nothing is ever lost.
    void setAsker (Asker asker);

    juce::CriticalSection lock;

    //==========================================================================
    // The bank list, its rescan and lookups.
    void refreshBanks();
    void forceRefresh();
    void invalidateStamp();
    void ensureSyncFile();

    void getBanks (std::vector<bankinfo>& result);
    std::vector<presetinfo> getPresets (const juce::String& bankId);
    // Valid only until the next rescan: use it under `lock`.
    bankinfo* findBank (const juce::String& bankId);
    juce::String getBankName (const juce::String& bankId) override;
    juce::String getPresetName (const juce::String& bankId, const juce::String& presetUuid) override;
    juce::String getPresetDescription (const presetinfo& preset);
    juce::String getPresetUUIDAt (const juce::String& bankId, int index) override;
    juce::String getNeighbourPreset (const juce::String& bankId, const juce::String& presetUuid, int offset) override;
    static bool isReadOnlyBank (const bankinfo& bank);
    bool updateBuildNumber (const juce::File& folder);

    //==========================================================================
    // Saving and reading presets, their meta data and module lists.
    bool savePreset (const juce::String& bankId, const juce::String& presetUuid, const juce::String& name,
                     const juce::MemoryBlock& bytes, const juce::Image& screenshot,
                     const juce::StringArray& moduleUuids, juce::String& reason) override;
    juce::String readPreset (const juce::String& bankId, const juce::String& presetUuid,
                             juce::MemoryBlock& bytes) override;
    bool updatePresetMeta (const presetinfo& preset, const juce::String& property, const juce::String& value);
    bool setPresetName (const presetinfo& preset, const juce::String& name);
    bool setPresetDescription (const presetinfo& preset, const juce::String& description);
    juce::StringArray rebuildModuleList (const juce::File& presetFolder);

    //==========================================================================
    // Editing banks and presets.
    juce::String createBank (juce::String& bankUuid, const juce::String& name);
    // The same, with why a bank that could not be made was not (the folder
    // and the system's reason: a full disk, a folder that cannot be written).
    juce::String createBank (juce::String& bankUuid, const juce::String& name, juce::String& reason);
    void deleteBank (const juce::File& bankFile, juce::Component* messageComponent);
    bool deleteBankFolder (const juce::File& bankFile);
    bool deletePreset (const juce::String& bankId, const juce::String& presetUuid) override;
    bool renameBank (const bankinfo& bank, const juce::String& name);
    bool copyOrMovePreset (const juce::String& sourceBankId, const juce::String& presetUuid,
                           const juce::String& targetBankId, const juce::String& beforePresetUuid, bool move);
    bool moveBankInSortOrder (const juce::String& bankId, const juce::String& beforeBankId);
    bool moveInSortOrder (const juce::File& folder, const juce::String& id, const juce::String& beforeId);

    //==========================================================================
    // Import and export.
    bool exportBank (const juce::String& bankId, const juce::String& targetPath) override;
    bool exportPreset (const juce::String& bankId, const juce::String& presetUuid,
                       const juce::String& targetPath) override;
    // Asks through the asker when the archive's identifier is taken.
    ImportAnswer askImportBank (const juce::String& archivePath) override;
    bool importBank (const juce::String& archivePath, ImportAnswer answer) override;
    ImportAnswer askImportPreset (const juce::String& bankId, const juce::String& archivePath) override;
    bool importPreset (const juce::String& bankId, const juce::String& archivePath, ImportAnswer answer) override;
    // The question an import of the archive would put to the user, without
    // asking it: false when there is nothing to ask (the identifier is free,
    // or the archive is unusable and the import will say so). A browser asks
    // it in a dialog of its own and then imports with importAnswerFor.
    bool importBankQuestion (const juce::String& archivePath, Question& question);
    bool importPresetQuestion (const juce::String& bankId, const juce::String& archivePath, Question& question);
    // The answer for the pressed button; a question closed without a choice
    // (-1) keeps both, as the asker's default does.
    static ImportAnswer importAnswerFor (const Question& question, int buttonIndex);
    // Ask, then import: for callers without an engine.
    bool importBank (const juce::String& archivePath);
    bool importPreset (const juce::String& bankId, const juce::String& archivePath);

    //==========================================================================
    // Customization images and preset screenshots.
    juce::String storeCustomizationImage (const juce::File& source);
    juce::Image getCustomizationImage (const juce::String& name, int& width, int& height);
    void collectBankCustomizationImages (const juce::String& bankId);
    void installBankCustomizationImages (const juce::String& bankId);
    juce::Image getPresetScreenshot (const bankinfo& bank, const juce::String& presetUuid);
    juce::Image readScreenshotFile (const bankinfo& bank, const juce::String& presetUuid);

private:
    // The rescan's steps (presetmanager.cpp).
    bool readBankFolder (const juce::File& folder, bankinfo& bank);
    bool readPackedBank (const juce::File& file, bankinfo& bank);
    juce::StringArray rebuildBankModuleList (const juce::File& bankFolder);
    bool scanBankFolderPresets (bankinfo& bank);
    bool scanPackedBankPresets (bankinfo& bank);
    bool orderPresets (const juce::StringArray& sortLines, const juce::File& fileToRewrite,
                       std::vector<presetinfo>& scanned, std::vector<presetinfo>& target);
    void orderBanks (const juce::File& presetsFolder, std::vector<bankinfo>& scanned);
    bool allModulesInstalled (const juce::StringArray& lines) const;
    // Sets sync.txt's time to now and gives it new content, so that every
    // store, in this process or another, sees the change.
    void touchSyncFile();

    // Import steps (presetimport.cpp).
    void finishPresetImport (const juce::String& uuid, const juce::File& archive, const bankinfo& bank,
                             bool newUuid, const juce::String& archiveUuid,
                             const std::vector<presetinfo>& presetsBefore);
    int ask (const juce::String& text, const juce::StringArray& buttons);
    // Brings the presets of a staged archive bank into an existing bank
    // without overwriting any (added by the import work).
    bool mergeStagedBank (const juce::File& staged, const bankinfo& bank);

    juce::File sharedFolder;
    ModuleCheck moduleCheck;
    Asker asker;

    std::vector<bankinfo> banks;

    // What sync.txt held at the last rescan: its time and its content. Zero
    // time and no content: the next lookup rescans.
    struct Stamp
    {
        juce::int64 time = 0;
        juce::String content;
        bool operator== (const Stamp& other) const { return time == other.time && content == other.content; }
    };
    Stamp stamp;
    juce::File syncFile;

    JUCE_DECLARE_NON_COPYABLE (jPresetManager)
};
