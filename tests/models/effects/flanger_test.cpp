#include "models/effects/modulation/flanger.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace flanger_tests
{
namespace
{

// The flanger: registry row and parameters, the time taper, the tempo-synced
// rates, the comb of a frozen sweep against 0.75 |1 + e^(-i w D)|, the
// stereo sweep in step and in opposition, the feedback's soft clip and its
// clamps, and the module run.
namespace
{
using Flanger = ZEPH_Flanger<float>;
const auto prepared = &fxmodelchecks::preparedWith<Flanger>;

// Long enough for the 0.425 s glides to land within float precision.
void settle (Flanger& core, double rate, double seconds = 4.0)
{
    for (size_t i = 0; i < size_t (seconds * rate); ++i)
    {
        float l = 0.0f, r = 0.0f;
        core.processStereo (l, r);
    }
}

// A repeatable white noise in -1 .. 1.
struct Noise
{
    uint32_t state;
    explicit Noise (uint32_t seed) : state (seed) {}
    double next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return double (state) / 2147483648.0 - 1.0;
    }
};

std::vector<double> impulseResponse (Flanger& core, size_t n, bool right = false)
{
    std::vector<double> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        core.processStereo (l, r);
        y[i] = right ? r : l;
    }
    return y;
}
} // namespace

