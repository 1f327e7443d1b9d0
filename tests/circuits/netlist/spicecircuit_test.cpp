#include "circuits/framework/showalert.h"
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/variablescope.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <gtest/gtest.h>

namespace spicecircuit_tests
{
namespace
{

namespace
{
// A netlist stage as a family would define it: the british tone stack, its
// rows stored the way the circuit declares them, and an output-impedance
// analysis that answers a fixed value and counts its runs.
template <typename T>
class britishstack : public spicecircuit<T>
{
public:
    using spicecircuit<T>::spicecircuit;

    // These overrides do nothing, so operating-point values such as VInA exist only where a test
    // writes them into opValues itself.
    void analyseDc() override {}
    void updateModel() override {}
    qv::SampleEntry getKernel(bool) override { return {}; }

    void loadNetlist() override
    {
        auto& d = this->modelA.definition;
        const auto* texts = qv::netlistlibrary::get().find("tonestack_passive_british");
        // Slot 0 holds the full netlist; its 13 lines become netlistLines[0], which the AC deck
        // checks rely on.
        d.netlistText[0] = texts->full;
        d.netlistText[1] = texts->dc;
        d.netlistText[2] = texts->capacitorFree;
        // Each row is name, value, taper. The taper matters for the RPOT_ rows, and each of those
        // is paired with a POSITION_ row giving the knob setting from 0 to 1.
        const std::tuple<const char*, double, double> rows[] = {
            { "C1", 4.7e-10, 0 }, { "C2", 2.2e-08, 0 }, { "C3", 2.2e-08, 0 }, { "R1", 33000, 0 },
            { "R2", 517000, 0 }, { "META_OUTZ_RInA", 1300, 0 }, { "POSITION_RPOT_TREBLE", 0.5, 0 },
            { "RPOT_TREBLE", 220000, 1 }, { "RPOT_BASS", 1000000, 9 }, { "POSITION_RPOT_BASS", 0.5, 0 },
            { "RPOT_MID", 25000, 1 }, { "POSITION_RPOT_MID", 0.5, 0 },
        };
        for (const auto& [name, value, taper] : rows)
        {
            spicecomponent c;
            c.name = name;
            c.value = value;
            c.taper = taper;
            d.components.push_back(c);
        }
        // A derived row: it carries an expression in text instead of a value, and its
        // angle-bracket name keeps it from becoming a parameter.
        spicecomponent inz;
        inz.name = "<InAInZ>";
        inz.text = "{VInA/IR3}";
        d.components.push_back(inz);
        d.kind = 1;
        d.bInputA = d.bOutputA = 1;
        d.outputPins = { "OutA" };
        d.inputPins = { "InA" };
        // Must come last, since it works from the finished modelA definition: the texts are split
        // into lines and modelB receives its copy. Rows or pins added later would not reach
        // modelB.
        this->finishDefinition();
    }

    void declareParameters() override
    {
        // Names starting with R or C are stored as component codes, all others as plain numbers.
        // POSITION_ and META_ rows therefore stay numeric, while RPOT_ rows take the resistor path
        // and keep their taper inside the code.
        for (const auto& c : this->modelA.definition.components)
        {
            if (c.name.startsWith("<"))
                continue;
            juce::var v = c.value;
            if (c.name.startsWith("R"))
            {
                // The code keeps fewer digits than the row: R2 is listed as 517000 but appears in
                // the deck as 510000.
                componentcode code = componentcode::fromResistance(c.value);
                code.taper = (int) c.taper;
                v = code.toResistorVar();
            }
            else if (c.name.startsWith("C"))
                v = componentcode::fromCapacitance(c.value).toCapacitorVar();
            this->addParameter(c.name, v, false);
        }
    }

    // Keeps the lines it was given so tests can inspect the deck built for the analysis. z is
    // written even when the result is false, so a caller has to go by the return value.
    bool analyseOutputImpedance(const juce::StringArray& lines, const spicenamepairs&, double& z) override
    {
        ++analyses;
        lastLines = lines;
        z = impedanceToAnswer;
        return driverAvailable;
    }

