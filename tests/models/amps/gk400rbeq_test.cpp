// The GK400RB equaliser at its band centres against the designs' closed
// forms, its default voicing and extend-LF corners; the power amp's
// clipper curve, drive range, limit and coupling high-pass.
#include "models/amps/cores/gk400rbeq.h"
#include "models/amps/cores/gk400rbpwramp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace gk400rbeq_tests
{
namespace
{
using kvtPX::GK400RBEQ;
using kvtPX::GK400RBPwrAmp;

// The fixture holds nothing; it only carries the sample type, so that each TYPED_TEST below runs
// once in float and once in double. The clipper's curve is checked in a plain TEST because it is
// compared in double alone, to 1e-12.
template <typename T>
class GK400RBEQTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GK400RBEQTest, SampleTypes);

// Shared by the closed forms, the test sines and the prepare calls. The expected and measured
// figures agree only while all of them use this one rate.
constexpr double fs = 48000.0;

// The settled gain of a sine through the block, updates on every fourth sample.
template <class Block>
double gainAt (Block& b, double hz)
{
    using T = decltype (b.sampleRate);
    b.reset();
    // Half a second is played and only the second half is measured, so the start-up transient
    // stays out of the sums. The 12000 samples hold 15 whole cycles at 60 Hz; at 245 Hz they hold
    // 61.25, but input and output are summed over the same window, so the odd quarter cycle hardly
    // shows in the ratio.
    const int n = 24000, from = 12000;
    double in = 0.0, out = 0.0;
    for (int i = 0; i < n; ++i)
    {
        if (i % 4 == 0)
            b.update (false);
        const double x = 0.01 * std::sin (2.0 * M_PI * hz * i / fs);
        const double y = double (b.processSample (T (x)));
        if (i >= from)
        {
            in += x * x;
            out += y * y;
        }
    }
    return 20.0 * std::log10 (std::sqrt (out / in));
}

// The bands' own responses by hand: a first-order shelf is the input plus
// (mu - 1) times a one-pole section; the gain-dependent peak is exactly mu at
// its centre; the 30 Hz Butterworth high-pass is r^2 / sqrt (1 + r^4) on the
// prewarped axis.
std::complex<double> zInv (double hz) { return std::polar (1.0, -2.0 * M_PI * hz / fs); }

// At DC the one-pole section is 1 and the gain is mu; at half the sample rate it is 0 and the gain
// is 1. At the corner itself the shelf is only part of the way: for -7.5 dB mu is 0.422, and at fc
// the result is about -5.7 dB, which is why the bass rows below don't expect the knob's own
// figure.
double lowShelfDb (double fc, double dB, double hz)
{
    const double mu = std::pow (10.0, dB / 20.0);
    const double d = 4.0 / (1.0 + mu) * std::tan (M_PI * fc / fs);
    const double g = (1.0 - d) / (1.0 + d);
    const auto lp = (1.0 - g) / 2.0 * (1.0 + zInv (hz)) / (1.0 - g * zInv (hz));
    return 20.0 * std::log10 (std::abs (1.0 + (mu - 1.0) * lp));
}

// The mirror of the low shelf: the section is 0 at DC and 1 at half the sample rate, and the
// factor on the tangent is the reciprocal one, (1 + mu) / 4. For +9 dB the gain at the corner
// comes to about 6.7 dB.
double highShelfDb (double fc, double dB, double hz)
{
    const double mu = std::pow (10.0, dB / 20.0);
    const double d = (1.0 + mu) / 4.0 * std::tan (M_PI * fc / fs);
    const double g = (1.0 - d) / (1.0 + d);
    const auto hp = (1.0 + g) / 2.0 * (1.0 - zInv (hz)) / (1.0 - g * zInv (hz));
    return 20.0 * std::log10 (std::abs (1.0 + (mu - 1.0) * hp));
}

// At 60 Hz with a 30 Hz corner r is about 2, giving 4 / sqrt (17), or -0.26 dB. That is well over
// the 0.02 dB tolerance, so the band test has to add it; by 245 Hz it is about -0.001 dB.
double highPassDb (double fc, double hz)
{
    const double r = std::tan (M_PI * hz / fs) / std::tan (M_PI * fc / fs);
    return 20.0 * std::log10 (r * r / std::sqrt (1.0 + r * r * r * r));
}

TYPED_TEST (GK400RBEQTest, EachBandAtItsCentre)
{
    using T = TypeParam;
    // The peaks reach their full gain at the centre, so those rows state it directly. The last row
    // sits far above the 1700 Hz corner instead, where the shelf has nearly levelled out, at about
    // -11.8 dB.
    const struct
    {
        const char* band;
        double dB, hz, expected;
    } cases[] = {
        { "bass", -7.5, 60.0, lowShelfDb (60.0, -7.5, 60.0) },
        { "bass", 12.0, 60.0, lowShelfDb (60.0, 12.0, 60.0) },
        { "loMid", -8.0, 245.0, -8.0 },
        { "loMid", 10.0, 245.0, 10.0 },
        { "hiMid", -8.5, 1180.0, -8.5 },
        { "hiMid", 6.0, 1180.0, 6.0 },
        { "treble", 9.0, 1700.0, highShelfDb (1700.0, 9.0, 1700.0) },
        { "treble", -12.0, 8000.0, highShelfDb (1700.0, -12.0, 8000.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.band << " " << c.dB);
        GK400RBEQ<T> eq;
        auto& p = *eq.parameters;
        // All four bands go flat first, since the default cuts of the neighbouring bands would
        // otherwise leak into the one being measured.
        for (auto* r : { &p.bassGainDb, &p.loMidGainDb, &p.hiMidGainDb, &p.trebleGainDb })
            r->snapTo (T (0));
        auto& band = std::string (c.band) == "bass"   ? p.bassGainDb
                     : std::string (c.band) == "loMid" ? p.loMidGainDb
                     : std::string (c.band) == "hiMid" ? p.hiMidGainDb
                                                       : p.trebleGainDb;
        band.snapTo (T (c.dB));
        band.active = true;
        p.bassGainDb.active = p.loMidGainDb.active = p.hiMidGainDb.active = p.trebleGainDb.active = true;
        eq.prepare (T (fs));
        // The gains were written straight to the parameter objects, so the flag is raised by hand
        // ahead of the update.
        p.changed = true;
        eq.update (false);
        EXPECT_NEAR (gainAt (eq, c.hz), c.expected + highPassDb (30.0, c.hz), 0.02);
    }
}

TYPED_TEST (GK400RBEQTest, DefaultVoicingAndExtendLF)
{
    using T = TypeParam;
    GK400RBEQ<T> eq;
    eq.prepare (T (fs));
    eq.parameters->changed = true;
    eq.update (false);
    EXPECT_EQ (eq.highPassSettings->frequency, T (30));
    EXPECT_EQ (eq.highPassSettings->filterType, 4);
    EXPECT_EQ (eq.bassSettings->frequency, T (60));
    EXPECT_EQ (eq.bassSettings->gainDb, T (-7.5));
    EXPECT_EQ (eq.loMidSettings->frequency, T (245));
    EXPECT_EQ (eq.loMidSettings->q, T (0.48));
    EXPECT_EQ (eq.loMidSettings->gainDb, T (-8));
    EXPECT_EQ (eq.hiMidSettings->frequency, T (1180));
    EXPECT_EQ (eq.hiMidSettings->q, T (0.45));
    EXPECT_EQ (eq.hiMidSettings->gainDb, T (-8.5));
    EXPECT_EQ (eq.trebleSettings->gainDb, T (0));
    // The treble shelf at 0 dB passes its input as it is.
    EXPECT_EQ (eq.trebleFilter.coefficients[kvtPX::AudioFilter<T>::c0], T (0));

    // One update must be enough to move the corner: it switches and doesn't ramp. The power amp
    // below has its own parameters and needs its own switch set, taking it from 43 Hz to the same
    // 20 Hz.
    eq.parameters->extendLF.setNumber (1.0);
    eq.parameters->changed = true;
    eq.update (false);
    EXPECT_EQ (eq.highPassSettings->frequency, T (20));

    GK400RBPwrAmp<T> amp;
    amp.prepare (T (fs));
    amp.parameters->changed = true;
    amp.update (false);
    EXPECT_EQ (amp.highPassSettings->frequency, T (43));
    amp.parameters->extendLF.setNumber (1.0);
    amp.parameters->changed = true;
    amp.update (false);
    EXPECT_EQ (amp.highPassSettings->frequency, T (20));
}

TEST (GK400RBPwrAmpCurve, ClipperByHand)
{
    // s (1) is 1 with zero slope, so full scale maps to itself. Positive input passes through s
    // twice and scales by 0.51, negative input once and scales by 0.8, which makes the curve
    // asymmetric.
    const auto s = [] (double u) { return (1.5 - 0.5 * u * u) * u; };
    // The drive is a straight line from 0.14 at boost 1 to 1 at boost 10, a slope of 0.86 / 9.
    // Boost 5.5 gives 0.57, so an input of 0.5 reaches the curve as 0.285 and leaves at about
    // 0.300. The last row needs the input held to 1 ahead of the curve, as s (3) would be -9.
    const struct
    {
        double boost, in, out;
    } cases[] = {
        { 1.0, 1.0, 0.51 * s (s (0.14)) }, // about 0.157
        { 1.0, -1.0, 0.8 * s (-0.14) },    // about -0.167
        { 10.0, 1.0, 0.51 },
        { 10.0, -1.0, -0.8 },
        { 0.5, 1.0, 0.51 * s (s (0.14)) }, // acts as 1
        { 20.0, -1.0, -0.8 },              // acts as 10
        { 5.5, 0.5, 0.51 * s (s (0.5 * (4.5 * 0.09555555555555555 + 0.14))) },
        { 10.0, 3.0, 0.51 },
    };
    for (const auto& c : cases)
    {
        const double v = c.in * GK400RBPwrAmp<double>::driveFor (c.boost);
        EXPECT_NEAR (GK400RBPwrAmp<double>::clip (v, 0), c.out, 1e-12) << c.boost << " " << c.in;
    }
    EXPECT_NEAR (0.51 * s (s (0.14)), 0.157, 5e-4);
    EXPECT_NEAR (0.8 * s (-0.14), -0.167, 5e-4);
    // Further stages flatten more and keep the peaks.
    EXPECT_GT (GK400RBPwrAmp<double>::clip (0.3, 2), GK400RBPwrAmp<double>::clip (0.3, 0));
    // 1 is a fixed point of s, so extra stages leave it alone and the comparison can be exact.
    EXPECT_EQ (GK400RBPwrAmp<double>::clip (1.0, 2), 0.51);
}

TYPED_TEST (GK400RBEQTest, PowerAmpRunsTheCurveThroughItsHighPassAndLimitsTheOutput)
{
    using T = TypeParam;
    GK400RBPwrAmp<T> amp;
    amp.prepare (T (fs));
    amp.parameters->changed = true;
    amp.update (false);
    // A step: the first output is the clipped value times the high-pass's a0.
    const double a0 = double (amp.highPassFilter.coefficients[0]);
    // At the default boost of 1 the input of 1 is driven to 0.14, hence the argument to clip.
    EXPECT_NEAR (double (amp.processSample (T (1))), GK400RBPwrAmp<double>::clip (0.14, 0) * a0, 1e-6);

    // Master +20 dB on a loud low note: limited to full scale.
    amp.parameters->masterDb.setTarget (T (20));
    // Both targets are approached over time, so the loop plays a full second with regular updates.
    // By its end the master gain must be 10, which would put the 0.51 and 0.8 peaks of the clipper
    // far over full scale; the exact 1.0 therefore comes from the limit.
    amp.parameters->boostLevel.setTarget (T (10));
    amp.parameters->changed = true;
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        if (i % 4 == 0)
            amp.update (false);
        const double y = double (amp.processSample (T (std::sin (2.0 * M_PI * 110.0 * i / fs))));
        peak = std::max (peak, std::abs (y));
    }
    EXPECT_EQ (peak, 1.0);
    EXPECT_NEAR (double (amp.outputGain), 10.0, 1e-5);
}
} // namespace
} // namespace gk400rbeq_tests