TEST (Flanger, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("flangerZEPH_circuit", "flangerZEPH_circuit Nimbo Flanger",
                                                 "Nimbo Flanger Circuit", "220709"),
               0);
    EXPECT_LT (effectrows::registryIndex ("nimboFlangerZEPH_circuit"), effectrows::registryIndex ("flangerZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<flangerZEPH_circuit> ("flangerZEPH_circuit");
    const std::vector<effectrows::parameter> list { { "fLFORate", 4.0 }, { "fLFODepth", 0.25 }, { "fFeedback", 0.75 },
                                                    { "fStereo", 0.0 },  { "fPreDelay", 0.5 },  { "iSync", 0 },
                                                    { "iSyncIndex", 10 }, { "fTempo", 120 } };
    fxmodelchecks::expectInOutCircuitWithParameters ("flangerZEPH_circuit", list);

    // The defaults once the glides from the record's start values landed:
    // depth 0.85 ms, pre-delay 3 ms, g = (0.735 - 0.5) 8.1, offset 2.
    auto core = prepared (44100.0, {});
    settle (*core, 44100.0);
    const auto& e = core->getEngine();
    EXPECT_NEAR (e.depth, 0.85e-3 * 44100.0, 1e-3);
    EXPECT_NEAR (e.base, 3e-3 * 44100.0, 1e-3);
    EXPECT_NEAR (e.g, 0.235 * 8.1, 1e-5);
    EXPECT_NEAR (e.offset, 2.0, 1e-5);
    EXPECT_FLOAT_EQ (e.dry, 0.75f);
    EXPECT_NEAR (e.wet, 0.75 - 0.75 * 0.000122 * std::pow (0.235 * 8.1, 6.0), 1e-6);
    EXPECT_FLOAT_EQ (e.increment, 4.0f / 44100.0f);
    EXPECT_EQ (e.left.size(), 2206u);
}

TEST (Flanger, TimeTaper)
{
    const std::pair<float, float> points[] = { { 0.0f, 0.0f },   { 0.25f, 0.85f }, { 0.5f, 3.0f }, { 0.75f, 6.5f },
                                               { 1.0f, 12.0f },  { 0.125f, 0.425f }, { 0.875f, 9.25f },
                                               { -0.5f, -0.5f }, { 3.0f, 3.0f } };
    for (const auto& [knob, ms] : points)
        EXPECT_FLOAT_EQ (Flanger::timeTaper (knob), ms) << knob;
}

TEST (Flanger, SyncedRates)
{
    struct Case
    {
        int index;
        double hz;
    };
    // One beat at 120 BPM is 500 ms; 1/32 beat would be 64 Hz and stops at
    // 10 Hz; an index past the table reads four beats.
    for (const Case c : { Case { 10, 999.99994 / 500.0 }, Case { 0, 10.0 }, Case { 16, 0.5 }, Case { 40, 0.5 },
                          Case { -3, 0.5 } })
    {
        auto core = prepared (48000.0, { { "iSync", 1 }, { "iSyncIndex", double (c.index) } });
        settle (*core, 48000.0, 0.01);
        EXPECT_NEAR (core->getEngine().increment * 48000.0, c.hz, 1e-4 * c.hz) << c.index;
    }
    // The free rate waits while sync is on and returns with it off.
    auto core = prepared (48000.0, { { "iSync", 1 }, { "fLFORate", 7.0 } });
    settle (*core, 48000.0, 0.01);
    EXPECT_NEAR (core->getEngine().increment * 48000.0, 999.99994 / 500.0, 1e-3);
    core->setParameter ("iSync", 0.0f);
    settle (*core, 48000.0, 0.01);
    EXPECT_NEAR (core->getEngine().increment * 48000.0, 7.0, 1e-4);
    // Tempo 0 gives the lower bound.
    core->setParameter ("fTempo", 0.0f);
    core->setParameter ("iSync", 1.0f);
    settle (*core, 48000.0, 0.01);
    EXPECT_NEAR (core->getEngine().increment * 48000.0, 0.01, 1e-6);
}

// A frozen sweep at depth 0 and no feedback: 0.75 x[n] + 0.75 x[n - D], a
// comb of magnitude 1.5 |cos (pi f D / fs)|.
TEST (Flanger, FrozenSweepIsAComb)
{
    constexpr double fs = 48000.0;
    auto core = prepared (fs, { { "fLFORate", 0.0 }, { "fLFODepth", 0.0 }, { "fFeedback", 0.5 }, { "fPreDelay", 0.5 } });
    settle (*core, fs);
    ASSERT_NEAR (core->getEngine().base, 144.0, 1e-3);
    ASSERT_FLOAT_EQ (core->getEngine().g, 0.0f);
    const auto h = impulseResponse (*core, 512);
    size_t peak = 1;
    for (size_t n = 1; n < h.size(); ++n)
        if (std::abs (h[n]) > std::abs (h[peak]))
            peak = n;
    EXPECT_NEAR (h[0], 0.75, 1e-6);
    EXPECT_NEAR (h[peak], 0.75, 1e-4);
    const double d = double (peak);
    for (const double hz : { 100.0, 1000.0 / 6.0, 500.0, 2345.0 })
    {
        std::complex<double> sum = 0.0;
        for (size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::polar (1.0, -2.0 * fxsignals::kPi * hz / fs * double (n));
        EXPECT_NEAR (std::abs (sum), 1.5 * std::abs (std::cos (fxsignals::kPi * hz * d / fs)), 2e-3) << hz;
    }
}

// "fStereo" 0 runs both sweeps together; 1 puts them half a cycle apart, so
// the right delay is base + (1 - |t|) depth. Far outside 0 .. 1 it is held
// at the knob's ends, and the wrap takes no time.
TEST (Flanger, StereoSweeps)
{
    constexpr double fs = 44100.0;
    for (const double knob : { 0.0, 1.0, -1e30, 1e30, -3.0e38 })
    {
        SCOPED_TRACE (knob);
        auto core = prepared (fs, { { "fStereo", knob }, { "fLFORate", 2.0 }, { "fLFODepth", 1.0 } });
        settle (*core, fs, 2.0);
        const double offset = knob > 0.5 ? 1.0 : 2.0;
        EXPECT_NEAR (core->getEngine().offset, offset, 1e-5);
        const auto start = std::chrono::steady_clock::now();
        double maxDiff = 0.0;
        Noise noise (7);
        for (int i = 0; i < 20000; ++i)
        {
            float l = float (noise.next()) * 0.3f, r = l;
            core->processStereo (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            maxDiff = std::max (maxDiff, double (std::abs (l - r)));
        }
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
        // The offset's glide ends a rounding step short of 2.
        if (offset == 2.0)
            EXPECT_LT (maxDiff, 1e-3);
        else
            EXPECT_GT (maxDiff, 0.01);
    }
}

// The soft clip at equal rates: (c - c^3 / 12) / 4 on c clamped to +-2; the
// feedback drive stays at the knob's ends, however far past them a value
// goes; at 32 kHz, with no converter banks, the feedback still sounds.
TEST (Flanger, FeedbackShaperAndClamps)
{
    for (const double c : { -5.0, -2.0, -1.0, 0.0, 0.3, 1.0, 2.0, 1e30 })
    {
        const double k = std::max (-2.0, std::min (2.0, c));
        EXPECT_NEAR (FlangerChannel<double>::shape (c), (k - k * k * k * 0.083333) * 0.25, 1e-12) << c;
    }
    for (const auto& [knob, g] : { std::pair { 1e30, 0.47 * 8.1 }, std::pair { -1e30, -0.47 * 8.1 },
                                   std::pair { 1.0, 0.47 * 8.1 }, std::pair { 0.0, -0.47 * 8.1 } })
    {
        auto core = prepared (48000.0, { { "fFeedback", knob } });
        settle (*core, 48000.0, 6.0);
        EXPECT_NEAR (core->getEngine().g, g, 1e-4) << knob;
    }
    for (const double fs : { 32000.0, 176400.0 })
    {
        auto core = prepared (fs, { { "fFeedback", 1.0 }, { "fLFORate", 0.0 }, { "fLFODepth", 0.0 } });
        settle (*core, fs, 6.0);
        EXPECT_EQ (core->getEngine().shaperL.phases(), 1u) << fs;
        const auto h = impulseResponse (*core, size_t (0.02 * fs));
        // The second echo, at twice the pre-delay, comes only through the
        // feedback.
        const size_t d = size_t (std::lround (0.003 * fs));
        double echo = 0.0;
        for (size_t n = 2 * d - 3; n < 2 * d + 4; ++n)
            echo = std::max (echo, std::abs (h[n]));
        EXPECT_GT (echo, 0.05) << fs;
    }
}

TEST (Flanger, MonoIsTheMeanOfTheStereoStep)
{
    auto a = prepared (48000.0, { { "fStereo", 0.7 } });
    auto b = prepared (48000.0, { { "fStereo", 0.7 } });
    Noise noise (3);
    for (int i = 0; i < 30000; ++i)
    {
        const float x = float (noise.next()) * 0.5f;
        float m = x, l = x, r = x;
        a->processMono (m);
        b->processStereo (l, r);
        ASSERT_FLOAT_EQ (m, (l + r) * 0.5f) << i;
    }
}

class FlangerNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (FlangerNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 1.0);
    // With "fStereo" 0 both channels of a stereo run follow the mono sweep
    // once the right sweep's offset has glided from 0 to its place.
    const auto f = fxmodelchecks::coreOutput<ZEPH_Flanger<float>> (in, rate, { { "fStereo", 0.0 }, { "fLFORate", 3.0 } });
    expectPlaysAsTheCore (single ("flangerZEPH_circuit"), { "2:fStereo=0", "2:fLFORate=3" }, f, f, 1e-3, 0.01,
                          std::size_t (0.4 * rate));
}
} // namespace
} // namespace flanger_tests
