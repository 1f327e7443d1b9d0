// The acoustic simulator: its response at a few frequencies against the
// closed form built from the body row's own DFT and JUCE's sections (thin
// body alone, full body with the combs, and a blend with the tone bands);
// the voicing fade (length, switch point, a request taken back, a request
// during a fade-in, a rate change during a fade-in); the mode numbers; the
// rate classes with their comb lengths, fade lengths and glide steps; the
// knob mappings; the kernel refill after reset; stereo and the registry row.
#include "models/effects/eq/acousticsim.h"
#include "tests/models/effects/driveresponse.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace acousticsim_tests
{
namespace
{

namespace
{
using namespace fxresponse;
using Coefficients = juce::dsp::IIR::Coefficients<double>;

template <typename T>
void run (ZEPH_AcousticSim<T>& core, int samples, double amplitude = 0.0)
{
    for (int i = 0; i < samples; ++i)
    {
        T x = static_cast<T> (amplitude * std::sin (0.05 * i));
        core.processMono (x);
    }
}

cplx firResponse (const double* taps, double fs, double hz)
{
    cplx s = 0.0;
    for (std::size_t n = 0; n < acousticbody::kTaps; ++n)
        s += taps[n] * std::polar (1.0, -2.0 * pi * hz / fs * double (n));
    return s;
}

cplx at (const Coefficients::Ptr& c, double fs, double hz) { return driveresponse::responseAt (*c, angle (fs, hz)); }

// A voicing notch by its own formula, blended by b', as the core does.
cplx blendedNotch (const AcousticVoicing& v, double bw, double fs, double hz)
{
    auto coeffs = [fs] (double f, double db, double q) {
        const double A = std::pow (10.0, db / 40.0), w = 2.0 * 3.141592654 * f / fs;
        const double s = std::sin (w), c = std::cos (w), ad = s / (2 * q * A), an = s * A / (2 * q), a0 = 1 + ad;
        return std::array<double, 5> { -2 * c / a0, (1 - ad) / a0, (1 + an) / a0, -2 * c / a0, (1 - an) / a0 };
    };
    const auto n1 = coeffs (v.notch1Hz, v.notch1Db, v.notch1Q), n2 = coeffs (v.notch2Hz, v.notch2Db, v.notch2Q);
    std::array<double, 5> k;
    for (int i = 0; i < 5; ++i)
        k[size_t (i)] = (1 - bw) * n1[size_t (i)] + bw * n2[size_t (i)];
    const cplx z1 = std::polar (1.0, -angle (fs, hz)), z2 = z1 * z1;
    return (k[2] + k[3] * z1 + k[4] * z2) / (1.0 + k[0] * z1 + k[1] * z2);
}

// The whole model's response in mode 0 at 44.1 kHz by hand.
cplx expectedResponse (double body, double toneY, double level, double hz)
{
    constexpr double fs = 44100.0;
    const auto& v = kAcousticVoicings[0];
    const double bw = 1.0 - (1.0 - body) * (1.0 - body);
    const double m = body <= 0.5 ? body : 1.0 - body;
    const double scale = 1.0 - 2.48 * m * m * m;
    const auto& banks = acousticbody::banks<double>();
    std::vector<double> kernel (acousticbody::kTaps);
    for (std::size_t n = 0; n < kernel.size(); ++n)
        kernel[n] = (1 - bw) * banks.a[n] + bw * banks.b[n];
    const cplx hp = highpass1 (fs, 50.0, hz);
    const cplx high = std::pow (at (Coefficients::makeHighPass (fs, v.highHz, 0.70710677), fs, hz), 3.0);
    const cplx mid = at (Coefficients::makeHighPass (fs, v.midHz, v.midQ), fs, hz) * at (Coefficients::makeLowPass (fs, v.midHz, v.midQ), fs, hz);
    const cplx z = std::polar (1.0, -angle (fs, hz));
    const cplx combs = hp * lowpass (fs, 67.0, 0.70710677, hz) * (1.0 / (1.0 - 0.77 * std::pow (z, 522)) + 1.0 / (1.0 - 0.77 * std::pow (z, 391)));
    const cplx y = hp * firResponse (kernel.data(), fs, hz) * blendedNotch (v, bw, fs, hz)
                   + toneY * toneY * v.highConstant * high + toneY * toneY * bw * v.midConstant * mid;
    return 0.15 * level * 0.3 * (scale * y + v.combWeight * body * 4.0 * combs);
}
} // namespace

// Thin body alone (bank A, notch 1, no combs), full body (bank B, notch 2
// and the combs at four times their weight) and the default blend with the
// tone bands at full: the steady response against the closed form.
TEST (AcousticSim, ResponseAgainstTheBodysOwnDft)
{
    const struct
    {
        double body, tone, toneY;
    } cases[] = { { 0.0, 0.0, 0.0 }, { 1.0, 0.0, 0.0 }, { 0.5, 1.0, 1.0 }, { 0.5, 0.5, 0.54 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "body " << c.body << ", tone " << c.tone);
        ZEPH_AcousticSim<double> d;
        d.setParameter ("fBody", c.body);
        d.setParameter ("fTone", c.tone);
        d.setParameter ("fLevel", 0.8);
        d.prepare (44100.0);
        for (double hz : { 90.0, 200.0, 1000.0, 3000.0, 4700.0, 9000.0 })
        {
            SCOPED_TRACE (hz);
            const cplx expected = expectedResponse (c.body, c.toneY, 0.8, hz);
            const cplx measured = measure (d, 44100.0, hz, 0.1, 0.6, 1.0);
            EXPECT_LT (std::abs (measured - expected), 1e-6 * std::abs (expected) + 1e-9)
                << std::abs (measured) << " against " << std::abs (expected);
        }
    }
    // The float core plays the same within its precision.
    ZEPH_AcousticSim<float> f;
    f.prepare (44100.0f);
    const cplx expected = expectedResponse (0.5, 0.54, 0.5, 1000.0);
    EXPECT_LT (std::abs (measure (f, 44100.0, 1000.0, 0.1, 0.6, 1.0) - expected), 1e-3 * std::abs (expected));
}

// 0 to 2 at 44.1 kHz: the fade gain falls by 1/4410 a sample to 0, the new
// voicing comes in at the first control tick after, and the gain rises back
// to 1 over 4410 samples, where the fade ends.
TEST (AcousticSim, VoicingFadesOutAndIn)
{
    ZEPH_AcousticSim<double> core;
    core.prepare (44100.0);
    run (core, 8);
    core.setParameter ("iMode", 2.0);
    const auto& ch = core.getChannel();
    // The tick that starts the fade runs on the fourth sample, whose own
    // processing already takes the first step.
    run (core, 4);
    ASSERT_TRUE (ch.hasFadeStep);
    EXPECT_DOUBLE_EQ (ch.fadeStep, 1.0 / 4410.0);
    int steps = 1;
    run (core, 99);
    steps += 99;
    EXPECT_NEAR (ch.fadeGain, 1.0 - 100.0 / 4410.0, 1e-12);
    int silentAt = -1, switchedAt = -1, fullAt = -1;
    while (fullAt < 0 && steps < 12000)
    {
        run (core, 1);
        ++steps;
        if (silentAt < 0 && ch.fadeGain == 0.0)
            silentAt = steps;
        if (switchedAt < 0 && ch.modeIndex == 2)
            switchedAt = steps;
        if (switchedAt >= 0 && ! ch.hasFadeStep)
            fullAt = steps;
    }
    EXPECT_NEAR (silentAt, 4410, 1);
    EXPECT_EQ (ch.modeIndex, 2u);
    EXPECT_GT (switchedAt, silentAt);
    EXPECT_LE (switchedAt - silentAt, 4);
    // The switching sample takes the first step up.
    EXPECT_EQ (fullAt - switchedAt + 1, 4410);
    EXPECT_EQ (ch.fadeGain, 1.0);
    EXPECT_EQ (core.getSettings().appliedMode, 2);
}

// Asking for the voicing in use during a fade-out ends the fade at the next
// tick at full gain; a request during a fade-in waits for it to end.
TEST (AcousticSim, RequestsDuringFades)
{
    ZEPH_AcousticSim<double> core;
    core.prepare (44100.0);
    run (core, 8);
    const auto& ch = core.getChannel();
    core.setParameter ("iMode", 1.0);
    run (core, 400);
    ASSERT_LT (ch.fadeGain, 1.0);
    core.setParameter ("iMode", 0.0);
    run (core, 4);
    EXPECT_FALSE (ch.hasFadeStep);
    EXPECT_EQ (ch.fadeGain, 1.0);
    EXPECT_EQ (ch.modeIndex, 0u);

    core.setParameter ("iMode", 2.0);
    int guard = 0;
    while (! (ch.hasFadeStep && ch.fadeStep < 0.0) && ++guard < 10000)
        run (core, 1);
    ASSERT_EQ (ch.modeIndex, 2u);
    core.setParameter ("iMode", 3.0);
    while (ch.hasFadeStep && ++guard < 20000)
    {
        run (core, 1);
        ASSERT_EQ (ch.modeIndex, 2u);
        ASSERT_TRUE (! ch.hasFadeStep || ch.fadeStep < 0.0 || ch.fadeGain == 1.0);
    }
    run (core, 4);
    EXPECT_TRUE (ch.hasFadeStep && ch.fadeStep > 0.0);
    run (core, 4420);
    EXPECT_EQ (ch.modeIndex, 3u);
}

// A rate change during a fade-in ends the fade with the requested voicing
// in force at full gain.
TEST (AcousticSim, RateChangeDuringFadeInKeepsTheVoicing)
{
    ZEPH_AcousticSim<float> core;
    core.prepare (44100.0f);
    run (core, 8);
    core.setParameter ("iMode", 2.0f);
    const auto& ch = core.getChannel();
    int guard = 0;
    while (! (ch.hasFadeStep && ch.fadeStep < 0.0f) && ++guard < 10000)
        run (core, 1);
    run (core, 100);
    ASSERT_LT (ch.fadeGain, 1.0f);
    core.prepare (48000.0f);
    run (core, 4);
    EXPECT_EQ (ch.rateClass, 1u);
    EXPECT_EQ (ch.modeIndex, 2u);
    EXPECT_FALSE (ch.hasFadeStep);
    EXPECT_EQ (ch.fadeGain, 1.0f);
    EXPECT_EQ (ch.highConstant, 850.0f);
}

// The low byte of the truncated value; bytes above 2 are voicing 3.
TEST (AcousticSim, ModeNumbers)
{
    const std::pair<double, std::size_t> cases[] = { { 3, 3 }, { 4, 3 }, { 200, 3 }, { -1, 3 }, { 2.9, 2 }, { 1, 1 }, { 256, 0 }, { 1e30, 3 } };
    for (const auto& [value, index] : cases)
    {
        SCOPED_TRACE (value);
        ZEPH_AcousticSim<double> core;
        core.setParameter ("iMode", value);
        core.prepare (48000.0);
        run (core, 4);
        EXPECT_EQ (core.getChannel().modeIndex, index);
        EXPECT_EQ (core.getChannel().combWeight, kAcousticVoicings[index].combWeight);
    }
}

// 44.1 and 48 kHz have their own rows; every other rate is class 2, where
// the combs keep their pitch (522 and 391 samples scaled by fs / 44100).
// Fades last ceil (fs 0.1) samples, glides ceil (fs 0.1 / 4) ticks.
TEST (AcousticSim, RateClassesCombsFadesAndGlides)
{
    const struct
    {
        double fs;
        std::size_t rateClass;
        uint64_t comb1, comb2;
        std::size_t fade;
        uint64_t steps;
    } cases[] = {
        { 44100, 0, 522, 391, 4410, 1103 },  { 48000, 1, 522, 391, 4800, 1200 },   { 96000, 2, 1136, 851, 9600, 2400 },
        { 22050, 2, 261, 196, 2205, 552 },   { 192000, 2, 2273, 1702, 19200, 4800 }, { 88200, 2, 1044, 782, 8820, 2205 },
    };
    ZEPH_AcousticSim<double> moved;
    const auto* reserved = moved.getChannel().comb1.buffer.data();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        // The comb lines were reserved for the longest rate: a rebuild at
        // any rate reuses their storage.
        moved.prepare (c.fs);
        run (moved, 4);
        EXPECT_EQ (moved.getChannel().comb1.buffer.data(), reserved);
        EXPECT_EQ (moved.getChannel().comb1Delay, c.comb1);
        // A level change makes the first tick build the glide coefficients
        // also at the nominal rate, where the prepare rebuilds nothing.
        ZEPH_AcousticSim<double> core;
        core.prepare (c.fs);
        core.setParameter ("fLevel", 0.6);
        run (core, 4);
        const auto& ch = core.getChannel();
        EXPECT_EQ (ch.rateClass, c.rateClass);
        EXPECT_EQ (ch.comb1Delay, c.comb1);
        EXPECT_EQ (ch.comb2Delay, c.comb2);
        EXPECT_EQ (ch.comb1.size(), c.comb1 + 1);
        EXPECT_EQ (core.getSettings().fadeLength, c.fade);
        EXPECT_EQ (core.getSettings().coeffs.steps, c.steps);
        ZEPH_AcousticSim<float> f;
        f.prepare (static_cast<float> (c.fs));
        run (f, 4);
        EXPECT_EQ (f.getSettings().fadeLength, c.fade);
        EXPECT_EQ (f.getChannel().comb2Delay, c.comb2);
    }
}

// Body scale 1 - 2.48 m^3 (0.69 at 0.5, 1 at both ends), b' = 1 - (1 - b)^2,
// the tone's band gains y^2 times the voicing constants; a body outside
// 0 .. 1 is used at its end, where the notch blend stays a stable section.
TEST (AcousticSim, KnobMappings)
{
    const struct
    {
        double body, tone, scale, weight, high, mid;
    } cases[] = {
        { 0.0, 0.5, 1.0, 0.0, 0.54 * 0.54 * 243, 0.0 },   { 0.5, 0.5, 1 - 2.48 * 0.125, 0.75, 0.54 * 0.54 * 243, 0.54 * 0.54 * 0.75 * 0.09 },
        { 1.0, 1.0, 1.0, 1.0, 243, 0.09 },                 { 0.25, 0.0, 1 - 2.48 * 0.015625, 0.4375, 0.0, 0.0 },
        { 3.0, 1.0, 1.0, 1.0, 243, 0.09 },                 { -2.0, 7.0, 1.0, 0.0, 243, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.body << " " << c.tone);
        ZEPH_AcousticSim<double> core;
        core.setParameter ("fBody", c.body);
        core.setParameter ("fTone", c.tone);
        core.prepare (44100.0);
        run (core, 44100, 0.5);
        const auto& ch = core.getChannel();
        EXPECT_NEAR (ch.bodyScale, c.scale, 1e-12);
        EXPECT_NEAR (ch.bodyWeight, c.weight, 1e-12);
        EXPECT_NEAR (ch.highGain, c.high, 1e-9);
        EXPECT_NEAR (ch.midGain, c.mid, 1e-12);
        EXPECT_TRUE (FxBiquad<double>::stable (ch.na1, ch.na2));
    }
}

// The level is a gain of at most 60 dB where it is used.
TEST (AcousticSim, LevelInUseStopsAtSixtyDecibels)
{
    for (const auto& [level, used] : { std::pair { 1e6, 1000.0 }, { -1e30, -1000.0 }, { 2.0, 2.0 } })
    {
        ZEPH_AcousticSim<float> core;
        core.setParameter ("fLevel", float (level));
        core.prepare (48000.0f);
        run (core, 8);
        EXPECT_EQ (core.getChannel().level, float (used));
    }
}

// Both paths of the body convolution add the same partial sums in the same
// order: the same bits, on random taps and history.
TEST (AcousticSim, ConvolutionPathsAgreeToTheBit)
{
    if (! acousticBodyDotHasAvx())
        GTEST_SKIP() << "no AVX on this machine";
    std::vector<float> kf (acousticbody::kTaps), hf (acousticbody::kTaps);
    std::vector<double> kd (acousticbody::kTaps), hd (acousticbody::kTaps);
    uint32_t state = 12345u;
    auto next = [&state] { state = state * 1664525u + 1013904223u; return double (state >> 8) / 8388608.0 - 1.0; };
    for (int trial = 0; trial < 20; ++trial)
    {
        for (std::size_t n = 0; n < acousticbody::kTaps; ++n)
        {
            kd[n] = 100.0 * next();
            hd[n] = next() * std::pow (10.0, 6.0 * next());
            kf[n] = float (kd[n]);
            hf[n] = float (hd[n]);
        }
        EXPECT_EQ (acousticBodyDot (kf.data(), hf.data(), true), acousticBodyDot (kf.data(), hf.data(), false));
        EXPECT_EQ (acousticBodyDot (kd.data(), hd.data(), true), acousticBodyDot (kd.data(), hd.data(), false));
        double exact = 0.0, scale = 0.0;
        for (std::size_t n = 0; n < acousticbody::kTaps; ++n)
        {
            exact += kd[n] * hd[n];
            scale += std::abs (kd[n] * hd[n]);
        }
        EXPECT_NEAR (acousticBodyDot (kd.data(), hd.data(), false), exact, 1e-13 * scale);
    }
}

// After reset the kernel is empty and refills one tap a sample: after 300
// samples taps 1 .. 300 hold the blend, the rest are still 0.
TEST (AcousticSim, KernelRefillsAfterReset)
{
    ZEPH_AcousticSim<double> core;
    core.prepare (44100.0);
    run (core, 2000, 0.3);
    core.reset();
    const auto& ch = core.getChannel();
    for (double k : ch.kernel)
        ASSERT_EQ (k, 0.0);
    run (core, 300, 0.3);
    const auto& banks = acousticbody::banks<double>();
    for (std::size_t n = 0; n < acousticbody::kTaps; ++n)
    {
        const double blend = 0.25 * banks.a[n] + 0.75 * banks.b[n];
        if (n >= 1 && n <= 300)
            ASSERT_DOUBLE_EQ (ch.kernel[n], blend) << n;
        else
            ASSERT_EQ (ch.kernel[n], 0.0) << n;
    }
}

TEST (AcousticSim, StereoFloatDoubleAndRegistryRow)
{
    const auto l = fxsignals::sine (220.0, 48000.0, 9600, 0.4), r = fxsignals::sine (330.0, 48000.0, 9600, 0.2);
    ZEPH_AcousticSim<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_AcousticSim> (48000.0, { { "fBody", 0.7 }, { "fTone", 0.8 } },
                                                                     fxsignals::sine (196.0, 48000.0, 24000, 0.5)),
               1e-3);

    ASSERT_GE (fxmodelchecks::expectRegistryRow ("AcousticSimulator_circuit", "AcousticSimulator_circuit Acoustic Simulator",
                                                 "Acoustic Simulator Circuit", "220709"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<AcousticSimulator_circuit> ("AcousticSimulator_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "AcousticSimulator_circuit", { { "fLevel", 0.5 }, { "fBody", 0.5 }, { "fTone", 0.5 }, { "iMode", 0 } });
}
} // namespace
} // namespace acousticsim_tests
