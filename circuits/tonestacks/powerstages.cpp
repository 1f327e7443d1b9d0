/*
 * Builds the constant tables that describe the valve output stages and enters those stages in the
 * circuit registry. Each table starts from one shared helper that sets the pins, flags, kind and
 * category; an immediately called lambda then adds the component values, the expressions for
 * derived figures and, for decks with grounded cathodes, a node alias. The tables are filled while
 * the program's static objects are initialised and do not change afterwards. Registration reads
 * them later, so it has to run after that initialisation.
 */
#include "circuits/tonestacks/powerstages.h"

namespace qv::stages
{
namespace
{
// Shared by every table except marlow_power, which passes a date of its own. Changing it here
// changes all the others at once.
const char* const familyDate = "140618";

// The two versions of the tone-cut power section are one product to the user:
// their registry entries carry the same texts.
const char* const foxKeywords = "tube power pentode tetrode fox vox tonecut";
const char* const foxDescription = "Fox AC30 powersection with tonecut";

// What every power stage shares: both halves of the push-pull pair run from
// InA (and again from InA_neg), with the supply rails as further inputs.
netliststagetable powerStage(const char* typeName, const char* keywords, const char* description, const char* date)
{
    // Sets only the fields that are the same for the whole family or come in as arguments. The
    // rows and nodePairs are left for the caller, so a table is not usable until its lambda has
    // assigned at least the rows. Callers pass string literals or the constants above, whose
    // storage lasts for the whole program; keep to that when adding a stage.
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = "Tetrode & Pentode stages";
    t.description = description;
    t.date = date;
    // The flags name just the signal pair InA and OutA. The rails, InA_neg and Feedback appear
    // only in the pin lists below.
    t.flags = stageflag::InA | stageflag::OutA;
    // The kind selects how the stage is played: a stage whose spicecircuit does not play kind 8 is
    // left out at registration.
    t.kind = 8;
    t.outputPins = "OutA Feedback";
    // HT and HT2 bear the same names as the first two rail nodes of the supply, and the rows VHT
    // and VHT2 hold the voltages each deck assumes for them. In every table VHT lies slightly
    // above VHT2, for example 335 V and 325 V.
    t.inputPins = "InA HT HT2 InA_neg";
    return t;
}

// The DC analysis measures the grid drive against the node "cathode"; decks
// whose valves sit with their cathodes on ground have no such node, so the
// name is made to mean ground.
spicenamepairs cathodeAtGround()
{
    // The first name is the alias and the second the real node; "0" is the ground node in SPICE
    // netlists. With the pair in place, a measurement of grid minus cathode gives the grid voltage
    // itself.
    return { { "cathode", "0" } };
}
} // namespace

// The lambda is called on the spot, so the table can be filled step by step and still be const.
// The later tables follow the same pattern.
const netliststagetable standard_powerstage_01 = [] {
    netliststagetable t = powerStage("standard_powerstage_01",
                                     "tube power pentode tetrode orange", "Standard poweramp 01", familyDate);
    // Rows hold either a number or an expression in braces. Expressions name other rows, wherever
    // those stand in the list, so renaming R3 or TRANNY_IMPEDANCE_OHM means editing the strings
    // too. With 4000 ohm and R3 = 150, <HTinZmin> is 0.5 * 2000 + 150 = 1150 ohm and
    // <TransformerGain> is -1 / (2 * sqrt(2000 / 8)), about -0.0316. The factor 0.5 in <HTInZ>
    // counts both halves of the pair: 335 V at 50 mA per half gives 3350 ohm.
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 220, nullptr, 0 },
        { "R32", 220, nullptr, 0 },
        { "R33", 100000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R3", 150, nullptr, 0 },
        { "C1", 0.0001, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "U1", 0, "el84_vl", 0 },
        { "U2", 0, "el84_vl", 0 },
    };
    // No nodePairs here, because this deck has a real "cathode" node and its expressions subtract
    // it. Aliasing the name to ground would drop the cathode voltage from <idleBias>: a grid at 0
    // V with the cathode at 10 V must read -10, not 0.
    return t;
}();

