// The three-knob fuzz: its small-signal response against the product of its
// linear sections with the tone network evaluated from its analog prototype,
// the knob curves where the core applies them, one-step sustain and tone
// changes, the sag's one-sidedness, the volume law, the internal rates, the
// stereo sum, float against double, and the registry row.
#include "models/effects/drive/trifuzz.h"
#include "models/effects/drive/trifuzzdefaults.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>
#include <vector>

namespace trifuzz_tests
{
namespace
{

using namespace driveresponse;
using namespace fxsignals;

namespace
{
template <typename Table>
double secant (const Table& table, double x, double dx)
{
    using T = std::decay_t<decltype (table.values[0])>;
    return (double (table.evaluate (T (x + dx))) - double (table.evaluate (T (x - dx)))) / (2.0 * dx);
}

// The tone network's prototype at position t, mapped by s = K (1 - z^-1) /
// (1 + z^-1) with K = 2 rate, at angle w.
Complex toneByHand (double t, double rate, double w)
{
    const Complex zi = std::polar (1.0, -w);
    const Complex s = 2.0 * rate * (1.0 - zi) / (1.0 + zi);
    const double n2 = 6.329555362e-05 * (t - 1.0), n1 = -0.3580354548, n0 = -1420.775614 - 5812.263877 * t;
    const double m2 = 0.000181255449 * t * t - 0.0001808598518 * t - 6.498263586e-05;
    const double m1 = 4.445564516 * t * t - 3.758064516 * t - 2.856359585;
    const double m0 = 16346.99215 * t * t - 16383.3188 * t - 13648.32575;
    return (n2 * s * s + n1 * s + n0) / (m2 * s * s + m1 * s + m0);
}

struct KnobSetting
{
    double sustain, tone;
    double gain, stageAHz, stageBHz, bias; // the sustain's quantities
    double position, toneGain;             // the tone's
};

constexpr KnobSetting kSettings[] = {
    { 0.0, 0.0, 0.025118864315095794, 2400.0, 2800.0, 0.56, 0.02, 0.9120108393559098 },
    { 0.5, 0.5, 0.35481338923357547, 2950.0, 3000.0, 0.6, 0.51, 1.0 },
    { 1.0, 0.8, 1.0, 4500.0, 3200.0, 0.82, 0.91, 0.9120108393559098 },
    { 0.35, 0.45, 0.26126028272406727, 2875.0, 2940.0, 0.6, 0.44, 0.9886186104779054 },
};

// The linearised fuzz at host angle w: with a small signal the cubic stage
// stays off, and each clipping loop runs at the slope of its table at its
// operating point.
template <typename T>
Complex expectedResponse (const ZEPH_Tri_Fuzz<T>& core, const KnobSetting& k, double fs, double w)
{
    const auto& ch = core.getChannel();
    const double R = double (ch.internalRate);
    const double pA = pole (k.stageAHz, R), pB = pole (k.stageBHz, R), pC = pole (1400.0, R), p35 = pole (35.0, R);
    const double sA = secant (ch.shaperA, k.bias, 1e-3);
    const double sB = secant (ch.shaperB, 0.0, 1e-5);
    const double sC = secant (ch.shaperC, 0.0, 1e-4);
    const double kC = -fromDb (23.0) * (1.0 - pC);
    const double gB = fromDb (16.0);
    const Complex host = highpass1 (fs, 5.0, w) * (-fromDb (15.5) * (1.0 - pA));
    auto internal = [&] (double wl) {
        const Complex a = loop (sA, sA * pA, wl);
        const Complex c = a * highpass1 (R, 10.0, wl) * k.gain;
        const Complex q = c * loop (sB * (1.0 - pB), -sB * pB / gB, wl);
        const Complex z = q * highpass1 (R, 28.0, wl);
        const Complex sum = z * (loop (-fromDb (-7.0) * (1.0 - p35), p35, wl) + loop (sC, sC * pC / kC, wl));
        return sum * toneByHand (k.position, R, wl) * (k.toneGain * -fromDb (6.0));
    };
    return host * convertedResponse (ch.resampler, w, internal) * highpass1 (fs, 4.0, w) * 0.5;
}

template <typename T>
void checkSmallSignal (double fs)
{
    for (const auto& k : kSettings)
        for (double hz : { 100.0, 1000.0, 5000.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, sustain " << k.sustain << ", tone " << k.tone << ", " << hz << " Hz");
            ZEPH_Tri_Fuzz<T> core;
            core.setParameter ("fSustain", T (k.sustain));
            core.setParameter ("fTone", T (k.tone));
            core.prepare (T (fs));
            const size_t n = static_cast<size_t> (fs);
            // Small enough for the tables to be straight lines where it
            // swings.
            const auto x = sine (hz, fs, 2 * n, 1e-5);
            const auto y = runMono (core, x);
            const Complex measured = toneOf (y, n, n, hz, fs) / toneOf (x, n, n, hz, fs);
            const Complex expected = expectedResponse (core, k, fs, 2.0 * kPi * hz / fs);
            // The tables are straight between entries, and the secant only
            // approaches the average slope the sine sees (runs within 0.1%).
            EXPECT_NEAR (std::abs (measured / expected), 1.0, 3e-3) << std::abs (measured) << " vs " << std::abs (expected);
            EXPECT_NEAR (std::arg (measured / expected), 0.0, 3e-3);
        }
}
} // namespace

TEST (TriFuzz, SmallSignalResponseIsTheProductOfItsSections)
{
    // Only in double: a float signal small enough for the tables to be
    // straight resolves to a few digits beside the first stage's bias (the
    // float core is held to the double one below).
    checkSmallSignal<double> (44100.0);
    // Two phases per host sample, and a second converter bank.
    checkSmallSignal<double> (96000.0);
}

// What the curves give, read where the core applied them, also held at the
// ends beyond the knobs' travel; the tone gain is symmetric about 0.5 and 1
// only there.
TEST (TriFuzz, KnobCurvesReachTheirQuantities)
{
    auto check = [] (auto& core, const auto& c) {
        using T = typename std::decay_t<decltype (core)>::sample_type;
        const T tol = std::is_same_v<T, float> ? T (2e-6) : T (1e-12);
        core.setParameter ("fSustain", T (c.sustain));
        core.setParameter ("fTone", T (c.tone));
        core.prepare (T (48000));
        runMono (core, std::vector<double> (8, 0.0));
        const auto& ch = core.getChannel();
        EXPECT_NEAR (ch.section.sustainGain, T (c.gain), tol * T (c.gain));
        EXPECT_EQ (core.getSettings().stageACorner.frequency.applied, T (c.aHz));
        EXPECT_EQ (core.getSettings().stageBCorner.frequency.applied, T (c.bHz));
        EXPECT_NEAR (ch.section.stageA.bias, T (c.bias), tol);
        // The numerator carries the tone gain and -10^(6/20) over the
        // design at the same position.
        FxBiquad<T> unity;
        TriFuzzChannel<T>::designTone (unity, T (c.position), ch.internalRate, T (1));
        EXPECT_EQ (ch.section.tone.a1, unity.a1);
        EXPECT_NEAR (ch.section.tone.b0 / unity.b0, T (c.toneGain * -1.9952623149688797), T (4) * tol);
    };
    const struct
    {
        double sustain, tone, gain, aHz, bHz, bias, position, toneGain;
    } cases[] = {
        { 0.5, 0.5, 0.35481338923357547, 2950.0, 3000.0, 0.6, 0.51, 1.0 },
        { 0.2, 0.4, 0.19952623149688792, 2800.0, 2880.0, 0.6, 0.37, 0.9772372209558107 },
        { 0.8, 0.6, 0.7943282347242815, 3200.0, 3120.0, 0.68, 0.65, 0.9772372209558107 },
        { 1.5, 2.0, 1.0, 4500.0, 3200.0, 0.82, 1.0, 0.9120108393559098 },
        { -0.5, -1e30, 0.025118864315095794, 2400.0, 2800.0, 0.56, 0.02, 0.9120108393559098 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sustain << ", " << c.tone);
        ZEPH_Tri_Fuzz<float> f;
        ZEPH_Tri_Fuzz<double> d;
        check (f, c);
        check (d, c);
    }
    const auto& toneGain = triFuzzCurves().toneGain;
    for (double t : { 0.0, 0.1, 0.25, 0.45, 0.49 })
    {
        EXPECT_DOUBLE_EQ (toneGain.evaluate (0.5 - t), toneGain.evaluate (0.5 + t)) << t;
        EXPECT_LT (toneGain.evaluate (0.5 + t), t == 0.0 ? 1.01 : 1.0) << t;
    }
    EXPECT_EQ (toneGain.evaluate (0.5), 1.0);
    EXPECT_EQ (toneGain.evaluate (0.5f), 1.0f);
}

// The tone network's coefficients are the bilinear transform of the
// prototype, numerator times the tone gain and -10^(6/20); a change of
// either knob lands whole at the next control tick, with no glide.
TEST (TriFuzz, ToneAndSustainApplyInOneTick)
{
    ZEPH_Tri_Fuzz<double> core;
    core.prepare (48000.0);
    const auto x = sine (700.0, 48000.0, 4800, 0.3);
    runMono (core, x);
    const auto ticks = core.getApplyCount();
    const auto before = core.getChannel().section.tone;
    core.setParameter ("fTone", 0.7);
    core.setParameter ("fSustain", 0.9);
    runMono (core, std::vector<double> (3, 0.0));
    EXPECT_EQ (core.getApplyCount(), ticks);
    runMono (core, std::vector<double> (1, 0.0));
    EXPECT_EQ (core.getApplyCount(), ticks + 1);
    runMono (core, std::vector<double> (64, 0.0));
    EXPECT_EQ (core.getApplyCount(), ticks + 1);

    const auto& tone = core.getChannel().section.tone;
    EXPECT_NE (tone.a1, before.a1);
    const double R = core.getChannel().internalRate;
    // The design against the prototype at three angles.
    for (double hz : { 50.0, 1000.0, 10000.0 })
    {
        const double w = 2.0 * kPi * hz / R;
        const Complex zi = std::polar (1.0, -w);
        const Complex h = (tone.b0 + tone.b1 * zi + tone.b2 * zi * zi) / (1.0 + tone.a1 * zi + tone.a2 * zi * zi);
        const Complex expected = toneByHand (0.76, R, w) * (0.9120108393559098 + (0.9772372209558107 - 0.9120108393559098) * 0.5)
                               * -fromDb (6.0);
        EXPECT_NEAR (std::abs (h / expected), 1.0, 1e-9) << hz;
        EXPECT_NEAR (std::arg (h / expected), 0.0, 1e-9) << hz;
    }
    EXPECT_NEAR (core.getChannel().section.sustainGain, 0.7943282347242815 + (1.0 - 0.7943282347242815) * 0.5, 1e-12);
}

// The sag follows only the excess of the high-passed input above +0.1.
TEST (TriFuzz, OnlyPositiveExcursionsSag)
{
    const struct
    {
        double amplitude;
        bool sags;
    } cases[] = { { -0.8, false }, { 0.09, false }, { 0.5, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amplitude);
        ZEPH_Tri_Fuzz<double> core;
        core.prepare (44100.0);
        // A step: the 5 Hz high-pass lets it through and lets it decay
        // without crossing zero.
        const std::vector<double> x (4410, c.amplitude);
        double top = 0.0;
        runMono (core, x, [&] { top = std::max (top, core.getChannel().sag.follower.state); });
        if (c.sags)
            EXPECT_GT (top, 0.01);
        else
            EXPECT_EQ (top, 0.0);
    }
}

// The volume is the output gain (either sign), glided; huge values are held
// at 10.
TEST (TriFuzz, VolumeLaw)
{
    auto play = [] (double volume) {
        ZEPH_Tri_Fuzz<double> core;
        core.setParameter ("fVolume", volume);
        core.prepare (48000.0);
        const auto y = runMono (core, sine (330.0, 48000.0, 24000, 0.3));
        return std::vector<double> (y.begin() + 12000, y.end());
    };
    const auto reference = play (1.0);
    double energy = 0.0;
    for (double v : reference)
        energy += v * v;
    ASSERT_GT (energy, 1.0);
    const double cases[][2] = { { 0.0, 0.0 }, { 0.5, 0.5 }, { -1.0, -1.0 }, { 10.0, 10.0 }, { 1e30, 10.0 }, { -1e30, -10.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c[0]);
        const auto y = play (c[0]);
        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR (y[i], reference[i] * c[1], 1e-12 * (1.0 + std::abs (y[i])));
    }
}

TEST (TriFuzz, InternalRates)
{
    fxmodelchecks::expectFourTimesInternalRates<ZEPH_Tri_Fuzz<float>> (1e-2);
}

TEST (TriFuzz, StereoIsTheMonoSumAndSilenceStaysSilent)
{
    ZEPH_Tri_Fuzz<float> stereo, mono;
    stereo.prepare (44100.0f);
    mono.prepare (44100.0f);
    const auto l = sine (196.0, 44100.0, 8192, 0.6);
    const auto r = sine (523.0, 44100.0, 8192, 0.2);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    // With c = 0 the cubic stage sits at d = 1.2 and every stage gives 0.
    ZEPH_Tri_Fuzz<double> quiet;
    quiet.prepare (48000.0);
    for (double v : runMono (quiet, std::vector<double> (4800, 0.0)))
        ASSERT_LT (std::abs (v), 1e-15);
}

TEST (TriFuzz, FloatAndDoubleAgree)
{
    std::vector<double> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 * std::sin (2.0 * kPi * 110.0 * i / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1234.0 * i / 48000.0);
    // At full sustain the cubic stage switches on and off at every swing,
    // and a rounding apart moves its jump by a sample now and then (runs:
    // 1.5e-4, 1.6e-4 and 1.0e-2).
    const double cases[][2] = { { 0.0, 1e-3 }, { 0.5, 1e-3 }, { 1.0, 2e-2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c[0]);
        EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_Tri_Fuzz> (48000.0, { { "fSustain", c[0] }, { "fTone", 0.3 } }, x), c[1]);
    }
}

TEST (TriFuzz, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("TriFuzz_circuit", "TriFuzz_circuit Tri Fuzz", "Tri Fuzz Circuit", "220704"), 0);
    fxmodelchecks::expectCreatesBothPrecisions<TriFuzz_circuit> ("TriFuzz_circuit");
    fxmodelchecks::expectParameters (ZEPH_Tri_Fuzz<double>().getParameters(),
                                     { { "fVolume", 0.5 }, { "fSustain", 0.5 }, { "fTone", 0.5 } });
}
} // namespace
} // namespace trifuzz_tests
