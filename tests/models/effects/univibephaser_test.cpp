#include "models/effects/modulation/univibephaser.h"
#include "models/effects/modulation/univibephaserdefaults.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace univibephaser_tests
{
namespace
{

// The UniVibe phaser's record and control path: registry row and parameter
// order, the lamp range, oscillator bounds and symmetry the knob curves
// give (worked out by hand from the curve points), the synced rates, the
// mode levels with their glide, the stored lamp tables, and the guards of
// the oscillator's steps.
namespace
{
namespace uv = qv::fx::univibedefaults;

using Values = std::vector<std::pair<const char*, double>>;

template <typename T>
void play (ZEPH_UniVibePhaser<T>& core, size_t n, T x = T (0))
{
    for (size_t i = 0; i < n; ++i)
    {
        T v = x;
        core.processMono (v);
    }
}

template <typename T>
std::unique_ptr<ZEPH_UniVibePhaser<T>> preparedCore (double rate, const Values& values)
{
    auto core = std::make_unique<ZEPH_UniVibePhaser<T>>();
    for (const auto& [name, value] : values)
        core->setParameter (name, static_cast<T> (value));
    core->prepare (static_cast<T> (rate));
    play (*core, 8);
    return core;
}
} // namespace

TEST (UniVibePhaser, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("univibe_phaser_ZEPH_circuit", "univibe_phaser_ZEPH_circuit UniVibe Phaser",
                                                 "UniVibe Phaser Circuit", "220620"),
               0);
    EXPECT_LT (effectrows::registryIndex ("mutron_phaser_ZEPH_circuit"), effectrows::registryIndex ("univibe_phaser_ZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<univibe_phaser_ZEPH_circuit> ("univibe_phaser_ZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("univibe_phaser_ZEPH_circuit",
                                                     { { "fVolume", 1.0 }, { "fDepth", 0.5 }, { "fLFORate", 3.5 },
                                                       { "iMode", 0 }, { "iSync", 0 }, { "iSyncIndex", 10 },
                                                       { "fTempo", 120 } });
    ZEPH_UniVibePhaser<float> core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fVolume", 1.0 }, { "fDepth", 0.5 }, { "fLFORate", 3.5 }, { "iMode", 0 },
                                       { "iSync", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } },
                                     true);
    EXPECT_EQ (core.getSettings().sampleRate.applied, 44100.0f);
}

// Rate position n = (R - 1) / 7.6, speed index k from the rate warp, then
// lamp scale 2 a b, offset c + d - a b, bounds 0.5 -/+ g / 2, symmetry e + f.
TEST (UniVibePhaser, KnobCurvesSetLampAndOscillator)
{
    struct Case
    {
        double rate, depth;
        double scale, offset, low, high, symmetry;
    };
    const Case cases[] = {
        { 3.5, 0.5, 8.7614273, 5.5343893, -0.2, 1.2, 0.4557551 }, // the defaults, k = 0.7363
        { 1.0, 0.5, 5.0, 6.8, 0.0, 1.0, 0.44 },                    // n = 0: the slowest settings
        { 0.2, 0.5, 5.0, 6.8, 0.0, 1.0, 0.44 },
        { 8.6, 1.0, 11.96, 4.02, -0.2, 1.2, 0.36 },                 // n = 1.0000001: the last points
        { 3.5, 0.0, 0.0, 9.915103, -0.2, 1.2, 0.4557551 },          // no sweep: the lamp sits at the offset
        { 0.5, 2.0, 10.4, 3.3, 0.0, 1.0, 0.3 },                     // a knob past 1 reads the last points
        { 5.0, 0.7, 11.93815, 3.6979914, -0.2, 1.2, 0.43002 },
        { 1e30, -5.0, 0.0, 10.8, -0.2, 1.2, 0.5 },                  // and below 0 the first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, depth " << c.depth);
        auto core = preparedCore<float> (48000, { { "fLFORate", c.rate }, { "fDepth", c.depth } });
        const auto& ch = core->getChannel();
        EXPECT_NEAR (ch.lampScale, c.scale, 2e-5);
        EXPECT_NEAR (ch.lampOffset, c.offset, 2e-5);
        EXPECT_NEAR (ch.oscillator.lower, c.low, 1e-6);
        EXPECT_NEAR (ch.oscillator.upper, c.high, 1e-6);
        EXPECT_NEAR (core->getSettings().lfo.symmetry.applied, c.symmetry, 1e-6);
    }
}

// Synced rates 999.99994 / (60000 / tempo x beats) within [1, 8.6] Hz; a
// free rate received while synced takes over at once.
TEST (UniVibePhaser, SyncedAndFreeRates)
{
    struct Case
    {
        double tempo, index, hz;
    };
    for (const auto& c : { Case { 120, 10, 1.9999999 }, Case { 120, 0, 8.6 }, Case { 20, 16, 1.0 }, Case { 150, 7, 4.9999995 },
                           Case { 120, -1, 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << c.tempo << " BPM, index " << c.index);
        ZEPH_UniVibePhaser<float> core;
        core.setParameter ("fTempo", float (c.tempo));
        core.setParameter ("iSyncIndex", float (c.index));
        core.setParameter ("iSync", 1.0f);
        EXPECT_NEAR (core.getSettings().lfoRate.value, c.hz, 1e-6 * c.hz);
    }
    ZEPH_UniVibePhaser<float> core;
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 3.5f);
    core.setParameter ("iSync", 1.0f);
    core.setParameter ("fLFORate", 6.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 6.0f);
    core.setParameter ("fTempo", 60.0f);
    EXPECT_NEAR (core.getSettings().lfoRate.value, 1.0f, 1e-6);
    core.setParameter ("iSync", 0.0f);
    EXPECT_EQ (core.getSettings().lfoRate.value, 6.0f);
}

// Chorus 0.63095737 dry and 0.5139187 wet, vibrato 0 and 0.6469853, reached
// along a glide of ceil (fs 0.125 / 4) ticks.
TEST (UniVibePhaser, ModeLevelsAfterTheirGlide)
{
    struct Case
    {
        double rate;
        uint64_t steps;
    };
    for (const auto& c : { Case { 44100, 1379 }, Case { 48000, 1500 }, Case { 22050, 690 } })
    {
        SCOPED_TRACE (c.rate);
        auto core = preparedCore<float> (c.rate, {});
        EXPECT_EQ (core->getSettings().coeffs.steps, c.steps);
        // The glide from 0.5 began at construction, with the count of one
        // sample per tick.
        play (*core, 4 * 6000);
        EXPECT_FLOAT_EQ (core->getChannel().dry, 0.63095737f);
        EXPECT_FLOAT_EQ (core->getChannel().wet, 0.5139187f);
        bool wasVibrato = false;
        for (const double mode : { 1.0, -1e30, 0.0, 7.0 })
        {
            SCOPED_TRACE (mode);
            core->setParameter ("iMode", float (mode));
            const bool vibrato = core->getSettings().mode.value != 0;
            play (*core, 4 * c.steps / 2);
            if (vibrato != wasVibrato)
            {
                EXPECT_GT (std::abs (core->getChannel().wet - (vibrato ? 0.6469853f : 0.5139187f)), 1e-5f) << "no glide";
            }
            wasVibrato = vibrato;
            play (*core, 4 * (c.steps / 2 + 4));
            EXPECT_FLOAT_EQ (core->getChannel().dry, vibrato ? 0.0f : 0.63095737f);
            EXPECT_FLOAT_EQ (core->getChannel().wet, vibrato ? 0.6469853f : 0.5139187f);
        }
    }
    // A mode below 0 saturates to 0: chorus.
    ZEPH_UniVibePhaser<float> core;
    core.setParameter ("iMode", -3.0f);
    EXPECT_EQ (core.getSettings().mode.value, 0);
}

// The lamp tables hold every stored row to the digits given, stay positive
// and below 2 (poles inside the unit circle), rise for stages 3 and 4 and
// peak near index 252 for stages 1 and 2.
TEST (UniVibePhaser, LampTablesThroughTheirRows)
{
    const double rows[6][4] = {
        { 0.00043624, 0.010422, 0.0042137, 0.039777 }, { 0.00076639, 0.018241, 0.015121, 0.13666 },
        { 0.0016861, 0.039718, 0.071071, 0.53959 },    { 0.0036902, 0.085047, 0.15905, 1.0420 },
        { 0.0067840, 0.15140, 0.31513, 1.7213 },       { 0.0097476, 0.21131, 0.59199, 1.9691 },
    };
    for (std::size_t s = 0; s < 4; ++s)
    {
        SCOPED_TRACE (s + 1);
        const auto& f = uv::lampTable<float> (s);
        const auto& d = uv::lampTable<double> (s);
        for (std::size_t r = 0; r < 6; ++r)
        {
            EXPECT_EQ (f[51 * r], float (rows[r][s]));
            EXPECT_EQ (d[51 * r], rows[r][s]);
        }
        std::size_t peak = 0;
        for (std::size_t i = 0; i < uv::lampTableLength; ++i)
        {
            ASSERT_GT (d[i], 0.0);
            ASSERT_LT (d[i], 2.0);
            if (d[i] > d[peak])
                peak = i;
            if (i > 0 && (s >= 2 || i <= 252))
            {
                ASSERT_GT (d[i], d[i - 1]) << i;
            }
        }
        EXPECT_EQ (peak, s < 2 ? 252u : 255u);
    }
}

// The oscillator's steps: span / s and span / (s - 1) times rate / fs, within
// one span; a stopped or backward rate holds it (at symmetry 1 the falling
// step would be 0 x inf).
TEST (UniVibePhaser, OscillatorStepsAndTheirGuards)
{
    struct Case
    {
        float fs, rate, symmetry, rising, falling;
    };
    const float span = 1.4f;
    const Case cases[] = {
        { 48000, 4, 0.4f, span / 0.4f * 4 / 48000, span / -0.6f * 4 / 48000 },
        { 48000, 0, 1.0f, 0, 0 },
        { 48000, 0, 0.4f, 0, 0 },
        { 48000, -3, 0.4f, 0, 0 },
        { 0, 4, 0.4f, 0, 0 },
        { 48000, 4, 1.0f, span / 1.0f * 4 / 48000, -span },
        { 48000, 4, 0.0f, span, span / -1.0f * 4 / 48000 },
        { 48000, 1e30f, 0.4f, span, -span },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, rate " << c.rate << ", symmetry " << c.symmetry);
        UniVibeLfoSettings<float> s;
        s.sampleRate.set (c.fs);
        s.rate.set (c.rate);
        s.symmetry.set (c.symmetry);
        s.low.set (-0.2f);
        s.high.set (1.2f);
        UniVibeLfo<float> o;
        o.update (s);
        EXPECT_FLOAT_EQ (o.risingStep, c.rising);
        EXPECT_FLOAT_EQ (o.fallingStep, c.falling);
        EXPECT_EQ (o.lower, -0.2f);
        EXPECT_EQ (o.upper, 1.2f);
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE (std::isfinite (o.advance()));
    }
}
} // namespace
} // namespace univibephaser_tests
