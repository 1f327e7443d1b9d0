#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The host side of the external plug-in scan. The scanner program fxprobe
// examines the plug-in files in a process of its own, so a plug-in that
// crashes or hangs takes only the scanner down; the host lets the user choose
// the folders, starts the scanner (again after every crash, at most
// maxScanLaunches times), shows its progress and lets the user cancel.
//
// Files in the shared data folder, for the format type T ("VST"):
//   T + "_folders_64bit.xml"   folders to scan, written here, read by fxprobe
//   "quit_plugin_scan"          exists while the host asks fxprobe to stop
//   "plugin_scan.lock"          flock()ed by the host for a whole scan, so two
//                               programs (or two plug-in instances) never scan
//                               at once
// The known-plug-in file and the crash record belong to fxprobe.
//
// fxprobe comes from beside the program or our plug-in bundle, never from the
// shared data folder (which the user can write to). Its arguments: T, then on
// the first launch "CLEAR_KNOWN" (and "CLEAR_BLACKLIST") as the user chose,
// on every later launch "SILENT"; last the shared data folder as
// "--shared" <folder>. Its standard output carries one line per plug-in file
// and "|" keep-alive ticks; a run has finished only when it exited with code
// 0 after printing the line "Done". A run that prints nothing but ticks for
// scanWatchdogMs hangs inside a plug-in: it is killed, and the next launch
// blacklists that plug-in through fxprobe's crash record.

namespace qv
{
constexpr int maxScanLaunches = 100;
// How long fxprobe may print nothing but keep-alive ticks before it counts
// as hung. Generous: loading a large plug-in can take a while.
constexpr int scanWatchdogMs = 60000;

// Results of the folder dialog (the values of its buttons).
enum ScanFolderResult
{
    scanCancelled = 0,
    scanRescanAll = 1,
    scanNewOnly = 2
};

struct ScanFolderChoice
{
    int result = scanCancelled;
    juce::FileSearchPath folders;
};

// What one call of scanForPlugins did.
struct PluginScanOutcome
{
    bool ran = false;         // got past the folder dialog and the lock
    bool busy = false;        // another scan held the lock
    bool complete = false;    // fxprobe finished ("Done", exit code 0)
    bool cancelled = false;   // the user pressed "Cancel"
    int launches = 0;         // attempts to start fxprobe, failed ones included
    int watchdogKills = 0;    // runs killed because they hung
    juce::StringArray shownLines;   // every line the progress window showed
};

juce::File scanFolderSettingsFile (const juce::String& formatType);
juce::File scanQuitFlagFile();
juce::File scanLockFile();

// The arguments of launch number launch (0 = the first of a scan).
juce::StringArray scannerArguments (const juce::String& formatType, int launch, bool clearKnown, bool clearBlacklist,
                                    const juce::String& sharedFolder);

// The folders the dialog proposes: the stored lists of the formats merged in
// their order, else the formats' default locations. Empty for a type without
// formats.
juce::FileSearchPath proposedScanFolders (const juce::String& formatType, juce::PropertiesFile& settings);

// Replacements for tests. Empty members keep the real behaviour.
struct PluginScanHooks
{
    juce::File scanner;                 // run instead of fxprobe
    int watchdogMs = 0;                 // instead of scanWatchdogMs when above 0
    // Instead of the folder dialog; gets the proposed folders.
    std::function<ScanFolderChoice (const juce::String& formatType, const juce::FileSearchPath& folders)> chooseFolders;
    // After the progress window took a new line (it shows it already).
    std::function<void (juce::AlertWindow& progress, const juce::String& line)> onLine;
};
void setPluginScanHooks (PluginScanHooks hooks);
} // namespace qv

/** Runs a whole scan for the format type ("VST": VST and VST3), modally, on
    the message thread; the message loop keeps running meanwhile. Returns
    when it is over, or after a cancel once fxprobe has finished the file it
    was on (or hung there and was killed); for another type at once, showing
    nothing.
    A scan that ran ends with jKnownPluginList::reload(), so the list holds
    what fxprobe wrote (a caller that reloads again loses nothing). */
qv::PluginScanOutcome scanForPlugins (const juce::String& formatType);
