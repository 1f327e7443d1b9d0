#include "models/effects/core/fxdynamicsdetector.h"
#include "models/effects/dynamics/swellengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace swelldetector_tests
{
namespace
{

// The dynamics detector (attack and release times, the compressor law) and
// the swell engine (derived values, learning, onset, mute and fade-in in
// samples, margins, the fade filter's stability at every rate, the
// crossfading line's reset).
namespace
{
FxDynamicsDetector<float> detector (float fs, float threshold, float attackMs, float releaseMs, float ratio)
{
    FxDynamicsDetector<float> d;
    FxDynamicsDetectorSettings<float> s;
    s.init (fs, threshold, attackMs, releaseMs, ratio);
    d.update (s);
    return d;
}

SwellSettings<double> swellSettings (double fs, double threshold = 0.2)
{
    SwellSettings<double> s;
    s.init (fs, threshold, 40.0, 400.0, 100.0);
    return s;
}

// An engine at the auto swell's defaults that has learnt on silence, 100
// samples into a block (at a block's end the new margin includes the sample).
struct LearntEngine
{
    explicit LearntEngine (double fs = 44100.0, double threshold = 0.2)
    {
        auto s = swellSettings (fs, threshold);
        engine.reserve (fs);
        engine.applySettings (s);
        for (int i = 0; i < 12 * 4411 + 100; ++i)
            engine.process (0.0);
    }
    SwellEngine<double> engine;
};
} // namespace

// 90 % of a step in attackMs; above the threshold the level is pulled to
// threshold + excess / ratio; at or below it, or at ratio 1, the gain is 1.
TEST (DynamicsDetector, AttackTimeAndCompressorLaw)
{
    auto d = detector (44100.0f, 0.2f, 1.0f, 400.0f, 20.0f);
    int n = 0;
    while (d.envelope.level < 0.9f && n < 1000)
    {
        d.process (1.0f);
        ++n;
    }
    EXPECT_EQ (n, 45); // 44.1 samples to 90 %
    for (int i = 0; i < 20000; ++i)
        d.process (1.0f);
    EXPECT_NEAR (d.gain, 0.24f, 1e-6f);
    EXPECT_NEAR (d.process (1.0f), 0.24f, 1e-6f);

    for (float ratio : { 1.0f, 0.0f, -3.0f })
    {
        auto flat = detector (44100.0f, 0.2f, 1.0f, 400.0f, ratio);
        for (int i = 0; i < 500; ++i)
            EXPECT_EQ (flat.process (0.9f), 0.9f);
    }
    auto below = detector (44100.0f, 0.2f, 0.0f, 0.0f, 20.0f);
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (below.process (0.2f), 0.2f);
}

// Zero times follow at once both ways; the release takes its own time.
TEST (DynamicsDetector, ZeroTimesAndReleaseTime)
{
    auto d = detector (48000.0f, 0.2f, 0.0f, 0.0f, 4.0f);
    d.process (0.8f);
    EXPECT_EQ (d.envelope.level, 0.8f);
    d.process (0.1f);
    EXPECT_EQ (d.envelope.level, 0.1f);

    auto r = detector (48000.0f, 0.2f, 0.0f, 100.0f, 4.0f);
    r.process (1.0f);
    int n = 0;
    while (r.envelope.level > 0.1f && n < 100000)
    {
        r.process (0.0f);
        ++n;
    }
    EXPECT_NEAR (n, 4800, 1); // 100 ms to fall 90 %
}

// A rate change restarts the envelope at the owner's times (not the passing
// 2 ms / 100 ms); a new attack time alone keeps the level.
TEST (DynamicsDetector, RateChangeRestartsTimeChangeKeeps)
{
    FxDynamicsDetector<float> d;
    FxDynamicsDetectorSettings<float> s;
    s.init (44100.0f, 0.2f, 1.0f, 400.0f, 20.0f);
    d.update (s);
    for (int i = 0; i < 100; ++i)
        d.process (0.7f);
    const float level = d.envelope.level;
    ASSERT_GT (level, 0.6f);

    s.attackMs.set (5.0f);
    d.update (s);
    EXPECT_EQ (d.envelope.level, level);
    EXPECT_FLOAT_EQ (d.envelope.attack, std::pow (0.1f, 1.0f / (5.0f * 0.001f * 44100.0f)));

    s.sampleRate.set (96000.0f);
    d.update (s);
    EXPECT_EQ (d.envelope.level, 0.0f);
    EXPECT_FLOAT_EQ (d.envelope.attack, std::pow (0.1f, 1.0f / (5.0f * 0.001f * 96000.0f)));
    EXPECT_FLOAT_EQ (d.envelope.release, std::pow (0.1f, 1.0f / (400.0f * 0.001f * 96000.0f)));
    EXPECT_FLOAT_EQ (d.inverseRatio, 0.05f);
}

TEST (SwellEngine, DerivedValuesAtTheDefaults)
{
    SwellEngine<double> e;
    auto s = swellSettings (44100.0);
    e.applySettings (s);
    EXPECT_DOUBLE_EQ (e.delaySamples, 1764.0);
    EXPECT_DOUBLE_EQ (e.muteSamples, 1764.0);
    EXPECT_NEAR (e.releaseStep, 0.00068027, 1e-8);
    EXPECT_NEAR (e.attackStep, 0.0000566893, 1e-10);
    EXPECT_DOUBLE_EQ (e.blockLength, 4410.0);
    EXPECT_DOUBLE_EQ (e.decayHoldSamples, 88.2);
    EXPECT_NEAR (e.ratio, 1.3803843, 1e-6);
    EXPECT_NEAR (e.fadeCoeffMin, 0.86006, 1e-5);
    EXPECT_EQ (e.delayLine.size(), 22051u);

    s.sampleRate.set (48000.0);
    e.applySettings (s);
    EXPECT_NEAR (e.fadeCoeffMin, 0.82546, 1e-5);

    // Attack below one sample jumps; past the limits the clamps hold.
    s.attack.set (0.01);
    s.blockTime.set (5000.0);
    s.muteTime.set (900.0);
    e.applySettings (s);
    EXPECT_EQ (e.attackStep, 1.0);
    EXPECT_DOUBLE_EQ (e.blockLength, 48000.0);
    EXPECT_DOUBLE_EQ (e.delaySamples, 24000.0);
}

// Margins 10^((2 + 20 t^2) / 20): 2 dB at t = 0, 22 dB at t = 1.
TEST (SwellEngine, MarginForThreshold)
{
    for (const auto& [t, ratio] : std::vector<std::pair<double, double>> {
             { 0.0, 1.2589254 }, { 1.0, 12.589254 }, { 0.5, std::pow (10.0, 0.35) }, { -0.5, std::pow (10.0, 0.35) } })
    {
        SwellEngine<double> e;
        auto s = swellSettings (44100.0, t);
        e.applySettings (s);
        EXPECT_NEAR (e.ratio, ratio, 1e-6 * ratio) << t;
    }
}

// The first 11 blocks pass whatever comes; a later click in silence
// triggers on both of its edges, the gain is 0 after 1470 samples, opens
// 1764 samples after the second trigger and is back at 1 after 400 ms.
TEST (SwellEngine, ClickAfterLearning)
{
    {
        SwellEngine<double> e;
        auto s = swellSettings (44100.0);
        e.applySettings (s);
        // The first block ends on the first sample, the eleventh 10 x 4411
        // samples later.
        int n = 0;
        for (; e.blockCount <= 10 && n < 100000; ++n)
        {
            e.process (n % 3000 == 0 ? 1.0 : 0.0);
            if (e.blockCount <= 10)
            {
                ASSERT_EQ (e.gain, 1.0) << n;
            }
        }
        EXPECT_EQ (n, 10 * 4411 + 1);
    }

    LearntEngine l;
    auto& e = l.engine;
    ASSERT_GT (e.blockCount, 10);
    e.process (1.0);
    EXPECT_EQ (e.armed, 0.0);
    EXPECT_EQ (e.onsetThreshold, -1.0);
    e.process (0.0);
    EXPECT_EQ (e.onsetThreshold, 1.0); // second trigger at the falling edge
    int closedAt = -1, opensAt = -1, fullAt = -1;
    for (int i = 2; i < 30000; ++i)
    {
        e.process (0.0);
        if (closedAt < 0 && e.gain == 0.0)
            closedAt = i;
        if (opensAt < 0 && e.gain > 0.0 && closedAt > 0)
            opensAt = i;
        if (fullAt < 0 && e.gain == 1.0 && opensAt > 0)
            fullAt = i;
    }
    EXPECT_NEAR (closedAt, 1470, 1);
    EXPECT_EQ (opensAt, 1 + 1764);
    EXPECT_NEAR (fullAt - opensAt, 17640, 1);
}

// A jump at or below about -70 dB never counts, one just above does.
TEST (SwellEngine, MinimumOnsetLevel)
{
    for (const auto& [level, triggers] : std::vector<std::pair<double, bool>> { { 0.0003, false }, { 0.00034, true } })
    {
        LearntEngine l;
        l.engine.process (level);
        EXPECT_EQ (l.engine.armed == 0.0, triggers) << level;
    }
}

// Full scale noise at every rate a module may run: the fade filter (whose
// coefficient would pass its stability bound below 40 kHz) stays bounded,
// while the gain swings between open and closed.
TEST (SwellEngine, FadeFilterStableAtEveryRate)
{
    for (double fs : { 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 96000.0, 384000.0 })
    {
        SwellEngine<double> e;
        auto s = swellSettings (fs, 0.0);
        e.applySettings (s);
        EXPECT_LE (e.fadeCoeffMin, 1.0) << fs;
        uint32_t seed = 1;
        double peak = 0.0;
        for (int i = 0; i < int (fs * 3.0); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const double burst = (i / int (fs * 0.05)) % 7 == 0 ? 1.0 : 0.001;
            const double x = burst * (double (seed >> 8) / double (1 << 24) - 0.5);
            peak = std::max (peak, std::abs (e.process (x)));
        }
        EXPECT_LT (peak, 2.0) << fs;
    }
}

// The reset of the owners: a line of another length is resized and zeroed;
// the line itself is zeroed with both delays 0, so reads glide back in.
TEST (SwellEngine, CrossfadeLineResetFrom)
{
    FxCrossfadeDelayLine<double> a, b;
    FxCrossfadeDelaySettings<double> sa, sb;
    sa.init (1000.0, 0.1, 0.2);
    sb.init (1000.0, 0.5, 0.05);
    a.configure (sa);
    b.configure (sb);
    for (int i = 0; i < 300; ++i)
    {
        b.write (1.0);
        b.read (20);
    }
    a.resetCrossfadeFrom (b);
    EXPECT_EQ (a.size(), b.size());
    EXPECT_EQ (a.fadeStep, b.fadeStep);
    EXPECT_EQ (a.writeIndex, 0u);
    EXPECT_EQ (a.currentDelay, 0u);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a.buffer[i], 0.0);

    b.resetCrossfadeFrom (b);
    EXPECT_EQ (b.currentDelay, 0u);
    EXPECT_EQ (b.targetDelay, 0u);
    b.store (1.0);
    EXPECT_EQ (b.read (20), 1.0 - b.fadeStep); // fading from delay 0
}
} // namespace
} // namespace swelldetector_tests
