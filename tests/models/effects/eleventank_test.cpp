#include "models/effects/reverb/eleventank.h"
#include "tests/models/effects/elevenchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace eleventank_tests
{
namespace
{

// The Eleven reverb's tank: its allpass gains and decay sections from the
// reverberation time, its direct taps, the path an impulse takes through
// the two halves, and delays that stay inside their lines at every size.
namespace
{
using elevenchecks::kPi;

// "Cathedral" with the given changes, configured at fs.
struct Rig
{
    std::unique_ptr<Reverb11Tank> tank = std::make_unique<Reverb11Tank>();
    Reverb11TankSettings settings;

    Rig (float fs, const Reverb11Room& room)
    {
        settings = elevenchecks::tankSettings (room, fs);
        tank->configure (settings);
    }
};

Reverb11Room cathedral()
{
    return reverb11Room (16);
}

// The decay time T at which a tank of size factor k has the loop gain j.
float decayFor (float j, float k)
{
    return float (-3.0 * 0.18010416 * double (k) / std::log10 (double (j)));
}
} // namespace

// J = 10^(-3 x 0.18010416 K / T) sets the allpass gains: -2 min (J, 0.25)
// for stages 1 and 2 and -2 min (max (J - 0.5, 0), 0.25) for stage 3; the
// gains are the same at every rate for the same T (the loop's time constant
// does not follow the rate).
TEST (ElevenTank, AllpassGainsFollowTheLoopGain)
{
    struct Case
    {
        float j, g12, g3;
    };
    for (const Case c : { Case { 0.1f, -0.2f, 0.0f }, Case { 0.25f, -0.5f, 0.0f }, Case { 0.6f, -0.5f, -0.2f },
                          Case { 0.75f, -0.5f, -0.5f }, Case { 0.9f, -0.5f, -0.5f } })
        for (const float fs : { 22050.0f, 44100.0f, 96000.0f })
        {
            auto room = cathedral();
            room.size = 20.0f;
            const float k = reverb11SizeFactor (room.size);
            room.decaySeconds = decayFor (c.j, k);
            Rig rig (fs, room);
            for (int side = 0; side < 2; ++side)
            {
                EXPECT_NEAR (rig.tank->allpassGain (side, 0), c.g12, 2e-5f) << c.j << " " << fs;
                EXPECT_NEAR (rig.tank->allpassGain (side, 1), c.g12, 2e-5f) << c.j << " " << fs;
                EXPECT_NEAR (rig.tank->allpassGain (side, 2), c.g3, 2e-5f) << c.j << " " << fs;
            }
        }
    EXPECT_FLOAT_EQ (reverb11SizeFactor (2.0f), 0.08571429f);
    EXPECT_NEAR (reverb11SizeFactor (38.0f), 1.0f, 1e-6f);
}

// The decay sections hold L^(1/ratio) of their band: the low ratio at 0 Hz,
// the high ratio at half the rate; with all three ratios 1 the gain is L at
// every frequency. A later decay change redesigns them without a rebuild.
TEST (ElevenTank, DecaySectionsHoldTheBandGains)
{
    const float fs = 44100.0f;
    auto room = cathedral(); // ratios 1.1, 2, 1.6 over 370.3 .. 1000 Hz
    Rig rig (fs, room);
    const double l = reverb11LoopGain (reverb11SizeFactor (room.size), room.decaySeconds);
    const auto& s = rig.tank->section();
    EXPECT_NEAR (elevenchecks::sectionGain (s, 0.0) / std::pow (l, 1.0 / 1.1), 1.0, 1e-4);
    EXPECT_NEAR (elevenchecks::sectionGain (s, kPi) / std::pow (l, 1.0 / 1.6), 1.0, 1e-4);
    // Between the crossovers it rises toward the mid band's L^(1/2).
    EXPECT_GT (elevenchecks::sectionGain (s, 2.0 * kPi * 608.0 / fs), std::pow (l, 1.0 / 1.1));

    room.lowDecayRatio = room.midDecayRatio = room.highDecayRatio = 1.0f;
    Rig flat (fs, room);
    for (const double hz : { 0.0, 100.0, 608.0, 3000.0, 15000.0, 22050.0 })
        EXPECT_NEAR (elevenchecks::sectionGain (flat.tank->section(), 2.0 * kPi * hz / fs) / l, 1.0, 1e-4) << hz;

    flat.settings.decaySeconds.set (1.0f);
    flat.tank->configure (flat.settings);
    const double l1 = reverb11LoopGain (reverb11SizeFactor (room.size), 1.0f);
    EXPECT_NEAR (elevenchecks::sectionGain (flat.tank->section(), 1.0) / l1, 1.0, 1e-4);
    EXPECT_NEAR (flat.tank->allpassGain (0, 0), -2.0 * std::min (l1, 0.25), 1e-6);
}

// The direct gain max (0, 1 - 4 x feedShape) x 0.15 x lateLevel on both
// sides; the direct delays (0.000612245 K + lateOffset ms) fs on the left,
// (0.000634921 K + lateOffset ms) fs on the right; output taps scale with
// the late level.
TEST (ElevenTank, DirectTapsAndLevels)
{
    struct Case
    {
        float shape, level, gain;
    };
    for (const Case c : { Case { 0.0f, 1.0f, 0.15f }, Case { 0.1f, 0.5f, 0.045f }, Case { 0.25f, 1.0f, 0.0f },
                          Case { 0.6f, 1.0f, 0.0f } })
    {
        auto room = cathedral();
        room.feedShape = c.shape;
        room.lateLevel = c.level;
        Rig rig (48000.0f, room);
        EXPECT_NEAR (rig.tank->directGain (0), c.gain, 1e-7f) << c.shape;
        EXPECT_NEAR (rig.tank->directGain (1), c.gain, 1e-7f) << c.shape;
        EXPECT_NEAR (rig.tank->tapGain (0, 3), -0.66455805f * c.level, 1e-7f);
        EXPECT_NEAR (rig.tank->tapGain (1, 13), -0.952003f * c.level, 1e-7f);
    }
    auto room = cathedral();
    room.lateOffsetMs = 20.0f;
    Rig rig (48000.0f, room);
    EXPECT_NEAR (rig.tank->directDelay (0), (0.000612245 + 0.020) * 48000.0, 1e-3);
    EXPECT_NEAR (rig.tank->directDelay (1), (0.000634921 + 0.020) * 48000.0, 1e-3);
    rig.settings.lateOffsetMs.set (5.0f);
    rig.tank->configure (rig.settings);
    EXPECT_NEAR (rig.tank->directDelay (0), (0.000612245 + 0.005) * 48000.0, 1e-3);
}

// An impulse on the left input reaches the left output first through left
// tap 1 (0.006099773 K s on the left line 1) and the right output through
// its tap 9 on the same line (0.0460771 K s); before that both are silent.
// Fed on the right it reaches the right output first (its tap 3 at
// 0.018231293 K s) and the left through its tap 9 (0.065464854 K s). A
// reset clears the tail and the same impulse plays the same again.
TEST (ElevenTank, ImpulseTakesTheFigureEight)
{
    const float fs = 44100.0f;
    auto room = cathedral();
    room.size = 20.0f;
    const double k = reverb11SizeFactor (room.size);
    struct Case
    {
        bool left;
        double firstSame, firstOther;
    };
    for (const Case c : { Case { true, 0.006099773, 0.0460771 }, Case { false, 0.018231293, 0.065464854 } })
    {
        Rig rig (fs, room);
        const auto play = [&] {
            std::vector<double> same, other;
            for (int i = 0; i < 4000; ++i)
            {
                const float x = i == 0 ? 1.0f : 0.0f;
                float l = 0.0f, r = 0.0f;
                rig.tank->process (c.left ? x : 0.0f, c.left ? 0.0f : x, l, r);
                same.push_back (c.left ? l : r);
                other.push_back (c.left ? r : l);
            }
            return std::make_pair (same, other);
        };
        const auto [same, other] = play();
        const auto first = [] (const std::vector<double>& y) {
            for (size_t i = 0; i < y.size(); ++i)
                if (y[i] != 0.0)
                    return int (i);
            return -1;
        };
        EXPECT_EQ (first (same), int (std::floor (c.firstSame * k * fs))) << c.left;
        EXPECT_EQ (first (other), int (std::floor (c.firstOther * k * fs))) << c.left;

        rig.tank->resetFrom (*rig.tank);
        const auto [again, againOther] = play();
        for (size_t i = 0; i < same.size(); ++i)
        {
            ASSERT_EQ (again[i], same[i]) << i;
            ASSERT_EQ (againOther[i], other[i]) << i;
        }
    }
}

// For every size from 2 to 38 and at low and high rates, each loop delay
// lies inside its line, and the two taps as long as their lines (left
// output taps 4 and 8) still read inside them at the largest size.
TEST (ElevenTank, DelaysStayInsideTheirLines)
{
    for (const float fs : { 11025.0f, 44100.0f, 48000.0f, 192000.0f })
        for (int size = 2; size <= 38; ++size)
        {
            auto room = cathedral();
            room.size = float (size);
            Rig rig (fs, room);
            for (int side = 0; side < 2; ++side)
                for (int stage = 0; stage < Reverb11Tank::kStages; ++stage)
                    ASSERT_LT (std::floor (rig.tank->loopDelay (side, stage)), double (rig.tank->lineLength (side, stage)))
                        << fs << " " << size << " " << side << " " << stage;
            ASSERT_LT (std::floor (rig.tank->tapDelay (0, 3)), double (rig.tank->allpassLineLength (0, 1)));
            ASSERT_LT (std::floor (rig.tank->tapDelay (0, 7)), double (rig.tank->lineLength (0, 2)));
        }
}
} // namespace
} // namespace eleventank_tests
