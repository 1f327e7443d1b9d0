// The Dyn III compressor: its static curve at four levels against the curve
// computed by hand, the attack and release of the peak detector, the shared
// gain of a stereo pair, the guards against ratios below 1 and zero or
// negative times, the snap after a new rate and a module run.
#include "models/effects/dynamics/dyniiicomp.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dyniiicomp_tests
{
namespace
{

namespace
{
template <typename T>
class DynIIICompTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (DynIIICompTest, SampleTypes);

// The default curve in dB: flat below the knee bottom (-29.1 dB), a
// parabola across the 15 dB knee, 1/4 slope above its top (-14.1 dB).
double handCurveDb (double levelDb)
{
    const double theta = -21.6, knee = 15.0, r = 0.25;
    const double bottom = theta - knee / 2, top = theta + knee / 2;
    if (levelDb < bottom)
        return 0.0;
    if (levelDb < top)
        return -(1.0 - r) / (2.0 * knee) * (levelDb - bottom) * (levelDb - bottom);
    return (r - 1.0) * (levelDb - theta);
}

double db (double v) { return 20.0 * std::log10 (v); }
} // namespace

TEST (DynIIIComp, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("DynIIICOMP_circuit", "DynIIICOMP_circuit Dyn III Compressor",
                                                 "Dyn III Compressor Circuit", "220809"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<DynIIICOMP_circuit> ("DynIIICOMP_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("DynIIICOMP_circuit", { { "fThreshold", -21.6 },
                                                                             { "fAttack", 150.0 },
                                                                             { "fRelease", 2002.5 },
                                                                             { "fRatio", 4.0 },
                                                                             { "fKnee", 15.0 },
                                                                             { "fGain", 0.0 } });
}

// A steady 1 kHz sine, its peak at -40, -20, -10 and 0 dBFS: once the
// detector has settled on the peak, the gain at a peak sample is the curve.
TYPED_TEST (DynIIICompTest, StaticCurveAtFourLevels)
{
    using T = TypeParam;
    const double rate = 48000.0;
    EXPECT_NEAR (handCurveDb (-21.6), -1.40625, 1e-12);
    for (const double level : { -40.0, -20.0, -10.0, 0.0 })
    {
        SCOPED_TRACE (level);
        ZEPH_DynIIIComp<T> core;
        core.setParameter ("fAttack", T (0.01));
        core.prepare (T (rate));
        const double a = std::pow (10.0, level / 20.0);
        double gainDb = 0.0;
        for (int i = 0; i < int (rate); ++i)
        {
            const double x = a * std::sin (2.0 * fxsignals::kPi * 1000.0 * i / rate + 0.5 * fxsignals::kPi);
            T v = T (x);
            core.processMono (v);
            if (i % 48 == 0)
                gainDb = db (double (v) / double (T (x)));
        }
        EXPECT_NEAR (gainDb, handCurveDb (level), 0.02);
    }
}

// With fKnee 0 the knee closes: at the threshold nothing, 12 dB above it
// (1 - 1/R) of the excess, and ratio 1 leaves every level alone.
TYPED_TEST (DynIIICompTest, HardKneeAndUnitRatio)
{
    using T = TypeParam;
    const struct
    {
        double knee, ratio, level, expectedDb;
    } rows[] = { { 0.0, 4.0, -21.6, 0.0 }, { 0.0, 4.0, -9.6, -9.0 }, { 0.0, 2.0, 0.0, -10.8 }, { 15.0, 1.0, 0.0, 0.0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.level);
        // Set before the first rate, so the curve snaps rather than glides.
        ZEPH_DynIIIComp<T> core;
        core.setParameter ("fKnee", T (row.knee));
        core.setParameter ("fRatio", T (row.ratio));
        core.setParameter ("fAttack", T (0.1));
        core.prepare (T (48000));
        const T x = T (std::pow (10.0, row.level / 20.0));
        T v = x;
        for (int i = 0; i < 44100; ++i)
        {
            v = x;
            core.processMono (v);
        }
        EXPECT_NEAR (db (double (v) / double (x)), row.expectedDb, 0.01);
    }
}

// A step from silence to 1: the envelope closes on it by the attack
// coefficient ln 10 / (ln 10 + t fs) per sample; back to silence it falls
// by the release coefficient per sample (the floor aside).
TYPED_TEST (DynIIICompTest, AttackAndReleaseOfTheDetector)
{
    using T = TypeParam;
    const double rate = 48000.0, ln10 = std::log (10.0);
    ZEPH_DynIIIComp<T> core;
    core.prepare (T (rate));
    core.setParameter ("fAttack", T (10));
    core.setParameter ("fRelease", T (100));
    for (int i = 0; i < 4; ++i)
    {
        T v = T (0);
        core.processMono (v);
    }
    const double ca = ln10 / (ln10 + 0.010 * rate), cr = ln10 / (ln10 + 0.100 * rate);
    EXPECT_NEAR (core.getDetector().attackCoeff, ca, 1e-6 * ca);
    EXPECT_NEAR (core.getDetector().releaseCoeff, cr, 1e-6 * cr);
    const int n = 480; // 10 ms: 90 % of the step
    for (int i = 0; i < n; ++i)
    {
        T v = T (1);
        core.processMono (v);
    }
    const double e0 = core.getDetector().envelope;
    EXPECT_NEAR (e0, 1.0 - std::pow (1.0 - ca, n), 1e-4);
    EXPECT_NEAR (e0, 0.9, 0.01);
    for (int i = 0; i < 4800; ++i)
    {
        T v = T (0);
        core.processMono (v);
    }
    EXPECT_NEAR (core.getDetector().envelope / e0, std::pow (1.0 - cr, 4800), 1e-3);
}

// One detector for both sides: a silent right channel gets the gain of the
// loud left one (so stays silent), and mono is x times that gain.
TYPED_TEST (DynIIICompTest, StereoSharesTheLouderSidesGain)
{
    using T = TypeParam;
    ZEPH_DynIIIComp<T> stereo, mono;
    stereo.prepare (T (44100));
    mono.prepare (T (44100));
    for (int i = 0; i < 20000; ++i)
    {
        T l = T (0.9), r = T (0.1), m = T (0.9);
        stereo.processStereo (l, r);
        mono.processMono (m);
        ASSERT_NEAR (double (r) / 0.1, double (l) / 0.9, 1e-6);
        ASSERT_NEAR (double (m), double (l), 1e-6);
    }
}

// Ratios of 0 and below, zero and negative times and huge values would give
// NaN or unstable followers; the output stays finite and bounded.
TYPED_TEST (DynIIICompTest, HostileSettingsStayFinite)
{
    using T = TypeParam;
    const struct
    {
        const char* name;
        double value;
    } rows[] = { { "fRatio", 0.0 }, { "fRatio", -3.0 }, { "fRelease", 0.0 }, { "fRelease", -50.0 }, { "fAttack", -1.0 },
                 { "fAttack", 0.0 }, { "fKnee", -1e30 }, { "fThreshold", 1e30 }, { "fRatio", 1e30 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        SCOPED_TRACE (row.value);
        ZEPH_DynIIIComp<T> core;
        core.prepare (T (48000));
        core.setParameter (row.name, T (row.value));
        for (int i = 0; i < 4000; ++i)
        {
            T v = T (i < 2000 ? 0.5 * std::sin (0.05 * i) : 0.0);
            core.processMono (v);
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_LE (std::abs (double (v)), 1.0);
        }
    }
}

// A threshold change glides in steps every ninth sample: 90 % of it after
// 0.36 s at any rate, and the same value again starts nothing.
TYPED_TEST (DynIIICompTest, ThresholdGlides)
{
    using T = TypeParam;
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ZEPH_DynIIIComp<T> core;
        core.prepare (T (rate));
        T v = T (0);
        for (int i = 0; i < 8; ++i)
            core.processMono (v = T (0));
        const double before = core.getDetector().glidedBottom;
        core.setParameter ("fThreshold", T (-41.6));
        for (int i = 0; i < int (0.36 * rate); ++i)
            core.processMono (v = T (0));
        const auto& d = core.getDetector();
        const double change = d.kneeBottom - before;
        EXPECT_NEAR (change, -20.0 * 0.1660964047443681, 1e-5);
        EXPECT_NEAR ((d.glidedBottom - before) / change, 0.9, 0.005);
    }
}

// A new rate snaps the curve and follower coefficients at the next tick,
// with no glide from the old ones.
TYPED_TEST (DynIIICompTest, NewRateSnaps)
{
    using T = TypeParam;
    ZEPH_DynIIIComp<T> core;
    core.prepare (T (44100));
    core.setParameter ("fThreshold", T (-40));
    for (int i = 0; i < 100; ++i)
    {
        T v = T (0.5);
        core.processMono (v);
    }
    core.prepare (T (96000));
    for (int i = 0; i < 5; ++i)
    {
        T v = T (0.5);
        core.processMono (v);
    }
    const auto& d = core.getDetector();
    EXPECT_NEAR (d.glided[2].q2, d.target[2].q2, 1e-12);
    const double glide = 1.0 - std::pow (0.1, 25.0 / 96000.0);
    EXPECT_NEAR (d.glide, glide, 1e-4 * glide);
}

class DynIIICompNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (DynIIICompNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.5 * std::sin (2.0 * fxsignals::kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_DynIIIComp<float>> (in, rate, { { "fAttack", 5.0 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_DynIIIComp<double>> (in, rate, { { "fAttack", 5.0 } });
    expectPlaysAsTheCore (single ("DynIIICOMP_circuit"), { "2:fAttack=5" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace dyniiicomp_tests
