/*
 * Checks what the registry holds for the dynamics circuits and what it builds from those names. A
 * list of names fixes the order of the family, and a table of rows holds the expected class, pins,
 * parameters and texts of the hand-written types. The tests first fill the registry, then look a
 * name up, compare its entry, and create the circuit once in float and once in double. The
 * registry is shared by both tests, so its fill has to come before any lookup.
 */
#include "circuits/effects/compander.h"
#include "circuits/effects/dynamicsregistration.h"
#include "circuits/effects/envelopefollower.h"
#include "circuits/effects/frequencymodulator.h"
#include "circuits/effects/noisegate.h"
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"

#include "tests/circuits/effects/registryrows.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace dynamicsregistration_tests
{
namespace
{

// The dynamics family as module archives address it: the sixteen names in
// their registry order, and for the hand-written types their class in each
// precision, pins, parameters and texts.
namespace
{
using namespace effectrows;

// Position matters here: the first name anchors the block and entry k is expected k places after
// it, so noisegate_1 at k = 10 must stand ten rows after opto_compression_circuit. A type added to
// or moved within the registration needs the same change here.
const juce::StringArray sixteen { "opto_compression_circuit",
                                  "vcl2_driver",
                                  "simplified_optical_compressor",
                                  "simplified_optical_compressor2",
                                  "simplified_optical_compressor3",
                                  "simplified_optical_compressor4",
                                  "envelope_follower",
                                  "envelope_follower2",
                                  "envelope_follower_3",
                                  "envelope_follower4",
                                  "noisegate_1",
                                  "noisegate_lp",
                                  "frequencymodulator",
                                  "noisegate_nine",
                                  "compander",
                                  "limiter" };

using classCheck = std::function<bool (II_circuit*, bool is64)>;

// Turns a class template into a check that can be stored in a row, so one table entry covers both
// precisions. The flag picks which instantiation the circuit is cast to.
template <template <typename> class C>
classCheck isA()
{
    // The cast yields null for a circuit of another class or of the other precision, so a mismatch
    // comes back as false instead of failing.
    return [] (II_circuit* c, bool is64) {
        return is64 ? dynamic_cast<C<double>*> (c) != nullptr : dynamic_cast<C<float>*> (c) != nullptr;
    };
}

// What one registered type is expected to show. The same row serves both precisions, as only the
// class differs between them.
struct row
{
    const char* type;
    classCheck rightClass;
    juce::StringArray inputs, outputs;
    // Must not be empty: the stored-value check takes the first entry as its probe.
    std::vector<parameter> parameters;
    // Only the tail of the search text. The registry's text starts with the type name and a space,
    // so limiter is expected as "limiter simplified limiter compressor".
    const char* keywords;
    const char* description;
    const char* date;
};

// Shared by noisegate_1 and noisegate_nine; noisegate_lp has a longer text of its own.
const char* const gateText = "Noise gate component that require an envelope follower to drive it.";

// Covers ten of the sixteen names. The opto_compression_circuit, vcl2_driver and the four
// simplified_optical_compressor types are checked only for order, category, date length and
// precision.
std::vector<row> handWrittenRows()
{
    // Parameter and pin names are keys, so their spelling has to match the circuits letter by
    // letter: the gates use fThresoldDB, the compander fThresholdDB and the limiter fThresholdDb.
    // Likewise the control pin is InEnvelope on two gates but InControl on noisegate_nine.
    return {
        { "envelope_follower", isA<envelope_follower>(), { "In" }, { "Out" },
          { { "f4thOrderLowpassHz", 50.0 } },
          "simplified envelope follower", "An envelope follower.", "140618" },
        { "envelope_follower2", isA<envelope_follower2>(), { "In" }, { "Out" },
          { { "fLowpassHz", 50.0 } },
          "simplified envelope follower", "An envelope follower.", "140618" },
        { "envelope_follower_3", isA<envelope_follower_3>(), { "In" }, { "Out" },
          { { "fAttackMs", 5.0 }, { "fReleaseMs", 100.0 }, { "fHighpassHz", 1.0 }, { "fSpeedCoeff", 1.0 } },
          "simplified envelope follower",
          "An envelope follower with separate attack and release time and highpass.", "140618" },
        { "envelope_follower4", isA<envelope_follower4>(), { "In" }, { "Out" },
          { { "fLowpassHz", 33.0 } },
          "simplified envelope follower", "A simple rectifier with lpf envelope follower.", "141218" },
        { "noisegate_1", isA<noisegate_1>(), { "In", "InEnvelope" }, { "Out" },
          { { "fThresoldDB", -71.0 }, { "bLink", 0 } },
          "simplified envelope follower noise gate", gateText, "140618" },
        { "noisegate_lp", isA<noisegate_lp>(), { "In", "InEnvelope" }, { "Out" },
          { { "fThresoldDB", -71.0 }, { "bLink", 0 }, { "iSteps", 512 }, { "fFreqHigh", 15000.0 },
            { "fFreqLow", 1000.0 } },
          "simplified envelope follower noise gate",
          "Noise gate component that require an envelope follower to drive it. Uses a variable LP to for gating.",
          "140618" },
        { "frequencymodulator", isA<frequencymodulator>(), { "In" }, { "Out" },
          { { "fFrequency", 10.0 }, { "fAmplitude", 1.0 }, { "fOffset", 0.0 }, { "iSync", 0 }, { "iSyncIndex", 5 } },
          "frequency modulator modulation multiplication fm", "Frequency modulator.", "140618" },
        { "noisegate_nine", isA<noisegate_nine>(), { "In", "InControl" }, { "Out", "OutEnvelope" },
          { { "fThresoldDB", -71.0 }, { "bLink", 0 }, { "iSteps", 512 }, { "fFreqHigh", 15000.0 },
            { "fFreqLow", 1000.0 }, { "fDiffComponent", 1.0 } },
          "simplified envelope follower noise gate", gateText, "141114" },
        { "compander", isA<compander>(), { "InAudio", "InControl" }, { "Out" },
          { { "fThresholdDB", -80.0 }, { "fRatio", 2.0 } },
          "simplified compander", "A simple compander.", "141218" },
        { "limiter", isA<limiter>(), { "In" }, { "Out" },
          { { "fThresholdDb", -20.0 }, { "fAttackHz", 5000.0 }, { "fReleaseHz", 1.0 }, { "fRatio", 100.0 },
            { "iEnable", 1 } },
          "simplified limiter compressor", "A simple limiter.", "150204" },
    };
}

} // namespace

TEST (DynamicsRegistration, SixteenTypesStandTogetherInTheirOrder)
{
    fillCircuitRegistry();
    const int first = registryIndex (sixteen[0]);
    // Stops the test here, because a negative start would make every index below meaningless.
    ASSERT_GE (first, 0) << "the optical cell is not registered";
    for (int k = 0; k < sixteen.size(); ++k)
    {
        SCOPED_TRACE (sixteen[k]);
        // Guards the get that follows when the family is cut short at the end of the registry.
        ASSERT_LT (first + k, circuitRegistry::size());
        const auto& entry = circuitRegistry::get (first + k);
        EXPECT_EQ (entry.typeName, sixteen[k]);
        // A lookup by name must lead back to this very row, which ties the name search to the
        // registration order.
        EXPECT_EQ (registryIndex (sixteen[k]), first + k) << "registered more than once";
        EXPECT_EQ (entry.categories, juce::StringArray { sixteen[k] == "vcl2_driver" ? "Tube stages" : "Misc" });
        EXPECT_EQ (entry.date.length(), 6);

        // Each name makes a circuit of its precision.
        for (bool is64 : { false, true })
        {
            // The node id and the empty tree are arbitrary here; only the precision of the result
            // is examined.
            auto circuit = is64 ? createDoubleCircuit (sixteen[k], 5, juce::ValueTree ("circuit"), nullptr, nullptr)
                                : createFloatCircuit (sixteen[k], 5, juce::ValueTree ("circuit"), nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            // Both casts are tested, so a circuit that matched neither base, or the wrong one, is
            // caught.
            EXPECT_EQ (dynamic_cast<jcCircuit<double>*> (circuit.get()) != nullptr, is64);
            EXPECT_EQ (dynamic_cast<jcCircuit<float>*> (circuit.get()) != nullptr, ! is64);
        }
    }

    // Calling the function again appends the same sixteen rows.
    const int before = circuitRegistry::size();
    // Has to come after the uniqueness check above, since from here on each name stands in the
    // registry a second time.
    registerDynamicsCircuits();
    ASSERT_EQ (circuitRegistry::size(), before + sixteen.size());
    for (int k = 0; k < sixteen.size(); ++k)
        EXPECT_EQ (circuitRegistry::get (before + k).typeName, sixteen[k]);
}

TEST (DynamicsRegistration, HandWrittenTypesWithClassesPinsParametersAndTexts)
{
    fillCircuitRegistry();
    for (const auto& expected : handWrittenRows())
    {
        SCOPED_TRACE (expected.type);
        const int at = registryIndex (expected.type);
        ASSERT_GE (at, 0);
        const auto& entry = circuitRegistry::get (at);
        EXPECT_EQ (entry.searchText, juce::String (expected.type) + " " + expected.keywords);
        EXPECT_EQ (entry.categories, juce::StringArray { "Misc" });
        EXPECT_EQ (entry.description, expected.description);
        EXPECT_EQ (entry.date, expected.date);
        EXPECT_EQ (getCircuitDate (expected.type), expected.date);

        for (bool is64 : { false, true })
        {
            SCOPED_TRACE (is64 ? "double" : "float");
            // Starts empty so that the declared defaults show. A ValueTree is a handle to shared
            // data, so properties the circuit writes through its copy can be read from this one.
            juce::ValueTree tree ("circuit");
            auto circuit = is64 ? createDoubleCircuit (expected.type, 7, tree, nullptr, nullptr)
                                : createFloatCircuit (expected.type, 7, tree, nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            EXPECT_TRUE (expected.rightClass (circuit.get(), is64));
            // Asking for the other precision must fail, which proves that the check tells the two
            // instantiations apart.
            EXPECT_FALSE (expected.rightClass (circuit.get(), ! is64));
            expectPinsAndParameters (*circuit, tree, expected.inputs, expected.outputs, expected.parameters);

            // Stored values survive the declaration.
            juce::ValueTree stored ("circuit");
            // The probe value 0.25 differs from the default of the first parameter in each row, so
            // a default written over it would be noticed. It is also exact in float, which allows
            // the equality test in both precisions.
            stored.setProperty (expected.parameters.front().name, 0.25, nullptr);
            auto again = is64 ? createDoubleCircuit (expected.type, 8, stored, nullptr, nullptr)
                              : createFloatCircuit (expected.type, 8, stored, nullptr, nullptr);
            EXPECT_EQ (static_cast<double> (again->getStoredValue (expected.parameters.front().name)), 0.25);
        }
    }
}
} // namespace
} // namespace dynamicsregistration_tests
