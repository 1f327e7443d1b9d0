#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Before an archive file is opened its path is checked against the legal form
// of a path on the platform; when the two differ the user is asked whether to
// open it anyway. Both the rule and the question are replaceable so that the
// Windows rule can be exercised anywhere and tests can answer the question.
namespace qv
{
struct ArchiveOpenQuestion
{
    juce::String title;          // the product name
    juce::String text;           // "File: ...\nmay have illegal characters: ..."
    juce::String openButton;     // "Open anyway"
    juce::String cancelButton;   // "Cancel"
};

// Returns the legal form of a path.
using ArchivePathRule = std::function<juce::String (const juce::String& path)>;
// Returns true for "Open anyway".
using ArchiveOpenAsker = std::function<bool (const ArchiveOpenQuestion&)>;

// Drive letter and colon kept, then every " # @ , ; : < > * ^ | ? removed,
// cut to 1024 characters.
juce::String windowsLegalPathForm (const juce::String& path);

// The rule used when none is installed. Every character but NUL is legal in
// a POSIX path, so the path is its own legal form and nothing is asked.
juce::String platformLegalPathForm (const juce::String& path);

// Empty functions restore the defaults: the platform rule, and an asker that
// answers "Cancel" (this build has no modal loops to wait in; a shell that can
// ask installs its own). Set them before other threads open archives.
void setArchivePathRule (ArchivePathRule rule);
void setArchiveOpenAsker (ArchiveOpenAsker asker);

// Applies the rule and, when the legal form differs, asks. Returns true when
// the path may be opened. The question is only ever asked on the message
// thread; anywhere else the answer is "Cancel".
bool approveArchivePath (const juce::String& path);
// Whether an entry name a description gives stays inside its archive
// folder: relative, no "..", no "/x", "~/x" or "C:x". An empty name does.
bool isContainedEntryName (const juce::String& name);
// Whether a name given for a file below one folder (a module's skin below
// the customizations folder, "tg_amps/Tweed.png") stays there: plain names
// separated by '/', none empty or starting with '.', and no '\', ':' or
// control characters anywhere.
bool isNameBelowFolder (const juce::String& name);
}
