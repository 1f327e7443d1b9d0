#include "clones/cloneloading.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/engine/clonefiles_fixture.h"
#include "tonegraft/engine/clonefiles/clonesave.h"
#include "tonegraft/engine/clonefiles/morphclonemanager.h"

#include <gtest/gtest.h>

namespace clonefiles_morph_test
{
using namespace clonefilestest;
using kvtTG::MorphCloneManager;
using kvtTG::MorphEntry;

MorphEntry<float> entryFor (const std::string& path, const std::string& name = {})
{
    MorphEntry<float> e;
    e.filePath = path;
    e.name = name;
    return e;
}

TEST (MorphCloneManager, EntriesTakeTheirNamesAndPlaces)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* expected;
    };
    // Each row is added to the same manager, so "clone_" counts the rows above it.
    const Case cases[] = {
        { "/clones/Crunch.tg", "", "Crunch" },
        { "C:\\clones\\Lead.sc", "", "Lead" },
        { "C:Clean.tg", "", "Clean" },
        { "/clones/abc", "", "clone_3" },
        { "/clones/x.t", "", "clone_4" },
        { "/clones/", "", "clone_5" },
        { "/clones/Plexi.tg", "My Plexi", "My Plexi" },
        { "/clones/Gr\xc3\xbcn.tg", "", "Gr\xc3\xbcn" },
        { "/clones/abc\xc3\xbc", "", "a" },
        { "/clones/10.tg", "", "10" },
    };
    MorphCloneManager<float> manager;
    for (const auto& c : cases)
    {
        auto entry = entryFor (c.path, c.name);
        entry.tag = 77;
        const auto held = manager.size();
        EXPECT_EQ (manager.addClone (entry), static_cast<int32_t> (held)) << c.path;
        EXPECT_EQ (manager.clones().back().name, c.expected) << c.path;
        EXPECT_EQ (manager.clones().back().tag, static_cast<int32_t> (held)) << c.path;
    }
    ASSERT_EQ (manager.size(), 10u);
    EXPECT_EQ (manager.addClone (entryFor ("/clones/Eleventh.tg")), -1);
    EXPECT_EQ (manager.size(), 10u);
    manager.clear();
    EXPECT_EQ (manager.size(), 0u);
    EXPECT_EQ (manager.addClone (entryFor ("")), -1);
    EXPECT_EQ (manager.size(), 0u);
}

TEST (MorphCloneManager, MovingAnEntryShiftsTheOthersAndRenumbers)
{
    const auto namesOf = [] (const MorphCloneManager<float>& m) {
        std::string s;
        for (const auto& e : m.clones())
            s += e.name;
        return s;
    };
    MorphCloneManager<float> m;
    for (char c = 'A'; c <= 'J'; ++c)
        m.addClone (entryFor ("/c/" + std::string (1, c) + ".tg"));
    ASSERT_EQ (namesOf (m), "ABCDEFGHIJ");
    EXPECT_TRUE (m.moveClone (0, 9));
    EXPECT_EQ (namesOf (m), "BCDEFGHIJA");
    for (size_t i = 0; i < m.size(); ++i)
        EXPECT_EQ (m.clones()[i].tag, static_cast<int32_t> (i));
    EXPECT_TRUE (m.moveClone (7, 2));
    EXPECT_EQ (namesOf (m), "BCIDEFGHJA");
    EXPECT_TRUE (m.moveClone (4, 4));
    EXPECT_EQ (namesOf (m), "BCIDEFGHJA");
    EXPECT_FALSE (m.moveClone (0, 10));
    EXPECT_FALSE (m.moveClone (-1, 3));

    MorphCloneManager<float> three;
    for (const char* p : { "/c/A.tg", "/c/B.tg", "/c/C.tg" })
        three.addClone (entryFor (p));
    // Below ten but past the list: nothing there to move.
    EXPECT_FALSE (three.moveClone (1, 5));
    EXPECT_FALSE (three.moveClone (5, 1));
    EXPECT_EQ (namesOf (three), "ABC");
}

