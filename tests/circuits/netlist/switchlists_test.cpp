#include "circuits/netlist/netliststage.h"
#include "circuits/netlist/stockmodels.h"
#include "tests/circuits/netlist/deckfixture.h"
#include "tests/support/playablecircuit.h"

#include <gtest/gtest.h>

#include <memory>

namespace switchlists_tests
{
namespace
{

// How a switch's lists reach the decks: pot entries match the instance
// they name and no other whose number starts the same, blanks never make an
// entry, and rows are declared and read under the spelling the table gives.
namespace
{
class SwitchLists : public ::testing::Test, protected deckfixture
{
protected:
    void SetUp() override
    {
        buildStockModels();
        host.inputPins = { "InA" };
        useTexts("* Circuit name: t\n"
                 "VA InA 0 0 AC 1\n"
                 "R1 InA N001 {R1}\n"
                 "R10 N001 0 {R10}\n"
                 "R1.XU1 N001 N002 {RPOT*POSITION_RPOT+1}\n"
                 "R2.XU1 N002 0 {RPOT*(1-POSITION_RPOT)+1}\n"
                 "R1.XU10 N002 N003 {RPOT*POSITION_RPOT+1}\n"
                 "R2.XU10 N003 0 {RPOT*(1-POSITION_RPOT)+1}\n"
                 "R1.XU11 N003 OutA {RPOT*POSITION_RPOT+1}\n"
                 "C1 OutA 0 {C1}\n");
        addRow("R1", 1000);
        addRow("R10", 10000);
        addRow("RPOT", 100000, 1);
        addRow("POSITION_RPOT", 0.5);
        addRow("C1", 1e-9);
    }

    // The element names of the signal deck with the switch at a position.
    juce::String elementsAt(const juce::String& switchName, int position)
    {
        host.set(switchName, position);
        juce::StringArray names;
        for (const auto& l : juce::StringArray::fromLines(build(qv::deckAC)))
            names.add(l.upToFirstOccurrenceOf(" ", false, false));
        names.removeString("*");
        names.removeString(".ac");
        return names.joinIntoString(" ");
    }
};

TEST_F(SwitchLists, PotEntriesTakeOutOnlyTheInstanceTheyName)
{
    model.definition.switches.push_back(spiceswitch::make("SWITCH_A", "xu1", "U1", "r1", "XU10"));
    const char* const all = "VA R1 R10 R1.XU1 R2.XU1 R1.XU10 R2.XU10 R1.XU11 C1";
    struct expectation
    {
        int position;
        const char* elements;
    };
    const expectation cases[] = {
        { 0, "VA R1 R10 R1.XU10 R2.XU10 R1.XU11 C1" }, // "xu1": both halves of XU1, not XU10 or XU11
        { 1, "VA R1 R10 R1.XU10 R2.XU10 R1.XU11 C1" }, // "U1" alike
        { 2, "VA R10 R1.XU1 R2.XU1 R1.XU10 R2.XU10 R1.XU11 C1" }, // "r1": R1 alone, not R10 or R1.XU1
        { 3, "VA R1 R10 R1.XU1 R2.XU1 R1.XU11 C1" },   // "XU10": not XU1
        { 4, all },                                     // outside 0..3 nothing is left out
    };
    for (const auto& c : cases)
        EXPECT_EQ(elementsAt("SWITCH_A", c.position), c.elements) << "position " << c.position;
}

TEST_F(SwitchLists, BlanksMakeNoEntries)
{
    // A list as a table may write it: leading, doubled and trailing blanks.
    const spiceswitch sw = spiceswitch::make("SWITCH_A", " c1  r10 ", "  ", "", "xu11 ");
    EXPECT_EQ(sw.positions[0], juce::StringArray("c1", "r10"));
    EXPECT_TRUE(sw.positions[1].isEmpty());
    EXPECT_TRUE(sw.positions[2].isEmpty());
    EXPECT_EQ(sw.positions[3], juce::StringArray("xu11"));

    model.definition.switches.push_back(sw);
    EXPECT_EQ(elementsAt("SWITCH_A", 0), "VA R1 R1.XU1 R2.XU1 R1.XU10 R2.XU10 R1.XU11");
    EXPECT_EQ(elementsAt("SWITCH_A", 1), "VA R1 R10 R1.XU1 R2.XU1 R1.XU10 R2.XU10 R1.XU11 C1");
    EXPECT_EQ(elementsAt("SWITCH_A", 3), "VA R1 R10 R1.XU1 R2.XU1 R1.XU10 R2.XU10 C1");
}

// A stage whose table writes a switch and rows in lower case.
const qv::netlisttexts lowerCaseTexts = [] {
    qv::netlisttexts t;
    t.typeName = "qvtest_lower_case_rows";
    t.full = "* Circuit name: qvtest_lower_case_rows\n"
             "VA InA 0 0 AC 1\n"
             "R5 InA OutA {r5}\n"
             "C2 OutA 0 {c2}\n";
    t.dc = "* Circuit name: qvtest_lower_case_rows\n"
           "R5 InA OutA {r5}\n"
           "VDCINPUT dcinput 0 0\n"
           ".dc VDCINPUT 0 1 0.1\n";
    t.capacitorFree = "* Circuit name: qvtest_lower_case_rows\n"
                      "VA InA 0 0 AC 1\n"
                      "R5 InA OutA {r5}\n";
    return t;
}();

const qv::netliststagetable lowerCaseTable = [] {
    qv::netliststagetable t;
    t.typeName = "qvtest_lower_case_rows";
    t.kind = 1;
    t.inputPins = "InA";
    t.outputPins = "OutA";
    t.rows = { { "r5", 4700, nullptr, 0 }, { "c2", 1e-8, nullptr, 0 } };
    t.switches = { { "switch_cap", { "", "c2", nullptr, nullptr }, 1 } };
    t.texts = &lowerCaseTexts;
    return t;
}();

template <typename T>
using playablecircuit = qvtest::playable<spicecircuit<T>>;
template <typename T>
using lowerCaseStage = qv::netliststage<T, lowerCaseTable, playablecircuit>;

TEST(SwitchListRows, LowerCaseRowsAreDeclaredAndReadAsWritten)
{
    lowerCaseStage<double> stage("qvtest_lower_case_rows", 1, juce::ValueTree("circuit"), nullptr, nullptr);
    stage.loadNetlist();
    stage.declareParameters();

    // Declared under the table's own spelling; stored names are
    // case-sensitive, so no upper-case twin appears.
    EXPECT_TRUE(stage.getStoredValue("r5").isInt64());
    EXPECT_TRUE(stage.getStoredValue("R5").isVoid());
    EXPECT_TRUE(stage.getStoredValue("c2").isInt());
    EXPECT_EQ((int) stage.getStoredValue("switch_cap"), 1);
    EXPECT_TRUE(stage.getStoredValue("SWITCH_CAP").isVoid());

    auto signalDeck = [&] {
        stage.simulate(stage.modelA, qv::deckAC, 0, 1.0);
        return stage.modelA.acDeck[0].text;
    };
    // At its declared 1 the switch takes C2 out; the value of R5 is read from
    // the row as written.
    juce::String deck = signalDeck();
    EXPECT_TRUE(deck.contains("\nR5 InA OutA 4700\n")) << deck;
    EXPECT_FALSE(deck.contains("\nC2 ")) << deck;

    stage.storeAndApplyParameter("switch_cap", 0, false, true);
    deck = signalDeck();
    EXPECT_TRUE(deck.contains("\nC2 OutA 0 1e-08")) << deck;
}
} // namespace
} // namespace
} // namespace switchlists_tests
