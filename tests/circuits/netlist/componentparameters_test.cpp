/*
 * Checks which parameter each kind of component row declares and in what form it is stored. Rows
 * go into modelA.definition, declareParameters() turns them into stored values, and
 * getStoredValue() reads them back. The circuit's analysis and model hooks are emptied, so
 * declaring can be tested without a simulator. The second test sets only the kind, plus one row,
 * and looks at the fixed parameters that come with it.
 */
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicecircuit.h"

#include <gtest/gtest.h>

namespace componentparameters_tests
{
namespace
{

namespace
{
// A netlist circuit whose definition the test writes row by row.
class rowcircuit : public spicecircuit<float>
{
public:
    // The tree passed in holds the stored values, so whatever a test puts there beforehand counts
    // as restored.
    rowcircuit(juce::ValueTree properties) : spicecircuit<float>("rows", 1, properties, nullptr, nullptr) {}
    void analyseDc() override {}
    void updateModel() override {}
    qv::SampleEntry getKernel(bool) override { return {}; }

    // Text comes before taper in this argument list, so a pot's taper needs an explicit empty
    // text.
    void addRow(const char* name, double value, const char* text = "", double taper = 0)
    {
        spicecomponent c;
        c.name = name;
        c.value = value;
        c.text = text;
        c.taper = taper;
        modelA.definition.components.push_back(c);
    }
};

TEST(ComponentParameters, RowsAreDeclaredByTheirNames)
{
    juce::ValueTree properties("circuit");
    properties.setProperty("R2", 5.0, nullptr); // restored earlier: kept
    rowcircuit c(properties);
    // 2.5 lies between the E24 entries 2.4 and 2.7 and is nearer 2.4, so the 250k pot is declared
    // as 240k with taper 1.
    c.addRow("RPOT_VOLUME", 250000, "", 1);
    c.addRow("R1", 1820);
    c.addRow("R2", 1000);
    c.addRow("RGRIDSHORT", 1e9);
    c.addRow("C4", 1.33e-7);
    c.addRow("CPOT_TREBLE", 0.25);
    c.addRow("POSITION_RPOT_VOLUME", 0.5);
    c.addRow("VPP", 335);
    c.addRow("U1", 0, "12AX7A_KR");
    c.addRow("<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}");
    c.addRow("R_POS_X", 10);
    c.declareParameters();

    const auto pot = componentcode::fromVar(c.getStoredValue("RPOT_VOLUME"));
    EXPECT_NEAR(pot.getResistance(), 240000.0, 1e-6);
    EXPECT_EQ(pot.taper, 1);
    EXPECT_NEAR(componentcode::fromVar(c.getStoredValue("R1")).getResistance(), 1800.0, 1e-9);
    // The restored 5.0 stays a plain double; it is neither replaced by the row's 1000 nor
    // converted to a code.
    EXPECT_EQ((double) c.getStoredValue("R2"), 5.0);
    EXPECT_NEAR(componentcode::fromVar(c.getStoredValue("RGRIDSHORT")).getResistance(), 1e9, 1e-3);
    EXPECT_TRUE(c.getStoredValue("C4").isInt());
    // A capacitor code is a 32-bit integer, so it goes through fromBits(); fromVar() would not
    // accept it. 1.33e-7 F is 1.33 times 10^5 pF, nearest entry 1.3.
    EXPECT_NEAR(componentcode::fromBits((int) c.getStoredValue("C4")).getCapacitance(), 1.3e-7, 1e-16);
    EXPECT_TRUE(c.getStoredValue("CPOT_TREBLE").isDouble());
    EXPECT_EQ((double) c.getStoredValue("CPOT_TREBLE"), 0.25);
    EXPECT_EQ((double) c.getStoredValue("POSITION_RPOT_VOLUME"), 0.5);
    EXPECT_EQ((double) c.getStoredValue("VPP"), 335.0);
    EXPECT_EQ(c.getStoredValue("U1").toString(), "12AX7A_KR");
    // Bracketed rows and R_POS_ rows stay in the definition but are not declared.
    EXPECT_TRUE(c.getStoredValue("<gm.u1>").isVoid());
    EXPECT_TRUE(c.getStoredValue("R_POS_X").isVoid());

    // No kind of its own: no fixed parameters, and no source impedance followed.
    EXPECT_TRUE(c.getStoredValue("fFeedbackGain").isVoid());
    EXPECT_FALSE(c.bUsesSourceImpedance);
}

TEST(ComponentParameters, KindsDeclareTheirFixedParameters)
{
    rowcircuit power(juce::ValueTree("circuit"));
    power.modelA.definition.kind = 8;
    power.addRow("META_OUTZ_RInA", 1000);
    power.declareParameters();
    EXPECT_EQ((double) power.getStoredValue("fTransformerSaturation"), 1.0);
    EXPECT_EQ((int) power.getStoredValue("iImpedanceAlgorithm"), 2);
    EXPECT_TRUE(power.bUsesSourceImpedance);

    rowcircuit sweep(juce::ValueTree("circuit"));
    sweep.modelA.definition.kind = 11;
    sweep.declareParameters();
    // The default of kind 11 appears because the tree was empty; a value already stored would have
    // been kept.
    EXPECT_EQ((double) sweep.getStoredValue("fFeedback"), -0.33);
    EXPECT_EQ((int) sweep.getStoredValue("iAllPassStages"), 4);
}
} // namespace
} // namespace
} // namespace componentparameters_tests
