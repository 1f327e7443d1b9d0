/*
 * Checks the gain circuits sample by sample: linear glides, the dB rule, the selection switch,
 * non-finite input and parameter declaration. A rig holds one circuit and its input buffer; a test
 * stores parameters, calls reset to take them over at once, then feeds samples and compares the
 * output. Changing a parameter through the rig after reset starts a glide instead, so the order of
 * storing, reset and set decides what is measured. Typed tests run once with float and once with
 * double.
 */
#include "circuits/digital/gains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gains_tests
{
namespace
{

namespace
{
// A gain outside any module: parameters declared, input 0 reading `in`.
template <class C>
struct rig
{
    // Leaves reset to the test, so that starting values can be stored first and the state before
    // reset can be checked too. The pin reads this rig's own array, so the rig has to stay in
    // place while its circuit runs.
    rig()
    {
        circuit.declareParameters();
        circuit.getInputPin (0)->value = in;
        circuit.sampleRate = 48000.0;
    }
    void set (const char* name, const juce::var& v) { circuit.storeAndApplyParameter (name, v, false, true); }
    float mono (float x)
    {
        in[0] = x;
        in[1] = -777.0f; // a mono routine never reads it
        circuit.processMono();
        EXPECT_EQ (out()[0], out()[1]);
        return out()[0];
    }
    float* out() { return circuit.getOutputValuePtr (0); }

    C circuit { "gain", 1, juce::ValueTree ("circuit"), nullptr, nullptr };
    float in[2] {};
};

template <typename T>
class GainPrecision : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GainPrecision, Precisions);
} // namespace

TYPED_TEST (GainPrecision, SimpleGainGlidesOver1024SamplesAndLandsExactly)
{
    rig<simplegain<TypeParam>> r;
    r.circuit.reset();
    EXPECT_EQ (r.mono (1.0f), 1.0f); // the stored gain applies at once after reset

    r.set ("m_fGainCoeff", 0.0);
    std::vector<float> y;
    for (int i = 0; i < 1100; ++i)
        y.push_back (r.mono (1.0f));
    // The step is (0 - 1) / 1024 per sample and is added before the sample is multiplied. So y[0]
    // is 1023/1024, y[511] is 1 - 512/1024 = 0.5, y[1022] is still 1/1024 and y[1023] is the first
    // zero.
    EXPECT_FLOAT_EQ (y[0], 1023.0f / 1024.0f);
    EXPECT_NEAR (y[511], 0.5f, 1e-6f); // the 512th sample
    EXPECT_GT (y[1022], 0.0f);
    EXPECT_EQ (y[1023], 0.0f);         // exactly 0 at the 1024th
    for (size_t i = 1023; i < y.size(); ++i)
        ASSERT_EQ (y[i], 0.0f) << i;

    // A target equal to the current value gives no step.
    r.set ("m_fGainCoeff", 0.0);
    EXPECT_EQ (r.circuit.getCurrentGain(), TypeParam (0));
    EXPECT_EQ (r.mono (1.0f), 0.0f);
}

TYPED_TEST (GainPrecision, StereoKeepsChannelsApart)
{
    rig<simplegain<TypeParam>> r;
    // Stored before reset, so -2 applies from the first sample without a glide: 0.25 gives -0.5
    // and -0.5 gives 1.0.
    r.circuit.addParameter ("m_fGainCoeff", -2.0, true);
    r.circuit.reset();
    r.in[0] = 0.25f;
    r.in[1] = -0.5f;
    r.circuit.processStereo();
    EXPECT_EQ (r.out()[0], -0.5f);
    EXPECT_EQ (r.out()[1], 1.0f);
}

TYPED_TEST (GainPrecision, DecibelRuleOnThe8656Scale)
{
    struct
    {
        double dB;
        double factor;
    } cases[] = {
        { 0.0, 1.0 },
        { 8.656, std::exp (1.0) },
        { 6.0, std::exp (6.0 / 8.656) }, // 2.0001, not 20 log10's 1.9953
        { -20.0, std::exp (-20.0 / 8.656) },
        { qv::kMinusInfinityDB, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dB);
        rig<simplegainDb<TypeParam>> simple;
        simple.circuit.addParameter ("m_fGainDb", c.dB, true);
        simple.circuit.reset();
        // The tolerance is relative to the factor. In the minus infinity row it becomes 0, so
        // there the output must be exactly 0.
        EXPECT_NEAR (simple.mono (1.0f), c.factor, 1e-6 * c.factor);

        rig<switchablegainDb<TypeParam>> switched;
        switched.circuit.addParameter ("m_fGainDb", c.dB, true);
        switched.circuit.reset();
        EXPECT_NEAR (switched.mono (1.0f), c.factor, 1e-6 * c.factor);
    }
    EXPECT_NEAR (std::exp (6.0 / 8.656), 2.0001, 1e-4);
}

TYPED_TEST (GainPrecision, MinusInfinityDbGlidesToSilence)
{
    rig<simplegainDb<TypeParam>> r;
    r.circuit.reset();
    r.set ("m_fGainDb", qv::kMinusInfinityDB);
    float y = 1.0f;
    // 1024 samples are the whole glide, so the last one has to be exactly 0 and not merely small.
    for (int i = 0; i < 1024; ++i)
        y = r.mono (1.0f);
    EXPECT_EQ (y, 0.0f);
}

TYPED_TEST (GainPrecision, SwitchableGainSelectsSetValueOrUnity)
{
    // Only the value 1 selects the set gain: 0.5 * 3 = 1.5. The values 0, 2 and -1 all give unity,
    // so 0.5 comes back unchanged.
    for (int selectedValue : { 0, 1, 2, -1 })
    {
        SCOPED_TRACE (selectedValue);
        rig<switchablegain<TypeParam>> r;
        r.circuit.addParameter ("m_fGainCoeff", 3.0, true);
        r.circuit.addParameter ("m_iGainIsSelected", selectedValue, true);
        r.circuit.reset();
        EXPECT_EQ (r.mono (0.5f), selectedValue == 1 ? 1.5f : 0.5f);
    }
}

TYPED_TEST (GainPrecision, SwitchableGainGlidesOver128SamplesFromWhereItStands)
{
    rig<switchablegain<TypeParam>> r;
    r.circuit.addParameter ("m_fGainCoeff", 3.0, true);
    r.circuit.reset();
    // The step is (1 - 3) / 128 = -1/64, so 64 samples bring the gain from 3 down to 2.
    r.set ("m_iGainIsSelected", 0); // 3 -> 1

    float y = 0.0f;
    for (int i = 0; i < 64; ++i)
        y = r.mono (1.0f);
    EXPECT_NEAR (y, 2.0f, 1e-5f); // half way after 64 samples

    // Any other name restarts the glide from here: the remaining distance
    // over another 128 samples, so it slows down, it does not jump.
    r.set ("somethingElse", 1);
    const float next = r.mono (1.0f);
    EXPECT_NEAR (next, y - (y - 1.0f) / 128.0f, 1e-5f);
    // These 126 samples and the one above make 127 of the 128, so the gain is still about 1/128
    // above its target.
    for (int i = 1; i < 127; ++i)
        y = r.mono (1.0f);
    EXPECT_GT (y, 1.0f);
    // One sample completes the glide; the second leaves room for float steps that add up to
    // slightly less than the distance.
    for (int i = 0; i < 2; ++i)
        y = r.mono (1.0f);
    EXPECT_EQ (y, 1.0f);

    // Back to the set gain in 128 samples (129 where the float steps fall short).
    r.set ("m_iGainIsSelected", 1);
    int n = 0;
    // The sample that reaches 3.0 is not counted in n, hence n + 1 below. The cap of 200 ends the
    // loop if the gain never lands, and 201 then fails the upper bound.
    while (r.mono (1.0f) != 3.0f && n < 200)
        ++n;
    EXPECT_GE (n + 1, 128);
    EXPECT_LE (n + 1, 129);
}

// The gain in use starts at 0 and takes the stored value only at reset, so samples run before that
// come out as 0.
TYPED_TEST (GainPrecision, FreshCircuitIsSilentUntilReset)
{
    rig<simplegain<TypeParam>> simple;
    EXPECT_EQ (simple.mono (1.0f), 0.0f);
    rig<switchablegainDb<TypeParam>> switched;
    EXPECT_EQ (switched.mono (1.0f), 0.0f);
}

TYPED_TEST (GainPrecision, NonFiniteGainsNeverReachTheSignal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    rig<simplegain<TypeParam>> simple;
    simple.circuit.addParameter ("m_fGainCoeff", 0.5, true);
    simple.circuit.reset();
    simple.set ("m_fGainCoeff", nan); // ignored: the gain stays where it was
    simple.set ("m_fGainCoeff", inf);
    // 2000 samples outlast a 1024-sample glide, so even a slow drift away from 0.5 would be seen.
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ (simple.mono (1.0f), 0.5f);
    simple.circuit.reset(); // a stored NaN is taken as 0
    EXPECT_EQ (simple.mono (1.0f), 0.0f);

    rig<simplegainDb<TypeParam>> db;
    db.circuit.reset();
    db.set ("m_fGainDb", 1.0e6); // overflows the multiplier
    db.set ("m_fGainDb", nan);   // the dB rule gives 0 for NaN
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE (std::isfinite (db.mono (1.0f)));

    rig<switchablegain<TypeParam>> switched;
    switched.circuit.addParameter ("m_fGainCoeff", 2.0, true);
    switched.circuit.reset();
    switched.set ("m_fGainCoeff", nan);
    // 200 samples cover the full 128-sample glide of this circuit.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (switched.mono (1.0f), 2.0f);
}

TEST (GainParameters, StoredValuesSurviveDeclaration)
{
    juce::ValueTree tree ("circuit");
    tree.setProperty ("m_fGainDb", -6.0, nullptr);
    // A juce::ValueTree copy refers to the same data, so the test can read through its own tree
    // what the circuit declares. The stored -6.0 must survive, while the missing selection is
    // filled in as the int 1.
    switchablegainDb<float> circuit ("switchablegainDb", 1, tree, nullptr, nullptr);
    circuit.declareParameters();
    EXPECT_EQ (static_cast<double> (tree.getProperty ("m_fGainDb")), -6.0);
    EXPECT_TRUE (tree.getProperty ("m_iGainIsSelected").isInt());
    EXPECT_EQ (static_cast<int> (tree.getProperty ("m_iGainIsSelected")), 1);
    EXPECT_FALSE (tree.hasProperty ("m_fGainCoeff"));

    simplegain<double> plain ("simplegain", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
    plain.declareParameters();
    EXPECT_TRUE (plain.getProperties().getProperty ("m_fGainCoeff").isDouble());
}

TEST (GainPrecisionNarrowing, DoubleGainNarrowsItsResultOnce)
{
    rig<simplegain<double>> d;
    d.circuit.addParameter ("m_fGainCoeff", 1.0 / 3.0, true);
    d.circuit.reset();
    rig<simplegain<float>> f;
    f.circuit.addParameter ("m_fGainCoeff", 1.0 / 3.0, true);
    f.circuit.reset();
    const float x = 0.7f;
    // The double circuit multiplies in double and rounds to float once. The float circuit rounds
    // 1/3 to float before it multiplies, so its last bit may differ; both comparisons are
    // therefore exact, each with its own order of rounding.
    EXPECT_EQ (d.mono (x), static_cast<float> (static_cast<double> (x) * (1.0 / 3.0)));
    EXPECT_EQ (f.mono (x), x * static_cast<float> (1.0 / 3.0));
}
} // namespace
} // namespace gains_tests
