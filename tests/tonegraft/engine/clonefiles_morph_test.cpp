#include "clones/cloneloading.h"
#include "clones/fourieranalyser.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/engine/clonefiles_fixture.h"
#include "enginefakes.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"
#include "tonegraft/engine/clonefiles/clonesave.h"
#include "tonegraft/engine/clonefiles/morphclonemanager.h"
#include "clones/probesignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
        if (model.isMorphing())
        {
            EXPECT_FALSE (p.useGainTables) << "the tables being built must not shape what is measured";
        }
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

// With the clones' own levels known, each clone's position plays at its own
// level, and between two clones the level runs in a straight line in
// decibels, the whole morph with the first clone's polarity (a gain that
// turned over between two clones would pass through silence).
TEST (MorphLevelTables, EachClonesPositionKeepsItsOwnLevel)
{
    auto model = fittedModel();
    auto& p = model->params;
    // Three clones at 0, 0.5 and 1; their own levels on the first path.
    const float own[3] = { 0.1f, -0.4f, 0.2f };
    for (const float level : own)
    {
        MorphEntry<float> e;
        e.ownLevelsKnown = true;
        e.ownLevels[0] = level;
        e.ownLevels[1] = e.ownLevels[2] = 1.0f;
        model->morphEntries.push_back (e);
    }
    ScriptedLevels levels (*model);
    EXPECT_TRUE (kvtTG::buildMorphLevelTables (*model, levels));
    EXPECT_EQ (levels.measures, 3 * 101) << "the clones' own levels are the build's, measured before";

    struct Case
    {
        int position;
        float target; // the level the position plays at
    };
    // The first path measures 0.05 x (1 + position) with unit gains.
    const Case cases[] = {
        { 0, 0.1f }, { 50, 0.4f }, { 100, 0.2f },
        { 25, 0.2f }, { 26, 0.1f * std::pow (4.0f, 0.52f) }, // halfway from 0.1 to 0.4 in decibels, and past it
        { 10, 0.1f * std::pow (4.0f, 0.2f) }, // a fifth of the way
        { 75, 0.2f * std::sqrt (2.0f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (p.postGainTable[static_cast<size_t> (c.position)] * 0.05f * (1.0f + 0.01f * static_cast<float> (c.position)),
                     c.target, 1e-5f)
            << c.position;

    // A clone that could not be measured alone leaves its neighbourhood
    // without a level: the tables are not measured.
    model->morphEntries[2].ownLevels[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE (kvtTG::buildMorphLevelTables (*model, levels));
}

// Three fitted clones on disk, for the build command.
struct ThreeClones
{
    ThreeClones()
    {
        // File names keep commas, and so do the names the clones take from them.
        const char* names[3] = { "Crunch", "Lead, bright", "Clean" };
        for (int i = 0; i < 3; ++i)
        {
            auto m = fittedModel (seeds[i]);
            const auto path = temp.file (juce::String (names[i]) + ".tg").getFullPathName().toStdString();
            EXPECT_TRUE (kvtTG::saveCloneFile (*m, true, path).ok);
            paths.push_back (path);
        }
    }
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
    const auto built = kvtTG::buildMorphFromList (*model, manager, files.paths, 5, levels);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (built.morphing) << built.error;
    EXPECT_TRUE (built.levelsMeasured);
    EXPECT_TRUE (model->ready);
    EXPECT_TRUE (model->isMorphing());
    EXPECT_EQ (manager.size(), 3u);
    using Names = std::vector<std::string>;
    EXPECT_EQ (kvtTG::morphMemberNames (*model), Names ({ "Crunch", "Lead, bright", "Clean" }));
    EXPECT_EQ (model->params.levelCurve, 5);
    EXPECT_TRUE (model->params.useGainTables);
    // Each clone alone on the three paths, then the 101 positions of each.
    EXPECT_EQ (levels.measures, 3 * 3 + 3 * 101);
    // Clean, the last clone, plays the cabinet path at 0.2 alone (its own
    // morph position, 0); its place in the morph measures 0.4.
    EXPECT_FLOAT_EQ (std::abs (model->params.postGainCabTable[100]), 0.5f);

    const auto saved = kvtTG::saveCloneFile (*model, true, files.temp.file ("Trio.tg").getFullPathName().toStdString());
    ASSERT_TRUE (saved.ok) << saved.error;
    EXPECT_EQ (saved.path, files.temp.file ("Trio.sc").getFullPathName().toStdString());

    auto back = preparedModel();
    ASSERT_TRUE (kvtTG::loadCloneModelFile (*back, saved.path));
    EXPECT_TRUE (back->isMorphing());
    ASSERT_EQ (back->morphEntries.size(), 3u);
    const char* names[3] = { "Crunch", "Lead, bright", "Clean" };
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& e = back->morphEntries[i];
        EXPECT_EQ (e.name, names[i]);
        // Named by its file alone: the maker's folders stay on the maker's machine.
        EXPECT_EQ (e.filePath, juce::File (files.paths[i]).getFileName().toStdString());
        EXPECT_EQ (e.tag, static_cast<int32_t> (i));
        EXPECT_EQ (e.params.preDistTaps, taps (64, 0.9f * files.seeds[i])) << names[i];
        EXPECT_EQ (e.params.distortionSettings.shapeA, 1.5f * files.seeds[i]) << names[i];
        // The file keeps the clone's tone-stack range in its entry's first
        // levelsB, which the entry holds apart.
        EXPECT_EQ (e.toneRange, model->morphEntries[i].toneRange) << names[i];
        EXPECT_NE (e.toneRange, kvtTG::toneRangeUnknown) << names[i];
        EXPECT_EQ (e.params.levelsB[0], static_cast<float> (e.toneRange)) << names[i];
        auto expected = model->morphEntries[i].params;
        expected.levelsB[0] = e.params.levelsB[0];
        expectSameMorphingPart (e.params, expected);
    }
    EXPECT_EQ (back->params.postGainTable, model->params.postGainTable);
    EXPECT_EQ (back->params.levelCurve, 5);

    // Reordering by name: a name no entry has changes nothing; a full list
    // reorders, renumbers and measures the tables again.
    bool reordered = true;
    kvtTG::reorderMorph (*model, { "Clean", "Nobody" }, 2, levels, &reordered);
    EXPECT_FALSE (reordered);
    EXPECT_EQ (kvtTG::morphMemberNames (*model), Names ({ "Crunch", "Lead, bright", "Clean" }));
    EXPECT_FALSE (kvtTG::reorderMorphClones (*model, { "Lead, bright" })) << "a morph of one clone cannot play";
    EXPECT_FALSE (kvtTG::reorderMorphClones (*model, { "crunch", "Lead, bright" })) << "names compare exactly";
    EXPECT_FALSE (kvtTG::reorderMorphClones (*model, { "Crunch", "Lead", " bright" })) << "a name is never split";
    levels.measures = 0;
    const auto again = kvtTG::reorderMorph (*model, { "Clean", "Crunch", "Lead, bright" }, 2, levels, &reordered);
    EXPECT_TRUE (reordered);
    EXPECT_TRUE (again.morphing) << again.error;
    EXPECT_EQ (kvtTG::morphMemberNames (*model), Names ({ "Clean", "Crunch", "Lead, bright" }));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (model->morphEntries[i].tag, static_cast<int32_t> (i));
    EXPECT_EQ (model->morphEntries[0].params.distortionSettings.shapeA, 1.5f * 3.0f);
    EXPECT_EQ (levels.measures, 3 * 101);
    EXPECT_EQ (model->params.levelCurve, 2);
    // Dropping entries not named.
    EXPECT_TRUE (kvtTG::reorderMorphClones (*model, { "Lead, bright", "Clean" }));
    EXPECT_EQ (kvtTG::morphMemberNames (*model), Names ({ "Lead, bright", "Clean" }));
}

TEST (SuperClone, FewerThanTwoClonesMakeNoMorph)
{
    ThreeClones files;
    auto model = fittedModel();
    MorphCloneManager<float> manager;
    ScriptedLevels levels (*model);
    model->params.useGainTables = false;

    const auto single = kvtTG::buildMorphFromList (*model, manager, { files.paths[0] }, 3, levels);
    EXPECT_FALSE (single.morphing);
    EXPECT_FALSE (model->isMorphing());
    EXPECT_TRUE (model->morphEntries.empty());
    EXPECT_EQ (levels.measures, 0) << "no level tables for a single clone";
    EXPECT_TRUE (model->params.useGainTables);
    EXPECT_EQ (model->params.levelCurve, 3);
    EXPECT_TRUE (kvtTG::morphMemberNames (*model).empty());
    // A single clone saves as a plain clone.
    const auto saved = kvtTG::saveCloneFile (*model, true, files.temp.file ("One.sc").getFullPathName().toStdString());
    EXPECT_EQ (saved.path, files.temp.file ("One.tg").getFullPathName().toStdString());

    EXPECT_FALSE (kvtTG::buildMorphFromList (*model, manager, {}, 0, levels).morphing);
    EXPECT_EQ (manager.size(), 0u);
    EXPECT_FALSE (kvtTG::buildMorphFromList (*model, manager, { files.paths[0], "" }, 0, levels).morphing);
    EXPECT_EQ (manager.size(), 1u);
}

// Eleven paths are refused whole, rather than built without the last, and
// clones that cannot be loaded leave no half-built morph that could be
// saved.
TEST (SuperClone, ElevenPathsAndMissingClonesMakeNoMorph)
{
    for (const int count : { 11, 3 })
    {
        SCOPED_TRACE (count);
        auto model = fittedModel();
        MorphCloneManager<float> manager;
        ScriptedLevels levels (*model);
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back ("/missing/clone" + std::to_string (i) + ".tg");
        const auto built = kvtTG::buildMorphFromList (*model, manager, paths, 1, levels);
        if (count > 10)
        {
            EXPECT_EQ (built.error, "A super clone holds at most 10 clones, not 11.");
            EXPECT_EQ (manager.size(), 0u);
        }
        else
        {
            EXPECT_TRUE (built.error.contains ("/missing/clone0.tg could not be loaded")) << built.error;
        }
        EXPECT_FALSE (built.morphing);
        EXPECT_FALSE (model->ready);
        EXPECT_FALSE (model->isMorphing());
        EXPECT_TRUE (model->morphEntries.empty());
        EXPECT_EQ (levels.measures, 0);
        qvtest::TempFolder temp;
        EXPECT_FALSE (kvtTG::saveCloneFile (*model, model->ready, temp.file ("x.sc").getFullPathName().toStdString()).ok);
    }
}
// The bundled DI at a rate, by linear interpolation (the clip is 48 kHz).
std::vector<float> diAt (const std::vector<float>& di, double rate)
{
    const double step = 48000.0 / rate;
    std::vector<float> out (static_cast<size_t> (static_cast<double> (di.size() - 1) / step));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double> (i) * step;
        const auto k = static_cast<size_t> (t);
        const double w = t - static_cast<double> (k);
        out[i] = static_cast<float> ((1.0 - w) * di[k] + w * di[k + 1]);
    }
    return out;
}

// The DI played through a clone file as the player plays it at the rate, at
// a morph position when one is given.
std::vector<float> playOnDi (const std::string& path, const std::vector<float>& di, double rate, float morph = -1.0f)
{
    std::ifstream file (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::istringstream in (bytes);
    Model m;
    ::testing::internal::CaptureStdout();
    const bool loaded = kvtTG::loadCloneForPlaying (m, in, static_cast<float> (rate));
    if (morph >= 0.0f)
    {
        m.params.morph = morph;
        m.setup (false);
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (loaded) << path;
    std::vector<float> out (di.size());
    for (size_t i = 0; i < di.size(); ++i)
        out[i] = m.processSample (di[i]);
    return out;
}

double levelDb (const std::vector<float>& y)
{
    double power = 0;
    for (const float v : y)
        power += static_cast<double> (v) * v;
    return 10.0 * std::log10 (power / static_cast<double> (y.size()) + 1e-30);
}

// The RMS level in dB of the DI played through a clone file.
double levelOnDi (const std::string& path, const std::vector<float>& di, double rate, float morph = -1.0f)
{
    return levelDb (playOnDi (path, di, rate, morph));
}

// The share in dB of each octave band from 44 Hz (the last one cut at
// 10 kHz) in the power of a render: averaged Hann-windowed spectra, half
// overlapped, of frames as long in time at every rate, so that a low note
// near a band edge spreads alike.
std::vector<double> octaveShares (const std::vector<float>& y, double rate)
{
    uint32_t n = 8192;
    while (static_cast<double> (n) * 48000.0 / rate < 8192.0 * 0.75)
        n *= 2;
    kvtTG::FourierAnalyser<double> fft;
    fft.setup (rate, n, 0, false);
    std::vector<double> re (n), im (n), outRe (n), outIm (n), power (n / 2, 0.0);
    for (size_t start = 0; start + n <= y.size(); start += n / 2)
    {
        for (uint32_t k = 0; k < n; ++k)
        {
            re[k] = (0.5 - 0.5 * std::cos (2.0 * M_PI * k / n)) * y[start + k];
            im[k] = 0;
        }
        fft.transform (false, re.data(), im.data(), outRe.data(), outIm.data(), 1.0);
        for (uint32_t k = 0; k < n / 2; ++k)
            power[k] += outRe[k] * outRe[k] + outIm[k] * outIm[k];
    }
    double total = 0;
    for (const double p : power)
        total += p;
    std::vector<double> shares;
    for (double low = 44.2; low < 10000.0; low *= 2.0)
    {
        double band = 0;
        for (uint32_t k = 1; k < n / 2; ++k)
        {
            const double f = k * rate / n;
            if (f >= low && f < std::min (2.0 * low, 10000.0))
                band += power[k];
        }
        shares.push_back (10.0 * std::log10 (band / total + 1e-30));
    }
    return shares;
}

// A clone plays at the player's every rate at its 48 kHz level and with its
// 48 kHz tone. Its FIRs are designed again at each rate from its points:
// the designs keep the fitted band edge, and with it the level the points
// are normalised to.
TEST (CloneRates, APlainClonePlaysAlikeAtEveryRate)
{
    const auto bundled = qvtest::sourceDir().getChildFile ("data/clones");
    auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 24000u);
    di.resize (24000);
    for (const char* name : { "british_crunch.tg", "classa_chime.tg" })
    {
        const std::string path = bundled.getChildFile (name).getFullPathName().toStdString();
        const auto reference = playOnDi (path, di, 48000.0);
        const double level = levelDb (reference);
        const auto shares = octaveShares (reference, 48000.0);
        const auto diShares = octaveShares (di, 48000.0);
        for (const double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
        {
            // The DI brought to the rate loses some treble of its own to the
            // interpolation: each band is taken against the DI's.
            const auto in = diAt (di, rate);
            const auto y = playOnDi (path, in, rate);
            EXPECT_NEAR (levelDb (y), level, 0.5) << name << " at " << rate << " Hz";
            const auto at = octaveShares (y, rate);
            const auto inAt = octaveShares (in, rate);
            for (size_t b = 0; b < shares.size(); ++b)
                EXPECT_NEAR (at[b] - inAt[b], shares[b] - diShares[b], 1.0)
                    << name << " at " << rate << " Hz, octave " << b;
        }
    }
}

// A super clone of two bundled clones, assembled as the wizard's writer
// does, plays each end as its clone alone does, at the rate the cloning
// engine measured it at and at the player's other rates, where it plays its
// clones' stored kernels brought to the rate and a clone alone designs its
// kernels again from its points.
TEST (SuperClone, EachEndPlaysAsItsCloneAloneOnTheDi)
{
    qvtest::TempFolder temp;
    const auto bundled = qvtest::sourceDir().getChildFile ("data/clones");
    const std::string first = bundled.getChildFile ("blackface_clean.tg").getFullPathName().toStdString();
    const std::string last = bundled.getChildFile ("british_crunch.tg").getFullPathName().toStdString();
    ::testing::internal::CaptureStdout();
    const auto built = kvtTG::assembleSuperClone ({ first, last }, temp.file ("Blend.sc"));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (built.ok) << built.error;
    const std::string blend = built.file.getFullPathName().toStdString();

    // The first half second of the clip: two notes, and cheap at 192 kHz.
    auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 24000u);
    di.resize (24000);
    struct Case
    {
        double rate, tolerance;
    };
    const Case cases[] = { { 48000.0, 0.25 }, { 44100.0, 0.3 }, { 88200.0, 0.3 }, { 96000.0, 0.3 },
                           { 192000.0, 0.3 }, { 8000.0, 0.3 },  { 22050.0, 0.3 }, { 384000.0, 0.3 } };
    for (const auto& c : cases)
    {
        const auto at = diAt (di, c.rate);
        const double a = levelOnDi (blend, at, c.rate, 0.0f), a1 = levelOnDi (first, at, c.rate);
        const double b = levelOnDi (blend, at, c.rate, 1.0f), b1 = levelOnDi (last, at, c.rate);
        EXPECT_NEAR (a, a1, c.tolerance) << c.rate << " Hz";
        EXPECT_NEAR (b, b1, c.tolerance) << c.rate << " Hz";
    }
}

// Each clone of a super clone plays at its own position as it does alone,
// whichever clones it joins and wherever it stands: the bass clone's low
// tone-stack range voices only the bass clone, first, in the middle or last.
// Every ordered pair of the bundled clones, and chains of three that put
// the bass clone in each place.
const char* const kBundledClones[] = { "blackface_clean.tg", "british_crunch.tg", "classa_chime.tg",
                                       "default.tg",         "granite_bass.tg",   "modern_highgain.tg" };

std::vector<std::vector<std::string>> superCloneMembers()
{
    std::vector<std::vector<std::string>> all;
    for (const char* a : kBundledClones)
        for (const char* b : kBundledClones)
            if (std::string (a) != b)
                all.push_back ({ a, b });
    all.push_back ({ "granite_bass.tg", "blackface_clean.tg", "modern_highgain.tg" });
    all.push_back ({ "blackface_clean.tg", "granite_bass.tg", "classa_chime.tg" });
    all.push_back ({ "british_crunch.tg", "default.tg", "granite_bass.tg" });
    all.push_back ({ "classa_chime.tg", "modern_highgain.tg", "british_crunch.tg" });
    // Ten, whose inner clones fall between the level tables' steps.
    all.push_back ({ "default.tg", "british_crunch.tg", "granite_bass.tg", "modern_highgain.tg", "classa_chime.tg",
                     "blackface_clean.tg", "default.tg", "granite_bass.tg", "british_crunch.tg", "modern_highgain.tg" });
    return all;
}

class SuperCloneMembers : public ::testing::TestWithParam<std::vector<std::string>>
{
};

// A super clone of bundled clones, assembled into `temp` as `name`: its
// members' paths, the members joined for messages, and the file.
struct BundledSuper
{
    std::vector<std::string> paths;
    std::string shown;
    std::string file;
};

BundledSuper assembleBundled (const std::vector<std::string>& members, qvtest::TempFolder& temp, const char* name)
{
    const auto bundled = qvtest::sourceDir().getChildFile ("data/clones");
    BundledSuper super;
    for (const auto& m : members)
    {
        super.paths.push_back (bundled.getChildFile (m).getFullPathName().toStdString());
        super.shown += (super.shown.empty() ? "" : " + ") + m;
    }
    ::testing::internal::CaptureStdout();
    const auto built = kvtTG::assembleSuperClone (super.paths, temp.file (name));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (built.ok) << built.error;
    if (built.ok)
        super.file = built.file.getFullPathName().toStdString();
    return super;
}

TEST_P (SuperCloneMembers, EachPlaysAtItsOwnLevelWhereverItStands)
{
    const auto& members = GetParam();
    qvtest::TempFolder temp;
    auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 24000u);
    di.resize (24000);
    const auto [paths, shown, super] = assembleBundled (members, temp, "Members.sc");
    ASSERT_FALSE (super.empty());
    // At the cloning engine's rate and at the lowest, where every kernel of
    // the morph is brought to the rate and each clone alone designs its own.
    for (const double rate : { 48000.0, 8000.0 })
    {
        const auto in = rate == 48000.0 ? di : diAt (di, rate);
        for (size_t i = 0; i < members.size(); ++i)
        {
            const float position = static_cast<float> (i) / static_cast<float> (members.size() - 1);
            EXPECT_NEAR (levelOnDi (super, in, rate, position), levelOnDi (paths[i], in, rate), 1.0)
                << members[i] << " at " << position << " in " << shown << " at " << rate << " Hz";
        }
    }
    // Between two neighbours the guitar moves from one's level to the
    // other's: no sag below the quieter, nothing past the louder.
    std::vector<double> alone;
    for (const auto& p : paths)
        alone.push_back (levelOnDi (p, di, 48000.0));
    const float span = static_cast<float> (members.size() - 1);
    for (size_t i = 0; i + 1 < members.size(); ++i)
        for (const float w : { 0.25f, 0.5f, 0.75f })
        {
            const double level = levelOnDi (super, di, 48000.0, (static_cast<float> (i) + w) / span);
            const auto [quieter, louder] = std::minmax (alone[i], alone[i + 1]);
            EXPECT_GT (level, quieter - 1.0) << members[i] << " to " << members[i + 1] << " at " << w << " in " << shown;
            EXPECT_LT (level, louder + 1.0) << members[i] << " to " << members[i + 1] << " at " << w << " in " << shown;
        }
}

INSTANTIATE_TEST_SUITE_P (Bundled, SuperCloneMembers, ::testing::ValuesIn (superCloneMembers()),
                          [] (const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                              std::string name;
                              if (info.param.size() > 4)
                                  return std::to_string (info.param.size()) + "_clones";
                              for (const auto& m : info.param)
                              {
                                  name += name.empty() ? "" : "_then_";
                                  for (char c : m.substr (0, m.size() - 3))
                                      name += std::isalnum (static_cast<unsigned char> (c)) ? c : '_';
                              }
                              return name;
                          });

// Between two clones that turn their outputs over opposite ways (the clean
// clones do, the others not) the morph keeps playing: each step of the knob
// between them plays at least about as loud as the quieter of the two.
TEST (SuperClone, TheMorphBetweenClonesOfOppositePolarityDoesNotFallSilent)
{
    qvtest::TempFolder temp;
    const auto bundled = qvtest::sourceDir().getChildFile ("data/clones");
    std::vector<std::string> paths;
    for (const char* m : { "default.tg", "default.tg", "granite_bass.tg", "modern_highgain.tg", "default.tg" })
        paths.push_back (bundled.getChildFile (m).getFullPathName().toStdString());
    ::testing::internal::CaptureStdout();
    const auto built = kvtTG::assembleSuperClone (paths, temp.file ("Turned.sc"));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (built.ok) << built.error;
    const std::string super = built.file.getFullPathName().toStdString();
    auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 24000u);
    di.resize (24000);
    const double quieter = std::min (levelOnDi (paths[3], di, 48000.0), levelOnDi (paths[4], di, 48000.0));
    for (const float position : { 0.86f, 0.873f, 0.875f, 0.877f, 0.89f })
        EXPECT_GT (levelOnDi (super, di, 48000.0, position), quieter - 1.0) << position;
}

// The bass clone plays its tone stack's low range and the others the normal
// one: across a pair of the two the voice moves without a step, and the
// file keeps each clone's range.
TEST (SuperClone, TheToneRangeMovesAcrossAPairWithoutAStep)
{
    qvtest::TempFolder temp;
    const auto bundled = qvtest::sourceDir().getChildFile ("data/clones");
    const std::vector<std::string> paths { bundled.getChildFile ("granite_bass.tg").getFullPathName().toStdString(),
                                           bundled.getChildFile ("british_crunch.tg").getFullPathName().toStdString() };
    ::testing::internal::CaptureStdout();
    const auto built = kvtTG::assembleSuperClone (paths, temp.file ("Ranges.sc"));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE (built.ok) << built.error;

    std::ifstream file (built.file.getFullPathName().toStdString(), std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::istringstream in (bytes);
    Model m;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE (kvtTG::loadCloneForPlaying (m, in, 48000.0f));
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ (m.morphEntries.size(), 2u);
    EXPECT_EQ (m.morphEntries[0].toneRange, kvtTG::toneRangeLow);
    EXPECT_EQ (m.morphEntries[1].toneRange, kvtTG::toneRangeNormal);

    // A steady low tone, the morph moved in small steps across the middle
    // as the player moves it, the level of each step's last period.
    int n = 0;
    const auto periodLevel = [&] (float morph) {
        m.params.morph = morph;
        m.setup (true);
        double sum = 0;
        for (int k = 0; k < 4800; ++k, ++n)
        {
            const float v = m.processSample (0.1f * std::sin (2.0f * float (M_PI) * 100.0f * float (n) / 48000.0f));
            if (k >= 4320)
                sum += double (v) * v;
        }
        return 10.0 * std::log10 (sum / 480.0 + 1e-30);
    };
    for (int i = 0; i < 40; ++i)
        periodLevel (0.4f);
    double previous = periodLevel (0.45f);
    for (float morph = 0.46f; morph < 0.555f; morph += 0.01f)
    {
        const double level = periodLevel (morph);
        EXPECT_LT (std::abs (level - previous), 0.5) << morph;
        previous = level;
    }
}

// A level of 0 is the writer's error, and no file is written.
TEST (SuperClone, AnUnmeasuredSuperCloneIsNotWritten)
{
    ThreeClones files;
    // A level source that can play nothing through the model.
    struct Unplayable : kvtTG::IMorphLevelSource
    {
        void reconfigureModel() override {}
        bool measureLevel (float&, float&) override { return false; }
    };
    kvtTG::setCloneFileLevelSource ([] { return std::unique_ptr<kvtTG::IMorphLevelSource> (std::make_unique<Unplayable>()); });
    ::testing::internal::CaptureStdout();
    const auto built = kvtTG::assembleSuperClone ({ files.paths[0], files.paths[1] }, files.temp.file ("Pair.sc"));
    ::testing::internal::GetCapturedStdout();
    kvtTG::setCloneFileLevelSource (nullptr);
    EXPECT_FALSE (built.ok);
    EXPECT_TRUE (built.error.contains ("levels")) << built.error;
    EXPECT_FALSE (files.temp.file ("Pair.sc").exists());
}

// The levels in dB of a signal played through a super clone at morph
// positions, loaded once at the rate and its morph knob moved as a player
// moves it, each position played from rest.
std::vector<double> morphLevels (const std::string& path, const std::vector<float>& in, double rate,
                                 const std::vector<float>& positions)
{
    std::ifstream file (path, std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    std::istringstream is (bytes);
    Model m;
    ::testing::internal::CaptureStdout();
    const bool loaded = kvtTG::loadCloneForPlaying (m, is, static_cast<float> (rate));
    std::vector<double> levels;
    std::vector<float> out (in.size());
    for (const float x : positions)
    {
        m.params.morph = x;
        m.setup (false);
        m.reset();
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = m.processSample (in[i]);
        levels.push_back (levelDb (out));
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (loaded) << path;
    return levels;
}

// Between two neighbouring clones of a super clone the level moves from one
// clone's to the other's, whatever plays through it and at whatever rate:
// never more than a decibel past the louder or below the quieter. A chain
// and pairs whose clones differ in drive, in their cabinets and in range, on
// the guitar and on white noise (neither of them what the load measures
// on), at a fine grid of positions.
TEST (SuperClone, BetweenNeighboursTheLevelStaysBetweenTheirs)
{
    const std::vector<std::vector<std::string>> chains = {
        { "blackface_clean.tg", "granite_bass.tg", "modern_highgain.tg" },
        { "granite_bass.tg", "british_crunch.tg" },
        { "classa_chime.tg", "default.tg" },
    };
    auto di = qvtest::guitarDi (1);
    ASSERT_GT (di.size(), 24000u);
    di.resize (24000);
    double power = 0;
    for (const float v : di)
        power += static_cast<double> (v) * v;
    const double rms = std::sqrt (power / static_cast<double> (di.size()));

    for (const auto& members : chains)
    {
        qvtest::TempFolder temp;
        const auto built = assembleBundled (members, temp, "Between.sc");
        ASSERT_FALSE (built.file.empty());
        const auto& paths = built.paths;
        const auto& shown = built.shown;
        const auto& super = built.file;
        const auto spans = static_cast<float> (members.size() - 1);
        std::vector<float> positions;
        for (size_t i = 0; i + 1 < members.size(); ++i)
            for (int k = 1; k < 20; ++k)
                positions.push_back ((static_cast<float> (i) + static_cast<float> (k) / 20.0f) / spans);
        for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0 })
            for (const bool guitar : { true, false })
            {
                const auto in = guitar ? diAt (di, rate) : kvtTG::whiteNoise (static_cast<size_t> (rate / 2), rms, 20270101u);
                std::vector<double> alone;
                for (const auto& p : paths)
                    alone.push_back (levelOnDi (p, in, rate));
                const auto levels = morphLevels (super, in, rate, positions);
                ASSERT_EQ (levels.size(), positions.size());
                for (size_t n = 0; n < positions.size(); ++n)
                {
                    const size_t i = n / 19;
                    const auto [quieter, louder] = std::minmax (alone[i], alone[i + 1]);
                    const auto where = [&] {
                        return shown + " at " + std::to_string (positions[n]) + ", " + std::to_string (static_cast<int> (rate))
                               + " Hz, " + (guitar ? "guitar" : "white noise");
                    };
                    EXPECT_LT (levels[n], louder + 1.0) << where();
                    EXPECT_GT (levels[n], quieter - 1.0) << where();
                }
            }
    }
}
} // namespace clonefiles_morph_test
