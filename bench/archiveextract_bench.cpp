// Extracting an archive of 16,000 one-byte entries (an exported bank is
// thousands of files of a few bytes to a few KB: each preset's text, meta
// data and build stamp) against writing the same files plainly (open, write,
// close, no sync) into a fresh folder in the same iteration. The extraction
// writes every file into a staging folder, makes them durable with one sync
// of the file system and moves each into its place; with a sync per file it
// took 10 s on a quiet disk and 49.6 s on a busy one, where the plain writes
// took 0.8 s.
//
//   ratio_vs_plain   the extraction's time over the plain writes'

#include "bench/bench_pair.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int entries = 16000;

juce::String entryName (int i)
{
    return "bank/p" + juce::String (i / 100) + "/e" + juce::String (i) + ".txt";
}

void writeArchive (const juce::File& file)
{
    jSimpleArchiveCreate writer (file.getFullPathName());
    for (int i = 0; i < entries; ++i)
        writer.getQueue().push_back ({ entryName (i), juce::MemoryBlock ("x", 1) });
}

void plainWrites (const juce::File& folder)
{
    for (int i = 0; i < entries; ++i)
    {
        const auto file = folder.getChildFile (entryName (i));
        if (i % 100 == 0)
            file.getParentDirectory().createDirectory();
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            benchmark::DoNotOptimize (::write (fd, "x", 1));
            ::close (fd);
        }
    }
}

void extract_16000_entries (benchmark::State& state)
{
    const juce::TemporaryFile packed (".sa");
    writeArchive (packed.getFile());
    jSimpleArchive archive (packed.getFile().getFullPathName());
    if (archive.getEntryCount() != entries)
    {
        state.SkipWithError ("the archive was not written");
        return;
    }
    const auto root = juce::File::createTempFile ("");
    int written = 0;
    int round = 0;
    const auto t = qvbench::timePairTotals (
        state, entries,
        [&] {
            root.deleteRecursively();
            root.createDirectory();
            ++round;
        },
        [&] { written = archive.extractAll (root.getChildFile ("extracted" + juce::String (round)).getFullPathName(), {}, {}); },
        [&] { plainWrites (root.getChildFile ("plain" + juce::String (round))); });
    root.deleteRecursively();
    if (written != entries)
        state.SkipWithError ("not every entry was written");
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["us_per_entry"] = t.oursSeconds * 1e6 / double (t.items);
        state.counters["plain_us_per_entry"] = t.referenceSeconds * 1e6 / double (t.items);
        state.counters["ratio_vs_plain"] = t.oursSeconds / t.referenceSeconds;
    }
}
} // namespace

BENCHMARK (extract_16000_entries)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
