#include "engine/module.h"
#include "presets/store/presetmanager.h"
#include "presets/store/storefiles.h"
#include "tests/engine/enginefixture.h"
#include "tests/presets/store/storetestsupport.h"
#include "tests/support/presetstreams.h"
#include "tests/support/qvtestfiles.h"

#include <cmath>

namespace enginestore_tests
{
namespace
{

// The engine over the real preset store: a hand-made bank in a temporary
// shared folder, its presets streams of the bundled "Clean Thru" (and
// "Green Overdrive") made by an engine, loaded by Program Change, stepped,
// saved, deleted, exported and imported through the engine.
namespace
{
using enginetest::overdriveUuid;
using enginetest::thruUuid;

struct HandPreset
{
    const char* name;
    double volumeDb;
    bool withOverdrive;
};
juce::MidiBuffer programChange (int channel, int program)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (channel, program), 0);
    return midi;
}

const HandPreset handPresets[] = { { "Quiet", -12.0, false }, { "Middle", -6.0, false }, { "Loud", 3.0, true } };

class EngineStore : public enginetest::EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        bankUuid = qvtest::fixedUuid (100);
        writeBank();
        engine->setPresetStore (&manager);
        manager.setAsker ([this] (const jPresetManager::Question& q) {
            questions.add (q.text);
            busyWhileAsked = busyWhileAsked || engine->getBusyCounter() > 0;
            return q.buttons.indexOf (answer);
        });
    }

    void TearDown() override
    {
        engine->setPresetStore (nullptr);
        EngineTest::TearDown();
    }

    juce::MemoryBlock streamOf (const HandPreset& p)
    {
        enginetest::TestHost makerHost;
        return qvtest::thruPresetStream (makerHost, p.volumeDb, p.withOverdrive);
    }

    // <shared>/presets/<bank>/ with meta.vt, modules.txt, Q5_sort.txt and the
    // three preset folders, written as the store lays them out.
    void writeBank()
    {
        const auto bank = shared.file ("presets/" + bankUuid);
        qvtest::writeFile (bank.getChildFile ("meta.vt"), qvtest::treeBytes (qvtest::metaTree ("bank", "My Bank")));
        juce::StringArray order, bankModules;
        for (int i = 0; i < 3; ++i)
        {
            const auto& p = handPresets[i];
            const auto uuid = qvtest::fixedUuid (i);
            order.add (uuid);
            const auto folder = bank.getChildFile (uuid);
            qvtest::writeFile (folder.getChildFile ("meta.vt"), qvtest::treeBytes (qvtest::metaTree ("preset", p.name)));
            qvtest::writeFile (folder.getChildFile ("preset.dat"), streamOf (p));
            juce::StringArray modules { qv::store::canonicalUuid (thruUuid) };
            if (p.withOverdrive)
                modules.add (qv::store::canonicalUuid (overdriveUuid));
            qvtest::writeModulesFile (folder.getChildFile ("modules.txt"), modules);
            for (const auto& m : modules)
                bankModules.addIfNotAlreadyThere (m);
        }
        qvtest::writeModulesFile (bank.getChildFile ("modules.txt"), bankModules);
        qvtest::writeSortFile (bank.getChildFile ("Q5_sort.txt"), order);
    }

    juce::String currentPreset() { return engine->getPresetIds().second; }

    // The Clean Thru's volume of the running preset (NaN without one).
    double runningVolume()
    {
        auto* thru = engine->getModule (qv::kChainA, qv::kStomps, 0);
        return thru != nullptr ? static_cast<double> (thru->getMessageValue ("fVolumeDB")) : std::nan ("");
    }

    bool isRunning (int index)
    {
        return currentPreset() == qvtest::fixedUuid (index)
               && std::abs (runningVolume() - handPresets[index].volumeDb) < 1e-6
               && engine->getNumModules (qv::kChainA, qv::kStomps) == (handPresets[index].withOverdrive ? 2 : 1);
    }

    static juce::String titleOf (const juce::String& preset, bool modified = false)
    {
        return preset + (modified ? " *" : "") + "^The preset originates from the bank:\nMy Bank";
    }

    qvtest::TempFolder shared;
    jPresetManager manager { shared.folder(), {} };
    juce::String bankUuid;
    juce::String answer = "Keep both";
    juce::StringArray questions;
    bool busyWhileAsked = false;
};

