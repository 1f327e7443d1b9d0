#include "circuits/framework/circuit.h"
#include "models/effects/modulation/stonephaser.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace stonephaser_tests
{
namespace
{

// The Small Stone phaser core: its registry row and parameters, the synced
// LFO rate for tempo and note, the LFO period heard in the coefficient, the
// glides and gains of feedback and mix, the stereo spread, the guards on
// rate, depth and feedback at the corners of the knobs and rates, and a run
// in a module.
namespace
{
template <typename T>
class StonePhaserTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (StonePhaserTest, SampleTypes);

using Values = std::vector<std::pair<const char*, double>>;

template <typename T>
void playSilence (ZEPH_SmallStonePhaser<T>& core, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        T l = 0, r = 0;
        core.processStereo (l, r);
    }
}

template <typename T>
const auto preparedCore = &fxmodelchecks::preparedWith<ZEPH_SmallStonePhaser<T>>;

// The mean number of samples between the left LFO's wraps over `seconds`.
template <typename T>
double lfoPeriod (ZEPH_SmallStonePhaser<T>& core, double rate, double seconds)
{
    long first = -1, last = -1, wraps = 0;
    T previous = core.getEngine().phaseLeft;
    const auto n = static_cast<long> (seconds * rate);
    for (long i = 0; i < n; ++i)
    {
        T l = 0, r = 0;
        core.processStereo (l, r);
        const T p = core.getEngine().phaseLeft;
        if (p < previous)
        {
            if (first < 0)
                first = i;
            last = i;
            ++wraps;
        }
        previous = p;
    }
    return wraps > 1 ? double (last - first) / double (wraps - 1) : 0.0;
}
} // namespace

TEST (StonePhaser, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("stone_phaser_ZEPH_circuit", "stone_phaser_ZEPH_circuit Small Stone Phaser",
                                                 "Small Stone Phaser Circuit", "220509"),
               0);
    EXPECT_LT (effectrows::registryIndex ("KlonCentaur_circuit"), effectrows::registryIndex ("stone_phaser_ZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<stone_phaser_ZEPH_circuit> ("stone_phaser_ZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("stone_phaser_ZEPH_circuit",
                                                     { { "fFeedback", 0.0 }, { "fDepth", 0.4 }, { "fMix", 0.5 },
                                                       { "fLFORate", 4.0 }, { "iSync", 0 }, { "iStereo", 0 },
                                                       { "fTempo", 120 }, { "iSyncIndex", 10 } });
    ZEPH_SmallStonePhaser<float> core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fFeedback", 0.0 }, { "fDepth", 0.4 }, { "fMix", 0.5 }, { "fLFORate", 4.0 },
                                       { "iSync", 0 }, { "iStereo", 0 }, { "fTempo", 120 }, { "iSyncIndex", 10 } },
                                     true);
    // The record the engine was built from: nominal rate, four-stage colour.
    EXPECT_EQ (core.getSettings().sampleRate.applied, 44100.0f);
    EXPECT_EQ (core.getEngine().colourMode, 1);
    EXPECT_EQ (core.getEngine().blockLength, 64);
}

