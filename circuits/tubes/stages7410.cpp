/*
 * Describes tube stages and phase splitters as constant tables of parts, computed rows, pins and
 * switches, each filled once at start-up. The signal enters on InA and the plate supply on VPP,
 * while the splitters also take feedback on InB. The row with the default supply voltage is called
 * VPP, VHT or VHT2, depending on the table. Rows in braces are expressions over simulated currents
 * and voltages; they name the resistor that carries the tube's current, so renaming that part
 * means changing them too. By their descriptions the 7410 stages run V1A, V1B, V2A, V2B, V5B, V5A,
 * V3B, V3A, which is not the order here.
 */
#include "circuits/tubes/stages7410.h"

namespace qv::stages
{
// The feedback reaches the tail through whichever damping resistors the
// switch keeps; at position 3 all three lie in parallel.
const netliststagetable amp_2870_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_2870_ltp";
    t.keywords = "tube long tail pair ltp phase splitter feedback fbk";
    t.categories = tubeStagesCategory;
    t.description = "Phase splitter. With Feedback (damping)";
    t.date = tubeStagesDate;
    // U1's current is read in R1 and U2's in R11, so the supply row adds the two: at 335 V with 1
    // mA in each, VPPInZ is 335 / 0.002 = 167.5 kOhm. Each gm row divides a current slope by the
    // slope of that tube's own grid voltage against the shared cathode. The fabs with a leading
    // minus makes the result negative whichever way round the resistor is counted. RGRIDSHORT, at
    // 1 GOhm, passes 1 nA per volt and is practically open.
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 22000, "", 0 },
        { "R8", 68000, "", 0 },
        { "R9", 470000, "", 0 },
        { "R11", 68000, "", 0 },
        { "C1", 4.7e-8, "", 0 },
        { "R1", 68000, "", 0 },
        { "C2", 4.7e-8, "", 0 },
        { "R2", 100000, "", 0 },
        { "R3", 4700, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C6", 2.2e-8, "", 0 },
        { "R4", 68000, "", 0 },
        { "R10", 1, "", 0 },
        { "R12", 82000, "", 0 },
        { "R13", 1000000, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_VOLUME", 0.5, "", 0 },
        { "RPOT_VOLUME", 250000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    // The lists name what is removed, so position 0 keeps R10 (1 Ohm), 1 keeps R12 (82 kOhm) and 2
    // keeps R13 (1 MOhm). With all three in parallel at position 3, R10 dominates and the total is
    // just under 1 Ohm, so positions 0 and 3 are nearly the same.
    t.switches = {
        { "SWITCH_DAMPING", { "r12 r13", "r10 r13", "r10 r12", "" }, 0 },
    };
    return t;
}();

// Both controls shape the feedback path, so a turn of either redoes only the
// analyses driven from InB.
const netliststagetable amp_7410_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_7410_ltp";
    t.keywords = feedbackLtpKeywords;
    t.categories = tubeStagesCategory;
    t.description = presenceResonanceLtpDescription;
    t.date = tubeStagesDate;
    // The plate loads differ, 82 kOhm against 100 kOhm: in a long-tailed pair the side driven
    // through the tail gains slightly less, and the larger load evens out the two outputs. Both
    // pots start at 1, an end of their travel, unlike the gain and volume pots in this file, which
    // start at 0.5.
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 10000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R11", 100000, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "R1", 82000, "", 0 },
        { "C2", 4.7e-8, "", 0 },
        { "R2", 100000, "", 0 },
        { "R3", 4700, "", 0 },
        { "R4", 39000, "", 0 },
        { "C3", 2.2e-5, "", 0 },
        { "C4", 1.33e-7, "", 0 },
        { "C5", 6.8e-9, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_RESONANCE", 1, "", 0 },
        { "RPOT_RESONANCE", 1000000, "", 1 },
        { "POSITION_RPOT_PRESENCE", 1, "", 0 },
        { "RPOT_PRESENCE", 10000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    // The keys are the POSITION rows, not the RPOT rows, since the position is what a turn
    // changes. They have to match the row names above.
    t.parameterPins = {
        { "POSITION_RPOT_RESONANCE", "InB" },
        { "POSITION_RPOT_PRESENCE", "InB" },
    };
    return t;
}();

// R4 is the plate load, as both expressions show. With 1 mA through it, it drops 110 V and leaves
// 190 V of the default 300 V at the plate, and VPPInZ comes to 300 kOhm.
const netliststagetable amp_7410_v1a = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v1a";
    t.keywords = "tube input gain 7410";
    t.categories = tubeStagesCategory;
    t.description = "1st stage of the 7410 (V1A)";
    t.date = tubeStagesDate;
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 110000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "C21", 6.8e-7, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Five switches act on one parts list, and a part is out as soon as the current position of any
// switch names it. The channel switch starts at 1, which removes the whole XU3 network, including
// R18, C12, C6, R7, C7, R8 and RBRIGHT. The bleed, path and bright switches name nothing but those
// parts, so they change the circuit only while the channel switch is at 0, 2 or 3.
const netliststagetable amp_7410_v1b = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v1b";
    t.keywords = "tube gain 7410";
    t.categories = tubeStagesCategory;
    t.description = "2nd stage of the 7410 (V1B)";
    t.date = tubeStagesDate;
    // The path switch starts at 1, where it removes C7 and R8 and keeps C6 with R7; position 0
    // does the reverse, and 2 or 3 leave both pairs in. RBRIGHT is a 1 Ohm link, negligible beside
    // the kilo-ohms around it, so removing it opens its path like a switch contact. C15 is in
    // neither channel list, so SWITCH_K1A works on both channels: 0 takes the capacitor out, the
    // other positions keep it.
    t.rows = {
        { "C5", 2.2e-8, "", 0 },
        { "R7", 470000, "", 0 },
        { "R8", 2200000, "", 0 },
        { "C6", 2.7e-10, "", 0 },
        { "C7", 4.7e-10, "", 0 },
        { "R9", 1000000, "", 0 },
        { "C8", 4.7e-10, "", 0 },
        { "R10", 2200000, "", 0 },
        { "R11", 470000, "", 0 },
        { "R12", 1000000, "", 0 },
        { "R15", 1000000, "", 0 },
        { "C9", 2.2e-9, "", 0 },
        { "C10", 1e-9, "", 0 },
        { "C11", 1.8e-10, "", 0 },
        { "R18", 39000, "", 0 },
        { "C12", 1e-7, "", 0 },
        { "R24", 100000, "", 0 },
        { "R26", 1820, "", 0 },
        { "R27", 470000, "", 0 },
        { "C15", 2.2e-5, "", 0 },
        { "VHT2", 410, "", 0 },
        { "C1", 1e-6, "", 0 },
        { "RBRIGHT", 1, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "RPOT_RYTHM", 1000000, "", 7 },
        { "RPOT_LEAD", 1000000, "", 7 },
        { "POSITION_RPOT_RYTHM", 0.5, "", 0 },
        { "POSITION_RPOT_LEAD", 0.5, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    // The rhythm network's names are spelt RYTHM throughout.
    t.switches = {
        { "SWITCH_CRUNCH_BLEED", { "R18 C12", "", "", "" }, 1 },
        { "SWITCH_CHANNEL", { "C10 R12 R11 C9 R15 XU7", "C7 R8 C6 R7 R9 C8 R10 RBRIGHT R18 C12 C11 XU3", "", "" }, 1 },
        { "SWITCH_CRUNCH_PATH", { "C6 R7", "C7 R8", "", "" }, 1 },
        { "SWITCH_BRIGHT", { "RBRIGHT", "", "", "" }, 1 },
        { "SWITCH_K1A", { "C15", "", "", "" }, 1 },
    };
    return t;
}();

// A cold stage: the large unbypassed cathode resistor sets it near cut-off.
const netliststagetable amp_7410_v2a = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v2a";
    t.keywords = "tube gain 7410";
    t.categories = tubeStagesCategory;
    t.description = "3rd stage of the 7410 (V2A)";
    t.date = tubeStagesDate;
    // Near cut-off the plate idles close to the supply: 0.1 mA through R24 drops only 10 V of the
    // 410 V, and VPPInZ rises to 4.1 MOhm, ten times its value at 1 mA. A negative swing on the
    // grid therefore soon turns the tube off and flattens that half of the wave. The result
    // depends strongly on the bias, so a small change to the cathode resistance alters the
    // clipping noticeably.
    t.rows = {
        { "R24", 100000, "", 0 },
        { "VHT", 410, "", 0 },
        { "C13", 2.2e-8, "", 0 },
        { "R13", 470000, "", 0 },
        { "R14", 1000000, "", 0 },
        { "R17", 39000, "", 0 },
        { "R19", 220000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    // Only position 0 removes R19. The other three lists are empty, so positions 1 to 3 give the
    // same circuit as the starting one.
    t.switches = {
        { "SWITCH_K2A", { "R19", "", "", "" }, 1 },
    };
    return t;
}();

// R24, the plate load, is more than twice V2A's: 1 mA drops 220 V and leaves 190 V of the default
// 410 V. Even a fully conducting tube cannot draw more than 410 / 220000, about 1.9 mA.
const netliststagetable amp_7410_v2b = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v2b";
    t.keywords = "tube gain 7410";
    t.categories = tubeStagesCategory;
    t.description = "4th stage of the 7410 (V2B)";
    t.date = tubeStagesDate;
    t.rows = {
        { "R24", 220000, "", 0 },
        { "VPP", 410, "", 0 },
        { "C13", 2.2e-8, "", 0 },
        { "C2", 1e-9, "", 0 },
        { "R2", 330000, "", 0 },
        { "R3", 220000, "", 0 },
        { "R5", 1820, "", 0 },
        { "C3", 1e-6, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// The plate load here is R8, not the R24 of several neighbouring tables, so gm and VPPInZ both
// read IR8; rows copied from another stage need that name changed. At 2 mA the 68 kOhm drop 136 V,
// which leaves 274 V at the plate and makes VPPInZ 205 kOhm.
const netliststagetable amp_7410_v3a = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v3a";
    t.keywords = "tube gain 7410";
    t.categories = tubeStagesCategory;
    t.description = "8th stage of the 7410 (V3A)";
    t.date = tubeStagesDate;
    t.rows = {
        { "VHT", 410, "", 0 },
        { "C2", 3.3e-7, "", 0 },
        { "C3", 3.3e-7, "", 0 },
        { "R5", 100000, "", 0 },
        { "R7", 100000, "", 0 },
        { "C4", 4.7e-8, "", 0 },
        { "R8", 68000, "", 0 },
        { "R9", 3300, "", 0 },
        { "R10", 1000000, "", 0 },
        { "R11", 220000, "", 0 },
        { "C5", 4.7e-9, "", 0 },
        { "META_OUTZ_RInA", 33000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR8/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR8}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// A cathode follower driving the power stage: the plate sits on the supply
// and the output is the cathode.
const netliststagetable amp_7410_v3b = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v3b";
    t.keywords = "tube gain 7410 driver";
    t.categories = tubeStagesCategory;
    t.description = "7th stage of the 7410 (V3B)";
    t.date = tubeStagesDate;
    // With no plate load to measure, the tube's current is read in R2. The cathode follows the
    // grid closely, so gm has to be taken against the small difference of the two; dividing by the
    // grid slope alone would give far too low a figure.
    t.rows = {
        { "VHT", 400, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "R6", 2200000, "", 0 },
        { "R2", 1000, "", 0 },
        { "R3", 100000, "", 0 },
        { "R4", 1000000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR2/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR2}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 7;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    // Ties OutA to the node called cathode, because the stage's output and the dVcathode of the gm
    // expression are the same point in the circuit.
    t.nodePairs = { { "OutA", "cathode" } };
    return t;
}();
// Plate-to-grid feedback; the plate itself is an inner node and the stage
// delivers only the divided-down output C.
const netliststagetable amp_7410_v5a = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v5a";
    t.keywords = "tube gain 7410 feedback";
    t.categories = tubeStagesCategory;
    t.description = "6th stage of the 7410 (V5A)";
    t.date = tubeStagesDate;
    // Feedback into the grid lowers the gain and the output impedance. It also makes the source
    // impedance in META_OUTZ_RInA part of the input leg that sets the gain, so that value matters
    // beyond simple loading. R24 is the plate load: 1 mA through it leaves 310 V of the default
    // 410 V.
    t.rows = {
        { "R24", 100000, "", 0 },
        { "VHT", 410, "", 0 },
        { "R5", 2200, "", 0 },
        { "R2", 1000000, "", 0 },
        { "R3", 1000000, "", 0 },
        { "C2", 2.2e-8, "", 0 },
        { "C3", 2.2e-8, "", 0 },
        { "R14", 1000000, "", 0 },
        { "C1", 1e-8, "", 0 },
        { "R4", 47000, "", 0 },
        { "R6", 33000, "", 0 },
        { "R7", 470000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutC;
    t.kind = 2;
    t.outputPins = "OutC";
    t.inputPins = "InA VPP";
    return t;
}();

const netliststagetable amp_7410_v5b = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v5b";
    t.keywords = "tube gain 7410";
    t.categories = tubeStagesCategory;
    t.description = "5th stage of the 7410 (V5B)";
    t.date = tubeStagesDate;
    t.rows = {
        { "R24", 220000, "", 0 },
        { "VHT", 410, "", 0 },
        { "R5", 2200, "", 0 },
        { "R4", 1000000, "", 0 },
        { "R6", 100000, "", 0 },
        { "C4", 2.2e-8, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Two ways into the gain pot: the clean one through a divider with a treble
// bypass, the crunch one through a small coupling capacitor alone.
const netliststagetable amp_7410plus_clean = [] {
    netliststagetable t;
    t.typeName = "amp_7410plus_clean";
    t.keywords = "tube gain 7410 plus +";
    t.categories = tubeStagesCategory;
    t.description = "Clean gain stage of 7410+";
    t.date = tubeStagesDate;
    // R6 and R7 are 1 Ohm links, one in each path to the gain pot. They add nothing noticeable to
    // the kilo-ohms around them and let the switch open a path by removing its link.
    t.rows = {
        { "C5", 2.2e-8, "", 0 },
        { "R8", 470000, "", 0 },
        { "C7", 4.7e-10, "", 0 },
        { "C11", 6.8e-11, "", 0 },
        { "R18", 68000, "", 0 },
        { "C12", 8.2e-10, "", 0 },
        { "R24", 220000, "", 0 },
        { "R26", 2200, "", 0 },
        { "VHT2", 410, "", 0 },
        { "C1", 3.3e-7, "", 0 },
        { "R2", 1000000, "", 0 },
        { "C2", 2.2e-9, "", 0 },
        { "R3", 22000, "", 0 },
        { "R4", 6800, "", 0 },
        { "C3", 6.8e-8, "", 0 },
        { "R5", 470000, "", 0 },
        { "C4", 4.7e-10, "", 0 },
        { "R6", 1, "", 0 },
        { "R7", 1, "", 0 },
        { "R9", 470000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "RPOT_GAIN", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    // The stage starts at 0, the clean path: R6 and C2 go, while R7, the divider R3 and R4 and its
    // capacitor C3 stay. Position 1 removes those four and leaves the crunch path through the 2.2
    // nF C2. At 2 and 3 nothing is removed, so both paths feed the pot together.
    t.switches = {
        { "SWITCH_CRUNCH", { "r6 c2", "r7 r3 r4 c3", "", "" }, 0 },
    };
    return t;
}();

// The 7410 splitter with its feedback network held once per channel; the
// channel switch keeps one of the two.
const netliststagetable amp_7410plus_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_7410plus_ltp";
    t.keywords = "tube long tail pair ltp phase splitter feedback fbk";
    t.categories = tubeStagesCategory;
    t.description = "Phase splitter. With Feedback (dual presence & resonance)";
    t.date = tubeStagesDate;
    // The second feedback network repeats the values of the first: C6 equals C5 at 6.8 nF, C7
    // equals C4 at 133 nF, and the pots are 1 MOhm and 10 kOhm in both. With equal pot positions
    // the two channels therefore behave alike, and a part changed in one network needs the same
    // change in the other to keep it so.
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 10000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R11", 100000, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "R1", 82000, "", 0 },
        { "C2", 4.7e-8, "", 0 },
        { "R2", 100000, "", 0 },
        { "R3", 4700, "", 0 },
        { "R4", 39000, "", 0 },
        { "C3", 2.2e-5, "", 0 },
        { "C4", 1.33e-7, "", 0 },
        { "C5", 6.8e-9, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C6", 6.8e-9, "", 0 },
        { "C7", 1.33e-7, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_CLEAN_RESONANCE", 1, "", 0 },
        { "RPOT_CLEAN_RESONANCE", 1000000, "", 1 },
        { "POSITION_RPOT_CLEAN_PRESENCE", 1, "", 0 },
        { "RPOT_CLEAN_PRESENCE", 10000, "", 1 },
        { "POSITION_RPOT_RYTHM_RESONANCE", 1, "", 0 },
        { "RPOT_RYTHM_RESONANCE", 1000000, "", 1 },
        { "POSITION_RPOT_RYTHM_PRESENCE", 1, "", 0 },
        { "RPOT_RYTHM_PRESENCE", 10000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    // The xu names match no row, as they are the pots' subcircuit instances, which SPICE names
    // with a leading X. Position 0 removes C6 and C7 with their pots, position 1 removes C5 and C4
    // with theirs. The empty lists at 2 and 3 leave both networks loading the feedback at once.
    t.switches = {
        { "SWITCH_CHANNEL", { "c6 xu5 c7 xu6", "c5 xu4 c4 xu3", "", "" }, 0 },
    };
    // All four pots are listed, including the two that the channel switch has taken out, because
    // the table is fixed while the switch position can change.
    t.parameterPins = {
        { "POSITION_RPOT_CLEAN_RESONANCE", "InB" },
        { "POSITION_RPOT_CLEAN_PRESENCE", "InB" },
        { "POSITION_RPOT_RYTHM_RESONANCE", "InB" },
        { "POSITION_RPOT_RYTHM_PRESENCE", "InB" },
    };
    return t;
}();

} // namespace qv::stages
