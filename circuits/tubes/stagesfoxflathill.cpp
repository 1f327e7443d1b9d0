#include "circuits/tubes/stagesfoxflathill.h"

namespace qv::stages
{
// Both grids take a signal of their own; one resistor from the supply feeds
// both anode resistors.
const netliststagetable amp_f_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_f_ltp";
    t.keywords = "tube ltp splitter power fox vox";
    t.categories = "Tube stages";
    t.description = "Long Tail Pair phase splitter of the Fox AC30";
    t.date = "140618";
    t.rows = {
        { "VHT", 335, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C7", 4.7e-8, "", 0 },
        { "R13", 100000, "", 0 },
        { "R14", 1000000, "", 0 },
        { "R15", 1200, "", 0 },
        { "R16", 100000, "", 0 },
        { "R17", 1000000, "", 0 },
        { "C9", 4.7e-8, "", 0 },
        { "R19", 4700, "", 0 },
        { "R2", 22000, "", 0 },
        { "<gm.u6>", 0, "{-fabs(dIR13/(dVdcinput-dVcathode))}", 0 },
        { "<gm.u7>", 0, "{-fabs(dIR16/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR2}", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "META_OUTZ_RInB", 100000, "", 0 },
        { "U6", 0, "12AX7A_KR", 0 },
        { "U7", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    return t;
}();

// The feedback reaches the foot of the tail through one or two resistors
// (SWITCH_MORE_FEEDBACK); SWITCH_USE_FEEDBACK swaps the 1 ohm link from InB
// for 1 Mohm, which leaves the loop all but open.
const netliststagetable amp_flathill_dual_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_flathill_dual_ltp";
    t.keywords = "tube ltp splitter power";
    t.categories = "Tube stages";
    t.description = "Long Tail Pair phase splitter of the Flathill Dual (with optional feedback)";
    t.date = "140618";
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 10000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R11", 90000, "", 0 },
        { "R1", 82000, "", 0 },
        { "C2", 1e-7, "", 0 },
        { "R3", 4700, "", 0 },
        { "R4", 47000, "", 0 },
        { "C4", 1e-7, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "R10", 47000, "", 0 },
        { "C3", 1e-7, "", 0 },
        { "R12", 1, "", 0 },
        { "R13", 1000000, "", 0 },
        { "R2", 1, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_PRESENCE", 0.5, "", 0 },
        { "RPOT_PRESENCE", 25000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.switches = {
        { "SWITCH_MORE_FEEDBACK", { "r10", "", "", "" }, 1 },
        { "SWITCH_USE_FEEDBACK", { "r12", "r13", "", "" }, 1 },
    };
    t.parameterPins = { { "POSITION_RPOT_PRESENCE", "InB" } };
    return t;
}();

// A DC-coupled cathode follower whose output is tapped part way down its
// cathode load. Its registry texts are those of the splitter it drives.
const netliststagetable amp_flathill_dual_driver = [] {
    netliststagetable t;
    t.typeName = "amp_flathill_dual_driver";
    t.keywords = "tube ltp splitter power";
    t.categories = "Tube stages";
    t.description = "Long Tail Pair phase splitter of Flathill Dual";
    t.date = "140618";
    t.rows = {
        { "VHT", 300, "", 0 },
        { "R7", 68000, "", 0 },
        { "C1", 2.2e-10, "", 0 },
        { "R1", 22000, "", 0 },
        { "R2", 47000, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR7}", 0 },
        { "<gm.u4>", 0, "{-fabs(dIR7/(dVdcinput-dVcathode))}", 0 },
        { "U4", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 7;
    t.outputPins = "OutA";
    t.inputPins = "InA N002 VPP";
    return t;
}();
} // namespace qv::stages