// The synced rate is 999.99994 / (60000 / tempo x beats) Hz within
// [0.1, 10]; an index past 16 or below 0 takes four beats.
TEST (StonePhaser, SyncedRateForTempoAndNote)
{
    struct Case
    {
        double tempo, index, hz;
    };
    const Case cases[] = {
        { 120, 10, 1.9999999 }, // 500 ms
        { 120, 0, 10 },         // 15.625 ms, 64 Hz
        { 120, 16, 0.5 },       // four beats
        { 120, 17, 0.5 },       { 120, -1, 0.5 }, { 120, 1e30, 0.5 }, { 120, -1e30, 0.5 },
        { 90, 7, 2.9999998 },   // half a beat, 333.3 ms
        { 40, 16, 0.16666666 }, // 6 s
        { 10, 16, 0.1 },        // 24 s, below the lowest rate
        { 0, 10, 0.1 },         { -120, 10, 0.1 }, { 1e30, 10, 10 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " BPM, index " << c.index);
        ZEPH_SmallStonePhaser<float> core;
        core.setParameter ("fTempo", float (c.tempo));
        core.setParameter ("iSyncIndex", float (c.index));
        EXPECT_EQ (core.getSettings().lfoRate.value, 4.0f); // sync still off
        core.setParameter ("iSync", 1.0f);
        EXPECT_NEAR (core.getSettings().lfoRate.value, c.hz, 1e-6 * c.hz);
    }

    // While synced a free rate waits; switching sync off brings back the
    // last one, or the default before any was set.
    ZEPH_SmallStonePhaser<float> core;
    core.setParameter ("iSync", -3.0f);
    EXPECT_NEAR (core.getSettings().lfoRate.value, 2.0f, 1e-6);
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 4.0f);
    core.setParameter ("iSync", 1.0f);
    core.setParameter ("fLFORate", 0.7f);
    core.setParameter ("fTempo", 60.0f);
    EXPECT_NEAR (core.getSettings().lfoRate.value, 1.0f, 1e-6);
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 0.7f);
}

// The LFO runs one cycle in fs / rate samples, free or synced, at any rate
// of the host; far beyond half a cycle per block it is held there.
TYPED_TEST (StonePhaserTest, LfoPeriodInSamples)
{
    using T = TypeParam;
    struct Case
    {
        double rate;
        Values values;
        double samples;
    };
    const Case cases[] = {
        { 48000, { { "fLFORate", 3 } }, 16000 },
        { 44100, { { "fLFORate", 0.5 } }, 88200 },
        { 96000, { { "fLFORate", 7 } }, 96000.0 / 7.0 },
        { 48000, { { "iSync", 1 }, { "fTempo", 120 } }, 24000 },         // 2 Hz
        { 48000, { { "iSync", 1 }, { "fTempo", 150 }, { "iSyncIndex", 13 } }, 38400 }, // two beats, 1.25 Hz
        { 48000, { { "fLFORate", 1e30 } }, 128 },                       // held at fs / 128
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        auto core = preparedCore<T> (c.rate, c.values);
        const double seconds = std::min (12.0, 8.0 * c.samples / c.rate);
        EXPECT_NEAR (lfoPeriod (*core, c.rate, seconds) / c.samples, 1.0, 2e-3);
    }
}

