// Clones into the cloning program's player chain (a real engine over the
// build's modules, run as the cloning program) and super-clone files written
// and listed by short-lived engines over the clones folder of a shared data
// folder of the tests' own.

#include "clonefiles_fixture.h"
#include "enginefakes.h"

#include "clones/clonefileaccess.h"
#include "clones/cloneloading.h"
#include "clones/clonepackage.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "circuits/framework/showalert.h"
#include "presets/sharedfolder.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/unwritablefolder.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"
#include "tonegraft/engine/clonefiles/clonesave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace kvtTG;

namespace cloneloading_tests
{
namespace
{
// One shared folder for the process: the module library is read from the
// first folder set. Each test empties its clones folder.
juce::File loadingSharedFolder()
{
    // Function-local statics are built at the first call and kept until the process ends, in this
    // order, since the shared folder is made inside the scratch folder. Later calls return the
    // same path, so each test sees the same shared folder.
    static qvtest::scratchFolder folder ("qvtgload");
    static const juce::File shared = qvtest::makeSharedFolder (folder.getFile().getChildFile ("shared"));
    return shared;
}

// Counts how often the capture unit factory set in SetUp is called. A test that needs a count for
// one step alone puts it back to 0 just before that step.
std::atomic<int> unitsMade { 0 };
} // namespace

// Gives each test an empty clones folder, a folder beside it for clones that must be refused, fake
// capture units, and silent warning boxes and alerts. The factory, the two handlers and
// productPrefix outlive a test, so whatever SetUp or a test changes there has to be put back in
// TearDown.
class CloneFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shared.set (loadingSharedFolder());
        // Asked for after the shared folder is set, because the call takes no argument and the
        // path has to follow that folder.
        clones = clonesFolder();
        // Free names and exact file names are checked by the tests, so leftovers would change
        // results: the test that takes every suffix leaves 999 files named "Full". The outside
        // folder is not emptied, and a clone written there stays for the next test.
        clones.deleteRecursively();
        clones.createDirectory();
        outside = loadingSharedFolder().getChildFile ("outside");
        outside.createDirectory();
        unitsMade = 0;
        // The count goes up before the unit is made, so it records each request, whatever becomes
        // of the unit.
        setCloneFileCaptureUnits ([] {
            ++unitsMade;
            return std::make_unique<tgfakes::FakeCaptureUnit>();
        });
        savedPrefix = productPrefix;
        // Both setters hand back the handler they replace, which is kept for TearDown. The empty
        // ones let failures that warn the user run without a box waiting for an answer.
        previousBoxes = qv::setWarningBoxHandler ([] (const juce::String&, const juce::String&, const juce::String&) {});
        previousAlerts = qv::setAlertSink ([] (const juce::String&) {});
    }
    void TearDown() override
    {
        // The engine goes first, while the handlers and the prefix it ran with are still in place.
        engine.reset();
        // Also drops a factory that a test has set in place of the counting one.
        setCloneFileCaptureUnits (nullptr);
        qv::setWarningBoxHandler (previousBoxes);
        qv::setAlertSink (previousAlerts);
        productPrefix = savedPrefix;
    }

    // A clone file with its meta data: device 0 stack, 1 preamplifier, 2 pedal.
    juce::File makeClone (const juce::File& where, const juce::String& name, int device, float seed = 1.0f)
    {
        // The seed sets the fitted parameters apart, so clones made with different seeds differ in
        // their data and not just in their names.
        auto model = clonefilestest::fittedModel (seed);
        const auto result = saveCloneFile (*model, true, where.getChildFile (name + ".tg").getFullPathName().toStdString());
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand
        // in a method that returns a file.
        EXPECT_TRUE (result.ok) << result.error;
        ClonePackageUpdate update;
        // The path comes from the save's result, so the meta data goes to the file that was really
        // written.
        update.clonePath = juce::String (result.path);
        // The amp text is derived from the name, so a listing can be checked against it: "crunch"
        // gets "crunch amp".
        update.meta = { { "name", name }, { "device", juce::String (device) }, { "amp", name + " amp" } };
        EXPECT_TRUE (updateClonePackage (update, false));
        return juce::File (juce::String (result.path));
    }

    // Replaces any earlier engine, so a reference from a former call is dead after the next one.
    // The prefix is set before the constructor runs, as the engine has to start as the cloning
    // program.
    jcEngine& makeEngine()
    {
        productPrefix = "TG";
        engine = std::make_unique<jcEngine> (&host);
        engine->setSampleRate (48000.0f);
        return *engine;
    }

    // Lists the modules of one sub-chain of chain A in order, without dashes and in lower case, so
    // that a whole sub-chain can be compared in one check. It needs makeEngine() to have been
    // called.
    juce::StringArray uuids (int subChain)
    {
        juce::StringArray found;
        for (int i = 0; i < engine->getNumModules (qv::kChainA, subChain); ++i)
            found.add (engine->getModule (qv::kChainA, subChain, i)->getUuid().removeCharacters ("-").toLowerCase());
        return found;
    }

    // Only the dashes are removed here, while uuids() also lowers the case: the two match as long
    // as the constant is written in lower case.
    static juce::String playerUuid() { return juce::String (jcEngine::clonePlayerUuid).removeCharacters ("-"); }

    juce::File clones, outside;
    // Declared before the engine, which holds a pointer to it. Members are destroyed in reverse
    // order, so the host outlives the engine.
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;

