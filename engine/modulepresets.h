#pragma once

#include "presets/simplearchive.h"

#include <juce_core/juce_core.h>

#include <memory>

// Module presets are the engine's jcEngine::saveModulePreset and
// jcEngine::loadModulePreset (engine/engine.h): a preset record stream of one
// module record followed by "CustomImage" records, one per custom image the
// module's GUI customisation names.

// Opens an archive by path, trying in turn: the path as a folder, the path
// with ".sa" appended as an archive file, the path itself as an archive file
// (null when that file is no valid archive). Null when none exists. A
// fallback, when given, answers for the entries the new archive lacks; it is
// not owned.
std::unique_ptr<jSimpleArchive> openModuleArchive (const juce::String& path, jSimpleArchive* fallback);
