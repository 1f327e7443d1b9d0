/*
 * Checks how names, functions and faulty text in netlist expressions turn into numbers, using a
 * fake host. The fixture holds component rows and two result lists, and hands them with the text
 * to evaluateNetlistExpression, while the host supplies stored values, input pins and source
 * impedances. Tests change the host, evaluate, then read the alerts and errors it collected. These
 * messages pile up within a test, so where they are counted the order of evaluations matters.
 */
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/variablescope.h"

#include "tests/circuits/netlist/fakenetlisthost.h"

#include <gtest/gtest.h>

namespace variablescope_tests
{
namespace
{

namespace
{
spicecomponent row(const juce::String& name, double value = 0.0, const juce::String& text = {})
{
    spicecomponent c;
    c.name = name;
    c.value = value;
    c.text = text;
    return c;
}

// GoogleTest builds a new fixture object for each test, so values set on the host in one test do
// not reach the next.
class VariableScope : public ::testing::Test
{
protected:
    fakenetlisthost host;
    // META_OUTZ_RInC is listed although the host has no pin InC, which lets a test show that the
    // row does not count. V1a carries a model name as text and 0 as its value.
    std::vector<spicecomponent> rows { row("R4"), row("C2"), row("RPOT_TREBLE"), row("POSITION_RPOT_TREBLE"),
                                       row("VHT"), row("V1a", 0, "12AX7A_KR"), row("CPOT_MID"),
                                       row("META_OUTZ_RInC"), row("L1", 2.0), row("fMix", 0.5) };
    spicenamedvalues op { { "Vcathode", 1.5 }, { "IR4", 0.001 }, { "VVPP", 300.0 } };
    spicenamedvalues small { { "dVcathode", 0.25 }, { "dIR4", 0.0005 } };

    void SetUp() override
    {
        // Parts are stored as component codes, while VHT and the positions are plain doubles. The
        // range test also stores plain doubles for parts, so both forms have to be readable.
        host.set("R4", componentcode::fromResistance(4700.0).toResistorVar());
        host.set("C2", componentcode::fromCapacitance(1e-7).toCapacitorVar());
        componentcode pot = componentcode::fromResistance(250e3);
        pot.taper = 1;
        host.set("RPOT_TREBLE", pot.toResistorVar());
        host.set("POSITION_RPOT_TREBLE", 0.25);
        host.set("VHT", 250.0);
        host.set("V1a", "12AX7A_KR");
        host.set("CPOT_MID", 0.5);
        host.set("fVPPdefault", 300.0);
        host.set("iStages", 3);
        host.inputPins = { "InA", "InB" };
    }

