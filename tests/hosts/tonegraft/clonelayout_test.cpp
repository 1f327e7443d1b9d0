// The cloning program's chain layout: a real engine over the bundled module
// library, run as the cloning program (prefix "TG") or as the simulator.

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"
#include "tests/hosts/standalone/standalonetestsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace clonelayout_tests
{
namespace
{
// Checks how the engine repairs its module chains: each test builds an engine under one product
// prefix, changes or loads chains, then compares the module ids left behind with the messages that
// came out. Those messages arrive by four routes: warning boxes, alerts, the engine's
// notifications and a string list passed into the repair call. The fixture collects the first two
// through handlers it installs around each test. The prefix is process-wide state that must be set
// before an engine is constructed. Arrangement steps can leave messages of their own, so the tests
// discard them just before the step being checked.
const juce::String player = jcEngine::clonePlayerUuid;
const juce::String irLoader = "4d4c9cd4294a4baf977e00e20d73e094";     // cabinet type 0
const juce::String longIrCab = "c8d5bd11126a4cef8aabd38693eeac72";    // cabinet type 1
const juce::String bbdDelay = "dc08015f-89a6-4913-ad9b-d86eff6e5499";
const juce::String greenOverdrive = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9";
const juce::String chorus = "f13194bd-9604-4b37-bb5f-5df717c86603";

// This text is expected from the engine's notifications after a preset load. The three below are
// expected in the list that enforceClonePlayerLayout fills, so the two kinds are compared in
// different places.
const char* const kIssues =
    "There were issues with this preset and it may not sound as expected. A default clone was inserted.";
const char* const kNotInPlace = "Error. First module in this preset was not actually Tonegraft. It will be removed.";
const char* const kNoneFound =
    "Warning. No Tonegraft module found in its proper place. It must be either the first stomp.";
const char* const kMissing = "Tonegraft module was missing. Inserting!";

// Some ids above have dashes and some have none, so both sides of a comparison go through here.
// The delay's id, for example, becomes dc08015f89a64913ad9bd86eff6e5499.
juce::String canonical (const juce::String& uuid)
{
    return uuid.removeCharacters ("-{}").toLowerCase();
}

// A shared data folder of the tests' own over the build's modules: the
// module library is read once per process, from the first folder set.
juce::File layoutSharedFolder()
{
    // Function-local statics are built on the first call and then kept, so later tests get the
    // same folder. The scratch folder must come first because the lambda below builds inside it.
    static qvtest::scratchFolder folder ("qvtglayout");
    static const juce::File shared = [] {
        const auto root = qvtest::makeSharedFolder (folder.getFile().getChildFile ("shared"));
        // The Clone Player that a repair inserts finds its default clone, as
        // in an installation (it tells the engine when it finds none).
        qvtest::builtShared ("clones").createSymbolicLink (root.getChildFile ("clones"), true);
        return root;
    }();
    return shared;
}

// One captured warning box. The fields follow the handler's argument order, because SetUp fills
// them by position.
struct Box
{
    juce::String title, text, button;
};

// The process runs as the product given while the object lives; the boxes
// and alerts the engine shows are collected instead of opened.
class LayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shared.set (layoutSharedFolder());
        savedPrefix = productPrefix;
        // The lambda captures this fixture, so it must not stay installed after the test; the
        // handler it replaces is kept for TearDown to put back.
        previousBoxes = qv::setWarningBoxHandler ([this] (const juce::String& t, const juce::String& x,
                                                          const juce::String& b) { boxes.push_back ({ t, x, b }); });
        previousAlerts = qv::setAlertSink ([this] (const juce::String& text) { alerts.add (text); });
    }
    void TearDown() override
    {
        // The engine goes first, while the collecting handlers and the test's prefix are still in
        // place, so anything it reports while closing cannot reach the restored handlers.
        engine.reset();
        qv::setWarningBoxHandler (previousBoxes);
        qv::setAlertSink (previousAlerts);
        productPrefix = savedPrefix;
    }

    // The prefix is set before construction because the first test expects the player and cabinet
    // to be there as soon as the engine exists. The returned reference is valid until the next
    // call or TearDown.
    jcEngine& makeEngine (const juce::String& prefix)
    {
        productPrefix = prefix;
        engine = std::make_unique<jcEngine> (&host);
        engine->setSampleRate (48000.0f);
        return *engine;
    }

    // Empties the three collected channels. Call it after arranging the chains and right before
    // the step under test, or messages from the set-up are counted as that step's.
    void forget()
    {
        boxes.clear();
        alerts.clear();
        (void) engine->takeNotifications();
    }

    // Lists ids in chain order, so comparing the result checks the order of the modules as well as
    // which ones are present. An engine must have been made first.
    juce::StringArray uuids (int chain, int subChain)
    {
        juce::StringArray found;
        for (int i = 0; i < engine->getNumModules (chain, subChain); ++i)
            found.add (canonical (engine->getModule (chain, subChain, i)->getUuid()));
        return found;
    }

    juce::StringArray boxTexts() const
    {
        juce::StringArray texts;
        for (const auto& b : boxes)
            texts.add (b.text);
        return texts;
    }

    // Reads through the same taking call that forget() uses to discard, so call it once per step
    // and compare that result.
    juce::StringArray notificationTexts()
    {
        juce::StringArray texts;
        for (const auto& n : engine->takeNotifications())
            texts.add (n.message);
        return texts;
    }

    // ASSERT needs a void function and returns only from this helper: after a failed insertion the
    // test is marked failed, but the caller carries on.
    void place (const juce::String& uuid, int chain, int subChain)
    {
        ASSERT_NE (engine->insertModule (uuid, chain, subChain, {}, {}, {}, -1, false, false), nullptr) << uuid;
    }

    // What a simulator engine saves with these modules in chain A's
    // sub-chains.
    juce::MemoryBlock simulatorPreset (const std::vector<std::pair<juce::String, int>>& modules)
    {
        // The prefix is swapped only while the preset is made, so a test can call this without
        // changing the product its own engine runs as.
        const auto prefix = productPrefix;
        productPrefix = "Q5";
        jcEngine maker (&host);
        // EXPECT rather than ASSERT, because this function returns a value; it also means the
        // prefix below is restored even after a failed insertion.
        for (const auto& [uuid, subChain] : modules)
            EXPECT_NE (maker.insertModule (uuid, qv::kChainA, subChain, {}, {}, {}, -1, false, false), nullptr);
        juce::MemoryBlock stream;
        bool failed = false;
        EXPECT_TRUE (maker.getPresetFromEngine (stream, failed) && ! failed);
        productPrefix = prefix;
        return stream;
    }

    // Declared before the engine, which holds a pointer to it: members are destroyed in reverse
    // order, so the host outlives the engine.
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    std::vector<Box> boxes;
    juce::StringArray alerts;

private:
    qvtest::scopedSharedFolder shared;
    juce::String savedPrefix;
    qv::WarningBoxHandler previousBoxes;
    qv::AlertSink previousAlerts;
};

