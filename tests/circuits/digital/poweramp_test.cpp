/*
 * Drives the solid-state power amp circuit in float and in double and compares its output with
 * values worked out from closed formulas. A small harness owns the circuit and the two-sample
 * frame its input pin reads, so a test writes a sample, processes it and reads the output pin.
 * Linear behaviour is held against an analytic high-pass and low-pass pair, clipping against a
 * rail derived from the watts setting, and state handling against the sections' stored histories.
 * The filters carry state from sample to sample, so a test that needs a fresh start builds a new
 * amp.
 */
#include "circuits/digital/solidstatepoweramp.h"
#include "circuits/framework/dbgain.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace poweramp_tests
{
namespace
{

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;

// The input pin is given the address of this object's own buffer, so the object has to stay in
// place while its circuit runs.
template <typename T>
struct Amp
{
    // The rate is set before the model is updated because the poles depend on it. The burst
    // helpers compute their phase with kRate whatever rate is passed here, so their hz argument is
    // exact only at the default.
    explicit Amp (double rate = kRate)
        : circuit ("solidstate_poweramp", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
    {
        circuit.declareParameters();
        circuit.getInputPin (0)->value = input;
        circuit.sampleRate = rate;
        circuit.updateModel();
        circuit.reset();
    }

    void set (const char* name, const juce::var& value) { circuit.storeAndApplyParameter (name, value, false, true); }

    float mono (float x)
    {
        // Both slots are written, so nothing from an earlier direct write to input stays in the
        // frame.
        input[0] = x;
        input[1] = 0.0f;
        circuit.processMono();
        return circuit.getOutputPin (0)->value[0];
    }

    // Peak of the output over the last half of a sine burst.
    double sinePeak (double amplitude, double hz, int samples)
    {
        double peak = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            const float y = mono (static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * n / kRate)));
            // Skipping the first half lets the start-up transient of the high-pass die away. With
            // 24000 samples at 200 Hz the measured half holds 12000 / 240 = 50 periods.
            if (n >= samples / 2)
                peak = std::max (peak, std::abs (static_cast<double> (y)));
        }
        return peak;
    }

    // Amplitude of the output's component at hz over the last half of a sine
    // burst (a whole number of periods there).
    double sineAmplitude (double amplitude, double hz, int samples)
    {
        // Correlating with both sine and cosine makes the result independent of the phase shift
        // the filters add. A peak reading would be poor at 8 kHz, where a period has only 6
        // samples and none of them need hit the crest.
        double s = 0.0, c = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            const double phase = 2.0 * kPi * hz * n / kRate;
            const float y = mono (static_cast<float> (amplitude * std::sin (phase)));
            if (n >= samples / 2)
            {
                s += y * std::sin (phase);
                c += y * std::cos (phase);
            }
        }
        // A sine of height A correlated over N samples sums to A * N / 2, hence the factor 2 / N.
        // For 48000 samples at 40 Hz, N is 24000, exactly 20 periods; a partial period would
        // distort the sums.
        return 2.0 / (samples - samples / 2) * std::sqrt (s * s + c * c);
    }

    float input[2] {};
    solidstate_poweramp<T> circuit;
};

// The analytic first-order sections the amp should realise: a high-pass with
// gain g and a low-pass whose zero sits at -0.12, both with p = exp(-2 pi f / fs).
double chainMagnitude (double hz, double hpHz, double lpHz, double gain)
{
    const std::complex<double> zInv = std::polar (1.0, -2.0 * kPi * hz / kRate);
    const double ph = std::exp (-2.0 * kPi * hpHz / kRate);
    const double pl = std::exp (-2.0 * kPi * lpHz / kRate);
    // At half the sample rate zInv is -1 and the factor (1 + ph) / 2 makes the section's gain
    // exactly the requested one. At 0 Hz the numerator is zero.
    const auto hp = gain * (1.0 + ph) / 2.0 * (1.0 - zInv) / (1.0 - ph * zInv);
    // Dividing by 1.12 cancels the 1 + 0.12 of the numerator at 0 Hz, which leaves unity gain
    // there.
    const auto lp = (1.0 - pl) / 1.12 * (1.0 + 0.12 * zInv) / (1.0 - pl * zInv);
    return std::abs (hp * lp);
}

