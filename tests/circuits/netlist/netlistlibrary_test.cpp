/*
 * Checks the netlist library, which holds for each circuit type a full text, a DC text and a
 * capacitor-free text. Small parsing helpers turn netlist lines and the catalogue's short notation
 * into sets of names that can be compared. One test holds every registered type to general layout
 * and catalogue rules, others compare chosen types with texts written out in full or with rules
 * for one family, and the last feeds a small made-up file set to see which problems are reported.
 * The checks on real types share the library returned by get(), while the made-up set builds its
 * own through fromFiles().
 */
#include "circuits/netlist/diodemodels.h"
#include "circuits/netlist/netlistlibrary.h"
#include "circuits/netlist/stockmodels.h"

#include <gtest/gtest.h>

#include <set>

namespace netlistlibrary_tests
{
namespace
{

namespace
{
using qv::netlistlibrary;

// The DC and capacitor-free texts the library's rules must produce, written
// out line by line for the types whose every text is known.
struct Example
{
    // Must have the registered spelling, since find() is exact about case; it also labels failures
    // in the trace.
    const char* type;
    // The input sources VA and VB are gone and two sweep lines close the text. Parts can go with
    // them: jcm_ltp loses R4, R5, R10 and R1.XU3, which its capacitor-free text still has.
    const char* dc;
    // Input sources stay here, and no sweep is added.
    const char* capacitorFree;
};

// Texts are compared character by character, so line order, comment lines and the final newline
// all count. The rows cover different rules: tonestack_passive_british and powersupply_7410 keep
// their capacitors in the DC text, tubecircuit_standard_01 loses R1, R2 and R5 so that the sweep
// source drives dcinput directly, and the diode noise gates put that source on InA instead. In
// ts_clipping the DC text ties R9, the diodes and XU1 to N003 where the capacitor-free one uses
// N002, so a DC text is not always a subset of the other's lines.
const Example kExamples[] = {
    { "tonestack_passive_british",
        "* Circuit name: tonestack_passive_british\n"
        "C1 N002 N001 {C1}\n"
        "C2 N004 N003 {C2}\n"
        "C3 P001 N003 {C3}\n"
        "R1 N001 N003 {R1}\n"
        "R2 OutA 0 {R2}\n"
        "R3 N001 InA {META_OUTZ_RInA}\n"
        "R1.XU1 N004 OutA {RPOT_TREBLE*POSITION_RPOT_TREBLE+1}\n"
        "R2.XU1 N002 OutA {RPOT_TREBLE*(1-POSITION_RPOT_TREBLE)+1}\n"
        "R1.XU2 N004 P002 {RPOT_BASS*POSITION_RPOT_BASS+1}\n"
        "R1.XU3 0 P001 {RPOT_MID*POSITION_RPOT_MID+1}\n"
        "R2.XU3 P002 P001 {RPOT_MID*(1-POSITION_RPOT_MID)+1}\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: tonestack_passive_british\n"
        "R1 N001 N003 {R1}\n"
        "R2 OutA 0 {R2}\n"
        "R3 N001 InA {META_OUTZ_RInA}\n"
        "VA InA 0 0 AC 1\n"
        "R1.XU1 N004 OutA {RPOT_TREBLE*POSITION_RPOT_TREBLE+1}\n"
        "R2.XU1 N002 OutA {RPOT_TREBLE*(1-POSITION_RPOT_TREBLE)+1}\n"
        "R1.XU2 N004 P002 {RPOT_BASS*POSITION_RPOT_BASS+1}\n"
        "R1.XU3 0 P001 {RPOT_MID*POSITION_RPOT_MID+1}\n"
        "R2.XU3 P002 P001 {RPOT_MID*(1-POSITION_RPOT_MID)+1}\n" },
    { "tubecircuit_standard_01",
        "* Circuit name: tubecircuit_standard_01\n"
        "VHT VPP 0 {VHT}\n"
        "R3 cathode 0 {R3}\n"
        "R4 VPP OutA {R4}\n"
        ";tran 0.1\n"
        "XV1a OutA dcinput cathode 12AX7A_KR\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: tubecircuit_standard_01\n"
        "VA InA 0 0 AC 1 0\n"
        "VHT VPP 0 {VHT}\n"
        "R3 cathode 0 {R3}\n"
        "R4 VPP OutA {R4}\n"
        "R1 N001 0 {R1}\n"
        "R2 dcinput N001 {R2}\n"
        "R5 N001 InA {META_OUTZ_RInA}\n"
        ";tran 0.1\n"
        "XV1a OutA dcinput cathode 12AX7A_KR\n" },
    { "jcm_ltp",
        "* Circuit name: jcm_ltp\n"
        "VPP VPP 0 {VPP}\n"
        "R6 cathode N002 {R6}\n"
        "R7 N002 N003 {R7}\n"
        "R8 dcinput N002 {R8}\n"
        "R9 grid2 N002 {R9}\n"
        "R11 VPP OutB {R11}\n"
        "R1 VPP OutA {R1}\n"
        "R3 N003 0 {R3}\n"
        "RGRIDSHORT grid1 grid2 {RGRIDSHORT}\n"
        "R2 grid1 dcinput {R2}\n"
        ";tran 0.05\n"
        ";dc v1 -250 120 0.1\n"
        ";op\n"
        ";live_update_restriction POSITION_RPOT_PRESENCE InB\n"
        "XU1 OutA grid1 cathode 12AX7A_KR\n"
        "XU2 OutB grid2 cathode 12AX7A_KR\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: jcm_ltp\n"
        "VA InA 0 SINE(0 500 100) AC 1\n"
        "VPP VPP 0 {VPP}\n"
        "R5 N001 InA {META_OUTZ_RInA}\n"
        "R6 cathode N002 {R6}\n"
        "R7 N002 N003 {R7}\n"
        "R8 dcinput N002 {R8}\n"
        "R9 grid2 N002 {R9}\n"
        "R11 VPP OutB {R11}\n"
        "R1 VPP OutA {R1}\n"
        "R3 N003 0 {R3}\n"
        "VB InB 0 AC 0\n"
        "RGRIDSHORT grid1 grid2 {RGRIDSHORT}\n"
        "R4 P001 P002 {R4}\n"
        "R10 N003 InB {R10}\n"
        "R2 grid1 dcinput {R2}\n"
        ";tran 0.05\n"
        ";dc v1 -250 120 0.1\n"
        ";op\n"
        ";live_update_restriction POSITION_RPOT_PRESENCE InB\n"
        "XU1 OutA grid1 cathode 12AX7A_KR\n"
        "XU2 OutB grid2 cathode 12AX7A_KR\n"
        "R1.XU3 P002 0 {RPOT_PRESENCE*POSITION_RPOT_PRESENCE+1}\n" },
    { "amp_7410_v1b",
        "* Circuit name: amp_7410_v1b\n"
        "R24 VPP OutA {R24}\n"
        "R26 cathode 0 {R26}\n"
        "VHT2 VPP 0 {VHT2}\n"
        "XU1 OutA dcinput cathode 12AX7A_KR\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: amp_7410_v1b\n"
        "VA InA 0 0 AC 1 0\n"
        "R7 N002 N001 {R7}\n"
        "R8 N002 N001 {R8}\n"
        "R9 N002 N003 {R9}\n"
        "R10 N004 N003 {R10}\n"
        "R11 N001 N008 {R11}\n"
        "R12 N008 N007 {R12}\n"
        "R15 N008 0 {R15}\n"
        "R18 N003 N005 {R18}\n"
        "R24 VPP OutA {R24}\n"
        "R26 cathode 0 {R26}\n"
        "R27 dcinput N007 {R27}\n"
        "VHT2 VPP 0 {VHT2}\n"
        "R1 N006 InA {META_OUTZ_RInA}\n"
        "RBRIGHT N004 N003 {RBRIGHT}\n"
        "R1.XU3 0 N007 {RPOT_RYTHM*POSITION_RPOT_RYTHM+1}\n"
        "R2.XU3 N003 N007 {RPOT_RYTHM*(1-POSITION_RPOT_RYTHM)+1}\n"
        "R1.XU7 0 N007 {RPOT_LEAD*POSITION_RPOT_LEAD+1}\n"
        "R2.XU7 N008 N007 {RPOT_LEAD*(1-POSITION_RPOT_LEAD)+1}\n"
        "XU1 OutA dcinput cathode 12AX7A_KR\n" },
    { "standard_powerstage_01",
        "* Circuit name: standard_powerstage_01\n"
        "R42 gridu2 dcinput {R42}\n"
        "R49 gridu1 dcinput {R49}\n"
        "R29 screenu2 HT2 {R29}\n"
        "R32 screenu1 HT2 {R32}\n"
        "VHT HT 0 {VHT}\n"
        "R3 cathode 0 {R3}\n"
        "R5 OutA plateu1 {R5}\n"
        "R6 OutA plateu2 {R6}\n"
        "VHT2 HT2 0 {VHT2}\n"
        "RTRANNYHALF OutA HT {TRANNY_IMPEDANCE_OHM*0.5}\n"
        ";dc v1 -500 500 0.1\n"
        ";op\n"
        "XU1 plateu1 screenu1 gridu1 cathode el84_vl\n"
        "XU2 plateu2 screenu2 gridu2 cathode el84_vl\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: standard_powerstage_01\n"
        "VA InA 0 0 AC 1 0\n"
        "R42 gridu2 dcinput {R42}\n"
        "R49 gridu1 dcinput {R49}\n"
        "R29 screenu2 HT2 {R29}\n"
        "R32 screenu1 HT2 {R32}\n"
        "R33 dcinput 0 {R33}\n"
        "R1 N001 InA {META_OUTZ_RInA}\n"
        "VHT HT 0 {VHT}\n"
        "R3 cathode 0 {R3}\n"
        "R5 OutA plateu1 {R5}\n"
        "R6 OutA plateu2 {R6}\n"
        "VHT2 HT2 0 {VHT2}\n"
        "RTRANNYHALF OutA HT {TRANNY_IMPEDANCE_OHM*0.5}\n"
        ";dc v1 -500 500 0.1\n"
        ";op\n"
        "XU1 plateu1 screenu1 gridu1 cathode el84_vl\n"
        "XU2 plateu2 screenu2 gridu2 cathode el84_vl\n" },
    { "powersupply_7410",
        "* Circuit name: powersupply_7410\n"
        "C1 HT 0 {C1}\n"
        "C2 HT2 0 {C2}\n"
        "C3 A 0 {C3}\n"
        "C4 B 0 {C4}\n"
        "R1 HT2 HT {R1}\n"
        "R2 A HT2 {R2}\n"
        "R3 B A {R3}\n"
        "RINPUT HT N001 {RINPUT}\n"
        "RLOADHT HT 0 {RLOADHT}\n"
        "RLOADHT2 HT2 0 {RLOADHT2}\n"
        "RLOADA A 0 {RLOADA}\n"
        "RLOADB B 0 {RLOADB}\n"
        "C5 C 0 {C5}\n"
        "R4 C B {R4}\n"
        "RLOADC C 0 {RLOADC}\n"
        ";op\n"
        ";ac oct 10 0.01 40k\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: powersupply_7410\n"
        "R1 HT2 HT {R1}\n"
        "R2 A HT2 {R2}\n"
        "R3 B A {R3}\n"
        "RINPUT HT N001 {RINPUT}\n"
        "RLOADHT HT 0 {RLOADHT}\n"
        "RLOADHT2 HT2 0 {RLOADHT2}\n"
        "RLOADA A 0 {RLOADA}\n"
        "RLOADB B 0 {RLOADB}\n"
        "VA N001 0 {fReferenceVolt} AC 1\n"
        "R4 C B {R4}\n"
        "RLOADC C 0 {RLOADC}\n"
        ";op\n"
        ";ac oct 10 0.01 40k\n" },
    { "amp_7410_v3b",
        "* Circuit name: amp_7410_v3b\n"
        "VHT VPP 0 {VHT}\n"
        "R2 cathode N002 {R2}\n"
        "R3 N002 0 {R3}\n"
        "R4 dcinput N002 {R4}\n"
        "XU1 VPP dcinput cathode 12AX7A_KR\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: amp_7410_v3b\n"
        "VA InA 0 SINE(0 20 1000) AC 1 0\n"
        "VHT VPP 0 {VHT}\n"
        "R1 N001 InA {META_OUTZ_RInA}\n"
        "R6 N001 0 {R6}\n"
        "R2 cathode N002 {R2}\n"
        "R3 N002 0 {R3}\n"
        "R4 dcinput N002 {R4}\n"
        "XU1 VPP dcinput cathode 12AX7A_KR\n" },
    { "ts_clipping",
        "* Circuit name: ts_clipping\n"
        "R7 0 dcinput {R7}\n"
        "R8 N003 0 {R8}\n"
        "R9 N001 N003 {R9}\n"
        "D2 N003 OutA {D2}\n"
        "D1 OutA N003 {D1}\n"
        "C5 OutA N003 {C5}\n"
        ".model D D\n"
        ";dc va -4.5 4.5 0.0001\n"
        "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
        "XU1 N003 dcinput OutA ideal_opamp\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: ts_clipping\n"
        "R7 0 dcinput {R7}\n"
        "R8 N003 0 {R8}\n"
        "R9 N001 N002 {R9}\n"
        "VA InA 0 0 AC 1\n"
        "D2 N002 OutA {D2}\n"
        "D1 OutA N002 {D1}\n"
        ".model D D\n"
        ";dc va -4.5 4.5 0.0001\n"
        "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
        "XU1 N002 dcinput OutA ideal_opamp\n" },
    { "mg_softclip",
        "* Circuit name: mg_softclip\n"
        "R7 0 dcinput {R7}\n"
        "R8 N003 0 {R8}\n"
        "R9 N001 N003 {R9}\n"
        "D2 N003 OutA {D2}\n"
        "D1 OutA N003 {D1}\n"
        "C5 OutA N003 {C5}\n"
        ".model D D\n"
        ";dc va -4.5 4.5 0.0001\n"
        "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
        "XU1 N003 dcinput OutA ideal_opamp\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: mg_softclip\n"
        "R7 0 dcinput {R7}\n"
        "R8 N003 0 {R8}\n"
        "R9 N001 N002 {R9}\n"
        "VA InA 0 0 AC 1\n"
        "D2 N002 OutA {D2}\n"
        "D1 OutA N002 {D1}\n"
        ".model D D\n"
        ";dc va -4.5 4.5 0.0001\n"
        "R1.XU2 OutA N001 {RPOT*POSITION_RPOT+1}\n"
        "XU1 N002 dcinput OutA ideal_opamp\n" },
    { "diodenoisegate_a",
        "* Circuit name: diodenoisegate_a\n"
        "R28 dcinput 0 {R28}\n"
        "R30 dcoutput OutA {R30}\n"
        "R31 OutA 0 {R31}\n"
        "R32 dcoutput dcinput {R32}\n"
        "R1 dcinput InA {META_OUTZ_RInA}\n"
        "D1 dcoutput dcinput {D1}\n"
        "D2 dcinput dcoutput {D2}\n"
        ".model D D\n"
        ";ac oct 50 4 240000\n"
        ";tran 1\n"
        "VDCINPUT InA 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: diodenoisegate_a\n"
        "R28 dcinput 0 {R28}\n"
        "R30 dcoutput OutA {R30}\n"
        "R31 OutA 0 {R31}\n"
        "R32 dcoutput dcinput {R32}\n"
        "VA InA 0 SINE(0 20 1000) AC 1 0\n"
        "R1 N001 InA {META_OUTZ_RInA}\n"
        "Rdiodeshunt dcoutput dcinput {Rdiodeshunt}\n"
        "D1 dcoutput dcinput {D1}\n"
        "D2 dcinput dcoutput {D2}\n"
        ".model D D\n"
        ";ac oct 50 4 240000\n"
        ";tran 1\n" },
    { "diodenoisegate_b",
        "* Circuit name: diodenoisegate_b\n"
        "R28 dcinput 0 {R28}\n"
        "R30 dcoutput OutA {R30}\n"
        "R31 OutA 0 {R31}\n"
        "R1 dcinput InA {META_OUTZ_RInA}\n"
        "D1 dcoutput dcinput {D1}\n"
        "D2 dcinput dcoutput {D2}\n"
        ".model D D\n"
        ";ac oct 50 4 240000\n"
        ";tran 1\n"
        "R1.XU1 dcoutput dcinput {RPOT_AMOUNT*POSITION_RPOT_AMOUNT+1}\n"
        "VDCINPUT InA 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: diodenoisegate_b\n"
        "R28 dcinput 0 {R28}\n"
        "R30 dcoutput OutA {R30}\n"
        "R31 OutA 0 {R31}\n"
        "VA InA 0 SINE(0 20 1000) AC 1 0\n"
        "R1 N001 InA {META_OUTZ_RInA}\n"
        "Rdiodeshunt dcoutput dcinput {Rdiodeshunt}\n"
        "D1 dcoutput dcinput {D1}\n"
        "D2 dcinput dcoutput {D2}\n"
        ".model D D\n"
        ";ac oct 50 4 240000\n"
        ";tran 1\n"
        "R1.XU1 dcoutput dcinput {RPOT_AMOUNT*POSITION_RPOT_AMOUNT+1}\n" },
    { "passive_diode_clipper",
        "* Circuit name: passive_diode_clipper\n"
        "D1 OutA N001 {D1}\n"
        "D2 N002 0 {D2}\n"
        "D3 0 N001 {D3}\n"
        "D4 N002 OutA {D4}\n"
        "D5 N001 N002 {D5}\n"
        "R1 OutA dcinput {R1}\n"
        ".model D D\n"
        ";tran 0.1\n"
        "VDCINPUT dcinput 0 0\n"
        ".dc VDCINPUT 0 1 0.1\n",
        "* Circuit name: passive_diode_clipper\n"
        "VA InA 0 0 AC 1 0\n"
        "R5 dcinput InA {META_OUTZ_RInA}\n"
        "D1 OutA N001 {D1}\n"
        "D2 N002 0 {D2}\n"
        "D3 0 N001 {D3}\n"
        "D4 N002 OutA {D4}\n"
        "D5 N001 N002 {D5}\n"
        "R1 OutA dcinput {R1}\n"
        ".model D D\n"
        ";tran 0.1\n" },
};

// Runs of spaces collapse, so positions are stable: token 0 is the element name and the nodes
// start at token 1. Tabs do not split, which fits the rule below that no text contains one.
juce::StringArray tokensOf(const juce::String& line)
{
    juce::StringArray t;
    t.addTokens(line, " ", "");
    t.removeEmptyStrings();
    return t;
}

// Leaves out comments (* and ;) and directives (.), so that ".model D D" is not taken for a part.
bool isElementLine(const juce::String& line)
{
    return !(line.startsWithChar('*') || line.startsWithChar(';') || line.startsWithChar('.'));
}

// The node tokens of an element line, by its element letter.
juce::StringArray nodesOf(const juce::String& line)
{
    const auto t = tokensOf(line);
    juce::StringArray nodes;
    // Must come before t[0][0] is read, which needs a token. It also keeps the words of a comment
    // line from being returned as nodes.
    if (t.isEmpty() || !isElementLine(line))
        return nodes;

    const auto letter = juce::CharacterFunctions::toLowerCase(t[0][0]);
    // Token positions of the first and last node, with two-terminal parts as the default. A
    // subcircuit call ends with its model name, so its nodes stop one token earlier: "XU1 OutA
    // dcinput cathode 12AX7A_KR" has five tokens, last becomes 3, and the nodes are OutA, dcinput
    // and cathode.
    int first = 1, last = 2;
    if (letter == 'q' || letter == 'g' || letter == 'e')
        last = 4;
    else if (letter == 'j')
        last = 3;
    else if (letter == 'x')
        last = t.size() - 2;
    // The second bound covers a line with fewer tokens than its letter calls for.
    for (int i = first; i <= last && i < t.size(); ++i)
        nodes.add(t[i]);
    return nodes;
}

// Names are put in upper case to match those of inventoryOf(). Being a set, the result says
// nothing about order or repeats.
std::set<juce::String> elementsOf(const juce::String& text)
{
    std::set<juce::String> names;
    for (const auto& line : qv::splitNetlistLines(text))
        if (isElementLine(line))
            names.insert(qv::elementNameOf(line).toUpperCase());
    return names;
}

// Expands the inventory notation of the catalogue ("R1-R3; C1, C5-C7;
// potentiometers XU1 TREBLE, XU2 BASS (R1 only); VA, VHT") into element names.
std::set<juce::String> inventoryOf(const juce::String& inventory, juce::StringArray& potLines)
{
    std::set<juce::String> names;
    juce::StringArray groups;
    // Semicolons separate groups and commas separate items within a group, so the potentiometer
    // prefix holds for its whole group but not for the next one.
    groups.addTokens(inventory, ";", "");
    for (auto group : groups)
    {
        group = group.trim();
        const bool pots = group.startsWith("potentiometers ");
        if (pots)
            group = group.fromFirstOccurrenceOf("potentiometers ", false, false);

        juce::StringArray items;
        items.addTokens(group, ",", "");
        for (auto item : items)
        {
            item = item.trim();
            if (pots)
            {
                // "XU2 BASS (R1 only)" gives XU2 as the reference and BASS as the control; the
                // remark in brackets is read from the end of the item instead.
                const auto words = tokensOf(item);
                const juce::String ref = words[0];
                const juce::String control = words[1];
                // A potentiometer wired as a variable resistor has just the R1 half, as with
                // R1.XU2 in tonestack_passive_british. Expecting an R2 half would make the
                // inventory comparison fail.
                const bool rheostat = item.endsWith("(R1 only)");
                // A control called plain RPOT gets no suffix, as in ts_clipping's
                // {RPOT*POSITION_RPOT+1}; TREBLE becomes RPOT_TREBLE.
                const juce::String rpot = control == "RPOT" ? "RPOT" : "RPOT_" + control;
                const juce::String pos = "POSITION_" + rpot;
                names.insert(("R1." + ref).toUpperCase());
                // The added 1 keeps a half from becoming zero ohms at the end of its travel. With
                // 250000 ohms at position 0.25, R1 is 62501 and R2 is 187501. Case is kept here,
                // unlike in the name set, because the expression is later compared exactly.
                potLines.add("R1." + ref + " {" + rpot + "*" + pos + "+1}");
                if (!rheostat)
                {
                    names.insert(("R2." + ref).toUpperCase());
                    potLines.add("R2." + ref + " {" + rpot + "*(1-" + pos + ")+1}");
                }
                // Potentiometer items are finished here; falling through would add the whole item,
                // such as "XU1 TREBLE", as an element name.
                continue;
            }

            const int dash = item.indexOfChar('-');
            if (dash > 0)
            {
                // Both ends of a range must carry the same prefix, since its length is used to
                // skip to the second number. For "C5-C7" the prefix is C, the dash is at 2, from
                // is 5 and to is 7, which yields C5, C6 and C7.
                const juce::String prefix = item.initialSectionNotContaining("0123456789");
                const int from = item.substring(prefix.length(), dash).getIntValue();
                const int to = item.substring(dash + 1 + prefix.length()).getIntValue();
                for (int n = from; n <= to; ++n)
                    names.insert((prefix + juce::String(n)).toUpperCase());
            }
            else if (item.isNotEmpty())
                names.insert(item.toUpperCase());
        }
    }
    return names;
}

TEST(NetlistLibrary, BuildsWithoutProblems)
{
    const auto& lib = netlistlibrary::get();
    EXPECT_TRUE(lib.getProblems().isEmpty()) << lib.getProblems().joinIntoString("\n");
    // A lower bound, so adding a type does not break the test while losing one of the 39 does.
    EXPECT_GE(lib.getTypeNames().size(), 39);
    EXPECT_EQ(lib.find("no_such_type"), nullptr);
    ASSERT_NE(lib.find("tonestack_passive_british"), nullptr);
    EXPECT_EQ(lib.find("Tonestack_passive_british"), nullptr); // registered type names are exact
}

// Every text of every type obeys the language's layout and the family rules.
TEST(NetlistLibrary, EveryTextIsValid)
{
    // The device check at the end of the loop looks models up in the stock table. Building again
    // changes nothing, so this works whichever tests ran before.
    buildStockModels();
    const auto& lib = netlistlibrary::get();

    for (const auto& type : lib.getTypeNames())
    {
        // Many checks below print only the offending line, so the trace supplies the type it
        // belongs to.
        SCOPED_TRACE(type.toStdString());
        const qv::netlisttexts* texts = lib.find(type);
        const qv::netlistcatalogueentry* entry = lib.getCatalogueEntry(type);
        // Both pointers are dereferenced below. A failed ASSERT leaves the whole test, so the
        // types after this one are then not checked.
        ASSERT_NE(texts, nullptr);
        ASSERT_NE(entry, nullptr);

        // Holds addresses rather than copies, which lets a later loop recognise the DC text by
        // comparing pointers.
        const juce::String* all[] = { &texts->full, &texts->dc, &texts->capacitorFree };
        for (const juce::String* text : all)
        {
            // The newline belongs to the match, so a header naming a longer type that begins the
            // same way does not pass.
            EXPECT_TRUE(text->startsWith("* Circuit name: " + type + "\n"));
            EXPECT_TRUE(text->endsWithChar('\n'));
            EXPECT_FALSE(text->containsAnyOf("\r\t"));
            for (auto c : *text)
                EXPECT_TRUE((c >= 0x20 && c < 0x7f) || c == '\n') << "plain ASCII";
            EXPECT_FALSE(text->containsIgnoreCase("Rout_OUTZ"));

            for (const auto& line : qv::splitNetlistLines(*text))
            {
                EXPECT_TRUE(line.isNotEmpty());
                const int open = line.indexOfChar('{');
                if (open < 0)
                    continue;
                const int close = line.indexOfChar('}');
                // Also covers a missing closing brace, because indexOfChar() then gives -1, which
                // is not greater than open.
                ASSERT_GT(close, open) << line;
                EXPECT_EQ(line.retainCharacters("{").length(), line.retainCharacters("}").length()) << line;
                // E sources and .func lines are held to matching brace counts only; their formulas
                // are not given to the expression parser.
                if (line.startsWithIgnoreCase("e") || line.startsWithIgnoreCase(".func"))
                    continue;
                juce::String error;
                // Only parsing matters here: the object is thrown away and syntax errors arrive in
                // the string. Symbols such as R1 therefore need no value.
                juce::Expression(line.substring(open + 1, close), error);
                EXPECT_TRUE(error.isEmpty()) << line << ": " << error;
            }
        }

        const auto fullLines = qv::splitNetlistLines(texts->full);
        const auto dcLines = qv::splitNetlistLines(texts->dc);
        const auto freeLines = qv::splitNetlistLines(texts->capacitorFree);

        // Capacitor-free: the full text's other lines, in order.
        int k = 0;
        // Walks both lists together, and k does not go back, so each line must be found after the
        // previous match. After a miss k is past the end and the remaining lines fail too, so the
        // first failure reported is the one to look at.
        for (const auto& line : freeLines)
        {
            EXPECT_FALSE(line.startsWithIgnoreCase("c")) << line;
            while (k < fullLines.size() && fullLines[k] != line)
                ++k;
            EXPECT_LT(k, fullLines.size()) << "not a line of the full text, or out of order: " << line;
            // Uses up the matched line, so a line that occurs twice needs two copies in the full
            // text.
            ++k;
        }
        int capacitors = 0;
        for (const auto& line : fullLines)
            capacitors += line.startsWithIgnoreCase("c") ? 1 : 0;
        // With the order check above, equal counts prove that nothing but capacitor lines was
        // removed. A text flagged as coming from a file is exempt from the count, though its lines
        // must still be in order.
        if (!texts->capacitorFreeFromFile)
        {
            EXPECT_EQ(freeLines.size(), fullLines.size() - capacitors);
        }

        // DC: no input sources, the sweep closes the text, capacitors only as the rule keeps them.
        ASSERT_GE(dcLines.size(), 3);
        // The node between the two checked ends is left open because it differs by type: most
        // often dcinput, but InA for diodenoisegate_a.
        EXPECT_TRUE(dcLines[dcLines.size() - 2].startsWith("VDCINPUT "));
        EXPECT_TRUE(dcLines[dcLines.size() - 2].endsWith(" 0 0"));
        EXPECT_EQ(dcLines[dcLines.size() - 1], ".dc VDCINPUT 0 1 0.1");
        qv::dcrule rule;
        juce::String error;
        ASSERT_TRUE(qv::parseDcRule(*entry, rule, error)) << error;
        // Stops before the two sweep lines, so a VDCINPUT found inside the loop is a second one
        // and an error.
        for (int i = 0; i < dcLines.size() - 2; ++i)
        {
            const juce::String element = qv::elementNameOf(dcLines[i]);
            EXPECT_FALSE(element.equalsIgnoreCase("VA") || element.equalsIgnoreCase("VB")) << dcLines[i];
            EXPECT_FALSE(element.equalsIgnoreCase("VDCINPUT"));
            // A capacitor has to be on the keep list only if the text was derived and the rule
            // drops capacitors. Rules that keep them all, and DC texts flagged as coming from a
            // file, skip this check.
            if (!texts->dcFromFile && isElementLine(dcLines[i]) && element.startsWithIgnoreCase("c") && rule.dropCapacitors)
            {
                EXPECT_TRUE(rule.keepCapacitors.contains(element, true)) << dcLines[i];
            }
            // Holds for DC texts from files as well: an element the rule drops must be absent
            // however the text came about.
            EXPECT_FALSE(rule.dropElements.contains(element, true)) << dcLines[i];
        }

        // Input source, reserved nodes and names that must not appear.
        bool hasVA = false;
        // Node names are collected in lower case and looked up the same way, so the catalogue's
        // spelling need not match in case.
        std::set<juce::String> nodes;
        for (const auto& line : fullLines)
        {
            hasVA = hasVA || qv::elementNameOf(line).equalsIgnoreCase("VA");
            for (const auto& n : nodesOf(line))
                nodes.insert(n.toLowerCase());
        }
        EXPECT_TRUE(hasVA);
        juce::StringArray required;
        // count() is asked before at(), so a block without a nodes entry simply requires no nodes.
        required.addTokens(entry->count("nodes") ? entry->at("nodes") : juce::String(), " ", "");
        for (const auto& n : required)
            EXPECT_EQ(nodes.count(n.toLowerCase()), 1u) << "node " << n;

        juce::StringArray absent;
        absent.addTokens(entry->count("absent") ? entry->at("absent") : juce::String(), " ", "");
        for (const juce::String* text : all)
        {
            const auto lines = qv::splitNetlistLines(*text);
            // The sweep lines are left out because VDCINPUT may name a node that the circuit
            // itself does not have. In powersupply_7410, dcinput appears nowhere else.
            const int checked = text == &texts->dc ? lines.size() - 2 : lines.size();
            for (int i = 0; i < checked; ++i)
                for (const auto& n : nodesOf(lines[i]))
                    EXPECT_FALSE(absent.contains(n, true)) << lines[i];
        }

        // Element inventory and potentiometer expressions.
        ASSERT_EQ(entry->count("elements"), 1u);
        juce::StringArray potLines;
        const auto expected = inventoryOf(entry->at("elements"), potLines);
        // Equality of the sets works both ways: an element missing from the text fails, and so
        // does one the catalogue does not list.
        EXPECT_EQ(elementsOf(texts->full), expected);
        for (const auto& pot : potLines)
        {
            const juce::String element = pot.upToFirstOccurrenceOf(" ", false, false);
            const juce::String value = pot.fromFirstOccurrenceOf(" ", false, false);
            // An element that is not found passes silently here; the inventory comparison above is
            // what reports it.
            for (const auto& line : fullLines)
                if (qv::elementNameOf(line) == element)
                {
                    // Token 3 follows the name and two nodes. The expressions contain no spaces,
                    // so the whole value is one token.
                    EXPECT_EQ(tokensOf(line)[3], value) << line;
                }
        }

        // Devices name models the engine knows.
        for (const auto& line : fullLines)
        {
            if (line.startsWithIgnoreCase("x"))
            {
                // The model name is the last token, however many pins the device has. Both a dc
                // and a pz record must exist for it, and lower-case names such as el84_vl are
                // found because the lookup ignores case.
                const juce::String model = tokensOf(line).strings.getLast();
                EXPECT_NE(qv::findStockModel(model, "dc"), nullptr) << line;
                EXPECT_NE(qv::findStockModel(model, "pz"), nullptr) << line;
            }
            if (line.startsWithIgnoreCase("d"))
            {
                // A diode's value is its own name in braces, as in "D2 N003 OutA {D2}".
                EXPECT_EQ(tokensOf(line)[3], "{" + qv::elementNameOf(line) + "}") << line;
                EXPECT_TRUE(texts->full.contains("\n.model D D\n")) << "texts with diodes carry the generic card";
            }
        }
    }
}

// Complements the general rules with exact results: a change in how lines are dropped, ordered or
// closed shows up here as a differing text.
TEST(NetlistLibrary, DerivedTextsEqualTheGivenOnes)
{
    const auto& lib = netlistlibrary::get();
    for (const auto& e : kExamples)
    {
        SCOPED_TRACE(e.type);
        const qv::netlisttexts* texts = lib.find(e.type);
        ASSERT_NE(texts, nullptr);
        EXPECT_EQ(texts->dc, juce::String(e.dc));
        EXPECT_EQ(texts->capacitorFree, juce::String(e.capacitorFree));
    }

    // Types that share one text under two names.
    const std::pair<const char*, const char*> twins[] = { { "ts_clipping", "mg_softclip" }, { "ts_input", "ce2_input" } };
    for (const auto& [a, b] : twins)
    {
        const auto* ta = lib.find(a);
        const auto* tb = lib.find(b);
        ASSERT_TRUE(ta != nullptr && tb != nullptr);
        // Swaps only the name in the header, so every other line of the twins must be identical in
        // all three texts.
        const auto rename = [&](const juce::String& s) { return s.replace("* Circuit name: " + juce::String(a), "* Circuit name: " + juce::String(b)); };
        EXPECT_EQ(rename(ta->full), tb->full);
        EXPECT_EQ(rename(ta->dc), tb->dc);
        EXPECT_EQ(rename(ta->capacitorFree), tb->capacitorFree);
    }

    // This circuit has no capacitors, so there is nothing to remove and the two texts must be
    // equal.
    EXPECT_EQ(lib.find("passive_diode_clipper")->capacitorFree, lib.find("passive_diode_clipper")->full);
}

TEST(NetlistLibrary, PowerStageAndSupplyRules)
{
    const auto& lib = netlistlibrary::get();

    const auto* h = lib.find("standard_powerstage_h");
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->dc.contains("N001") || h->dc.contains("N002") || h->dc.contains("N003"));
    // The newlines at both ends make this a match of a whole line, so a changed node or value
    // fails.
    EXPECT_TRUE(h->dc.contains("\nR8 dcinput N004 {R8}\n"));
    EXPECT_TRUE(h->dc.contains("\nR3 gridu3 dcinput {R3}\n"));

