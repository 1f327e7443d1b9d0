#pragma once

#include "engine/presetstore.h"

#include <juce_core/juce_core.h>

#include <utility>

class jSimpleArchive;
class jPresetManager;

// What the preset browser needs of an engine, and nothing more. The browser
// lists, names, copies and moves through the store directly; loading, saving,
// deleting, importing and exporting go through here, because the engine has
// to stop its audio and take its locks around them.
//
// The program's implementation wraps a jcEngine (enginebrowser.h); tests use
// a small fake over a store of their own.
//
// Message thread only.
class jPresetBrowserEngine
{
public:
    using ImportAnswer = jcPresetStore::ImportAnswer;

    virtual ~jPresetBrowserEngine() = default;

    // The GUI resources the browser takes its descriptions, images and scale
    // from.
    virtual jSimpleArchive& getArchive() = 0;
    // The store the browser lists and edits.
    virtual jPresetManager& getPresetStore() = 0;

    // The running preset's bank identifier and preset UUID, empty when unset.
    virtual std::pair<juce::String, juce::String> getPresetIds() = 0;
    virtual juce::var getGlobalSetting (const juce::String& name) = 0;

    // Reads the preset and plays it; false (and the user told) when it could
    // not be read.
    virtual bool loadPreset (const juce::String& bankId, const juce::String& presetUuid) = 0;
    // Saves what the engine plays into the bank; answers the preset's UUID, or
    // empty text when nothing was saved.
    virtual juce::String savePresetToBank (const juce::String& bankId, const juce::String& name, bool asNew) = 0;
    virtual bool renewPresetCaption() = 0;

    virtual bool deletePreset (const juce::String& bankId, const juce::String& presetUuid) = 0;
    // After a bank was deleted behind the engine's back: a running preset
    // that the store knew and no longer knows is forgotten, so the engine is
    // left on a defined (unsaved) preset instead of one that points nowhere.
    virtual void forgetMissingPreset() = 0;

    virtual bool exportBank (const juce::String& bankId, const juce::String& targetPath) = 0;
    virtual bool exportPreset (const juce::String& bankId, const juce::String& presetUuid,
                               const juce::String& targetPath) = 0;
    // The import runs with the answer the user already gave; the question
    // itself is asked by the browser beforehand, without any lock held.
    virtual bool importBank (const juce::String& archivePath, ImportAnswer answer) = 0;
    virtual bool importPreset (const juce::String& bankId, const juce::String& archivePath, ImportAnswer answer) = 0;
};
