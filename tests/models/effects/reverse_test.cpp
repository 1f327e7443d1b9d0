#include "models/effects/delay/reverse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace reverse_tests
{
namespace
{

// The reverse delay: registry row and parameters, the segment geometry at
// several delays and rates, where a reversed impulse comes back, the echo
// and its feedback, the mix law, the 16-bit recorders' saturation, tempo
// sync, the channels' independence and the reported tail.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;

// Prepared at `rate` with the knobs set, the first control tick and every
// glide behind it, then reset: sample 0 of the next run is the first one
// the recorder holds.
std::unique_ptr<ZEPH_Reverse<float>> settledCore (double rate, const Values& values)
{
    auto core = fxmodelchecks::preparedWith<ZEPH_Reverse<float>> (rate, values);
    for (int i = 0; i < int (0.5 * rate); ++i)
    {
        float v = 0.0f;
        core->processMono (v);
    }
    core->reset();
    return core;
}

std::vector<float> playImpulses (ZEPH_Reverse<float>& core, size_t n, const std::vector<std::pair<size_t, float>>& impulses)
{
    std::vector<float> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        float v = 0.0f;
        for (const auto& [at, a] : impulses)
            if (at == i)
                v = a;
        core.processMono (v);
        y[i] = v;
    }
    return y;
}

size_t loudest (const std::vector<float>& y, size_t from, size_t to)
{
    size_t at = from;
    for (size_t i = from; i < to; ++i)
        if (std::abs (y[i]) > std::abs (y[at]))
            at = i;
    return at;
}

// Where input sample k comes back, from the segment geometry alone. After a
// reset the main head reads 2 (n + 1) behind until it passes S = segment - 1,
// at J0 = ceil (S / 2) - 1; every later segment starts P = floor ((S - F) / 2)
// + 1 samples after the one before, with the head at F, so in segment m the
// head reads F + 2 (n - Jm) behind, sample 2 Jm - F - n, without crossfade
// while that distance is at most S - F.
struct Geometry
{
    double segment, fade;

    size_t heardAt (size_t k) const
    {
        const double s1 = segment - 1.0;
        const auto j0 = long (std::ceil (s1 / 2.0)) - 1;
        const auto period = long (std::floor ((s1 - fade) / 2.0)) + 1;
        for (long m = 0; m < 1000; ++m)
        {
            const long j = j0 + m * period;
            const long n = 2 * j - long (fade) - long (k);
            if (n >= j && n < j + period && fade + 2.0 * double (n - j) <= s1 - fade)
                return size_t (n);
        }
        return 0;
    }
};

constexpr float kNoCut = 5.0f;
constexpr float kOpen = 1.0e6f;
} // namespace

TEST (Reverse, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("reverseZEPH_circuit", "reverseZEPH_circuit Reverse Effect",
                                                 "Reverse Effect Circuit", "220720"),
               0);
    EXPECT_LT (effectrows::registryIndex ("shimmerZEPH_circuit"), effectrows::registryIndex ("reverseZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<reverseZEPH_circuit> ("reverseZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "reverseZEPH_circuit", { { "fDelay", 300.0 }, { "fFeedback", 0.5 }, { "fMix", 0.3 }, { "fLowCut", 20.0 },
                                 { "fHighCut", 20000.0 }, { "iSync", 0 }, { "iTails", 0 }, { "iSyncIndex", 10 },
                                 { "fTempo", 120 } });
    ZEPH_Reverse<float> core;
    const auto& c = core.getChannel (0);
    EXPECT_EQ (c.recorder.size(), size_t (441442));
    EXPECT_EQ (c.echo.size(), size_t (220942));
    EXPECT_FLOAT_EQ (c.maxSecondHead, 16.2f * 44100.0f - 1.0f);
}

// Segment = 2 delay in samples, fade = min (50 ms, segment / 4), echo = the
// delay; delays outside 20 .. 5000 ms use the nearer end.
TEST (Reverse, SegmentFadeAndEchoFollowTheDelay)
{
    struct Case
    {
        double rate, delayMs;
        float segment, fade;
        size_t echo;
    };
    for (const Case& k : std::vector<Case> { { 44100, 300, 26460, 2205, 13230 },
                                             { 48000, 50, 4800, 1200, 2400 },
                                             { 48000, 5000, 480000, 2400, 240000 },
                                             { 44100, 1e30, 441000, 2205, 220500 },
                                             { 44100, -5, 1764, 441, 882 },
                                             { 96000, 100, 19200, 4800, 9600 } })
    {
        SCOPED_TRACE (testing::Message() << k.rate << " Hz, " << k.delayMs << " ms");
        auto core = settledCore (k.rate, { { "fDelay", k.delayMs } });
        const auto& c = core->getChannel (0);
        EXPECT_FLOAT_EQ (c.segmentLength, k.segment);
        EXPECT_FLOAT_EQ (c.fadeLength, k.fade);
        EXPECT_FLOAT_EQ (c.fadeRate, std::min (1.1f / k.fade, 1.0f));
        EXPECT_EQ (c.echoDelay, k.echo);
        EXPECT_LT (c.segmentLength, float (c.recorder.size() - 1));
        EXPECT_LT (c.echoDelay, c.echo.size());
    }
}