    const auto* marlow = lib.find("marlow_power");
    ASSERT_NE(marlow, nullptr);
    EXPECT_TRUE(marlow->dc.contains("\nR49 gridu1 dcinput {R49}\n"));
    EXPECT_TRUE(marlow->dc.contains("\nR42 gridu2 dcinput {R42}\n"));
    // The space after the name matters: "\nR2 " does not match R29 or any other longer name.
    EXPECT_FALSE(marlow->dc.contains("\nR33 ") || marlow->dc.contains("\nR2 "));

    for (const auto& type : lib.getTypeNames())
    {
        const auto* t = lib.find(type);
        if (type.startsWith("standard_powerstage") || type == "marlow_power")
        {
            EXPECT_FALSE(t->dc.contains("\nC")) << type;
            // The space limits this to R1 itself; R11 or a potentiometer half such as R1.XU3 would
            // not match.
            EXPECT_FALSE(t->dc.contains("\nR1 ")) << type;
            // The load is half the transformer impedance, so 8000 ohms would give a 4000 ohm
            // resistor.
            EXPECT_TRUE(t->full.contains("\nRTRANNYHALF OutA HT {TRANNY_IMPEDANCE_OHM*0.5}\n")) << type;
        }
        if (type.startsWith("powersupply_"))
        {
            EXPECT_TRUE(t->full.contains("\nVA N001 0 {fReferenceVolt} AC 1\n")) << type;
            // Supplies go the other way from power stages: their capacitors and load resistors
            // must reach the DC text unchanged, as powersupply_7410 shows with C1 to C5 and its
            // RLOAD lines.
            for (const auto& line : qv::splitNetlistLines(t->full))
                if (line.startsWith("C") || line.startsWith("RLOAD"))
                {
                    EXPECT_TRUE(t->dc.contains("\n" + line + "\n")) << type << ": " << line;
                }
        }
    }
}

TEST(NetlistLibrary, ReportsFilesItCannotUse)
{
    // A minimal text with an input source and one resistor. The entries below reuse it with only
    // the header name changed, so differences in the outcome come from the catalogue and the file
    // names.
    const juce::String full = "* Circuit name: a\nVA InA 0 0 AC 1\nR1 InA OutA {R1}\n";
    // Each entry sets up one outcome: a is usable, b has an unknown rule, c has a block but no
    // text, d has a text but no block, e has a DC text alone, and README is no netlist at all.
    const auto lib = netlistlibrary::fromFiles({
        { "catalogue.txt", "[a]\ndc.capacitors = keep\n[b]\ndc.frobnicate = yes\n[c]\nnodes = InA\nno equals sign\n" },
        { "a.cir", full },
        { "b.cir", full.replace("name: a", "name: b") },
        { "d.cir", full.replace("name: a", "name: d") },
        { "e.dc.cir", "* Circuit name: e\n" },
        { "README", "notes" },
        // A family's own catalogue file is read with the main one.
        { "catalogue-extra.txt", "[f]\ndc.capacitors = keep\n[a]\ndc.capacitors = drop\n" },
        { "f.cir", full.replace("name: a", "name: f") },
    });
    // Problems are collected and do not stop the build, which is why one set can show them all.
    // The checks look for parts of the messages, so order and surrounding words are free.
    const auto& p = lib.getProblems();
    const juce::String all = p.joinIntoString("\n");
    EXPECT_TRUE(all.contains("unknown DC rule dc.frobnicate")) << all;
    EXPECT_TRUE(all.contains("d.cir: no catalogue block")) << all;
    EXPECT_TRUE(all.contains("e.dc.cir: no full text")) << all;
    EXPECT_TRUE(all.contains("README: not a netlist text")) << all;
    EXPECT_TRUE(all.contains("cannot read: no equals sign")) << all;
    EXPECT_TRUE(all.contains("block for c without c.cir")) << all;
    EXPECT_TRUE(all.contains("catalogue-extra.txt:3: type listed twice: a")) << all;
    // Shows that f, whose block stands only in the extra catalogue, gets its DC text like any
    // other type.
    ASSERT_NE(lib.find("f"), nullptr);
    EXPECT_TRUE(lib.find("f")->dc.isNotEmpty());

    ASSERT_NE(lib.find("a"), nullptr);
    // Being listed twice does not cost type a its texts. VA is dropped, R1 stays, and the sweep is
    // put on dcinput although this small circuit has no such node.
    EXPECT_EQ(lib.find("a")->dc, "* Circuit name: a\nR1 InA OutA {R1}\nVDCINPUT dcinput 0 0\n.dc VDCINPUT 0 1 0.1\n");
    EXPECT_EQ(lib.find("d")->dc, ""); // no rule: no DC text rather than a wrong one
}
} // namespace
} // namespace
} // namespace netlistlibrary_tests
