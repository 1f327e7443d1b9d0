/*
 * Checks two netlist-backed stages, a passive tone stack and a valve power stage, against a
 * hand-written table of component rows, pins and netlist edits. The fixture creates a circuit from
 * a table entry in float or double, catches alerts in a list and supplies the netlist module. One
 * group of tests compares the loaded definition, or the registry entry, with the table. The other
 * stores parameters, calls simulate and then reads the deck that call left in the model, so
 * simulate has to come before any look at a deck. The tests of values and decks also require that
 * no alert was raised.
 */
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/spicenumber.h"
#include "circuits/tonestacks/powerstages.h"
#include "circuits/tonestacks/tonestacks.h"
#include "tools/qv-netrun/netrunmodule.h"

#include "tests/circuits/tonestacks/playablestage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace netliststages_tests
{
namespace
{

namespace
{
// The sample type stays open, so that one alias serves both the float and the double creator in
// the table.
template <typename T>
using playableBritish = playablestage<tonestack_passive_british, T>;
template <typename T>
using playablePower01 = playablestage<standard_powerstage_01, T>;

// One component row in table order. A row whose content is an expression or a model name carries
// it in text and has 0 as its value.
struct expectedrow
{
    const char* name;
    double value;
    // 0 for rows that are not pots. Among the pots here 1 is the linear taper, and 9 passes 0.05
    // at half travel.
    double taper;
    const char* text;
};

// One member as its tables give it.
struct membercase
{
    const char* type;
    circuitCreator<float> createFloat;
    circuitCreator<double> createDouble;
    // Also picks the branch in the deck test: 1 gets the three knob positions, 8 gets the supply
    // and valve checks.
    int kind;
    // The position in the list is the pin index expected from the circuit, so the order matters
    // here and in outputs.
    std::vector<const char*> inputs;
    std::vector<const char*> outputs;
    std::vector<expectedrow> rows;
    std::vector<const char*> leftOutOfDc; // lines of the full text the DC text lacks
    // Lines of the full text that the operating point text lacks. Nothing is added in their place,
    // unlike in the DC text.
    std::vector<const char*> leftOutOfNoCap;
};

// Tests address entries by position: [0] has to stay the tone stack and [1] the power stage. New
// members belong at the end, and the deck test then treats any kind other than 8 as having the
// tone stack's treble pot.
const std::vector<membercase>& members()
{
    static const std::vector<membercase> cases = {
        { "tonestack_passive_british",
          &qv::createCircuit<playableBritish<float>>,
          &qv::createCircuit<playableBritish<double>>,
          1,
          { "InA" },
          { "OutA" },
          {
              { "C1", 4.7e-10, 0, "" },
              { "C2", 2.2e-08, 0, "" },
              { "C3", 2.2e-08, 0, "" },
              { "R1", 33000, 0, "" },
              { "R2", 517000, 0, "" },
              { "META_OUTZ_RInA", 1300, 0, "" },
              { "POSITION_RPOT_TREBLE", 0.5, 0, "" },
              { "RPOT_TREBLE", 220000, 1, "" },
              { "RPOT_BASS", 1000000, 9, "" },
              { "POSITION_RPOT_BASS", 0.5, 0, "" },
              { "RPOT_MID", 25000, 1, "" },
              { "POSITION_RPOT_MID", 0.5, 0, "" },
          },
          { "VA InA 0 0 AC 1" },
          { "C1 N002 N001 {C1}", "C2 N004 N003 {C2}", "C3 P001 N003 {C3}" } },
        { "standard_powerstage_01",
          &qv::createCircuit<playablePower01<float>>,
          &qv::createCircuit<playablePower01<double>>,
          8,
          { "InA", "HT", "HT2", "InA_neg" },
          { "OutA", "Feedback" },
          {
              { "R42", 1500, 0, "" },
              { "R49", 1500, 0, "" },
              { "C7", 1e-07, 0, "" },
              { "R29", 220, 0, "" },
              { "R32", 220, 0, "" },
              { "R33", 100000, 0, "" },
              { "VHT", 335, 0, "" },
              { "R3", 150, 0, "" },
              { "C1", 0.0001, 0, "" },
              { "R5", 1, 0, "" },
              { "R6", 1, 0, "" },
              { "VHT2", 325, 0, "" },
              { "META_OUTZ_RInA", 100000, 0, "" },
              { "<gm1.u1>", 0, 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}" },
              { "<gm3.u1>", 0, 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}" },
              { "<gm1.u2>", 0, 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}" },
              { "<gm3.u2>", 0, 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}" },
              { "<HTInZ>", 0, 0, "{0.5*VHT/IRTRANNYHALF}" },
              { "<HT2InZ>", 0, 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}" },
              { "<HTinZmin>", 0, 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}" },
              { "<TransformerGain>", 0, 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}" },
              { "<idleCurrent>", 0, 0, "{-fabs(IR5)}" },
              { "<idleHT>", 0, 0, "{fabs(VHT)}" },
              { "<idleBias>", 0, 0, "{Vgridu1-Vcathode}" },
              { "TRANNY_IMPEDANCE_OHM", 4000, 0, "" },
              { "U1", 0, 0, "el84_vl" },
              { "U2", 0, 0, "el84_vl" },
          },
          { "VA InA 0 0 AC 1 0", "C7 dcinput N001 {C7}", "R33 dcinput 0 {R33}", "R1 N001 InA {META_OUTZ_RInA}",
            "C1 cathode 0 {C1}" },
          { "C7 dcinput N001 {C7}", "C1 cathode 0 {C1}" } },
    };
    return cases;
}

// Builds an expected text by taking whole lines out of the full one. Each entry must match a line
// exactly and removes its first occurrence, so a line that occurs twice has to be listed twice.
juce::String without(const juce::String& text, const std::vector<const char*>& lines)
{
    juce::StringArray kept = qv::splitNetlistLines(text);
    for (const char* l : lines)
    {
        const int i = kept.indexOf(l);
        // A listed line that the text lacks is reported here, so a stale table entry shows up by
        // name and not just as a mismatch of two long texts.
        EXPECT_GE(i, 0) << l;
        kept.remove(i);
    }
    return kept.joinIntoString("\n") + "\n";
}

// Field by field equality of two definitions, used across precisions and across the two models of
// one circuit. A field added to spicedefinition is not compared until it is added here.
void expectSameDefinition(const spicedefinition& a, const spicedefinition& b)
{
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(a.netlistText[i], b.netlistText[i]);
        EXPECT_EQ(a.netlistLines[i], b.netlistLines[i]);
    }
    // Has to stop on a mismatch, because the loop indexes b by the size of a. A failed ASSERT
    // leaves just this helper; the calling test carries on.
    ASSERT_EQ(a.components.size(), b.components.size());
    for (size_t i = 0; i < a.components.size(); ++i)
    {
        EXPECT_EQ(a.components[i].name, b.components[i].name);
        EXPECT_EQ(a.components[i].value, b.components[i].value);
        EXPECT_EQ(a.components[i].text, b.components[i].text);
        EXPECT_EQ(a.components[i].taper, b.components[i].taper);
    }
    EXPECT_EQ(a.inputPins, b.inputPins);
    EXPECT_EQ(a.outputPins, b.outputPins);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.bInputA, b.bInputA);
    EXPECT_EQ(a.bOutputA, b.bOutputA);
}

// Gives null when the circuit is not a spicecircuit of the same sample type. Ownership does not
// change hands here.
template <typename T>
spicecircuit<T>* asSpice(jcCircuit<T>* c)
{
    return dynamic_cast<spicecircuit<T>*>(c);
}

// Circuits are locals of the test bodies, so they are gone before the module and the alert list
// that they may still use.
class NetlistStages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed. Otherwise a later alert would write into a dead list.
        previousSink = qv::setAlertSink([this](const juce::String& t) { alerts.add(t); });
    }
    void TearDown() override { qv::setAlertSink(previousSink); }

    // Creates a member the way the registry does: creator, loadNetlist,
    // declareParameters.
    template <typename T>
    std::unique_ptr<spicecircuit<T>> make(circuitCreator<T> creator, const char* type,
                                          juce::ValueTree tree = juce::ValueTree("circuit"))
    {
        // The creator returns a raw pointer, which the unique_ptr takes over. The tree is passed
        // in before the parameters are declared, so a test can fill it first to play a stored
        // preset.
        std::unique_ptr<spicecircuit<T>> c(asSpice<T>(creator(type, 7, tree, nullptr, &module)));
        c->loadNetlist();
        c->declareParameters();
        c->sampleRate = 48000.0;
        return c;
    }

    qv::NetrunModule module { "stages" };
    juce::StringArray alerts;
    qv::AlertSink previousSink;
};

