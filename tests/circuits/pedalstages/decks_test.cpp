#include "tests/circuits/pedalstages/stagefixture.h"

namespace
{
// The flag words the analyses build decks with: pole-zero, AC with
// pole-zero (from A and from B), DC sweep, output impedance (A and B) and
// operating point.
const int analysisFlags[] = { 8, 12, 14, 16, 36, 38, 64 };

template <class Circuit>
void expectAllDecksBuild(Circuit& c)
{
    for (int flags : analysisFlags)
    {
        SCOPED_TRACE(flags);
        const qv::spicedeck& deck = buildDeck(c, flags);
        EXPECT_TRUE(deck.valid) << deck.problems.joinIntoString("\n");
        EXPECT_FALSE(deck.text.containsAnyOf("{}")) << deck.text;
        for (const auto& line : deck.lines)
            EXPECT_FALSE(line.startsWith(";")) << line;
        EXPECT_TRUE(deck.lines[0].startsWith("* Circuit name: " + c.getName()));
    }
}

TEST(PedalStageDecks, EveryAnalysisBuildsAValidDeck)
{
    alertcollector alerts;
    auto ts = makeStage<ts_clipping>("ts_clipping");
    auto clip = makeStage<passive_diode_clipper>("passive_diode_clipper");
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    auto phase = makeStage<phaseshift>("phaseshift");
    auto tsDouble = makeStage<ts_clipping, double>("ts_clipping");
    expectAllDecksBuild(*ts);
    expectAllDecksBuild(*clip);
    expectAllDecksBuild(*gate);
    expectAllDecksBuild(*phase);
    expectAllDecksBuild(*tsDouble);
    EXPECT_TRUE(alerts.alerts.isEmpty()) << alerts.alerts.joinIntoString("\n");

    // Both precisions build the same text.
    for (int flags : analysisFlags)
        EXPECT_EQ(buildDeck(*ts, flags).text, buildDeck(*tsDouble, flags).text) << flags;
}

// The AC and pole-zero deck of the op-amp clipper, worked out from its text:
// the comment gone, values from the rows (the pot as its E24 code, 510 k, at
// taper 15's full travel), each diode preceded by its model card and the
// op-amp expanded with its inverting input on dcinput.
TEST(PedalStageDecks, TsClippingGoldenDeck)
{
    auto ts = makeStage<ts_clipping>("ts_clipping");
    const juce::String card = ".model 1N914 D(Is=2.52n Rs=.568 N=1.752 Cjo=4p Vj=0.75 M=.4 tt=20n BV=100 IBV=100u)";
    const juce::StringArray expected {
        "* Circuit name: ts_clipping",
        "C3 dcinput InA 1e-06",
        "R7 0 dcinput 10000",
        "C6 N002 N003 4.7e-08",
        "R8 N003 0 4700",
        "R9 N001 N002 51000",
        "VA InA 0 0 AC 1",
        card,
        "D2 N002 OutA 1N914",
        card,
        "D1 OutA N002 1N914",
        "C5 OutA N002 5.1e-11",
        ".model D D",
        "R1.XU2 OutA N001 510001",
        "G1.U1 0 OutA dcinput N002 100000",
        ".ac lin 3 250 750",
        ".pz 0 0 0 0 vol pz",
    };
    EXPECT_EQ(buildDeck(*ts, 12).text, expected.joinIntoString("\n"));

    // At the other end of its travel taper 15 leaves 0.0025 of the pot.
    ts->addParameter("POSITION_RPOT", 0.0, true);
    EXPECT_TRUE(buildDeck(*ts, 12).lines.contains("R1.XU2 OutA N001 1276"));
}

bool deckHasElement(const qv::spicedeck& deck, const juce::String& name)
{
    for (const auto& line : deck.lines)
        if (line.upToFirstOccurrenceOf(" ", false, false).equalsIgnoreCase(name))
            return true;
    return false;
}

TEST(PedalStageDecks, DiodeGateSwitchesTakeOutTheirElements)
{
    auto gate = makeStage<diodenoisegate_a>("diodenoisegate_a");
    struct position
    {
        int diodeSwitch, preResistor;
        bool diodes, shunt, r28;
    };
    const position cases[] = {
        { 1, 1, false, true, true },  // the default: diodes closed by the shunt
        { 0, 1, false, false, true }, // diodes open: only R32 bridges them
        { 2, 1, true, false, true },  // diodes in, as the DC transfer wants them
        { 3, 1, true, true, true },
        { 2, 0, true, false, false },
    };
    for (const auto& p : cases)
    {
        gate->addParameter("SWITCH_DIODE_OPENED_CLOSED", p.diodeSwitch, true);
        gate->addParameter("SWITCH_USE_PRE_DIODE_RESISTOR", p.preResistor, true);
        const qv::spicedeck& deck = buildDeck(*gate, 12);
        SCOPED_TRACE(deck.text);
        EXPECT_TRUE(deck.valid);
        EXPECT_EQ(deckHasElement(deck, "D1"), p.diodes);
        EXPECT_EQ(deckHasElement(deck, "D2"), p.diodes);
        EXPECT_EQ(deckHasElement(deck, "Rdiodeshunt"), p.shunt);
        EXPECT_EQ(deckHasElement(deck, "R28"), p.r28);
        EXPECT_TRUE(deckHasElement(deck, "R32"));
    }
}
} // namespace
