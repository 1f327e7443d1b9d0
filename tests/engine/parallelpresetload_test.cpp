// A preset load that makes its modules ready on several threads at once must
// end exactly where the load on one thread ends: the same chains, the same
// module states, the same notifications in the same order, and the same
// audio, bit for bit.

#include "tests/engine/enginefixture.h"
#include "tests/support/buildpaths.h"

#include "engine/presetstream.h"
#include "engine/warningbox.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace parallelpresetload_tests
{
namespace
{

using namespace enginetest;

namespace
{
const char* const issuesMessage = "There were issues with this preset and it may not sound as expected.\n"
                                  "The preset contain references to one or more modules not compatible with, "
                                  "or installed in, Quorvane";

// The records of a factory preset that plays the overdrive into the amplifier
// (its settings, then the overdrive, amplifier and cabinet records).
qv::ParsedPresetStream factoryRecords()
{
    const juce::File file (qvtest::sourcePath() + "/data/presets_packed/factory/8b877809a69b4c23803e6b8d5816bf10/preset.dat");
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return qv::parsePresetStream (bytes.getData(), bytes.getSize());
}

juce::ValueTree factoryTree (const char* recordUuid)
{
    for (const auto& r : factoryRecords().records)
        if (r.uuid == recordUuid)
            return r.tree();
    ADD_FAILURE() << "no record " << recordUuid;
    return {};
}

constexpr const char* overdriveRecord = "22eb5fc03cfe4c7889f405e06620dbc9";
constexpr const char* ampRecord = "d7767d4b610b4562b3259952b6757da9";

// The factory state of a module moved to a place, with one stored circuit
// parameter changed so that the copies differ.
juce::ValueTree placed (const char* recordUuid, int chain, int subChain, int suid, const char* parameter, double value)
{
    auto tree = factoryTree (recordUuid).createCopy();
    tree.setProperty ("iChain", chain, nullptr);
    tree.setProperty ("iSubChain", subChain, nullptr);
    auto circuit = tree.getChildWithProperty ("suid", suid);
    EXPECT_TRUE (circuit.isValid());
    circuit.setProperty (parameter, value, nullptr);
    return tree;
}

struct Record
{
    juce::String uuid;
    juce::ValueTree tree;
};

juce::MemoryBlock streamOf (const std::vector<Record>& records)
{
    juce::MemoryOutputStream out;
    for (const auto& r : records)
        EXPECT_TRUE (qv::writePresetRecord (out, r.tree, {}, r.uuid));
    return out.getMemoryBlock();
}

// Four netlist modules after the factory settings: two overdrives into an
// amplifier in chain A, an amplifier in chain B.
std::vector<Record> fourNetlistModules()
{
    return { { qv::kGlobalSettingsRecordUuid, factoryTree (qv::kGlobalSettingsRecordUuid) },
             { overdriveRecord, placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 7.0) },
             { overdriveRecord, placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 2.5) },
             { ampRecord, placed (ampRecord, 0, qv::kAmps, 3, "POSITION_RPOT_BASS", 3.0) },
             { ampRecord, placed (ampRecord, 1, qv::kAmps, 3, "POSITION_RPOT_TREBLE", 8.0) } };
}

const juce::String fourModuleChains = juce::String ("0/0 ") + overdriveUuid + ",0/0 " + overdriveUuid + ",0/1 "
                                      + ampUuid + ",1/1 " + ampUuid;

// What a load leaves behind: per sub-chain the modules' UUIDs and states, the
// notifications it raised, and what the engine then plays.
struct LoadResult
{
    juce::StringArray uuids;
    std::vector<juce::ValueTree> trees;
    juce::StringArray notes;
    std::vector<float> audio;
};

std::vector<float> sine (int count, double hz, float amplitude)
{
    std::vector<float> x (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t> (i)] = amplitude * static_cast<float> (std::sin (6.283185307179586 * hz * i / 48000.0));
    return x;
}

// Loads the stream into a fresh engine with the given preparation limit and
// plays a second of a sine through it, the parameter work run after the load
// and after every block, so that every delivery lands at the same sample.
LoadResult loadAndPlay (TestHost& host, TestStore& store, const juce::MemoryBlock& stream, int limit)
{
    LoadResult result;
    jcEngine engine (&host, &store);
    engine.setSampleRate (48000.0f);
    engine.setOfflineRendering (true);
    engine.prepare();
    engine.takeNotifications();
    engine.setParallelPreparationLimit (limit);

    EXPECT_TRUE (engine.setPresetToEngine (stream, false, {}, {}));
    engine.runParameterWork();
    for (const auto& n : engine.takeNotifications())
        result.notes.add (n.message);
    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < 3; ++s)
        {
            for (int i = 0; i < engine.getNumModules (c, s); ++i)
            {
                auto* m = engine.getModule (c, s, i);
                result.uuids.add (juce::String (c) + "/" + juce::String (s) + " " + m->getUuid());
                result.trees.push_back (m->getParameterTree());
            }
        }
    }

    constexpr int blockSize = 512;
    result.audio = sine (48000, 220.0, 0.2f);
    for (size_t pos = 0; pos < result.audio.size(); pos += blockSize)
    {
        float* ch[2] = { result.audio.data() + pos, nullptr };
        engine.processBlock (ch, ch, static_cast<int> (std::min<size_t> (blockSize, result.audio.size() - pos)));
        engine.runParameterWork();
    }
    return result;
}