TEST (MorphCloneManager, ListsSplitAtEveryComma)
{
    using V = std::vector<std::string>;
    EXPECT_EQ (kvtTG::splitCloneList (""), V ({ "" }));
    EXPECT_EQ (kvtTG::splitCloneList ("a"), V ({ "a" }));
    EXPECT_EQ (kvtTG::splitCloneList ("a,b"), V ({ "a", "b" }));
    EXPECT_EQ (kvtTG::splitCloneList ("a,,b,"), V ({ "a", "", "b", "" }));
}

// Levels that depend on the switches and the morph position in a way worked
// by hand: 0.05, 0.2 and 0.5 for the three paths, rising to twice that at
// position 1.
class ScriptedLevels : public kvtTG::IMorphLevelSource
{
public:
    explicit ScriptedLevels (Model& m) : model (m) {}

    void reconfigureModel() override { ++reconfigures; }
    bool measureLevel (float& level, float& second) override
    {
        const auto& p = model.params;
        EXPECT_FALSE (p.useGainTables) << "the tables being built must not shape what is measured";
        const float base = ! p.cabFlag && p.keepCabInPostFIR ? 0.05f : (p.cabFlag && p.keepCabInPostFIR ? 0.2f : 0.5f);
        level = base * (1.0f + p.morph);
        if (silentAt >= 0 && static_cast<int> (p.morph * 100.0f + 0.5f) == silentAt)
            level = 0.0f;
        second = 7.0f;
        ++measures;
        return true;
    }

    Model& model;
    int reconfigures = 0;
    int measures = 0;
    int silentAt = -1;
};

TEST (MorphLevelTables, EachTableHoldsTheGainThatLevelsItsPath)
{
    auto model = fittedModel();
    auto& p = model->params;
    p.cabFlag = true;
    p.keepCabInPostFIR = false;
    p.morph = 0.3f;
    ScriptedLevels levels (*model);
    EXPECT_TRUE (kvtTG::buildMorphLevelTables (*model, levels));
    EXPECT_EQ (levels.measures, 3 * 101);
    EXPECT_EQ (levels.reconfigures, 3 * 101 + 1);

    ASSERT_EQ (p.postGainTable.size(), 101u);
    ASSERT_EQ (p.postGainCabTable.size(), 101u);
    ASSERT_EQ (p.postMinusCabGainTable.size(), 101u);
    // Worked by hand: 0.1 / 0.05, 0.1 / 0.1; 0.1 / 0.2, 0.1 / 0.4; 0.1 / 0.5, 0.1 / 0.75, 0.1 / 1.
    EXPECT_FLOAT_EQ (p.postGainTable[0], 2.0f);
    EXPECT_FLOAT_EQ (p.postGainTable[100], 1.0f);
    EXPECT_FLOAT_EQ (p.postGainCabTable[0], 0.5f);
    EXPECT_FLOAT_EQ (p.postGainCabTable[100], 0.25f);
    EXPECT_FLOAT_EQ (p.postMinusCabGainTable[0], 0.2f);
    EXPECT_FLOAT_EQ (p.postMinusCabGainTable[50], 0.1f / 0.75f);
    EXPECT_FLOAT_EQ (p.postMinusCabGainTable[100], 0.1f);
    for (int i = 0; i <= 100; ++i)
    {
        const float rise = 1.0f + static_cast<float> (i) * 0.01f;
        EXPECT_FLOAT_EQ (p.postGainTable[static_cast<size_t> (i)], 0.1f / (0.05f * rise)) << i;
        EXPECT_FLOAT_EQ (p.postGainCabTable[static_cast<size_t> (i)], 0.1f / (0.2f * rise)) << i;
        EXPECT_FLOAT_EQ (p.postMinusCabGainTable[static_cast<size_t> (i)], 0.1f / (0.5f * rise)) << i;
    }
    EXPECT_TRUE (p.cabFlag);
    EXPECT_FALSE (p.keepCabInPostFIR);
    EXPECT_EQ (p.morph, 0.3f);
    EXPECT_TRUE (p.useGainTables);

    // A position that gives no level gets unity rather than an infinite gain.
    levels.silentAt = 40;
    EXPECT_FALSE (kvtTG::buildMorphLevelTables (*model, levels));
    EXPECT_EQ (p.postGainTable[40], 1.0f);
    EXPECT_FLOAT_EQ (p.postGainTable[41], 0.1f / (0.05f * 1.41f));
}

