/*
 * Checks how a netlist circuit turns its kind number and component rows into stored parameters,
 * and what a parameter write changes while no analysis runs. A small subclass appends rows to
 * modelA.definition; kind and rows must be in place before declareParameters(), which reads them.
 * The tests then read values back through getParameterValue() or look at members such as
 * speakerFilters and heldPeak. The last test works without declaring: it hands netlist lines and a
 * finished deck to a static lookup.
 */
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/spicecircuit.h"

#include <gtest/gtest.h>

namespace circuitparameters_tests
{
namespace
{

// The parameter surface of a netlist circuit: what it declares per kind and
// per component row, and what a write does when nothing needs simulating.
namespace
{
class paramstage : public spicecircuit<float>
{
public:
    explicit paramstage(juce::ValueTree tree = juce::ValueTree("circuit"))
        : spicecircuit<float>("paramstage", 1, tree, nullptr, nullptr)
    {
        sampleRate = 48000.0;
    }

    // Appends the row exactly as given; rounding to a component code shows only after
    // declareParameters().
    void addRow(const char* name, double value, double taper = 0.0, const char* text = "")
    {
        spicecomponent c;
        c.name = name;
        c.value = value;
        c.taper = taper;
        c.text = text;
        modelA.definition.components.push_back(c);
    }
};

TEST(CircuitParameters, DeclarationKeepsStoredValuesAndCodesComponents)
{
    juce::ValueTree tree("circuit");
    // Stored before declaring, so 0.5 survives instead of the kind's default. The other two names
    // checked below are absent from the tree and get their defaults.
    tree.setProperty("fFeedback", 0.5, nullptr);
    paramstage sweepStage(tree);
    sweepStage.modelA.definition.kind = 11;
    sweepStage.declareParameters();
    EXPECT_EQ((double) sweepStage.getParameterValue("fFeedback"), 0.5);
    EXPECT_EQ((double) sweepStage.getParameterValue("fSweepFromHz"), 80.0);
    EXPECT_EQ((int) sweepStage.getParameterValue("iAllPassStages"), 4);

    paramstage power;
    power.modelA.definition.kind = 8;
    power.addRow("RPOT_TREBLE", 1000, 7);
    power.addRow("r3", 4700, 2);
    power.addRow("CPOT_TREBLE", 1e-9);
    power.addRow("C3", 22e-9);
    power.addRow("POSITION_RPOT_TREBLE", 0.25);
    // This row and R_POS_1 below must leave no parameter behind; the checks look for this one both
    // with and without its angle brackets.
    power.addRow("<gm.v1a>", 0, 0, "{1}");
    power.addRow("R_POS_1", 5);
    power.addRow("V1a", 0, 0, "12AX7A_KR");
    power.addRow("META_OUTZ_RInA", 1);
    power.declareParameters();

    EXPECT_EQ((int) power.getParameterValue("iImpedanceAlgorithm"), 2);
    EXPECT_EQ((double) power.getParameterValue("fTransformerSaturation"), 1.0);

    const juce::var pot = power.getParameterValue("RPOT_TREBLE");
    // Resistor codes are stored as 64-bit integers and capacitor codes as 32-bit ones; fromVar()
    // tells a resistor code by that width, so the type matters as much as the number.
    ASSERT_TRUE(pot.isInt64());
    const componentcode potCode = componentcode::fromVar(pot);
    EXPECT_EQ(potCode.taper, 7);
    EXPECT_EQ(potCode.toBits() >> 40, 0); // the three highest bytes are zero
    const componentcode fixed = componentcode::fromVar(power.getParameterValue("r3"));
    EXPECT_EQ(fixed.taper, 2);
    EXPECT_TRUE(power.getParameterValue("CPOT_TREBLE").isDouble());
    const juce::var cap = power.getParameterValue("C3");
    ASSERT_TRUE(cap.isInt());
    EXPECT_EQ((int) cap, componentcode::fromCapacitance(22e-9).toCapacitorBits());
    EXPECT_TRUE(power.getParameterValue("POSITION_RPOT_TREBLE").isDouble());
    EXPECT_TRUE(power.getParameterValue("gm.v1a").isVoid());
    EXPECT_TRUE(power.getParameterValue("<gm.v1a>").isVoid());
    EXPECT_TRUE(power.getParameterValue("R_POS_1").isVoid());
    EXPECT_EQ(power.getParameterValue("V1a").toString(), "12AX7A_KR");
    EXPECT_TRUE(power.bUsesSourceImpedance);
}

TEST(CircuitParameters, WritesThatNeedNoSimulator)
{
    paramstage power;
    power.modelA.definition.kind = 8;
    power.declareParameters();
    power.storeAndApplyParameter("fFeedbackGain", 0.7, false, true);
    EXPECT_FLOAT_EQ(power.feedbackGain, 0.7f);

    // Speaker specs: three of them set the four-filter flag, the fourth stays "none".
    power.storeAndApplyParameter("fSpeakerInteraction", 2.0, false, true);
    // With the scale at 2.0 the first filter's 3 dB becomes 6 dB. One write fills both rows of
    // speakerFilters.
    power.storeAndApplyParameter("SpeakerImpedanceGen2", "t=lp f=5000 q=0.7 db=3,t=pk f=100 db=2,t=hs f=3000 db=1",
                                 false, true);
    EXPECT_TRUE(power.fourSpeakerFilters);
    EXPECT_EQ(power.speakerFilters[0][0].type, "lp");
    EXPECT_DOUBLE_EQ(power.speakerFilters[1][0].gainDB, 6.0);
    EXPECT_EQ(power.speakerFilters[0][3].type, "none");
    // A new scale re-applies the specs last received.
    power.storeAndApplyParameter("fSpeakerInteraction", 0.5, false, true);
    // 3 dB times 0.5 is 1.5. Scaling the already scaled 6 dB would give 3.0, so the specs must be
    // kept unscaled.
    EXPECT_DOUBLE_EQ(power.speakerFilters[0][0].gainDB, 1.5);
    EXPECT_EQ(power.speakerFilters[0][2].type, "hs");

    // "outz" to a circuit that reads no upstream impedance does nothing.
    EXPECT_FALSE(power.setParameter("<meta>", "outz"));
    EXPECT_EQ(power.analysisRuns, 0);

    // The held peak follows the model peak and never passes 100.
    power.modelPeak = 1000.0;
    for (int i = 0; i < 200; ++i)
        power.decayModelPeak();
    EXPECT_EQ(power.heldPeak, 100.0);
}

TEST(CircuitParameters, DeckReferencesFindPotInstances)
{
    spicedefinition d;
    d.netlistLines[0] = { "R1.XU1 N004 OutA {RPOT_TREBLE*POSITION_RPOT_TREBLE+1}",
                          "R2.XU1 N002 OutA {RPOT_TREBLE*(1-POSITION_RPOT_TREBLE)+1}", "R3 a b {R3}" };
    const juce::StringArray deck { "* title", "R1.XU1 N004 OutA 110001", "r3 a b 1000", "XV1 a b c 12AX7" };
    // RPOT_TREBLE stands in the netlist line of R1.XU1, and the deck has an element of that name.
    // One such match is enough: R2.XU1 is missing from the deck.
    EXPECT_TRUE(spicecircuit<float>::deckReferencesParameter("RPOT_TREBLE", deck, d));
    // The deck spells it r3, so element names match without regard to case.
    EXPECT_TRUE(spicecircuit<float>::deckReferencesParameter("R3", deck, d));
    EXPECT_FALSE(spicecircuit<float>::deckReferencesParameter("RPOT_BASS", deck, d));
    EXPECT_FALSE(spicecircuit<float>::deckReferencesParameter("R3", {}, d));
    // No netlist line mentions XV1; here the parameter is itself the name of a deck element.
    EXPECT_TRUE(spicecircuit<float>::deckReferencesParameter("XV1", deck, d));

    paramstage stage;
    stage.addRow("<idleCurrent>", 0, 0, "{0.00123}");
    stage.addRow("<idleHT>", 0, 0, "{245.04}");
    // 0.00123 A is 1.23 mA and prints with one decimal as 1.2mA; 245.04 becomes 245.0V the same
    // way.
    EXPECT_EQ(stage.getStoredValue("textStats").toString(),
              "Idle current: 1.2mA per tube through the plate.\nHT voltage: 245.0V");
}
} // namespace
} // namespace
} // namespace circuitparameters_tests