void expectSameLoad (const LoadResult& parallel, const LoadResult& sequential)
{
    EXPECT_EQ (parallel.uuids, sequential.uuids);
    ASSERT_EQ (parallel.trees.size(), sequential.trees.size());
    for (size_t i = 0; i < parallel.trees.size(); ++i)
        EXPECT_TRUE (parallel.trees[i].isEquivalentTo (sequential.trees[i]))
            << parallel.uuids[(int) i] << "\n"
            << parallel.trees[i].toXmlString() << "\n"
            << sequential.trees[i].toXmlString();
    EXPECT_EQ (parallel.notes, sequential.notes);
    ASSERT_EQ (parallel.audio.size(), sequential.audio.size());
    size_t firstDifference = parallel.audio.size();
    for (size_t i = 0; i < parallel.audio.size() && firstDifference == parallel.audio.size(); ++i)
        if (std::memcmp (&parallel.audio[i], &sequential.audio[i], sizeof (float)) != 0)
            firstDifference = i;
    EXPECT_EQ (firstDifference, parallel.audio.size())
        << "first difference at sample " << firstDifference << ": " << parallel.audio[firstDifference] << " against "
        << sequential.audio[firstDifference];
}

class ParallelPresetLoad : public EngineTest
{
};
} // namespace

TEST_F (ParallelPresetLoad, FourNetlistModulesLoadAsOnOneThread)
{
    const auto stream = streamOf (fourNetlistModules());
    const auto sequential = loadAndPlay (host, store, stream, 1);
    const auto parallel = loadAndPlay (host, store, stream, 4);

    EXPECT_EQ (sequential.uuids.joinIntoString (","), fourModuleChains);
    float peak = 0.0f;
    for (float v : sequential.audio)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 0.01f) << "the chains play";
    expectSameLoad (parallel, sequential);
}

// A record that names no module, and one whose place is no sub-chain, in the
// middle of the others; a settings record between module records.
TEST_F (ParallelPresetLoad, MissingModulesAndSettingsBetweenRecordsLoadAsOnOneThread)
{
    auto nowhere = placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 4.0);
    nowhere.setProperty ("iChain", 7, nullptr);
    const auto settings = factoryTree (qv::kGlobalSettingsRecordUuid);
    struct Case
    {
        const char* what;
        std::vector<Record> records;
        int issues;
        int modules;
    };
    const Case cases[] = {
        { "missing in the middle",
          { { qv::kGlobalSettingsRecordUuid, settings },
            { overdriveRecord, placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 7.0) },
            { "0123456789abcdef0123456789abcdef", placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 1.0) },
            { ampRecord, placed (ampRecord, 0, qv::kAmps, 3, "POSITION_RPOT_BASS", 3.0) },
            { overdriveRecord, nowhere },
            { overdriveRecord, placed (overdriveRecord, 1, qv::kStomps, 2, "POSITION_RPOT", 2.5) } },
          1,
          3 },
        { "settings between modules",
          { { overdriveRecord, placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 7.0) },
            { overdriveRecord, placed (overdriveRecord, 0, qv::kStomps, 2, "POSITION_RPOT", 5.0) },
            { qv::kGlobalSettingsRecordUuid, settings },
            { ampRecord, placed (ampRecord, 0, qv::kAmps, 3, "POSITION_RPOT_BASS", 3.0) },
            { overdriveRecord, placed (overdriveRecord, 1, qv::kStomps, 2, "POSITION_RPOT", 2.5) } },
          0,
          4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto stream = streamOf (c.records);
        const auto sequential = loadAndPlay (host, store, stream, 1);
        const auto parallel = loadAndPlay (host, store, stream, 4);
        EXPECT_EQ (parallel.uuids.size(), c.modules);
        int issues = 0;
        for (const auto& note : parallel.notes)
            issues += note == issuesMessage ? 1 : 0;
        EXPECT_EQ (issues, c.issues);
        expectSameLoad (parallel, sequential);
    }
}