TEST_F (EngineStore, ProgramChangeLoadsThePresetOfTheCurrentBank)
{
    ASSERT_EQ (qvtest::uuidsOf (manager.getPresets (bankUuid)).size(), 3);
    // An empty preset UUID: the bank's first preset.
    ASSERT_TRUE (engine->loadPreset (bankUuid, ""));
    EXPECT_TRUE (isRunning (0));

    // Any channel; a number past the bank's end loads its first preset.
    for (auto [program, expected] : { std::pair { 2, 2 }, std::pair { 1, 1 }, std::pair { 3, 0 }, std::pair { 2, 2 },
                                      std::pair { 127, 0 } })
    {
        engine->receiveMidi (programChange (1 + program % 16, program));
        EXPECT_TRUE (qvtest::waitFor ([&] { return isRunning (expected); })) << program;
        EXPECT_EQ (engine->getPresetIds().first, bankUuid);
        EXPECT_EQ (engine->getPresetDisplayName(), titleOf (handPresets[expected].name)) << program;
    }
    EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");
}

TEST_F (EngineStore, SteppingAndTheDisplayName)
{
    ASSERT_TRUE (engine->loadPreset (bankUuid, qvtest::fixedUuid (1)));
    EXPECT_EQ (engine->getPresetDisplayName(), titleOf ("Middle"));
    // An edit marks the caption; a load clears it.
    engine->setGlobalSetting ("noisegate", 0.1, true, true);
    EXPECT_EQ (engine->getPresetDisplayName(), titleOf ("Middle", true));

    // No wrap-around at either end.
    for (auto [offset, expected] : { std::pair { 1, 2 }, std::pair { 1, 2 }, std::pair { -1, 1 }, std::pair { -1, 0 },
                                     std::pair { -1, 0 }, std::pair { 2, 2 } })
    {
        EXPECT_TRUE (engine->loadNeighbourPreset (offset));
        EXPECT_TRUE (isRunning (expected)) << offset << " " << expected;
        EXPECT_EQ (engine->getPresetDisplayName(), titleOf (handPresets[expected].name));
    }

    // A name changed in the store shows at the next caption.
    presetinfo loud;
    for (const auto& p : manager.getPresets (bankUuid))
        if (p.uuid == qvtest::fixedUuid (2))
            loud = p;
    ASSERT_TRUE (manager.setPresetName (loud, "Louder"));
    EXPECT_TRUE (engine->updatePresetName());
    EXPECT_EQ (engine->getPresetDisplayName(), titleOf ("Louder"));
}

TEST_F (EngineStore, SaveLoadAndDeleteThroughTheEngine)
{
    ASSERT_TRUE (engine->loadPreset (bankUuid, qvtest::fixedUuid (1)));
    engine->getModule (qv::kChainA, qv::kStomps, 0)->say ("fVolumeDB", -20.0, false);
    settleParamThread();
    const auto saved = engine->savePreset (bankUuid, "Saved", true);
    ASSERT_TRUE (qv::store::isPlainUuid (saved)) << saved;
    EXPECT_EQ (manager.getPresetName (bankUuid, saved), "Saved");
    EXPECT_TRUE (qvtest::uuidsOf (manager.getPresets (bankUuid)).contains (saved));
    EXPECT_TRUE (shared.file ("presets/" + bankUuid + "/" + saved + "/preset.dat").existsAsFile());
    EXPECT_EQ (engine->getPresetDisplayName(), titleOf ("Saved"));
    EXPECT_EQ (host.autosaves, 1);

    // The other presets are untouched; the saved one comes back as saved.
    ASSERT_TRUE (engine->loadPreset (bankUuid, qvtest::fixedUuid (1)));
    EXPECT_TRUE (isRunning (1));
    ASSERT_TRUE (engine->loadPreset (bankUuid, saved));
    EXPECT_NEAR (runningVolume(), -20.0, 1e-6);

    // Saving again keeps the UUID and the name.
    engine->getModule (qv::kChainA, qv::kStomps, 0)->say ("fVolumeDB", -18.0, false);
    settleParamThread();
    ASSERT_TRUE (engine->saveCurrentPreset());
    EXPECT_EQ (manager.getPresets (bankUuid).size(), 4u);
    ASSERT_TRUE (engine->loadPreset (bankUuid, saved));
    EXPECT_NEAR (runningVolume(), -18.0, 1e-6);

    // Deleting the running preset: it plays on as an unsaved preset, not as
    // one that points at nothing (saving it again must not need a bank that
    // has lost it, and stepping has nowhere to go).
    ASSERT_TRUE (engine->deletePreset (bankUuid, saved));
    EXPECT_FALSE (qvtest::uuidsOf (manager.getPresets (bankUuid)).contains (saved));
    EXPECT_FALSE (shared.file ("presets/" + bankUuid + "/" + saved).exists());
    EXPECT_EQ (engine->getPresetIds(), (std::pair<juce::String, juce::String> {}));
    EXPECT_EQ (engine->getPresetDisplayName(), "New preset^Not yet saved to Preset Manager");
    EXPECT_FALSE (engine->isPresetKnown());
    EXPECT_NEAR (runningVolume(), -18.0, 1e-6);
    EXPECT_FALSE (engine->saveCurrentPreset());
    EXPECT_FALSE (engine->deletePreset (bankUuid, saved));
    EXPECT_EQ (engine->getBusyCounter(), 0);
}