// Three fitted clones on disk, for the build command.
struct ThreeClones
{
    ThreeClones()
    {
        const char* names[3] = { "Crunch", "Lead", "Clean" };
        for (int i = 0; i < 3; ++i)
        {
            auto m = fittedModel (seeds[i]);
            const auto path = temp.file (juce::String (names[i]) + ".tg").getFullPathName().toStdString();
            EXPECT_TRUE (kvtTG::saveCloneFile (*m, true, path).ok);
            paths.push_back (path);
        }
    }
    std::string list() const { return paths[0] + "," + paths[1] + "," + paths[2]; }

    qvtest::TempFolder temp;
    const float seeds[3] = { 1.0f, 2.0f, 3.0f };
    std::vector<std::string> paths;
};

std::unique_ptr<Model> preparedModel()
{
    auto m = std::make_unique<Model>();
    m->prepare (48000.0f, true);
    return m;
}

// A super clone of three clones keeps them in order, each with its own
// parameters, in a ".sc" file that reads back the same.
TEST (SuperClone, ThreeClonesBecomeAMorphThatSavesAndReadsBack)
{
    ThreeClones files;
    auto model = preparedModel();
    MorphCloneManager<float> manager;
    ScriptedLevels levels (*model);
    ::testing::internal::CaptureStdout();
    const auto built = kvtTG::buildMorphFromList (*model, manager, files.list(), 5, levels);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (built.morphing) << built.error;
    EXPECT_TRUE (built.levelsMeasured);
    EXPECT_TRUE (model->ready);
    EXPECT_TRUE (model->isMorphing());
    EXPECT_EQ (manager.size(), 3u);
    EXPECT_EQ (kvtTG::morphMemberList (*model), "Crunch,Lead,Clean");
    EXPECT_EQ (model->params.levelCurve, 5);
    EXPECT_TRUE (model->params.useGainTables);
    EXPECT_EQ (levels.measures, 3 * 101);
    EXPECT_FLOAT_EQ (model->params.postGainCabTable[100], 0.25f);

    const auto saved = kvtTG::saveCloneFile (*model, true, files.temp.file ("Trio.tg").getFullPathName().toStdString());
    ASSERT_TRUE (saved.ok) << saved.error;
    EXPECT_EQ (saved.path, files.temp.file ("Trio.sc").getFullPathName().toStdString());

    auto back = preparedModel();
    ASSERT_TRUE (kvtTG::loadCloneModelFile (*back, saved.path));
    EXPECT_TRUE (back->isMorphing());
    ASSERT_EQ (back->morphEntries.size(), 3u);
    const char* names[3] = { "Crunch", "Lead", "Clean" };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& e = back->morphEntries[i];
        EXPECT_EQ (e.name, names[i]);
        EXPECT_EQ (e.filePath, files.paths[i]);
        EXPECT_EQ (e.tag, static_cast<int32_t> (i));
        EXPECT_EQ (e.params.preDistTaps, taps (64, 0.9f * files.seeds[i])) << names[i];
        EXPECT_EQ (e.params.distortionSettings.shapeA, 1.5f * files.seeds[i]) << names[i];
        expectSameMorphingPart (e.params, model->morphEntries[i].params);
    }
    EXPECT_EQ (back->params.postGainTable, model->params.postGainTable);
    EXPECT_EQ (back->params.levelCurve, 5);

    // Reordering by name: a name no entry has changes nothing; a full list
    // reorders, renumbers and measures the tables again.
    bool reordered = true;
    kvtTG::reorderMorph (*model, "Clean,Nobody", 2, levels, &reordered);
    EXPECT_FALSE (reordered);
    EXPECT_EQ (kvtTG::morphMemberList (*model), "Crunch,Lead,Clean");
    EXPECT_FALSE (kvtTG::reorderMorphClones (*model, { "Lead" })) << "a morph of one clone cannot play";
    EXPECT_FALSE (kvtTG::reorderMorphClones (*model, { "crunch", "Lead" })) << "names compare exactly";
    levels.measures = 0;
    const auto again = kvtTG::reorderMorph (*model, "Clean,Crunch,Lead", 2, levels, &reordered);
    EXPECT_TRUE (reordered);
    EXPECT_TRUE (again.morphing) << again.error;
    EXPECT_EQ (kvtTG::morphMemberList (*model), "Clean,Crunch,Lead");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (model->morphEntries[i].tag, static_cast<int32_t> (i));
    EXPECT_EQ (model->morphEntries[0].params.distortionSettings.shapeA, 1.5f * 3.0f);
    EXPECT_EQ (levels.measures, 3 * 101);
    EXPECT_EQ (model->params.levelCurve, 2);
    // Dropping entries not named.
    EXPECT_TRUE (kvtTG::reorderMorphClones (*model, { "Lead", "Clean" }));
    EXPECT_EQ (kvtTG::morphMemberList (*model), "Lead,Clean");
}