template <typename T>
class SolidStatePowerAmp : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
// Each typed test runs once per listed type. TypeParam selects the circuit's precision, while the
// harness feeds and reads float samples in both cases.
TYPED_TEST_SUITE (SolidStatePowerAmp, Precisions);

TYPED_TEST (SolidStatePowerAmp, DefaultsGiveGainRailAndCornersOfTheDesign)
{
    Amp<TypeParam> amp;
    const auto& hp = amp.circuit.getHighPass();
    const auto& lp = amp.circuit.getLowPass();
    const double tolerance = std::is_same_v<TypeParam, float> ? 1e-5 : 1e-12;

    // 88.125 is 500 * 1.41 * 0.125, the formula the rail test applies to its watts.
    EXPECT_NEAR (amp.circuit.getClipLevel(), 88.125, 88.125 * tolerance);
    // 34 dB on the 8.656 scale: 50.80, not 50.12.
    const double g = std::exp (34.0 / 8.656);
    EXPECT_NEAR (g, 50.80, 0.01);
    EXPECT_NEAR (double (hp.pole), std::exp (-2.0 * kPi * 10.0 / kRate), tolerance);
    EXPECT_NEAR (double (hp.gain), g * (1.0 + double (hp.pole)) / 2.0, g * tolerance);
    // Exact equality matters: with equal and opposite coefficients a constant input cancels
    // completely.
    EXPECT_EQ (hp.zero, -hp.gain);
    // 100 kHz is held at 15 kHz; the section has unity gain at 0 Hz.
    EXPECT_NEAR (double (lp.pole), std::exp (-2.0 * kPi * 15000.0 / kRate), tolerance);
    // At 0 Hz the section's gain is (gain + zero) / (1 - pole), so a sum equal to 1 - pole means
    // unity.
    EXPECT_NEAR (double (lp.gain) + double (lp.zero), 1.0 - double (lp.pole), tolerance);
}

TYPED_TEST (SolidStatePowerAmp, LowPassCornerIsHeldAtFifteenKilohertz)
{
    struct Row
    {
        double asked, used;
    };
    // 20000 is below half the sample rate (24000) and is still lowered, so the limit is not simply
    // the Nyquist frequency. 15000 itself passes unchanged.
    for (const Row row : { Row { 100000.0, 15000.0 }, Row { 20000.0, 15000.0 }, Row { 15000.0, 15000.0 },
                           Row { 5000.0, 5000.0 }, Row { 200.0, 200.0 } })
    {
        Amp<TypeParam> amp;
        amp.set ("fLpHz", row.asked);
        EXPECT_NEAR (double (amp.circuit.getLowPass().pole), std::exp (-2.0 * kPi * row.used / kRate), 1e-6)
            << row.asked;
    }
}

TYPED_TEST (SolidStatePowerAmp, SmallSignalsFollowTheAnalyticResponse)
{
    // Below the rail the amp is linear: a 1 kHz sine of 0.5 (25 V peak, well
    // under 88) comes out scaled by the two first-order sections.
    for (const double hz : { 40.0, 1000.0, 8000.0 })
    {
        Amp<TypeParam> amp;
        const double expected = 0.5 * chainMagnitude (hz, 10.0, 15000.0, std::exp (34.0 / 8.656));
        EXPECT_NEAR (amp.sineAmplitude (0.5, hz, 48000), expected, expected * 1e-4) << hz;
    }
}

