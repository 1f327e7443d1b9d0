#pragma once

#include "presets/simplearchive.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The installed modules: one record per module archive (`.sa`, or a folder
// holding meta.xml and circuitnetwork.xml) below the shared data folder's
// "modules" folder, read once per process.
struct ModuleLibraryEntry
{
    juce::String uuid;                  // meta.xml UUID
    juce::String presetFamilyUuid;      // PresetFamilyUUID, empty without a family
    juce::String archivePath;           // full path of the .sa file, or of a module folder
    juce::String name;
    juce::String description;
    juce::StringArray categories;       // categories split at '|'
    juce::String type;
    bool hasPedalPanel = false;         // the archive holds gui_pedal.xml
    bool hasRackPanel = false;          // the archive holds gui_rack.xml
    int resamplePreference = 0;         // resample_preference
    bool disableWhenOutputVexil = false;        // bDisableWhenOutputVexil
    bool allowUserCustomizationOfGUI = false;   // bAllowUserCustomizationOfGUI
    bool visible = true;                        // bVisibleInsideQ4
    bool enableSchematicView = true;            // bEnableSchematicView
    bool enableStereoProcessing = true;         // bEnableStereoProcessing
};

namespace qv
{
// The program's own build date, YYMMDD; modules and circuit types dated later
// are not used.
constexpr const char* programBuildDate = "241211";

// The registry's date of a circuit type, "000000" for a type not registered.
using CircuitDateLookup = std::function<juce::String (const juce::String& typeName)>;

// Dots removed and surrounding white space trimmed, then compared as text.
bool buildDateSortsBefore (const juce::String& buildDate, const juce::String& otherDate);

// A module library over one modules folder. The process-wide one sits behind
// jKnownPluginList; tests make their own.
class ModuleLibrary
{
public:
    explicit ModuleLibrary (CircuitDateLookup dateLookup = {}, juce::String buildDate = programBuildDate);

    // Used by the scan; set it before the first scan. Without one every
    // circuit type counts as not registered.
    void setCircuitDateLookup (CircuitDateLookup dateLookup);

    // Fills the list from every "*.sa" and module folder below the folder
    // (sub-folders and hidden files included), unless a scan already ran.
    // Links are followed only where they lead inside the folder, or into the
    // installation a player's data folder shows through links; every other
    // link that stands for a module or a folder is named, as is a "*.sa" that
    // is no regular file. Safe to call from several threads at once: one
    // scans, the others wait for its list.
    void scan (const juce::File& modulesFolder);
    bool isScanned() const { return scanned.load (std::memory_order_acquire); }

    // Lookups see nothing until a scan has completed; afterwards the list
    // never changes, so records stay valid for the library's lifetime.
    bool isModuleInstalled (const juce::String& uuid) const;
    const ModuleLibraryEntry* findModule (const juce::String& id) const;
    const ModuleLibraryEntry* findModuleByName (const juce::String& name) const;
    const ModuleLibraryEntry* getModuleAt (int index) const;
    juce::String getModuleName (const juce::String& id) const;
    juce::String getModuleUUID (const juce::String& name) const;
    juce::String resolveModuleUUID (const juce::String& id) const;
    juce::String getPresetFamilyUUID (const juce::String& id) const;
    bool moduleHasCategory (const juce::String& id, const juce::String& category) const;
    bool allowsGUICustomization (const juce::String& uuid) const;
    // The module's archive with parent as its (not owned) fallback.
    std::unique_ptr<jSimpleArchive> openModuleArchive (const juce::String& id, jSimpleArchive* parent) const;

private:
    using List = std::vector<std::unique_ptr<ModuleLibraryEntry>>;
    const List& list() const;
    void scanLocked (const juce::File& modulesFolder, juce::StringArray& refusals);
    // Null for a module left out; refusal then says why when one of its
    // files was refused: too large or too deep to be parsed, holding a zero
    // character, no regular file, or a link out of its folder.
    std::unique_ptr<ModuleLibraryEntry> readModule (const juce::File& file, juce::String& refusal) const;
    bool circuitNetworkUsable (const jSimpleArchive& archive, juce::String& refusal) const;

    CircuitDateLookup lookup;
    juce::String buildDate;
    std::mutex scanMutex;
    std::atomic<bool> scanned { false };
    List entries;
};

ModuleLibrary& processModuleLibrary();
}