// Two impulses come back in reverse order, at the samples the geometry
// gives; also for a 50 ms delay, whose segment is shorter than 6000
// samples. The echo repeats the reversed pair a delay later (the impulses
// come after the echo line's first 0.2 s glide from delay 0), and each
// further repeat is the feedback gain weaker. The impulses stay under the
// echo line's headroom, which bends louder ones.
TEST (Reverse, ImpulsesComeBackReversedThenEcho)
{
    struct Case
    {
        double rate, delayMs;
        Geometry g;
        size_t echo, k, heard;
    };
    for (const Case& k : std::vector<Case> { { 48000, 50, { 4800, 1200 }, 2400, 10000, 11598 },
                                             { 44100, 300, { 26460.001, 2205 }, 13230, 9000, 15253 } })
    {
        SCOPED_TRACE (k.delayMs);
        auto core = settledCore (k.rate, { { "fDelay", k.delayMs }, { "fFeedback", 0.5 }, { "fMix", 1.0 },
                                           { "fLowCut", kNoCut }, { "fHighCut", kOpen } });
        const size_t first = k.g.heardAt (k.k), second = k.g.heardAt (k.k + 100);
        ASSERT_EQ (first, k.heard);
        ASSERT_EQ (second, k.heard - 100);
        const auto y = playImpulses (*core, first + 2 * k.echo + 200, { { k.k, 0.5f }, { k.k + 100, 0.25f } });

        for (size_t i = k.k + 101; i + 4 < second; ++i)
            ASSERT_LT (std::abs (y[i]), 1e-6f) << i;
        // Later input first: the second impulse is heard before the first.
        EXPECT_NEAR (double (loudest (y, second - 50, second + 50)), double (second), 1.0);
        EXPECT_NEAR (double (loudest (y, first - 50, first + 50)), double (first), 1.0);
        // 0.175 stored in 16 bits, times the wet gain 2.1.
        const float peak = std::abs (y[loudest (y, first - 50, first + 50)]);
        EXPECT_NEAR (peak, 2867.0f / 16384.0f * 2.1f, 0.075f);

        const size_t echo1 = loudest (y, first + k.echo - 50, first + k.echo + 50);
        const size_t echo2 = loudest (y, first + 2 * k.echo - 50, first + 2 * k.echo + 50);
        EXPECT_NEAR (double (echo1), double (first + k.echo), 1.0);
        EXPECT_NEAR (double (echo2), double (first + 2 * k.echo), 1.0);
        EXPECT_NEAR (std::abs (y[echo1]), peak, 0.01f * peak);
        EXPECT_NEAR (std::abs (y[echo2]) / std::abs (y[echo1]), 0.5, 0.01);
    }
}

// dry = cos (h pi/2), wet = 2.1 sin (h pi/2) with h the mix curve's value.
TEST (Reverse, MixCurveAndEqualPowerGains)
{
    struct Case
    {
        double mix, h;
    };
    constexpr double halfPi = 1.5707963267948966;
    for (const Case& k : std::vector<Case> { { 0, 0.000117 }, { 0.3, 0.18 }, { 0.5, 0.4 }, { 0.75, 0.75 }, { 0.9, 1 },
                                             { -3, 0.000117 }, { 1e30, 1 } })
    {
        SCOPED_TRACE (k.mix);
        auto core = settledCore (44100, { { "fMix", k.mix } });
        const auto& c = core->getChannel (0);
        EXPECT_NEAR (c.dryGain, std::cos (k.h * halfPi), 1e-6);
        EXPECT_NEAR (c.wetGain, 2.1 * std::sin (k.h * halfPi), 2e-6);
    }
    auto core = settledCore (44100, { { "fMix", 0.3 } });
    EXPECT_NEAR (core->getChannel (0).dryGain, 0.9603, 1e-4);
    EXPECT_NEAR (core->getChannel (0).wetGain, 0.5859, 1e-4);
}

