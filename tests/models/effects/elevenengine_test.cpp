#include "models/effects/reverb/elevenengine.h"
#include "models/effects/reverb/elevenreverbdefaults.h"
#include "tests/models/effects/elevenchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace elevenengine_tests
{
namespace
{

// The Eleven reverb's engine: the output equaliser against its closed
// form, the feed and diffuser gains and delays, the early patterns and the
// mix law.
namespace
{
using elevenchecks::kPi;

struct Rig
{
    std::unique_ptr<Reverb11Engine> engine = std::make_unique<Reverb11Engine>();
    Reverb11EngineSettings settings;

    Rig (float fs, const Reverb11Room& room)
    {
        settings = elevenchecks::engineSettings (room, fs);
        engine->configure (settings);
    }
};
} // namespace

// The section is eqLowGain at 0 Hz and eqHighGain at half the rate; equal
// gains g give b0 = g, b1 = g a1, b2 = g a2, a flat g. At 11025 Hz the
// 8400 Hz corner of "Early Reflection 1" is held below half the rate and
// the section stays stable.
TEST (ElevenEngine, OutputEqualiser)
{
    for (const float fs : { 11025.0f, 44100.0f, 96000.0f })
        for (const int index : { 11, 17, 23 })
        {
            const auto& room = reverb11Room (uint32_t (index));
            Rig rig (fs, room);
            const auto& eq = rig.engine->outputEq();
            EXPECT_NEAR (elevenchecks::sectionGain (eq, 0.0) / room.eqLowGain, 1.0, 2e-4) << fs << " " << index;
            EXPECT_NEAR (elevenchecks::sectionGain (eq, kPi) / room.eqHighGain, 1.0, 2e-4) << fs << " " << index;
            EXPECT_LT (std::abs (eq.a2), 1.0f);
            EXPECT_LT (std::abs (eq.a1), 1.0f + eq.a2);
        }
    auto room = reverb11Room (13);
    room.eqLowGain = room.eqMidGain = room.eqHighGain = 0.7f;
    Rig rig (44100.0f, room);
    const auto& eq = rig.engine->outputEq();
    EXPECT_NEAR (eq.b0, 0.7f, 1e-6f);
    EXPECT_NEAR (eq.b1, 0.7f * eq.a1, 1e-6f);
    EXPECT_NEAR (eq.b2, 0.7f * eq.a2, 1e-6f);
    for (const double hz : { 50.0, 1000.0, 10000.0 })
        EXPECT_NEAR (elevenchecks::sectionGain (eq, 2.0 * kPi * hz / 44100.0), 0.7, 1e-5) << hz;
}

// Feed shape 0 gives the gains 0.3692475, -0.0014561102, 0.0017043225,
// 0.0018297644 on both lines. The first left tap sits at the late offset p;
// the others at p + multiplier x E, E = (G spread + 28) / G x K fs with
// G = (size - 2) 6.388889 + 17.8125. Early taps: (scale x seconds + offset)
// fs at early gain x pair gain.
TEST (ElevenEngine, FeedAndEarlyTaps)
{
    const float expectedGains[4] = { 0.3692475f, -0.0014561102f, 0.0017043225f, 0.0018297644f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (reverb11FeedGain (k, 0.0f), expectedGains[k], 1e-7f) << k;

    const float fs = 48000.0f;
    auto room = reverb11Room (1); // "Studio": pattern 6, scale 0.36
    room.earlyOffsetMs = 20.0f;
    room.lateOffsetMs = 20.0048f;
    Rig rig (fs, room);
    const double k = (6.9 - 2.0) * 0.025396826 + 0.08571429;
    const double g = (6.9 - 2.0) * 6.388889 + 17.8125;
    const double e = (g * 0.63 + 28.0) / g * k * fs;
    const double p = 0.0200048 * fs;
    EXPECT_NEAR (rig.engine->feedDelay (0, 0), p, 1e-3);
    EXPECT_NEAR (rig.engine->feedDelay (1, 0), p + 0.0172789 * e, 2e-3);
    EXPECT_NEAR (rig.engine->feedDelay (1, 3), p + 0.4080952 * e, 2e-3);
    for (int side = 0; side < 2; ++side)
        for (int tap = 0; tap < 4; ++tap)
            EXPECT_FLOAT_EQ (rig.engine->feedTapGain (side, tap), reverb11FeedGain (tap, 0.35f));

    EXPECT_NEAR (rig.engine->earlyDelay (0), (0.36 * 0.0262 + 0.020) * fs, 1e-3);
    EXPECT_NEAR (rig.engine->earlyTapGain (5), 0.107151926f, 1e-7f);
    EXPECT_NEAR (rig.engine->earlyDelay (4), (0.36 * 0.0753 + 0.020) * fs, 1e-3);

    // Pattern 0 ("Medium Plate") reflects nothing; pattern 12 once a side.
    Rig plate (fs, reverb11Room (19));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (plate.engine->earlyTapGain (i), 0.0f) << i;
    Rig small (fs, reverb11Room (18));
    EXPECT_NEAR (small.engine->earlyTapGain (0), 0.631f * 0.8709636f, 1e-6f);
    EXPECT_NEAR (small.engine->earlyTapGain (3), 0.631f * 0.7585776f, 1e-6f);
    EXPECT_EQ (small.engine->earlyTapGain (1), 0.0f);
}

// Diffusion up to 0.5 brings in positions 1 and 2 (gains f x 0.7383254 and
// f x 0.6211731, f = 2 min (d, 0.5)), above it positions 3 to 5; 0 leaves
// pure delays. Position 4 is not scaled by the size.
TEST (ElevenEngine, DiffuserGainsAndDelays)
{
    struct Case
    {
        float diffusion, first, late;
    };
    for (const Case c : { Case { 0.0f, 0.0f, 0.0f }, Case { 0.25f, 0.5f, 0.0f }, Case { 0.5f, 1.0f, 0.0f },
                          Case { 0.75f, 1.0f, 0.5f }, Case { 1.0f, 1.0f, 1.0f }, Case { 3.0f, 1.0f, 1.0f } })
    {
        auto room = reverb11Room (2);
        room.diffusion = c.diffusion;
        Rig rig (44100.0f, room);
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_NEAR (rig.engine->diffuserGain (side, 0), c.first * 0.7383254f, 1e-6f) << c.diffusion;
            EXPECT_NEAR (rig.engine->diffuserGain (side, 1), c.first * 0.6211731f, 1e-6f) << c.diffusion;
            EXPECT_NEAR (rig.engine->diffuserGain (side, 2), c.late * 0.75442445f, 1e-6f) << c.diffusion;
            EXPECT_NEAR (rig.engine->diffuserGain (side, 3), c.late * 0.70710677f, 1e-6f) << c.diffusion;
            EXPECT_NEAR (rig.engine->diffuserGain (side, 4), c.late * 0.70710677f, 1e-6f) << c.diffusion;
        }
    }
    Rig rig (44100.0f, reverb11Room (2));
    const double k = (19.0 - 2.0) * 0.025396826 + 0.08571429;
    EXPECT_NEAR (rig.engine->diffuserDelay (0, 0), 0.009909297 * k * 44100.0, 1e-3);
    EXPECT_NEAR (rig.engine->diffuserDelay (0, 3), 0.003560091 * 44100.0, 1e-3);
    EXPECT_NEAR (rig.engine->diffuserDelay (1, 4), 0.006643991 * k * 44100.0, 1e-3);
}

// Mix 0: the input itself; 0.5: both paths at full; 1: the reverb alone;
// beyond 0 .. 1 the nearer end. A mix change keeps the tail.
TEST (ElevenEngine, MixLaw)
{
    struct Case
    {
        float mix, dry, wet;
    };
    for (const Case c : { Case { 0.0f, 1.0f, 0.0f }, Case { 0.3f, 1.0f, 0.6f }, Case { 0.5f, 1.0f, 1.0f },
                          Case { 0.8f, 0.4f, 1.0f }, Case { 1.0f, 0.0f, 1.0f }, Case { 7.0f, 0.0f, 1.0f },
                          Case { -2.0f, 1.0f, 0.0f } })
    {
        auto room = reverb11Room (13);
        room.mix = c.mix;
        Rig rig (44100.0f, room);
        EXPECT_NEAR (rig.engine->dryGain(), c.dry, 1e-6f) << c.mix;
        EXPECT_NEAR (rig.engine->wetGain(), c.wet, 1e-6f) << c.mix;
    }

    auto room = reverb11Room (13);
    room.mix = 0.0f;
    Rig rig (44100.0f, room);
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (int i = 0; i < 5000; ++i)
    {
        const float a = uniform (random), b = uniform (random);
        float l = a, r = b;
        rig.engine->process (l, r);
        ASSERT_EQ (l, a) << i;
        ASSERT_EQ (r, b) << i;
    }
    rig.settings.room.mix.set (1.0f);
    rig.engine->configure (rig.settings);
    float l = 0.0f, r = 0.0f;
    rig.engine->process (l, r);
    EXPECT_NE (l, 0.0f); // the tail of the noise, kept over the change
}
} // namespace
} // namespace elevenengine_tests
