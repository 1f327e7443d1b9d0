/*
 * Compares the noise source, the sine generator and the clamped filter with values worked out
 * independently: a weighted mean, a closed-form sine and a JUCE biquad. Tests set parameters, call
 * prepare so that the circuit starts from them, and then run samples through the shared rig. A set
 * after prepare acts on the running circuit, which is how the amplitude glide and the rejection of
 * non-finite values are tested. The random generator is seeded outside the circuits, so noise
 * tests that need repeatable draws seed it first.
 */
#include "circuits/digital/generators.h"
#include "tests/circuits/digital/digitaltestsupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace generators_tests
{
namespace
{

namespace
{
template <class C>
using rig = qvtest::circuitRig<C>;

// Seeds before every run because the random sequence does not belong to the rig. The input is 0,
// so the returned samples are the noise alone.
template <typename T>
std::vector<float> noiseRun (std::uint64_t seed, int count)
{
    qv::digital::seedRandom (seed);
    rig<white_noise<T>> r;
    r.prepare();
    std::vector<float> out;
    for (int i = 0; i < count; ++i)
        out.push_back (r.mono (0.0f));
    return out;
}
} // namespace

TEST (WhiteNoise, SeededRunsRepeatAndDiffer)
{
    EXPECT_EQ (noiseRun<float> (42, 256), noiseRun<float> (42, 256));
    EXPECT_EQ (noiseRun<double> (42, 256), noiseRun<float> (42, 256));
    EXPECT_NE (noiseRun<float> (42, 256), noiseRun<float> (43, 256));
}

TEST (WhiteNoise, StatisticsAndSteps)
{
    qv::digital::seedRandom (7);
    rig<white_noise<double>> r;
    r.set ("fGain", 1.0);
    r.prepare();
    double sum = 0.0, sumSq = 0.0, lo = 1.0, hi = -1.0;
    constexpr int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        // Subtracting each channel's own input leaves the noise, which lets one pass check both
        // that the draw is shared and that the inputs stay separate.
        const auto [left, right] = r.stereo (0.25f, -0.5f);
        const double noise = (double) left - 0.25;
        // One draw serves both channels, in steps of 0.001.
        ASSERT_NEAR ((double) right + 0.5, noise, 1e-6);
        ASSERT_NEAR (noise * 1000.0, std::round (noise * 1000.0), 1e-3);
        sum += noise;
        sumSq += noise * noise;
        lo = std::min (lo, noise);
        hi = std::max (hi, noise);
    }
    // r mod 2000 over r = 0 .. 32767: the steps -1.000 .. -0.233 come 17
    // times in 32768, the others 16 times.
    double mean = 0.0, meanSq = 0.0;
    // 32768 = 16 * 2000 + 768, so the first 768 steps get one extra hit. The 16 full rounds sum to
    // -16 and the extra hits to -473.472; -489.472 / 32768 gives the mean of -0.01494.
    for (int k = 0; k < 2000; ++k)
    {
        const double weight = (k < 768 ? 17.0 : 16.0) / 32768.0;
        const double v = (k - 1000) * 0.001;
        mean += weight * v;
        meanSq += weight * v * v;
    }
    EXPECT_NEAR (mean, -0.01494, 1e-5);
    // The steps spread by about 0.577, so the mean of 200000 draws strays by about 0.0013; 0.006
    // is more than four times that.
    EXPECT_NEAR (sum / n, mean, 0.006);
    EXPECT_NEAR (sumSq / n, meanSq, 0.005);
    EXPECT_NEAR (lo, -1.0, 1e-6);
    EXPECT_NEAR (hi, 0.999, 1e-6);
}

TEST (WhiteNoise, ZeroGainPassesAndNonFiniteGainIsIgnored)
{
    rig<white_noise<float>> r;
    r.set ("fGain", 0.0);
    r.prepare();
    for (float x : { 0.0f, 0.3f, -2.0f })
        EXPECT_EQ (r.mono (x), x);

    r.set ("fGain", 0.5);
    // With the gain kept at 0.5 and noise between -1 and 0.999, no output can exceed 0.5 in size.
    for (double bad : { std::nan (""), HUGE_VAL, -HUGE_VAL })
    {
        r.set ("fGain", bad);
        for (int i = 0; i < 1000; ++i)
        {
            const float y = r.mono (0.0f);
            ASSERT_TRUE (std::isfinite (y));
            ASSERT_LE (std::abs (y), 0.5f);
        }
    }
    EXPECT_EQ (r.circuit.noiseGain, 0.5f);
}

TEST (SineGenerator, FrequencyMatchesClosedForm)
{
    rig<sine_generator<double>> r;
    r.prepare();
    // 10 Hz at 48 kHz, with the 6.283 cycle constant.
    EXPECT_NEAR (r.circuit.phaseIncrement, 0.00130896, 1e-8);

    r.set ("m_fFrequency", 1000.0);
    r.set ("m_fAmplitude", 0.5);
    // Preparing again restarts the phase at 0 and takes the amplitude over without a glide; the
    // closed form below needs both from i = 0.
    r.prepare();
    const double inc = 1000.0 * 6.283 / 48000.0;
    int crossings = 0;
    float previous = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = r.mono (0.0f);
        ASSERT_NEAR (y, 0.5 * std::sin (i * inc), 2e-6) << i;
        // Zero counts as not negative, so a sample of exactly 0 cannot produce two crossings. Each
        // cycle gives two, about 1999.94 in all.
        if (i > 0 && (previous < 0.0f) != (y < 0.0f))
            ++crossings;
        previous = y;
    }
    // 6.283 / 2 pi cycles per nominal one: 999.97 cycles in a second.
    EXPECT_NEAR (crossings, 2.0 * 1000.0 * 6.283 / (2.0 * M_PI), 1.0);
}