// Uses the same valves, rails and transformer as _01, so a change to any of those values normally
// belongs in both tables.
const netliststagetable standard_powerstage_01b = [] {
    netliststagetable t = powerStage("standard_powerstage_01b",
                                     "tube power pentode tetrode orange", "Standard poweramp 01b", familyDate);
    // R3 and C1 stand near the end, after <HTinZmin>, which reads R3; the position does not matter
    // because the expression finds the row by name. With R3 = 250 the result is 0.5 * 2000 + 250 =
    // 1250 ohm, against 1150 in _01.
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 220, nullptr, 0 },
        { "R32", 220, nullptr, 0 },
        { "R33", 100000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "R3", 250, nullptr, 0 },
        { "C1", 0.0001, nullptr, 0 },
        { "U1", 0, "el84_vl", 0 },
        { "U2", 0, "el84_vl", 0 },
    };
    return t;
}();

// The basic fixed-bias pattern of the family. The grid is held negative by BIAS_VOLT instead of
// the cathode being lifted by a resistor, so there is no R3 and C1 cathode network.
const netliststagetable standard_powerstage_7410 = [] {
    netliststagetable t = powerStage("standard_powerstage_7410",
                                     "tube power pentode tetrode 7410", "7410 poweramp", familyDate);
    // The expressions leave out the cathode terms of the _01 pattern, and <HTinZmin> has no R3 to
    // add: 0.5 * 2000 * 0.5 = 500 ohm. The gain is -1 / (2 * sqrt(1000 / 8)), about -0.0447. The
    // leading -fabs in the <gm...> and <idleCurrent> rows makes the result negative whichever way
    // the current through the resistor is counted.
    t.rows = {
        { "R42", 2200, nullptr, 0 },
        { "R49", 2200, nullptr, 0 },
        { "C7", 4.7e-08, nullptr, 0 },
        { "R29", 100, nullptr, 0 },
        { "R32", 100, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 505, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 500, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "META_OUTZ_RInA", 1, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR29+IR32)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -40, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 2000, nullptr, 0 },
        { "U1", 0, "6l6gc_vl", 0 },
        { "U2", 0, "6l6gc_vl", 0 },
    };
    // Goes together with expressions that use Vgridu1 alone. A table needs either this alias or
    // the cathode terms in its expressions, depending on whether its deck has a cathode node.
    t.nodePairs = cathodeAtGround();
    return t;
}();

