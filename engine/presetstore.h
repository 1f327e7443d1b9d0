#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// The preset store as the engine uses it: banks of presets, each preset a
// preset stream in its bank's folder or packed bank. The program's preset
// manager implements it; an engine without a store loads and saves nothing
// from banks.
class jcPresetStore
{
public:
    virtual ~jcPresetStore() = default;

    // The preset's stream bytes; answers the preset UUID used (an empty
    // presetUuid picks the bank's first preset), "" with no bytes for an
    // unknown bank, an unknown preset or an empty bank.
    virtual juce::String readPreset (const juce::String& bankUuid, const juce::String& presetUuid,
                                     juce::MemoryBlock& bytes) = 0;

    // Writes the preset; answers false with a reason when it was not saved
    // (a read-only bank, a disk error).
    virtual bool savePreset (const juce::String& bankUuid, const juce::String& presetUuid,
                             const juce::String& name, const juce::MemoryBlock& stream,
                             const juce::Image& screenshot, const juce::StringArray& moduleUuids,
                             juce::String& reason) = 0;

    virtual juce::String getBankName (const juce::String& bankUuid) = 0;
    virtual juce::String getPresetName (const juce::String& bankUuid, const juce::String& presetUuid) = 0;
    // "" for an unknown bank or an index outside its list.
    virtual juce::String getPresetUuidByIndex (const juce::String& bankUuid, int index) = 0;
    // The preset offset places away in the bank, "" when there is none.
    virtual juce::String getNeighbourPreset (const juce::String& bankUuid, const juce::String& presetUuid,
                                             int offset) = 0;
};
