#pragma once

#include <juce_core/juce_core.h>

// The player's own data folder beside an installed, read-only one.
//
// An installation (a system prefix, a package) holds the bundled content
// (modules, the factory bank, cabinets, clones, art) in a folder the player
// may not write into. Everything a player or the program writes then goes to
// a folder of the user's own, which shows the installed content through
// symbolic links: whatever reads or lists the data folder finds both, and a
// file written over a link replaces the link, never the installed file.
// An installation marks its folder (installedMarkerName, written by
// `cmake --install`): its content is never written, even by a user who may
// (root, or the owner of a prefix), unless it is the user's data folder
// itself (an install into ~/.local). An unmarked folder the user may write
// into (the build tree, an install made before the mark) is used as it is.

namespace qv
{
// $XDG_DATA_HOME/Quorvane when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/Quorvane.
juce::File userDataFolder();

// True when this process may make, replace and remove files in the folder.
bool isWritableFolder (const juce::File& folder);

// The folder whose files this process reads and writes for an installed data
// folder: the installed one itself when it is the user's data folder, or
// writable and not marked as an installation; else the user's data folder, made when missing and (with linkContent) linked to the installed
// content. When the user's folder cannot be made or written, problem says
// which folder and why, and the installed folder is answered: the bundled
// content still plays, but nothing is kept.
juce::File playerDataFolder (const juce::File& installed, bool linkContent, juce::String& problem);

// Brings the links of user to the installed content up to date: a link for
// each installed file that the user's folder lacks, a link moved when the
// installation has moved, a link whose file has gone removed. A file of the
// player's own of the same name is kept, and a link the player removed is not
// made again (the names once linked are listed in the folder's
// installedContentListName). Answers false with problem set on a failure
// that leaves installed files unseen.
bool linkInstalledContent (const juce::File& installed, const juce::File& user, juce::String& problem);

constexpr const char* installedContentListName = ".installed-content";
constexpr const char* installedMarkerName = ".quorvane-installation";
} // namespace qv