    int analyses = 0;
    bool driverAvailable = true;
    double impedanceToAnswer = 47000.0;
    juce::StringArray lastLines;
};

class SpiceCircuit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installed before the netlist loads, so alerts raised during loading are caught too. The
        // lambda captures this, which is why TearDown has to put the old sink back before the
        // fixture is destroyed.
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
        circuit.loadNetlist();
        circuit.declareParameters();
        circuit.sampleRate = 48000.0;
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    // Declared ahead of circuit, which holds a pointer to it: members are destroyed in reverse
    // order, so the module outlives the circuit.
    qv::NetrunModule module { "tone" };
    britishstack<float> circuit { "tonestack_passive_british", 3, juce::ValueTree("circuit"), nullptr, &module };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

TEST_F(SpiceCircuit, FinishedDefinitionNamesPinsAndCopiesModelB)
{
    EXPECT_TRUE(circuit.isSpiceCircuit());
    EXPECT_TRUE(circuit.hasComponentTable());
    EXPECT_EQ(circuit.findInputPin("InA"), 0);
    EXPECT_EQ(circuit.findOutputPin("OutA"), 0);
    EXPECT_EQ(circuit.getInputPinName(1), "");
    EXPECT_EQ(circuit.modelA.definition.netlistLines[0].size(), 13);
    EXPECT_EQ(circuit.modelB.definition.netlistLines[0], circuit.modelA.definition.netlistLines[0]);
    EXPECT_EQ(circuit.modelB.definition.components.size(), circuit.modelA.definition.components.size());
    // The table holds 13 entries, but the derived <InAInZ> row is not counted.
    EXPECT_EQ(circuit.getComponentCount(), 12);
    for (double z : circuit.outzCache)
        EXPECT_EQ(z, -1.0);
}

TEST_F(SpiceCircuit, SimulateReadsTheCircuitsParameters)
{
    // The real taper tables: 1 is linear, 9 ("Audio HV = 5%") gives 0.05 at the middle.
    EXPECT_TRUE(circuit.simulate(circuit.modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0f));
    const juce::String deck = circuit.modelA.acDeck[0].text;
    // Treble at the middle of a linear 220000 pot: 220000 * 0.5 + 1 = 110001 for both halves.
    EXPECT_TRUE(deck.contains("\nR1.XU1 N004 OutA 110001\nR2.XU1 N002 OutA 110001\n"));
    // Bass uses taper 9, so its middle position gives 1000000 * 0.05 + 1 = 50001.
    EXPECT_TRUE(deck.contains("\nR1.XU2 N004 P002 50001\n"));
    EXPECT_TRUE(deck.contains("\nR3 N001 InA 1\n")); // nothing drives InA: 1 ohm
    EXPECT_TRUE(deck.contains("\nR2 OutA 0 510000\n"));

    // The write re-analyses the stack itself; the deck differs from the one above.
    const auto before = circuit.modelA.lastDeckHash;
    // The hash was saved before this write because the write itself simulates and moves
    // lastDeckHash on.
    circuit.storeAndApplyParameter("POSITION_RPOT_TREBLE", 0.25, false, true);
    EXPECT_TRUE(circuit.simulate(circuit.modelA, qv::deckAC | qv::deckPoleZero, before, 1.0f));
    // 220000 * 0.25 + 1 = 55001.
    EXPECT_TRUE(circuit.modelA.acDeck[0].text.contains("\nR1.XU1 N004 OutA 55001\n"));

    // The modelB deck slot is its own.
    circuit.simulate(circuit.modelB, qv::deckDCSweep, 0, 1.0f);
    EXPECT_TRUE(circuit.modelB.dcDeck.text.endsWith(".dc VDCINPUT 0 1 0.1"));
    EXPECT_TRUE(circuit.modelA.dcDeck.text.isEmpty());
}

TEST_F(SpiceCircuit, UpstreamImpedanceReachesTheDeck)
{
    britishstack<double> upstream { "tonestack_passive_british", 1, juce::ValueTree("circuit"), nullptr, &module };
    upstream.loadNetlist();
    upstream.declareParameters();
    upstream.impedanceToAnswer = 38000.0;

    // The two stages are joined by the shared label n1; with a source known, R3 takes the upstream
    // impedance in place of the 1 ohm default.
    circuit.setPinLabel("InA", "n1");
    circuit.connectInput(upstream.getOutputPin(0), "n1");
    circuit.simulate(circuit.modelA, qv::deckAC, 0, 1.0f);
    EXPECT_TRUE(circuit.modelA.acDeck[0].text.contains("\nR3 N001 InA 38000\n"));
    EXPECT_EQ(upstream.analyses, 1);
    EXPECT_TRUE(upstream.lastLines.contains("Rout_OUTZ 0 OutA 100meg"));
    // Three linear points from 250 to 750 Hz, which puts the middle one at 500 Hz.
    EXPECT_TRUE(upstream.lastLines.contains(".ac lin 3 250 750"));

    // Asked again, the upstream answers from its cache.
    circuit.simulate(circuit.modelA, qv::deckAC, 0, 1.0f);
    EXPECT_EQ(upstream.analyses, 1);
}

TEST_F(SpiceCircuit, OutputImpedanceIsCachedPerPin)
{
    // An output pin has no input impedance to report; the key for the output impedance matches in
    // either case.
    EXPECT_TRUE(circuit.getOutputMeta(0, "inz").isVoid());
    EXPECT_EQ((double) circuit.getOutputMeta(0, "OUTZ"), 47000.0);
    EXPECT_EQ(circuit.analyses, 1);
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 47000.0);
    EXPECT_EQ(circuit.analyses, 1);