    // Passing null for both lists is what makes result names such as Vcathode unknown.
    double eval(const juce::String& text, bool withResults = false)
    {
        return qv::evaluateNetlistExpression(host, text, rows, withResults ? &op : nullptr,
                                             withResults ? &small : nullptr);
    }
};

TEST_F(VariableScope, ResolvesNamesInOrder)
{
    EXPECT_DOUBLE_EQ(eval("TWO_PI*1000"), 6283.185307179586);
    EXPECT_DOUBLE_EQ(eval("twopi"), 6.283185307179586);
    EXPECT_DOUBLE_EQ(eval("pi"), 3.141592653589793);

    EXPECT_DOUBLE_EQ(eval("R4"), 4700.0);
    EXPECT_DOUBLE_EQ(eval("r4"), 4700.0); // rows are matched ignoring case, values read by the row's name
    EXPECT_DOUBLE_EQ(eval("C2"), 1e-7);
    EXPECT_DOUBLE_EQ(eval("C2*exp(-CPOT_MID)"), 1e-7 * std::exp(-0.5));
    EXPECT_DOUBLE_EQ(eval("VHT"), 250.0);
    EXPECT_DOUBLE_EQ(eval("V1a"), 0.0); // a model name is no number
    EXPECT_DOUBLE_EQ(eval("RPOT_TREBLE*POSITION_RPOT_TREBLE+1"), 240e3 * 0.25 + 1); // 250k is stored as its nearest E24 value
    EXPECT_DOUBLE_EQ(eval("fVPPdefault"), 300.0); // a declared parameter without a row
    // V1a gave 0 without an alert: a row whose stored value is no number still counts as resolved,
    // unlike an unknown name.
    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_TRUE(host.errors.isEmpty());

    // The deviation stored with the part scales its value: 10 stands for half a percent, so 4700
    // becomes 4723.5.
    componentcode trimmed = componentcode::fromResistance(4700.0);
    trimmed.deviation = 10;
    host.set("R4", trimmed.toResistorVar());
    EXPECT_DOUBLE_EQ(eval("R4"), 4700.0 * 1.005);
}

// What a module's component table or a preset stores reaches the deck only
// within what a part of its kind can be: beyond that the simulator iterates
// for minutes. Values held to the range are reported once per row and value.
TEST_F(VariableScope, ComponentValuesAreHeldToWhatTheirKindCanBe)
{
    componentcode hugeResistor = componentcode::fromResistance(1.0);
    hugeResistor.decade = 255;
    componentcode hugeCapacitor = componentcode::fromCapacitance(1e-12);
    hugeCapacitor.decade = 255;
    struct Case
    {
        const char* row;
        juce::var stored;
        double expected;
        bool reported;
    };
    // Values are clamped to the nearest limit, not replaced by a default: -4700 ohms becomes the
    // lower limit 1e-6, not 4700. Supply voltages may be negative, so VHT has limits on both sides
    // and -450 passes unchanged.
    const Case cases[] = {
        { "R4", 1e-300, 1e-6, true },
        { "R4", 1e300, 1e15, true },
        { "R4", -4700.0, 1e-6, true },
        { "R4", 0.0, 1e-6, true },
        { "R4", hugeResistor.toResistorVar(), 1e15, true },
        { "R4", 0.001, 0.001, false },
        { "R4", 1e12, 1e12, false },
        { "RPOT_TREBLE", 1e308, 1e15, true },
        { "C2", 1e308, 10.0, true },
        { "C2", 1e-300, 1e-18, true },
        { "C2", hugeCapacitor.toCapacitorVar(), 10.0, true },
        { "C2", 2200e-6, 2200e-6, false },
        { "C2", 1e-15, 1e-15, false },
        { "L1", 1e300, 1e5, true },
        { "L1", 1e-300, 1e-12, true },
        { "L1", 10.0, 10.0, false },
        { "VHT", 1e300, 1e5, true },
        { "VHT", -1e300, -1e5, true },
        { "VHT", -450.0, -450.0, false },
        // A pot position and a plain number have no physical range.
        { "CPOT_MID", 1e300, 1e300, false },
        { "fMix", 1e300, 1e300, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.row << " = " << c.stored.toString());
        host.errors.clear();
        host.set(c.row, c.stored);
        EXPECT_DOUBLE_EQ(eval(c.row), c.expected);
        // ASSERT leaves the whole test at the first wrong count, so later cases do not run; the
        // trace names the case that failed.
        ASSERT_EQ(host.errors.size(), c.reported ? 1 : 0);
        if (c.reported)
        {
            EXPECT_TRUE(host.errors[0].startsWith("In circuit test_circuit, the value ")
                        && host.errors[0].contains(" of " + juce::String(c.row) + " lies outside what "))
                << host.errors[0];
        }
    }
    EXPECT_TRUE(host.alerts.isEmpty());

    host.set("C2", 1e308);
    host.errors.clear();
    EXPECT_DOUBLE_EQ(eval("C2"), 10.0);
    EXPECT_EQ(host.errors[0], "In circuit test_circuit, the value 1e+308 of C2 lies outside what a capacitor can be "
                              "(1e-18 to 10 F); 10 is used.");
}

TEST_F(VariableScope, PotPositionsPassTheTaperAndAreClamped)
{
    // The taper belongs to the pot, so the code stored under RPOT_TREBLE decides how
    // POSITION_RPOT_TREBLE is read. The position is still 0.25 from SetUp, and 0.25 squared is
    // 0.0625.
    componentcode pot = componentcode::fromResistance(250e3);
    pot.taper = 0x107; // only the low byte counts: taper 7 squares in the fake
    host.set("RPOT_TREBLE", pot.toResistorVar());
    EXPECT_DOUBLE_EQ(eval("POSITION_RPOT_TREBLE"), 0.0625);

    // Taper 1 passes a position through unchanged, so the next two results show the clamp to 0..1
    // alone.
    pot.taper = 1;
    host.set("RPOT_TREBLE", pot.toResistorVar());
    host.set("POSITION_RPOT_TREBLE", 1.2);
    EXPECT_DOUBLE_EQ(eval("POSITION_RPOT_TREBLE"), 1.0);
    host.set("POSITION_RPOT_TREBLE", -0.2);
    EXPECT_DOUBLE_EQ(eval("POSITION_RPOT_TREBLE"), 0.0);
}

TEST_F(VariableScope, SourceImpedanceComesFromTheUpstreamCircuit)
{
    // The index into sourceOutz follows the order of inputPins: 0 is InA, 1 is InB. The name after
    // META_OUTZ_R selects the pin.
    host.sourceOutz[0] = 1234.5;
    EXPECT_DOUBLE_EQ(eval("META_OUTZ_RInA"), 1234.5);
    EXPECT_DOUBLE_EQ(eval("META_OUTZ_RInB"), 1.0); // not connected
    host.sourceOutz[1] = juce::var("outz");
    EXPECT_DOUBLE_EQ(eval("META_OUTZ_RInB"), 1.0); // not a number
    // No pin InC: 1, even though the table has a row of that name.
    EXPECT_DOUBLE_EQ(eval("META_OUTZ_RInC"), 1.0);
    host.inputPins = { "InA" };
    EXPECT_DOUBLE_EQ(eval("META_OUTZ_RInB"), 1.0);
}

TEST_F(VariableScope, ResultsOnlyWhenTheListsAreGiven)
{
    // 0.0005 / (0.25 - 0.75) is -0.001; fabs drops the sign and the leading minus restores it.
    EXPECT_DOUBLE_EQ(eval("-fabs(dIR4/(dVcathode-0.75))", true), -0.001);
    EXPECT_DOUBLE_EQ(eval("VVPP/IR4", true), 300000.0);
    EXPECT_DOUBLE_EQ(eval("vcathode", true), 1.5);

    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_DOUBLE_EQ(eval("Vcathode"), 0.0);
    ASSERT_EQ(host.alerts.size(), 1);
    EXPECT_EQ(host.alerts[0], "In circuit test_circuit, the variable Vcathode could not be resolved. "
                              "This is probably due to an error is the spice netlist.");

    // The lookup accepts a node name without its V, so cathode finds Vcathode, and it gives 0 for
    // a name that is not listed.
    EXPECT_DOUBLE_EQ(findOperatingPointValue(op, "cathode"), 1.5);
    EXPECT_DOUBLE_EQ(findOperatingPointValue(op, "IR4"), 0.001);
    EXPECT_DOUBLE_EQ(findOperatingPointValue(op, "nowhere"), 0.0);
    EXPECT_DOUBLE_EQ(findOperatingPointValue(small, "dvCATHODE"), 0.25);
    // The second name is used only if the first is not found: VVPP gives its own 300, while grid2
    // falls back to the cathode's 1.5.
    EXPECT_DOUBLE_EQ(findOperatingPointValueOr(op, "VVPP", "cathode"), 300.0);
    EXPECT_DOUBLE_EQ(findOperatingPointValueOr(op, "grid2", "cathode"), 1.5);
}

TEST_F(VariableScope, UnresolvedNamesAreReportedOncePerCircuit)
{
    // An unresolved name counts as 0 and evaluation goes on, so this gives 0*2+1 = 1.
    EXPECT_DOUBLE_EQ(eval("NOSUCH*2+1"), 1.0);
    EXPECT_DOUBLE_EQ(eval("NOSUCH"), 0.0);
    EXPECT_DOUBLE_EQ(eval("iStages"), 0.0); // an integer parameter is not a floating-point value
    // Three evaluations leave two alerts, because the second use of NOSUCH adds none.
    ASSERT_EQ(host.alerts.size(), 2);
    EXPECT_TRUE(host.alerts[0].contains("the variable NOSUCH could not"));
    EXPECT_TRUE(host.alerts[1].contains("the variable iStages could not"));
}

TEST_F(VariableScope, FunctionsOfTheNetlists)
{
    // Function names ignore case, and min and max take more than two arguments. log is the natural
    // logarithm; at zero and below it gives -1e9, which keeps infinity and NaN out of the result.
    const std::pair<const char*, double> cases[] = {
        { "sqrt(16)", 4.0 },       { "SQRT(16)", 4.0 },        { "fabs(-2)", 2.0 },
        { "ABS(-2)", 2.0 },        { "exp(0)", 1.0 },          { "log(exp(2))", 2.0 },
        { "log(0)", -1e9 },        { "LOG(-1)", -1e9 },        { "min(3,1,2)", 1.0 },
        { "Max(3,1,2)", 3.0 },     { "sin(0)", 0.0 },          { "cos(0)", 1.0 },
        { "tan(0)", 0.0 },         { "-(2+3)*4/8", -2.5 },
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(eval(text), value) << text;
    EXPECT_TRUE(host.errors.isEmpty());
}

TEST_F(VariableScope, ErrorsAreReportedAndGiveZero)
{
    qv::expressionstatus status;
    EXPECT_DOUBLE_EQ(qv::evaluateNetlistExpression(host, "2*(3", rows, nullptr, nullptr, &status), 0.0);
    EXPECT_EQ(status, qv::expressionstatus::parseError);
    ASSERT_EQ(host.errors.size(), 1);
    EXPECT_TRUE(host.errors[0].startsWith("Spice netlist parse error: "));

    // This text parses, and fails only when the function is looked up, hence the other status and
    // message.
    EXPECT_DOUBLE_EQ(qv::evaluateNetlistExpression(host, "URAMP(2)", rows, nullptr, nullptr, &status), 0.0);
    EXPECT_EQ(status, qv::expressionstatus::evaluationError);
    ASSERT_EQ(host.errors.size(), 2);
    EXPECT_EQ(host.errors[1], "Spice netlist evaluation error: Unknown function: \"URAMP\"");

    // Leftover input after a complete expression is an error; the result is 0, not the 2 already
    // read.
    EXPECT_DOUBLE_EQ(qv::evaluateNetlistExpression(host, "2 3", rows, nullptr, nullptr, &status), 0.0);
    EXPECT_EQ(status, qv::expressionstatus::parseError);
    EXPECT_DOUBLE_EQ(qv::evaluateNetlistExpression(host, "1+", rows, nullptr, nullptr, &status), 0.0);
    EXPECT_EQ(status, qv::expressionstatus::parseError);
}
} // namespace
} // namespace
} // namespace variablescope_tests