private:
    qvtest::scopedSharedFolder shared;
    juce::String savedPrefix;
    qv::WarningBoxHandler previousBoxes;
    qv::AlertSink previousAlerts;
};

TEST_F (CloneFilesTest, MembersResolveOnlyToClonesInsideTheClonesFolder)
{
    const auto inside = makeClone (clones, "amp", 0);
    clones.getChildFile ("sub").createDirectory();
    makeClone (clones.getChildFile ("sub"), "deep", 0);
    const auto stray = makeClone (outside, "stray", 0);
    // The file called on is the target and the argument is the link: link.tg lies in the clones
    // folder but leads out of it, while sub/alias.tg below leads back to amp.tg.
    stray.createSymbolicLink (clones.getChildFile ("link.tg"), true);
    inside.createSymbolicLink (clones.getChildFile ("sub/alias.tg"), true);
    // A folder with a clone's ending: the name exists, yet there is no file to load.
    clones.getChildFile ("folder.tg").createDirectory();

    struct Case
    {
        juce::String name;
        bool accepted;
        const char* why;
    };
    // Refused names are matched on part of the message, so a name refused for the wrong reason
    // fails too.
    const Case cases[] = {
        { "amp.tg", true, "" },
        { "clones/amp.tg", true, "" },  // relative to the shared data folder
        { "sub/deep.tg", true, "" },
        { "sub/alias.tg", true, "" },   // a link that stays inside
        { inside.getFullPathName(), true, "" },
        { "../outside/stray.tg", false, "not in the clones folder" },
        { "sub/../../outside/stray.tg", false, "not in the clones folder" },
        { "outside/stray.tg", false, "not in the clones folder" },  // found below the shared folder
        { stray.getFullPathName(), false, "not in the clones folder" },
        { "link.tg", false, "not in the clones folder" },
        { "missing.tg", false, "does not exist" },
        { "folder.tg", false, "does not exist" },
        { "", false, "no usable name" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        // An empty File is the refusal, and the reason comes back in the second argument.
        const auto file = resolveSuperCloneMember (c.name, error);
        EXPECT_EQ (file != juce::File(), c.accepted);
        // isAChildOf compares path text. The parent is therefore made canonical, as the temporary
        // folder may itself be reached through a link, and the plain path would then not match a
        // resolved file.
        if (c.accepted)
            EXPECT_TRUE (file.isAChildOf (juce::File (juce::String (std::filesystem::canonical (clones.getFullPathName().toStdString()).string()))));
        else
            EXPECT_TRUE (error.contains (c.why)) << error;
    }
}

TEST_F (CloneFilesTest, ASuperCloneIsWrittenUnderAFreeNameAndListsItsMembers)
{
    makeClone (clones, "crunch", 0, 1.0f);
    makeClone (clones, "lead", 0, 2.0f);
    cloneCacheContents record;
    // The slash cannot stand in a file name: the file becomes A_B.sc, while the record inside
    // keeps "A/B".
    record.cName = "A/B";
    record.iDeviceType = -1;
    record.cAmp = "British";
    record.cCab = "4x12";
    record.cSkin = "skins/amp.png";
    record.iCabOptions = 3;

    const auto first = writeSuperClone ({ "crunch.tg", "lead.tg" }, record, false, true);
    ASSERT_TRUE (first.ok) << first.error;
    EXPECT_EQ (first.file, clones.getChildFile ("A_B.sc"));
    // The same name again with the members swapped: it takes the next free name, and the swapped
    // order tells the two files apart below.
    const auto second = writeSuperClone ({ "lead.tg", "crunch.tg" }, record, false, false);
    ASSERT_TRUE (second.ok) << second.error;
    EXPECT_EQ (second.file, clones.getChildFile ("A_B (2).sc"));
    EXPECT_TRUE (isValidCloneFile (second.file));
    // The volume option travels into the morph the file keeps.
    for (const auto& [file, curve] : { std::pair { first.file, 2u }, std::pair { second.file, 0u } })
    {
        // The first file was written with the last argument true and carries curve 2, the second
        // with false and carries 0.
        WHModelA<float> back;
        back.prepare (48000.0f, true);
        ASSERT_TRUE (loadCloneModelFile (back, file.getFullPathName().toStdString()));
        EXPECT_TRUE (back.isMorphing());
        EXPECT_EQ (back.morphEntries.size(), 2u);
        EXPECT_EQ (static_cast<uint32_t> (back.params.levelCurve), curve) << file.getFileName();
    }

    cloneCacheContents info;
    // Only the path is filled in, so the values checked below come from the file.
    info.cCompositedPath = "A_B.sc";
    ASSERT_TRUE (CloneLibrary::readCloneInfo (info));
    EXPECT_EQ (info.cName, "A/B");
    EXPECT_EQ (info.iDeviceType, 0);  // none given: a stack
    EXPECT_EQ (info.cAmp, "British");
    EXPECT_EQ (info.cCab, "4x12");
    EXPECT_EQ (info.cType, "Super clone");
    EXPECT_EQ (info.iCabOptions, 3);
    EXPECT_TRUE (info.bIsSuperClone);

    // One file lists its members alphabetically and the other does not, so a listing that sorted
    // them would fail.
    for (const auto& [file, order] : { std::pair { "A_B.sc", std::vector<juce::String> { "crunch", "lead" } },
                                       std::pair { "A_B (2).sc", std::vector<juce::String> { "lead", "crunch" } } })
    {
        SCOPED_TRACE (file);
        cloneCacheContents sc;
        sc.cCompositedPath = file;
        sc.bIsSuperClone = true;
        const auto members = listSuperCloneMembers (sc);
        // Asserted, because the loop indexes both members.
        ASSERT_EQ (members.size(), 2u);
        for (size_t i = 0; i < 2; ++i)
        {
            EXPECT_EQ (members[i].cName, order[i]);
            EXPECT_EQ (members[i].cAmp, order[i] + " amp");
            EXPECT_EQ (members[i].iDeviceType, 0);
        }
    }

    // A plain clone has no members, and no engine is made to find that out.
    unitsMade = 0;
    cloneCacheContents plain;
    plain.cCompositedPath = "crunch.tg";
    EXPECT_TRUE (listSuperCloneMembers (plain).empty());
    EXPECT_EQ (unitsMade.load(), 0);
}

TEST_F (CloneFilesTest, ASuperCloneThatCannotBeWrittenIsRefusedAndOverwritesNothing)
{
    makeClone (clones, "crunch", 0, 1.0f);
    makeClone (clones, "lead", 0, 2.0f);
    const auto stray = makeClone (outside, "stray", 0, 3.0f);
    cloneCacheContents record;
    record.cName = "Full";

    // A member from outside: nothing is written.
    auto refused = writeSuperClone ({ "crunch.tg", stray.getFullPathName() }, record, false, false);
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.error.contains ("not in the clones folder")) << refused.error;
    EXPECT_FALSE (clones.getChildFile ("Full.sc").exists());

    // Every suffix taken: refused, and no clone of that name changes.
    clones.getChildFile ("Full.sc").replaceWithText ("first");
    // Numbering starts at 2, as the plain name counts as the first: 998 numbered files and Full.sc
    // make 999 taken names.
    for (int n = 2; n <= 999; ++n)
        clones.getChildFile ("Full (" + juce::String (n) + ").sc").replaceWithText ("taken");
    refused = writeSuperClone ({ "crunch.tg", "lead.tg" }, record, false, false);
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.error.contains ("too many")) << refused.error;
    EXPECT_FALSE (buildSuperClone ({ "crunch.tg", "lead.tg" }, record, false));
    EXPECT_EQ (clones.getChildFile ("Full.sc").loadFileAsString(), "first");
    EXPECT_EQ (clones.getChildFile ("Full (999).sc").loadFileAsString(), "taken");

    // Without capture units no super clone is pretended.
    setCloneFileCaptureUnits ([] { return std::unique_ptr<ITGCaptureUnit>(); });
    record.cName = "Nothing";
    // Both members are valid and the name is free, which leaves the factory that returns null as
    // the cause of the refusal.
    refused = writeSuperClone ({ "crunch.tg", "lead.tg" }, record, false, false);
    EXPECT_FALSE (refused.ok);
    EXPECT_FALSE (clones.getChildFile ("Nothing.sc").exists());
}