// Shares rails, bias, transformer, valves and all expressions with the 7410 table. What differs is
// R42, R49, R29, R32 and the added R2.
const netliststagetable standard_powerstage_traxii = [] {
    netliststagetable t = powerStage("standard_powerstage_traxii",
                                     "tube power pentode tetrode Trax II QRV", "Trax II poweramp", familyDate);
    // R2 is the series resistor here, but a 330 kOhm part in marlow_power. Reference names mean
    // something only within their own deck, so compare the netlists before copying a row from one
    // table to another.
    t.rows = {
        { "R42", 10000, nullptr, 0 },
        { "R49", 10000, nullptr, 0 },
        { "C7", 4.7e-08, nullptr, 0 },
        { "R29", 700, nullptr, 0 },
        { "R32", 700, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 505, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 500, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "R2", 22000, nullptr, 0 },
        { "META_OUTZ_RInA", 1, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR29+IR32)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -40, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 2000, nullptr, 0 },
        { "U1", 0, "6l6gc_vl", 0 },
        { "U2", 0, "6l6gc_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();

// With a single valve there is one set of <gm...> rows, and the currents are read through R6 and
// R29, where the two-valve decks read U1 through R5 and R32.
const netliststagetable standard_powerstage_02 = [] {
    netliststagetable t = powerStage("standard_powerstage_02",
                                     "tube power pentode tetrode orange", "Standard poweramp 02", familyDate);
    // <HTinZmin> comes to 0.5 * 4500 + 250 = 2500 ohm and <TransformerGain> to about -0.0211.
    // <postlphz> is the corner of the low-pass formed by half the transformer impedance and C3: 1
    // / (6.28 * 4500 * 4.7e-9), about 7530 Hz. Doubling C3 halves it.
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 470, nullptr, 0 },
        { "R33", 100000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R3", 250, nullptr, 0 },
        { "C1", 0.0001, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR29/(dVgridu1-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/fabs(IRTRANNYHALF)}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "<idleCurrent>", 0, "{-fabs(IR6)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 9000, nullptr, 0 },
        { "<postlphz>", 0, "{1.0/(6.28*TRANNY_IMPEDANCE_OHM*0.5*C3)}", 0 },
        { "C3", 4.7e-09, nullptr, 0 },
        { "U1", 0, "6v6_vl", 0 },
    };
    return t;
}();

// All component values equal those of _02; only the name, the description and the order of the
// rows differ in the table. The different cathode network therefore lies in the deck's netlist,
// and a value changed in one table should be weighed for the other.
const netliststagetable standard_powerstage_02b = [] {
    netliststagetable t = powerStage("standard_powerstage_02b",
                                     "tube power pentode tetrode orange", "Standard poweramp 02b", familyDate);
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 470, nullptr, 0 },
        { "R33", 100000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR29/(dVgridu1-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/fabs(IRTRANNYHALF)}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "<idleCurrent>", 0, "{-fabs(IR6)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 9000, nullptr, 0 },
        { "R3", 250, nullptr, 0 },
        { "C1", 0.0001, nullptr, 0 },
        { "<postlphz>", 0, "{1.0/(6.28*TRANNY_IMPEDANCE_OHM*0.5*C3)}", 0 },
        { "C3", 4.7e-09, nullptr, 0 },
        { "U1", 0, "6v6_vl", 0 },
    };
    return t;
}();

// The expressions match those of the 7410 table, and with the same 2000 ohm transformer they again
// give 500 ohm for <HTinZmin> and about -0.0447 for <TransformerGain>.
const netliststagetable standard_powerstage_s100 = [] {
    netliststagetable t = powerStage("standard_powerstage_s100",
                                     "tube power pentode tetrode staple 100", "Staple 100 poweramp", familyDate);
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 470, nullptr, 0 },
        { "R32", 470, nullptr, 0 },
        { "R33", 68000, nullptr, 0 },
        { "VHT", 505, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 500, nullptr, 0 },
        { "C2", 2e-09, nullptr, 0 },
        { "META_OUTZ_RInA", 1, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR29+IR32)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -45, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 2000, nullptr, 0 },
        { "U1", 0, "6l6gc_vl", 0 },
        { "U2", 0, "6l6gc_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();

// Also a single valve, but built from the parts R49, R32 and R5, where _02 keeps R42, R29 and R6.
// Expressions cannot be copied between the two without changing the resistor names.
const netliststagetable standard_powerstage_jcm900 = [] {
    netliststagetable t = powerStage("standard_powerstage_jcm900",
                                     "tube power pentode tetrode acm 900", "ACM900 poweramp", familyDate);
    // The screen load counts one screen resistor only: 0.5 * 500 V over a current of 10 mA in R32
    // would give 25000 ohm. <HTinZmin> is 0.5 * 4000 * 0.5 = 1000 ohm.
    t.rows = {
        { "R49", 1500, nullptr, 0 },
        { "C7", 2.2e-08, nullptr, 0 },
        { "R32", 2200, nullptr, 0 },
        { "R33", 150000, nullptr, 0 },
        { "VHT", 505, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "VHT2", 500, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "META_OUTZ_RInA", 50000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR32)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -45, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "U1", 0, "el34_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();

// Combines both patterns: BIAS_VOLT sets the grid, yet the expressions still subtract the cathode,
// which R3 lifts slightly above ground.
const netliststagetable standard_powerstage_03 = [] {
    netliststagetable t = powerStage("standard_powerstage_03",
                                     "tube power pentode tetrode tessel 30", "Standard poweramp 03", familyDate);
    // If the valves together idle at 80 mA, the 1 ohm R3 puts the cathode at 0.08 V, so <idleBias>
    // reads -14.08 rather than -14. R3 also enters <HTinZmin>, giving 1001 ohm.
    t.rows = {
        { "R42", 47000, nullptr, 0 },
        { "R49", 47000, nullptr, 0 },
        { "C7", 2.2e-08, nullptr, 0 },
        { "R29", 100, nullptr, 0 },
        { "R32", 100, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R3", 1, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -14, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "U1", 0, "el84_vl", 0 },
        { "U2", 0, "el84_vl", 0 },
    };
    // Has no cathodeAtGround() despite the fixed bias, since "cathode" is a real node above R3
    // here.
    return t;
}();

// The only table with a third valve, so it has <gm...> rows for u3, read through R7 and R4, and R4
// joins the screen current sum in <HT2InZ>.
const netliststagetable standard_powerstage_h = [] {
    netliststagetable t = powerStage("standard_powerstage_h",
                                     "tube power pentode tetrode diezel herbert", "Demon poweramp", familyDate);
    // The parts come in equal threes, one per valve: C7, C1 and C2 at 22 nF, R33, R8 and R9 at 220
    // kOhm, and R29, R32 and R4 at 1 kOhm. Change a value in all three places to keep the valves
    // alike. The 1500 ohm transformer gives 375 ohm for <HTinZmin> and about -0.0516 for
    // <TransformerGain>.
    t.rows = {
        { "R42", 2200, nullptr, 0 },
        { "R49", 2200, nullptr, 0 },
        { "C7", 2.2e-08, nullptr, 0 },
        { "R29", 1000, nullptr, 0 },
        { "R32", 1000, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 480, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 475, nullptr, 0 },
        { "C1", 2.2e-08, nullptr, 0 },
        { "R3", 2200, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "R4", 1000, nullptr, 0 },
        { "R7", 1, nullptr, 0 },
        { "R8", 220000, nullptr, 0 },
        { "R9", 220000, nullptr, 0 },
        { "META_OUTZ_RInA", 1, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR29+IR32+IR4)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -40, nullptr, 0 },
        { "<gm1.u3>", 0, "{-fabs(dIR7/(dVgridu3))}", 0 },
        { "<gm3.u3>", 0, "{-fabs(dIR4/(dVgridu3))}", 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 1500, nullptr, 0 },
        { "U1", 0, "6l6gc_vl", 0 },
        { "U2", 0, "6l6gc_vl", 0 },
        { "U3", 0, "6l6gc_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();

// Follows the 7410 pattern with the same rails, bias, valves and transformer, so the transformer
// figures agree with that table. The added c1 is not read by any expression and acts only through
// the netlist.
const netliststagetable standard_powerstage_flathill_dual = [] {
    netliststagetable t = powerStage("standard_powerstage_flathill_dual",
                                     "tube power pentode tetrode flathill dual", "Flathill Dual", familyDate);
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 4.7e-08, nullptr, 0 },
        { "R29", 1000, nullptr, 0 },
        { "R32", 1000, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 505, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 500, nullptr, 0 },
        { "META_OUTZ_RInA", 30000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR29+IR32)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -40, nullptr, 0 },
        { "c1", 7.5e-11, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 2000, nullptr, 0 },
        { "U1", 0, "6l6gc_vl", 0 },
        { "U2", 0, "6l6gc_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();

// Follows the cathode-bias pattern of _01, with CCUT and RPOT_TONECUT added for the tone cut.
const netliststagetable standard_powerstage_f = [] {
    netliststagetable t = powerStage("standard_powerstage_f", foxKeywords, foxDescription, familyDate);
    // RPOT_TONECUT is the only row in the family's tables, here and in _fb, with a non-zero last
    // column, which is the pot's taper. The position row is named after the pot, so rename the two
    // together. R3 = 100 gives 0.5 * 2000 + 100 = 1100 ohm for <HTinZmin>.
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 100, nullptr, 0 },
        { "R32", 100, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R3", 100, nullptr, 0 },
        { "C1", 0.00011, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "CCUT", 4.7e-09, nullptr, 0 },
        { "RPOT_TONECUT", 220000, nullptr, 13 },
        { "POSITION_RPOT_TONECUT", 0.5, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "U1", 0, "el84_vl", 0 },
        { "U2", 0, "el84_vl", 0 },
    };
    return t;
}();

// Since keywords, description and date equal those of _f, typeName is the only text that tells the
// two tables apart.
const netliststagetable standard_powerstage_fb = [] {
    netliststagetable t = powerStage("standard_powerstage_fb", foxKeywords, foxDescription, familyDate);
    // The values equal those of _f except for the cathode network; R3 = 250 raises <HTinZmin> from
    // 1100 to 1250 ohm.
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 100, nullptr, 0 },
        { "R32", 100, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "CCUT", 4.7e-09, nullptr, 0 },
        { "RPOT_TONECUT", 220000, nullptr, 13 },
        { "POSITION_RPOT_TONECUT", 0.5, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "R3", 250, nullptr, 0 },
        { "C1", 0.0001, nullptr, 0 },
        { "U1", 0, "el84_vl", 0 },
        { "U2", 0, "el84_vl", 0 },
    };
    return t;
}();

// Built like the jcm900 table, with the same part names, expressions, rails, bias, valve and
// transformer. It has no C2, and CLTP, which no expression reads, is added.
const netliststagetable standard_powerstage_moodsmith = [] {
    netliststagetable t = powerStage("standard_powerstage_moodsmith",
                                     "tube power pentode tetrode moodsmith", "Moodsmith", familyDate);
    t.rows = {
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R32", 470, nullptr, 0 },
        { "R33", 220000, nullptr, 0 },
        { "VHT", 505, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "VHT2", 500, nullptr, 0 },
        { "META_OUTZ_RInA", 50000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(IR32)}", 0 },
        { "<HTinZmin>", 0, "{0.5*TRANNY_IMPEDANCE_OHM*0.5}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -45, nullptr, 0 },
        { "CLTP", 4.7e-11, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "U1", 0, "el34_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();

// The one table with its own date. It uses fixed bias, so its expressions follow the 7410 pattern.
const netliststagetable marlow_power = [] {
    netliststagetable t = powerStage("marlow_power", "tube power pentode tetrode marlow", "Marlow", "141114");
    // R2 and C1 repeat the values of R33 and C7 because each valve has its own grid leak and
    // coupling capacitor; change them in pairs. In <HT2InZ> the fabs around each current keeps two
    // currents of opposite sign from cancelling: 5 mA and -5 mA add to 10 mA and give 0.5 * 425 /
    // 0.01 = 21250 ohm.
    t.rows = {
        { "R42", 2200, nullptr, 0 },
        { "R49", 2200, nullptr, 0 },
        { "C7", 4.7e-08, nullptr, 0 },
        { "R29", 470, nullptr, 0 },
        { "R32", 470, nullptr, 0 },
        { "R33", 330000, nullptr, 0 },
        { "VHT", 435, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 425, nullptr, 0 },
        { "R2", 330000, nullptr, 0 },
        { "C1", 4.7e-08, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "BIAS_VOLT", -45, nullptr, 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 2000, nullptr, 0 },
        { "U1", 0, "6l6gc_vl", 0 },
        { "U2", 0, "6l6gc_vl", 0 },
    };
    t.nodePairs = cathodeAtGround();
    return t;
}();
} // namespace qv::stages

// Three steps keep the catalogue order: a batch of twelve, then _fb alone, then the last two. Here
// the unqualified names are the class templates, while qv::stages::standard_powerstage_fb is the
// table of the same name.
void registerPowerStageCircuits()
{
    // The batch has to end with _f so that the separate entry for _fb lands right after it. A new
    // stage belongs in the batch that matches its place in the catalogue, and it also needs its
    // table above and its declaration in the header.
    qv::registerNetlistStages<standard_powerstage_01, standard_powerstage_01b, standard_powerstage_7410,
                              standard_powerstage_traxii, standard_powerstage_02, standard_powerstage_02b,
                              standard_powerstage_s100, standard_powerstage_jcm900, standard_powerstage_03,
                              standard_powerstage_h, standard_powerstage_flathill_dual, standard_powerstage_f>();

    // _fb is entered with the descriptor of _f.
    if constexpr (qv::isPlayableStage<standard_powerstage_fb>)
        circuitRegistry::add(circuitregistryentry(qv::stages::standard_powerstage_fb.typeName,
                                                  &standard_powerstage_fb<float>::createFloat,
                                                  &standard_powerstage_fb<float>::createDouble,
                                                  &standard_powerstage_f<float>::describe));

    // Kept apart from the first batch only because _fb has to come between the two. Merging the
    // calls would move _fb to one end of the list.
    qv::registerNetlistStages<standard_powerstage_moodsmith, marlow_power>();
}
