#include "models/effects/delay/dyndelay.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/stereoechochecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dyndelay_tests
{
namespace
{

// The dynamic delay: registry row and parameters, the two delay times from
// time, ratio and tempo sync (an impulse's echo at the computed sample, and
// times that would read outside the lines), the three routings, the
// feedback's decay and its limit, the envelope's ducking against the input
// level, width and mix, the crossfade of a time change, mono as the mean of
// the pair, float against double and the reported tail.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;
using Core = ZEPH_DynDelay<float>;
constexpr double kRate = 44100.0;

// Echoes that come back as they went in: no band limits in the loop (the
// high cut at its ceiling passes 0.957 of a sample and 0.043 of the next,
// both summing to 1; the low cut at 0 removes nothing) and no envelope.
const Values kPlain = { { "fLowCut", 0.0 }, { "fHighCut", 1e6 }, { "fEnvFbk", 0.0 }, { "fEnvMix", 0.0 },
                        { "fMix", 1.0 },    { "fWidth", 1.0 },   { "fFeedback", 0.0 }, { "iMode", 1 } };

std::unique_ptr<Core> prepared (Values knobs, const Values& more = {})
{
    knobs.insert (knobs.end(), more.begin(), more.end());
    return fxmodelchecks::preparedWith<Core> (kRate, knobs);
}

using stereoechochecks::firstNonZero;
using stereoechochecks::sum;

stereoechochecks::Pair impulseResponse (Core& core, size_t n, double left = 1.0, double right = 1.0)
{
    return stereoechochecks::impulseResponse (core, kRate, n, left, right);
}

// (The feedback gains glide to what the knobs ask over 0.125 s.)
void settle (Core& core)
{
    stereoechochecks::settle (core, kRate, 0.15);
}
} // namespace

TEST (DynDelay, RegistryRowCircuitAndParameters)
{
    const int at = fxmodelchecks::expectRegistryRow ("DynDelayZEPH_circuit", "DynDelayZEPH_circuit Dynamic Delay",
                                                     "Dynamic Delay Circuit", "220909");
    ASSERT_GE (at, 0);
    EXPECT_LT (effectrows::registryIndex ("DynIIICOMP_circuit"), at);
    EXPECT_LT (at, effectrows::registryIndex ("MultiChorusZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<DynDelayZEPH_circuit> ("DynDelayZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "DynDelayZEPH_circuit",
        { { "fDelay", 300.0 }, { "fFeedback", 0.5 }, { "fRatio", 0.5 }, { "fWidth", 1.0 }, { "fLowCut", 80.0 },
          { "fHighCut", 8000.0 }, { "fEnvFbk", 0.5 }, { "fEnvMix", 0.1 }, { "fEnvRate", 0.3 }, { "fMix", 0.3 },
          { "iMode", 0 }, { "iSync", 0 }, { "iTails", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } });

    // A new core at 44.1 kHz, its envelope amounts a hundredth of their
    // defaults until the parameters are first written.
    Core core;
    const auto& e = core.getEngine();
    EXPECT_EQ (e.left.size(), 220501u);
    EXPECT_EQ (e.right.size(), 220501u);
    EXPECT_EQ (e.leftDelay, 13230u);
    EXPECT_EQ (e.rightDelay, 13230u);
    EXPECT_FLOAT_EQ (e.leftGain, 0.475f);
    EXPECT_FLOAT_EQ (e.rightGain, 0.475f);
    EXPECT_FLOAT_EQ (e.feedbackSlope, 10.0f * 0.005f * 0.005f);
    EXPECT_FLOAT_EQ (e.feedbackOffset, 1.0f - 1.1f * 0.005f);
    EXPECT_NEAR (e.envCoeff, 1.0 - std::exp (-std::exp (5.0 - 1.2) / 44100.0), 1e-7);
    EXPECT_FLOAT_EQ (e.dry, 0.91f);
    EXPECT_FLOAT_EQ (e.wet, 0.51f);
    EXPECT_EQ (core.getSettings().coeffs.steps, 5513u);
}

// Each line's echo starts at the sample the time and ratio give; times that
// would read outside the 5 s lines read at their ends.
TEST (DynDelay, EchoesAtTheComputedSamples)
{
    struct Case
    {
        double ms, ratio;
        size_t left, right;
    };
    for (const Case& k : std::vector<Case> { { 300, 0.5, 13230, 13230 },
                                             { 300, 0.0, 6615, 13230 },
                                             { 300, 1.0, 13230, 6615 },
                                             { 300, 0.495, 13230, 13230 },
                                             { 300, 0.5049, 13230, 13230 },
                                             { 300, 0.25, 9955, 13230 },
                                             { 100, 0.75, 4410, 3318 },
                                             { 6000, 0.5, 220500, 220500 },
                                             { 300, -3.0, 0, 13230 },
                                             { 300, 4.0, 13230, 0 },
                                             { -50, 0.5, 0, 0 } })
    {
        SCOPED_TRACE (testing::Message() << k.ms << " ms, ratio " << k.ratio);
        auto core = prepared (kPlain, { { "fDelay", k.ms }, { "fRatio", k.ratio } });
        const auto y = impulseResponse (*core, 64);
        EXPECT_EQ (core->getEngine().leftDelay, k.left);
        EXPECT_EQ (core->getEngine().rightDelay, k.right);
        if (k.left > 0 && k.right > 0 && k.left < 20000 && k.right < 20000)
        {
            const auto y2 = impulseResponse (*prepared (kPlain, { { "fDelay", k.ms }, { "fRatio", k.ratio } }),
                                             std::max (k.left, k.right) + 8);
                EXPECT_EQ (firstNonZero (y2.l), k.left);
            EXPECT_EQ (firstNonZero (y2.r), k.right);
            EXPECT_NEAR (sum (y2.l, 0, k.left + 8), 1.0, 1e-5);
        }
        for (double v : y.l)
            ASSERT_TRUE (std::isfinite (v));
    }
}

// Synced times: 60000 / tempo x the note length, within 1 .. 4000 ms; the
// free time waits while sync is on and comes back when it goes off.
TEST (DynDelay, TempoSyncSetsTheTime)
{
    struct Case
    {
        double tempo, index, ms;
    };
    for (const Case& k : std::vector<Case> { { 120, 10, 500 },
                                             { 120, 0, 15.625 },
                                             { 120, 16, 2000 },
                                             { 40, 16, 4000 },
                                             { 120, -3, 2000 },
                                             { 120, 40, 2000 },
                                             { 1e6, 0, 1 },
                                             { 0, 10, 4000 } })
    {
        SCOPED_TRACE (testing::Message() << k.tempo << " BPM, index " << k.index);
        auto core = prepared ({ { "fTempo", k.tempo }, { "iSyncIndex", k.index }, { "iSync", 1 } });
        settle (*core);
        EXPECT_EQ (core->getEngine().leftDelay, uint64_t (float (k.ms) * 0.001f * 44100.0f));
    }

    auto core = prepared ({ { "fDelay", 250 }, { "iSync", 1 }, { "fDelay", 700 } });
    settle (*core);
    EXPECT_EQ (core->getEngine().leftDelay, 22050u);
    core->setParameter ("iSync", 0);
    settle (*core);
    EXPECT_EQ (core->getEngine().leftDelay, 30870u);
}

// Mode 0 is one loop fed by the mean of the inputs and the longer tap,
// mode 1 two loops, mode 2 two loops with the inputs crossed. A left-only
// impulse shows where the first echoes go.
TEST (DynDelay, ModesRouteTheInputs)
{
    struct Case
    {
        int mode;
        double left, right;
    };
    for (const Case& k : std::vector<Case> { { 0, 0.5, 0.5 }, { 1, 1.0, 0.0 }, { 2, 0.0, 1.0 }, { 200, 1.0, 0.0 } })
    {
        SCOPED_TRACE (k.mode);
        auto core = prepared (kPlain, { { "iMode", k.mode }, { "fDelay", 100 } });
        const auto y = impulseResponse (*core, 4500, 1.0, 0.0);
        EXPECT_NEAR (sum (y.l, 0, 4500), k.left, 1e-5);
        EXPECT_NEAR (sum (y.r, 0, 4500), k.right, 1e-5);
    }

    // Mode 0 with the right line shorter: the left (longer) tap comes round
    // into both lines, so the right echoes come at D / 2 and 3 D / 2, none at D.
    auto core = prepared (kPlain, { { "iMode", 0 }, { "fDelay", 100 }, { "fRatio", 1.0 }, { "fFeedback", 0.5 } });
    const auto y = impulseResponse (*core, 7000);
    EXPECT_NEAR (sum (y.r, 2200, 2300), 1.0, 1e-5);
    EXPECT_NEAR (sum (y.r, 4300, 4500), 0.0, 1e-6);
    EXPECT_NEAR (sum (y.r, 6600, 6700), 0.475, 1e-5);
}

// Each repeat comes back at feedback x 0.95 (the loop passes the echo
// filters' sum unchanged); mode 1 raises the shorter line's gain to g^x.
// Feedback beyond 1 is held at 1, so the loop still decays.
TEST (DynDelay, FeedbackDecaysByItsGain)
{
    struct Case
    {
        double feedback, ratio;
        double leftGain, rightGain;
    };
    for (const Case& k : std::vector<Case> { { 0.5, 0.5, 0.475, 0.475 },
                                             { 0.8, 1.0, 0.76, std::pow (0.76, 0.5) },
                                             { 0.8, 0.0, std::pow (0.76, 0.5), 0.76 },
                                             { 0.8, 0.75, 0.76, std::pow (0.76, 0.75) },
                                             { 3.0, 0.5, 0.95, 0.95 },
                                             { 3.0, 1.0, 0.95, std::pow (0.95, 0.5) },
                                             { 1e30, 40.0, 0.95, std::pow (0.95, 0.5) },
                                             { -2.0, 0.5, 0.0, 0.0 } })
    {
        SCOPED_TRACE (testing::Message() << k.feedback << ", ratio " << k.ratio);
        auto core = prepared (kPlain, { { "fDelay", 50 }, { "fFeedback", k.feedback }, { "fRatio", k.ratio } });
        const auto& e = core->getEngine();
        const auto y = impulseResponse (*core, 6 * 2205 + 8);
        EXPECT_NEAR (e.leftGain, k.leftGain, 1e-6);
        EXPECT_NEAR (e.rightGain, k.rightGain, 1e-6);
        const auto echoes = [&] (const std::vector<double>& v, uint64_t d, double gain)
        {
            for (uint64_t n = 1; d > 0 && (n + 1) * d < 6 * 2205; ++n)
                EXPECT_NEAR (sum (v, n * d, (n + 1) * d), std::pow (gain, double (n - 1)), 2e-5) << n;
        };
        echoes (y.l, e.leftDelay, k.leftGain);
        echoes (y.r, e.rightDelay, k.rightGain);
    }
}

// The envelope against the input level: a steady level L comes back as
// L x clamp (slope L + offset, 0, 1), slope 10 v |v|, offset 1 - 1.1 v for
// v > 0, else 1. Amount 0 leaves the echo alone; -1 ducks it by 10 L and
// cuts it from L = 0.1; +1 opens it from 0.01 to fully at 0.11.
TEST (DynDelay, EnvelopeDucksOrSwellsTheEchoByLevel)
{
    struct Case
    {
        double amount, level, echo;
    };
    for (const Case& k : std::vector<Case> { { 0.0, 0.05, 0.05 },
                                             { 0.0, 0.5, 0.5 },
                                             { -1.0, 0.02, 0.016 },
                                             { -1.0, 0.05, 0.025 },
                                             { -1.0, 0.08, 0.016 },
                                             { -1.0, 0.12, 0.0 },
                                             { -0.5, 0.1, 0.075 },
                                             { 1.0, 0.005, 0.0 },
                                             { 1.0, 0.05, 0.02 },
                                             { 1.0, 0.2, 0.2 },
                                             { 0.5, 0.1, 0.1 * (2.5 * 0.1 + 0.45) },
                                             { -40.0, 0.05, 0.025 } })
    {
        SCOPED_TRACE (testing::Message() << k.amount << " at " << k.level);
        auto core = prepared (kPlain, { { "fDelay", 20 }, { "fEnvMix", k.amount } });
        const std::vector<double> x (size_t (0.5 * kRate), k.level);
        std::vector<double> l, r;
        fxsignals::runStereo (*core, x, x, l, r);
        EXPECT_NEAR (l.back(), k.echo, 1e-5);
        EXPECT_NEAR (r.back(), k.echo, 1e-5);
    }

    // The same law on the feedback: -1 cuts the repeats while the player
    // holds a level of 0.1, and lets them through once the input stops.
    auto core = prepared (kPlain, { { "fDelay", 20 }, { "fEnvFbk", -1.0 }, { "fFeedback", 1.0 } });
    const auto& e = core->getEngine();
    std::vector<double> x (size_t (0.5 * kRate), 0.1), l, r;
    fxsignals::runStereo (*core, x, x, l, r);
    EXPECT_NEAR (l.back(), 0.1, 1e-5); // the one pass, no repeats
    EXPECT_LT (e.env, 0.1001);
    fxsignals::runStereo (*core, std::vector<double> (size_t (0.2 * kRate)), std::vector<double> (size_t (0.2 * kRate)),
                          l, r);
    EXPECT_LT (e.env, 1e-3);
    EXPECT_GT (e.leftGain * (1.0 - 10.0 * e.env), 0.9);
}

// Width 0 gives both sides the mean of the two echoes, 1 keeps them apart;
// mix 0 is the dry input alone, 0.5 dry and wet at 0.75 each.
TEST (DynDelay, WidthAndMix)
{
    {
        auto core = prepared (kPlain, { { "fDelay", 50 }, { "fRatio", 0.0 }, { "fWidth", 0.0 } });
        const auto y = impulseResponse (*core, 2500);
        for (size_t i = 0; i < y.l.size(); ++i)
            ASSERT_NEAR (y.l[i], y.r[i], 1e-7) << i;
        EXPECT_NEAR (sum (y.l, 0, y.l.size()), 1.0, 1e-5);
    }
    struct Case
    {
        double mix, dry, wet;
    };
    for (const Case& k : std::vector<Case> { { 0.0, 1.0, 0.0 }, { 0.5, 0.75, 0.75 }, { 1.0, 0.0, 1.0 }, { 7.0, 0.0, 1.0 } })
    {
        SCOPED_TRACE (k.mix);
        auto core = prepared (kPlain, { { "fMix", k.mix }, { "fFeedback", 0.7 } });
        // The mix glides there over 0.125 s.
        fxsignals::runMono (*core, std::vector<double> (size_t (0.15 * kRate)));
        EXPECT_FLOAT_EQ (core->getEngine().dry, float (k.dry));
        EXPECT_FLOAT_EQ (core->getEngine().wet, float (k.wet));
        if (k.mix == 0.0)
        {
            const auto x = fxsignals::pluck (330.0, kRate, size_t (0.8 * kRate));
            const auto y = fxsignals::runMono (*core, x);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_EQ (y[i], double (float (x[i]))) << i;
        }
    }
}

// A new time while playing: both taps sound through a 0.2 s linear
// crossfade. The change lands 0.1 s before the old echo, so the old echo
// comes at half its height, the new one (50 ms later) at three quarters.
TEST (DynDelay, TimeChangeCrossfades)
{
    auto core = prepared (kPlain, { { "fDelay", 300 } });
    auto y = impulseResponse (*core, 13230 - 4410);
    core->setParameter ("fDelay", 350);
    std::vector<double> silence (10000, 0.0), l, r;
    fxsignals::runStereo (*core, silence, silence, l, r);
    y.l.insert (y.l.end(), l.begin(), l.end());
    EXPECT_NEAR (sum (y.l, 13230 - 10, 13230 + 20), 0.5, 0.002);
    EXPECT_NEAR (sum (y.l, 15435 - 10, 15435 + 20), 0.75, 0.002);
    EXPECT_NEAR (sum (y.l, 0, 13230 - 10), 0.0, 1e-9);
}

// processMono plays the pair (x, x) and answers the mean of the outputs;
// the float core follows the double one.
TEST (DynDelay, MonoIsTheMeanOfThePairAndFloatFollowsDouble)
{
    const Values knobs = { { "fRatio", 0.2 }, { "iMode", 1 }, { "fDelay", 60 }, { "fEnvFbk", -0.3 } };
    auto mono = prepared (knobs);
    auto stereo = prepared (knobs);
    const auto x = fxsignals::pluck (330.0, kRate, size_t (0.5 * kRate));
    const auto m = fxsignals::runMono (*mono, x);
    std::vector<double> l, r;
    fxsignals::runStereo (*stereo, x, x, l, r);
    double apart = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_EQ (float (m[i]), (float (l[i]) + float (r[i])) * 0.5f) << i;
        apart = std::max (apart, std::abs (l[i] - r[i]));
    }
    EXPECT_GT (apart, 0.01);

    EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_DynDelay> (48000.0, { { "fDelay", 80 }, { "fFeedback", 0.7 } },
                                                                 fxsignals::pluck (220.0, 48000.0, 48000))),
               1e-4);
}

// The tail: the longer line's time, then 60 dB of repeats at the loop gain.
TEST (DynDelay, ReportsItsTail)
{
    auto core = prepared ({});
    settle (*core);
    EXPECT_NEAR (core->tailSeconds(), fxFeedbackTailSeconds (0.3, 0.475, kFxMaxTailSeconds), 1e-5);
    core = prepared ({ { "fDelay", 1000 }, { "fRatio", 0.2 }, { "fFeedback", 0.0 } });
    settle (*core);
    EXPECT_NEAR (core->tailSeconds(), 1.0, 1e-5);
    core = prepared ({ { "fDelay", 2000 }, { "fFeedback", 40 } });
    settle (*core);
    EXPECT_NEAR (core->tailSeconds(), fxFeedbackTailSeconds (2.0, 0.95, kFxMaxTailSeconds), 1e-5);
}
} // namespace
} // namespace dyndelay_tests
