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
    // What to do when an imported bank or preset carries an identifier that
    // is already taken. The question is put to the user before the import
    // runs, so that no lock is held and no audio is silenced while it waits.
    enum class ImportAnswer
    {
        noClash,    // nothing to ask: the identifier is free (or the archive is unusable)
        merge,      // banks only: add the archive's presets to the existing bank
        replace,    // the archive's bank or preset takes the place of the existing one
        keepBoth,   // the archive comes in under a fresh identifier
        cancel      // the user declined: nothing is imported
    };

    virtual ~jcPresetStore() = default;

    // The preset's stream bytes; answers the preset UUID used (an empty
    // presetUuid picks the bank's first preset), "" with no bytes for an
    // unknown bank or an empty bank; the UUID with no bytes when the preset's
    // data is missing.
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
    virtual juce::String getPresetUUIDAt (const juce::String& bankUuid, int index) = 0;
    // The preset offset places away in the bank, "" when there is none.
    virtual juce::String getNeighbourPreset (const juce::String& bankUuid, const juce::String& presetUuid,
                                             int offset) = 0;

    // File operations the engine runs with its audio stopped. A store that
    // keeps no files refuses them.
    virtual bool deletePreset (const juce::String& /*bankUuid*/, const juce::String& /*presetUuid*/) { return false; }
    virtual bool exportBank (const juce::String& /*bankUuid*/, const juce::String& /*targetPath*/) { return false; }
    virtual bool exportPreset (const juce::String& /*bankUuid*/, const juce::String& /*presetUuid*/,
                               const juce::String& /*targetPath*/)
    {
        return false;
    }

    // Imports in two steps: ask (no locks held, may wait for the user), then
    // import with the answer (runs under the engine's locks).
    virtual ImportAnswer askImportBank (const juce::String& /*archivePath*/) { return ImportAnswer::cancel; }
    virtual bool importBank (const juce::String& /*archivePath*/, ImportAnswer /*answer*/) { return false; }
    virtual ImportAnswer askImportPreset (const juce::String& /*bankUuid*/, const juce::String& /*archivePath*/)
    {
        return ImportAnswer::cancel;
    }
    virtual bool importPreset (const juce::String& /*bankUuid*/, const juce::String& /*archivePath*/,
                               ImportAnswer /*answer*/)
    {
        return false;
    }
};

namespace qv
{
// The store every engine of the process uses when it was given none: the
// programs install theirs at start, before they make an engine; tools and
// tests that set none get engines without banks. Any thread.
void setProcessPresetStore (jcPresetStore* store) noexcept;
jcPresetStore* processPresetStore() noexcept;
} // namespace qv
