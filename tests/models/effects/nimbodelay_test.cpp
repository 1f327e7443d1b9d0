#include "models/effects/delay/nimbodelay.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/stereoechochecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace nimbodelay_tests
{
namespace
{

// The NIMBO delay: registry row and parameters, its configuration, the
// times and output gains of the ratio (an impulse's echo at the computed
// sample, the longer line's repeat in both lines, lines of no length), the
// resonance's peak gain, repeats that limit themselves near 0.5, the low
// cut that only shapes what is heard, tempo sync, the declared-only
// parameters, mono as the mean of the pair, float against double and the
// tail.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;
using Core = ZEPH_NimboDelay<float>;
using stereoechochecks::energy;
using stereoechochecks::firstNonZero;
using stereoechochecks::peak;
constexpr double kRate = 44100.0;

std::unique_ptr<Core> prepared (const Values& knobs)
{
    return fxmodelchecks::preparedWith<Core> (kRate, knobs);
}

double magnitude (const FxBiquad<float>& b, double hz)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * 3.141592653589793 * hz / kRate);
    return std::abs ((double (b.b0) + double (b.b1) * z + double (b.b2) * z * z)
                     / (1.0 + double (b.a1) * z + double (b.a2) * z * z));
}

std::vector<double> burst (double hz, double seconds, double amplitude, double total)
{
    auto x = fxsignals::sine (hz, kRate, size_t (seconds * kRate), amplitude);
    x.resize (size_t (total * kRate), 0.0);
    return x;
}
} // namespace