// The module library's operations are static members of the known-plug-in
// list; they need no instance. The instance side is the process-wide list of
// external plug-ins that the scanner found, read from the shared data folder,
// together with the user's do-not-use list.
class jKnownPluginList : public juce::KnownPluginList,
                         public juce::DeletedAtShutdown
{
public:
    //==========================================================================
    // Module library.

    // Scans <shared folder>/modules once per process.
    static void scanModuleLibrary();
    // The registry's date lookup used by the scan; wired by the engine's
    // constructor before its first scan (tests inject their own).
    static void setCircuitDateLookup (qv::CircuitDateLookup dateLookup);

    static bool isModuleInstalled (const juce::String& uuid);
    static const ModuleLibraryEntry* findModule (const juce::String& id);
    static const ModuleLibraryEntry* findModuleByName (const juce::String& name);
    static const ModuleLibraryEntry* getModuleAt (int index);
    static juce::String getModuleName (const juce::String& id);
    static juce::String getModuleUUID (const juce::String& name);
    static juce::String resolveModuleUUID (const juce::String& id);
    static juce::String getPresetFamilyUUID (const juce::String& id);
    static bool moduleHasCategory (const juce::String& id, const juce::String& category);
    static bool allowsGUICustomization (const juce::String& uuid);
    static std::unique_ptr<jSimpleArchive> openModuleArchive (const juce::String& id, jSimpleArchive* parent);

    //==========================================================================
    // External plug-ins.

    // Item IDs of plug-ins in the menu: this base plus the plug-in's position
    // in the list (the base JUCE's own plug-in menus use).
    static constexpr int menuIdBase = 0x324503F4;
    // Creating plug-in instances can take seconds; 1024 unless told.
    static constexpr int defaultBlockSize = 1024;

    // Guards the instance, its reloads, building the menu, opening the
    // do-not-use dialog and creating plug-in instances. Recursive. Taken after
    // an engine's processing lock, never before it.
    static juce::CriticalSection listLock;

    // Re-reads the known-plug-in files and the do-not-use file (creating the
    // instance first when there is none). Everything else below only creates
    // and loads the instance when it does not exist.
    static void reload();

    // Every PLUGIN of the known-plug-in files (and their BLACKLISTED entries
    // when asked) under one new KNOWNPLUGINS element; empty without files.
    static std::unique_ptr<juce::XmlElement> readKnownPluginsXml (bool withBlacklisted);

    // The parsed do-not-use file; null when it is missing or does not parse.
    static std::unique_ptr<juce::XmlElement> readDoNotUseList();

    // The files in the shared data folder: the scanner's known-plug-in list
    // (VST and VST3; with auFamily the other format family's) and the
    // do-not-use list. Default-constructed while the folder is not known.
    static juce::File getKnownPluginsFile (bool auFamily = false);
    static juce::File getDoNotUseFile();

    // The plug-in named by its identifier (PluginDescription's identifier
    // string), or null after an alert saying why. Takes listLock only, never
    // an engine's lock. From another thread the instance is built on the
    // message thread (as JUCE's formats require) while the caller waits
    // without holding listLock: the message thread must not be waiting for
    // the caller meanwhile.
    static std::unique_ptr<juce::AudioPluginInstance> createPluginInstance (const juce::String& identifier,
                                                                            double sampleRate,
                                                                            int blockSize = defaultBlockSize);

    // The identifier of the plug-in whose item produced a menu result; empty
    // for any other result.
    static juce::String getIdentifierChosenByMenu (int menuResult);

    // Adds the search field and the plug-ins grouped by manufacturer to the
    // menu; the caller shows it. The archive gives the search field its scale
    // and images (null: scale 1, no images).
    static void addPluginsToMenu (juce::PopupMenu& menu, jSimpleArchive* archive);

    // Opens the do-not-use dialog over the parent (null: a window of its own)
    // and answers it; the dialog deletes itself when it closes.
    class editDoNotUseList;
    static editDoNotUseList* showDoNotUseList (juce::Component* parent, jSimpleArchive* archive);

    // The process-wide instance, created and loaded when there is none. Hold
    // listLock while using it.
    static jKnownPluginList& getInstance();

    // Menu entries (pluginmenu.h).
    class customMenuFilter;
    class customMenuText;

    //==========================================================================
    // The file or identifier of every plug-in the user chose not to see.
    juce::StringArray ignoredFiles;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (jKnownPluginList)

public:
    // VST (when this build hosts it) and VST3.
    juce::AudioPluginFormatManager formatManager;

private:
    jKnownPluginList();
    ~jKnownPluginList() override;

    void loadFromFiles();

    JUCE_DECLARE_NON_COPYABLE (jKnownPluginList)
};
