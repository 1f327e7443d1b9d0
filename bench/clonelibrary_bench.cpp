// The clone library's scan of a folder of 1000 clones, against a plain
// recursive listing of the same folder (juce::File::findChildFiles) timed in
// the same iteration: the listing is the least any scan must do.
//
//   scan_forced      forgets every record and reads all 1000 clones again
//   scan_from_cache  a new run: the records come from cache.xml and no clone
//                    is read
//   refresh          an unchanged folder: two file times

#include "bench/bench_pair.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "presets/sharedfolder.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

namespace
{
// Writes a temporary tree of synthetic clone files, points the global sharedFolderPath at it and
// times CloneLibrary calls against a listing of that tree. Each benchmark creates its CloneFolder
// before any library, so the path is already redirected when the library looks for files;
// destruction runs in reverse, so the library goes before the files do. cloneCount is the number
// of files written, the items per iteration and the record count that two of the benchmarks check.
constexpr int cloneCount = 1000;

juce::MemoryBlock cloneBytes (int index)
{
    juce::MemoryBlock bytes (20000, true);
    auto* p = static_cast<uint8_t*> (bytes.getData());
    p[0] = 15;
    // Bytes 0 to 3 stay 15, 0, 0, 0. The rest wraps at 256, so byte 4 is 124 for clone 0 and 125
    // for clone 1; clones 0 and 256 share this body and differ only in their meta text.
    for (size_t i = 4; i < bytes.getSize(); ++i)
        p[i] = (uint8_t) (i * 31u + (size_t) index);
    const juce::String meta = "name = Clone " + juce::String (index) + "\namp = Amp\ncab = 4x12\ndevice = "
                              + juce::String (index % 3) + "\nskin = tg_amps/Default V2.jpg";
    kvtTG::ClonePackageTrailer trailer;
    // The extra byte keeps the text's terminating zero, which getNumBytesAsUTF8 leaves out. The
    // same trailer object goes through both calls, and the files must be appended first so that
    // the trailer ends the image.
    kvtTG::appendPackageFiles (bytes, trailer,
                               { { "meta.txt", juce::MemoryBlock (meta.toRawUTF8(), meta.getNumBytesAsUTF8() + 1) },
                                 { "thumbnail.png", juce::MemoryBlock (2000, true) } });
    kvtTG::appendClonePackageTrailer (bytes, trailer);
    return bytes;
}

struct CloneFolder
{
    juce::File root;
    juce::String savedShared;

    CloneFolder()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("qv_clonebench", "", false);
        for (int i = 0; i < cloneCount; ++i)
        {
            // A hundred clones per folder: clone 250 becomes clones/pack2/clone250.tg.
            const auto file =
                root.getChildFile ("clones/pack" + juce::String (i / 100) + "/clone" + juce::String (i) + ".tg");
            file.getParentDirectory().createDirectory();
            const auto bytes = cloneBytes (i);
            file.replaceWithData (bytes.getData(), bytes.getSize());
        }
        // The path is global to the process, so the old value is kept for the destructor to put
        // back.
        savedShared = sharedFolderPath;
        sharedFolderPath = root.getFullPathName();
    }

    ~CloneFolder()
    {
        sharedFolderPath = savedShared;
        root.deleteRecursively();
    }

    size_t listing() const
    {
        return root.getChildFile ("clones")
            .findChildFiles (juce::File::findFiles, true, "*.tg", juce::File::FollowSymlinks::noCycles)
            .size();
    }
};

void report (benchmark::State& state, const qvbench::PairTotals& t)
{
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        // With 1000 items per iteration, a 5 ms scan reads as 5000 ns per clone.
        state.counters["ns_per_clone"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["listing_ns_per_clone"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_vs_listing"] = t.oursSeconds / t.referenceSeconds;
    }
}

void scan_forced (benchmark::State& state)
{
    CloneFolder folder;
    kvtTG::CloneLibrary library;
    library.refreshCloneLibrary (false);
    size_t listed = 0;
    const auto t = qvbench::timePairTotals (
        state, cloneCount, [] {}, [&] { library.scanCloneLibrary (true); }, [&] { listed = folder.listing(); });
    // listed holds the count from the last iteration only.
    if (library.getRecords().size() != (size_t) cloneCount || listed != (size_t) cloneCount)
        state.SkipWithError ("the scan or the listing missed clones");
    report (state, t);
}

void scan_from_cache (benchmark::State& state)
{
    CloneFolder folder;
    kvtTG::CloneLibrary first;
    first.refreshCloneLibrary (false); // writes cache.xml
    std::unique_ptr<kvtTG::CloneLibrary> library;
    // The new library is made, and the previous one destroyed, in the preparation lambda, which
    // leaves just the refresh in the measured one.
    const auto t = qvbench::timePairTotals (
        state, cloneCount, [&] { library = std::make_unique<kvtTG::CloneLibrary>(); },
        [&] { library->refreshCloneLibrary (false); }, [&] { benchmark::DoNotOptimize (folder.listing()); });
    // The pointer stays null if no iteration ran.
    if (library == nullptr || library->getRecords().size() != (size_t) cloneCount)
        state.SkipWithError ("the cache did not give every clone");
    report (state, t);
}

void refresh (benchmark::State& state)
{
    CloneFolder folder;
    kvtTG::CloneLibrary library;
    library.refreshCloneLibrary (false);
    const auto t = qvbench::timePairTotals (
        state, cloneCount, [] {}, [&] { library.refreshCloneLibrary (false); },
        [&] { benchmark::DoNotOptimize (folder.listing()); });
    report (state, t);
}
} // namespace

BENCHMARK (scan_forced)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (scan_from_cache)->UseManualTime()->Unit (benchmark::kMillisecond)->MinTime (1.0);
// Each iteration also lists the folder, which costs a thousand times more.
BENCHMARK (refresh)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (100);
