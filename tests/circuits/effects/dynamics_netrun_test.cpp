#include "tests/circuits/effects/netrunfixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dynamics_netrun_tests
{
namespace
{

// The dynamics circuits wired as a module wires them, through qv-netrun: an
// envelope follower driving a gate, and one driving a compander.
namespace
{
constexpr double kPi = 3.141592653589793;

class DynamicsNetrun : public effectnetrun::EffectNetrun
{
protected:
    juce::AudioBuffer<float> run (const juce::File& networkFile, juce::StringArray extra, int& code, std::string& err)
    {
        auto result = runNetrun (networkFile, extra);
        code = result.code;
        err = result.err + result.out;
        return result.audio;
    }

    // The largest |y| over [from, from + length).
    static float peak (const juce::AudioBuffer<float>& b, int from, int length)
    {
        return b.getMagnitude (0, from, length);
    }
};
} // namespace

// A 0.5 tone for half a second, then a probe some 35 dB under the -71 dB
// threshold (0.000274). The follower's envelope halves every 100 ms: from
// about 0.45 it reaches the threshold some 10.7 half-lives later, and only
// then does the gate close on the probe, down to the probe's own control of
// about 0.017.
TEST_F (DynamicsNetrun, FollowerDrivenGateHoldsThenClosesOnTheRelease)
{
    const double fs = 48000.0;
    const int toneEnd = 24000;
    juce::AudioBuffer<float> input (1, static_cast<int> (3 * fs));
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const double level = i < toneEnd ? 0.5 : 5e-6;
        input.setSample (0, i, static_cast<float> (level * std::sin (2 * kPi * 1000.0 * i / fs)));
    }
    writeInput (input, fs);
    const auto file = network ("<circuit stockname=\"envelope_follower_3\" SUID=\"2\"><nodemap In=\"a\" Out=\"e\"/></circuit>"
                               "<circuit stockname=\"noisegate_1\" SUID=\"3\"><nodemap In=\"a\" InEnvelope=\"e\" Out=\"b\"/></circuit>");
    for (const char* precision : { "", "--double" })
    {
        SCOPED_TRACE (precision);
        juce::StringArray extra;
        if (juce::String (precision).isNotEmpty())
            extra.add (precision);
        int code = 0;
        std::string err;
        const auto y = run (file, extra, code, err);
        ASSERT_EQ (code, 0) << err;
        ASSERT_EQ (y.getNumSamples(), input.getNumSamples());

        // Open on the tone from its first millisecond on.
        for (int i = 48; i < toneEnd; ++i)
            ASSERT_NEAR (y.getSample (0, i), input.getSample (0, i), 1e-7) << i;
        const float probe = peak (input, toneEnd + 4800, 4800);
        auto gainAt = [&] (double secondsAfter) {
            return peak (y, toneEnd + static_cast<int> (secondsAfter * fs), 480) / probe;
        };
        EXPECT_GT (gainAt (0.2), 0.999f);
        EXPECT_GT (gainAt (0.95), 0.99f);
        EXPECT_LT (gainAt (1.6), 0.1f);
        // In float the follower's 1 Hz high-pass keeps a remainder of the
        // tone some 90 dB down, which the probe's control then includes.
        EXPECT_LT (gainAt (2.4), juce::String (precision).isEmpty() ? 0.05f : 0.025f);
    }
}

// A steady sine of amplitude A rectified and smoothed by the second-order
// follower gives its mean 2A / pi; the compander above -20 dB at ratio 4
// then cuts by 3/4 of the overshoot, in program dB.
TEST_F (DynamicsNetrun, FollowerDrivenCompanderMatchesTheHardKnee)
{
    const double fs = 44100.0;
    juce::AudioBuffer<float> input (1, static_cast<int> (2 * fs));
    const double amplitude = 0.5;
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, static_cast<float> (amplitude * std::sin (2 * kPi * 1000.0 * i / fs)));
    writeInput (input, fs);
    const auto file = network ("<circuit stockname=\"envelope_follower4\" SUID=\"2\"><nodemap In=\"a\" Out=\"e\"/></circuit>"
                               "<circuit stockname=\"compander\" SUID=\"3\"><nodemap InAudio=\"a\" InControl=\"e\" Out=\"b\"/></circuit>");
    const double overshoot = 8.656 * std::log (2 * amplitude / kPi) + 20.0;
    const double expected = amplitude * std::exp ((0.25 - 1.0) * overshoot / 8.656);
    for (const char* precision : { "", "--double" })
    {
        SCOPED_TRACE (precision);
        juce::StringArray extra { "--set", "3:fThresholdDB=-20", "--set", "3:fRatio=4" };
        if (juce::String (precision).isNotEmpty())
            extra.add (precision);
        int code = 0;
        std::string err;
        const auto y = run (file, extra, code, err);
        ASSERT_EQ (code, 0) << err;
        EXPECT_NEAR (peak (y, static_cast<int> (fs), static_cast<int> (0.5 * fs)), expected, 2e-3 * expected);
    }
}
} // namespace
} // namespace dynamics_netrun_tests
