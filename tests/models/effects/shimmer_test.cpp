#include "circuits/framework/circuit.h"
#include "models/effects/reverb/shimmer.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace shimmer_tests
{
namespace
{

// The shimmer reverb core: registry row and parameters, the mix, width and
// interval tables, the pre-delay for free and synced times, the channels'
// independence and the right channel's catch-up after mono changes, the
// shifted interval heard in the tail, and a run in a module.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;

const auto preparedCore = &fxmodelchecks::preparedWith<ZEPH_Shimmer<float>>;

void playMono (ZEPH_Shimmer<float>& core, int n, float x = 0.0f)
{
    for (int i = 0; i < n; ++i)
    {
        float v = x;
        core.processMono (v);
    }
}
} // namespace

TEST (Shimmer, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("shimmerZEPH_circuit", "shimmerZEPH_circuit Shimmer Reverb", "Shimmer Circuit",
                                                 "220720"),
               0);
    EXPECT_LT (effectrows::registryIndex ("AutoSwell_circuit"), effectrows::registryIndex ("shimmerZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<shimmerZEPH_circuit> ("shimmerZEPH_circuit");
    const std::vector<effectrows::parameter> parameters { { "fDelay", 50.0 },   { "fReverbTime", 0.5 }, { "fMix", 0.4 },
                                                          { "fTone", 0.5 },     { "fWidth", 1.0 },      { "fHighCut", 1100.0 },
                                                          { "iInterval", 2 },   { "iSync", 0 },         { "iTails", 0 },
                                                          { "iSyncIndex", 10 }, { "fTempo", 120 } };
    fxmodelchecks::expectInOutCircuitWithParameters ("shimmerZEPH_circuit", parameters);
    ZEPH_Shimmer<float> core;
    EXPECT_EQ (core.getParameters().size(), 11u);
    const auto& c = core.getChannel (0);
    EXPECT_EQ (c.pitch.ratio.applied, 2.0000012f);
    EXPECT_FLOAT_EQ (c.delaySamples, 44100.0f * 0.001f * 50.0f + 1.0f);
    EXPECT_EQ (c.preDelay.size(), size_t (std::lround (4.5 * 44100.0)) + 1u);
}

// Settled mix gains dry 1 - m^2 and wet 2m - m^2; mix 0 plays the input
// exactly. Width w makes the coefficient 0.5 - 0.5 w^2.
TEST (Shimmer, MixAndWidthAfterTheirGlide)
{
    struct Case
    {
        double mix, width, dry, wet, coef;
    };
    for (const Case& k : std::vector<Case> { { 0.0, 1.0, 1.0, 0.0, 0.0 },
                                             { 1.0, 0.0, 0.0, 1.0, 0.5 },
                                             { 0.5, 0.5, 0.75, 0.75, 0.375 },
                                             { 1e30, -1e30, 0.0, 1.0, 0.5 } })
    {
        SCOPED_TRACE (testing::Message() << k.mix << " " << k.width);
        auto core = preparedCore (48000.0, { { "fMix", k.mix }, { "fWidth", k.width } });
        playMono (*core, 12000);
        const auto& c = core->getChannel (0);
        EXPECT_FLOAT_EQ (c.dryGain, float (k.dry));
        EXPECT_FLOAT_EQ (c.wetGain, float (k.wet));
        EXPECT_FLOAT_EQ (c.widthCoef, float (k.coef));
    }
    auto dry = preparedCore (48000.0, { { "fMix", 0.0 } });
    playMono (*dry, 12000);
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (int i = 0; i < 20000; ++i)
    {
        const float x = uniform (random);
        float v = x;
        dry->processMono (v);
        ASSERT_EQ (v, x) << i;
    }
}

// The interval byte picks ratio and the lowpass ahead of the shifter.
TEST (Shimmer, IntervalTable)
{
    struct Case
    {
        double interval;
        float ratio, cutoff;
    };
    for (const Case& k : std::vector<Case> { { 0, 0.24999972f, 12000 },
                                             { 1.9, 0.49999973f, 12000 },
                                             { 2, 2.0000012f, 6000 },
                                             { 3, 4.0000043f, 3000 },
                                             { 7, 4.0000043f, 3000 },
                                             { -1, 4.0000043f, 3000 } })
    {
        SCOPED_TRACE (k.interval);
        auto core = preparedCore (44100.0, { { "iInterval", k.interval } });
        playMono (*core, 8);
        const auto& c = core->getChannel (0);
        EXPECT_EQ (c.pitch.ratio.applied, k.ratio);
        EXPECT_EQ (c.shiftLowpassSettings.frequency.current, k.cutoff);
    }
}

// Free: rate 0.001 ms + 1 samples, kept within the 4.5 s line. Synced:
// 60000 / tempo beats within 0 .. 4000 ms; sync off restores the last free
// value, also one received while synced.
TEST (Shimmer, PreDelayFreeAndSynced)
{
    struct Case
    {
        Values values;
        float ms;
    };
    for (const Case& k : std::vector<Case> {
             { { { "fDelay", 0.0 } }, 0.0f },
             { { { "fDelay", 1234.0 } }, 1234.0f },
             { { { "fDelay", 1e6 } }, 4499.0f },
             { { { "fDelay", -50.0 } }, 0.0f },
             { { { "iSync", 1 }, { "fTempo", 120 }, { "iSyncIndex", 10 } }, 500.0f },
             { { { "iSync", 1 }, { "fTempo", 120 }, { "iSyncIndex", 40 } }, 2000.0f },
             { { { "iSync", 1 }, { "fTempo", 120 }, { "iSyncIndex", -3 } }, 2000.0f },
             { { { "iSync", 1 }, { "fTempo", 30 }, { "iSyncIndex", 16 } }, 4000.0f },
             { { { "iSync", 1 }, { "fTempo", 20 }, { "iSyncIndex", 16 } }, 4000.0f },
             { { { "fDelay", 300.0 }, { "iSync", 1 }, { "fDelay", 700.0 }, { "iSync", 0 } }, 700.0f } })
    {
        SCOPED_TRACE (k.ms);
        auto core = preparedCore (96000.0, k.values);
        playMono (*core, 8);
        const auto& c = core->getChannel (0);
        EXPECT_FLOAT_EQ (c.delaySamples, 96000.0f * 0.001f * k.ms + 1.0f);
        EXPECT_LT (size_t (c.delaySamples), c.preDelay.size());
    }
    ZEPH_Shimmer<float> synced;
    synced.setParameter ("iSync", 1.0f);
    synced.setParameter ("fTempo", 20.0f);
    synced.setParameter ("iSyncIndex", 16.0f);
    EXPECT_EQ (synced.syncedDelayMs(), 4000.0f);
}

// Stereo: each side hears only its own input. A change made while mono
// reaches the right channel at the next stereo tick.
TEST (Shimmer, ChannelsAreIndependentAndCatchUp)
{
    auto core = preparedCore (44100.0, { { "fMix", 0.6 }, { "fDelay", 5.0 } });
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    double leftEnergy = 0.0;
    for (int i = 0; i < 44100; ++i)
    {
        float l = uniform (random), r = 0.0f;
        core->processStereo (l, r);
        ASSERT_EQ (r, 0.0f) << i;
        leftEnergy += double (l) * l;
    }
    EXPECT_GT (leftEnergy, 100.0);

    core->setParameter ("fMix", 1.0f);
    core->setParameter ("iInterval", 0.0f);
    core->setParameter ("fDelay", 80.0f);
    playMono (*core, 12000);
    const auto& left = core->getChannel (0);
    const auto& right = core->getChannel (1);
    EXPECT_EQ (left.wetGain, 1.0f);
    EXPECT_NE (right.wetGain, 1.0f); // mono runs one channel
    for (int i = 0; i < 12000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
    }
    EXPECT_EQ (right.wetGain, left.wetGain);
    EXPECT_EQ (right.dryGain, left.dryGain);
    EXPECT_EQ (right.pitch.ratio.applied, 0.24999972f);
    EXPECT_EQ (right.delaySamples, left.delaySamples);
}

// A held note, then silence: the tail's strongest line is the note shifted
// by the interval.
TEST (Shimmer, TailCarriesTheShiftedNote)
{
    constexpr double rate = 44100.0;
    struct Case
    {
        double interval, ratio;
    };
    for (const Case& k : std::vector<Case> { { 0, 0.25 }, { 1, 0.5 }, { 2, 2.0 }, { 3, 4.0 } })
    {
        SCOPED_TRACE (k.interval);
        auto core = preparedCore (rate, { { "fMix", 1.0 }, { "fTone", 0.0 }, { "fHighCut", 16000.0 },
                                          { "fReverbTime", 1.0 }, { "iInterval", k.interval } });
        const double note = 880.0;
        auto x = fxsignals::sine (note, rate, size_t (2.5 * rate), 0.3);
        std::fill (x.begin() + long (1.5 * rate), x.end(), 0.0);
        const auto y = fxsignals::runMono (*core, x);
        const size_t from = size_t (1.6 * rate), n = 8192;
        const double shifted = note * k.ratio;
        const double peak = fxsignals::peakFrequency (y, from, n, rate, 150.0, 5000.0);
        EXPECT_NEAR (peak, shifted, 0.02 * shifted);
        EXPECT_GT (fxsignals::magnitudeAt (y, from, n, rate, shifted), 5.0 * fxsignals::magnitudeAt (y, from, n, rate, note));
        for (double v : y)
            ASSERT_TRUE (std::isfinite (v));
    }
}

class ShimmerNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (ShimmerNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.8);
    const auto expected = fxmodelchecks::coreOutput<ZEPH_Shimmer<float>> (in, rate, { { "fMix", 0.7 }, { "fDelay", 20.0 } });
    expectPlaysAsTheCore (single ("shimmerZEPH_circuit"), { "2:fMix=0.7", "2:fDelay=20" }, expected, 1e-4, 1.0);
}
} // namespace
} // namespace shimmer_tests
