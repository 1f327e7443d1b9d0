/*
 * Checks the weighted mixers, which sum up to eight stereo inputs through plain multipliers or
 * decibel weights, in single and double precision. A rig owns the input samples and points the
 * circuit's pins at them, so a test writes plain floats, processes one sample and reads the output
 * pin. Weights arrive by two routes: stored with addParameter and taken up at once by reset, or
 * stored and applied with set, which starts a ramp of about 1024 samples. Most expectations
 * compare exactly, so inputs and weights are often chosen to be exact in binary.
 */
#include "circuits/digital/mixers.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/dbgain.h"
#include "engine/circuitregistryfill.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace mixers_tests
{
namespace
{

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A mixer of the requested kind driven through its pins.
template <class Circuit, int N>
struct Mixer
{
    // The parameters are declared first so that the closing reset finds the default weights in the
    // store. The pins keep pointers into this object's own array, so a copied rig would still read
    // the samples of the one it was copied from.
    Mixer() : circuit ("mixer", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
    {
        circuit.declareParameters();
        for (int k = 0; k < N; ++k)
            circuit.getInputPin (k)->value = inputs[k];
        circuit.sampleRate = 48000.0;
        circuit.updateModel();
        circuit.reset();
    }

    // Stores the value and hands it to the running circuit, so the weight ramps from where it
    // stands. The tests expect false back for a weight.
    bool set (const juce::String& name, const juce::var& value)
    {
        return circuit.storeAndApplyParameter (name, value, false, true);
    }

    // Processes one sample and returns the left output, after checking that the mono path wrote
    // the same value to both channels.
    float mono()
    {
        circuit.processMono();
        EXPECT_EQ (circuit.getOutputPin (0)->value[0], circuit.getOutputPin (0)->value[1]);
        return circuit.getOutputPin (0)->value[0];
    }

    // Declared before the circuit so that the samples are zeroed before the pins point at them and
    // outlive the circuit. An input that a test leaves alone adds nothing to the sum.
    float inputs[N][2] {};
    Circuit circuit;
};

template <typename T>
class WeightedMixer : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
// The type list needs its own alias because the comma inside its angle brackets would split the
// macro's arguments.
TYPED_TEST_SUITE (WeightedMixer, Precisions);

TEST (WeightedMixerRegistry, FourteenTypesInOrderWithTheirTexts)
{
    fillCircuitRegistry();
    const auto* first = circuitRegistry::find ("summation_2");
    ASSERT_NE (first, nullptr);
    int index = -1;
    // Finds the position by address, which relies on find and get referring to the same stored
    // entry.
    for (int i = 0; i < circuitRegistry::size(); ++i)
        if (&circuitRegistry::get (i) == first)
            index = i;
    ASSERT_GE (index, 0);
    ASSERT_LE (index + 14, circuitRegistry::size());

    for (int row = 0; row < 14; ++row)
    {
        const bool decibels = row >= 7;
        // Rows 0 to 6 are the multiplier types with 2 to 8 inputs, and rows 7 to 13 the decibel
        // ones: row 9 gives 9 % 7 + 2 = 4, so summation_db_4.
        const int n = row % 7 + 2;
        const juce::String type = (decibels ? "summation_db_" : "summation_") + juce::String (n);
        SCOPED_TRACE (type);
        const auto& entry = circuitRegistry::get (index + row);
        EXPECT_EQ (entry.typeName, type);
        EXPECT_EQ (entry.searchText, type + " sum add weight merge");
        EXPECT_EQ (entry.categories, juce::StringArray ("Misc"));
        EXPECT_EQ (entry.date, "140618");
        EXPECT_EQ (entry.description, "A " + juce::String (n)
                                          + (decibels ? " merging input. Input coefficients are dB units."
                                                      : " merging input. Input coefficients are multipliers."));

        auto f = createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        auto d = createDoubleCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        ASSERT_NE (f, nullptr);
        ASSERT_NE (d, nullptr);
        EXPECT_NE (dynamic_cast<jcCircuit<double>*> (d.get()), nullptr);
        EXPECT_NE (dynamic_cast<jcCircuit<float>*> (f.get()), nullptr);
        for (auto* c : { f.get(), d.get() })
        {
            // Runs to 8 for each type, so the names past its own input count are checked to be
            // absent too.
            for (int k = 0; k < 8; ++k)
            {
                const juce::String pin = "In" + juce::String (k);
                const juce::String parameter = (decibels ? "weightdb" : "weight") + juce::String (k);
                EXPECT_EQ (c->getInputPinName (k), k < n ? pin : juce::String()) << k;
                // Declared by the registry's create, with a double default.
                const auto stored = c->getStoredValue (parameter);
                if (k < n)
                {
                    // The type is checked apart from the value, since an integer 1 or 0 would pass
                    // the comparison below.
                    EXPECT_TRUE (stored.isDouble()) << parameter;
                    EXPECT_EQ (static_cast<double> (stored), decibels ? 0.0 : 1.0) << parameter;
                }
                else
                {
                    EXPECT_TRUE (stored.isVoid()) << parameter;
                }
            }
            EXPECT_EQ (c->getOutputPinName (0), "Out");
            EXPECT_EQ (c->getOutputPinName (1), juce::String());
        }
    }
}

TYPED_TEST (WeightedMixer, DefaultsSumTheInputsPlainly)
{
    Mixer<summation_circuit<TypeParam, 8>, 8> plain;
    Mixer<summation_db_circuit<TypeParam, 8>, 8> db;
    float expectedLeft = 0, expectedRight = 0;
    for (int k = 0; k < 8; ++k)
    {
        // Multiples of 1/8 and 1/2 add without rounding, to 4.5 on the left and -14 on the right,
        // so both precisions must match exactly.
        plain.inputs[k][0] = db.inputs[k][0] = 0.125f * (k + 1);
        plain.inputs[k][1] = db.inputs[k][1] = -0.5f * k;
        expectedLeft += 0.125f * (k + 1);
        expectedRight += -0.5f * k;
    }
    EXPECT_EQ (plain.mono(), expectedLeft);
    EXPECT_EQ (db.mono(), expectedLeft);
    plain.circuit.processStereo();
    EXPECT_EQ (plain.circuit.getOutputPin (0)->value[0], expectedLeft);
    EXPECT_EQ (plain.circuit.getOutputPin (0)->value[1], expectedRight);
}

TYPED_TEST (WeightedMixer, WeightsMultiplyAndUnconnectedInputsAddNothing)
{
    Mixer<summation_circuit<TypeParam, 3>, 3> m;
    m.circuit.getInputPin (2)->value = m.circuit.getInputPin (2)->zero; // unwired
    m.inputs[0][0] = 0.5f;
    m.inputs[1][0] = 0.25f;
    m.inputs[2][0] = 100.0f;
    m.circuit.addParameter ("weight0", 3.0, true);
    m.circuit.addParameter ("weight1", -2.0, true); // a negative weight inverts
    m.circuit.reset();
    // 0.5 * 3 + 0.25 * -2 = 1. The 100 written for the third input must not be heard, as its pin
    // now reads its own zero buffer.
    EXPECT_EQ (m.mono(), 1.0f);

    // A weight that is not a finite number, or does not fit T, mutes its input.
    for (const double w : { kNaN, kInf, -kInf, 1.0e300 })
    {
        m.circuit.addParameter ("weight0", w, true);
        m.circuit.reset();
        // 1e300 is a valid double weight, so only the float mixer has to mute it.
        if (std::is_same_v<TypeParam, double> && w == 1.0e300)
            continue;
        // With the first input muted, 0.25 * -2 is left.
        EXPECT_EQ (m.mono(), -0.5f) << w;
    }
}

TYPED_TEST (WeightedMixer, DecibelWeightsUseTheSystemScale)
{
    struct Row
    {
        double db, multiplier;
    };
    // The multiplier is exp (dB / 8.656), so -1000 dB gives about 6.7e-51. That is below the
    // smallest float and becomes 0 there, while a double still holds it.
    const bool isFloat = std::is_same_v<TypeParam, float>;
    const Row rows[] = {
        { 0.0, 1.0 },
        { 6.0, 2.0000273 },
        { -6.0, 0.4999932 },
        { 20.0, 10.079826 },
        { -20.0, 0.0992081 },
        { 8.656, 2.718281828 },
        { qv::kMinusInfinityDB, 0.0 },
        { kNaN, 0.0 },
        { -kInf, 0.0 },
        { kInf, 0.0 },
        { 1.0e6, 0.0 }, // overflows: muted rather than infinite
        { -1000.0, isFloat ? 0.0 : 6.7e-51 },
    };
    for (const auto& row : rows)
    {
        Mixer<summation_db_circuit<TypeParam, 2>, 2> m;
        m.circuit.addParameter ("weightdb1", row.db, true);
        m.circuit.reset();
        const double w = double (m.circuit.getCurrentWeight (1));
        // The tolerance is one millionth of the multiplier, with a floor of 1e-52 because the
        // 6.7e-51 row is given to two digits only. Muted rows get no tolerance.
        EXPECT_NEAR (w, row.multiplier, row.multiplier == 0.0 ? 0.0 : std::max (row.multiplier * 1e-6, 1e-52))
            << row.db;
        if (row.multiplier == 0.0)
        {
            EXPECT_EQ (w, 0.0) << row.db;
        }

        // The same value through setParameter becomes the ramp's target.
        Mixer<summation_db_circuit<TypeParam, 2>, 2> s;
        EXPECT_FALSE (s.set ("weightdb1", row.db));
        EXPECT_EQ (s.circuit.getTargetWeight (1), m.circuit.getCurrentWeight (1)) << row.db;
    }
}

TYPED_TEST (WeightedMixer, RampFromOneToZeroTakes1024Samples)
{
    Mixer<summation_circuit<TypeParam, 2>, 2> m;
    m.inputs[0][0] = 1.0f;
    m.inputs[0][1] = 7.0f; // mono never reads it
    EXPECT_FALSE (m.set ("weight0", 0.0));
    // The first sample after the change already uses a weight one step down, 1023/1024. Steps of
    // 1/1024 are exact in float and double, so each sample can be compared for equality.
    for (int i = 1; i <= 1024; ++i)
        ASSERT_EQ (m.mono(), static_cast<float> ((1024 - i) / 1024.0)) << i;
    // The ramp has to stop at the target and not step on below 0.
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ (m.mono(), 0.0f);
}

TYPED_TEST (WeightedMixer, RampEndsWhereTheRunningWeightMeetsTheTarget)
{
    // 0.1 to 0.7: the summed steps land on the target at the 1024th sample in
    // double, and fall just short in float, ending one sample later.
    Mixer<summation_circuit<TypeParam, 2>, 2> m;
    m.circuit.addParameter ("weight0", 0.1, true);
    m.circuit.reset();
    m.inputs[0][0] = 1.0f;
    m.set ("weight0", 0.7);
    // Stays 0 if the weight never equals the target within 2000 samples, which fails the check
    // below.
    int ended = 0;
    for (int i = 1; i <= 2000 && ended == 0; ++i)
    {
        m.mono();
        // Exact equality is meant: the ramp must finish on the target itself, not on the last
        // rounded sum.
        if (m.circuit.getCurrentWeight (0) == TypeParam (0.7))
            ended = i;
    }
    EXPECT_EQ (ended, (std::is_same_v<TypeParam, float> ? 1025 : 1024));
    EXPECT_EQ (m.mono(), static_cast<float> (TypeParam (0.7)));
}

TYPED_TEST (WeightedMixer, ChangesDuringARampAndResets)
{
    Mixer<summation_circuit<TypeParam, 2>, 2> m;
    m.inputs[0][0] = 1.0f;
    m.circuit.addParameter ("weight0", 0.0, true);
    m.circuit.reset();
    m.set ("weight0", 1.0);
    for (int i = 0; i < 512; ++i)
        m.mono();
    // 512 steps of 1/1024 from 0.
    EXPECT_EQ (m.circuit.getCurrentWeight (0), TypeParam (0.5));

    // A new target restarts the ramp from where it stands: 1024 more samples.
    m.set ("weight0", 0.0);
    // The new step is 0.5 / 1024, so the weight is still 1/2048 after 1023 samples and reaches 0
    // on the next.
    for (int i = 1; i < 1024; ++i)
        ASSERT_GT (m.mono(), 0.0f) << i;
    EXPECT_EQ (m.mono(), 0.0f);

    // The current value as target stops a ramp under way.
    m.set ("weight0", 1.0);
    for (int i = 0; i < 100; ++i)
        m.mono();
    // 100/1024 is exact in both precisions and survives the trip through double, so the new target
    // equals the running weight bit for bit.
    const TypeParam held = m.circuit.getCurrentWeight (0);
    m.set ("weight0", double (held));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (m.mono(), static_cast<float> (held));

    // Reset jumps to the stored value at once.
    m.set ("weight0", 0.25);
    // One sample leaves the ramp barely begun, so the 0.25 read after the reset can't come from
    // ramping.
    m.mono();
    m.circuit.reset();
    EXPECT_EQ (m.mono(), 0.25f);
}

TYPED_TEST (WeightedMixer, StereoRampsBothChannelsTogether)
{
    Mixer<summation_db_circuit<TypeParam, 2>, 2> m;
    m.inputs[0][0] = 1.0f;
    m.inputs[0][1] = -2.0f;
    m.inputs[1][0] = 0.5f;
    m.inputs[1][1] = 0.5f;
    // The target multiplier is 0, so the first input fades out while the second stays at weight 1
    // and adds 0.5.
    m.set ("weightdb0", qv::kMinusInfinityDB);
    for (int i = 1; i <= 1024; ++i)
    {
        m.circuit.processStereo();
        const auto* out = m.circuit.getOutputPin (0)->value;
        // Read after processing, this is the weight the sample just used. Both channels must share
        // it: a step per channel would give left and right different weights and end the ramp in
        // half the time.
        const TypeParam w = m.circuit.getCurrentWeight (0);
        ASSERT_EQ (out[0], static_cast<float> (TypeParam (1) * w + TypeParam (0.5))) << i;
        ASSERT_EQ (out[1], static_cast<float> (TypeParam (-2) * w + TypeParam (0.5))) << i;
    }
    EXPECT_EQ (m.circuit.getCurrentWeight (0), TypeParam (0));
}

TYPED_TEST (WeightedMixer, OtherNamesChangeNothingAndNoticesPassOn)
{
    Mixer<summation_circuit<TypeParam, 3>, 3> plain;
    Mixer<summation_db_circuit<TypeParam, 2>, 2> db;
    // Each name is a near miss: an index one past the last input, the other kind's prefix, or a
    // different case.
    EXPECT_FALSE (plain.circuit.setParameter ("weight3", 0.0));
    EXPECT_FALSE (plain.circuit.setParameter ("weightdb0", -20.0));
    EXPECT_FALSE (plain.circuit.setParameter ("Weight0", 0.0));
    EXPECT_FALSE (db.circuit.setParameter ("weight0", 0.0));
    EXPECT_FALSE (db.circuit.setParameter ("weightdb2", -20.0));
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (plain.circuit.getTargetWeight (k), TypeParam (1));
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ (db.circuit.getTargetWeight (k), TypeParam (1));

    // The probe records the parameter calls that reach it. It is connected after the ignored names
    // above, so the one call it holds is the notice passed on through the output pin.
    qvtest::probe<float> next ("qvtest probe", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
    db.circuit.setPinLabel ("Out", "net");
    next.setPinLabel ("In", "net");
    next.connectInput (db.circuit.getOutputPin (0), "net");
    EXPECT_FALSE (db.circuit.setParameter ("<meta>", "outz"));
    ASSERT_EQ (next.calls.size(), 1u);
    EXPECT_EQ (next.calls[0].value.toString(), "outz");
}

TEST (WeightedMixerTwins, DoubleNarrowsTheDoubleSumOnce)
{
    Mixer<summation_circuit<float, 3>, 3> f;
    Mixer<summation_circuit<double, 3>, 3> d;
    for (int k = 0; k < 3; ++k)
    {
        f.circuit.addParameter ("weight" + juce::String (k), 0.1, true);
        d.circuit.addParameter ("weight" + juce::String (k), 0.1, true);
    }
    f.circuit.reset();
    d.circuit.reset();
    // In float the middle product, about 1e-9, is less than half a rounding step of 0.1 and
    // vanishes from the sum; in double it is kept.
    const float values[3] = { 1.0f, 1.0e-8f, 3.0f };
    double exact = 0;
    float single = 0;
    for (int k = 0; k < 3; ++k)
    {
        f.inputs[k][0] = d.inputs[k][0] = values[k];
        // The expected sums add in input order, as rounding depends on it. The double sum is
        // narrowed once at the end, while the float sum rounds at each product and addition.
        exact += double (values[k]) * 0.1;
        single += values[k] * 0.1f;
    }
    EXPECT_EQ (d.mono(), static_cast<float> (exact));
    EXPECT_EQ (f.mono(), single);
}
} // namespace
} // namespace
} // namespace mixers_tests
