#include "circuits/effects/envelopefollower.h"
#include "tests/circuits/effects/modulationtestsupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace dynamics_envelope_tests
{
namespace
{

// The envelope followers against reference filters (JUCE's Butterworth and
// RBJ low-passes) and the closed forms of their attack and release.
namespace
{
using qvtest::modulation::rig;

constexpr double kPi = 3.141592653589793;

// A test signal with a rising, a steady and a falling part and a gap.
std::vector<float> burst (double fs, int count)
{
    std::vector<float> x (static_cast<size_t> (count));
    for (int n = 0; n < count; ++n)
    {
        const double t = n / fs;
        const double level = t < 0.05 ? t / 0.05 : (t < 0.1 ? 1.0 : (t < 0.15 ? 0.25 : 0.0));
        x[static_cast<size_t> (n)] = static_cast<float> (0.8 * level * std::sin (2 * kPi * 220.0 * t));
    }
    return x;
}

template <class Circuit>
std::vector<float> runMono (rig<Circuit>& r, const std::vector<float>& x)
{
    std::vector<float> y;
    y.reserve (x.size());
    for (float v : x)
        y.push_back (r.mono (v));
    return y;
}

template <typename T>
void butterworthAgainstJuce (double fs, double cutoff)
{
    SCOPED_TRACE (testing::Message() << cutoff << " Hz at " << fs);
    rig<envelope_follower<T>> r (fs);
    r.set ("f4thOrderLowpassHz", cutoff);
    r.prepare();
    auto sections = juce::dsp::FilterDesign<double>::designIIRLowpassHighOrderButterworthMethod (cutoff, fs, 4);
    ASSERT_EQ (sections.size(), 2);
    juce::dsp::IIR::Filter<double> a (sections[0]), b (sections[1]);

    const auto x = burst (fs, static_cast<int> (0.3 * fs));
    const auto y = runMono (r, x);
    double largest = 0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double expected = b.processSample (a.processSample (std::abs (static_cast<double> (x[n]))));
        largest = std::max (largest, std::abs (y[n] - expected));
    }
    EXPECT_LT (largest, 2e-6);

    // A constant settles at its magnitude.
    float e = 0;
    for (int n = 0; n < static_cast<int> (fs); ++n)
        e = r.mono (-0.4f);
    EXPECT_NEAR (e, 0.4f, 1e-5);
}

template <typename T>
void rbjAgainstJuce (double fs, double cutoff)
{
    SCOPED_TRACE (testing::Message() << cutoff << " Hz at " << fs);
    rig<envelope_follower4<T>> r (fs);
    r.set ("fLowpassHz", cutoff);
    r.prepare();
    juce::dsp::IIR::Filter<double> reference (juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, cutoff, 0.5));
    const auto x = burst (fs, static_cast<int> (0.3 * fs));
    const auto y = runMono (r, x);
    double largest = 0;
    for (size_t n = 0; n < x.size(); ++n)
        largest = std::max (largest, std::abs (y[n] - reference.processSample (std::abs (static_cast<double> (x[n])))));
    // A float biquad this far below the sample rate carries its coefficient
    // rounding into the DC gain (4e-5 here).
    const bool isFloat = std::is_same_v<T, float>;
    EXPECT_LT (largest, isFloat ? 2e-3 : 1e-6);

    float e = 0;
    for (int n = 0; n < static_cast<int> (fs); ++n)
        e = r.mono (0.3f);
    EXPECT_NEAR (e, 0.3f, isFloat ? 1e-4 : 1e-6);
}

// Samples until the half of `target` (rising from 0) is passed, and then,
// with silence in, until the envelope has halved from where it stood.
template <typename T>
std::pair<int, int> halfLives (rig<envelope_follower_3<T>>& r, double level)
{
    // Alternating samples: the one-pole high-pass passes them at full gain.
    int rise = 0;
    float y = 0;
    for (; rise < 2000000; ++rise)
    {
        y = r.mono (static_cast<float> (rise % 2 == 0 ? level : -level));
        if (y >= 0.5 * level)
            break;
    }
    for (int n = 0; n < 2000000 && y < 0.999 * level; ++n)
        y = r.mono (static_cast<float> (n % 2 == 0 ? level : -level));
    const float from = y;
    int fall = 0;
    for (; fall < 2000000; ++fall)
        if (r.mono (0.0f) <= 0.5f * from)
            break;
    return { rise + 1, fall + 1 };
}
} // namespace

TEST (DynamicsEnvelope, FourthOrderFollowerIsTheButterworthOfTheRectifiedInput)
{
    butterworthAgainstJuce<float> (48000.0, 50.0);
    butterworthAgainstJuce<double> (48000.0, 50.0);
    butterworthAgainstJuce<double> (96000.0, 400.0);
}

TEST (DynamicsEnvelope, FourthFollowerIsTheSecondOrderLowPassOfTheRectifiedInput)
{
    rbjAgainstJuce<float> (44100.0, 33.0);
    rbjAgainstJuce<double> (44100.0, 33.0);
    rbjAgainstJuce<double> (48000.0, 120.0);
}