TEST_F (LayoutTest, TheCloningProgramStartsAndClearsWithAPlayerIntoACabinet)
{
    auto& e = makeEngine ("TG");
    EXPECT_TRUE (e.isClonePlayerLayoutEnforced());
    const juce::StringArray expected { canonical (player), canonical (irLoader) };
    EXPECT_EQ (uuids (qv::kChainA, qv::kAmps), expected);
    EXPECT_TRUE (uuids (qv::kChainA, qv::kStomps).isEmpty());
    EXPECT_NE (e.getClonePlayerModule (qv::kAmps), nullptr);
    EXPECT_EQ (e.getClonePlayerModule (qv::kStomps), nullptr);
    EXPECT_FALSE (e.isPresetModified()) << "a fresh start is no edit";
    EXPECT_TRUE (boxes.empty());

    // Gives the clear something to remove outside chain A, so the check covers both the restored
    // default layout and the emptied second chain.
    place (chorus, qv::kChainB, qv::kEffects);
    forget();
    e.clearEverythingRelatedToPreset();
    EXPECT_EQ (uuids (qv::kChainA, qv::kAmps), expected);
    EXPECT_TRUE (uuids (qv::kChainB, qv::kEffects).isEmpty());
    EXPECT_FALSE (e.isPresetModified());
}

