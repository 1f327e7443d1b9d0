#pragma once

// What the standalone program's tests share: scratch folders, a shared data
// folder of a test's own over the build's modules and art, and a preset store
// whose every preset is the bundled example.

#include "engine/presetstore.h"
#include "tests/support/buildpaths.h"
#include "tests/gui/editor/editortestsupport.h"

#include <juce_core/juce_core.h>

namespace qvtest
{
// A temporary folder removed with everything in it (links are removed, not
// followed, so the build's shared folder they point to stays).
struct scratchFolder
{
    explicit scratchFolder (const char* prefix = "qvsa") : folder (juce::File::createTempFile (prefix))
    {
        folder.createDirectory();
    }
    ~scratchFolder() { folder.deleteRecursively (false); }
    juce::File getFile() const { return folder; }
    juce::File folder;
};

// A shared data folder of the test's own that borrows the build's modules
// and GUI archives, so that state files land in a fresh place.
inline juce::File makeSharedFolder (const juce::File& root)
{
    root.createDirectory();
    for (const auto& name : { "gui", "modules", "impulses", "composite ir" })
    {
        const auto source = builtShared (name);
        if (source.exists())
            source.createSymbolicLink (root.getChildFile (name), true);
    }
    return root;
}

// A copy of the built program in root/bin whose sharedfolder.txt names a
// shared folder of its own (root/shared, made by makeSharedFolder) with the
// splash off; answers that folder, or an invalid file when the copy failed.
inline juce::File installProgramCopy (const juce::File& root, const juce::File& built)
{
    const auto bin = root.getChildFile ("bin");
    const auto program = bin.getChildFile ("quorvane-app");
    if (! bin.createDirectory() || ! built.copyFileTo (program) || ! program.setExecutePermission (true))
        return {};
    const auto sharedRoot = makeSharedFolder (root.getChildFile ("shared"));
    bin.getChildFile ("sharedfolder.txt").replaceWithText (sharedRoot.getFullPathName());
    // The simulator's worker, which an installation puts beside the program.
    const auto worker = bin.getChildFile ("qv-simworker");
    if (! juce::File (qvtest::binaryPath() + "/simworker/qv-simworker").copyFileTo (worker) || ! worker.setExecutePermission (true))
        return {};
    sharedRoot.getChildFile ("Q5_showsplash.txt").replaceWithText ("0");
    return sharedRoot;
}

// One bank whose presets "p1", "p2", ... all hold the bundled example preset
// (Green Overdrive into the British Crunch Amp), named presetName + number.
class examplePresetStore : public jcPresetStore
{
public:
    examplePresetStore (juce::String bankId, juce::String bankTitle, juce::String presetName)
        : bank (std::move (bankId)), bankName (std::move (bankTitle)), presetPrefix (std::move (presetName))
    {
        juce::File (qvtest::sourcePath() + "/data/examples/green_into_crunch.preset").loadFileAsData (bytes);
    }

    juce::String readPreset (const juce::String& bankId, const juce::String& preset, juce::MemoryBlock& out) override
    {
        if (bankId != bank || ! preset.startsWith ("p"))
            return {};
        out = bytes;
        return preset;
    }
    bool savePreset (const juce::String&, const juce::String&, const juce::String&, const juce::MemoryBlock&,
                     const juce::Image&, const juce::StringArray&, juce::String&) override
    {
        return false;
    }
    juce::String getBankName (const juce::String&) override { return bankName; }
    juce::String getPresetName (const juce::String& bankId, const juce::String& preset) override
    {
        return bankId == bank ? presetPrefix + preset.substring (1) : juce::String();
    }
    juce::String getPresetUUIDAt (const juce::String&, int) override { return {}; }
    juce::String getNeighbourPreset (const juce::String&, const juce::String&, int) override { return {}; }

    juce::MemoryBlock bytes;

private:
    juce::String bank, bankName, presetPrefix;
};
} // namespace qvtest