TEST_F(NetlistStages, DefinitionsHoldTheMembersTables)
{
    for (const auto& m : members())
    {
        SCOPED_TRACE(m.type);
        auto f = make<float>(m.createFloat, m.type);
        auto d = make<double>(m.createDouble, m.type);
        const spicedefinition& def = f->modelA.definition;

        // The loop below indexes the definition by the table's size, so the counts must agree
        // before it runs.
        ASSERT_EQ(def.components.size(), m.rows.size());
        for (size_t i = 0; i < m.rows.size(); ++i)
        {
            SCOPED_TRACE(m.rows[i].name);
            EXPECT_EQ(def.components[i].name, m.rows[i].name);
            EXPECT_EQ(def.components[i].value, m.rows[i].value);
            EXPECT_EQ(def.components[i].taper, m.rows[i].taper);
            EXPECT_EQ(def.components[i].text, m.rows[i].text);
            EXPECT_EQ(def.components[i].extra1 + def.components[i].extra2 + def.components[i].extra3, 0.0);
        }

        EXPECT_EQ(def.kind, m.kind);
        EXPECT_EQ(def.bInputA, 1);
        EXPECT_EQ(def.bOutputA, 1);
        for (auto flag : { def.bInputB, def.bOutputB, def.bOutputC, def.bOutputD, def.bOutputE, def.bNonlinear,
                           def.bKernelFlag1, def.bKernelFlag2, def.bVaryComponents, def.bOutzFollowsParameters })
            EXPECT_EQ(flag, 0);
        EXPECT_TRUE(def.switches.empty());
        EXPECT_TRUE(def.parameterPins.empty());
        EXPECT_TRUE(def.nodeAliases.empty());

        ASSERT_EQ(def.inputPins.size(), (int) m.inputs.size());
        for (size_t i = 0; i < m.inputs.size(); ++i)
        {
            EXPECT_EQ(def.inputPins[(int) i], m.inputs[i]);
            // The float circuit is asked from index to name and the double one from name to index,
            // which covers both directions and both precisions with one table.
            EXPECT_EQ(f->getInputPinName((int) i), m.inputs[i]);
            EXPECT_EQ(d->findInputPin(m.inputs[i]), (int) i);
        }
        ASSERT_EQ(def.outputPins.size(), (int) m.outputs.size());
        for (size_t i = 0; i < m.outputs.size(); ++i)
        {
            EXPECT_EQ(f->getOutputPinName((int) i), m.outputs[i]);
            EXPECT_EQ(d->findOutputPin(m.outputs[i]), (int) i);
        }
        // One past the last pin must give an empty name, so the circuit has no input beyond those
        // in the table.
        EXPECT_EQ(f->getInputPinName((int) m.inputs.size()), "");

        // The decks: the library's texts, DC and capacitor-free texts as
        // edits of the full one, each line list matching its text.
        const juce::String& full = def.netlistText[spicedefinition::acNetlist];
        EXPECT_TRUE(full.startsWith("* Circuit name: " + juce::String(m.type) + "\n"));
        // The DC text loses the AC source VA along with the other listed lines, and gains a source
        // at dcinput that is swept from 0 to 1 in steps of 0.1. The two added lines must come last
        // and in this order.
        EXPECT_EQ(def.netlistText[spicedefinition::dcNetlist],
                  without(full, m.leftOutOfDc) + "VDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n");
        EXPECT_EQ(def.netlistText[spicedefinition::opNetlist], without(full, m.leftOutOfNoCap));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(def.netlistText[i].endsWith("\n"));
            EXPECT_EQ(def.netlistLines[i], qv::splitNetlistLines(def.netlistText[i]));
        }
        for (const auto& line : def.netlistLines[spicedefinition::dcNetlist])
            EXPECT_FALSE(line.startsWith("VA")) << line;
        // In a netlist the first letter gives the element type, so this finds any capacitor,
        // listed in the table or not. The title line begins with an asterisk and does not trip it.
        for (const auto& line : def.netlistLines[spicedefinition::opNetlist])
            EXPECT_FALSE(line.startsWith("C")) << line;

        // Both precisions and both models hold the same definition.
        expectSameDefinition(def, d->modelA.definition);
        expectSameDefinition(def, f->modelB.definition);
        expectSameDefinition(def, d->modelB.definition);
    }
}

