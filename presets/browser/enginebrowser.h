#pragma once

#include "presets/browser/browserengine.h"

class jcEngine;

// The browser's view of a real engine. The store is the engine's own when
// that is a jPresetManager (it is in the programs), else the process's.
class jcEngineBrowser : public jPresetBrowserEngine
{
public:
    explicit jcEngineBrowser (jcEngine& engine);

    jcEngine& getEngine() noexcept { return engine; }

    jSimpleArchive& getArchive() override;
    jPresetManager& getPresetStore() override;
    std::pair<juce::String, juce::String> getPresetIds() override;
    juce::var getGlobalSetting (const juce::String& name) override;
    bool loadPreset (const juce::String& bankId, const juce::String& presetUuid) override;
    juce::String savePresetToBank (const juce::String& bankId, const juce::String& name, bool asNew) override;
    bool renewPresetCaption() override;
    bool deletePreset (const juce::String& bankId, const juce::String& presetUuid) override;
    void forgetMissingPreset() override;
    bool exportBank (const juce::String& bankId, const juce::String& targetPath) override;
    bool exportPreset (const juce::String& bankId, const juce::String& presetUuid,
                       const juce::String& targetPath) override;
    bool importBank (const juce::String& archivePath, ImportAnswer answer) override;
    bool importPreset (const juce::String& bankId, const juce::String& archivePath, ImportAnswer answer) override;

private:
    jcEngine& engine;
};
