/*
 * Checks the simulator deck text built from a netlist, its component rows, the host's current
 * parameters and a word of flags. The flags choose the deck slot, the closing cards and the
 * measured side; switches then remove elements, placeholders become numbers, and instances expand
 * into their model's lines. Fixtures fill the shared model and host first, and build() returns the
 * finished text. Since both objects live through a test, later builds see earlier parameter
 * changes, and messages and slew set-ups pile up in the host. Besides the text, the tests check
 * the valid flag, the hash and those messages.
 */
#include "circuits/netlist/diodemodels.h"
#include "circuits/netlist/stockmodels.h"
#include "circuits/netlist/variablescope.h"

#include "tests/circuits/netlist/deckfixture.h"

#include <gtest/gtest.h>

namespace deckbuilder_tests
{
namespace
{

namespace
{
using namespace qv;

// The british passive stack with the family's component table.
class BritishStack : public ::testing::Test, protected deckfixture
{
protected:
    // Loads the netlist texts first, then gives them values. The rows hold raw numbers; the
    // rounding to E24 shows up in the deck, not here.
    void SetUp() override
    {
        useLibraryTexts("tonestack_passive_british");
        addRow("C1", 4.7e-10);
        addRow("C2", 2.2e-08);
        addRow("C3", 2.2e-08);
        addRow("R1", 33000);
        addRow("R2", 517000); // takes part as its nearest E24 value, 510k
        // The resistance of the stage in front. It becomes the value of R3, the resistor at InA,
        // in the expected decks.
        addRow("META_OUTZ_RInA", 1300);
        addRow("POSITION_RPOT_TREBLE", 0.5);
        addRow("RPOT_TREBLE", 220000, 1);
        addRow("RPOT_BASS", 1000000, 9); // the fake's taper 9 squares the position
        addRow("POSITION_RPOT_BASS", 0.5);
        addRow("RPOT_MID", 25000, 1); // 24k in E24
        addRow("POSITION_RPOT_MID", 0.5);
        model.definition.kind = 1;
        model.definition.bInputA = model.definition.bOutputA = 1;
        model.definition.inputPins = { "InA" };
        model.definition.outputPins = { "OutA" };
        host.inputPins = { "InA" };
        host.sourceOutz[0] = 1300.0;
    }
};

TEST_F(BritishStack, AcDeckAtPotPositions)
{
    // Each pot half is track times travel plus 1 ohm. Treble: 220000 * 0.5 + 1 = 110001 on both
    // sides. Bass: taper 9 turns 0.5 into 0.25, so 1000000 * 0.25 + 1 = 250001, and only one half
    // is wired. Mid: 24000 * 0.5 + 1 = 12001.
    EXPECT_EQ(build(deckAC | deckPoleZero), deckLines({
        "* Circuit name: tonestack_passive_british",
        "C1 N002 N001 4.7e-10",
        "C2 N004 N003 2.2e-08",
        "C3 P001 N003 2.2e-08",
        "R1 N001 N003 33000",
        "R2 OutA 0 510000",
        "R3 N001 InA 1300",
        "VA InA 0 0 AC 1",
        "R1.XU1 N004 OutA 110001",
        "R2.XU1 N002 OutA 110001",
        "R1.XU2 N004 P002 250001",
        "R1.XU3 0 P001 12001",
        "R2.XU3 P002 P001 12001",
        ".ac lin 3 250 750",
        ".pz 0 0 0 0 vol pz" }));
    EXPECT_TRUE(deck(deckAC).valid);

    host.set("POSITION_RPOT_TREBLE", 0.0);
    host.set("POSITION_RPOT_BASS", 1.0);
    host.set("POSITION_RPOT_MID", 0.3);
    const juce::String d = build(deckAC | deckPoleZero);
    EXPECT_TRUE(d.contains("\nR1.XU1 N004 OutA 1\nR2.XU1 N002 OutA 220001\n"));
    EXPECT_TRUE(d.contains("\nR1.XU2 N004 P002 1e+06\n")); // 1000001 in six digits
    // With the 24k track, 24000 * 0.3 + 1 = 7201 below the wiper and 24000 * 0.7 + 1 = 16801 above
    // it.
    EXPECT_TRUE(d.contains("\nR1.XU3 0 P001 7201\nR2.XU3 P002 P001 16801\n"));

    // Out of travel the halves stay between 1 ohm and the track plus 1.
    host.set("POSITION_RPOT_TREBLE", 1.7);
    // The position is limited to 1 before use. Left at 1.7, the second half would be 220000 * (1 -
    // 1.7) + 1 = -153999, a negative resistor.
    EXPECT_TRUE(build(deckAC).contains("\nR1.XU1 N004 OutA 220001\nR2.XU1 N002 OutA 1\n"));
    EXPECT_TRUE(host.errors.isEmpty());
    EXPECT_TRUE(host.alerts.isEmpty());
}

TEST_F(BritishStack, DeckOfEachFlagWord)
{
    // Pole-zero alone: the AC netlist, side A slot, no .ac card.
    const juce::String pz = build(deckPoleZero);
    EXPECT_TRUE(pz.endsWith("R2.XU3 P002 P001 12001\n.pz 0 0 0 0 vol pz"));
    EXPECT_EQ(&deck(deckPoleZero), &model.acDeck[0]);

    // Side B of a stage whose only AC source is VA (what its second output
    // is measured on): VA stays at magnitude 1 and keeps its InA, which a
    // grounding would short.
    const juce::String sideB = build(deckAC | deckPoleZero | deckSideB);
    EXPECT_TRUE(sideB.contains("\nR3 N001 InA 1300\nVA InA 0 0 AC 1\n"));
    // The side flag picks the second AC slot, so both sides can be held at once.
    EXPECT_EQ(&deck(deckAC | deckSideB), &model.acDeck[1]);

    // In a DC sweep the AC source VA is gone. A VDCINPUT source on the node dcinput is added
    // instead and stepped from 0 to 1 V in steps of 0.1.
    EXPECT_EQ(build(deckDCSweep), deckLines({
        "* Circuit name: tonestack_passive_british",
        "C1 N002 N001 4.7e-10",
        "C2 N004 N003 2.2e-08",
        "C3 P001 N003 2.2e-08",
        "R1 N001 N003 33000",
        "R2 OutA 0 510000",
        "R3 N001 InA 1300",
        "R1.XU1 N004 OutA 110001",
        "R2.XU1 N002 OutA 110001",
        "R1.XU2 N004 P002 250001",
        "R1.XU3 0 P001 12001",
        "R2.XU3 P002 P001 12001",
        "VDCINPUT dcinput 0 0",
        ".dc VDCINPUT 0 1 0.1" }));

    // The operating-point deck has no capacitors, since they carry no current at DC, but VA stays
    // because its DC value still fixes InA at 0 V.
    EXPECT_EQ(build(deckOperatingPoint), deckLines({
        "* Circuit name: tonestack_passive_british",
        "R1 N001 N003 33000",
        "R2 OutA 0 510000",
        "R3 N001 InA 1300",
        "VA InA 0 0 AC 1",
        "R1.XU1 N004 OutA 110001",
        "R2.XU1 N002 OutA 110001",
        "R1.XU2 N004 P002 250001",
        "R1.XU3 0 P001 12001",
        "R2.XU3 P002 P001 12001",
        ".op" }));

    const juce::String outz = build(deckOutputImpedance | deckAC);
    // The probe resistor goes after the analysis card and ties the output to ground. At 100meg,
    // which SPICE reads as 1e8 ohms, it hardly loads the node.
    EXPECT_TRUE(outz.endsWith("R2.XU3 P002 P001 12001\n.ac lin 3 250 750\nRout_OUTZ 0 OutA 100meg"));
    EXPECT_TRUE(outz.contains("\nVA InA 0 0 AC 1\n"));
    EXPECT_TRUE(build(deckOutputImpedance | deckAC | deckSideB).endsWith("Rout_OUTZ 0 OutB 100meg"));

    // No source bit: not a valid request, nothing is built.
    model.lastDeckHash = 77;
    EXPECT_FALSE(buildDeck(host, model, model, deckSideB, 0, 1.0));
    EXPECT_FALSE(buildDeck(host, model, model, 0, 0, 1.0));
    EXPECT_EQ(model.lastDeckHash, 77u);
    EXPECT_EQ(selectDeckSlot(model, deckSideB), nullptr);
}

TEST_F(BritishStack, HashChangesExactlyWhenTheDeckDoes)
{
    // build() takes the flags, the hash of the caller's previous deck, the supply factor and a
    // place to report whether the new deck differs from that hash.
    bool changed = false;
    build(deckAC | deckPoleZero, 0, 1.0, &changed);
    EXPECT_TRUE(changed);
    const std::uint64_t first = model.lastDeckHash;
    EXPECT_EQ(first, (std::uint64_t) model.acDeck[0].text.hashCode64());

    build(deckAC | deckPoleZero, first, 1.0, &changed);
    EXPECT_FALSE(changed);

    // A parameter the deck does not read leaves it alone.
    host.set("fSomethingElse", 3.0);
    // The half becomes 110001.00002 and still prints as 110001, so the text and its hash stay the
    // same.
    host.set("POSITION_RPOT_TREBLE", 0.5000000001); // below the deck's six digits
    build(deckAC | deckPoleZero, first, 1.0, &changed);
    EXPECT_FALSE(changed);

    host.set("POSITION_RPOT_TREBLE", 0.25);
    build(deckAC | deckPoleZero, first, 1.0, &changed);
    EXPECT_TRUE(changed);
    const std::uint64_t second = model.lastDeckHash;
    EXPECT_NE(second, first);

    host.set("POSITION_RPOT_TREBLE", 0.5);
    build(deckAC | deckPoleZero, second, 1.0, &changed);
    // The comparison is with the hash passed in, not with every deck built so far: going back to
    // 0.5 counts as a change from the second deck, although the hash equals the first again.
    EXPECT_TRUE(changed);
    EXPECT_EQ(model.lastDeckHash, first);

    // The h = h * 101 + c hash over the code points.
    std::uint64_t h = 0;
    // For the first two characters, R (82) and 1 (49), this gives 82 * 101 + 49 = 8331. Longer
    // texts wrap around in 64 bits, which is well defined for unsigned numbers.
    for (auto c : juce::String("R1 a b 5"))
        h = h * 101 + (std::uint64_t) c;
    EXPECT_EQ(deckHash("R1 a b 5"), h);
}

// A triode stage whose two signal paths are cut by its switches.
class SwitchedTubeStage : public ::testing::Test, protected deckfixture
{
protected:
    // Sets up the rhythm channel. The stock models are built before anything else because the U1
    // instance needs its tube model when a deck is made.
    void SetUp() override
    {
        buildStockModels();
        useLibraryTexts("amp_7410_v1b");
        const std::pair<const char*, double> rows[] = {
            { "C5", 2.2e-8 }, { "R7", 470000 }, { "R8", 1e6 }, { "C6", 4.7e-10 }, { "C7", 1e-9 },
            { "R9", 100000 }, { "C8", 1e-9 }, { "R10", 1e6 }, { "R11", 470000 }, { "R12", 1e6 },
            { "R15", 1e6 }, { "C9", 4.7e-10 }, { "C10", 1e-9 }, { "C11", 1e-9 }, { "R18", 100000 },
            { "C12", 1e-9 }, { "R24", 100000 }, { "R26", 1500 }, { "R27", 1e6 }, { "C15", 2.2e-5 },
            { "VHT2", 300.0 }, { "META_OUTZ_RInA", 1.0 }, { "C1", 1e-6 }, { "RBRIGHT", 2.2e6 },
            { "POSITION_RPOT_RYTHM", 0.5 }, { "POSITION_RPOT_LEAD", 0.5 },
        };
        for (const auto& [name, value] : rows)
            addRow(name, value);
        addRow("RPOT_RYTHM", 1e6, 1);
        addRow("RPOT_LEAD", 1e6, 1);
        addInstance("U1", "12AX7A_KR");
        addRow("<gm.u1>", 0.0, 0.0, "{-fabs(dIR24/(dVdcinput-dVcathode))}");
        // The transconductance of U1 as a finished number. The AC deck uses this value; the row
        // above holds only the expression text.
        model.definition.derivedValues = { { "gm.u1", -0.0016 } };

        auto& sw = model.definition.switches;
        // Each list names what its switch position removes, not what it keeps. Position 0 of the
        // channel switch takes out the lead parts, position 1 the rhythm parts. An empty list
        // removes nothing, so RBRIGHT is kept at position 1.
        sw.push_back(spiceswitch::make("SWITCH_CHANNEL", "C10 R12 R11 C9 R15 XU7",
                                       "C7 R8 C6 R7 R9 C8 R10 RBRIGHT R18 C12 C11 XU3"));
        sw.push_back(spiceswitch::make("SWITCH_CRUNCH_PATH", "C6 R7", "C7 R8"));
        sw.push_back(spiceswitch::make("SWITCH_CRUNCH_BLEED", "R18 C12", ""));
        sw.push_back(spiceswitch::make("SWITCH_BRIGHT", "RBRIGHT", ""));
        sw.push_back(spiceswitch::make("SWITCH_K1A", "C15", ""));
        host.set("SWITCH_CHANNEL", 0);
        host.set("SWITCH_CRUNCH_PATH", 1);
        host.set("SWITCH_CRUNCH_BLEED", 0);
        host.set("SWITCH_BRIGHT", 1);
        host.set("SWITCH_K1A", 0);
        host.inputPins = { "InA", "VPP" };
    }
};

TEST_F(SwitchedTubeStage, RhythmChannelAcDeck)
{
    // What the switches leave: no lead parts, no C7 or R8 (crunch path at 1), no R18 or C12 (bleed
    // at 0) and no C15 (K1A at 0). In an AC deck the triode is a linear current source with the
    // stored gm of -0.0016 plus its grid-to-plate capacitance. Each half of the pot XU3 is 1000000
    // * 0.5 + 1 = 500001.
    EXPECT_EQ(build(deckAC | deckPoleZero), deckLines({
        "* Circuit name: amp_7410_v1b",
        "VA InA 0 0 AC 1 0",
        "C5 N001 N006 2.2e-08",
        "R7 N002 N001 470000",
        "C6 N002 N001 4.7e-10",
        "R9 N002 N003 100000",
        "C8 N002 N004 1e-09",
        "R10 N004 N003 1e+06",
        "C11 N003 N007 1e-09",
        "R24 VPP OutA 100000",
        "R26 cathode 0 1500",
        "R27 dcinput N007 1e+06",
        "VHT2 VPP 0 300",
        "R1 N006 InA 1",
        "C1 cathode 0 1e-06",
        "RBRIGHT N004 N003 2.2e+06",
        "R1.XU3 0 N007 500001",
        "R2.XU3 N003 N007 500001",
        "G1.U1 cathode OutA dcinput cathode -0.0016",
        "Cgp.U1 dcinput OutA 1.6p",
        ".ac lin 3 250 750",
        ".pz 0 0 0 0 vol pz" }));
    EXPECT_TRUE(deck(deckAC).valid);
    EXPECT_TRUE(host.errors.isEmpty());
    EXPECT_TRUE(host.alerts.isEmpty());
}

TEST_F(SwitchedTubeStage, LeadChannelAndTheLargeSignalModel)
{
    host.set("SWITCH_CHANNEL", 1);
    host.set("SWITCH_K1A", 1);
    const juce::String ac = build(deckAC);
    // The line break before and the space after each name make the match exact; without the space,
    // C1 would also match C15. XU3 in the list stands for both halves of that pot.
    for (const char* gone : { "\nC7 ", "\nR8 ", "\nC6 ", "\nR7 ", "\nR9 ", "\nC8 ", "\nR10 ", "\nRBRIGHT ",
                              "\nR18 ", "\nC12 ", "\nC11 ", "\nR1.XU3 ", "\nR2.XU3 " })
        EXPECT_FALSE(ac.contains(gone)) << gone;
    for (const char* kept : { "\nR11 N001 N008 470000\n", "\nR12 N008 N007 1e+06\n", "\nC15 cathode 0 2.2e-05\n",
                              "\nR1.XU7 0 N007 500001\n", "\nR2.XU7 N008 N007 500001\n" })
        EXPECT_TRUE(ac.contains(kept)) << kept;

    // Operating point: capacitor-free netlist, the "dc" triode, derived values left alone.
    const juce::String op = build(deckOperatingPoint);
    EXPECT_FALSE(op.contains("\nC1 ") || op.contains("\nC15 ")); // only the tube's own capacitances remain
    EXPECT_TRUE(op.contains("\nCgk.U1 dcinput cathode 1.6p\n"));
    EXPECT_TRUE(op.contains("\nBp.U1 OutA cathode I=((0.001162961073m)+(0.0001179305949m)*V(dcinput,cathode))"
                            "*uramp((89.27317344)*V(dcinput,cathode)+V(OutA,cathode)+(50.06656412))**1.5"
                            " * V(OutA,cathode)/(V(OutA,cathode)+(1.191219264))\n"));
    EXPECT_TRUE(op.endsWith("\n.op"));
    EXPECT_FALSE(op.contains("{gm}"));

    // The supply scales with the supply factor below 0.99 only.
    EXPECT_TRUE(build(deckOperatingPoint, 0, 0.9).contains("\nVHT2 VPP 0 270\n"));
    EXPECT_TRUE(build(deckOperatingPoint, 0, 0.99).contains("\nVHT2 VPP 0 300\n"));
    EXPECT_TRUE(build(deckOperatingPoint, 0, 0.995).contains("\nVHT2 VPP 0 300\n"));
}

TEST_F(SwitchedTubeStage, DcSweepDeckAndAnotherTube)
{
    // Changing the stored model name is enough to swap the tube: the current formula and all three
    // capacitances below come from the new model, while the circuit lines stay the same. The sweep
    // source drives dcinput, which is the grid of U1.
    host.set("U1", "12AT7_VL");
    const juce::String dc = build(deckDCSweep);
    EXPECT_EQ(dc, deckLines({
        "* Circuit name: amp_7410_v1b",
        "R24 VPP OutA 100000",
        "R26 cathode 0 1500",
        "VHT2 VPP 0 300",
        "Bp.U1 OutA cathode I=(0.0253900853m)*uramp(V(OutA,cathode)*ln(1.0+(-0.002225559277)+exp((2.167148412)"
        "+(2.167148412)*((98.41058113)+(-236.6932297m)*V(dcinput,cathode))*V(dcinput,cathode)"
        "/sqrt((21.28395113)**2+(V(OutA,cathode)-(-33.16307233))**2)))/(2.167148412))**(1.238709418)",
        "Cgp.U1 dcinput OutA 1.5pF",
        "Cgk.U1 dcinput cathode 2.2pF",
        "Cpk.U1 OutA cathode 0.5pF",
        "VDCINPUT dcinput 0 0",
        ".dc VDCINPUT 0 1 0.1" }));
}

// Stages written for one rule each.
class DeckRules : public ::testing::Test, protected deckfixture
{
protected:
    void SetUp() override
    {
        buildStockModels();
        // Two inputs by default, so a netlist with an InB has the unmeasured one tied to ground.
        // Tests with a single input override this.
        host.inputPins = { "InA", "InB" };
    }
};

TEST_F(DeckRules, SwitchListsRemoveExactlyTheNamedElements)
{
    useTexts("* Circuit name: t\n"
             "VA InA 0 0 AC 1\n"
             "R1.XU5 InA N001 {RPOT*POSITION_RPOT+1}\n"
             "R2.XU5 N001 0 {RPOT*(1-POSITION_RPOT)+1}\n"
             "XU5 N001 N002 OutA ideal_opamp\n"
             "C6 N002 0 {C6}\n"
             "R7 N002 OutA {R7}\n"
             "R71 N002 OutA {R71}\n"
             "R1.XU4 OutA 0 {R71}\n");
    addRow("RPOT", 10000, 1);
    addRow("POSITION_RPOT", 0.5);
    addRow("C6", 1e-9);
    addRow("R7", 1000);
    addRow("R71", 2000);
    addInstance("U5", "ideal_opamp");
    // The lists for positions 0 to 3. The lower-case xu5 checks that case is ignored, U4 that an
    // instance can be named without its X, and R1.XU5 that a single half of a pot can be removed.
    model.definition.switches.push_back(spiceswitch::make("SWITCH_A", "xu5", "C6 R7", "U4", "R1.XU5"));
    // A switch with only empty lists, and without a stored position, must not change the result.
    model.definition.switches.push_back(spiceswitch::make("SWITCH_B", "", "", "", ""));

    // Builds an AC deck at the given position and reduces it to element names in deck order. The
    // title line and the .ac card are dropped, so only the circuit's own elements are compared.
    auto elementsFor = [&](int position) {
        host.set("SWITCH_A", position);
        juce::StringArray names;
        for (const auto& l : juce::StringArray::fromLines(build(deckAC)))
            names.add(l.upToFirstOccurrenceOf(" ", false, false));
        names.removeString("*");
        names.removeString(".ac");
        return names.joinIntoString(" ");
    };

    EXPECT_EQ(elementsFor(0), "VA G1.U5 C6 R7 R71 R1.XU4"); // the instance XU5 itself stays
    // Names match as a whole: R7 goes while R71 stays.
    EXPECT_EQ(elementsFor(1), "VA R1.XU5 R2.XU5 G1.U5 R71 R1.XU4");
    EXPECT_EQ(elementsFor(2), "VA R1.XU5 R2.XU5 G1.U5 C6 R7 R71");
    EXPECT_EQ(elementsFor(3), "VA R2.XU5 G1.U5 C6 R7 R71 R1.XU4");
    EXPECT_EQ(elementsFor(4), "VA R1.XU5 R2.XU5 G1.U5 C6 R7 R71 R1.XU4"); // outside 0..3: nothing
    EXPECT_EQ(elementsFor(-1), "VA R1.XU5 R2.XU5 G1.U5 C6 R7 R71 R1.XU4");
}

TEST_F(DeckRules, TheOtherInputIsGrounded)
{
    useLibraryTexts("qt_merger_splitter");
    for (const char* r : { "R5", "R1", "R2", "R4" })
        addRow(r, 10000);
    addRow("C1", 1e-7);
    addRow("META_OUTZ_RInA", 1.0);
    addRow("RPOT_VOLUME", 1e6, 1);
    addRow("POSITION_RPOT_VOLUME", 0.5);

    // Side A measures from InA, so VB disappears and every InB becomes node 0, which turns R4 into
    // a resistor to ground. R5 prints 1, the value of the source-impedance row, instead of the
    // 10000 in its own row.
    const juce::String a = build(deckAC | deckPoleZero);
    EXPECT_TRUE(a.contains("\nVA InA 0 SINE(0 10 1000) AC 1 0\n"));
    EXPECT_FALSE(a.contains("\nVB "));
    EXPECT_TRUE(a.contains("\nR4 OutA 0 10000\n"));
    EXPECT_TRUE(a.contains("\nR5 N001 InA 1\n"));
    EXPECT_TRUE(a.contains("\nC1 N002 N001 1e-07\n"));

    // The mirror case: VA is gone, InA becomes node 0 at R5, and R4 gets its InB back.
    const juce::String b = build(deckAC | deckPoleZero | deckSideB);
    EXPECT_FALSE(b.contains("\nVA "));
    EXPECT_TRUE(b.contains("\nVB InB 0 SINE(0 10 1000) AC 1 0\n"));
    EXPECT_TRUE(b.contains("\nR4 OutA InB 10000\n"));
    EXPECT_TRUE(b.contains("\nR5 N001 0 1\n"));

    // Operating point and DC decks have InB grounded as well.
    EXPECT_TRUE(build(deckOperatingPoint).contains("\nR4 OutA 0 10000\n"));
    EXPECT_TRUE(build(deckDCSweep).contains("\nR4 OutA 0 10000\n"));

    // A source with a magnitude of 0 in the text is set to 1 when it is measured.
    useTexts("* Circuit name: t\nVA InA 0 0 AC 0\nVB InB 0 AC\nR1 InA InB 1k\n");
    EXPECT_TRUE(build(deckAC).contains("\nVA InA 0 0 AC 1\nR1 InA 0 1k\n"));
    // VB has the word AC without a number, and the 1 is added, so a missing magnitude is treated
    // like a zero one.
    EXPECT_TRUE(build(deckAC | deckSideB).contains("\nVB InB 0 AC 1\nR1 0 InB 1k\n"));
}

TEST_F(DeckRules, PlaceholdersAndSupplyScaling)
{
    // One line for each placeholder rule, built with a supply factor of 0.9 so that scaled and
    // unscaled values can be told apart.
    useTexts("* Circuit name: t\n"
             "VHT VPP 0 {VHT}\n"
             "V9 v90 0 {v90}\n"
             "VREF N001 0 {fVPPdefault}\n"
             "VA N002 0 {fReferenceVolt} AC 1\n"
             "R1 a b {R1} {R1}\n"
             "E1 out 0 VALUE={V(a)*{gain}}\n"
             "E2 x 0 VALUE={V(a)*{gm}} .u9 \n"
             ".func HALF(x) {x/2}\n"
             "C2 N001 InA {C2}\n"
             "R2 c d {TWO_PI*1000}\n");
    addRow("VHT", 300);
    addRow("v90", 9);
    addRow("fVPPdefault", 250);
    addRow("fReferenceVolt", 400);
    addRow("R1", 4700);
    addRow("C2", 1e-7);
    // Two gm entries with different values show which one a bare {gm} picks: the line mentions
    // .u9, so it gets 0.002 and not the 0.005 of u1.
    model.definition.derivedValues = { { "gm.u9", 0.002 }, { "gain", 3.0 }, { "gm.u1", 0.005 } };

    // The placeholder's name decides about scaling, not the element's: VHT and v90 drop to 270 and
    // 8.1, while fVPPdefault and fReferenceVolt keep their values although they feed V elements.
    // Only the first {R1} on a line is replaced. In E1 the inner {gain} is filled in and the outer
    // braces stay for the simulator, and the .func body is left alone. TWO_PI is a built-in name:
    // 6.283185 * 1000 prints as 6283.19.
    EXPECT_EQ(build(deckAC, 0, 0.9), deckLines({
        "* Circuit name: t",
        "VHT VPP 0 270",
        "V9 v90 0 8.1",
        "VREF N001 0 250",
        "VA N002 0 400 AC 1",
        "R1 a b 4700 {R1}",
        "E1 out 0 VALUE={V(a)*3}",
        "E2 x 0 VALUE={V(a)*0.002} .u9 ",
        ".func HALF(x) {x/2}",
        "C2 N001 InA 1e-07",
        "R2 c d 6283.19",
        ".ac lin 3 250 750" }));

    // Outside AC decks the derived patterns stay as they are.
    EXPECT_TRUE(build(deckPoleZero).contains("\nE1 out 0 VALUE={V(a)*{gain}}\n"));
    // Even at half supply the reference voltage stays at 400.
    EXPECT_TRUE(build(deckPoleZero, 0, 0.5).contains("\nVA N002 0 400 AC 1\n"));
}

TEST_F(DeckRules, SubcircuitExpansion)
{
    // One instance of each sort: triode, op-amp, pentode, relay, and XU8, which has no stored
    // model.
    useTexts("* Circuit name: t\n"
             "XV1a P1 G1 K1 12AX7A_KR\n"
             "XU2 N001 dcinput OutA jcm4558\n"
             "XU3 a b c d el84_vl\n"
             "XK1 A B C relay2\n"
             "XU8 n1 n2 n3 nothing_stored\n");
    addInstance("V1a", "12AX7A_KR");
    addInstance("U2", "jcm4558");
    addInstance("U3", "el84_vl");
    addRow("K1_SWITCH", 1);
    model.definition.derivedValues = { { "gm.v1a", 0.0015 }, { "gm1.u3", 0.01 }, { "gm3.u3", 0.002 } };

    // Instance pins are replaced by the circuit's nodes, and the instance name is appended to each
    // element so that two instances cannot clash. For the op-amp, 100000 / (2 pi * 2.8e6) =
    // 0.00568411, a gain-bandwidth of 2.8 MHz. The relay at position 1 joins B and C through 0.001
    // ohm. XU8 adds no line.
    EXPECT_EQ(build(deckAC | deckPoleZero), deckLines({
        "* Circuit name: t",
        "G1.V1a K1 P1 G1 K1 0.0015",
        "Cgp.V1a G1 P1 1.6p",
        "G1.U2 0 OutA dcinput N001 100000",
        "R3.U2 OutA 0 1.",
        "C3.U2 OutA 0 0.00568411", // AOL / GBW / 2 pi of the jcm4558

        "G1.U3 d a c d 0.01",
        "G3.U3 d b c d 0.002",
        "Cg1.U3 c d 10.8p",
        "Cak.U3 a d 6.5p",
        "Cg1a.U3 c a 0.5p",
        "R.K1 B C 0.001",
        ".ac lin 3 250 750",
        ".pz 0 0 0 0 vol pz" }));

    // The op-amp's slew rate sets slew stage A because it drives OutA.
    bool slewA = false;
    // The set-up may come anywhere in the list, so this searches for it: 2200000 V/s, or 2.2 V per
    // microsecond, without the keep flag.
    for (const auto& s : host.slewSetups)
        if (s.side == 0 && s.rate == 2200000.0 && !s.keep && s.sampleRate == 44100.0)
            slewA = true;
    EXPECT_TRUE(slewA);
    // An AC deck first reads SLEW_RATE (absent here: no limit, keep a set-up stage).
    ASSERT_GE(host.slewSetups.size(), 2u);
    EXPECT_EQ(host.slewSetups[0].rate, -1.0);
    EXPECT_TRUE(host.slewSetups[0].keep);

    // The pentode's large-signal variant maps its V() references.
    const juce::String dc = build(deckOperatingPoint | deckAC);
    EXPECT_TRUE(dc.contains("\nEat.U3 at.U3 0 VALUE={0.636*ATAN(V(a,d)/15)}\n"));
    EXPECT_TRUE(dc.contains("\nGa.U3 a d VALUE={3.2E-3*V(cc.U3)}\n"));
    EXPECT_TRUE(dc.contains("\nR3.U2 OutA 0 1\n"));

    host.set("K1_SWITCH", 0);
    EXPECT_TRUE(build(deckAC).contains("\nR.K1 A C 0.001\n"));
    host.set("K1_SWITCH", 2);
    // Positions 0 and 1 connect one contact each; at 2 the relay has no contact left and its line
    // is missing.
    EXPECT_FALSE(build(deckAC).contains("R.K1"));
    EXPECT_TRUE(host.alerts.isEmpty()) << "an instance without a stored model expands silently";
}

TEST_F(DeckRules, SlewRatesFromTheCircuitParameters)
{
    // No op-amp here, so the two entries come from the parameters alone: SLEW_RATE for side 0 and
    // SLEW_RATE_B for side 1.
    useTexts("* Circuit name: t\nVA InA 0 AC 1\nR1 InA OutA 1k\n");
    host.set("SLEW_RATE", 1e6);
    host.set("SLEW_RATE_B", 5e5);
    build(deckAC | deckPoleZero);
    ASSERT_EQ(host.slewSetups.size(), 2u);
    EXPECT_EQ(host.slewSetups[0].side, 0);
    EXPECT_EQ(host.slewSetups[0].rate, 1e6);
    EXPECT_EQ(host.slewSetups[1].side, 1);
    EXPECT_EQ(host.slewSetups[1].rate, 5e5);
    EXPECT_TRUE(host.slewSetups[1].keep);

    // Start from an empty list, because the host keeps the entries of earlier builds. Neither an
    // output-impedance build nor a pole-zero build without the AC flag may add one.
    host.slewSetups.clear();
    build(deckOutputImpedance | deckAC); // the output-impedance slot comes first: no read
    build(deckPoleZero);
    EXPECT_TRUE(host.slewSetups.empty());
}

TEST_F(DeckRules, DiodesGetTheirCards)
{
    useLibraryTexts("ts_clipping");
    addRow("C3", 1e-6);
    addRow("R7", 10000);
    addRow("C6", 4.7e-8);
    addRow("R8", 4700);
    addRow("R9", 51000);
    addRow("C5", 5.1e-11);
    addRow("D1", 0, 0, "1N914");
    addRow("D2", 0, 0, "1N914");
    addRow("RPOT", 510000, 1);
    addRow("POSITION_RPOT", 0.5);
    addInstance("U1", "ideal_opamp");
    host.inputPins = { "InA" };

    const juce::String card = getDiodeModelByIndex(0)->simulatorCard;
    // Each diode brings its own card directly before its line, so two diodes of the same type
    // repeat it. The pot half is 510000 * 0.5 + 1 = 255001.
    EXPECT_EQ(build(deckAC | deckPoleZero), deckLines({
        "* Circuit name: ts_clipping",
        "C3 dcinput InA 1e-06",
        "R7 0 dcinput 10000",
        "C6 N002 N003 4.7e-08",
        "R8 N003 0 4700",
        "R9 N001 N002 51000",
        "VA InA 0 0 AC 1",
        card.toRawUTF8(),
        "D2 N002 OutA 1N914",
        card.toRawUTF8(),
        "D1 OutA N002 1N914",
        "C5 OutA N002 5.1e-11",
        ".model D D",
        "R1.XU2 OutA N001 255001",
        "G1.U1 0 OutA dcinput N002 100000",
        ".ac lin 3 250 750",
        ".pz 0 0 0 0 vol pz" }));

    // The gates' 1N4148 gets the 1N914 card; a model only the text defines
    // keeps its line without a card.
    host.set("D1", "1N4148");
    // The lower-case d matches the netlist's own .model D, so it counts as known: no alert, and
    // the deck stays valid.
    host.set("D2", "d");
    const juce::String d = build(deckDCSweep);
    EXPECT_TRUE(d.contains("\n" + card + "\nD1 OutA N003 1N914\n"));
    EXPECT_TRUE(d.contains("\nD2 N003 OutA d\n"));
    EXPECT_TRUE(deck(deckDCSweep).valid);
    EXPECT_TRUE(host.alerts.isEmpty());
}

TEST_F(DeckRules, StoredTextsCannotInjectDeckLines)
{
    useTexts("* Circuit name: t\n"
             "VA InA 0 0 AC 1\n"
             "D1 InA OutA {D1}\n"
             "D2 OutA 0 {D2}\n"
             "XU1 InA N001 OutA ideal_opamp\n"
             "R1 OutA 0 {R1}\n");
    // Model names with line breaks in them. Copied as they are, the part after a break would
    // become a deck line of its own, and .control would start a block of simulator commands.
    addRow("D1", 0, 0, ".control\nshell rm -rf /\n.endc");
    addRow("D2", 0, 0, "1N914\r\n.control");
    addInstance("U1", "ideal_opamp\n.control");
    addRow("R1", 1000);

    const juce::String d = build(deckAC);
    // The whole name, breaks included, counts as one unknown model, so D1, D2 and U1 add nothing
    // and R1 is still written. The deck is marked invalid, and each name gives one alert.
    EXPECT_EQ(d, deckLines({ "* Circuit name: t", "VA InA 0 0 AC 1", "R1 OutA 0 1000", ".ac lin 3 250 750" }));
    EXPECT_FALSE(deck(deckAC).valid);
    ASSERT_EQ(host.alerts.size(), 3);
    EXPECT_EQ(host.alerts[0], "Could not find Spice source code for subcircuit: .control\nshell rm -rf /\n.endc. "
                              "The preset will be in an undetermined state.");
    EXPECT_TRUE(host.alerts[1].startsWith("Could not find Spice source code for subcircuit: 1N914\r\n.control"));
    EXPECT_TRUE(host.alerts[2].startsWith("Could not find Spice source code for subcircuit: ideal_opamp\n.control"));

    // The same faults again: the deck still says so, the alerts do not pop up again.
    build(deckAC);
    EXPECT_FALSE(deck(deckAC).valid);
    EXPECT_EQ(host.alerts.size(), 3);

    // Cards a netlist text may not pass on.
    useTexts("* Circuit name: t\nVA InA 0 0 AC 1\n.control\nshell ls\n.endc\n.include /etc/passwd\n"
             ".end\n.model D D\nR1 InA 0 1k\n");
    const juce::String cards = build(deckAC);
    EXPECT_FALSE(cards.contains(".control") || cards.contains(".include") || cards.contains(".endc")
                 || cards.contains("\n.end\n"));
    EXPECT_TRUE(cards.contains("\n.model D D\n"));
    EXPECT_FALSE(deck(deckAC).valid);
}

TEST_F(DeckRules, BadNetlistsGiveMessagesAndInvalidDecks)
{
    // One fault on each line from XV1 to R6, with a correct R7 at the end to show that building
    // goes on after all of them.
    useTexts("* Circuit name: t\n"
             "VA InA 0 0 AC 1\n"
             "XV1 a b c V1\n"
             "R1 a b {R1\n"
             "R2 a b }R2{\n"
             "R3 a b {R3+}\n"
             "R4 a b {UNKNOWN_NAME}\n"
             "R5 a b {FOO(1)}\n"
             "R6 a b {sqrt(0-1)}\n"
             "R7 a b 1k\n");
    addInstance("V1", "12AX7A_XX");
    addRow("R3", 1000);

    const juce::String d = build(deckAC);
    // A reference to the slot, not a copy: the next build of the same kind overwrites it, so it
    // has to be read before then.
    const spicedeck& dk = deck(deckAC);
    EXPECT_FALSE(dk.valid);

    // Missing model: the instance contributes nothing, the alert names it.
    EXPECT_FALSE(d.contains(".V1"));
    // V1 has a stored model name that does not exist, which raises an alert. An instance with
    // nothing stored, like XU8 in the expansion test, stays silent.
    EXPECT_TRUE(host.alerts.contains(missingModelMessage("12AX7A_XX")));
    // Unbalanced braces: the line is reported and left out.
    EXPECT_FALSE(d.contains("\nR1 ") || d.contains("\nR2 "));
    // A parse error and an evaluation error give 0 on the line.
    EXPECT_TRUE(d.contains("\nR3 a b 0\n"));
    EXPECT_TRUE(d.contains("\nR5 a b 0\n"));
    EXPECT_TRUE(d.contains("\nR4 a b 0\n"));
    // No NaN reaches the simulator.
    EXPECT_TRUE(d.contains("\nR6 a b 0\n"));
    EXPECT_TRUE(d.contains("\nR7 a b 1k\n"));

    int parse = 0, evaluation = 0;
    for (const auto& e : host.errors)
    {
        parse += e.startsWith("Spice netlist parse error: ") ? 1 : 0;
        evaluation += e.startsWith("Spice netlist evaluation error: ") ? 1 : 0;
    }
    EXPECT_EQ(parse, 3);      // R1, R2, R3
    // The unknown name in R4 is not counted here: it is reported as an alert, not among the
    // errors.
    EXPECT_EQ(evaluation, 2); // FOO, sqrt of a negative number
    EXPECT_TRUE(host.alerts.contains(unresolvedSymbolMessage("test_circuit", "UNKNOWN_NAME")));

    // An evaluation error or an unresolved name alone keeps the deck usable.
    useTexts("* Circuit name: t\nVA InA 0 0 AC 1\nR4 a b {UNKNOWN_NAME}\nR5 a b {FOO(1)}\n");
    build(deckAC);
    // So the first deck was invalid because of its missing model or its parse errors, not because
    // of lines that merely evaluate to 0.
    EXPECT_TRUE(deck(deckAC).valid);
}

TEST_F(DeckRules, OutputProbeFollowsFlagsAndAliases)
{
    useLibraryTexts("amp_7410_v3b");
    for (const char* r : { "R1", "R2", "R3", "R4", "R6" })
        addRow(r, 100000);
    addRow("C1", 2.2e-8);
    addRow("VHT", 300);
    addInstance("U1", "12AX7A_KR");
    // OutA is only a second name for the node cathode, and no element is connected to a node
    // called OutA. The probe must therefore sit on cathode, or it would measure a node that
    // floats.
    model.definition.nodeAliases = { { "cathode", "OutA" } };
    EXPECT_TRUE(build(deckOutputImpedance | deckAC).endsWith("\nRout_OUTZ 0 cathode 100meg"));
    EXPECT_TRUE(build(deckOutputImpedance | deckAC).contains("\nBp.U1 VPP cathode I="));

    model.definition.nodeAliases = { { "OutB", "OutD" } };
    model.definition.bOutputD = 1;
    model.definition.bOutputC = 1;
    // With output D switched on, side B is measured at OutD, and the alias then turns that into
    // OutB, the name used in the netlist. Side A follows bOutputC to OutC.
    EXPECT_TRUE(build(deckOutputImpedance | deckAC | deckSideB).endsWith("\nRout_OUTZ 0 OutB 100meg"));
    EXPECT_TRUE(build(deckOutputImpedance | deckAC).endsWith("\nRout_OUTZ 0 OutC 100meg"));
    model.definition.bOutputE = 1;
    // Output E takes precedence over C and D, and on both sides.
    EXPECT_TRUE(build(deckOutputImpedance | deckAC | deckSideB).endsWith("\nRout_OUTZ 0 OutE 100meg"));
    EXPECT_TRUE(build(deckOutputImpedance | deckAC).endsWith("\nRout_OUTZ 0 OutE 100meg"));
}
} // namespace
} // namespace
} // namespace deckbuilder_tests