TEST_F(NetlistStages, TheBritishStackReadsItsRowsAsTheDecksExpect)
{
    // A preset's stored treble survives the declaration of the defaults.
    juce::ValueTree tree("circuit");
    // 470k differs from the table's 220k, so a declaration that overwrote the stored value would
    // be seen.
    const juce::var storedTreble = componentcode::fromResistance(470000).toResistorVar();
    tree.setProperty("RPOT_TREBLE", storedTreble, nullptr);
    auto c = make<float>(members()[0].createFloat, "tonestack_passive_british", tree);
    EXPECT_EQ(c->getParameterValue("RPOT_TREBLE"), storedTreble);

    // Back to the table's 220k, which the treble line expected below is worked out from.
    c->storeAndApplyParameter("RPOT_TREBLE", componentcode::fromResistance(220000).toResistorVar(), false, true);
    ASSERT_TRUE(c->simulate(c->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0f));
    const juce::StringArray& lines = c->modelA.acDeck[0].lines;
    // Taper 9 passes 0.05 at half travel; 517k and 25k take part as their
    // E24 values; nothing drives InA, so the source is 1 ohm, not the row's 1300.
    EXPECT_TRUE(lines.contains("R1.XU2 N004 P002 50001"));
    EXPECT_TRUE(lines.contains("R2 OutA 0 510000"));
    EXPECT_TRUE(lines.contains("R1.XU3 0 P001 12001"));
    EXPECT_TRUE(lines.contains("R3 N001 InA 1"));
    EXPECT_TRUE(lines.contains("R1.XU1 N004 OutA 110001"));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(NetlistStages, ThePowerStageAnswersItsLoadAndImpedanceQueries)
{
    auto c = make<double>(members()[1].createDouble, "standard_powerstage_01");
    // These names have no row in the member's table, so their values come from the stage itself
    // and not from its netlist rows.
    for (auto* name : { "fTransformerSaturation", "fTransformerLeakage", "fFeedbackGain", "fSpeakerInteraction" })
        EXPECT_EQ((double) c->getParameterValue(name), 1.0) << name;
    EXPECT_EQ((int) c->getParameterValue("iImpedanceAlgorithm"), 2);
    EXPECT_EQ(c->getParameterValue("U1").toString(), "el84_vl");

    EXPECT_EQ((double) c->getOutputMeta(0, "outz"), 8.0);
    EXPECT_EQ((double) c->getOutputMeta(1, "outz"), 8.0);
    // "<HTinZmin>" answers "InZmin" on HT whatever its letter case: half of
    // half of 4k plus the cathode resistor.
    EXPECT_NEAR((double) c->getInputMeta(1, "InZmin"), 1150.0, 1e-9);
    // A missing row must give a void value, which a caller can tell from a real impedance of 0.
    EXPECT_TRUE(c->getInputMeta(3, "InZ").isVoid()); // InA_neg has no row

    double gain = 0.0;
    ASSERT_TRUE(c->evaluateComponent("<TransformerGain>", c->modelA, gain));
    // Half of 4000 over 8 is 250, whose root is about 15.81, so the gain is about -0.0316. The
    // sign is part of the expected result.
    EXPECT_NEAR(gain, -1.0 / (2.0 * std::sqrt(2000.0 / 8.0)), 1e-12);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}

TEST_F(NetlistStages, RegistryEntriesCarryTheDescriptorsTexts)
{
    // The family registration functions append their members.
    const int before = circuitRegistry::size();
    registerTonestackCircuits();
    registerPowerStageCircuits();
    EXPECT_EQ(circuitRegistry::size() - before, 28 + 15);

    struct entrycase
    {
        const char* type;
        const char* search;
        const char* category;
        const char* description;
    };
    const entrycase entries[] = {
        { "tonestack_passive_british", "tonestack_passive_british passive ts tone stack british marshall", "Tonestacks",
          "A british style passive tone stack." },
        { "standard_powerstage_01", "standard_powerstage_01 tube power pentode tetrode orange",
          "Tetrode & Pentode stages", "Standard poweramp 01" },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE(e.type);
        const circuitregistryentry* r = circuitRegistry::find(e.type);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->searchText, e.search);
        EXPECT_EQ(r->categories, juce::StringArray(e.category));
        EXPECT_EQ(r->description, e.description);
        EXPECT_EQ(r->date, "140618");
        EXPECT_EQ(getCircuitDate(e.type), "140618");

        auto f = createFloatCircuit(e.type, 1, juce::ValueTree("circuit"), nullptr, &module);
        auto d = createDoubleCircuit(e.type, 2, juce::ValueTree("circuit"), nullptr, &module);
        ASSERT_NE(f, nullptr);
        ASSERT_NE(d, nullptr);
        // The reference casts throw if the registry made something other than a spicecircuit,
        // which fails the test. Taking modelA of one and modelB of the other checks precision and
        // model in one comparison.
        expectSameDefinition(dynamic_cast<spicecircuit<float>&>(*f).modelA.definition,
                             dynamic_cast<spicecircuit<double>&>(*d).modelB.definition);
        EXPECT_EQ(f->getInputPinName(0), "InA");
        EXPECT_EQ(f->getOutputPinName(0), "OutA");
    }
    // Type names are matched with their letter case: a capital T finds nothing and gives null.
    EXPECT_EQ(createFloatCircuit("Tonestack_passive_british", 3, juce::ValueTree("circuit"), nullptr, &module), nullptr);

    // The british stack declares exactly its twelve rows, in table order.
    auto british = createFloatCircuit("tonestack_passive_british", 4, juce::ValueTree("circuit"), nullptr, &module);
    // The tree handed in was empty, so each property found here was added during creation. A
    // ValueTree keeps properties in the order they were added, which lets the order be compared
    // too.
    const juce::ValueTree props = british->getProperties();
    juce::StringArray declared;
    for (int i = 0; i < props.getNumProperties(); ++i)
        declared.add(props.getPropertyName(i).toString());
    juce::StringArray rows;
    for (const auto& row : members()[0].rows)
        rows.add(row.name);
    EXPECT_EQ(declared, rows);
}

