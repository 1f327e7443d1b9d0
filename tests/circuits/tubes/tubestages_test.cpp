/*
 * Checks three tube stages against expectations written out by hand: the definitions themselves,
 * the parameters their rows turn into, the spice decks built from them and their registry entries.
 * The expected rows, pins and switches are kept as compact strings, which the comparison code
 * splits again and matches index by index with a freshly made stage in each precision. The deck
 * tests store switch or pot values on a stage, call simulate and read the deck it leaves in the
 * model. The registration tests must register the family before they look a circuit up by name.
 */
#include "circuits/netlist/componentcode.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/tubes/stages7410.h"
#include "circuits/tubes/standardstages.h"
#include "circuits/tubes/tuberegistration.h"
#include "tests/circuits/tubes/tubetestsupport.h"
#include "tests/support/playablecircuit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace tubestages_tests
{
namespace
{

namespace
{
using qvtest::playable;

// Instantiates the playable wrapper around Stage, since the stage classes are abstract by
// themselves. The default tree is a default argument and so is built anew at each call; stages
// made without properties do not share stored values.
template <class Stage>
std::unique_ptr<playable<Stage>> makeStage(const char* type, juce::ValueTree properties = juce::ValueTree("circuit"))
{
    return qvtest::makeStage<playable<Stage>>(type, properties, nullptr, 7);
}

// Expected component rows, written from the stage's table: "name:value" or
// "name:value:taper" for a value row, "name=text" for a text row.
struct Expected
{
    // Serves three times: the name the stage is created under, the key of the library lookup and
    // the end of the title line expected in each text.
    const char* type;
    // Row i is compared with component i of the definition, so the order counts. Blanks separate
    // rows, hence expressions such as {VVPP/IR4} are written without any.
    const char* rows;
    int kind;
    const char* inputs;
    const char* outputs;
    const char* nodePairs; // "a>b ..."
    // The elements listed at a position are the ones taken out of the deck there. With
    // SWITCH_CRUNCH_PATH/C6+R7/C7+R8///1 the switch at 0 removes C6 and R7, at 1 it removes C7 and
    // R8, and at 2 or 3 nothing.
    const char* switches;  // "NAME/p0/p1/p2/p3/default;..." with elements joined by '+'
};

// MatchTheirTablesInBothPrecisions picks these entries by index 0, 1 and 2, so a new entry goes at
// the end or the indices there must move with it.
const Expected kExpected[] = {
    { "tubecircuit_standard_01",
      "VHT:300 R3:1000 R4:110000 R1:1000000 R2:10000 C21:6.8e-7 META_OUTZ_RInA:1000 "
      "<gm.v1a>={-fabs(dIR4/(dVdcinput-dVcathode))} <VPPInZ>={VVPP/IR4} V1a=12AX7A_KR",
      2, "InA VPP", "OutA", "", "" },
    { "amp_7410_v1b",
      "C5:2.2e-8 R7:470000 R8:2200000 C6:2.7e-10 C7:4.7e-10 R9:1000000 C8:4.7e-10 R10:2200000 "
      "R11:470000 R12:1000000 R15:1000000 C9:2.2e-9 C10:1e-9 C11:1.8e-10 R18:39000 C12:1e-7 "
      "R24:100000 R26:1820 R27:470000 C15:2.2e-5 VHT2:410 C1:1e-6 RBRIGHT:1 META_OUTZ_RInA:38000 "
      "RPOT_RYTHM:1000000:7 RPOT_LEAD:1000000:7 POSITION_RPOT_RYTHM:0.5 POSITION_RPOT_LEAD:0.5 "
      "<gm.u1>={-fabs(dIR24/(dVdcinput-dVcathode))} <VPPInZ>={VVPP/IR24} U1=12AX7A_KR",
      2, "InA VPP", "OutA", "",
      "SWITCH_CRUNCH_BLEED/R18+C12////1;"
      "SWITCH_CHANNEL/C10+R12+R11+C9+R15+XU7/C7+R8+C6+R7+R9+C8+R10+RBRIGHT+R18+C12+C11+XU3///1;"
      "SWITCH_CRUNCH_PATH/C6+R7/C7+R8///1;"
      "SWITCH_BRIGHT/RBRIGHT////1;"
      "SWITCH_K1A/C15////1" },
    { "amp_7410_v3b",
      "VHT:400 C1:2.2e-8 R6:2200000 R2:1000 R3:100000 R4:1000000 META_OUTZ_RInA:38000 "
      "<gm.u1>={-fabs(dIR2/(dVdcinput-dVcathode))} <VPPInZ>={VVPP/IR2} U1=12AX7A_KR",
      7, "InA VPP", "OutA", "OutA>cathode", "" },
};

using qvtest::words;

// Compares one definition field by field with the compact strings of its Expected entry. A failed
// ASSERT returns from this function only, so checkType still goes on to its own checks afterwards.
template <typename T>
void expectDefinitionMatches(const Expected& e, const spicedefinition& d)
{
    // Puts the type's name into the message of each failure below, which otherwise would show only
    // row numbers.
    SCOPED_TRACE(e.type);

    const auto rows = words(e.rows);
    // Asserted rather than expected, because the loop below indexes d.components by the expected
    // count and would read past the end of a shorter list.
    ASSERT_EQ((int) d.components.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i)
    {
        const auto& row = d.components[(size_t) i];
        const juce::String r = rows[i];
        // An equals sign marks a text row. The row is cut at the first one only:
        // <VPPInZ>={VVPP/IR4} gives the name <VPPInZ> and the text {VVPP/IR4}.
        if (r.contains("="))
        {
            EXPECT_EQ(row.name, r.upToFirstOccurrenceOf("=", false, false)) << i;
            EXPECT_EQ(row.text, r.fromFirstOccurrenceOf("=", false, false)) << i;
            EXPECT_EQ(row.taper, 0.0) << row.name;
        }
        else
        {
            // RPOT_RYTHM:1000000:7 splits into name, value and taper 7; VHT:300 has two fields, so
            // its taper is expected to be 0.
            const auto f = words(r, ":");
            EXPECT_EQ(row.name, f[0]) << i;
            EXPECT_DOUBLE_EQ(row.value, f[1].getDoubleValue()) << row.name;
            EXPECT_TRUE(row.text.isEmpty()) << row.name;
            EXPECT_EQ(row.taper, f.size() > 2 ? f[2].getDoubleValue() : 0.0) << row.name;
        }
        EXPECT_EQ(row.extra1 + row.extra2 + row.extra3, 0.0) << row.name;
    }

    EXPECT_EQ(d.kind, e.kind);
    EXPECT_EQ(d.inputPins, words(e.inputs));
    EXPECT_EQ(d.outputPins, words(e.outputs));

    // Flags: inputs and outputs as the pins say, nothing else set.
    EXPECT_EQ(d.bInputA, 1);
    EXPECT_EQ(d.bInputB, 0);
    EXPECT_EQ(d.bOutputA, 1);
    EXPECT_EQ(d.bOutputB + d.bOutputC + d.bOutputD + d.bOutputE, 0);
    EXPECT_EQ(d.bNonlinear + d.bKernelFlag1 + d.bKernelFlag2, 0);
    EXPECT_EQ(d.bVaryComponents, 0);
    EXPECT_EQ(d.bOutzFollowsParameters, 0);
    EXPECT_TRUE(d.analysisOptions.isEmpty());
    EXPECT_TRUE(d.parameterPins.empty());

    juce::StringArray pairs;
    // Rewrites each alias pair in the "a>b" form of the table. A stage without aliases yields an
    // empty list, which has to equal the words of an empty string.
    for (const auto& [a, b] : d.nodeAliases)
        pairs.add(a + ">" + b);
    EXPECT_EQ(pairs, words(e.nodePairs));

    const auto switches = words(e.switches, ";");
    ASSERT_EQ((int) d.switches.size(), switches.size());
    for (int i = 0; i < switches.size(); ++i)
    {
        juce::StringArray f;
        // Empty fields have to survive the split, because they hold the positions in place:
        // SWITCH_K1A/C15////1 becomes the name, C15 for position 0, three empty lists for
        // positions 1 to 3, and the default.
        f.addTokens(switches[i], "/", "");
        const auto& s = d.switches[(size_t) i];
        EXPECT_EQ(s.name, f[0]);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(s.positions[p], words(f[p + 1], "+")) << s.name << " position " << p;
        // Creation gives the switch parameter its default but leaves currentPosition at -1; the
        // two are separate, and checkType looks at the parameter.
        EXPECT_EQ(s.currentPosition, -1) << s.name;
    }

    // Texts: the library's three, first line naming the type.
    const auto* texts = qv::netlistlibrary::get().find(e.type);
    // The next three lines dereference the entry, so a type the library does not know has to end
    // the function here.
    ASSERT_NE(texts, nullptr);
    EXPECT_EQ(d.netlistText[0], texts->full);
    EXPECT_EQ(d.netlistText[1], texts->dc);
    EXPECT_EQ(d.netlistText[2], texts->capacitorFree);
    for (const auto& lines : d.netlistLines)
        EXPECT_EQ(lines[0], juce::String("* Circuit name: ") + e.type);
}

// Runs the full comparison on model A's definition and then looks at what creation made from it:
// the copy in model B, the pin names and the switch parameters.
template <class Stage>
void checkType(const Expected& e)
{
    auto stage = makeStage<Stage>(e.type);
    expectDefinitionMatches<typename Stage::sample_type>(e, stage->modelA.definition);

    // Model B is a copy; the pins carry the definition's names in order.
    EXPECT_EQ(stage->modelB.definition.components.size(), stage->modelA.definition.components.size());
    EXPECT_EQ(stage->modelB.definition.netlistLines[1], stage->modelA.definition.netlistLines[1]);
    const auto inputs = words(e.inputs), outputs = words(e.outputs);
    // A JUCE StringArray answers an index past its end with an empty string, so this also checks
    // that surplus pins have no name. For "InA VPP", pins 2 to 7 must come back empty.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(stage->getInputPinName(i), inputs[i]) << e.type << " input " << i;
        EXPECT_EQ(stage->getOutputPinName(i), outputs[i]) << e.type << " output " << i;
    }

    // Every switch is declared with its default.
    for (const auto& s : Stage::getTable().switches)
        EXPECT_EQ((int) stage->getParameterValue(s.name), s.defaultPosition) << s.name;
}

// The float and double variants of a type are held against the same entry, so a definition that
// differs between precisions fails for at least one of them.
TEST(TubeStageDefinitions, MatchTheirTablesInBothPrecisions)
{
    checkType<tubecircuit_standard_01<float>>(kExpected[0]);
    checkType<tubecircuit_standard_01<double>>(kExpected[0]);
    checkType<amp_7410_v1b<float>>(kExpected[1]);
    checkType<amp_7410_v1b<double>>(kExpected[1]);
    checkType<amp_7410_v3b<float>>(kExpected[2]);
    checkType<amp_7410_v3b<double>>(kExpected[2]);
}

// A stored value wins over the declared default: SWITCH_CHANNEL is stored as 0 and stays 0
// although its default is 1, while SWITCH_K1A, absent from the tree, gets its default of 1.
TEST(TubeStageDefinitions, SwitchDeclarationKeepsAStoredValue)
{
    juce::ValueTree properties("circuit");
    properties.setProperty("SWITCH_CHANNEL", 0, nullptr);
    // The tree has to be filled before this call, since the switches are declared while the stage
    // is being made.
    auto stage = makeStage<amp_7410_v1b<float>>("amp_7410_v1b", properties);
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_CHANNEL"), 0);
    EXPECT_EQ((int) stage->getParameterValue("SWITCH_K1A"), 1);
}

TEST(TubeStageParameters, ComponentRowsBecomeParameters)
{
    auto stage = makeStage<amp_7410_v1b<double>>("amp_7410_v1b");
    EXPECT_TRUE(stage->bUsesSourceImpedance);

    // Resistors and capacitors are stored rounded to E24, pots with their taper.
    const auto r26 = componentcode::fromVar(stage->getStoredValue("R26"));
    // The table row says 1820 ohms and the nearest E24 step is 1800. The rounding touches the
    // parameter only; the definition's own row still holds 1820, as the table comparison expects.
    EXPECT_NEAR(r26.getResistance(), 1800.0, 1e-9);
    const auto pot = componentcode::fromVar(stage->getStoredValue("RPOT_RYTHM"));
    EXPECT_NEAR(pot.getResistance(), 1e6, 1e-6);
    EXPECT_EQ(pot.taper, 7);
    componentcode c12;
    // The stored value is a packed integer, so it can also be read through fromBits. 1e-7 lies on
    // the E24 series already and comes back unchanged.
    c12 = componentcode::fromBits((int) stage->getStoredValue("C12"));
    EXPECT_NEAR(c12.getCapacitance(), 1e-7, 1e-15);
    EXPECT_EQ(stage->getStoredValue("U1").toString(), "12AX7A_KR");
    // Supply and position rows are stored as plain numbers without rounding: 410 lies between the
    // E24 steps 390 and 430 and still reads 410.
    EXPECT_EQ((double) stage->getStoredValue("VHT2"), 410.0);
    EXPECT_EQ((double) stage->getStoredValue("POSITION_RPOT_LEAD"), 0.5);

    // Derived rows are the engine's, never parameters.
    EXPECT_TRUE(stage->getStoredValue("<gm.u1>").isVoid());
    // Tried with and without the angle brackets, so that neither spelling of a derived row slips
    // in as a parameter. A void value means nothing is stored under that name.
    EXPECT_TRUE(stage->getStoredValue("gm.u1").isVoid());
    EXPECT_TRUE(stage->getStoredValue("<VPPInZ>").isVoid());
}

// The flag words the analyses build decks with.
const int kAnalysisFlags[] = { 8, 12, 14, 16, 36, 38, 64 };

// Builds one stage and asks it for a deck per flag word. A null position stands for a stage
// without a pot to move; value is not read then and the stage keeps its declared settings.
template <class Stage>
void expectDecksBuild(const char* type, const char* position, double value)
{
    auto stage = makeStage<Stage>(type);
    // No module prepares the stage here, so the sample rate is set by hand before the first deck
    // is built.
    stage->sampleRate = 48000.0;
    if (position != nullptr)
        stage->storeAndApplyParameter(position, value, false, true);
    for (int flags : kAnalysisFlags)
    {
        stage->simulate(stage->modelA, flags, 0, typename Stage::sample_type(1));
        // Picks the deck with the same flag word that simulate was given, so the deck examined is
        // the one just built.
        const qv::spicedeck* deck = qv::selectDeckSlot(stage->modelA, flags);
        ASSERT_NE(deck, nullptr);
        EXPECT_TRUE(deck->valid) << type << " flags " << flags << ": " << deck->problems.joinIntoString("; ");
        // Only the transconductance the DC analysis derives stays open.
        EXPECT_FALSE(deck->text.replace("{gm}", "").containsAnyOf("{}")) << type << " flags " << flags;
        // Being set is enough; even an empty QV_SHOW_DECKS prints the decks.
        if (std::getenv("QV_SHOW_DECKS") != nullptr)
            std::fprintf(stderr, "--- %s %d\n%s\n", type, flags, deck->text.toRawUTF8());
        EXPECT_GT(deck->lines.size(), 4) << type << " flags " << flags;
    }
}

TEST(TubeStageDecks, BuildForEveryAnalysis)
{
    // Both ends and the middle of the travel. The ends matter most, since one half of the pot
    // shrinks to its smallest value there.
    for (double v : { 0.0, 0.5, 1.0 })
    {
        expectDecksBuild<tubecircuit_standard_01<float>>("tubecircuit_standard_01", nullptr, v);
        expectDecksBuild<amp_7410_v1b<float>>("amp_7410_v1b", "POSITION_RPOT_LEAD", v);
        expectDecksBuild<amp_7410_v1b<double>>("amp_7410_v1b", "POSITION_RPOT_RYTHM", v);
        expectDecksBuild<amp_7410_v3b<double>>("amp_7410_v3b", nullptr, v);
    }
}

TEST(TubeStageDecks, StandardStageSignalDeck)
{
    // The signal deck as the stage's text and table give it: the source
    // resistor at 1 ohm while nothing drives InA, comments gone, the triode in
    // its small-signal form whose transconductance the DC analysis supplies.
    auto stage = makeStage<tubecircuit_standard_01<double>>("tubecircuit_standard_01");
    stage->simulate(stage->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0);
    // Compared as one whole string, so line order, number format and the missing final newline all
    // count. The row value 1000000 is printed as 1e+06 and 6.8e-7 as 6.8e-07.
    EXPECT_EQ(stage->modelA.acDeck[0].text, "* Circuit name: tubecircuit_standard_01\n"
                                            "VA InA 0 0 AC 1 0\n"
                                            "VHT VPP 0 300\n"
                                            "R3 cathode 0 1000\n"
                                            "R4 VPP OutA 110000\n"
                                            "R1 N001 0 1e+06\n"
                                            "R2 dcinput N001 10000\n"
                                            "C21 cathode 0 6.8e-07\n"
                                            "R5 N001 InA 1\n"
                                            "G1.V1a cathode OutA dcinput cathode {gm}\n"
                                            "Cgp.V1a dcinput OutA 1.6p\n"
                                            ".ac lin 3 250 750\n"
                                            ".pz 0 0 0 0 vol pz");

    // Once the DC analysis has derived gm.v1a it lands in the triode's line.
    stage->modelA.definition.derivedValues.emplace_back("gm.v1a", 0.0016);
    // Stands in for a DC run. The derived value goes by the row's name without its brackets, so
    // the row <gm.v1a> supplies the {gm} of the triode V1a.
    stage->simulate(stage->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0);
    EXPECT_TRUE(stage->modelA.acDeck[0].lines.contains("G1.V1a cathode OutA dcinput cathode 0.0016"));
}

bool deckHasElement(const qv::spicedeck& deck, const juce::String& element)
{
    return qvtest::deckHas(deck, element);
}

// Moves the switches one after another on a single circuit, so each block starts from the settings
// left by the one before; SWITCH_K1A, for instance, stays at 0 from its check onwards.
TEST(TubeStageDecks, ChannelSwitchesOfTheSecondStage)
{
    auto stage = makeStage<amp_7410_v1b<float>>("amp_7410_v1b");
    // Rebuilds the signal deck and returns a copy of it. A deck kept in a variable therefore does
    // not follow later switch changes; ac() has to be called again after each.
    auto ac = [&] {
        stage->simulate(stage->modelA, qv::deckAC | qv::deckPoleZero, 0, 1.0f);
        return stage->modelA.acDeck[0];
    };
    // The switch table names the pots as XU3 and XU7, but in the deck each is two resistors, so
    // both halves are listed here and both must go with the one entry.
    const char* rhythm[] = { "C7", "R8", "C6", "R7", "R9", "C8", "R10", "RBRIGHT", "R18", "C12", "C11", "R1.XU3", "R2.XU3" };
    const char* lead[] = { "C10", "R12", "R11", "C9", "R15", "R1.XU7", "R2.XU7" };

    // As created: the lead network and the cathode capacitor, no rhythm network.
    auto deck = ac();
    for (auto* e : lead)
        EXPECT_TRUE(deckHasElement(deck, e)) << e;
    for (auto* e : rhythm)
        EXPECT_FALSE(deckHasElement(deck, e)) << e;
    EXPECT_TRUE(deckHasElement(deck, "C15"));
    EXPECT_TRUE(deckHasElement(deck, "C1"));

    // C15 is listed at position 0 of this switch, so moving it from its default of 1 removes the
    // cathode capacitor.
    stage->storeAndApplyParameter("SWITCH_K1A", 0, false, true);
    EXPECT_FALSE(deckHasElement(ac(), "C15"));

    // The rhythm channel with its crunch path choices.
    stage->storeAndApplyParameter("SWITCH_CHANNEL", 0, false, true);
    deck = ac();
    for (auto* e : lead)
        EXPECT_FALSE(deckHasElement(deck, e)) << e;
    // SWITCH_CRUNCH_PATH still stands at its default 1, which removes C7 and R8. That is why only
    // one of the two branches is present although the whole rhythm network is switched in.
    EXPECT_TRUE(deckHasElement(deck, "R7") && deckHasElement(deck, "C6"));
    EXPECT_FALSE(deckHasElement(deck, "R8") || deckHasElement(deck, "C7"));
    EXPECT_TRUE(deckHasElement(deck, "R1.XU3") && deckHasElement(deck, "R18"));

    // At 0 the path switch swaps the branches, bringing back C7 and R8 for C6 and R7, while the
    // other two switches remove R18 with C12 and RBRIGHT.
    stage->storeAndApplyParameter("SWITCH_CRUNCH_PATH", 0, false, true);
    stage->storeAndApplyParameter("SWITCH_CRUNCH_BLEED", 0, false, true);
    stage->storeAndApplyParameter("SWITCH_BRIGHT", 0, false, true);
    deck = ac();
    EXPECT_TRUE(deckHasElement(deck, "R8") && deckHasElement(deck, "C7"));
    EXPECT_FALSE(deckHasElement(deck, "R7") || deckHasElement(deck, "C6"));
    EXPECT_FALSE(deckHasElement(deck, "R18") || deckHasElement(deck, "C12") || deckHasElement(deck, "RBRIGHT"));

    // Position 2 keeps both networks.
    stage->storeAndApplyParameter("SWITCH_CHANNEL", 2, false, true);
    deck = ac();
    EXPECT_TRUE(deckHasElement(deck, "R1.XU7") && deckHasElement(deck, "R1.XU3"));
}

// The alias OutA>cathode moves this stage's output to the cathode, so the impedance probe has to
// be attached there and not at a node called OutA.
TEST(TubeStageDecks, DriverProbesItsCathode)
{
    auto stage = makeStage<amp_7410_v3b<float>>("amp_7410_v3b");
    stage->simulate(stage->modelA, qv::deckOutputImpedance | qv::deckAC, 0, 1.0f);
    EXPECT_EQ(stage->modelA.outzDeck.lines[stage->modelA.outzDeck.lines.size() - 1], "Rout_OUTZ 0 cathode 100meg");

    // The supply sags in the alternate model: VHT starts with V.
    stage->simulate(stage->modelB, qv::deckOperatingPoint, 0, 0.5f);
    // The last argument of simulate scales the supply: 400 V from the VHT row times 0.5 gives 200.
    EXPECT_TRUE(stage->modelB.opDeck.lines.contains("VHT VPP 0 200"));
}

// Registration -------------------------------------------------------------

void registerOnce()
{
    // More than one test calls this and gtest may run them filtered or shuffled. The flag keeps
    // registration to a single run per process, whichever test comes first.
    static std::once_flag once;
    std::call_once(once, [] { registerTubeStageCircuits(); });
}

// The entry a stage's registration builds, with the test's playable creators
// standing in while the stage classes are abstract.
template <template <typename> class Stage>
circuitregistryentry entryOf()
{
    // Name and description function are taken from the float variant and stand for both
    // precisions; only the creators differ.
    return circuitregistryentry(Stage<float>::getTable().typeName, &qv::createCircuit<playable<Stage<float>>>,
                                &qv::createCircuit<playable<Stage<double>>>, &Stage<float>::describe);
}

TEST(TubeStageRegistration, EntriesCarryTheirDescriptors)
{
    registerOnce();

    struct Row
    {
        const char* type;
        const char* searchText;
        const char* description;
    };
    const Row rows[] = {
        { "tubecircuit_standard_01", "tubecircuit_standard_01 tube input simple cathode follower", "Standard tube circuit 01" },
        { "amp_7410_v1b", "amp_7410_v1b tube gain 7410", "2nd stage of the 7410 (V1B)" },
        { "amp_7410_v3b", "amp_7410_v3b tube gain 7410 driver", "7th stage of the 7410 (V3B)" },
    };
    // Kept in the order of rows, so index 1 means amp_7410_v1b in both arrays.
    const circuitregistryentry built[] = { entryOf<tubecircuit_standard_01>(), entryOf<amp_7410_v1b>(),
                                           entryOf<amp_7410_v3b>() };

    for (int i = 0; i < 3; ++i)
    {
        // (The family's order is the registration test's business.)
        const circuitregistryentry* registered = circuitRegistry::find(rows[i].type);
        // The entry is dereferenced next, so a type missing from the registry ends the test at
        // this point.
        ASSERT_NE(registered, nullptr) << rows[i].type;
        const auto& entry = *registered;
        EXPECT_EQ(entry.typeName, rows[i].type);
        EXPECT_EQ(entry.searchText, rows[i].searchText);
        EXPECT_EQ(entry.description, rows[i].description);
        EXPECT_EQ(entry.categories, juce::StringArray("Tube stages"));
        EXPECT_EQ(entry.date, "140618");
        EXPECT_NE(entry.floatCreator, nullptr);
        EXPECT_NE(entry.doubleCreator, nullptr);
    }

    // The built entry's creators make the stage the name asks for.
    std::unique_ptr<jcCircuit<double>> made(built[1].doubleCreator("amp_7410_v1b", 3, juce::ValueTree("circuit"),
                                                                   nullptr, nullptr));
    // The object made is the playable wrapper; the cast succeeds because the wrapper derives from
    // the stage of that name and precision.
    EXPECT_NE(dynamic_cast<amp_7410_v1b<double>*>(made.get()), nullptr);
}

TEST(TubeStageRegistration, CreationByName)
{
    registerOnce();
    // Lookup respects case: the upper-case spelling of a registered name gives no circuit at all,
    // not the stage.
    EXPECT_EQ(createDoubleCircuit("AMP_7410_V1B", 1, juce::ValueTree("circuit"), nullptr, nullptr), nullptr);

    auto circuit = createDoubleCircuit("amp_7410_v1b", 1, juce::ValueTree("circuit"), nullptr, nullptr);
    ASSERT_NE(circuit, nullptr);
    EXPECT_NE(dynamic_cast<amp_7410_v1b<double>*>(circuit.get()), nullptr);
    EXPECT_EQ(circuit->getInputPinName(1), "VPP");
    EXPECT_EQ((int) circuit->getParameterValue("SWITCH_CHANNEL"), 1);
}
} // namespace
} // namespace
} // namespace tubestages_tests