// A bank deleted behind the engine (the browser deletes banks through the
// store) takes the running preset's identity with it; a preset the store
// never knew, from another computer, keeps its identity.
TEST_F (EngineStore, ForgettingAPresetThatWasDeleted)
{
    ASSERT_TRUE (engine->loadPreset (bankUuid, qvtest::fixedUuid (2)));
    EXPECT_FALSE (engine->forgetMissingPreset());
    EXPECT_TRUE (engine->isPresetKnown());

    manager.deleteBank (shared.file ("presets/" + bankUuid), nullptr);
    ASSERT_FALSE (shared.file ("presets/" + bankUuid).exists());
    EXPECT_TRUE (engine->forgetMissingPreset());
    EXPECT_EQ (engine->getPresetIds(), (std::pair<juce::String, juce::String> {}));
    EXPECT_EQ (engine->getPresetDisplayName(), "New preset^Not yet saved to Preset Manager");
    EXPECT_NEAR (runningVolume(), handPresets[2].volumeDb, 1e-6);

    // A host restoring a session of another computer: ids the store never had.
    juce::MemoryBlock stream;
    bool failed = false;
    ASSERT_TRUE (engine->getPresetFromEngine (stream, failed) && ! failed);
    ASSERT_TRUE (engine->setPresetToEngine (stream, true, qvtest::fixedUuid (77), qvtest::fixedUuid (78)));
    engine->updatePresetName();
    EXPECT_FALSE (engine->isPresetKnown());
    EXPECT_FALSE (engine->forgetMissingPreset());
    EXPECT_EQ (engine->getPresetIds().first, qvtest::fixedUuid (77));
}

TEST_F (EngineStore, ExportAndImportThroughTheEngine)
{
    const auto middle = qvtest::fixedUuid (1);
    // The store names an imported preset or bank after its file.
    const auto presetFile = shared.file ("out/Middle.qvrpreset.sa").getFullPathName();
    const auto bankFile = shared.file ("out/My Bank.qvrbank.sa").getFullPathName();
    shared.file ("out").createDirectory();
    ASSERT_TRUE (engine->exportPreset (bankUuid, middle, presetFile));
    ASSERT_TRUE (engine->exportBank (bankUuid, bankFile));
    EXPECT_TRUE (juce::File (presetFile).existsAsFile());
    EXPECT_TRUE (juce::File (bankFile).existsAsFile());
    ASSERT_TRUE (engine->loadPreset (bankUuid, middle));

    auto names = [&] {
        juce::StringArray list;
        for (const auto& p : manager.getPresets (bankUuid))
            list.add (manager.getPresetName (bankUuid, p.uuid));
        list.sort (true);
        return list;
    };
    // The question comes before the engine stops its audio; each answer
    // does what it says.
    for (const auto& [pressed, namesAfter] :
         { std::pair { "Replace", juce::StringArray { "Loud", "Middle", "Quiet" } },
           std::pair { "Keep both", juce::StringArray { "Loud", "Middle", "Middle(1)", "Quiet" } } })
    {
        answer = pressed;
        questions.clear();
        EXPECT_TRUE (engine->importPreset (bankUuid, presetFile)) << pressed;
        EXPECT_EQ (questions.size(), 1) << pressed;
        EXPECT_EQ (names(), namesAfter) << pressed;
    }
    EXPECT_FALSE (busyWhileAsked);
    // The running preset was replaced by its own copy: still known.
    EXPECT_EQ (engine->getPresetDisplayName(), titleOf ("Middle"));
    EXPECT_TRUE (isRunning (1));

    // The bank comes in beside the one it was exported from.
    answer = "Keep both";
    std::vector<bankinfo> before, after;
    manager.getBanks (before);
    ASSERT_TRUE (engine->importBank (bankFile));
    manager.getBanks (after);
    ASSERT_EQ (after.size(), before.size() + 1);
    int named = 0;
    for (const auto& b : after)
        named += manager.getBankName (b.getIdentifier()).startsWith ("My Bank") ? 1 : 0;
    EXPECT_EQ (named, 2);
    EXPECT_FALSE (busyWhileAsked);
    EXPECT_EQ (engine->getBusyCounter(), 0);
}