TEST (SuperClone, FewerThanTwoClonesMakeNoMorph)
{
    ThreeClones files;
    auto model = fittedModel();
    MorphCloneManager<float> manager;
    ScriptedLevels levels (*model);
    model->params.useGainTables = false;

    const auto single = kvtTG::buildMorphFromList (*model, manager, files.paths[0], 3, levels);
    EXPECT_FALSE (single.morphing);
    EXPECT_FALSE (model->isMorphing());
    EXPECT_TRUE (model->morphEntries.empty());
    EXPECT_EQ (levels.measures, 0) << "no level tables for a single clone";
    EXPECT_TRUE (model->params.useGainTables);
    EXPECT_EQ (model->params.levelCurve, 3);
    EXPECT_EQ (kvtTG::morphMemberList (*model), "");
    // A single clone saves as a plain clone.
    const auto saved = kvtTG::saveCloneFile (*model, true, files.temp.file ("One.sc").getFullPathName().toStdString());
    EXPECT_EQ (saved.path, files.temp.file ("One.tg").getFullPathName().toStdString());

    EXPECT_FALSE (kvtTG::buildMorphFromList (*model, manager, "", 0, levels).morphing);
    EXPECT_EQ (manager.size(), 0u);
    EXPECT_FALSE (kvtTG::buildMorphFromList (*model, manager, files.paths[0] + ",", 0, levels).morphing);
    EXPECT_EQ (manager.size(), 1u);
}

// Eleven paths: ten entries, the eleventh refused. Clones that cannot be
// loaded leave no half-built morph that could be saved.
TEST (SuperClone, ElevenPathsGiveTenEntriesAndMissingClonesNoMorph)
{
    auto model = fittedModel();
    MorphCloneManager<float> manager;
    ScriptedLevels levels (*model);
    std::string list;
    for (int i = 0; i < 11; ++i)
        list += (i ? "," : "") + std::string ("/missing/clone") + std::to_string (i) + ".tg";
    const auto built = kvtTG::buildMorphFromList (*model, manager, list, 1, levels);
    EXPECT_EQ (manager.size(), 10u);
    EXPECT_EQ (manager.clones().back().filePath, "/missing/clone9.tg");
    EXPECT_FALSE (built.morphing);
    EXPECT_TRUE (built.error.isNotEmpty());
    EXPECT_FALSE (model->ready);
    EXPECT_FALSE (model->isMorphing());
    EXPECT_TRUE (model->morphEntries.empty());
    EXPECT_EQ (levels.measures, 0);
    qvtest::TempFolder temp;
    EXPECT_FALSE (kvtTG::saveCloneFile (*model, model->ready, temp.file ("x.sc").getFullPathName().toStdString()).ok);
}
} // namespace clonefiles_morph_test
