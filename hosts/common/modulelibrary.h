#pragma once

#include "presets/simplearchive.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The installed modules: one record per module archive (`.sa`) below the
// shared data folder's "modules" folder, read once per process.
struct ModuleLibraryEntry
{
    juce::String uuid;                  // meta.xml UUID
    juce::String presetFamilyUuid;      // PresetFamilyUUID, empty without a family
    juce::String archivePath;           // full path of the .sa file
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

    // Fills the list from every "*.sa" below the folder (sub-folders, hidden
    // files and links included), unless a scan already ran. Safe to call from
    // several threads at once: one scans, the others wait for its list.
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
    std::unique_ptr<ModuleLibraryEntry> readModule (const juce::File& file) const;
    bool circuitNetworkUsable (const jSimpleArchive& archive) const;

    CircuitDateLookup lookup;
    juce::String buildDate;
    std::mutex scanMutex;
    std::atomic<bool> scanned { false };
    List entries;
};

ModuleLibrary& processModuleLibrary();
}

// The module library's operations are static members of the known-plug-in
// list; its instance side (the external plug-ins) is a separate matter.
class jKnownPluginList
{
public:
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
};