TEST (DynamicsEnvelope, PeakFollowerJumpsToPeaksAndReleasesAlongTheStepResponse)
{
    for (bool is64 : { false, true })
    {
        SCOPED_TRACE (is64 ? "double" : "float");
        const double fs = 48000.0;
        const double tolerance = is64 ? 1e-4 : 1.5e-3; // float rounding of a 50 Hz biquad
        auto check = [&] (auto& r) {
            r.prepare();
            const double p = std::exp (-2 * kPi * 1.0 / fs);
            const double b0 = (1 + p) / 2;
            EXPECT_NEAR (r.mono (-0.6f), b0 * 0.6, 1e-6); // the same sample

            // From the held peak the low-pass decays as 1 - its step response,
            // until that overshoots below the DC blocker's small remainder.
            juce::dsp::IIR::Filter<double> step (juce::dsp::IIR::Coefficients<double>::makeLowPass (fs, 50.0, 0.7));
            int n = 1;
            for (double left = 1.0; left > 0.001; ++n)
            {
                left = 1.0 - step.processSample (1.0);
                ASSERT_NEAR (r.mono (0.0f), b0 * 0.6 * left, tolerance) << n;
            }
            EXPECT_GT (n, 300);

            // A constant is blocked: the envelope returns towards 0. In float
            // the blocker's denormal guard (steps of 7.5e-9 around 0.1) stops
            // its slow decay some 70 dB down.
            float e = 1;
            for (int n = 0; n < static_cast<int> (20 * fs); ++n)
                e = r.mono (0.5f);
            EXPECT_LT (e, is64 ? 1e-5f : 3e-4f);
        };
        if (is64)
        {
            rig<envelope_follower2<double>> r (fs);
            check (r);
        }
        else
        {
            rig<envelope_follower2<float>> r (fs);
            check (r);
        }
    }

    // A steady sine holds close to its amplitude.
    rig<envelope_follower2<double>> r (48000.0);
    r.prepare();
    float lowest = 1, highest = 0;
    for (int n = 0; n < 48000; ++n)
    {
        const float e = r.mono (static_cast<float> (0.5 * std::sin (2 * kPi * 1000.0 * n / 48000.0)));
        if (n > 4800)
        {
            lowest = std::min (lowest, e);
            highest = std::max (highest, e);
        }
    }
    // The 1 Hz blocker's start-up transient is 0.5 x 1/1000 at most.
    EXPECT_LE (highest, 0.5f * 1.001f);
    EXPECT_GT (highest, 0.4999f);
    EXPECT_GT (lowest, 0.5f * 0.98f);
}

TEST (DynamicsEnvelope, AttackAndReleaseAreHalfLives)
{
    struct timing
    {
        double attackMs, releaseMs, speed, expectedAttackMs, expectedReleaseMs;
    };
    const timing cases[] = {
        { 5.0, 100.0, 1.0, 5.0, 100.0 },
        { 5.0, 100.0, 2.0, 10.0, 200.0 },
        { 0.0, 0.0, 1.0, 0.001, 0.1 },       // held to their lower ends
        { 2000.0, 20000.0, 1.0, 1000.0, 10000.0 },
        { 5.0, 100.0, 1000.0, 500.0, 10000.0 }, // speed held to 100
        { 5.0, 100.0, 0.0, 0.05, 1.0 },     // speed held to 0.01
    };
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.attackMs << " / " << c.releaseMs << " ms x " << c.speed);
        rig<envelope_follower_3<double>> r (fs);
        r.set ("fAttackMs", c.attackMs);
        r.set ("fReleaseMs", c.releaseMs);
        r.set ("fSpeedCoeff", c.speed);
        r.prepare();
        const auto [rise, fall] = halfLives (r, 0.5);
        EXPECT_NEAR (rise, std::max (1.0, c.expectedAttackMs * fs / 1000.0), 1.5);
        EXPECT_NEAR (fall, std::max (1.0, c.expectedReleaseMs * fs / 1000.0), 1.5);
    }

    // Float and double agree on the default timing.
    rig<envelope_follower_3<float>> f (fs);
    f.prepare();
    const auto [rise, fall] = halfLives (f, 0.5);
    EXPECT_NEAR (rise, 240.0, 1.5);
    EXPECT_NEAR (fall, 4800.0, 2.0);
}

TEST (DynamicsEnvelope, ChannelsStayApartInStereo)
{
    auto leftOnly = [] (auto& r, float tolerance) {
        r.prepare();
        float right = 0;
        for (int n = 0; n < 4800; ++n)
        {
            const auto [l, rr] = r.stereo (static_cast<float> (std::sin (n * 0.1)), 0.0f);
            right = std::max (right, std::abs (rr));
            (void) l;
        }
        EXPECT_LE (right, tolerance);
        EXPECT_GT (r.stereo (0.9f, 0.0f).first, 0.01f);
    };
    rig<envelope_follower<float>> a;
    leftOnly (a, 1e-7f);
    rig<envelope_follower2<double>> b;
    leftOnly (b, 0.0f);
    rig<envelope_follower_3<float>> c;
    leftOnly (c, 0.0f);
    rig<envelope_follower4<double>> d;
    leftOnly (d, 0.0f);
}

TEST (DynamicsEnvelope, RateChangeClearsStateButKeepsTheOldDesign)
{
    rig<envelope_follower<double>> moved (48000.0), fresh (48000.0);
    moved.prepare();
    fresh.prepare();
    for (int n = 0; n < 1000; ++n)
        moved.mono (0.7f);
    moved.circuit.sampleRate = 96000.0;
    moved.circuit.sampleRateChanged(); // no prepare follows
    for (int n = 0; n < 2000; ++n)
        ASSERT_NEAR (moved.mono (0.3f), fresh.mono (0.3f), 1e-7) << n;

    rig<envelope_follower_3<double>> e3 (48000.0);
    e3.prepare();
    for (int n = 0; n < 1000; ++n)
        e3.mono (n % 2 ? 0.5f : -0.5f);
    e3.circuit.sampleRateChanged();
    EXPECT_EQ (e3.mono (0.0f), 0.0f);
}
} // namespace
} // namespace dynamics_envelope_tests
