#pragma once

#include <juce_core/juce_core.h>

// The one place through which the GUI asks the desktop to open something:
// a folder or file of the shared data folder in the file browser, or a web
// page in the browser. Nothing here goes through a shell: the opener program
// is started with an argument list, so a name holding "; rm -rf" or quotes
// reaches it as one argument. Paths are canonicalised (symbolic links and
// ".." resolved) and must lie inside the shared data folder (or the
// installation whose content the player's data folder links to); web addresses
// must be https on a host of the allow-list. Every refusal or failure is told
// with showAlert and answers false.
namespace qv
{
// The program that performs the desktop's default action on its single
// argument; "xdg-open" unless replaced. An empty text restores the default.
// Tests install a script that records what it received.
void setOpenerProgram (const juce::String& program);
juce::String getOpenerProgram();

// Hosts (compared ignoring case, exactly: no sub-domains) whose https pages
// openUrl may open. Empty at start; the shell registers the product's sites.
void setAllowedUrlHosts (const juce::StringArray& hosts);
juce::StringArray getAllowedUrlHosts();

// The canonical form of path (every symbolic link and "." / ".." resolved)
// when it exists and lies inside the canonical folder (or is that folder);
// an invalid File otherwise.
juce::File canonicalFileInside (const juce::File& folder, const juce::String& path);

// base joined with a relative name taken from a description, preset or
// archive, leading "/" and "\" removed: an invalid File when the name holds a
// ".." component, a drive or home prefix, or (for the parts that exist)
// resolves through links to a place outside base. The result need not exist.
juce::File childInsideFolder (const juce::File& base, const juce::String& relativeName);

// The shared data folder's canonical path; an invalid File while unknown.
juce::File sharedFolderRoot();

// True when url is an https address without user information whose host is
// on the allow-list and which holds no blanks or control characters.
bool isAllowedUrl (const juce::String& url);

// Opens an existing folder or file inside the shared data folder with the
// desktop's default action. False (after an alert) when the path is outside
// the folder, missing, or the opener could not be started; a non-zero exit of
// the opener is reported by an alert once it has finished.
bool openFolderOrFile (const juce::String& path);

// The user documentation installed with the program: <prefix>/share/doc/
// quorvane beside the installed data folder <prefix>/share/Quorvane (the
// build tree has the same layout: <build>/doc/quorvane beside <build>/shared).
juce::File documentationFolder();

// Opens a page of the user documentation (a name below documentationFolder,
// such as "README.md") with the desktop's default action; false (after an
// alert naming the file looked for) when it is missing or lies outside.
bool openDocumentation (const juce::String& name);

// Opens an allowed https address in the default browser; false (after an
// alert) otherwise.
bool openUrl (const juce::String& url);

// Waits (up to timeoutMs) until every opener started so far has finished;
// true when none is still running. For tests and orderly shutdown.
bool waitForOpeners (int timeoutMs);
}
