#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// fxprobe: the plug-in scanner that the hosts start as a child process, so
// that a plug-in which crashes or hangs while it is examined takes down only
// the scanner. It is installed beside the programs (and inside the VST3
// bundle beside Quorvane.so) and found with qv::findProgramBesideUs; it is
// never run from the shared data folder.
//
// Command line (one argument list, never through a shell):
//
//   fxprobe <type> [CLEAR_KNOWN] [CLEAR_BLACKLIST] [SILENT] [--shared <folder>]
//
//   <type>           "VST" (VST3 and then VST2 folders) or "AU" (nothing on
//                    this platform); "VST" wins when both are given; keywords
//                    match ignoring case; without a type nothing is printed
//                    and the program ends with code 0
//   CLEAR_KNOWN      forget the known plug-ins before the first format
//   CLEAR_BLACKLIST  empty the blacklist before the first format
//   SILENT           added by the hosts on relaunches; ignored
//   --shared <folder>  the last two arguments as the hosts give them: the
//                    folder that holds every file below (the shared data
//                    folder); one argument, so it may contain blanks. Without
//                    it the folder of the program itself is used. A folder
//                    this user may not write into (an installation) stands
//                    for the user's own data folder (presets/userdatafolder.h).
//
// Every other argument is ignored, and apart from the folder after --shared
// each argument is split at blanks into keyword tokens.
//
// Files in that folder, for the type T ("VST"):
//   T_folders_64bit.xml  PropertiesFile: "lastPluginScanPath_VST3" and
//                        "lastPluginScanPath_VST", each a FileSearchPath text
//                        (folders separated by ";"), written by the host
//   T_plugins_64bit.xml  the known list: root KNOWNPLUGINS with JUCE's PLUGIN
//                        elements and BLACKLISTED id="..." entries; rewritten
//                        (atomically) after every scanned plug-in file
//   T_crashed_64bit.txt  the dead-man's file: the plug-in file being loaded;
//                        whatever it names when a run dies is blacklisted by
//                        the next run (JUCE's directory scanner writes it, as
//                        UTF-16 text; the scanner reads any text encoding)
//   quit_plugin_scan     created by the host to cancel: the scan stops before
//                        the next plug-in file and deletes it
//
// Standard output: the line "Scanning plugins of type T", then the name of
// each plug-in file before it is loaded (for VST3 and VST: its full path),
// then "Done", each ended by a line feed; and a "|" every 100 ms while the
// scan runs, which is never part of a line. Exit code 0 after a complete
// run; 1, without "Done", when the folder or a list in it cannot be
// written (standard error names it and why); a plug-in that crashes the
// scanner ends it with its signal.
//
// Plug-in files whose file name contains "Quorvane" (this system's own
// plug-in) are never loaded, printed or listed.
//
// The debug log (common/jlog/jlog.h) traces every step when QV_JLOG=1.
namespace fxprobe
{
constexpr const char* bitness = "64";

struct CommandLine
{
    // "VST", "AU", or empty when no type was given.
    juce::String type;
    bool clearKnown = false;
    bool clearBlacklist = false;
    // Empty unless --shared was given.
    juce::String sharedFolder;
};

CommandLine parseCommandLine (const juce::StringArray& arguments);

// The files of one type in the folder.
juce::File crashFile (const juce::File& folder, const juce::String& type);
juce::File listFile (const juce::File& folder, const juce::String& type);
juce::File foldersFile (const juce::File& folder, const juce::String& type);
juce::File quitFlagFile (const juce::File& folder);

// The own plug-in files that the blacklist always holds (bare file names).
const juce::StringArray& ownPluginFileNames();
// True when a plug-in file's name (not its folder) marks it as our own.
bool isOwnPluginFile (const juce::String& fileOrIdentifier);

// Writes the list root as the scanner stores it (no DTD, UTF-8, line wrap
// 60), replacing the file atomically. False when it could not be written,
// problem then saying why.
bool writeListFile (const juce::XmlElement& root, const juce::File& file);
bool writeListFile (const juce::XmlElement& root, const juce::File& file, juce::String& problem);

// The whole run: prints, scans, writes its files. Called once per process
// from the application's initialise; answers the exit code: 1 (with the
// folder or file and the reason on standard error, and no "Done") when a
// list could not be written.
int DOSTUFF (const juce::StringArray& arguments);
} // namespace fxprobe
