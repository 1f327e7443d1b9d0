/*
 * Keeps a hand-written table of the circuit types expected in the registry and compares the
 * registry with it. Each row becomes one parameterised test that finds the type, checks its
 * neighbour and texts, then builds the circuit in float and double to read its pins. Types that
 * are not registered are skipped instead of failed, while the row counts are checked on the table
 * alone. The registry is shared state and has to be filled before a lookup. The last test needs no
 * registry: it exercises the helpers that find and remove stored parameters.
 */
#include "circuits/digital/gains.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"

#include <gtest/gtest.h>

#include <vector>

namespace registration_tests
{
namespace
{

namespace
{
// One registration row as a module network sees it.
struct row
{
    // Also indexes the three-element array in the count test, so a new table number needs a larger
    // array there.
    int table = 0;    // 0 utility, 1 filter, 2 summation
    // Counted from 0 within each table; 0 means there is no predecessor to check.
    int position = 0; // place in its table
    // Serves as the registry key, the name handed to the create functions and the suffix of the
    // test's name.
    juce::String type;
    // Named pins only, in slot order, which is the form pinNames returns.
    juce::StringArray inputs, outputs;
    juce::String keywords;
    juce::StringArray categories;
    juce::String description, date;
};

// Names count from zero: "In_" with 3 gives In_0, In_1 and In_2. The number becomes a juce::String
// first because adding an int to the raw pointer would move the pointer instead.
juce::StringArray numbered (const char* stem, int count)
{
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
        names.add (stem + juce::String (i));
    return names;
}

// The order of the add calls is part of the expectation: within a table, each row should be
// registered right after the one added before it. Inserting a row renumbers the later ones by
// itself, but the totals in the count test have to be changed by hand.
std::vector<row> allRows()
{
    std::vector<row> rows;
    auto add = [&rows] (int table, juce::String type, juce::StringArray in, juce::StringArray out,
                        juce::String keywords, juce::StringArray categories, juce::String description,
                        juce::String date) {
        // The position is the number of rows already added to the same table, so rows of different
        // tables could be interleaved without disturbing the numbering.
        int position = 0;
        for (const auto& r : rows)
            position += r.table == table ? 1 : 0;
        rows.push_back ({ table, position, type, in, out, keywords, categories, description, date });
    };
    // StringArray equality compares element by element, so the order of the two filter categories
    // counts.
    const juce::StringArray misc { "Misc" }, test { "Test" }, filters { "IIR filters", "Filters" };

    // Utility circuits.
    add (0, "white_noise", { "In" }, { "Out" }, "white noise", misc, "White noise generator", "161013");
    add (0, "splitter", { "In" }, { "OutA", "OutB" }, "splitter", misc, "Splits one stream into two.", "140618");
    add (0, "simplegain", { "In" }, { "Out" }, "gain coeff weight", misc, "A simple gain factor.", "140618");
    add (0, "switchablegain", { "In" }, { "Out" }, "gain coeff weight switch", misc,
         "A gain factor, switchable between set value and unity.", "140618");
    add (0, "simplegainDb", { "In" }, { "Out" }, "gain coeff weight db", misc, "A simple (dB) gain factor.", "140618");
    add (0, "switchablegainDb", { "In" }, { "Out" }, "gain coeff weight db switch", misc,
         "A switchable (dB) gain factor.", "140618");
    add (0, "splittermerger", { "InA", "InB" }, { "Out" }, "splitter merger sum add slide", misc,
         "Merges two streams.", "140618");
    // The type name does not always give the pin count: n = 8 yields switch_4 with pins In_0 to
    // In_7, and its description says 8.
    for (int n : { 2, 3, 8 })
        add (0, "switch_" + juce::String (n == 8 ? 4 : n), numbered ("In_", n), { "Out" }, "switch relay select", misc,
             "A " + juce::String (n) + " input switch. Preferred for analog gear.", "140618");
    // This is a second loop because the smooth types come after all three plain switches and are
    // not interleaved with them.
    for (int n : { 2, 3, 8 })
        add (0, "switch_" + juce::String (n == 8 ? 4 : n) + "_smooth_digital", numbered ("In_", n), { "Out" },
             "switch relay select", misc,
             "A " + juce::String (n) + " input switch. Do not use when connected to analog gear.", "220618");
    add (0, "test_5", { "In0" }, { "Out" }, "test", test, "test.", "140618");
    // A source without a named input, so the expected input list is empty.
    add (0, "sine_generator", {}, { "Out" }, "sine generator", misc, "Sine generator", "140618");
    add (0, "atan_compensator", { "InA" }, { "OutA" }, "math atan driver compensator", misc, "atan compensator", "140618");
    add (0, "log_compensator", { "InA" }, { "OutA" }, "math log driver compensator", misc, "log compensator", "140813");
    add (0, "vpp_compensator", { "InA" }, { "OutA" }, "vpp driver compensator", misc, "vpp compensator", "141219");
    add (0, "pickup_compensator", { "InA" }, { "OutA" }, "pickup sucker compensator", misc, "Pickup compensator",
         "141221");
    add (0, "j_compensator", { "In" }, { "Out" }, "math j driver compensator", misc, "J compensator", "150216");
    add (0, "solidstate_poweramp", { "In" }, { "Out" }, "ss solid state power amp", { "SolidState" },
         "Solid State Poweramp", "150204");
    add (0, "ir_denoiser", { "In" }, { "Out" }, "ir impulse response denoiser noise reduction spectral", misc,
         "Removes the noise floor from an impulse response.", "150618");
    add (0, "simple_level_indicator", { "In" }, { "Out" }, "level meter indicator", test,
         "Passthrough circuit with level indication.", "230215");

    // IIR filter circuits.
    for (const char* order : { "2nd", "1st" })
        for (int n : { 1, 2, 4, 6, 8 })
            add (1, juce::String ("s_filter_") + order + "_" + juce::String (n), { "In" }, { "Out" },
                 "iir filter order", filters,
                 n == 1 ? juce::String ("One ") + order + " order IIR filter."
                        : juce::String (order) + " order IIR filters (" + juce::String (n) + " in series).",
                 "140618");
    // The three kinds are named differently: for two outputs they give crossover_2,
    // crossover_2_2nd and crossover_v2_2_2nd. The v2 mark sits before the output count, so that
    // name cannot be made by appending the kind.
    for (const char* kind : { "", "_2nd", "v2" })
        for (int outputs = 2; outputs <= 8; ++outputs)
        {
            const bool v2 = juce::String (kind) == "v2";
            // The v2 rows are second order as well. They share pins, keywords and description with
            // the _2nd rows and differ in type and date.
            const bool second = v2 || juce::String (kind) == "_2nd";
            const juce::String type = v2 ? "crossover_v2_" + juce::String (outputs) + "_2nd"
                                         : "crossover_" + juce::String (outputs) + kind;
            add (1, type, { "In" }, numbered ("Out", outputs), "iir filter order crossover split", filters,
                 juce::String (second ? "2nd" : "1st") + " order crossover splitter with " + juce::String (outputs)
                     + " outputs.",
                 v2 ? "140903" : "140618");
        }

    // Weighted mixers.
    for (bool db : { false, true })
        for (int n = 2; n <= 8; ++n)
            add (2, juce::String (db ? "summation_db_" : "summation_") + juce::String (n), numbered ("In", n),
                 { "Out" }, "sum add weight merge", misc,
                 "A " + juce::String (n)
                     + (db ? " merging input. Input coefficients are dB units."
                           : " merging input. Input coefficients are multipliers."),
                 "140618");
    return rows;
}

// Scans linearly and returns the first exact match, or -1 when there is none. Callers have to rule
// out the negative value before they use it as an index.
int registryIndex (const juce::String& type)
{
    for (int i = 0; i < circuitRegistry::size(); ++i)
        if (circuitRegistry::get (i).typeName == type)
            return i;
    return -1;
}

// Leaves out slots with an empty name, so the result can be compared directly with a row's list
// whatever the number of slots per side.
juce::StringArray pinNames (II_circuit& circuit, bool outputs)
{
    juce::StringArray names;
    for (int pin = 0; pin < qv::kPinsPerSide; ++pin)
    {
        const auto name = outputs ? circuit.getOutputPinName (pin) : circuit.getInputPinName (pin);
        if (name.isNotEmpty())
            names.add (name);
    }
    return names;
}

class DigitalRegistration : public ::testing::TestWithParam<row>
{
protected:
    // GoogleTest calls this once before the suite's first test, so the rows share one filled
    // registry.
    static void SetUpTestSuite() { fillCircuitRegistry(); }
};
} // namespace

TEST (DigitalRegistrationTables, HoldTheCountsOfTheThreeFamilies)
{
    int counts[3] {};
    for (const auto& r : allRows())
        ++counts[r.table];
    // Utilities: 7 up to splittermerger, 6 switches and 10 more make 23. Filters: 2 orders * 5
    // sizes plus 3 crossover kinds * 7 output counts make 31. Mixers: 2 units * 7 sizes make 14.
    EXPECT_EQ (counts[0], 23);
    EXPECT_EQ (counts[1], 31);
    EXPECT_EQ (counts[2], 14);
}

TEST_P (DigitalRegistration, RowStandsInOrderWithItsTextsAndPins)
{
    const auto& r = GetParam();
    const int index = registryIndex (r.type);
    if (index < 0)
    {
        // The skip leaves the test body here, so an index of -1 does not reach the lookups below.
        GTEST_SKIP() << r.type << " is not registered yet";
    }

    // Each family's rows follow one another in table order: the previous
    // row of the table, when registered, stands right before this one.
    if (r.position > 0)
    {
        // For example, splitter has position 1, so white_noise at position 0 must stand at index -
        // 1. When the predecessor is not registered, there is nothing to compare and the test goes
        // on.
        const auto rows = allRows();
        for (const auto& previous : rows)
            if (previous.table == r.table && previous.position == r.position - 1)
            {
                const int before = registryIndex (previous.type);
                if (before >= 0)
                {
                    EXPECT_EQ (before, index - 1) << previous.type << " should stand right before " << r.type;
                }
            }
    }

    const auto& entry = circuitRegistry::get (index);
    // For simplegain the expected text is "simplegain gain coeff weight": the type itself leads,
    // then the keywords.
    EXPECT_EQ (entry.searchText, r.type + " " + r.keywords);
    EXPECT_EQ (entry.categories, r.categories);
    EXPECT_EQ (entry.description, r.description);
    EXPECT_EQ (entry.date, r.date);

    for (bool is64 : { false, true })
    {
        SCOPED_TRACE (is64 ? "double" : "float");
        auto circuit = is64 ? createDoubleCircuit (r.type, 7, juce::ValueTree ("circuit"), nullptr, nullptr)
                            : createFloatCircuit (r.type, 7, juce::ValueTree ("circuit"), nullptr, nullptr);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE (circuit, nullptr);
        // The cast succeeds only for a double circuit, so a create function that returned the
        // wrong precision would fail for either flag.
        EXPECT_EQ (dynamic_cast<jcCircuit<double>*> (circuit.get()) != nullptr, is64);
        EXPECT_TRUE (circuit->isStandardDigital());
        EXPECT_EQ (circuit->getSuid(), 7);
        EXPECT_EQ (pinNames (*circuit, false), r.inputs);
        EXPECT_EQ (pinNames (*circuit, true), r.outputs);
    }
}

// GoogleTest evaluates allRows before the suite's set-up fills the registry, so the table must not
// depend on registry contents. It also requires test names to be unique and made of letters,
// digits and underscores, which the type strings have to satisfy.
INSTANTIATE_TEST_SUITE_P (AllRows, DigitalRegistration, ::testing::ValuesIn (allRows()),
                          [] (const ::testing::TestParamInfo<row>& info) { return info.param.type.toStdString(); });

TEST (DigitalRegistrationTables, UtilityAndFilterFamiliesFollowEachOther)
{
    // This test belongs to another suite than the fixture and can run alone under a filter, so it
    // fills the registry itself.
    fillCircuitRegistry();
    const int lastUtility = registryIndex ("simple_level_indicator");
    const int firstFilter = registryIndex ("s_filter_2nd_1");
    if (lastUtility < 0 || firstFilter < 0)
    {
        GTEST_SKIP() << "a family is not registered yet";
    }
    // The row tests compare neighbours within one table only; this covers the seam between two
    // tables.
    EXPECT_EQ (firstFilter, lastUtility + 1);
}

// The stored-property helpers the circuits use to inspect and drop stored
// parameters, qualified names included.
TEST (CircuitParameterProperties, FindAndRemoveWithoutAddingNodes)
{
    // A ValueTree is a handle to shared data, so the test can see through tree what the circuit
    // stores and removes.
    juce::ValueTree tree ("circuit");
    simplegain<float> circuit ("simplegain", 1, tree, nullptr, nullptr);
    circuit.addParameter ("m_fGainCoeff", 0.5, true);
    // The part before the colon names a child node. This call accounts for the single child
    // counted below, while the plain name becomes a property of the tree itself.
    circuit.addParameter ("stage:fBias", 2.0, true);

    EXPECT_TRUE (circuit.hasParameterProperty ("m_fGainCoeff"));
    EXPECT_TRUE (circuit.hasParameterProperty ("stage:fBias"));
    EXPECT_FALSE (circuit.hasParameterProperty ("m_fGainDb"));
    // Shares its last part with a stored name, so a lookup that ignored the node would wrongly
    // find it.
    EXPECT_FALSE (circuit.hasParameterProperty ("other:fBias"));
    EXPECT_FALSE (circuit.hasParameterProperty (""));
    // Looking a missing node up leaves the tree as it was.
    EXPECT_EQ (tree.getNumChildren(), 1);

    // A void value counts as absent.
    tree.setProperty ("voidOne", juce::var(), nullptr);
    EXPECT_FALSE (circuit.hasParameterProperty ("voidOne"));

    circuit.removeParameterProperty ("stage:fBias");
    EXPECT_FALSE (circuit.hasParameterProperty ("stage:fBias"));
    EXPECT_TRUE (circuit.getPropertyAtPath ("stage:fBias").isVoid());
    circuit.removeParameterProperty ("missing:fBias"); // no node, nothing happens
    circuit.removeParameterProperty ("m_fGainCoeff");
    EXPECT_FALSE (tree.hasProperty ("m_fGainCoeff"));
    // Removing a qualified parameter drops the property but keeps its child node, and removing a
    // missing one creates none, so the count is still 1.
    EXPECT_EQ (tree.getNumChildren(), 1);
}
} // namespace
} // namespace registration_tests
