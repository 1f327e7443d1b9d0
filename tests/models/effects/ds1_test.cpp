// The DS1 distortion: its small-signal response against the product of its
// linear sections, the knob-dependent gains, corners and bias, the clipping
// loop's pole, the bias shift, the held drive, mono sum and level, float
// against double, the registry row, and a run in a module through
// qv-netrun.
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "models/effects/drive/bossds1.h"
#include "models/effects/drive/bossds1defaults.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/driveresponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace ds1_tests
{
namespace
{

namespace
{
using namespace driveresponse;
using fxsignals::settleAt;

// The knob-dependent values, by hand from the curves' points: straight
// lines between them.
struct Expected
{
    double gain, corner, midA, midB, high, lowBlend, highBlend, lowCut, highCut, bias, shift;
};

double line (double x, double x0, double y0, double x1, double y1)
{
    return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

Expected expectedAt (double d, double t)
{
    // The double core takes 0.3245, 1.4 and 5.2 at their single-precision values.
    const double k0 = double (0.3245f), a0 = double (1.4f), a1 = double (5.2f);
    const double weight[] = { 0.01412537544622754, 0.03548133892335753, 0.1, 0.2426610095082415,
                              0.5623413251903491,  0.7943282347242815,  1.0 };
    const double at[] = { 0.0, 0.2, 0.4, 0.5, 0.6, 0.8, 1.0 };
    double c = weight[0];
    for (int i = 1; i < 7; ++i)
        if (d <= at[i])
        {
            c = line (d, at[i - 1], weight[i - 1], at[i], weight[i]);
            break;
        }
    Expected e {};
    e.gain = std::pow (10.0, (1.0 - c) * k0 + 2.0 * c);
    e.corner = 195.0 + 765.0 * d - 360.0 * d * d;
    e.midA = d <= 0.5 ? a0 : a0 + a1 * (d - 0.5);
    e.midB = line (d * t, 0.0, 1.0, 1.0, 0.19498445997580455);
    e.high = line (d * (1.0 - t), 0.0, 1.0, 1.0, 0.13489628825916536);
    e.lowBlend = line (t, 0.0, 2.2130947096056377, 1.0, 1.1220184543019633);
    e.highBlend = line (t, 0.0, 0.5370317963702527, 1.0, 1.62181009735893);
    return e;
}
} // namespace

// Small signals keep the clipping curve's input within the straight piece
// of its table around the bias, where the loop is a one-pole filter
// s / (1 - s p z^-1) with the curve's slope s there; the bias shift stays
// at 0 below its threshold. The model is then linear at the host rate, the
// converter included, and its response must match the product of its
// sections. Tolerance 1e-7 (relative, complex), as for the SD1: the
// start-up transient of the 5 Hz high-pass after 0.5 s and rounding.
TEST (BossDS1, SmallSignalResponseIsTheProductOfItsSections)
{
    const struct
    {
        double drive, tone, lowCut, highCut, bias;
    } settings[] = {
        { 0.0, 0.0, 417.0, 410.2, 0.56 },
        { 0.5, 0.5, 402.19, 411.36, 0.6 },
        { 1.0, 1.0, 399.0, 472.4, 0.82 },
    };
    const double K = -5.956621435290105;
    const double level = 0.8;

    for (double fs : { 44100.0, 96000.0, 32000.0 })
        for (const auto& k : settings)
            for (double hz : { 100.0, 1000.0, 5000.0 })
            {
                SCOPED_TRACE (testing::Message() << fs << " Hz, drive " << k.drive << ", tone " << k.tone << ", " << hz << " Hz");
                ZEPH_BOSS_DS1<double> core;
                settleAt (core, fs, level, k.drive, k.tone);
                const auto& converter = core.getChannel (0).resampler;
                const double r = fs * double (converter.phases());
                const double w = 2.0 * kPi * hz / fs;
                const auto e = expectedAt (k.drive, k.tone);
                const double p = std::exp (-2.0 * kPi * 4500.0 / r);
                const double s = curveSlopeAt (FxWaveshaperKind::knee40, k.bias);

                const Complex front = 13.58 * highpass1 (fs, 336.0, w) * highpass1 (fs, e.corner, w)
                                      * lowpass1 (fs, 5000.0, w) * K * (1.0 - p) * -e.gain;
                const Complex back = peak (fs, 6238.0, 1.2, e.high, w) * highShelf (fs, 892.0, 0.2, 1.41, w, 0.04)
                                     * highShelf (fs, 2990.0, 0.2, 1.97, w) * level;
                const Complex expected = front * back * convertedResponse (converter, w, [&] (double t) {
                    const Complex loop = s / (1.0 - s * p * std::polar (1.0, -t));
                    const Complex blend = lowpass2 (r, k.lowCut, double (0.70710677f), t) * e.lowBlend
                                          + highpass1 (r, k.highCut, t) * e.highBlend;
                    return loop * highpass1 (r, 5.0, t) * blend * peak (r, 992.0, 2.2, e.midA, t)
                           * peak (r, 992.0, 2.2, e.midB, t);
                });

                // At most 5e-5 about the bias, well inside the table's
                // straight piece there.
                const double amplitude = 5e-5 * (1.0 - s * p) / (std::abs (front) * 1.2);
                const Complex measured = measure ([&] (double x) { core.processMono (x); return x; }, fs, hz, amplitude);
                EXPECT_LT (std::abs (measured / expected - 1.0), 1e-7)
                    << "measured " << std::abs (measured) << ", expected " << std::abs (expected);
            }
}

// The values the knobs set, by hand from the curves' points, beside
// rounded figures worked out for these settings; changing only the tone
// moves both peaks, and so does changing only the drive.
TEST (BossDS1, KnobsSetGainsCornersAndBias)
{
    const struct
    {
        double drive, tone;
        double gain, bias, shift, midA, midB, high, lowBlend, highBlend, lowCut, highCut;
    } rows[] = {
        { 0.5, 0.5, 5.384, 0.6, 1.4, 1.4, 0.798746, 0.783724, 1.667557, 1.079421, 402.19, 411.36 },
        { 1.0, 0.0, 100.0, 0.82, 0.0, 4.0, 1.0, 0.1348963, 2.2130947, 0.53703177, 417.0, 410.2 },
        { 1.0, 1.0, 100.0, 0.82, 0.0, 4.0, 0.19498444, 1.0, 1.1220185, 1.6218101, 399.0, 472.4 },
        { 0.0, 0.3, 2.229, 0.56, 1.4, 1.4, 1.0, 1.0, 1.8857718, 0.8624653, 408.39, 404.48 },
        { 0.0, 1.0, 2.229, 0.56, 1.4, 1.4, 1.0, 1.0, 1.1220185, 1.6218101, 399.0, 472.4 },
        { 0.5, 0.0, 5.384, 0.6, 1.4, 1.4, 1.0, 0.5674482, 2.2130947, 0.53703177, 417.0, 410.2 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "drive " << row.drive << ", tone " << row.tone);
        ZEPH_BOSS_DS1<double> core;
        settleAt (core, 48000.0, 0.5, row.drive, row.tone);
        const auto& ch = core.getChannel (0);
        const auto& s = core.getSettings();
        const auto e = expectedAt (row.drive, row.tone);
        EXPECT_NEAR (-ch.driveGain, e.gain, 1e-12 * e.gain);
        EXPECT_NEAR (-ch.driveGain / row.gain, 1.0, 2e-4);
        EXPECT_NEAR (ch.bias, row.bias, 1e-12);
        EXPECT_NEAR (ch.biasOffset, ch.clipper.evaluate (row.bias), 0.0);
        EXPECT_NEAR (s.biasShiftSettings.gain.applied, row.shift, 1e-12);
        EXPECT_NEAR (s.midPeakASettings.gain.current, row.midA, 1e-6);
        EXPECT_NEAR (s.midPeakBSettings.gain.current, row.midB, 1e-6);
        EXPECT_NEAR (s.midPeakBSettings.gain.current, e.midB, 1e-12);
        EXPECT_NEAR (s.highPeakSettings.gain.current, row.high, 1e-6);
        EXPECT_NEAR (s.highPeakSettings.gain.current, e.high, 1e-12);
        EXPECT_NEAR (ch.lowBlendGain, row.lowBlend, 1e-6);
        EXPECT_NEAR (ch.highBlendGain, row.highBlend, 1e-6);
        EXPECT_NEAR (s.blendLowpassSettings.frequency.current, row.lowCut, 1e-9);
        EXPECT_NEAR (s.blendHighpassSettings.frequency.applied, row.highCut, 1e-9);
        EXPECT_NEAR (s.driveHighpassSettings.frequency.applied, e.corner, 1e-9);
    }
}

// The clipping loop's pole at the internal rate: p = exp(-2 pi 4500 / r),
// the stage gain K (1 - p); 176.4 kHz both at 44.1 kHz (four runs) and at
// 176.4 kHz (one).
TEST (BossDS1, ClippingLoopPole)
{
    for (double fs : { 44100.0, 176400.0 })
    {
        ZEPH_BOSS_DS1<double> d;
        ZEPH_BOSS_DS1<float> f;
        settleAt (d, fs, 0.5, 0.5, 0.5);
        settleAt (f, fs, 0.5f, 0.5f, 0.5f);
        EXPECT_NEAR (-d.getChannel (0).feedbackCoeff, 0.85190, 1e-5);
        EXPECT_NEAR (d.getChannel (0).preGain, -0.88217, 1e-5);
        EXPECT_NEAR (-f.getChannel (0).feedbackCoeff, 0.85190f, 1e-5f);
        EXPECT_NEAR (f.getChannel (0).preGain, -0.88217f, 1e-5f);
    }
}

// Below the threshold after the input filters the shift stays at 0; a
// sustained excess builds it (at most 1.4 times the excess), it falls back
// when the signal does, and at full drive it never builds.
TEST (BossDS1, BiasShiftFollowsTheExcessAboveTheThreshold)
{
    auto run = [] (ZEPH_BOSS_DS1<double>& core, double amplitude, int n) {
        for (int i = 0; i < n; ++i)
        {
            double x = amplitude * std::sin (2.0 * kPi * 1000.0 * i / 48000.0);
            core.processMono (x);
        }
        return core.getChannel (0).biasShift.state;
    };
    ZEPH_BOSS_DS1<double> core, full;
    settleAt (core, 48000.0, 0.5, 0.5, 0.5);
    settleAt (full, 48000.0, 0.5, 1.0, 0.5);

    // 13.58 x 0.005 is below 0.1 at every frequency.
    EXPECT_EQ (run (core, 0.005, 24000), 0.0);
    const double built = run (core, 0.05, 24000);
    EXPECT_GT (built, 0.05);
    EXPECT_LT (built, 1.4 * (13.58 * 0.05 - 0.1));
    EXPECT_LT (run (core, 0.005, 24000), built * 1e-4);
    EXPECT_EQ (run (full, 0.05, 24000), 0.0);
}

// Past about -0.23 and 2.35 the corner polynomial turns negative; the knob
// is held at the ends of the span where it stays at 1 Hz or above, and the
// stored value is what was written.
TEST (BossDS1, DriveIsHeldWhereTheCornerStaysPositive)
{
    const double root = std::sqrt (765.0 * 765.0 + 4.0 * 360.0 * 194.0);
    const double lo = (765.0 - root) / 720.0, hi = (765.0 + root) / 720.0;
    EXPECT_NEAR (lo, -0.2289, 1e-4);
    EXPECT_NEAR (hi, 2.3539, 1e-4);
    const struct
    {
        double drive, heldAt;
    } rows[] = { { -0.2, -0.2 }, { 2.3, 2.3 }, { -0.3, lo }, { 3.0, hi }, { -1000.0, lo }, { 1e30, hi }, { -1e30, lo } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.drive);
        ZEPH_BOSS_DS1<double> core;
        settleAt (core, 44100.0, 0.5, row.drive, 0.5);
        const auto& s = core.getSettings();
        EXPECT_EQ (s.drive.applied, row.drive);
        const double corner = s.driveHighpassSettings.frequency.applied;
        EXPECT_NEAR (corner, 195.0 + 765.0 * row.heldAt - 360.0 * row.heldAt * row.heldAt, 1e-6);
        EXPECT_GE (corner, 1.0 - 1e-9);
        const auto& hp = core.getChannel (0).driveHighpass;
        EXPECT_GT (-hp.a1, 0.9);
        EXPECT_LT (-hp.a1, 1.0);
        EXPECT_NEAR (s.midPeakASettings.gain.current, expectedAt (row.heldAt, 0.5).midA, 1e-12);
    }
}

// Stereo is the mono model of (L + R) / 2 on both sides; level 0 is silent
// from the first control tick on.
TEST (BossDS1, MonoSumAndLevel)
{
    ZEPH_BOSS_DS1<double> stereo, mono, none;
    settleAt (stereo, 48000.0, 0.5, 0.7, 0.3, 0);
    settleAt (mono, 48000.0, 0.5, 0.7, 0.3, 0);
    settleAt (none, 48000.0, 0.0, 0.7, 0.3, 0);
    double worst = 0.0, loudest = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        double l = 0.4 * std::sin (2.0 * kPi * 196.0 * i / 48000.0), r = 0.3 * std::sin (2.0 * kPi * 523.0 * i / 48000.0);
        double m = (l + r) * 0.5, n = l;
        stereo.processStereo (l, r);
        mono.processMono (m);
        none.processMono (n);
        worst = std::max ({ worst, std::abs (l - m), std::abs (r - m) });
        loudest = std::max (loudest, std::abs (m));
        if (i >= 3)
        {
            EXPECT_EQ (n, 0.0);
        }
    }
    EXPECT_EQ (worst, 0.0);
    EXPECT_GT (loudest, 0.05);
}

TEST (BossDS1, FloatAndDoubleAgree)
{
    std::vector<double> x (48000);
    for (int i = 0; i < 48000; ++i)
        x[size_t (i)] = 0.3 * std::sin (2.0 * kPi * 147.0 * i / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1210.0 * i / 48000.0);
    x = fxsignals::roundedToFloat (x);
    for (const auto& [drive, tone] : { std::pair { 0.5, 0.5 }, std::pair { 0.0, 0.0 }, std::pair { 1.0, 1.0 } })
    {
        SCOPED_TRACE (testing::Message() << drive << " " << tone);
        ZEPH_BOSS_DS1<float> f;
        ZEPH_BOSS_DS1<double> d;
        settleAt (f, 48000.0, 0.5f, float (drive), float (tone), 0);
        settleAt (d, 48000.0, 0.5, drive, tone, 0);
        EXPECT_LT (fxsignals::relativeError (fxsignals::runMono (f, x), fxsignals::runMono (d, x)), 1e-3);
    }
}

TEST (BossDS1, RegistryRowAndParameters)
{
    const int at = fxmodelchecks::expectRegistryRow ("BossDS1_circuit", "BossDS1_circuit Boss DS1 Distortion", "Boss DS1 Distortion Circuit", "220422");
    ASSERT_GE (at, 0);
    fxmodelchecks::expectCreatesBothPrecisions<BossDS1_circuit> ("BossDS1_circuit");
    fxmodelchecks::expectParameters (ZEPH_BOSS_DS1<double>().getParameters(), { { "fLevel", 0.5 }, { "fDrive", 0.5 }, { "fTone", 0.5 } });
    // Each precision keeps its own stored points.
    EXPECT_EQ (ds1Curves<float>().midPeak.evaluate (1.0f), 0.19498444f);
    EXPECT_EQ (ds1Curves<double>().midPeak.evaluate (1.0), 0.19498445997580455);
    EXPECT_EQ (ds1Curves<float>().drive.evaluate (0.5f), 0.242661f);
    EXPECT_EQ (ds1Curves<double>().drive.evaluate (0.5), 0.2426610095082415);
}

class BossDS1Netrun : public fxmodelchecks::ModelNetrun
{
};

// In a module by its type name: the output is the core's for the same
// input and knobs, in float and double, mono and stereo.
TEST_F (BossDS1Netrun, PlaysInAModuleAsTheCoreDoes)
{
    constexpr double rate = 44100.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);

    const auto expected = fxmodelchecks::coreOutput<ZEPH_BOSS_DS1<double>> (in, rate, { { "fDrive", 0.8 }, { "fTone", 0.2 } });
    expectPlaysAsTheCore (single ("BossDS1_circuit"), { "2:fDrive=0.8", "2:fTone=0.2" }, expected, 1e-3, 1.0);
}
} // namespace
} // namespace ds1_tests