TYPED_TEST (SolidStatePowerAmp, OutputNeverExceedsTheRail)
{
    struct Row
    {
        double watts, amplitude;
    };
    for (const Row row : { Row { 500.0, 10.0 }, Row { 500.0, 2.0 }, Row { 50.0, 1.0 }, Row { 1.0, 0.5 } })
    {
        Amp<TypeParam> amp;
        amp.set ("fWatts", row.watts);
        // The rail is 88.125 for 500 W, 8.8125 for 50 W and 0.17625 for 1 W. Each row overdrives
        // it: even 0.5 at 1 W asks for about 25.
        const double rail = row.watts * 1.41 * 0.125;
        const double peak = amp.sinePeak (row.amplitude, 200.0, 24000);
        EXPECT_LE (peak, rail * (1.0 + 1e-5)) << row.watts;
        // Driven far into clipping, the flat tops sit at the rail.
        EXPECT_GT (peak, rail * 0.98) << row.watts;
    }

    // The defaults clip once the input's peaks pass about 1.735.
    Amp<TypeParam> below, above;
    // With a gain of 50.80 an input of 1.6 peaks near 81.3, under the bound of 83.7, while 2.5
    // asks for 127 and is held at the rail.
    EXPECT_LT (below.sinePeak (1.6, 1000.0, 9600), 88.125 * 0.95);
    EXPECT_NEAR (above.sinePeak (2.5, 1000.0, 9600), 88.125, 88.125 * 0.02);
}

TYPED_TEST (SolidStatePowerAmp, RailIsNeverNegative)
{
    // No power, a negative power or one that is not a number: no rail, the
    // output dies away instead of inverting or blowing up.
    for (const double watts : { 0.0, -100.0, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity() })
    {
        Amp<TypeParam> amp;
        amp.set ("fWatts", watts);
        // Infinite watts must give a zero rail as well, not an unlimited one.
        EXPECT_EQ (amp.circuit.getClipLevel(), TypeParam (0)) << watts;
        const double peak = amp.sinePeak (1.0, 1000.0, 4800);
        EXPECT_EQ (peak, 0.0) << watts;
    }
}

TYPED_TEST (SolidStatePowerAmp, GainSettingsOnTheSystemScale)
{
    {
        Amp<TypeParam> amp;
        amp.set ("fAmplificationDb", 20.0);
        // Undoes the scaling gain = g * (1 + pole) / 2 to recover the plain factor. exp(20 /
        // 8.656) is 10.0798, where the usual 20 log10 scale would give 10.
        const double g = 2.0 * double (amp.circuit.getHighPass().gain) / (1.0 + double (amp.circuit.getHighPass().pole));
        EXPECT_NEAR (g, 10.0798, 1e-3);
    }
    // Below -998 dB, and any gain that is not a finite number, mutes.
    for (const double db : { -999.0, qv::kMinusInfinityDB, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 1.0e5 })
    {
        // 1.0e5 is a finite setting, but exp(100000 / 8.656) overflows to infinity, so the check
        // for a finite number has to cover the computed gain too.
        Amp<TypeParam> amp;
        amp.set ("fAmplificationDb", db);
        EXPECT_EQ (amp.circuit.getHighPass().gain, TypeParam (0)) << db;
        EXPECT_EQ (amp.sinePeak (1.0, 1000.0, 4800), 0.0) << db;
    }
}

TYPED_TEST (SolidStatePowerAmp, ConstantInputGivesNoSteadyOutput)
{
    Amp<TypeParam> amp;
    float y = 1.0f;
    // Two seconds are about 126 time constants of the 10 Hz high-pass, so the initial step of
    // roughly 25 has decayed and only rounding can remain.
    for (int n = 0; n < 48000 * 2; ++n)
        y = amp.mono (0.5f);
    EXPECT_LT (std::abs (y), 1e-4);
}

