// The assembler's time for a super clone of three: three bundled clones
// loaded by the writer's own engines and written as one .sc file (meta data
// included), against copying the same three clone files in the same run
// (the least any writer of their bytes does).
#include "bench/bench_pair.h"
#include "clones/clonefileaccess.h"
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"

#include <juce_core/juce_core.h>

namespace
{
const char* const members[] = { "british_crunch.tg", "blackface_clean.tg", "modern_highgain.tg" };

void BM_WriteSuperCloneOfThree (benchmark::State& state)
{
    const auto built = juce::File (qvtest::binaryPath() + "/shared/clones");
    const auto root = juce::File::createTempFile ("qvscbench");
    const auto clones = root.getChildFile ("clones");
    const auto copies = root.getChildFile ("copies");
    clones.createDirectory();
    copies.createDirectory();
    juce::StringArray names;
    for (const auto* m : members)
    {
        if (! built.getChildFile (m).copyFileTo (clones.getChildFile (m)))
        {
            state.SkipWithError ("the bundled clones are missing: build qv_shared_data");
            root.deleteRecursively();
            return;
        }
        names.add (m);
    }
    const auto previousShared = sharedFolderPath;
    sharedFolderPath = root.getFullPathName();

    kvtTG::cloneCacheContents record;
    record.cName = "Bench Morph";
    record.iDeviceType = 0;
    record.iCabOptions = 0;
    record.bIsSuperClone = true;

    bool ok = true;
    juce::String error;
    juce::File written;
    const auto t = qvbench::timePairTotals (
        state, 1,
        [&] {
            // Each run writes under the same free name.
            written.deleteFile();
            for (const auto* m : members)
                copies.getChildFile (m).deleteFile();
        },
        [&] {
            const auto result = kvtTG::writeSuperClone (names, record, false, false);
            ok &= result.ok;
            if (! result.ok)
                error = result.error;
            written = result.file;
        },
        [&] {
            for (const auto* m : members)
                ok &= clones.getChildFile (m).copyFileTo (copies.getChildFile (m));
        });

    sharedFolderPath = previousShared;
    root.deleteRecursively();
    if (! ok)
        state.SkipWithError (("the super clone was not written: " + error).toRawUTF8());
    else if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ms_per_super_clone"] = t.oursSeconds * 1e3 / double (t.items);
        state.counters["ms_per_copy_of_three"] = t.referenceSeconds * 1e3 / double (t.items);
        state.counters["ratio_vs_copying"] = t.oursSeconds / t.referenceSeconds;
    }
}

BENCHMARK (BM_WriteSuperCloneOfThree)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace
