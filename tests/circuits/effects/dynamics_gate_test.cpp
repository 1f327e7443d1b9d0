#include "circuits/effects/noisegate.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dynamics_gate_tests
{
namespace
{

// The noise gates: the threshold's range, the gain gate's attack and release
// against its recurrence, the low-pass gates' cutoff rows against the
// one-pole closed form, and the sharpened envelope output.
namespace
{
using qvtest::modulation::rig;

constexpr double kPi = 3.141592653589793;

double programGain (double dB)
{
    return std::exp (dB * 0.1155268022181146);
}

// The cutoff of row k of a table from fLow to fHigh in n steps.
double rowCutoff (double fLow, double fHigh, int n, int k)
{
    return fLow * std::pow (fHigh / fLow, static_cast<double> (k) / n);
}

// The first samples of the impulse response of the "lp" one-pole section at f.
template <typename T>
std::vector<double> onePoleImpulse (double f, double fs, int count)
{
    const double p = static_cast<double> (static_cast<T> (std::exp (-2 * kPi * f / fs)));
    const double b0 = (1 - p) * 0.8928571449953835;
    const double b1 = std::is_same_v<T, float> ? 0.12 * b0 : (1 - p) * 0.10714285500461654;
    std::vector<double> h { b0, b1 + p * b0 };
    while (static_cast<int> (h.size()) < count)
        h.push_back (p * h.back());
    return h;
}

template <class Gate>
void thresholdRange()
{
    struct rangeCase
    {
        double dB, linear;
    };
    const rangeCase cases[] = {
        { -71.0, 0.000273994 },
        { -200.0, 9.534143278047036e-7 },
        { -3.4028234663852886e38, 9.534143278047036e-7 },
        { 30.0, 6.349835045558785 },
        { 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        rig<Gate> r;
        r.set ("fThresoldDB", c.dB);
        r.prepare();
        EXPECT_NEAR (1.0 / static_cast<double> (r.circuit.getInverseThreshold()), c.linear, 2e-6 * c.linear);
    }
}
} // namespace

TEST (DynamicsGate, ThresholdIsHeldBetweenMinus120AndPlus16Db)
{
    thresholdRange<noisegate_1<float>>();
    thresholdRange<noisegate_1<double>>();
    thresholdRange<noisegate_lp<float>>();
    thresholdRange<noisegate_nine<double>>();
}

TEST (DynamicsGate, GainGateOpensAtOnceAndClosesByItsRecurrence)
{
    for (double c : { 0.5, 0.1, 0.01, 0.001 })
    {
        SCOPED_TRACE (c);
        rig<noisegate_1<double>> r;
        r.set ("fThresoldDB", 0.0); // linear threshold 1: the control is the envelope
        r.prepare();
        r.aux[0] = 0.0f;
        EXPECT_EQ (r.mono (1.0f), 0.0f); // closed after a prepare
        EXPECT_EQ (static_cast<double> (r.circuit.getStoredValue ("fOutGateLin01")), 1.0);

        r.aux[0] = 1.0f; // at the threshold: fully open in one sample
        EXPECT_EQ (r.mono (1.0f), 1.0f);
        EXPECT_EQ (static_cast<double> (r.circuit.getStoredValue ("fOutGateLin01")), 0.0);

        // Below it the gain falls towards c, half the distance in
        // ln 0.5 / ln (1 - c) samples.
        r.aux[0] = static_cast<float> (c);
        const double target = static_cast<float> (c);
        int n = 0;
        while (r.mono (1.0f) - target > 0.5 * (1.0 - target) && n < 100000)
            ++n;
        EXPECT_NEAR (n + 1, std::log (0.5) / std::log (1.0 - target), 1.0);
    }

    // Above the threshold is open too, in float as in double.
    rig<noisegate_1<float>> f;
    f.prepare();
    f.aux[0] = static_cast<float> (programGain (-60.0));
    EXPECT_EQ (f.mono (0.25f), 0.25f);
}

TEST (DynamicsGate, GainGateHoldsOnAnEnvelopeOfZero)
{
    // Stored modules rely on a gate open when the input falls to digital
    // silence staying open.
    rig<noisegate_1<float>> r;
    r.set ("fThresoldDB", 0.0);
    r.prepare();
    r.aux[0] = 1.0f;
    r.mono (1.0f);
    r.aux[0] = 0.0f;
    for (int n = 0; n < 48000; ++n)
        ASSERT_EQ (r.mono (0.5f), 0.5f) << n;
    r.aux[0] = 1e-6f; // just above 0: very slowly down
    float y = 0;
    for (int n = 0; n < 48000; ++n)
        y = r.mono (1.0f);
    EXPECT_LT (y, 1.0f);
    EXPECT_GT (y, 0.9f);
    r.aux[0] = std::numeric_limits<float>::quiet_NaN(); // counts as 0
    EXPECT_EQ (r.mono (1.0f), y);
    r.aux[0] = -1.0f;
    EXPECT_EQ (r.mono (1.0f), y);
}

TEST (DynamicsGate, LinkedChannelsShareTheMeanControl)
{
    for (int link : { 0, 1 })
    {
        SCOPED_TRACE (link);
        rig<noisegate_1<double>> r;
        r.set ("fThresoldDB", 0.0);
        r.set ("bLink", link);
        r.prepare();
        r.aux[0] = 1.0f;
        r.aux[1] = 0.0f;
        const auto [l, rr] = r.stereo (1.0f, 1.0f);
        EXPECT_EQ (l, link ? 0.25f : 1.0f); // c = 0.5 from closed: s = c^2
        EXPECT_EQ (rr, link ? 0.25f : 0.0f);
        EXPECT_EQ (static_cast<double> (r.circuit.getStoredValue ("fOutGateLin01")), link ? 0.75 : 0.5);
    }
}

TEST (DynamicsGate, LowPassGateRunsTheRowOfItsControl)
{
    const double fs = 48000.0;
    // Top row at the defaults: 15000 / 15^(1/512).
    EXPECT_NEAR (rowCutoff (1000.0, 15000.0, 512, 511), 14920.87, 0.01);

    auto check = [&] (auto& r, bool isFloat) {
        struct rowCase
        {
            double envelope; // over the threshold
            int row;
        };
        const rowCase cases[] = { { 0.0, 0 }, { 0.501, 256 }, { 0.999, 511 }, { 1.0, 511 }, { 3.0, 511 } };
        const double threshold = programGain (-71.0);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.envelope);
            r.prepare();
            r.aux[0] = static_cast<float> (c.envelope * threshold);
            const double f = rowCutoff (1000.0, 15000.0, 512, c.row);
            const auto h = isFloat ? onePoleImpulse<float> (f, fs, 40) : onePoleImpulse<double> (f, fs, 40);
            for (size_t n = 0; n < h.size(); ++n)
                ASSERT_NEAR (r.mono (n == 0 ? 1.0f : 0.0f), h[n], 2e-6) << n;
            const double control = std::min (1.0, static_cast<double> (static_cast<float> (c.envelope * threshold)) / threshold);
            EXPECT_NEAR (static_cast<double> (r.circuit.getStoredValue ("fOutGateLin01")), 1.0 - control, 1e-5);
        }
    };
    rig<noisegate_lp<float>> f (fs);
    check (f, true);
    rig<noisegate_lp<double>> d (fs);
    check (d, false);
    rig<noisegate_nine<double>> nine (fs);
    check (nine, false);

    rig<noisegate_lp<double>> fresh (fs);
    fresh.prepare();
    EXPECT_EQ (static_cast<double> (fresh.circuit.getStoredValue ("fOutGateLin01")), 0.0);
}

TEST (DynamicsGate, StepTableFollowsItsParameters)
{
    auto pole = [] (double f) { return std::exp (-2 * kPi * f / 44100.0); };
    struct tableCase
    {
        int steps;
        double low, high;
        int expectedSteps;
        double expectedLow, expectedHigh;
    };
    const tableCase cases[] = {
        { 0, 1000.0, 15000.0, 2, 1000.0, 15000.0 },
        { 1, 1000.0, 15000.0, 2, 1000.0, 15000.0 },
        { 5000, 1000.0, 15000.0, 1024, 1000.0, 15000.0 },
        { 16, 8000.0, 200.0, 16, 200.0, 8000.0 },     // swapped ends
        { 16, 0.1, 30000.0, 16, 1.0, 20000.0 },       // held to 1..20000
        { 8, 3000.0, 3000.0, 8, 3000.0, 3000.0 },     // one cutoff for all
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.steps << " steps " << c.low << ".." << c.high);
        rig<noisegate_lp<double>> r;
        r.set ("iSteps", c.steps);
        r.set ("fFreqLow", c.low);
        r.set ("fFreqHigh", c.high);
        r.prepare();
        ASSERT_EQ (r.circuit.getStepCount(), c.expectedSteps);
        for (int k : { 0, c.expectedSteps / 2, c.expectedSteps - 1 })
            EXPECT_NEAR (r.circuit.getRow (k).pole,
                         pole (rowCutoff (c.expectedLow, c.expectedHigh, c.expectedSteps, k)), 1e-9) << k;
    }

    // A new threshold leaves the table; any other parameter rebuilds it.
    rig<noisegate_nine<float>> r;
    r.prepare();
    r.circuit.addParameter ("iSteps", 16, true); // stored, not yet applied
    r.set ("fThresoldDB", -40.0);
    EXPECT_EQ (r.circuit.getStepCount(), 512);
    EXPECT_NEAR (r.circuit.getInverseThreshold(), 1.0 / programGain (-40.0), 1e-3);
    r.set ("fDiffComponent", 1.0);
    EXPECT_EQ (r.circuit.getStepCount(), 16);
}

TEST (DynamicsGate, NineStageGateWritesItsSharpenedEnvelopeInMonoAndStereo)
{
    const double fs = 48000.0;
    const double weight = 0.5;
    rig<noisegate_nine<double>> mono (fs), stereo (fs);
    for (auto* r : { &mono, &stereo })
    {
        r->set ("fDiffComponent", weight);
        r->prepare();
    }
    using juceLowPass = juce::dsp::IIR::Filter<double>;
    juceLowPass left (juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, 100.0, 0.7));
    juceLowPass right (juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, 100.0, 0.7));
    double previousLeft = 0, previousRight = 0;
    auto sharpened = [&] (juceLowPass& f, double& previous, double control) {
        const double u = f.processSample (control);
        const double slope = (u - previous) * weight * fs;
        previous = u;
        return std::sqrt (slope * slope + u * u);
    };
    for (int n = 0; n < 9600; ++n)
    {
        // A ramp up and down on the left, a step on the right.
        const float l = static_cast<float> (n < 4800 ? n * 2e-5 : (9600 - n) * 2e-5);
        const float r = n < 100 ? 0.0f : 0.2f;
        const double expectedLeft = sharpened (left, previousLeft, l);
        const double expectedRight = sharpened (right, previousRight, r);

        mono.aux[0] = l;
        mono.aux[1] = 99.0f;
        mono.mono (0.1f);
        const float* env = mono.circuit.getOutputValuePtr (1);
        ASSERT_NEAR (env[0], expectedLeft, 1e-5 * (1 + expectedLeft)) << n;
        ASSERT_EQ (env[0], env[1]) << n;

        stereo.aux[0] = l;
        stereo.aux[1] = r;
        stereo.stereo (0.1f, 0.1f);
        const float* both = stereo.circuit.getOutputValuePtr (1);
        ASSERT_NEAR (both[0], expectedLeft, 1e-5 * (1 + expectedLeft)) << n;
        ASSERT_NEAR (both[1], expectedRight, 1e-5 * (1 + expectedRight)) << n;
    }
    // Settled, the steady control comes out as it went in.
    EXPECT_NEAR (stereo.circuit.getOutputValuePtr (1)[1], 0.2f, 1e-5);
}
} // namespace
} // namespace dynamics_gate_tests
