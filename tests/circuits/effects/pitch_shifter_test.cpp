#include "circuits/effects/pitchshifter.h"
#include "tests/circuits/effects/pitchtestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pitch_shifter_tests
{
namespace
{

// The pitch shifter circuit: its rate reduction, latency, shifted pitch and
// parameter handling.
namespace
{
template <typename T>
class PitchShifter : public ::testing::Test
{
};
using precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (PitchShifter, precisions);
} // namespace

// Reduction factor, engine length and latency with the defaults from 22.05
// to 192 kHz; the measured output is the input N R samples late, through the
// averaging, the ramp and the smoothing filter of the reduction.
TYPED_TEST (PitchShifter, RateReductionAndLatency)
{
    struct row
    {
        double rate;
        int reduction, length, latency;
    };
    const row rows[] = { { 22050, 1, 1024, 1024 }, { 32000, 2, 512, 1024 }, { 44100, 3, 512, 1536 },
                         { 48000, 3, 512, 1536 },  { 88200, 6, 256, 1536 }, { 96000, 6, 256, 1536 },
                         { 192000, 6, 256, 1536 } };
    const double tolerance = std::is_same_v<TypeParam, float> ? 5e-5 : 1e-6;
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.rate);
        pitchtest::rig<stft_pitchshifter<TypeParam>> rig (r.rate, { { "iEnvelopeMatching", 0 } });
        const auto& shifter = *rig.circuit;
        EXPECT_EQ (shifter.getReductionFactor(), r.reduction);
        EXPECT_EQ (shifter.getEngine().getLength(), r.length);
        EXPECT_EQ (shifter.getEngine().getHop(), r.length / 8);
        EXPECT_EQ (shifter.getEngineLatency(), r.latency);
        EXPECT_DOUBLE_EQ (double (shifter.getEngine().getBinSpacing()), r.rate / r.reduction / r.length);

        const auto x = pitchtest::tones (r.rate, size_t (8 * r.latency));
        const auto y = rig.run (x);
        EXPECT_EQ (rig.split, 0);
        const auto expected = pitchtest::referenceFor<TypeParam> (r.reduction, x, r.latency);
        double worst = 0.0;
        for (size_t i = size_t (3 * r.latency); i < x.size(); ++i)
            worst = std::max (worst, std::abs (double (y[i]) - expected[i]));
        EXPECT_LT (worst, tolerance);
        // One sample off would be far out.
        const auto early = pitchtest::referenceFor<TypeParam> (r.reduction, x, r.latency - r.reduction);
        double off = 0.0;
        for (size_t i = size_t (3 * r.latency); i < x.size(); ++i)
            off = std::max (off, std::abs (double (y[i]) - early[i]));
        EXPECT_GT (off, 0.01);
    }
}

// The reset's choices at the edges of its settings; the hop stays at least
// 1 when the engine's length falls below the oversampling.
TYPED_TEST (PitchShifter, ResetChoosesReductionAndLength)
{
    struct row
    {
        double rate;
        int target, nominal;
        int reduction, length, hop;
    };
    const row rows[] = {
        { 44100, 14700, 1024, 3, 512, 64 }, { 44100, 0, 1024, 1, 1024, 128 },  { 44100, -5, 1000, 1, 1024, 128 },
        { 44100, 100000, 1024, 1, 1024, 128 }, { 48000, 14700, 1000, 3, 512, 64 }, { 44100, 14700, 16, 3, 8, 1 },
        { 44100, 14700, 1025, 3, 1024, 128 }, { 44100, 14700, 0, 3, 4, 1 },      { 44100, 14700, -3, 3, 4, 1 },
        { 176400, 14700, 1024, 6, 256, 32 },   { 58800, 14700, 1024, 4, 256, 32 }, { 73500, 14700, 1024, 5, 256, 32 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.rate << " " << r.target << " " << r.nominal);
        pitchtest::rig<stft_pitchshifter<TypeParam>> rig (
            r.rate, { { "iTargetMaxSampleRate", r.target }, { "iNominalFFTlength", r.nominal } });
        EXPECT_EQ (rig.circuit->getReductionFactor(), r.reduction);
        EXPECT_EQ (rig.circuit->getEngine().getLength(), r.length);
        EXPECT_EQ (rig.circuit->getEngine().getHop(), r.hop);
        for (const float v : rig.run (pitchtest::sine (440.0, r.rate, 4000)))
            ASSERT_TRUE (std::isfinite (v));
    }
}