    // Pin 1 is analysed on side B.
    circuit.impedanceToAnswer = 12000.0;
    EXPECT_EQ((double) circuit.getOutputMeta(1, "outz"), 12000.0);
    EXPECT_TRUE(circuit.lastLines.contains("Rout_OUTZ 0 OutB 100meg"));
    EXPECT_EQ(circuit.analyses, 2);

    // A forgotten cache rebuilds the deck; an unchanged deck reuses the last value.
    circuit.outzCache[0] = -1.0;
    // impedanceToAnswer is still 12000 here, so getting 47000 shows that the stored value was used
    // and no analysis ran.
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 47000.0);
    EXPECT_EQ(circuit.analyses, 2);

    circuit.outzCache[0] = -1.0;
    // Changing a knob alters the deck, so the stored value no longer applies and the third
    // analysis runs.
    circuit.storeAndApplyParameter("POSITION_RPOT_MID", 0.1, false, true);
    circuit.impedanceToAnswer = 30000.0;
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 30000.0);
    EXPECT_EQ(circuit.analyses, 3);

    // No analysis to be had: no answer, nothing cached.
    circuit.outzCache[0] = -1.0;
    // This write is needed: with an unchanged deck the stored 30000 would be returned without
    // asking the driver.
    circuit.storeAndApplyParameter("POSITION_RPOT_MID", 0.2, false, true);
    circuit.driverAvailable = false;
    EXPECT_TRUE(circuit.getOutputMeta(0, "outz").isVoid());
    EXPECT_EQ(circuit.outzCache[0], -1.0);

    // A power stage answers 8 ohms and builds nothing.
    circuit.modelA.definition.kind = 8;
    const int before = circuit.analyses;
    // Pin 5 is not among the declared outputs; for this kind the answer does not depend on the
    // pin.
    EXPECT_EQ((double) circuit.getOutputMeta(5, "outz"), 8.0);
    EXPECT_EQ(circuit.analyses, before);
}

// A component edited on the tweak page changes no knob: the module prepares
// again, and from its first phase the next stage is answered the impedance
// of the edited deck, not the one kept from before.
TEST_F(SpiceCircuit, APrepareAnswersTheOutputImpedanceOfTheEditedComponents)
{
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 47000.0);
    circuit.storeAndApplyParameter("R1", componentcode::fromResistance(3300.0).toResistorVar(), false, true);
    circuit.impedanceToAnswer = 3300.0;
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 47000.0) << "kept until the module prepares";
    // Stands for the module preparing: the kept pin value is given up, and the next question
    // compares decks again. R1 has changed, so analysis number two runs.
    circuit.analyseSupply();
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 3300.0);
    EXPECT_EQ(circuit.analyses, 2);

    // Another prepare with nothing changed simulates nothing more.
    circuit.analyseSupply();
    EXPECT_EQ((double) circuit.getOutputMeta(0, "outz"), 3300.0);
    EXPECT_EQ(circuit.analyses, 2);
}

