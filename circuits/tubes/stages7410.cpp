#include "circuits/tubes/stages7410.h"

namespace qv::stages
{
const netliststagetable amp_7410_v1b = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v1b";
    t.keywords = "tube gain 7410";
    t.categories = "Tube stages";
    t.description = "2nd stage of the 7410 (V1B)";
    t.date = "140618";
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

// A cathode follower driving the power stage: the plate sits on the supply
// and the output is the cathode.
const netliststagetable amp_7410_v3b = [] {
    netliststagetable t;
    t.typeName = "amp_7410_v3b";
    t.keywords = "tube gain 7410 driver";
    t.categories = "Tube stages";
    t.description = "7th stage of the 7410 (V3B)";
    t.date = "140618";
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
    t.nodePairs = { { "OutA", "cathode" } };
    return t;
}();
} // namespace qv::stages
