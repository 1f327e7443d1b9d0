#include "tests/circuits/effects/netrunfixture.h"
#include "tests/circuits/effects/pitchtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pitch_netrun_tests
{
namespace
{

// The pitch shifter and the anti-aliasing filter in qv-netrun networks: a
// pitch set while the module runs, and a filter switched on by a parameter,
// which has the module fetch the circuit's routine again.
namespace
{
class PitchNetrun : public effectnetrun::EffectNetrun
{
protected:
    // The first output channel; empty when the run failed.
    std::vector<float> run (const juce::File& networkFile, juce::StringArray extra)
    {
        const auto result = runNetrun (networkFile, extra);
        EXPECT_EQ (result.code, 0) << result.err;
        if (result.code != 0 || result.audio.getNumSamples() == 0)
            return {};
        return std::vector<float> (result.audio.getReadPointer (0),
                                   result.audio.getReadPointer (0) + result.audio.getNumSamples());
    }
};
} // namespace

// A fifth and an octave up, set on the running module, in both precisions.
TEST_F (PitchNetrun, ShiftsBySetPitch)
{
    constexpr double rate = 44100.0;
    const auto file = network ("<circuit stockname=\"stft_pitchshifter\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
    writeInput (pitchtest::sine (220.0, rate, size_t (2.5 * rate)), rate);
    for (const char* pitch : { "1.5", "2" })
        for (const char* precision : { "", "--double" })
        {
            SCOPED_TRACE (testing::Message() << pitch << " " << precision);
            juce::StringArray extra { "--set", juce::String ("2:fPitchFactor=") + pitch };
            if (juce::String (precision).isNotEmpty())
                extra.add (precision);
            const auto y = run (file, extra);
            ASSERT_EQ (y.size(), size_t (2.5 * rate));
            const auto peak = pitchtest::peakOf (y, size_t (0.5 * rate), 65536, rate);
            EXPECT_NEAR (peak.hz, 220.0 * juce::String (pitch).getDoubleValue(), 0.5);
            EXPECT_GT (peak.purity, 0.99);
        }
}

// Unshifted and without envelope matching (applied by the reset that
// "iNominalRadix" asks for), the module's output is the input N R samples
// late and tripled, through the rate reduction, from 22.05 to 96 kHz.
TEST_F (PitchNetrun, LatencyAtEveryRate)
{
    const auto file = network ("<circuit stockname=\"stft_pitchshifter\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
    struct row
    {
        double rate;
        int reduction, latency;
    };
    for (const auto& r : { row { 22050, 1, 1024 }, row { 44100, 3, 1536 }, row { 48000, 3, 1536 },
                           row { 88200, 6, 1536 }, row { 96000, 6, 1536 } })
    {
        SCOPED_TRACE (r.rate);
        const auto x = pitchtest::tones (r.rate, size_t (10 * r.latency));
        writeInput (x, r.rate);
        const auto y = run (file, { "--set", "2:iEnvelopeMatching=0", "--set", "2:iNominalRadix=1" });
        ASSERT_EQ (y.size(), x.size());
        const auto expected = pitchtest::referenceFor<float> (r.reduction, x, r.latency);
        double worst = 0.0;
        for (size_t i = size_t (3 * r.latency); i < x.size(); ++i)
            worst = std::max (worst, std::abs (double (y[i]) - expected[i]));
        EXPECT_LT (worst, 5e-5);
    }
}

// Off by default; switched on at 88.2 kHz it keeps 1 kHz and removes 30 kHz.
TEST_F (PitchNetrun, AntiAliasingSwitchesOn)
{
    constexpr double rate = 88200.0;
    const auto file = network ("<circuit stockname=\"anti_aliasing\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>");
    const auto low = pitchtest::sine (1000.0, rate, 44100, 0.3);
    const auto high = pitchtest::sine (30000.0, rate, 44100, 0.3);
    std::vector<float> x (low.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = low[i] + high[i];
    writeInput (x, rate);

    const auto plain = run (file, {});
    ASSERT_EQ (plain.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR (plain[i], x[i], 1e-6f) << i;

    const auto filtered = run (file, { "--set", "2:iExternalEnable=1" });
    ASSERT_EQ (filtered.size(), x.size());
    const auto p = pitchtest::powerSpectrum (filtered, 8192, 32768);
    const auto q = pitchtest::powerSpectrum (x, 8192, 32768);
    const auto bin = [rate] (double hz) { return size_t (std::lround (hz * 32768 / rate)); };
    EXPECT_NEAR (10 * std::log10 (p[bin (1000.0)] / q[bin (1000.0)]), 0.0, 0.1);
    EXPECT_LT (10 * std::log10 (p[bin (30000.0)] / q[bin (30000.0)]), -40.0);
}
} // namespace
} // namespace pitch_netrun_tests