// Rates no LFO can follow (any size, either sign) cost the same per block
// and leave both phases in (-1, 1].
TYPED_TEST (StonePhaserTest, PhasesStayBoundedForAnyRate)
{
    using T = TypeParam;
    using E = StonePhaserEngine<T>;
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    struct Wrap
    {
        T in, out;
    };
    for (const auto& w : { Wrap { T (1), T (1) }, Wrap { T (-1), T (1) }, Wrap { T (1.25), T (-0.75) },
                           Wrap { T (3.5), T (-0.5) }, Wrap { T (-2.5), T (-0.5) }, Wrap { T (1e30), T (0) },
                           Wrap { inf, T (0) }, Wrap { -inf, T (0) }, Wrap { nan, T (0) } })
    {
        SCOPED_TRACE (w.in);
        EXPECT_EQ (E::wrapPhase (w.in), w.out);
    }

    for (T rate : { T (1e30), inf, -inf, nan, T (-5), T (2e4), T (0) })
    {
        SCOPED_TRACE (rate);
        ZEPH_SmallStonePhaser<T> core;
        core.setParameter ("iStereo", 1);
        core.setParameter ("fLFORate", rate);
        core.prepare (T (48000));
        for (int i = 0; i < 48000; ++i)
        {
            T l = T (0.1), r = T (-0.1);
            core.processStereo (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            const auto& e = core.getEngine();
            ASSERT_TRUE (e.phaseLeft > T (-1) && e.phaseLeft <= T (1)) << e.phaseLeft;
            ASSERT_TRUE (e.phaseRight > T (-1) && e.phaseRight <= T (1)) << e.phaseRight;
        }
        EXPECT_LE (core.getEngine().phaseStep, T (1));
        EXPECT_GE (core.getEngine().phaseStep, T (0));
    }
}

// Feedback and mix glide over 0.125 s (1500 ticks of 4 samples at 48 kHz)
// to their gains; feedback 1 is -0.9 around the four-stage pair and 0.8
// around the six stages, mix 0.5 is both paths at 0.707; values beyond
// 0 .. 1 play as the nearest end.
TEST (StonePhaser, FeedbackAndMixGainsAfterTheirGlide)
{
    struct Case
    {
        double feedback, mix;
        double four, six, dry, wet;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, 1, 0 },
        { 1, 1, -0.9, 0.8, 0, 1 },
        { 0.5, 0.5, -0.675, 0.3, 0.707, 0.707 },
        { 0.25, 0.25, -0.39375, 0.125, 0.905250, 0.301750 },
        { 7, 1e30, -0.9, 0.8, 0, 1 },
        { -2, -3, 0, 0, 1, 0 },
        { 1e30, -1e30, -0.9, 0.8, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.feedback << ", " << c.mix);
        auto core = preparedCore<float> (48000, {});
        playSilence (*core, 256);
        core->setParameter ("fFeedback", float (c.feedback));
        core->setParameter ("fMix", float (c.mix));
        playSilence (*core, 4 * 1400);
        const auto& e = core->getEngine();
        // From mix 0.5 (wet 0.707); beyond 0 .. 1 the glide passes the end early.
        if (c.mix >= 0.0 && c.mix <= 1.0 && std::abs (c.wet - 0.707) > 0.1)
        {
            EXPECT_GT (std::abs (e.wetGain - float (c.wet)), 1e-4) << "arrived before its glide ended";
        }
        playSilence (*core, 4 * 101);
        EXPECT_NEAR (e.feedbackFour, c.four, 1e-6);
        EXPECT_NEAR (e.feedbackSix, c.six, 1e-6);
        EXPECT_NEAR (e.dryGain, c.dry, 1e-6);
        EXPECT_NEAR (e.wetGain, c.wet, 1e-6);
    }
}

// Mix 0 is the dry input exactly. With "iStereo" off a mono sample plays
// what either chain plays; on, the right LFO runs 0.53 of a cycle ahead,
// reached by a glide, and at once after a change of rate.
TYPED_TEST (StonePhaserTest, DryPathMonoAndStereoSpread)
{
    using T = TypeParam;
    std::mt19937 random (3);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);
    std::vector<double> x (20000);
    for (auto& v : x)
        v = uniform (random);

    auto dry = preparedCore<T> (48000, { { "fMix", 0 } });
    playSilence (*dry, 8000); // past the glide from the default mix
    for (double v : x)
    {
        T l = T (v), r = T (-v);
        dry->processStereo (l, r);
        ASSERT_EQ (l, T (v));
        ASSERT_EQ (r, T (-v));
    }

    auto mono = preparedCore<T> (48000, { { "fFeedback", 0.6 }, { "fDepth", 0.8 } });
    auto pair = preparedCore<T> (48000, { { "fFeedback", 0.6 }, { "fDepth", 0.8 } });
    double err = 0.0, sig = 0.0;
    for (double v : x)
    {
        T m = T (v), l = T (v), r = T (v);
        mono->processMono (m);
        pair->processStereo (l, r);
        ASSERT_NEAR (double (l), double (r), 1e-4);
        err += (double (m) - double (l)) * (double (m) - double (l));
        sig += double (l) * double (l);
    }
    EXPECT_LT (std::sqrt (err / sig), 1e-4);

    auto spread = preparedCore<T> (48000, { { "iStereo", -1 } });
    auto relative = [&] {
        const auto& e = spread->getEngine();
        return double (StonePhaserEngine<T>::wrapPhase (e.phaseRight - e.phaseLeft));
    };
    playSilence (*spread, 64);
    // A prepare at a new rate sets the offset at its target at once.
    EXPECT_NEAR (relative(), 1.06 - 2.0, 1e-5);
    spread->setParameter ("iStereo", 0);
    playSilence (*spread, 4800);
    EXPECT_GT (std::abs (relative()), 0.3) << "the offset jumped instead of gliding";
    playSilence (*spread, 5 * 48000);
    EXPECT_NEAR (relative(), 0.0, 1e-4);
}

