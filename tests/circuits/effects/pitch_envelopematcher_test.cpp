#include "circuits/effects/envelopematcher.h"
#include "tests/circuits/effects/pitchtestsupport.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace pitch_envelopematcher_tests
{
namespace
{

// The envelope matchers: the main input scaled by the side chain's envelope
// over its own.
namespace
{
template <class C>
class EnvelopeMatcher : public ::testing::Test
{
};
using circuits = ::testing::Types<envelopematcher<float>, envelopematcher<double>, envelopematcher_stereo<float>,
                                  envelopematcher_stereo<double>>;
TYPED_TEST_SUITE (EnvelopeMatcher, circuits);

} // namespace

// Silence on either input gives silence; a side chain of exactly twice the
// main input doubles it from the first sample; equal inputs pass; a steady
// side chain imposes its level on a louder or quieter main input.
TYPED_TEST (EnvelopeMatcher, ImposesTheSideChainLevel)
{
    struct row
    {
        const char* what;
        double sideGain; // side chain = sideGain * main (when main is on)
        bool mainOn, sideOn;
    };
    const row rows[] = { { "silent side chain", 1.0, true, false }, { "silent main", 1.0, false, true },
                         { "twice", 2.0, true, true },              { "equal", 1.0, true, true } };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-0.8f, 0.8f);
    std::vector<float> main (3000);
    for (auto& v : main)
        v = dist (rng);

    for (const auto& r : rows)
        for (bool mono : { true, false })
        {
            SCOPED_TRACE (testing::Message() << r.what << (mono ? " mono" : " stereo"));
            pitchtest::rig<TypeParam> rig (44100.0);
            for (size_t i = 0; i < main.size(); ++i)
            {
                const float m = r.mainOn ? main[i] : 0.0f;
                const float s = r.sideOn ? float (r.sideGain) * (r.mainOn ? main[i] : dist (rng)) : 0.0f;
                rig.side[0] = s;
                rig.side[1] = -s;
                const auto [l, rr] = rig.step (mono, m, mono ? 12345.0f : -m);
                const float expected = r.sideOn && r.mainOn ? float (r.sideGain) * m : 0.0f;
                ASSERT_NEAR (l, expected, 1e-6f * (1.0f + std::abs (expected))) << i;
                ASSERT_NEAR (rr, mono ? l : -expected, 1e-6f * (1.0f + std::abs (expected))) << i;
            }
            // In mono the right channel's state is never touched.
            if (mono)
            {
                EXPECT_EQ (rig.circuit->getSecondState().targetEnvelope, 0);
            }
        }

    // A steady 0.1 side chain against a 0.5 sine: the output takes the side
    // chain's level, the sine's envelope lying between its mean magnitude
    // (1 / pi) and its peak (0.5).
    pitchtest::rig<TypeParam> rig (44100.0);
    const auto x = pitchtest::sine (500.0, 44100.0, 44100);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        rig.side[0] = i % 2 == 0 ? 0.1f : -0.1f;
        y[i] = rig.step (true, x[i], 0.0f).first;
    }
    const double ratio = pitchtest::rms (y, 22050, 44100) / pitchtest::rms (x, 22050, 44100);
    EXPECT_GT (ratio, 0.1 / 0.5);
    EXPECT_LT (ratio, 0.1 * M_PI);
}

// The default times at 44.1 kHz, rounded to the circuit's precision; a new
// time waits for the reset, which restarts the envelopes.
TYPED_TEST (EnvelopeMatcher, TimesTakeEffectAtReset)
{
    using T = std::remove_reference_t<decltype (std::declval<TypeParam>().getFirstState().attackCoefficient)>;
    pitchtest::rig<TypeParam> rig (44100.0);
    const auto& state = rig.circuit->getFirstState();
    EXPECT_EQ (state.attackCoefficient, T (0.9844052540750654));
    EXPECT_EQ (state.releaseCoefficient, T (0.998429472257289));
    EXPECT_EQ (rig.circuit->getSecondState().attackCoefficient, T (0.9844052540750654));
    EXPECT_EQ (state.delayLine.getSize(), 1);

    rig.side[0] = 0.3f;
    rig.step (true, 0.2f, 0.0f);
    EXPECT_NE (state.targetEnvelope, T (0));
    rig.set ("fEnvelopeMatchingAttackMs", 5.0);
    EXPECT_EQ (state.attackCoefficient, T (0.9844052540750654));
    rig.circuit->reset();
    EXPECT_EQ (state.attackCoefficient, T (envelopematch<double>::halvingCoefficient (5.0, 44100.0)));
    EXPECT_EQ (state.targetEnvelope, T (0));
    EXPECT_EQ (state.sourceEnvelope, T (0));
}
} // namespace
} // namespace pitch_envelopematcher_tests