TEST_F(SpiceCircuit, InputImpedanceFromTheDerivedRow)
{
    // Feeds the derived row by hand: {VInA/IR3} is 2.0 / 0.0001 = 20000. The row is found from the
    // pin name followed by the key.
    circuit.modelA.opValues = { { "VInA", 2.0 }, { "IR3", 0.0001 } };
    EXPECT_DOUBLE_EQ((double) circuit.getInputMeta(0, "InZ"), 20000.0);
    // No such row: no answer, so a supply skips the pin rather than reading a
    // 1 ohm load from it.
    EXPECT_TRUE(circuit.getInputMeta(0, "inzmin").isVoid());
    EXPECT_TRUE(circuit.getInputMeta(0, "outz").isVoid());
}

TEST_F(SpiceCircuit, RunStateFollowsTheSampleRate)
{
    // Records 48000 as the current rate first, so the reset below sees no change.
    circuit.sampleRateChanged();
    circuit.simulate(circuit.modelA, qv::deckAC, 0, 1.0f);
    // Arbitrary non-zero marks, there to show which values survive a reset and which a rate change
    // clears.
    circuit.modelA.dcDeckHash = 5;
    circuit.modelA.outzValue[2] = 100.0;
    circuit.outzCache[2] = 100.0;

    circuit.reset(); // same rate: hashes and impedances stay
    EXPECT_NE(circuit.modelA.lastDeckHash, 0u);
    EXPECT_EQ(circuit.modelA.dcDeckHash, 5u);
    EXPECT_EQ(circuit.modelA.outzValue[2], 100.0);

    circuit.sampleRate = 96000.0;
    circuit.sampleRateChanged();
    EXPECT_EQ(circuit.modelA.lastDeckHash, 0u);
    EXPECT_EQ(circuit.modelA.dcDeckHash, 0u);
    EXPECT_EQ(circuit.modelA.outzValue[2], 0.0);
    EXPECT_EQ(circuit.modelA.sampleRate, 96000.0);
    EXPECT_EQ(circuit.modelB.sampleRate, 96000.0);
    EXPECT_EQ(circuit.outzCache[2], 100.0); // not the run state's
}

TEST_F(SpiceCircuit, ProblemsReachTheModuleAndTheAlertOnce)
{
    // Three different failures go in: an unknown name, an expression that cannot be parsed, and a
    // subcircuit whose model does not exist. They are added to modelA after the copy was made, so
    // modelB keeps the good netlist.
    auto& lines = circuit.modelA.definition.netlistLines[0];
    lines.add("R9 a b {NOT_A_NAME}");
    lines.add("R10 a b {2*(}");
    lines.add("XU9 a b c nothing");
    spicecomponent u9;
    u9.name = "U9";
    u9.text = "no_such_model";
    circuit.modelA.definition.components.push_back(u9);
    circuit.addParameter("U9", "no_such_model", false);

    // Repeated so that a problem reported on each pass would show up as extra alerts or notices.
    for (int i = 0; i < 3; ++i)
        circuit.simulate(circuit.modelA, qv::deckAC, 0, 1.0f);

    EXPECT_FALSE(circuit.modelA.acDeck[0].valid);
    // The unknown name and the missing model raise alerts; the malformed expression goes to the
    // module as a notice instead.
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(alerts[0], "In circuit tonestack_passive_british, the variable NOT_A_NAME could not be resolved. "
                         "This is probably due to an error is the spice netlist.");
    EXPECT_EQ(alerts[1], "Could not find Spice source code for subcircuit: no_such_model. "
                         "The preset will be in an undetermined state.");
    ASSERT_EQ(module.getNotices().size(), 1u);
    EXPECT_TRUE(module.getNotices()[0].text.startsWith("Spice netlist parse error: "));
}
} // namespace
} // namespace
} // namespace spicecircuit_tests