// A failed write (a read-only clones folder) is reported, and the super
// clone kept by path is whole afterwards.
TEST_F (CloneFilesTest, AFailedWriteOfASuperCloneIsReportedAndKeepsTheOldFile)
{
    makeClone (clones, "crunch", 0, 1.0f);
    makeClone (clones, "lead", 0, 2.0f);
    cloneCacheContents record;
    record.cName = "Kept";
    // With the third argument true the super clone is written to this path again, rather than
    // under a new free name.
    record.cCompositedPath = "Kept.sc";
    ASSERT_TRUE (buildSuperClone ({ "crunch.tg", "lead.tg" }, record, true));
    juce::MemoryBlock before;
    ASSERT_TRUE (clones.getChildFile ("Kept.sc").loadFileAsData (before));

    // Made only after the clones and the first super clone, which need a writable folder.
    qvtest::UnwritableFolder guard (clones);
    REQUIRE_UNWRITABLE (guard);
    // The members are swapped, so a write that did get through would change the bytes compared at
    // the end.
    const auto failed = writeSuperClone ({ "lead.tg", "crunch.tg" }, record, true, false);
    EXPECT_FALSE (failed.ok);
    EXPECT_TRUE (failed.error.contains ("could not be saved")) << failed.error;
    EXPECT_FALSE (buildSuperClone ({ "lead.tg", "crunch.tg" }, record, true));
    juce::MemoryBlock after;
    ASSERT_TRUE (clones.getChildFile ("Kept.sc").loadFileAsData (after));
    EXPECT_EQ (after, before);
}