// The rule on chains set up by hand, each case from the arrangement it
// repairs to what it leaves and what it tells.
TEST_F (LayoutTest, RepairsEveryArrangementAndTellsWhatItRemoved)
{
    // One row of the table, filled by position, so the field order must match the rows. The last
    // four fields are the ids left in stomps and amps, the list messages and the boxes, followed
    // by the alert text.
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, int>> chainA; // uuid, sub-chain
        // The clone rows call a function that takes no list and leave this argument unused, which
        // is why they expect no messages.
        std::function<void (jcEngine&, juce::StringArray&)> apply;
        juce::StringArray stomps, amps, messages, boxes;
        juce::String summary; // empty: no summary
    };
    const auto P = canonical (player);
    // Removals run from the end of the chain. The pedal row starts with player and IR loader in
    // the amps: the loader's box comes first, then the player's, and a player ends up in the
    // stomps. Each module gets its own box, while the alert joins the names of one chain. A player
    // inserted by the (-1, -1) call comes without a cabinet; the (kAmps, 0) call adds the IR
    // loader.
    const std::vector<Case> cases = {
        { "empty chains",
          {},
          [] (jcEngine& e, juce::StringArray& m) { e.enforceClonePlayerLayout (-1, -1, m); },
          {}, { P }, { kNoneFound, kMissing }, {}, {} },
        { "a delay first",
          { { bbdDelay, qv::kStomps } },
          [] (jcEngine& e, juce::StringArray& m) { e.enforceClonePlayerLayout (-1, -1, m); },
          {}, { P }, { kNotInPlace, kMissing },
          { "Removing unexpected modules from preset:\n\nBBD Delay" },
          "Removed unexpected modules from preset:\n\nBBD Delay" },
        { "a pedal clone",
          { { player, qv::kAmps }, { irLoader, qv::kAmps } },
          [] (jcEngine& e, juce::StringArray&) { e.applyClonePlayerLayoutForClone (jcEngine::CloneKind::pedal); },
          { P }, {}, {},
          { "Removing unexpected modules from preset:\n\nIR Loader",
            "Removing unexpected modules from preset:\n\nClone Player" },
          "Removed unexpected modules from preset:\n\nIR Loader, Clone Player" },
        { "three unexpected modules, last first",
          { { player, qv::kStomps }, { greenOverdrive, qv::kStomps }, { chorus, qv::kStomps }, { bbdDelay, qv::kStomps } },
          [] (jcEngine& e, juce::StringArray& m) { e.enforceClonePlayerLayout (-1, -1, m); },
          { P }, {}, {},
          { "Removing unexpected modules from preset:\n\nBBD Delay",
            "Removing unexpected modules from preset:\n\nChorus",
            "Removing unexpected modules from preset:\n\nGreen Overdrive" },
          "Removed unexpected modules from preset:\n\nBBD Delay, Chorus, Green Overdrive" },
        { "a full stack: the cabinet further down moves up, the wrong one goes",
          { { player, qv::kAmps }, { bbdDelay, qv::kAmps }, { irLoader, qv::kAmps }, { longIrCab, qv::kAmps } },
          [] (jcEngine& e, juce::StringArray&) { e.applyClonePlayerLayoutForClone (jcEngine::CloneKind::fullStack); },
          {}, { P, canonical (longIrCab) }, {},
          { "Removing unexpected modules from preset:\n\nBBD Delay" },
          "Removed unexpected modules from preset:\n\nBBD Delay" },
        { "a preset's player followed by a delay, then a cabinet: only the cabinet follows it",
          { { player, qv::kAmps }, { bbdDelay, qv::kAmps }, { irLoader, qv::kAmps } },
          [] (jcEngine& e, juce::StringArray& m) { e.enforceClonePlayerLayout (-1, -1, m); },
          {}, { P, canonical (irLoader) }, {},
          { "Removing unexpected modules from preset:\n\nBBD Delay" },
          "Removed unexpected modules from preset:\n\nBBD Delay" },
        { "an amplifier clone after a clone player in the stomps",
          { { player, qv::kStomps } },
          [] (jcEngine& e, juce::StringArray& m) { e.enforceClonePlayerLayout (qv::kAmps, 0, m); },
          {}, { P, canonical (irLoader) }, { kMissing },
          { "Removing unexpected modules from preset:\n\nClone Player" },
          "Removed unexpected modules from preset:\n\nClone Player" },
    };

    // One engine serves all rows, so each must start from cleared modules and discarded messages.
    auto& e = makeEngine ("TG");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Edits place modules anywhere; only the rule's occasions repair.
        e.clearModules();
        for (const auto& [uuid, subChain] : c.chainA)
            place (uuid, qv::kChainA, subChain);
        // Every row also gets a module in chain B, to show that the repair empties that chain
        // whatever chain A held.
        place (chorus, qv::kChainB, qv::kEffects);
        forget();
        juce::StringArray messages;
        c.apply (e, messages);
        EXPECT_EQ (uuids (qv::kChainA, qv::kStomps), c.stomps);
        EXPECT_EQ (uuids (qv::kChainA, qv::kAmps), c.amps);
        EXPECT_TRUE (uuids (qv::kChainA, qv::kEffects).isEmpty());
        for (int s = 0; s < 3; ++s)
            EXPECT_TRUE (uuids (qv::kChainB, s).isEmpty()) << s;
        EXPECT_EQ (messages, c.messages);

        // Chain B's chorus is always removed too, after chain A's.
        auto expectedBoxes = c.boxes;
        expectedBoxes.add ("Removing unexpected modules from preset:\n\nChorus");
        EXPECT_EQ (boxTexts(), expectedBoxes);
        for (const auto& b : boxes)
        {
            EXPECT_EQ (b.title, "Tonegraft");
            EXPECT_EQ (b.button, "OK");
        }
        // One alert per chain that lost modules: the delay row expects two, BBD Delay and then
        // Chorus, while the empty row expects only Chorus.
        juce::StringArray expectedAlerts;
        if (c.summary.isNotEmpty())
            expectedAlerts.add (c.summary);
        expectedAlerts.add ("Removed unexpected modules from preset:\n\nChorus");
        EXPECT_EQ (alerts, expectedAlerts);
    }
}

