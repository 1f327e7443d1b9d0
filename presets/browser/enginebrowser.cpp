/*
 * Passes the preset browser's requests on to one engine and hands the results back unchanged. The
 * adapter holds nothing but a reference, so the engine must outlive it. Apart from the choice of
 * the preset store, each method is a single call, and whatever the engine reports as failure
 * reaches the browser as it is.
 */
#include "presets/browser/enginebrowser.h"

#include "engine/engine.h"
#include "presets/store/presetmanager.h"

jcEngineBrowser::jcEngineBrowser (jcEngine& e) : engine (e) {}

jSimpleArchive& jcEngineBrowser::getArchive() { return engine.getResourceArchive(); }

jPresetManager& jcEngineBrowser::getPresetStore()
{
    // The cast gives null both when the engine has no store and when its store is of another type;
    // either way the shared instance is used, so a reference can be returned in each case.
    if (auto* own = dynamic_cast<jPresetManager*> (engine.getPresetStore()))
        return *own;
    return jPresetManager::getInstance();
}

std::pair<juce::String, juce::String> jcEngineBrowser::getPresetIds() { return engine.getPresetIds(); }

juce::var jcEngineBrowser::getGlobalSetting (const juce::String& name) { return engine.getGlobalSetting (name); }

bool jcEngineBrowser::loadPreset (const juce::String& bankId, const juce::String& presetUuid)
{
    return engine.loadPreset (bankId, presetUuid);
}

juce::String jcEngineBrowser::savePresetToBank (const juce::String& bankId, const juce::String& name, bool asNew)
{
    return engine.savePreset (bankId, name, asNew);
}

// Differs in name from the engine's method: the caption is renewed by updatePresetName().
bool jcEngineBrowser::renewPresetCaption() { return engine.updatePresetName(); }

bool jcEngineBrowser::deletePreset (const juce::String& bankId, const juce::String& presetUuid)
{
    return engine.deletePreset (bankId, presetUuid);
}

void jcEngineBrowser::forgetMissingPreset() { engine.forgetMissingPreset(); }

bool jcEngineBrowser::exportBank (const juce::String& bankId, const juce::String& targetPath)
{
    return engine.exportBank (bankId, targetPath);
}

bool jcEngineBrowser::exportPreset (const juce::String& bankId, const juce::String& presetUuid,
                                    const juce::String& targetPath)
{
    return engine.exportPreset (bankId, presetUuid, targetPath);
}

bool jcEngineBrowser::importBank (const juce::String& archivePath, ImportAnswer answer)
{
    return engine.importBank (archivePath, answer);
}

bool jcEngineBrowser::importPreset (const juce::String& bankId, const juce::String& archivePath, ImportAnswer answer)
{
    return engine.importPreset (bankId, archivePath, answer);
}