// Every analysis deck builds, fully evaluated, at several knob settings.
TEST_F(NetlistStages, DecksBuildForEveryAnalysis)
{
    // Words of combined bits, such as 12 = 8 + 4 and 38 = 32 + 4 + 2. The checks below test single
    // bits to decide what a deck must contain, except 64, which is compared whole.
    const int flagWords[] = { 8, 12, 14, 16, 36, 38, 64 };
    struct setting
    {
        // Knob positions run from 0 to 1, with both ends included. The supply is a factor on the
        // rail voltage.
        double bass, mid, treble, supply;
    };
    const setting settings[] = { { 0, 0, 0, 1 }, { 0.5, 0.5, 0.5, 1 }, { 1, 1, 1, 0.8f }, { 0.25, 0.75, 0.1, 0.9f } };

    for (const auto& m : members())
        for (const auto& s : settings)
        {
            // A new circuit for each setting keeps knob positions from carrying over, while the
            // flag words of one setting share a circuit, so decks are also built after one
            // another.
            auto c = make<float>(m.createFloat, m.type);
            // The power stage has no such pots, so its runs differ in the supply factor alone.
            if (m.kind == 1)
            {
                c->storeAndApplyParameter("POSITION_RPOT_BASS", s.bass, false, true);
                c->storeAndApplyParameter("POSITION_RPOT_MID", s.mid, false, true);
                c->storeAndApplyParameter("POSITION_RPOT_TREBLE", s.treble, false, true);
            }
            for (int flags : flagWords)
            {
                SCOPED_TRACE(juce::String(m.type) + " flags " + juce::String(flags) + " bass "
                             + juce::String(s.bass));
                // The result is not looked at; the deck's own valid flag and problem list are,
                // because they say what went wrong.
                c->simulate(c->modelA, flags, 0, (float) s.supply);
                const qv::spicedeck* deck = qv::selectDeckSlot(c->modelA, flags);
                ASSERT_NE(deck, nullptr);
                EXPECT_TRUE(deck->valid) << deck->problems.joinIntoString("\n");
                // Every brace of the member's own lines is evaluated (the
                // valve models keep their behavioural expressions).
                for (const auto& line : deck->lines)
                {
                    // Lines from an expanded valve have ".U" in their element name and are
                    // skipped. A pot's "R1.XU1" does not contain ".U", so pot lines are still
                    // checked.
                    if (!qv::elementNameOf(line).containsIgnoreCase(".U"))
                    {
                        EXPECT_FALSE(line.containsAnyOf("{}")) << line;
                    }
                }
                EXPECT_GT(deck->lines.size(), 8);
                EXPECT_EQ(deck->text.contains(".ac lin 3 250 750"), (flags & qv::deckAC) != 0);
                EXPECT_EQ(deck->text.contains(".op"), flags == 64);
                // The output impedance load is expected on OutA when that analysis is asked for
                // without the side B bit.
                EXPECT_EQ(deck->text.contains("Rout_OUTZ 0 OutA 100meg"), (flags & qv::deckOutputImpedance) != 0
                                                                              && (flags & qv::deckSideB) == 0);
                if (m.kind == 8)
                {
                    // The rails follow the supply factor; the valves are expanded.
                    const float factor = (float) s.supply;
                    // A factor of 0.99 or more leaves the rail at 335; 0.8 gives about 268 and 0.9
                    // about 301.5. The factor goes through float first, as it does in the call to
                    // simulate, so that both sides format the same number.
                    const juce::String volts = qv::formatDeckNumber(factor < 0.99f ? 335.0 * (double) factor : 335.0);
                    EXPECT_TRUE(deck->lines.contains("VHT HT 0 " + volts)) << deck->text;
                    EXPECT_TRUE(deck->text.contains(".U1")) << deck->text;
                }
                else
                {
                    // Taper 1 is linear: the independent value of the pot half.
                    const double treble = 220000.0 * s.treble + 1.0;
                    EXPECT_TRUE(deck->lines.contains("R1.XU1 N004 OutA " + qv::formatDeckNumber(treble))) << deck->text;
                }
            }
        }
    EXPECT_TRUE(alerts.isEmpty()) << alerts.joinIntoString("\n");
}
} // namespace
} // namespace
} // namespace netliststages_tests