// The wrappers' protocol, against a store that records it: the question
// without the busy counter, the import with it, and a cancel that imports
// nothing.
TEST_F (EngineStore, AnImportAsksFirstAndACancelImportsNothing)
{
    struct RecordingStore final : public jcPresetStore
    {
        juce::String readPreset (const juce::String&, const juce::String&, juce::MemoryBlock&) override { return {}; }
        bool savePreset (const juce::String&, const juce::String&, const juce::String&, const juce::MemoryBlock&,
                         const juce::Image&, const juce::StringArray&, juce::String&) override
        {
            return false;
        }
        juce::String getBankName (const juce::String&) override { return {}; }
        juce::String getPresetName (const juce::String&, const juce::String&) override { return {}; }
        juce::String getPresetUUIDAt (const juce::String&, int) override { return {}; }
        juce::String getNeighbourPreset (const juce::String&, const juce::String&, int) override { return {}; }

        jcEngine* engine = nullptr;
        ImportAnswer answer = ImportAnswer::cancel;
        juce::StringArray calls;
        ImportAnswer askImportBank (const juce::String& path) override { return ask ("ask bank " + path); }
        ImportAnswer askImportPreset (const juce::String& bank, const juce::String& path) override
        {
            return ask ("ask preset " + bank + " " + path);
        }
        bool importBank (const juce::String& path, ImportAnswer a) override { return run ("bank " + path, a); }
        bool importPreset (const juce::String& bank, const juce::String& path, ImportAnswer a) override
        {
            return run ("preset " + bank + " " + path, a);
        }
        ImportAnswer ask (const juce::String& what)
        {
            calls.add (what + " busy " + juce::String (engine->getBusyCounter()));
            return answer;
        }
        bool run (const juce::String& what, ImportAnswer a)
        {
            calls.add (what + " answer " + juce::String (static_cast<int> (a)) + " busy "
                       + juce::String (engine->getBusyCounter() > 0 ? 1 : 0));
            return true;
        }
    } recording;
    recording.engine = engine.get();
    engine->setPresetStore (&recording);

    EXPECT_FALSE (engine->importBank ("b.sa"));
    EXPECT_FALSE (engine->importPreset ("k", "p.sa"));
    EXPECT_EQ (recording.calls, (juce::StringArray { "ask bank b.sa busy 0", "ask preset k p.sa busy 0" }));

    recording.calls.clear();
    recording.answer = jcPresetStore::ImportAnswer::merge;
    EXPECT_TRUE (engine->importBank ("b.sa"));
    recording.answer = jcPresetStore::ImportAnswer::noClash;
    EXPECT_TRUE (engine->importPreset ("k", "p.sa"));
    const auto merge = juce::String (static_cast<int> (jcPresetStore::ImportAnswer::merge));
    const auto noClash = juce::String (static_cast<int> (jcPresetStore::ImportAnswer::noClash));
    EXPECT_EQ (recording.calls,
               (juce::StringArray { "ask bank b.sa busy 0", "bank b.sa answer " + merge + " busy 1",
                                    "ask preset k p.sa busy 0", "preset k p.sa answer " + noClash + " busy 1" }));
    EXPECT_EQ (engine->getBusyCounter(), 0);

    // With the answer given beforehand nothing is asked; a cancel runs nothing.
    recording.calls.clear();
    EXPECT_TRUE (engine->importBank ("b.sa", jcPresetStore::ImportAnswer::merge));
    EXPECT_FALSE (engine->importPreset ("k", "p.sa", jcPresetStore::ImportAnswer::cancel));
    EXPECT_EQ (recording.calls, (juce::StringArray { "bank b.sa answer " + merge + " busy 1" }));
    engine->setPresetStore (nullptr);
}

TEST_F (EngineStore, WithoutAStoreTheFileOperationsAnswerFalse)
{
    engine->setPresetStore (nullptr);
    const auto file = shared.file ("x.sa").getFullPathName();
    EXPECT_FALSE (engine->deletePreset (bankUuid, qvtest::fixedUuid (0)));
    EXPECT_FALSE (engine->exportBank (bankUuid, file));
    EXPECT_FALSE (engine->exportPreset (bankUuid, qvtest::fixedUuid (0), file));
    EXPECT_FALSE (engine->importBank (file));
    EXPECT_FALSE (engine->importPreset (bankUuid, file));
    EXPECT_FALSE (shared.file ("x.sa").exists());
    EXPECT_TRUE (shared.file ("presets/" + bankUuid + "/" + qvtest::fixedUuid (0)).isDirectory());
}
} // namespace
} // namespace
} // namespace enginestore_tests