TYPED_TEST (SolidStatePowerAmp, MonoIgnoresRightStereoKeepsChannelsApart)
{
    Amp<TypeParam> mono, stereo, reference;
    for (int n = 0; n < 256; ++n)
    {
        const float l = static_cast<float> (std::sin (0.05 * n));
        const float r = static_cast<float> (std::cos (0.13 * n));

        mono.input[0] = l;
        mono.input[1] = r;
        mono.circuit.processMono();
        // The reference amp gets the same left samples with a silent right. Exact equality
        // therefore shows that the right input has no influence, and the mono result must appear
        // on both output channels.
        const float expected = reference.mono (l);
        EXPECT_EQ (mono.circuit.getOutputPin (0)->value[0], expected);
        EXPECT_EQ (mono.circuit.getOutputPin (0)->value[1], expected);

        stereo.input[0] = l;
        stereo.input[1] = r;
        stereo.circuit.processStereo();
        EXPECT_EQ (stereo.circuit.getOutputPin (0)->value[0], expected);
    }
    // The right channel ran through its own histories.
    Amp<TypeParam> right;
    // Replays the right-hand signal alone through a fresh amp. The last sample depends on the
    // earlier ones through the recursive filters, so comparing it alone still covers the run.
    for (int n = 0; n < 256; ++n)
        right.mono (static_cast<float> (std::cos (0.13 * n)));
    EXPECT_EQ (stereo.circuit.getOutputPin (0)->value[1], right.circuit.getOutputPin (0)->value[0]);
}

TYPED_TEST (SolidStatePowerAmp, SampleRateChangeClearsHistoriesAndResetKeepsThem)
{
    Amp<TypeParam> amp;
    for (int n = 0; n < 100; ++n)
        amp.mono (1.0f);
    // After 100 samples of a step the 10 Hz high-pass is far from settled, so its history is
    // clearly non-zero and a reset that cleared it would show.
    amp.circuit.reset();
    EXPECT_NE (amp.circuit.getHighPass().y1[0], TypeParam (0));
    amp.circuit.sampleRateChanged();
    EXPECT_EQ (amp.circuit.getHighPass().y1[0], TypeParam (0));
    EXPECT_EQ (amp.circuit.getHighPass().x1[0], TypeParam (0));
    EXPECT_EQ (amp.circuit.getLowPass().y1[0], TypeParam (0));
    EXPECT_EQ (amp.circuit.getLowPass().x1[0], TypeParam (0));
}

TYPED_TEST (SolidStatePowerAmp, PassesTheImpedanceNoticeDownstream)
{
    Amp<TypeParam> amp;
    qvtest::probe<float> next ("qvtest probe", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
    amp.circuit.setPinLabel ("Out", "net");
    next.setPinLabel ("In", "net");
    next.connectInput (amp.circuit.getOutputPin (0), "net");

    // The call returns false although the notice is forwarded. An unknown ordinary name also
    // returns false but is not passed on, so the count stays at 1.
    EXPECT_FALSE (amp.circuit.setParameter ("<meta>", "outz"));
    ASSERT_EQ (next.calls.size(), 1u);
    EXPECT_EQ (next.calls[0].name, "<meta>");
    EXPECT_EQ (next.calls[0].value.toString(), "outz");
    EXPECT_FALSE (amp.circuit.setParameter ("fUnknown", 1.0));
    EXPECT_EQ (next.calls.size(), 1u);
}

TEST (SolidStatePowerAmpTwins, DoubleAgreesWithFloat)
{
    Amp<float> f;
    Amp<double> d;
    for (int n = 0; n < 4800; ++n)
    {
        // A peak of 3.0 asks for about 152 against a rail of 88.125, so both the linear and the
        // clipped stretches are compared, within about 0.088.
        const float x = static_cast<float> (3.0 * std::sin (2.0 * kPi * 440.0 * n / kRate));
        const float yf = f.mono (x);
        const float yd = d.mono (x);
        ASSERT_NEAR (yf, yd, 1e-3 * 88.125) << n;
    }
}
} // namespace
} // namespace
} // namespace poweramp_tests
