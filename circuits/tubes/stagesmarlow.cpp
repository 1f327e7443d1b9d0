#include "circuits/tubes/stagesmarlow.h"

namespace qv::stages
{
namespace
{
constexpr const char* kCategory = "Tube stages";
constexpr const char* kGainKeywords = "tube input simple cathode follower gain";
constexpr const char* kLoopKeywords = "tube input simple";
} // namespace

// Four input networks, each with its own gain pot; the channel switch links
// one wiper to the grid.
const netliststagetable marlow_2 = [] {
    netliststagetable t;
    t.typeName = "marlow_2";
    t.keywords = kGainKeywords;
    t.categories = kCategory;
    t.description = "4-way gain stage.";
    t.date = "141112";
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "C1", 4.7e-8, "", 0 },
        { "R2", 2200000, "", 0 },
        { "C2", 1e-9, "", 0 },
        { "R3", 47000, "", 0 },
        { "R4", 470000, "", 0 },
        { "R5", 100000, "", 0 },
        { "C3", 6.8e-11, "", 0 },
        { "R6", 470000, "", 0 },
        { "C4", 1e-9, "", 0 },
        { "C5", 1.5e-9, "", 0 },
        { "R7", 2200000, "", 0 },
        { "R8", 470000, "", 0 },
        { "R9", 100000, "", 0 },
        { "R10", 470000, "", 0 },
        { "C6", 6.8e-11, "", 0 },
        { "R11", 47000, "", 0 },
        { "C7", 1e-9, "", 0 },
        { "C8", 1e-9, "", 0 },
        { "C9", 1e-9, "", 0 },
        { "R12", 2200000, "", 0 },
        { "R13", 470000, "", 0 },
        { "R14", 470000, "", 0 },
        { "R15", 100000, "", 0 },
        { "R16", 470000, "", 0 },
        { "R17", 100000, "", 0 },
        { "R18", 470000, "", 0 },
        { "R19", 1500, "", 0 },
        { "C10", 2.2e-5, "", 0 },
        { "R20", 1000000, "", 0 },
        { "R24", 100000, "", 0 },
        { "R21", 1, "", 0 },
        { "R22", 1, "", 0 },
        { "R23", 1, "", 0 },
        { "R25", 1, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "RPOT_GAIN1", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN1", 0.5, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "RPOT_GAIN2", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN2", 0.5, "", 0 },
        { "RPOT_GAIN3", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN3", 0.5, "", 0 },
        { "RPOT_GAIN4", 1000000, "", 7 },
        { "POSITION_RPOT_GAIN4", 0.5, "", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    t.switches = {
        { "SWITCH_CHANNEL",
          { "c8 r13 r15 r14 r22 c9 r12 r16 r17 r18 r23 r25 xu9 xu10",
            "r21 c8 r13 r15 xu9 r14 r22 c9 r12 r16 r17 xu10 r18 r23",
            "c4 c5 r8 r9 r11 c6 r10 r21 r7 c7 c2 r4 r5 r3 c3 r6 r25 xu7 xu8 r23",
            "c4 c5 r8 r9 r11 c6 r10 r21 r7 c7 c2 r4 r5 r3 c3 r6 r25 xu7 xu8 r22" },
          0 },
        { "SWITCH_BOTTOM", { "c4 c7", "", "", "" }, 0 },
        { "SWITCH_BRIGHT", { "c6 r11 c3 r3", "", "", "" }, 0 },
    };
    return t;
}();

// Lead stage: two routes from the input divider to the grid, chosen by the
// switch (both at positions 2 and 3).
const netliststagetable marlow_3 = [] {
    netliststagetable t;
    t.typeName = "marlow_3";
    t.keywords = kGainKeywords;
    t.categories = kCategory;
    t.description = "Lead gain stage.";
    t.date = "141112";
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "C2", 4.7e-8, "", 0 },
        { "R2", 2200000, "", 0 },
        { "R3", 2200000, "", 0 },
        { "C3", 1e-9, "", 0 },
        { "R4", 220000, "", 0 },
        { "R5", 470000, "", 0 },
        { "C4", 1e-9, "", 0 },
        { "R6", 220000, "", 0 },
        { "R7", 470000, "", 0 },
        { "C5", 2.2e-10, "", 0 },
        { "C6", 2.2e-9, "", 0 },
        { "C7", 4.7e-10, "", 0 },
        { "R8", 220000, "", 0 },
        { "R9", 220000, "", 0 },
        { "R10", 3300, "", 0 },
        { "C8", 1e-6, "", 0 },
        { "R24", 330000, "", 0 },
        { "R11", 1, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    t.switches = {
        { "SWITCH_MPNQ", { "r11", "c6 r5", "", "" }, 0 },
    };
    return t;
}();

// Merge stage: the clean input (InA) or the lead input (InB, through one of
// two voicing branches) drives the one triode.
const netliststagetable marlow_4 = [] {
    netliststagetable t;
    t.typeName = "marlow_4";
    t.keywords = kGainKeywords;
    t.categories = kCategory;
    t.description = "Lead and Clean merge stage.";
    t.date = "141112";
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "C1", 4.7e-8, "", 0 },
        { "R2", 2200000, "", 0 },
        { "C7", 1e-10, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R11", 220000, "", 0 },
        { "C9", 1e-9, "", 0 },
        { "R12", 33000, "", 0 },
        { "C10", 2.2e-9, "", 0 },
        { "R13", 1000000, "", 0 },
        { "C11", 2.2e-9, "", 0 },
        { "R14", 220000, "", 0 },
        { "R15", 1000000, "", 0 },
        { "R17", 100000, "", 0 },
        { "R18", 1000000, "", 0 },
        { "C12", 2.2e-5, "", 0 },
        { "R19", 1500, "", 0 },
        { "R24", 100000, "", 0 },
        { "R3", 470000, "", 0 },
        { "R4", 220000, "", 0 },
        { "C2", 4.7e-8, "", 0 },
        { "R6", 1, "", 0 },
        { "R7", 1, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "META_OUTZ_RInB", 38000, "", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA InB VPP";
    t.switches = {
        { "SWITCH_MPNQ", { "r7", "r6", "", "" }, 0 },
        { "SWITCH_SOME_LEAD_CHANNEL", { "r1 c2 r3 r4", "r5 c1 r2 c10 r13 c7 r8 c9 r11 r12 r6 r7 r15 r14 c11", "", "" }, 0 },
    };
    return t;
}();

// Effect-loop send: a cathode follower with a bootstrapped grid leak; the
// output follows the cathode through the bypassed bias resistor.
const netliststagetable marlow_5 = [] {
    netliststagetable t;
    t.typeName = "marlow_5";
    t.keywords = kLoopKeywords;
    t.categories = kCategory;
    t.description = "Marlow effect loop driver.";
    t.date = "141113";
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "C1", 4.7e-6, "", 0 },
        { "R2", 1000, "", 0 },
        { "R5", 47000, "", 0 },
        { "C3", 2.2e-8, "", 0 },
        { "R6", 470000, "", 0 },
        { "R7", 1500, "", 0 },
        { "R24", 100000, "", 0 },
        { "C4", 1e-6, "", 0 },
        { "R9", 470000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR24/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR24}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 7;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Effect-loop return with the send and return levels fixed at half travel.
const netliststagetable marlow_6 = [] {
    netliststagetable t;
    t.typeName = "marlow_6";
    t.keywords = kLoopKeywords;
    t.categories = kCategory;
    t.description = "Marlow dummy effect loop";
    t.date = "141113";
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "R3", 100000, "", 0 },
        { "R4", 1500, "", 0 },
        { "C2", 2.2e-5, "", 0 },
        { "R24", 100000, "", 0 },
        { "R10", 22000, "", 0 },
        { "R11", 22000, "", 0 },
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

// Long-tailed pair: InA through one of two master pots into the first grid,
// the feedback from InB through the depth and presence network into the
// second grid.
const netliststagetable marlow_ltp = [] {
    netliststagetable t;
    t.typeName = "marlow_ltp";
    t.keywords = "tube ltp pair";
    t.categories = kCategory;
    t.description = "Marlow ltp";
    t.date = "141114";
    t.rows = {
        { "VPP", 335, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "R14", 4700, "", 0 },
        { "C3", 4.7e-9, "", 0 },
        { "C4", 2.2e-9, "", 0 },
        { "R15", 33000, "", 0 },
        { "C5", 6.8e-8, "", 0 },
        { "R16", 1000, "", 0 },
        { "C7", 6.8e-7, "", 0 },
        { "C8", 1e-7, "", 0 },
        { "R17", 4700, "", 0 },
        { "R18", 22000, "", 0 },
        { "R19", 150000, "", 0 },
        { "R20", 470, "", 0 },
        { "R21", 100000, "", 0 },
        { "C9", 1e-7, "", 0 },
        { "R22", 1000000, "", 0 },
        { "R1", 81000, "", 0 },
        { "R11", 100000, "", 0 },
        { "C10", 1e-6, "", 0 },
        { "R25", 100000, "", 0 },
        { "R26", 100000, "", 0 },
        { "R23", 1, "", 0 },
        { "R24", 1, "", 0 },
        { "R27", 1, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_MASTERA", 0.5, "", 0 },
        { "RPOT_MASTERA", 1000000, "", 1 },
        { "POSITION_RPOT_MASTERB", 0.5, "", 0 },
        { "RPOT_MASTERB", 1000000, "", 1 },
        { "POSITION_RPOT_PRESENCE", 0.5, "", 0 },
        { "RPOT_PRESENCE", 50000, "", 1 },
        { "POSITION_RPOT_DEPTH", 0.5, "", 0 },
        { "RPOT_DEPTH", 250000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    // Position 0 links MASTERB, position 1 MASTERA.
    t.switches = {
        { "SWITCH_CLEAN_CHANNELS", { "r24", "r27", "", "" }, 1 },
    };
    return t;
}();
} // namespace qv::stages
