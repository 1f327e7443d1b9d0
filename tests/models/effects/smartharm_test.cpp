#include "models/effects/pitch/smartharm.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace smartharm_tests
{
namespace
{

// The intelligent harmonizer's model: registry row and parameters, the
// texts read back, the correction tables, delays and tempo sync, the dry
// path's compensation, the key learn and the clamps on values its tables
// cannot hold.
namespace
{
using Harm = ZEPH_SmartHarm<float>;
const auto prepared = &fxmodelchecks::preparedWith<Harm>;

void run (Harm& core, size_t n, float x = 0.0f)
{
    for (size_t i = 0; i < n; ++i)
    {
        float y = x;
        core.processMono (y);
    }
}

juce::String text (Harm& core, const char* name)
{
    juce::String t = "unset";
    EXPECT_TRUE (core.queryText (name, t)) << name;
    return t;
}

constexpr float kLowered3rd = 0.72794f; // (1 - 2^(3/12)) / (1 - 2^(4/12))
} // namespace

TEST (SmartHarm, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("SmartHarmZEPH_circuit", "SmartHarmZEPH_circuit Intelligent Harmonizer",
                                                 "Intelligent Harmonizer", "220912"),
               0);
    EXPECT_LT (effectrows::registryIndex ("MultiChorusZEPH_circuit"), effectrows::registryIndex ("SmartHarmZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<SmartHarmZEPH_circuit> ("SmartHarmZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "SmartHarmZEPH_circuit",
        { { "fMix", 0.4 },       { "fPitch2Vol", 0.0 }, { "fDetune1", 0.5 },   { "fDetune2", 0.5 },
          { "fGlide", 0.0 },     { "fDelay1", 0.0 },    { "fDelay2", 0.0 },    { "iKey", 0 },
          { "sKey", "E" },       { "iScale", 0 },       { "sScale", "Maj" },   { "iPitch1", 1 },
          { "sPitch1", "3rd" },  { "iPitch2", 3 },      { "sPitch2", "5th" },  { "iLearn", 0 },
          { "iSync", 0 },        { "iSyncIndex_1", 10 }, { "iSyncIndex_2", 10 }, { "fTempo", 120 } });

    // A new core is configured for 44.1 kHz: P = 735, the heads at Bu + 1.
    Harm core;
    const auto& e = core.getEngine();
    EXPECT_EQ (e.windowLength(), 735u);
    EXPECT_FLOAT_EQ (e.spliceBoundUp(), 736.0f);
    EXPECT_FLOAT_EQ (e.head (0).position, 737.0f);
    EXPECT_EQ (e.voiceLineLength(), 88642u);
    EXPECT_EQ (e.historyLength(), 5881u);
    // 5th (+7) moves faster than 3rd (+4): head A carries voice 2.
    EXPECT_TRUE (e.swapped());
    EXPECT_NEAR (e.rate (0), std::pow (1.0594631f, 7.0f) - 1.0f, 1e-6);
    EXPECT_NEAR (e.rate (1), std::pow (1.0594631f, 4.0f) - 1.0f, 1e-6);
    EXPECT_NEAR (core.getDryGain(), std::cos (0.4 * M_PI / 2.0), 1e-6);
}

TEST (SmartHarm, TextsFollowTheirIndices)
{
    Harm core;
    EXPECT_EQ (text (core, "sKey"), "E");
    EXPECT_EQ (text (core, "sScale"), "Maj");
    EXPECT_EQ (text (core, "sPitch1"), "3rd");
    EXPECT_EQ (text (core, "sPitch2"), "5th");
    struct Case
    {
        const char* parameter;
        float value;
        const char* readout;
        const char* expected;
    };
    const Case cases[] = {
        { "iScale", 13, "sScale", "Pent Mj" }, { "iScale", 2, "sScale", "Harm Mn" }, { "iScale", 3, "sScale", "Mel Mn" },
        { "iScale", 40, "sScale", "Pent Mn" }, { "iKey", 7.9f, "sKey", "B" },        { "iKey", 300, "sKey", "D#" },
        { "iKey", -3, "sKey", "E" },           { "iPitch1", 13, "sPitch1", "Oct Down" },
        { "iPitch2", 99, "sPitch2", "Oct Down" },
    };
    for (const auto& c : cases)
    {
        core.setParameter (c.parameter, c.value);
        EXPECT_EQ (text (core, c.readout), c.expected) << c.parameter << " " << c.value;
    }
    juce::String t = "unset";
    EXPECT_FALSE (core.queryText ("iKey", t));
    EXPECT_TRUE (t.isEmpty());
}

// The tables hand-worked: a third in major lowers on the degrees whose
// third is minor; fourths, fifths and octaves never change; a second in
// phrygian lowers only where the next member is a semitone up.
TEST (SmartHarm, CorrectionTables)
{
    const auto& major = Harm::scaleMembers[0];
    const auto third = Harm::correctionTable (4.0f, 4, 1, major);
    const float l = kLowered3rd;
    const std::array<float, 12> expected { 1, 1, l, l, l, 1, 1, 1, 1, l, l, l };
    for (size_t p = 0; p < 12; ++p)
        EXPECT_NEAR (third[p], expected[p], 1e-5) << p;

    for (int index : { 2, 3, 6, 9, 10, 13 })
        for (const auto& scale : Harm::scaleMembers)
        {
            const auto& i = Harm::intervals[static_cast<size_t> (index)];
            for (float f : Harm::correctionTable (float (i.shift), i.nominal, i.steps, scale))
                EXPECT_EQ (f, 1.0f) << index;
        }

    const auto second = Harm::correctionTable (2.0f, 2, 0, Harm::scaleMembers[5]);
    const float half = (1.0f - std::pow (2.0f, 1.0f / 12.0f)) / (1.0f - std::pow (2.0f, 2.0f / 12.0f));
    EXPECT_NEAR (second[0], half, 1e-6);  // E to F
    EXPECT_EQ (second[1], 1.0f);          // F to G
    EXPECT_EQ (second[2], 1.0f);          // F#, outside the set, keeps F's
    EXPECT_EQ (second[3], 1.0f);          // G to A
    EXPECT_NEAR (second[7], half, 1e-6);  // B to C

    // The engine holds the tables of the voices as set.
    Harm core;
    EXPECT_NEAR (core.getEngine().corrections[0][3], l, 1e-5);
    EXPECT_EQ (core.getEngine().corrections[1][3], 1.0f);

    // Indices past the tables use their last entries: the minor pentatonic,
    // an octave down, the key D#.
    core.setParameter ("iScale", 40.0f);
    core.setParameter ("iPitch2", 99.0f);
    core.setParameter ("iKey", 300.0f);
    run (core, 8);
    EXPECT_EQ (core.getEngine().corrections[0], Harm::correctionTable (4.0f, 4, 1, Harm::scaleMembers[14]));
    EXPECT_EQ (core.getSettings().shift2, -12.0f);
    EXPECT_NEAR (core.getEngine().rate (0), -0.5f, 1e-6); // the octave down is the faster head
    EXPECT_EQ (core.getSettings().engine.key.applied, 11u);
}

// While both voice delays are 0 the dry path lags by C - 1 samples (748 at
// 44.1 kHz, trunc (0.017 fs) = 749); a voice delay shortens by C samples.
TEST (SmartHarm, DryPathAndVoiceDelays)
{
    auto core = prepared (44100.0, { { "fMix", 0.0 } });
    std::vector<double> in (44100, 0.0);
    in[20000] = 1.0;
    std::vector<double> out;
    for (double x : in)
    {
        float y = float (x);
        core->processMono (y);
        out.push_back (y);
    }
    EXPECT_EQ (core->getDryDelay(), 749u);
    EXPECT_NEAR (out[20748], 1.0, 1e-6);
    EXPECT_NEAR (out[20747], 0.0, 1e-6);

    struct Case
    {
        float ms;
        uint64_t samples; // voice read delay
        uint64_t dry;
    };
    for (const auto c : { Case { 0.0f, 1, 749 }, Case { 10.0f, 1, 749 }, Case { 100.9f, 3662, 1 },
                          Case { 1e6f, 88641, 1 }, Case { -50.0f, 1, 749 } })
    {
        auto k = prepared (44100.0, { { "fDelay1", c.ms } });
        run (*k, 8);
        EXPECT_EQ (k->getEngine().readDelay[0], c.samples) << c.ms;
        EXPECT_EQ (k->getDryDelay(), c.dry) << c.ms;
    }

    // The tail: the longer voice delay behind the voices' history.
    auto echo = prepared (44100.0, { { "fDelay2", 1000.0 } });
    run (*echo, 8);
    EXPECT_NEAR (echo->tailSeconds(), (44100.0 + 1.0 - 749.0 + 5881.0) / 44100.0, 1e-9);
}

// Synced delays: 60000 / tempo times the note length, within 0 .. 2000 ms;
// sync off gives back the free delays, also those set while it was on.
TEST (SmartHarm, TempoSync)
{
    struct Case
    {
        double tempo, index;
        float ms;
    };
    for (const auto c : { Case { 120, 10, 500.0f }, Case { 30, 16, 2000.0f }, Case { 120, -1, 2000.0f },
                          Case { 120, 0, 15.625f }, Case { 0, 10, 2000.0f }, Case { -60, 10, 0.0f } })
    {
        auto core = prepared (48000.0, { { "fTempo", c.tempo }, { "iSyncIndex_1", c.index }, { "iSync", 1 } });
        run (*core, 8);
        EXPECT_FLOAT_EQ (core->getSettings().delay1.applied, c.ms) << c.tempo << " " << c.index;
        EXPECT_FLOAT_EQ (core->getSettings().delay2.applied, 500.0f * 120.0f / float (c.tempo) > 2000.0f
                                                                  ? 2000.0f
                                                                  : std::max (0.0f, 500.0f * 120.0f / float (c.tempo)));
    }
    auto core = prepared (48000.0, { { "fDelay1", 120 }, { "iSync", 1 }, { "fDelay2", 40 }, { "iSync", 0 } });
    run (*core, 8);
    EXPECT_FLOAT_EQ (core->getSettings().delay1.applied, 120.0f);
    EXPECT_FLOAT_EQ (core->getSettings().delay2.applied, 40.0f);
}

// Mix and level: 0 is dry only, 1 the voices only; -12 dB on voice 2 is
// about a quarter once glided.
TEST (SmartHarm, MixAndVoiceTwoLevel)
{
    auto core = prepared (44100.0, { { "fMix", 1.0 }, { "fPitch2Vol", -12.0 } });
    run (*core, 8000);
    EXPECT_NEAR (core->getDryGain(), 0.0, 1e-6);
    EXPECT_NEAR (core->getWetGain(), 1.0, 1e-6);
    EXPECT_NEAR (core->getSettings().voice2Level.current, 0.251189, 1e-5);
    core->setParameter ("fMix", 7.0f); // held at 1 where it is used
    run (*core, 8000);
    EXPECT_NEAR (core->getWetGain(), 1.0, 1e-6);
}

// Glide: C = log10 (7.77 g + 1); values outside 0 .. 1 take the nearest end.
TEST (SmartHarm, GlideCoefficient)
{
    for (const auto& [g, c] : { std::pair { 0.0f, 0.0f }, { 1.0f, 0.9429996f }, { 0.5f, 0.6888646f }, { -0.5f, 0.0f },
                               { 5.0f, 0.9429996f } })
    {
        auto core = prepared (44100.0, { { "fGlide", g } });
        run (*core, 8);
        EXPECT_NEAR (core->getEngine().glide, c, 1e-4) << g;
        EXPECT_NEAR (core->getEngine().glideRest, 1.0f - c, 1e-4) << g;
    }
}

// Key learn: F (note number 5) shows "F"; the request is carried out at
// the next control tick, not in the parameter write; below the level gate
// the learned key stays; "iKey" clears it.
TEST (SmartHarm, KeyLearn)
{
    auto core = prepared (44100.0, {});
    run (*core, 4000, 0.5f);
    core->engineForTests().lastNote = 5;
    core->setParameter ("iLearn", 1.0f);
    EXPECT_EQ (core->getLearnedKey(), 0u); // nothing happened on this thread
    run (*core, 4, 0.5f);
    EXPECT_EQ (core->getLearnedKey(), 2u);
    EXPECT_EQ (text (*core, "sKey"), "F");
    EXPECT_EQ (text (*core, "sScale"), "Maj");

    core->engineForTests().lastNote = 2; // D: 2 - 4 wraps to 10
    core->setParameter ("iLearn", 1.0f);
    run (*core, 4, 0.5f);
    EXPECT_EQ (text (*core, "sKey"), "D");

    // Silence: the envelope falls under the gate and the key stays.
    run (*core, 44100);
    EXPECT_LT (core->getLearnLevel(), Harm::kLearnGate);
    core->engineForTests().lastNote = 7;
    core->setParameter ("iLearn", 1.0f);
    run (*core, 4);
    EXPECT_EQ (text (*core, "sKey"), "D");

    core->setParameter ("iKey", 3.0f);
    run (*core, 4);
    EXPECT_EQ (core->getLearnedKey(), 0u);
    EXPECT_EQ (text (*core, "sKey"), "G");
    core->setParameter ("iLearn", 0.0f); // no learn; shows the learned key (none: "E")
    run (*core, 4);
    EXPECT_EQ (text (*core, "sKey"), "E");
}

// Stereo (1, 0) is the mono sample 0.5 on both sides.
TEST (SmartHarm, StereoIsTheMonoSum)
{
    Harm stereo, mono;
    const auto l = fxsignals::sine (220.0, 44100.0, 6000, 0.5);
    const auto r = fxsignals::sine (330.0, 44100.0, 6000, 0.3);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
}
} // namespace
} // namespace smartharm_tests