TEST_F (CloneFilesTest, LoadingMovesThePlayerToTheClonesSubChainAndPreviewsLeaveTheChains)
{
    makeClone (clones, "pre", 1);
    makeClone (clones, "fuzz", 2);
    makeClone (clones, "stack", 0);
    auto& e = makeEngine();
    ASSERT_NE (e.getClonePlayerModule (qv::kAmps), nullptr);  // the program starts so

    // A preamplifier clone into the amplifier sub-chain's player: the chain
    // stays, the cabinet after it becomes type 2.
    auto* player = e.getClonePlayerModule (qv::kAmps);
    ASSERT_TRUE (loadCloneIntoPlayer ("pre.tg", e));
    EXPECT_EQ (e.getClonePlayerModule (qv::kAmps), player);
    // Asserted before module 1, the cabinet, is read.
    ASSERT_EQ (e.getNumModules (qv::kChainA, qv::kAmps), 2);
    EXPECT_EQ (qv::cabinetTypeOfUuid (e.getModule (qv::kChainA, qv::kAmps, 1)->getUuid()), 2);
    EXPECT_EQ (getPlayerCloneFile (e), "pre.tg");

    // A pedal clone: both chains cleared, one player in the stomps.
    ASSERT_TRUE (loadCloneIntoPlayer ("fuzz.tg", e));
    EXPECT_EQ (uuids (qv::kStomps), juce::StringArray { playerUuid() });
    EXPECT_TRUE (uuids (qv::kAmps).isEmpty());
    EXPECT_EQ (getPlayerCloneFile (e), "fuzz.tg");

    // A preview sounds in the player that is there and moves nothing; a
    // clone without a readable record changes nothing.
    EXPECT_TRUE (previewCloneInPlayer ("stack.tg", e));
    EXPECT_EQ (getPlayerCloneFile (e), "stack.tg");
    EXPECT_EQ (uuids (qv::kStomps), juce::StringArray { playerUuid() });
    EXPECT_TRUE (uuids (qv::kAmps).isEmpty());
    for (const auto* bad : { "missing.tg", "../outside/x.tg", "" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (loadCloneIntoPlayer (bad, e));
        EXPECT_FALSE (previewCloneInPlayer (bad, e));
        EXPECT_EQ (uuids (qv::kStomps), juce::StringArray { playerUuid() });
    }

    // A stack clone: back to the amplifier sub-chain, into a type-1 cabinet.
    ASSERT_TRUE (loadCloneIntoPlayer ("stack.tg", e));
    EXPECT_TRUE (uuids (qv::kStomps).isEmpty());
    ASSERT_EQ (e.getNumModules (qv::kChainA, qv::kAmps), 2);
    EXPECT_EQ (qv::cabinetTypeOfUuid (e.getModule (qv::kChainA, qv::kAmps, 1)->getUuid()), 1);
    EXPECT_EQ (getPlayerCloneFile (e), "stack.tg");

    // With players in both places the stomps' one answers.
    ASSERT_NE (e.insertModule (jcEngine::clonePlayerUuid, qv::kChainA, qv::kStomps, {}, {}, {}, 0, false, false), nullptr);
    e.getClonePlayerModule (qv::kStomps)->say ("cCloneFile", "fuzz.tg", false);
    EXPECT_EQ (getPlayerCloneFile (e), "fuzz.tg");
    e.clearModules();
    // Without a player there is no file to name, and a preview fails rather than inserting one.
    EXPECT_EQ (getPlayerCloneFile (e), "");
    EXPECT_FALSE (previewCloneInPlayer ("stack.tg", e));
}
} // namespace cloneloading_tests
