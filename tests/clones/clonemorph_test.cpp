#include "clones/cloneloading.h"
#include "clones/morphlevelranges.h"
#include "clones/whmodela.h"
#include "tests/clones/clonemodelfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace clonemorph_test
{
using kvtTG::MorphEntry;
using kvtTG::WHModelA;

// An entry of a super clone: its own taps (one length per entry, so the
// padding shows), gain, levels and drive.
template <typename T>
MorphEntry<T> entry (int k, size_t taps)
{
    MorphEntry<T> e;
    e.name = "clone " + std::to_string (k);
    e.filePath = "clones/c" + std::to_string (k) + ".tg";
    auto& p = e.params;
    for (auto* set : { &p.preDistTaps, &p.postDistTaps, &p.postDistMinusCabTaps, &p.postDistEQMatchTaps })
    {
        set->assign (taps, T (0));
        (*set)[0] = T (1 + k);
    }
    p.gainDb = T (10 * k);
    p.levels[0] = T (1 + k);
    p.levels[5] = T (0.1 * (k + 1));
    p.levels[7] = T (0.2 * (k + 1));
    p.levels[8] = T (0.3 * (k + 1));
    p.distortionSettings.drive = T (1 + k);
    p.distortionSettings.hardClipMix = T (0.25 * k);
    kvtTG::BiasCurve<T> bias;
    clonefixture::fillBias (bias);
    p.biasSettings = bias;
    return e;
}

// A model playing an N-entry super clone, built the way the player builds it.
template <typename T>
std::unique_ptr<WHModelA<T>> superClone (int n)
{
    auto m = std::make_unique<WHModelA<T>>();
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (*m, 48000.0);
    for (int k = 0; k < n; ++k)
        m->morphEntries.push_back (entry<T> (k, 64 + 16 * static_cast<size_t> (k)));
    m->setMorphingEnabled (true);
    m->attach (&m->morphEntries, 4);
    m->selectPair (0, 1);
    EXPECT_TRUE (m->buildMorph (false));
    ::testing::internal::GetCapturedStdout();
    return m;
}

struct PositionCase
{
    int entries;
    double position;
    int a, b;
    double fraction;
};

TEST (CloneMorph, APositionSelectsTheNeighbouringPairAndTheFractionBetween)
{
    const PositionCase cases[] = {
        { 2, 0.0, 0, 1, 0.0 },  { 2, 0.3, 0, 1, 0.3 },  { 2, 0.5, 0, 1, 0.5 },   { 2, 1.0, 0, 1, 1.0 },
        { 2, 1.5, 0, 1, 1.0 },  { 3, 0.0, 0, 1, 0.0 },  { 3, 0.25, 0, 1, 0.5 },  { 3, 0.5, 1, 2, 0.0 },
        { 3, 0.75, 1, 2, 0.5 }, { 3, 1.0, 1, 2, 1.0 },  { 3, -0.2, 0, 1, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << c.entries << " entries at " << c.position);
        auto m = superClone<double> (c.entries);
        m->params.morph = c.position;
        m->setup (true);
        EXPECT_EQ (m->indexA, c.a);
        EXPECT_EQ (m->indexB, c.b);
        EXPECT_NEAR (m->morphFraction(), c.fraction, 1e-12);
        // Every component follows the model.
        using Part = const kvtTG::IMorphingComponent<double>*;
        const Part parts[] = { &m->preDistFIR, &m->postDistFIR, &m->postDistMinusCabFIR, &m->postDistEQMatchFIR,
                               &m->genericDistortion, &m->dynamicBias };
        for (const Part part : parts)
        {
            EXPECT_EQ (part->indexA, c.a);
            EXPECT_EQ (part->indexB, c.b);
            EXPECT_NEAR (part->position, c.fraction, 1e-12);
        }
        EXPECT_NEAR (m->postDistFIR.convolver.morphWeight, c.fraction, 1e-12);
    }
}

TEST (CloneMorph, BuildingPadsEveryTapSetToTheLongestAndLeavesThePostLevelsToTheTables)
{
    auto m = superClone<float> (3);
    ASSERT_EQ (m->morphEntries.size(), 3u);
    for (size_t k = 0; k < m->morphEntries.size(); ++k)
    {
        const auto& e = m->morphEntries[k];
        EXPECT_EQ (e.commonTapCount, 96);
        for (const auto* set : { &e.params.preDistTaps, &e.params.postDistTaps, &e.params.postDistMinusCabTaps,
                                 &e.params.postDistEQMatchTaps })
            EXPECT_EQ (set->size(), 96u);
        EXPECT_EQ (e.params.levels[5], 1.0f);
        EXPECT_EQ (e.params.levels[7], 1.0f);
        EXPECT_EQ (e.params.levels[8], 1.0f);
        EXPECT_EQ (e.params.levels[0], static_cast<float> (1 + k)); // the others stay
    }
    EXPECT_EQ (m->morphEntries[0].params.preDistTaps[64], 0.0f);

    auto one = std::make_unique<WHModelA<float>>();
    one->morphEntries.push_back (entry<float> (0, 8));
    EXPECT_FALSE (one->buildMorph (false));
}

TEST (CloneMorph, SetupBlendsGainAndPreGainAndReadsThePostGainsFromTheTables)
{
    auto m = superClone<double> (2);
    auto& p = m->params;
    p.morph = 0.25;
    p.useGainTables = false;
    p.cabFlag = true;
    m->setup (true);
    EXPECT_NEAR (p.gain, 2.5, 1e-12);                       // 0 .. 10 dB
    EXPECT_NEAR (m->preGain, 1.25, 1e-12);                  // levels[0] 1 .. 2
    EXPECT_NEAR (m->postGain, 1.0, 1e-12);                  // the build set levels[7] to 1 in both
    EXPECT_NEAR (m->distInputGain, std::pow (10.0, (14.0 + 2.5) / 20.0), 1e-9);

    // 101-value tables at 0.505, times the level curve (+/-3 dB over the morph).
    p.useGainTables = true;
    p.levelCurve = 5;
    p.postGainCabTable.resize (101);
    p.postMinusCabGainTable.resize (101);
    for (size_t i = 0; i <= 100; ++i)
    {
        p.postGainCabTable[i] = 0.5 + 0.01 * static_cast<double> (i);
        p.postMinusCabGainTable[i] = 2.0;
    }
    p.postGainTable.assign (100, 7.0); // not 101 values: a gain of 1
    p.morph = 0.505;
    m->setup (true);
    const double curve = kvtTG::morphLevelGain<double> (5, 0.505);
    EXPECT_NEAR (curve, std::pow (10.0, (-3.0 + 0.0505 * 6.0 * 10.0) / 20.0), 1e-9);
    EXPECT_NEAR (m->postGain, (0.5 + 0.505) * curve, 1e-9);
    EXPECT_NEAR (m->postMinusCabGain, 2.0 * curve, 1e-9);
    EXPECT_EQ (p.levelCurveActive, 5);
    p.cabFlag = false;
    m->setup (true);
    EXPECT_NEAR (m->postGain, curve, 1e-9);
}

TEST (CloneMorph, TheSameFractionTwiceIsHandedOnOnce)
{
    auto m = superClone<float> (2);
    m->params.morph = 0.4f;
    m->setup (true);
    // A component moved behind the model's back keeps its place when the
    // fraction does not change ...
    m->genericDistortion.position = 0.9f;
    m->setup (true);
    EXPECT_EQ (m->genericDistortion.position, 0.9f);
    // ... and follows again after a reset of the morph state.
    m->lastMorphFraction = -1.0f;
    m->setup (true);
    EXPECT_FLOAT_EQ (m->genericDistortion.position, 0.4f);
}

TEST (CloneMorph, TheFIRsPlayTheBlendOfTheSelectedPair)
{
    auto m = superClone<double> (3);
    m->params.morph = 0.75; // entries 1 and 2, halfway
    m->setup (true);
    m->postDistFIR.clearState();
    // Tap 0 of entry k is 1 + k: halfway between 2 and 3.
    EXPECT_NEAR (m->postDistFIR.processAudioSample (1.0), 2.5 * m->postDistFIR.outputGain, 1e-12);
}
// A super clone file of two entries that differ only in their kernels:
// every kernel of the first is a unit impulse, of the second 0.1 of one.
// Its base clone's own kernels were designed at 48 kHz, so at any other
// rate they no longer fit their rescaled lengths and stay to be designed.
std::string impulseSuperClone()
{
    WHModelA<float> m;
    ::testing::internal::CaptureStdout();
    clonefixture::playAmpClone (m, 48000.0);
    ::testing::internal::GetCapturedStdout();
    m.captureMorphState();
    for (const float g : { 1.0f, 0.1f })
    {
        MorphEntry<float> e;
        e.params = m.params.morphingPart();
        for (auto* set : { &e.params.preDistTaps, &e.params.postDistTaps, &e.params.postDistMinusCabTaps,
                           &e.params.postDistEQMatchTaps })
        {
            set->assign (1024, 0.0f);
            (*set)[0] = g;
        }
        m.morphEntries.push_back (e);
    }
    m.setMorphingEnabled (true);
    return kvtTG::writeCloneModel (m);
}

// The RMS level in dB of a quiet 1 kHz tone played through the file at the
// rate and morph position, once the filters have settled; quiet, so the
// nonlinearity plays it straight and the two FIR stages set its level.
double quietToneLevel (const std::string& image, double rate, float morph)
{
    WHModelA<float> m;
    std::istringstream in (image);
    ::testing::internal::CaptureStdout();
    const bool loaded = kvtTG::loadCloneForPlaying (m, in, static_cast<float> (rate));
    m.params.morph = morph;
    m.setup (false);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE (loaded);
    EXPECT_TRUE (m.isMorphing());
    const int n = static_cast<int> (rate / 4);
    double power = 0;
    for (int i = 0; i < n; ++i)
    {
        const float y = m.processSample (1e-2f * static_cast<float> (std::sin (6.283185307179586 * 1000.0 * i / rate)));
        if (i >= n / 2)
            power += static_cast<double> (y) * y;
    }
    return 10.0 * std::log10 (power / (n - n / 2) + 1e-30);
}

TEST (CloneMorph, ASuperCloneMorphsItsFiltersAtEveryRate)
{
    const auto image = impulseSuperClone();
    // Two FIR stages at 0.1 each: 0.01 of the level, -40 dB (at 192 kHz the
    // model's own floor lies near -90 dB, too close to a quieter end).
    const double expected = 40.0 * std::log10 (0.1);
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        const double first = quietToneLevel (image, rate, 0.0f);
        const double last = quietToneLevel (image, rate, 1.0f);
        EXPECT_NEAR (last - first, expected, 0.25) << rate << " Hz";
        EXPECT_NEAR (quietToneLevel (image, rate, 0.5f) - first, 20.0 * std::log10 (0.55 * 0.55), 0.25)
            << rate << " Hz, halfway the kernels blend tap by tap";
    }
}
} // namespace clonemorph_test