TEST (SineGenerator, StereoPhaseDifference)
{
    rig<sine_generator<float>> r;
    // A quarter period of exactly 12 samples.
    r.set ("m_fFrequency", (M_PI / 24.0) * 48000.0 / 6.283);
    r.prepare();
    std::vector<std::pair<float, float>> same, quarter;
    for (int i = 0; i < 100; ++i)
        same.push_back (r.stereo (0, 0));
    for (auto [l, rr] : same)
        EXPECT_EQ (l, rr);

    r.set ("m_fChannelPhaseDiff", M_PI / 2.0);
    r.prepare();
    for (int i = 0; i < 100; ++i)
        quarter.push_back (r.stereo (0, 0));
    // The right channel runs a quarter period ahead, so the left one reaches the same value 12
    // samples later.
    for (int i = 0; i + 12 < 100; ++i)
        EXPECT_NEAR (quarter[(size_t) i].second, quarter[(size_t) i + 12].first, 1e-5) << i;
}

TEST (SineGenerator, AmplitudeGlidesOverTwentiethOfRate)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        rig<sine_generator<double>> r (rate);
        r.set ("m_fChannelPhaseDiff", M_PI / 2.0); // left^2 + right^2 = amplitude^2
        r.set ("m_fFrequency", 440.0);
        r.prepare();
        r.set ("m_fAmplitude", 0.0);
        // 2400 samples at 48 kHz and 2205 at 44.1 kHz. For the odd length the middle is sample
        // 1102, where the amplitude is 0.5002, still within the tolerance.
        const int length = (int) (rate / 20.0);
        int reached = -1;
        for (int i = 1; i <= length + 2; ++i)
        {
            const auto [l, rr] = r.stereo (0, 0);
            const double a = std::hypot ((double) l, (double) rr);
            if (i == length / 2)
            {
                EXPECT_NEAR (a, 0.5, 1e-3);
            }
            if (a == 0.0 && reached < 0)
                reached = i;
        }
        // One sample more is allowed for rounding in the steps. If zero is never reached, the
        // initial -1 fails here.
        EXPECT_GE (reached, length) << rate;
        EXPECT_LE (reached, length + 1) << rate;
        EXPECT_EQ (r.circuit.amplitude.current, 0.0f);
        EXPECT_EQ (r.circuit.amplitude.step, 0.0f);
    }
}

TEST (SineGenerator, AmplitudeWithoutRateAndNonFinite)
{
    // Without a positive rate there is no glide length, so the new amplitude has to apply at once
    // and leave no step behind.
    rig<sine_generator<float>> r (-1.0);
    r.set ("m_fAmplitude", 0.25);
    EXPECT_EQ (r.circuit.amplitude.current, 0.25f);
    EXPECT_EQ (r.circuit.amplitude.step, 0.0f);

    r.circuit.sampleRate = 48000.0;
    r.prepare();
    for (double bad : { std::nan (""), HUGE_VAL })
    {
        r.set ("m_fAmplitude", bad);
        r.set ("m_fFrequency", bad);
        r.set ("m_fChannelPhaseDiff", bad);
        EXPECT_EQ (r.circuit.amplitude.target, 0.25f);
    }
    for (int i = 0; i < 100; ++i)
    {
        const auto [l, rr] = r.stereo (0, 0);
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (rr));
    }
}

TEST (Test5, StaysWithinHalfAndMatchesBiquadWhenSmall)
{
    // Loud: both kinds of clamp hold the output inside -0.5 .. 0.5.
    rig<test_5<double>> loud;
    loud.prepare();
    for (int i = 0; i < 4800; ++i)
    {
        const float x = 10.0f * (float) std::sin (i * 0.05);
        const auto [l, r] = loud.stereo (x, x);
        ASSERT_LE (std::abs (l), 0.5f);
        ASSERT_LE (std::abs (r), 0.5f);
        // Mono runs on the same circuit between stereo calls, so the limit must also hold when the
        // two routines alternate.
        ASSERT_LE (std::abs (loud.mono (x)), 0.5f);
    }

    // Quiet: no clamp acts; both channels are the 700 Hz, Q 0.7 low-pass.
    rig<test_5<double>> quiet;
    quiet.prepare();
    juce::dsp::IIR::Filter<double> reference (juce::dsp::IIR::Coefficients<double>::makeLowPass (48000.0, 700.0, 0.7));
    for (int i = 0; i < 4800; ++i)
    {
        const float l = 0.2f * (float) std::sin (i * 0.03);
        const float r = 0.1f * (float) std::sin (i * 0.11);
        // The filter is fed the average of both inputs, at most (0.2 + 0.1) / 2 = 0.15 in size,
        // which keeps the signal clear of the clamps.
        const double x = ((double) l + (double) r) * 0.5;
        const double expected = reference.processSample (x);
        const auto [yl, yr] = quiet.stereo (l, r);
        ASSERT_NEAR (yl, expected, 1e-6) << i;
        ASSERT_NEAR (yr, expected, 1e-6) << i;
    }
}
} // namespace
} // namespace generators_tests
