#pragma once

#include "presets/simplearchive.h"

#include <juce_core/juce_core.h>

#include <functional>

// The shared data folder of every deliverable, the process's GUI resource
// archives and the one-value setting files kept in that folder.
//
// On Linux the folder is found from "sharedfolder.txt" beside the program (or
// plug-in) file first, then from the value InstallationDir of the key
// HKEY_LOCAL_MACHINE\SOFTWARE\Brimwave\Shared, which is kept as a text file:
//   $XDG_CONFIG_HOME/Brimwave/Shared/InstallationDir (default ~/.config/...)
//   /etc/Brimwave/Shared/InstallationDir
// the first that exists and is not empty giving the path. Both files are
// read without the blanks and line ends around the path.
//
// The folder found is the installed one. Where the user may not write into
// it, the process reads and writes the user's own data folder instead, which
// shows the installed content through links (presets/userdatafolder.h), and
// sharedFolderPath names that folder.

// "Q5" in the simulator deliverables; tonegraft-app passes "TG" to
// initSharedFolder (or sets it before).
extern juce::String productPrefix;
// Full path of the shared data folder, no trailing separator; empty until found.
extern juce::String sharedFolderPath;
// The installed data folder the shared one was found from: the same path, or
// the read-only installation behind the user's data folder.
extern juce::String installedFolderPath;
// Set when the installation value was consulted.
extern juce::String sharedRegistryKey;

extern jSimpleArchiveDirectory guiProductFolder;
extern jSimpleArchiveDirectory guiSharedFolder;
extern jSimpleArchive guiProductArchive;
extern jSimpleArchive guiSharedArchive;
// guiProductFolder or guiProductArchive (with the shared one as fallback);
// never owning; null until initSharedFolder found GUI resources.
extern jSimpleArchive* guiArchive;

extern juce::CriticalSection settingsLock;
extern juce::CriticalSection serialLock;

// Finds the shared data folder and opens the GUI archives; does nothing once
// sharedFolderPath is set. Called first by the program's start and by the
// processor's constructor.
void initSharedFolder (const juce::String& prefix = {});

// Setting files <shared folder>/<prefix>_<key>.txt, one value each.
juce::String readSharedSetting (const juce::String& key, const juce::String& defaultValue);
juce::String readSharedSettingText (const juce::String& key, const char* defaultValue);
double readSharedSettingDouble (const juce::String& key, double defaultValue);
bool readSharedSettingBool (const juce::String& key, bool defaultValue);
void writeSharedSetting (const juce::String& key, const juce::String& value);
void writeSharedSettingBool (const juce::String& key, bool value);
// The number's decimal text. A value that is not finite is not written:
// read back it would be 0, not the value kept before.
void writeSharedSettingDouble (const juce::String& key, double value);
// Counts this process's setting writes (of any key): a value kept from an
// earlier read can tell that it may be stale without reading its file.
int sharedSettingWrites();

// 1, 2, 3, ... for the whole process.
int nextGlobalSerial();

namespace qv
{
// Identifiers that stand in a preset record stream where a module UUID
// stands, for records that belong to no module.
extern const juce::Uuid globalSettingsRecordId;   // 84c02dcccd08978e998ada8f57d922d7
extern const juce::Uuid inputProfileRecordId;     // 84c02dcccd08444e998ada8f574442d7
extern const juce::Uuid pickupProfileRecordId;    // 841234cccd08444e998ada8f574442d7
extern const juce::Uuid modulePresetRecordId;     // 841134cc5d08484e9998da80f27444d7

constexpr const char* sharedInstallKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brimwave\\Shared";
constexpr const char* sharedInstallValue = "InstallationDir";

// Reads a string value of a key; empty when absent.
using RegistryReader = std::function<juce::String (const juce::String& key, const juce::String& valueName)>;

// The file that holds a value below a configuration root: the key without
// its hive and "SOFTWARE" parts, as folders, then the value name.
juce::File registryValueFile (const juce::File& root, const juce::String& key, const juce::String& valueName);
// $XDG_CONFIG_HOME when set and absolute, else ~/.config.
juce::File userConfigFolder();
// The user's configuration folder first, then /etc.
juce::String readRegistryString (const juce::String& key, const juce::String& valueName);
// The file readRegistryString reads the value from; empty when none holds it.
juce::String registryValueSource (const juce::String& key, const juce::String& valueName);

// The process-wide values initSharedFolder works on; tests make their own.
struct SharedFolderState
{
    juce::String& prefix;
    juce::String& path;
    juce::String& registryKey;
    juce::String& installed;
    jSimpleArchiveDirectory& productFolder;
    jSimpleArchiveDirectory& sharedFolder;
    jSimpleArchive& productArchive;
    jSimpleArchive& sharedArchive;
    jSimpleArchive*& gui;
};

SharedFolderState& processSharedFolderState();

// initSharedFolder with the program's folder and the value reader given.
void initSharedFolderIn (SharedFolderState& state, const juce::String& prefix, const juce::File& programFolder,
                         const RegistryReader& readValue);

// The file name of a setting.
juce::File sharedSettingFile (const juce::String& key);

// A file of the shared data folder by its path inside it; none (juce::File())
// until the folder is found, so that nothing is written anywhere else.
juce::File sharedFolderFile (const juce::String& relative);

// Leading blanks skipped, then the longest decimal number (sign, digits,
// point, exponent); 0 when none can be read.
double parseLeadingDecimal (const juce::String& text);
}