// Every corner of the knobs at the lowest and highest rates, also values
// far beyond the knobs, plays bounded: the coefficient stays below the one
// that turns by 90 degrees at 0.45 of the rate, and depth or feedback past
// 1 play as 1 (the sweep would reach an unstable coefficient at depth 1.3
// and 48 kHz, the loops at feedback 2.45 and 1.16).
TEST (StonePhaser, StableAtEveryCorner)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    const float maxCoefficient = float (StonePhaserEngine<float>::kMaxOmega) - 1.0f;
    for (uint8_t mode : { uint8_t (1), uint8_t (3) })
        for (double rate : { 11025.0, 22050.0, 48000.0, 192000.0, 384000.0 })
            for (double depth : { 0.0, 1.0, 1.3, 1e30, -1e30 })
                for (double feedback : { 1.0, 2.45, 1e30, -1e30 })
                {
                    SCOPED_TRACE (testing::Message() << "mode " << int (mode) << ", " << rate << " Hz, depth " << depth
                                                     << ", feedback " << feedback);
                    StonePhaserSettings<float> s;
                    s.sampleRate.set (float (rate));
                    s.colourMode.set (mode);
                    s.lfoRate.set (9.0f);
                    s.depth.set (float (depth));
                    s.feedback.set (float (feedback));
                    s.feedback.current = float (feedback);
                    s.mix.set (0.5f);
                    s.mix.current = 0.5f;
                    s.spread.set (0.03f);
                    StonePhaserEngine<float> e;
                    e.update (s, 1);
                    double top = 0.0, early = 0.0;
                    const auto n = static_cast<size_t> (rate);
                    for (size_t i = 0; i < n; ++i)
                    {
                        float l = uniform (random), r = uniform (random);
                        e.process (l, r);
                        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
                        ASSERT_LE (e.left.coef, maxCoefficient + 1e-5f);
                        ASSERT_LE (e.right.coef, maxCoefficient + 1e-5f);
                        ASSERT_GE (e.left.coef, -1.0f);
                        top = std::max (top, double (std::max (std::abs (l), std::abs (r))));
                        if (i == n / 4)
                            early = top;
                    }
                    EXPECT_LT (top, 30.0);
                    EXPECT_LE (top, 2.0 * early);
                }

    // Past 1 the same sound as 1 (feedback: the gains above).
    {
        auto at1 = preparedCore<float> (48000, { { "fDepth", 1.0 }, { "fMix", 1 } });
        auto past = preparedCore<float> (48000, { { "fDepth", 1.3 }, { "fMix", 1 } });
        for (int i = 0; i < 20000; ++i)
        {
            float a = uniform (random), b = a;
            at1->processMono (a);
            past->processMono (b);
            ASSERT_EQ (a, b) << i;
        }
    }
}

// In a module the circuit plays what the float core plays alone.
class StonePhaserNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (StonePhaserNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    std::mt19937 random (11);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    for (auto& v : in)
        v = uniform (random);
    writeInput (in, rate);
    const auto expected = fxmodelchecks::coreOutput<ZEPH_SmallStonePhaser<float>> (
        in, rate, { { "fFeedback", 0.7 }, { "fDepth", 0.9 }, { "fMix", 0.8 }, { "fLFORate", 1.5 } });
    expectPlaysAsTheCore (single ("stone_phaser_ZEPH_circuit"),
                          { "2:fFeedback=0.7", "2:fDepth=0.9", "2:fMix=0.8", "2:fLFORate=1.5" }, expected, 1e-4, 1.0);
}
} // namespace
} // namespace stonephaser_tests