TEST (NimboDelay, RegistryRowCircuitAndParameters)
{
    const int at = fxmodelchecks::expectRegistryRow ("NimboDelayZEPH_circuit", "NimboDelayZEPH_circuit NIMBO Delay",
                                                     "NIMBO Delay", "220913");
    ASSERT_GE (at, 0);
    EXPECT_LT (effectrows::registryIndex ("MultiChorusZEPH_circuit"), at);
    EXPECT_LT (at, effectrows::registryIndex ("ParaEQZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<NimboDelayZEPH_circuit> ("NimboDelayZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "NimboDelayZEPH_circuit",
        { { "fDelay", 300.0 },    { "fRatio", 0.5 },   { "fFeedback", 0.3 },   { "fFeedbackLPF", 14300.0 },
          { "fFdbkResFreq", 2575.0 }, { "fFdbkFilterReso", 0.5 }, { "fWidth", 1.0 }, { "fLowCuth", 200.0 },
          { "fMix", 0.35 },       { "fFdbkComp", -18.0 }, { "fFdbkIn", 0.0 },  { "fFdbkOut", 0.0 },
          { "fLFODepth", 0.0 },   { "fLFORate", 0.3 }, { "iLowCutFB", 0 },     { "iFBClip", 0 },
          { "iSync", 0 },         { "iSyncIndex_1", 10 }, { "iTails", 0 },     { "fTempo", 120 } });

    Core core;
    const auto& e = core.getEngine();
    EXPECT_EQ (e.left.size(), 220501u);
    EXPECT_EQ (e.leftDelay, 13230u);
    EXPECT_EQ (e.rightDelay, 13230u);
    EXPECT_FALSE (e.ratioActive);
    EXPECT_FLOAT_EQ (e.feedback, 0.3f);
    EXPECT_FLOAT_EQ (e.dry, 0.8775f);
    EXPECT_FLOAT_EQ (e.wet, 0.5775f);
    EXPECT_FLOAT_EQ (e.k, 0.0f);
    EXPECT_FLOAT_EQ (e.limiterL[0].coefficient, 26.666666f / 44100.0f);
    EXPECT_FLOAT_EQ (e.limiterR[2].coefficient, 1600.0f / 44100.0f);
    EXPECT_FLOAT_EQ (e.compressorR.inverseRatio, 0.01f);
    EXPECT_FLOAT_EQ (e.compressorR.envelope.attack, float (std::pow (0.1, 1.0 / 44.1)));
    EXPECT_FLOAT_EQ (e.compressorR.envelope.release, float (std::pow (0.1, 1.0 / (0.2 * 44100.0))));
    EXPECT_NEAR (e.repeatL.a1, -std::exp (-2.0 * 3.141592653589793 * 14300.0 / 44100.0), 1e-6);
    EXPECT_NEAR (e.lowCutR.a1, -std::exp (-2.0 * 3.141592653589793 * 200.0 / 44100.0), 1e-6);
}

// The ratio's times, and the output gains: away from the middle the longer
// line's echoes are turned down by (q - 1) / 2 (q the ratio of the longer
// to the shorter time) x width x (1 - feedback), at most by half.
TEST (NimboDelay, RatioSetsTimesAndTurnsTheLongerLineDown)
{
    struct Case
    {
        Values knobs;
        uint64_t left, right;
        bool active;
        double leftGain, rightGain;
    };
    for (const Case& k : std::vector<Case> {
             { {}, 13230, 13230, false, 1.0, 1.0 },
             { { { "fRatio", 0.5049 }, { "fFeedback", 0.0 } }, 13230, 13230, false, 1.0, 1.0 },
             { { { "fRatio", 1.0 }, { "fFeedback", 0.0 } }, 13230, 6615, true, 0.5, 1.0 },
             { { { "fRatio", 0.0 }, { "fFeedback", 0.0 } }, 6615, 13230, true, 1.0, 0.5 },
             { { { "fRatio", 1.0 }, { "fFeedback", 0.4 }, { "fWidth", 0.5 } }, 13230, 6615, true, 0.85, 1.0 },
             { { { "fRatio", 0.75 }, { "fFeedback", 0.0 } }, 13230, 9955, true, 0.8355098, 1.0 },
             { { { "fRatio", 0.0 }, { "fDelay", 0.034 } }, 0, 1, true, 1.0, 1.0 },
             { { { "fRatio", -2.0 }, { "fFeedback", 0.0 } }, 0, 13230, true, 1.0, 0.5 },
             { { { "fDelay", -40.0 } }, 0, 0, false, 1.0, 1.0 },
             { { { "fDelay", 1e9 }, { "fRatio", 0.2 } }, 220500, 220500, true, 1.0, 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << "case " << k.left << " " << k.right);
        auto core = prepared (k.knobs);
        stereoechochecks::settle (*core, kRate);
        const auto& e = core->getEngine();
        EXPECT_EQ (e.leftDelay, k.left);
        EXPECT_EQ (e.rightDelay, k.right);
        EXPECT_EQ (e.ratioActive, k.active);
        EXPECT_NEAR (e.leftGain, k.leftGain, 1e-6);
        EXPECT_NEAR (e.rightGain, k.rightGain, 1e-6);
    }

    // Ratio 1, width 1, feedback 0.5: the echoes start at the computed
    // samples, and the right line's repeat is the left line's (it comes
    // round at 6615 + 13230 samples, not at twice 6615).
    auto core = prepared ({ { "fRatio", 1.0 }, { "fFeedback", 0.5 }, { "fMix", 1.0 } });
    const auto y = stereoechochecks::impulseResponse (*core, kRate, 22000, 0.3, 0.3);
    EXPECT_EQ (firstNonZero (y.l), 13230u);
    EXPECT_EQ (firstNonZero (y.r), 6615u);
    const double first = energy (y.r, 6615, 7615);
    EXPECT_GT (first, 1e-4);
    EXPECT_LT (energy (y.r, 13230, 14230), 1e-6 * first);
    EXPECT_GT (energy (y.r, 19845, 20845), 0.05 * first);
}

// The resonance section: a peak of 1 + 3 r^2 at its frequency (flat at
// r = 0), the same coefficients on the repeats and the inputs.
TEST (NimboDelay, ResonancePeakGain)
{
    struct Case
    {
        double amount, hz, peak;
    };
    for (const Case& k : std::vector<Case> {
             { 0.0, 2575, 1.0 }, { 0.5, 2575, 1.75 }, { 1.0, 2575, 4.0 }, { 3.0, 2575, 4.0 }, { 1.0, 700, 4.0 } })
    {
        SCOPED_TRACE (testing::Message() << k.amount << " at " << k.hz);
        auto core = prepared ({ { "fFdbkFilterReso", k.amount }, { "fFdbkResFreq", k.hz } });
        stereoechochecks::settle (*core, kRate);
        const auto& e = core->getEngine();
        EXPECT_NEAR (magnitude (e.resonanceL, k.hz), k.peak, 1e-3);
        EXPECT_NEAR (magnitude (e.resonanceL, 20.0), 1.0, 1e-2);
        for (const auto* b : { &e.resonanceR, &e.inputResonanceL, &e.inputResonanceR })
        {
            EXPECT_EQ (b->b0, e.resonanceL.b0);
            EXPECT_EQ (b->a1, e.resonanceL.a1);
            EXPECT_EQ (b->a2, e.resonanceL.a2);
        }
    }
}

// Full feedback and a fourfold resonance would grow without bound; the
// compressor and limiters hold the repeats near 0.5, and they stay there.
// (The burst outlasts the loop, so no burst front, which passes the 1 ms
// compressor before it reacts, comes round.)
TEST (NimboDelay, RepeatsLimitThemselves)
{
    for (double amplitude : { 0.05, 0.9 })
    {
        SCOPED_TRACE (amplitude);
        auto core = prepared ({ { "fFeedback", 1.0 }, { "fFdbkFilterReso", 1.0 }, { "fMix", 1.0 }, { "fDelay", 100 } });
        const auto x = burst (2575.0, 0.3, amplitude, 6.0);
        const auto y = fxsignals::runMono (*core, x);
        const double late = peak (y, size_t (4.0 * kRate), size_t (5.0 * kRate));
        EXPECT_GT (late, 0.4);
        EXPECT_LT (late, 0.65);
        EXPECT_LT (peak (y, size_t (5.0 * kRate), y.size()), 1.05 * late);
    }
}

// The low cut shapes what is heard, not what is fed back: each repeat of a
// 300 Hz burst comes back at the feedback gain whatever the low cut, while
// the heard echo falls with it.
TEST (NimboDelay, LowCutOnlyShapesWhatIsHeard)
{
    std::vector<double> firstEcho;
    for (double lowCut : { 20.0, 1500.0 })
    {
        SCOPED_TRACE (lowCut);
        auto core = prepared ({ { "fLowCuth", lowCut }, { "fFeedback", 0.8 }, { "fFdbkFilterReso", 0.0 },
                                { "fFeedbackLPF", 1e6 }, { "fMix", 1.0 }, { "fDelay", 100 } });
        stereoechochecks::settle (*core, kRate);
        const auto y = fxsignals::runMono (*core, burst (300.0, 0.03, 0.2, 0.5));
        const double e1 = energy (y, 4410, 2 * 4410), e2 = energy (y, 2 * 4410, 3 * 4410);
        EXPECT_NEAR (e2 / e1, 0.64, 0.02);
        firstEcho.push_back (e1);
    }
    EXPECT_LT (firstEcho[1], 0.1 * firstEcho[0]);
}

// Synced times within 1 .. 4000 ms through "iSyncIndex_1"; a tempo change
// while sync is off leaves "fDelay", and sync then takes the new tempo.
TEST (NimboDelay, TempoSync)
{
    struct Case
    {
        Values knobs;
        uint64_t samples;
    };
    for (const Case& k : std::vector<Case> {
             { { { "iSync", 1 } }, 22050 },
             { { { "iSyncIndex_1", 16 }, { "iSync", 1 } }, 88200 },
             { { { "fTempo", 40 }, { "iSyncIndex_1", 16 }, { "iSync", 1 } }, 176400 },
             { { { "fTempo", 60 }, { "fDelay", 200 } }, 8820 },
             { { { "fTempo", 60 }, { "fDelay", 200 }, { "iSync", 1 } }, 44100 },
             { { { "iSyncIndex", 16 }, { "iSync", 1 } }, 22050 },
             { { { "iSync", 1 }, { "fDelay", 200 }, { "iSync", 0 } }, 8820 } })
    {
        SCOPED_TRACE (testing::Message() << k.samples);
        auto core = prepared (k.knobs);
        stereoechochecks::settle (*core, kRate, 0.01);
        EXPECT_EQ (core->getEngine().leftDelay, k.samples);
    }
}

// The seven declared-only parameters change nothing at any value.
TEST (NimboDelay, DeclaredOnlyParametersDoNothing)
{
    const auto x = fxsignals::pluck (330.0, kRate, size_t (0.6 * kRate));
    auto plain = prepared ({ { "fDelay", 40 }, { "fFeedback", 0.7 } });
    const auto expected = fxsignals::runMono (*plain, x);
    for (const char* name : { "fFdbkComp", "fFdbkIn", "fFdbkOut", "fLFODepth", "fLFORate", "iLowCutFB", "iFBClip" })
    {
        SCOPED_TRACE (name);
        auto core = prepared ({ { "fDelay", 40 }, { "fFeedback", 0.7 }, { name, 1.0 }, { name, -30.0 }, { name, 1e9 } });
        const auto y = fxsignals::runMono (*core, x);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_EQ (y[i], expected[i]) << i;
    }
}

// processMono plays the pair (x, x) and answers the mean of the outputs;
// the float core follows the double one; the tail counts the loop at the
// feedback times the resonance's peak.
TEST (NimboDelay, MonoFloatAgainstDoubleAndTail)
{
    const Values knobs = { { "fRatio", 0.1 }, { "fDelay", 60 }, { "fFeedback", 0.6 } };
    auto mono = prepared (knobs);
    auto stereo = prepared (knobs);
    const auto x = fxsignals::pluck (330.0, kRate, size_t (0.5 * kRate));
    const auto m = fxsignals::runMono (*mono, x);
    std::vector<double> l, r;
    fxsignals::runStereo (*stereo, x, x, l, r);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (float (m[i]), (float (l[i]) + float (r[i])) * 0.5f) << i;

    EXPECT_LT ((fxmodelchecks::floatAgainstDouble<ZEPH_NimboDelay> (48000.0, { { "fDelay", 80 }, { "fFeedback", 0.6 } },
                                                                   fxsignals::pluck (220.0, 48000.0, 48000))),
               1e-4);

    auto core = prepared ({});
    stereoechochecks::settle (*core, kRate);
    EXPECT_NEAR (core->tailSeconds(), fxFeedbackTailSeconds (0.3, 0.3 * 1.75, kFxMaxTailSeconds), 1e-5);
    core = prepared ({ { "fFeedback", 1.0 } });
    stereoechochecks::settle (*core, kRate);
    EXPECT_EQ (core->tailSeconds(), kFxMaxTailSeconds);
}
} // namespace
} // namespace nimbodelay_tests