TEST_F (LayoutTest, APresetLoadRepairsTheLayoutAndSaysSo)
{
    const auto delayFirst = simulatorPreset ({ { bbdDelay, qv::kStomps } });
    const auto empty = simulatorPreset ({});
    auto& e = makeEngine ("TG");

    forget();
    ASSERT_TRUE (e.setPresetToEngine (delayFirst, false, {}, {}));
    EXPECT_TRUE (uuids (qv::kChainA, qv::kStomps).isEmpty());
    EXPECT_EQ (uuids (qv::kChainA, qv::kAmps), juce::StringArray { canonical (player) });
    // Chain B is empty in this preset, so the delay's box is the only one, unlike in the table
    // test.
    EXPECT_EQ (boxTexts(), juce::StringArray { "Removing unexpected modules from preset:\n\nBBD Delay" });
    EXPECT_EQ (notificationTexts(), juce::StringArray { kIssues });

    forget();
    ASSERT_TRUE (e.setPresetToEngine (empty, false, {}, {}));
    EXPECT_EQ (uuids (qv::kChainA, qv::kAmps), juce::StringArray { canonical (player) });
    // Nothing was removed, so no box appears, but the inserted player still causes the
    // notification.
    EXPECT_TRUE (boxes.empty());
    EXPECT_EQ (notificationTexts(), juce::StringArray { kIssues });

    // What the cloning program saves loads again without a word.
    e.clearEverythingRelatedToPreset();
    juce::MemoryBlock own;
    bool failed = false;
    ASSERT_TRUE (e.getPresetFromEngine (own, failed) && ! failed);
    forget();
    ASSERT_TRUE (e.setPresetToEngine (own, false, {}, {}));
    // The extra parentheses keep the macro from splitting the braced list at its comma. The
    // cabinet survives here, whereas the repaired loads above leave a player alone.
    EXPECT_EQ (uuids (qv::kChainA, qv::kAmps), (juce::StringArray { canonical (player), canonical (irLoader) }));
    EXPECT_TRUE (boxes.empty());
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_TRUE (notificationTexts().isEmpty());
}

// The simulator programs keep their chains as the player built them.
TEST_F (LayoutTest, TheSimulatorNeverAppliesTheRule)
{
    const auto delayFirst = simulatorPreset ({ { bbdDelay, qv::kStomps } });
    auto& e = makeEngine ("Q5");
    EXPECT_FALSE (e.isClonePlayerLayoutEnforced());
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ (e.getNumModules (c, s), 0);

    // The same kind of preset that loses its delay in the cloning program must come through
    // unchanged here.
    ASSERT_TRUE (e.setPresetToEngine (delayFirst, false, {}, {}));
    EXPECT_EQ (uuids (qv::kChainA, qv::kStomps), juce::StringArray { canonical (bbdDelay) });
    EXPECT_TRUE (uuids (qv::kChainA, qv::kAmps).isEmpty());
    e.clearEverythingRelatedToPreset();
    EXPECT_EQ (e.getNumModules (qv::kChainA, qv::kAmps), 0);
    EXPECT_TRUE (boxes.empty());
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_TRUE (notificationTexts().isEmpty());
}

// The cloning services come from the host processor: none in the
// simulator's processor, the host's own where it has them.
TEST_F (LayoutTest, TheCloningInterfaceComesFromTheHostProcessorAlone)
{
    jAudioProcessor processor;
    EXPECT_EQ (processor.getCloningInterface(), nullptr);
    ASSERT_NE (processor.getEngine(), nullptr);
    EXPECT_EQ (processor.getEngine()->getCloningInterface(), nullptr);

    jcEngine withoutHost;
    EXPECT_EQ (withoutHost.getCloningInterface(), nullptr);

    struct CloningHost : jcOfflineEngineHost
    {
        // The marker's address merely stands for an interface: it is compared and never called
        // through, so no real implementation is needed.
        CloningInterface* getCloningInterface() override { return reinterpret_cast<CloningInterface*> (&marker); }
        int marker = 0;
    } cloningHost;
    // This local engine hides the fixture's member, which stays empty in this test. It is declared
    // after its host and so is destroyed before it.
    jcEngine engine (&cloningHost);
    EXPECT_EQ (engine.getCloningInterface(), reinterpret_cast<CloningInterface*> (&cloningHost.marker));
}
} // namespace
} // namespace clonelayout_tests