// Values beyond the 16-bit range saturate rather than wrap into the other
// sign; the feedback gain is used within 0 .. 1.
TEST (Reverse, RecorderSaturatesAndFeedbackIsLimited)
{
    struct Stored
    {
        float x;
        int16_t s;
    };
    for (const Stored& k : std::vector<Stored> { { 0.5f, 8192 }, { 1.99f, 32604 }, { 2.0f, 32767 }, { 5.7f, 32767 },
                                                 { -2.0f, -32768 }, { -7.0f, -32768 }, { -0.00003f, 0 },
                                                 { std::numeric_limits<float>::quiet_NaN(), 0 } })
        EXPECT_EQ (FxInt16DelayLine::toStored (k.x), k.s) << k.x;

    auto core = settledCore (44100, { { "fMix", 1.0 } });
    for (int i = 0; i < 2000; ++i)
    {
        float v = 8.0f;
        core->processMono (v);
        ASSERT_TRUE (std::isfinite (v));
    }
    const auto& stored = core->getChannel (0).recorder.buffer;
    EXPECT_EQ (std::count (stored.begin(), stored.end(), int16_t (32767)), 2000);
    EXPECT_TRUE (std::none_of (stored.begin(), stored.end(), [] (int16_t s) { return s < 0; }));

    for (const auto& [fb, used] : std::vector<std::pair<double, float>> { { 0.25, 0.25f }, { 1e30, 1.0f }, { -2, 0.0f } })
        EXPECT_EQ (settledCore (44100, { { "fFeedback", fb } })->getChannel (0).feedback, used) << fb;
}

// Synced: 60000 / tempo beats, within 0 .. 4000 ms (and 20 ms where used);
// turning sync off restores the free delay, also one set while synced.
TEST (Reverse, TempoSyncedDelay)
{
    struct Case
    {
        Values knobs;
        float segment;
    };
    for (const Case& k : std::vector<Case> {
             { { { "iSync", 1 } }, 44100 },
             { { { "iSync", 1 }, { "fTempo", 30 }, { "iSyncIndex", 16 } }, 352800 },
             { { { "iSync", 1 }, { "iSyncIndex", -1 } }, 176400 },
             { { { "iSync", 1 }, { "iSyncIndex", 0 } }, 1764.0001f },
             { { { "iSync", 1 }, { "fDelay", 100 }, { "iSync", 0 } }, 8820 },
         })
    {
        SCOPED_TRACE (k.segment);
        auto core = settledCore (44100, k.knobs);
        EXPECT_FLOAT_EQ (core->getChannel (0).segmentLength, k.segment);
    }
}

// Each side plays only its own input; a delay change made while mono
// reaches the right channel at its first stereo ticks.
TEST (Reverse, StereoSidesAreIndependentAndCatchUp)
{
    auto core = settledCore (48000, { { "fDelay", 50 }, { "fMix", 1.0 } });
    double right = 0.0, left = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        float l = i < 100 ? 0.5f : 0.0f, r = 0.0f;
        core->processStereo (l, r);
        left += std::abs (l);
        right += std::abs (r);
    }
    EXPECT_GT (left, 0.1);
    EXPECT_EQ (right, 0.0);

    core->setParameter ("fDelay", 80.0f);
    for (int i = 0; i < 48000; ++i)
    {
        float v = 0.0f;
        core->processMono (v);
    }
    EXPECT_FLOAT_EQ (core->getChannel (0).segmentLength, 7680.0f);
    EXPECT_FLOAT_EQ (core->getChannel (1).segmentLength, 4800.0f);
    for (int i = 0; i < 48000; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core->processStereo (l, r);
    }
    EXPECT_FLOAT_EQ (core->getChannel (1).segmentLength, 7680.0f);
    EXPECT_EQ (core->getChannel (1).echoDelay, core->getChannel (0).echoDelay);
}

// Reversed audio returns up to a segment (two delays) late and echoes
// every delay until it has fallen 60 dB: 2 d + d (1 + 3 / -log10 g).
TEST (Reverse, TailFollowsDelayAndFeedback)
{
    struct Case
    {
        Values knobs;
        double seconds;
    };
    for (const Case& k : std::vector<Case> { { {}, 0.6 + 0.3 * (1.0 + 3.0 / std::log10 (2.0)) },
                                             { { { "fDelay", 5000 }, { "fFeedback", 0 } }, 15.0 },
                                             { { { "fDelay", 1e9 }, { "fFeedback", -1 } }, 15.0 },
                                             { { { "fFeedback", 1 } }, 60.0 },
                                             { { { "iSync", 1 }, { "fFeedback", 0 } }, 1.5 } })
    {
        SCOPED_TRACE (k.seconds);
        ZEPH_Reverse<float> core;
        for (const auto& [name, value] : k.knobs)
            core.setParameter (name, float (value));
        EXPECT_NEAR (core.tailSeconds(), k.seconds, 1e-5);
    }
}

class ReverseNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (ReverseNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.6);
    const auto expected = fxmodelchecks::coreOutput<ZEPH_Reverse<float>> (in, rate, { { "fMix", 0.7 }, { "fDelay", 120.0 } });
    expectPlaysAsTheCore (single ("reverseZEPH_circuit"), { "2:fMix=0.7", "2:fDelay=120" }, expected, 1e-4, 1.0);
}
} // namespace
} // namespace reverse_tests
