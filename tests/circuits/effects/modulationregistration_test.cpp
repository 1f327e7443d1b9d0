/*
 * Checks that five effect circuit types sit next to each other in the registry with the expected
 * texts, and that creating each one by name gives the right sample type, pins and default
 * parameters. Both tests loop over the one table from modulationRows(). The first compares it with
 * the registry and with circuits built in float and in double; the second puts a value into the
 * state tree before creation and expects to read it back. Each test fills the registry first,
 * because look-up and creation go by registered name.
 */
#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"

#include "tests/circuits/effects/registryrows.h"

#include <gtest/gtest.h>

#include <vector>

namespace modulationregistration_tests
{
namespace
{

namespace
{
using namespace effectrows;

// One expected registration. The parameter list must not be empty, since the second test takes its
// front element.
struct row
{
    const char* type;
    juce::StringArray inputs, outputs;
    std::vector<parameter> parameters;
    // Holds the search text without its leading type name, which the test adds: the first row must
    // match "chorus_circuit chorus".
    const char* keywords;
    const char* description;
    const char* date;
};

// The modulation family as module archives address it, in registration order.
std::vector<row> modulationRows()
{
    // A row's position is its expected offset from the first type's registry index, so reordering
    // rows changes what the test demands.
    return {
        { "chorus_circuit",
          { "In", "InModulation" },
          { "Out" },
          { { "fChorusRate", 0.5 }, { "fChorusDepth", 0.5 }, { "fDelayDepth", 0.5 },
            { "fChorusAllowance", 0.01 }, { "fDelayLineMS", 1000.0 }, { "fChorusRateHz", 3.5 },
            { "fSlewRateLimit", 0.5 }, { "iTapTempo", 0 }, { "fStereoDiffRadians", 0.0 },
            { "iModulationMode", 0 }, { "iSync", 0 }, { "iSyncIndex", 5 } },
          "chorus", "A chorus delay line.", "150521" },
        { "wah_circuit",
          { "In" },
          { "Out" },
          { { "iToeOnOff", 1 }, { "POT_POSITION", 0.0 }, { "POT_CURVE", 0.5 } },
          "wah transformer", "A standard wah circuit.", "140618" },
        { "true_bypass",
          { "InDry", "InEffect" },
          { "Out" },
          { { "iMode", 1 }, { "fWetGain", 1.0 }, { "iTrueBypassToggle", 0 } },
          "true bypass switch", "Smooth dry/effect switch.", "140618" },
        { "delay_circuit",
          { "In" },
          { "Out" },
          { { "fDelayLineAllocateMS", 100.0 }, { "fDelayLineCurrentMS", 0.0 }, { "iPhaseInvert", 0 },
            { "iSync", 0 }, { "iSyncIndex", 0 } },
          "delay", "A delay line.", "140904" },
        { "super_pan",
          { "In" },
          { "Out" },
          { { "fPanVolume", 0.0 }, { "fPanHaas", 0.0 }, { "fPanFilter", 0.0 }, { "iPhaseInvert", 0 } },
          "pan haas delay filter", "Tripple panning.", "150512" },
    };
}

} // namespace

TEST (ModulationRegistration, FiveTypesInOrderWithTextsPinsAndParameters)
{
    fillCircuitRegistry();
    const auto rows = modulationRows();
    const int first = registryIndex (rows.front().type);
    // A negative index means the first type was not found, and every later position is counted
    // from it.
    ASSERT_GE (first, 0);

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto& expected = rows[r];
        SCOPED_TRACE (expected.type);
        // With delay_circuit as row 3, this demands index first + 3. It is fatal because the entry
        // is then fetched by that same position.
        ASSERT_EQ (registryIndex (expected.type), first + static_cast<int> (r));
        const auto& entry = circuitRegistry::get (first + static_cast<int> (r));
        EXPECT_EQ (entry.searchText, juce::String (expected.type) + " " + expected.keywords);
        EXPECT_EQ (entry.categories, juce::StringArray { "Misc" });
        EXPECT_EQ (entry.description, expected.description);
        EXPECT_EQ (entry.date, expected.date);
        EXPECT_EQ (getCircuitDate (expected.type), expected.date);

        for (bool is64 : { false, true })
        {
            SCOPED_TRACE (is64 ? "double" : "float");
            // A fresh tree for each precision keeps values declared by the float circuit from
            // standing in for those the double one should declare.
            juce::ValueTree tree ("circuit");
            auto circuit = is64 ? createDoubleCircuit (expected.type, 7, tree, nullptr, nullptr)
                                : createFloatCircuit (expected.type, 7, tree, nullptr, nullptr);
            ASSERT_NE (circuit, nullptr);
            // Testing both casts also catches a circuit that is neither type, which a single cast
            // would miss in one of the two passes.
            EXPECT_EQ (dynamic_cast<jcCircuit<double>*> (circuit.get()) != nullptr, is64);
            EXPECT_EQ (dynamic_cast<jcCircuit<float>*> (circuit.get()) != nullptr, ! is64);
            expectPinsAndParameters (*circuit, tree, expected.inputs, expected.outputs, expected.parameters);
        }
    }
}

// Declaring never overwrites what a module's state already holds.
TEST (ModulationRegistration, StoredValuesSurviveTheDeclaration)
{
    fillCircuitRegistry();
    for (const auto& r : modulationRows())
    {
        SCOPED_TRACE (r.type);
        juce::ValueTree tree ("circuit");
        const auto& first = r.parameters.front();
        // Set before creation, so the declaration meets an existing value. 0.25 differs from every
        // row's first default (0.5, 1, 1, 100 and 0), so an overwrite would show.
        tree.setProperty (first.name, 0.25, nullptr);
        auto circuit = createDoubleCircuit (r.type, 3, tree, nullptr, nullptr);
        ASSERT_NE (circuit, nullptr);
        // Where the default is a whole number, as for iToeOnOff and iMode, the fraction must also
        // come back unrounded.
        EXPECT_EQ (static_cast<double> (circuit->getStoredValue (first.name)), 0.25);
    }
}
} // namespace
} // namespace modulationregistration_tests
