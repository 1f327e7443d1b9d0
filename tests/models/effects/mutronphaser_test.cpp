#include "models/effects/modulation/mutronphaser.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace mutronphaser_tests
{
namespace
{

// The MuTron phaser: the Small Stone's core on the six-stage colour. What is
// its own: the registry row, the parameter order, the colour and sync
// behaviour of its record, and the fixed chain at depth 0 whose notches lie
// where each of the six stages turns by 30, 90 and 150 degrees.
namespace
{
constexpr double kPi = 3.141592653589793;

// The frequency at which a first-order all-pass of coefficient a turns by
// `phase` radians.
double turnsBy (double a, double phase, double fs)
{
    return 2.0 * std::atan (std::tan (phase / 2.0) * (1.0 + a) / (1.0 - a)) * fs / (2.0 * kPi);
}

std::complex<double> allpass (double a, double w)
{
    const auto z1 = std::polar (1.0, -w);
    return (a + z1) / (1.0 + a * z1);
}
} // namespace

TEST (MuTronPhaser, RegistryRowParametersAndColour)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("mutron_phaser_ZEPH_circuit", "mutron_phaser_ZEPH_circuit MuTron Phaser",
                                                 "Small Stone Phaser Circuit", "220620"),
               0);
    EXPECT_LT (effectrows::registryIndex ("PitchDelaycircuit"), effectrows::registryIndex ("mutron_phaser_ZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<mutron_phaser_ZEPH_circuit> ("mutron_phaser_ZEPH_circuit");
    const std::vector<effectrows::parameter> expected = { { "fFeedback", 0.0 }, { "fDepth", 0.4 }, { "fMix", 0.5 },
                                                          { "fLFORate", 4.0 },  { "iSync", 0 },     { "iStereo", 0 },
                                                          { "iSyncIndex", 10 }, { "fTempo", 120 } };
    fxmodelchecks::expectInOutCircuitWithParameters ("mutron_phaser_ZEPH_circuit", expected);
    ZEPH_MuTronPhaser<float> core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fFeedback", 0.0 }, { "fDepth", 0.4 }, { "fMix", 0.5 }, { "fLFORate", 4.0 },
                                       { "iSync", 0 }, { "iStereo", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } },
                                     true);
    EXPECT_EQ (core.getSettings().sampleRate.applied, 44100.0f);
    EXPECT_EQ (core.getEngine().colourMode, 3);
    EXPECT_EQ (core.getSettings().spread.applied, 0.5f);
}

// Synced rates within [0.1, 10] Hz; a free rate received while synced takes
// over at once, and the tempo brings the synced rate back.
TEST (MuTronPhaser, SyncedAndFreeRates)
{
    struct Case
    {
        double tempo, index, hz;
    };
    for (const auto& c : { Case { 120, 10, 1.9999999 }, Case { 300, 0, 10 }, Case { 20, 16, 0.1 }, Case { 90, 7, 2.9999998 } })
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " BPM, index " << c.index);
        ZEPH_MuTronPhaser<float> core;
        core.setParameter ("fTempo", float (c.tempo));
        core.setParameter ("iSyncIndex", float (c.index));
        core.setParameter ("iSync", 1.0f);
        EXPECT_NEAR (core.getSettings().lfoRate.value, c.hz, 1e-6 * c.hz);
    }

    ZEPH_MuTronPhaser<float> core;
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 4.0f); // the default, not a stopped sweep
    core.setParameter ("iSync", 1.0f);
    EXPECT_NEAR (core.getSettings().lfoRate.value, 2.0f, 1e-6);
    core.setParameter ("fLFORate", 0.7f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 0.7f);
    core.setParameter ("fTempo", 60.0f);
    EXPECT_NEAR (core.getSettings().lfoRate.value, 1.0f, 1e-6);
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 0.7f);
}

// Depth 0 holds the sweep at e^(4.605 x 1.77) = 3466.3 Hz whatever the rate:
// at mix 0.5 the core plays 0.707 (1 + A^6), complete notches included.
TEST (MuTronPhaser, DepthZeroIsAFixedSixStageChain)
{
    for (const double fs : { 48000.0, 96000.0 })
        for (const double rate : { 0.5, 9.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, LFO " << rate);
            ZEPH_MuTronPhaser<double> core;
            core.setParameter ("fDepth", 0.0);
            core.setParameter ("fLFORate", rate);
            core.prepare (fs);
            const double a = 2.0 * kPi * 3466.3242 / fs - 1.0;
            for (const double turn : { kPi / 6, kPi / 2, 5 * kPi / 6 })
            {
                const double hz = turnsBy (a, turn, fs);
                EXPECT_LT (std::abs (fxresponse::measure (core, fs, hz, 0.25, 0.2, 1.0)), 2e-3) << hz;
            }
            for (const double hz : { 100.0, 1000.0, 5000.0 })
            {
                const auto expected = 0.707 * (1.0 + std::pow (allpass (a, 2.0 * kPi * hz / fs), 6));
                EXPECT_LT (std::abs (fxresponse::measure (core, fs, hz, 0.25, 0.2, 1.0) - expected), 2e-3) << hz;
            }
        }
}

class MuTronPhaserNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (MuTronPhaserNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    std::mt19937 random (13);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    for (auto& v : in)
        v = uniform (random);
    writeInput (in, rate);
    const auto expected = fxmodelchecks::coreOutput<ZEPH_MuTronPhaser<float>> (
        in, rate, { { "fFeedback", 0.6 }, { "fDepth", 0.9 }, { "fMix", 0.7 }, { "fLFORate", 2.5 } });
    expectPlaysAsTheCore (single ("mutron_phaser_ZEPH_circuit"),
                          { "2:fFeedback=0.6", "2:fDepth=0.9", "2:fMix=0.7", "2:fLFORate=2.5" }, expected, 1e-4, 1.0);
}
} // namespace
} // namespace mutronphaser_tests