// An octave up and down and a fifth up, measured in the spectrum of the
// output, with the default envelope matching: a clean tone at the shifted
// frequency.
TYPED_TEST (PitchShifter, ShiftsTheFrequency)
{
    for (double rate : { 44100.0, 96000.0 })
        for (double pitch : { 2.0, 0.5, 1.5, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " x" << pitch);
            pitchtest::rig<stft_pitchshifter<TypeParam>> rig (rate, { { "fPitchFactor", pitch } });
            const auto y = rig.run (pitchtest::sine (330.0, rate, size_t (2.5 * rate)));
            const auto peak = pitchtest::peakOf (y, size_t (0.5 * rate), 65536, rate);
            EXPECT_NEAR (peak.hz, 330.0 * pitch, 0.5);
            EXPECT_GT (peak.purity, 0.99);
            // Matching keeps at least the input's level (0.354), less the
            // smoothing filter's 1 dB.
            EXPECT_GT (pitchtest::rms (y, size_t (0.5 * rate), y.size()), 0.3);
        }
}

// A pitch change takes effect without a reset, whatever numeric kind the
// stored value has; the other settings wait for a reset, which
// "iNominalRadix" triggers. The envelope times count at the internal rate.
TYPED_TEST (PitchShifter, ParametersAndTheirMoment)
{
    pitchtest::rig<stft_pitchshifter<TypeParam>> rig (44100.0);
    rig.run (pitchtest::sine (440.0, 44100.0, 5000));
    const TypeParam phase = rig.circuit->getEngine().getSynthesisPhases()[15];
    ASSERT_NE (phase, TypeParam (0));

    rig.set ("fPitchFactor", 1.5);
    EXPECT_EQ (rig.circuit->getEngine().getPitchFactor(), TypeParam (1.5));
    rig.set ("fPitchFactor", 2);
    EXPECT_EQ (rig.circuit->getEngine().getPitchFactor(), TypeParam (2));
    rig.set ("fPitchFactor", juce::var (juce::int64 (3)));
    EXPECT_EQ (rig.circuit->getEngine().getPitchFactor(), TypeParam (3));
    EXPECT_EQ (rig.circuit->getEngine().getSynthesisPhases()[15], phase); // no reset

    rig.set ("iNominalFFTlength", 256);
    rig.set ("iTargetMaxSampleRate", 44100);
    EXPECT_EQ (rig.circuit->getEngine().getLength(), 512);
    EXPECT_EQ (rig.circuit->getReductionFactor(), 3);
    rig.set ("iNominalRadix", 0);
    EXPECT_EQ (rig.circuit->getEngine().getLength(), 256);
    EXPECT_EQ (rig.circuit->getReductionFactor(), 1);
    EXPECT_EQ (rig.circuit->getEngine().getPitchFactor(), TypeParam (3));
    EXPECT_EQ (rig.circuit->getEngine().getSynthesisPhases()[15], TypeParam (0));

    for (double rate : { 22050.0, 44100.0, 96000.0 })
    {
        pitchtest::rig<stft_pitchshifter<TypeParam>> r (rate, { { "fEnvelopeMatchingAttackMs", 2.0 } });
        const double internal = rate / r.circuit->getReductionFactor();
        const auto& env = r.circuit->getEngine().getEnvelope();
        EXPECT_EQ (env.attackCoefficient,
                   TypeParam (envelopematch<double>::halvingCoefficient (2.0, float (internal)))) << rate;
        EXPECT_EQ (env.releaseCoefficient,
                   TypeParam (envelopematch<double>::halvingCoefficient (10.0, float (internal)))) << rate;
    }
}
} // namespace
} // namespace pitch_shifter_tests
