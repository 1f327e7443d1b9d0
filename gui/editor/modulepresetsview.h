#pragma once

#include <juce_core/juce_core.h>

class jModuleGUI;

// The module view's side of module presets: which folder a module type keeps
// its preset files in, and what happens with the file the user chose. The
// files themselves are the engine's (jcEngine::saveModulePreset and
// loadModulePreset). Message thread only.
namespace qv
{
constexpr const char* modulePresetExtension = ".qvrmodule";
constexpr const char* modulePresetFolderError = "Could not create folder for module presets.\n";
constexpr const char* noModulePresetFolderText =
    "There is currently no preset folder for this module. There are no presets.";

// A preset name made safe as one folder name below "module presets": path
// separators, control characters and ".." are dropped, leading dots and
// surrounding blanks trimmed; when nothing is left, the module's UUID made
// safe the same way (and "module" when even that is empty).
juce::String modulePresetFolderName (const juce::String& presetName, const juce::String& uuid);

// The view's preset folder, created when missing. An invalid File (after the
// failure was reported over the editor, else by alert) when it cannot be.
juce::File prepareModulePresetFolder (jModuleGUI& view);

// What the chooser's path leads to: saving writes the module's preset there
// at once; loading replaces the module (and with it this view), so it runs
// once the current message has been handled, and only while the view lives.
void runModulePresetChoice (jModuleGUI& view, const juce::String& path, bool save);
} // namespace qv