// What a module asks of its engine while it is made off the chains waits for
// the hand-over, and then arrives in the order it was asked.
TEST_F (ParallelPresetLoad, OffChainRequestsReachTheEngineInOrderAtTheHandOver)
{
    std::vector<juce::String> boxes;
    const auto previous = qv::setWarningBoxHandler ([&] (const juce::String& title, const juce::String& text,
                                                        const juce::String&) { boxes.push_back (title + ": " + text); });
    engine->takeNotifications();
    jcOffChainModuleServices services (*engine);

    const int busy = engine->getBusyCounter();
    services.raiseBusyCounter();
    services.showNotification ("first", {});
    services.showWarningBox ("Module", "second", "Ok");
    services.wakeAllModules();
    services.showNotification ("third", {});
    int chain = 0, subChain = 0, index = 0;
    EXPECT_FALSE (services.findModule (nullptr, chain, subChain, index));
    EXPECT_EQ (chain, -1);
    EXPECT_EQ (engine->getBusyCounter(), busy) << "the load's own count covers the module";
    EXPECT_TRUE (engine->takeNotifications().empty());
    EXPECT_TRUE (boxes.empty());

    services.handOver();
    EXPECT_TRUE (services.isHandedOver());
    juce::StringArray notes;
    for (const auto& n : engine->takeNotifications())
        notes.add (n.message);
    EXPECT_EQ (notes.joinIntoString ("|"), "first|third");
    EXPECT_EQ (boxes, std::vector<juce::String> { "Module: second" });

    // From now on straight to the engine; the raise kept before is undone
    // here, a later pair reaches the engine.
    services.lowerBusyCounter();
    EXPECT_EQ (engine->getBusyCounter(), busy);
    services.raiseBusyCounter();
    EXPECT_EQ (engine->getBusyCounter(), busy + 1);
    services.lowerBusyCounter();
    services.showNotification ("fourth", {});
    ASSERT_EQ (engine->takeNotifications().size(), 1u);
    qv::setWarningBoxHandler (previous);
}

// Meant for ThreadSanitizer: loads with their modules made on threads while
// the audio thread plays, the parameter thread delivers, and another thread
// reads the chains and writes a setting, which the load lets through while
// its threads work.
TEST_F (ParallelPresetLoad, ThreadsLoadWhileTheEngineRuns)
{
    const auto stream = streamOf (fourNetlistModules());
    store.banks["bank"].name = "Bank";
    store.banks["bank"].presets.push_back ({ "preset", "Four", stream });
    engine->setParallelPreparationLimit (4);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, reads { 0 };
    std::thread audio ([&] {
        auto x = sine (256, 220.0, 0.2f);
        while (! stop.load())
        {
            float* ch[2] = { x.data(), nullptr };
            engine->processBlock (ch, ch, 256);
            blocks.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
    std::thread reader ([&] {
        while (! stop.load())
        {
            const auto uuids = engine->getModuleUuids();
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 3; ++s)
                    engine->getNumModules (c, s);
            engine->getAutomationValue (0);
            engine->setGlobalSetting ("noisegate", 0.02, true, false);
            reads.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    auto chains = [&] {
        juce::StringArray out;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 3; ++s)
                for (int i = 0; i < engine->getNumModules (c, s); ++i)
                    out.add (juce::String (c) + "/" + juce::String (s) + " " + engine->getModule (c, s, i)->getUuid());
        return out.joinIntoString (",");
    };
    EXPECT_TRUE (engine->setPresetToEngine (stream, false, {}, {}));
    EXPECT_EQ (chains(), fourModuleChains);
    EXPECT_TRUE (engine->loadPreset ("bank", "preset"));
    EXPECT_EQ (chains(), fourModuleChains);
    settleParamThread();

    const long before = blocks.load();
    while (blocks.load() < before + 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    stop.store (true);
    audio.join();
    reader.join();
    EXPECT_GT (reads.load(), 0);
    for (const auto& note : notesSoFar())
        EXPECT_NE (note, issuesMessage);
}
} // namespace
} // namespace parallelpresetload_tests
