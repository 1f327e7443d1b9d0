#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

// File helpers of the preset store. Every write goes through a temporary file
// beside its target that is then moved over it, so a reader (another process
// included) never sees half a file and a failed write leaves the old one.
namespace qv::store
{
// 32 lower-case hexadecimal digits of a UUID given with or without dashes and
// braces, in any case; empty when the text is no UUID.
juce::String canonicalUuid (const juce::String& text);
// Exactly 32 hexadecimal digits, either case.
bool isPlainUuid (const juce::String& text);
// A fresh random UUID in the canonical form.
juce::String freshUuid();

// The lines of a text file split at LF, CR LF or CR; a trailing line end gives
// a last empty line (a hand-edited list ending in a line break then names an
// empty module). No lines for a missing or unreadable file.
juce::StringArray readLines (const juce::File& file);
// Lines of a sort file: case-insensitive duplicates (the first stays) and
// empty or blank lines removed; lines are otherwise kept as they are.
juce::StringArray cleanSortLines (const juce::StringArray& lines);

// The lines joined by CR LF (no line end after the last).
bool writeJoinedLines (const juce::File& file, const juce::StringArray& lines, juce::String& problem);
// Every line followed by CR LF.
bool writeTerminatedLines (const juce::File& file, const juce::StringArray& lines, juce::String& problem);
bool writeBytes (const juce::File& file, const void* data, size_t size, juce::String& problem);
bool writeText (const juce::File& file, const juce::String& text, juce::String& problem);

// A value tree from bytes that came from disk or an archive: checked before
// JUCE parses it, so hostile counts cannot make it allocate or recurse
// without bound. Invalid when the bytes are not a safe tree.
juce::ValueTree readValueTree (const void* data, size_t size);
juce::ValueTree readValueTreeFile (const juce::File& file);
juce::MemoryBlock valueTreeBytes (const juce::ValueTree& tree);
bool writeValueTreeFile (const juce::File& file, const juce::ValueTree& tree, juce::String& problem);

// Copies a folder tree into a fresh staging folder beside target, then moves
// the staging folder to target (which must not exist yet). On failure nothing
// is left at target and the staging folder is removed.
bool copyFolderStaged (const juce::File& source, const juce::File& target, juce::String& problem);
// A not yet existing sibling of target for staging (".qvstage-<random>-<name>").
// Rescans skip such names, so a half-made bank or preset is never listed.
juce::File stagingSibling (const juce::File& target);
bool isStagingName (const juce::String& fileName);

// The sort file the store writes: "<prefix>_sort.txt" of the program
// ("Q5_sort.txt", "TG_sort.txt" in tonegraft-app).
juce::String sortFileName();

// True when the caller runs on the message thread (refusals are told to the
// user only there).
bool onMessageThread();
} // namespace qv::store
