#include "circuits/tubes/stagess100moodsmith.h"

namespace qv::stages
{
// One triode per input on a shared, bypassed cathode; the two plates are
// mixed onto the volume pot, whose wiper is the only output. The volume
// changes what the next stage sees as its source, hence the OutZ flag.
const netliststagetable s100_merger_stage = [] {
    netliststagetable t;
    t.typeName = "s100_merger_stage";
    t.keywords = "tube merge split";
    t.categories = "Tube stages";
    t.description = "2 input and 1 output merging section with a volume pot.";
    t.date = "140618";
    t.rows = {
        { "R24", 100000, "", 0 },
        { "VHT", 410, "", 0 },
        { "R2", 820, "", 0 },
        { "C1", 5e-6, "", 0 },
        { "R4", 100000, "", 0 },
        { "R5", 220000, "", 0 },
        { "R6", 220000, "", 0 },
        { "C2", 2.2e-8, "", 0 },
        { "R7", 1000000000, "", 0 },
        { "R8", 1, "", 0 },
        { "R9", 1, "", 0 },
        { "META_OUTZ_RInA", 238000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR8/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/fabs(IR24+IR4)}", 0 },
        { "META_OUTZ_RInB", 238000, "", 0 },
        { "POSITION_RPOT_VOLUME", 0.5, "", 0 },
        { "RPOT_VOLUME", 1000000, "", 10 },
        { "<gm.u2>", 0, "{-fabs(dIR9/(dVdcinput-dVcathode))}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB | stageflag::OutE
              | stageflag::outzFollowsParameters;
    t.kind = 2;
    t.outputPins = "OutE";
    t.inputPins = "InA InB VPP";
    return t;
}();

// 12AT7 halves with the feedback at the foot of the tail.
const netliststagetable s100_ltp = [] {
    netliststagetable t;
    t.typeName = "s100_ltp";
    t.keywords = "tube ltp splitter power";
    t.categories = "Tube stages";
    t.description = "Long Tail Pair phase splitter of Staple 100 (with feedback)";
    t.date = "140618";
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 33000, "", 0 },
        { "R8", 330000, "", 0 },
        { "R9", 330000, "", 0 },
        { "R11", 47000, "", 0 },
        { "C1", 1e-8, "", 0 },
        { "R1", 47000, "", 0 },
        { "C2", 1e-7, "", 0 },
        { "R2", 1, "", 0 },
        { "R3", 100, "", 0 },
        { "R4", 820, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "U1", 0, "12at7_vl", 0 },
        { "U2", 0, "12at7_vl", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    return t;
}();

// The presence pot grounds the foot of the tail, its wiper bypassed to
// ground, so turning it up takes treble out of the feedback.
const netliststagetable moodsmith_ltp = [] {
    netliststagetable t;
    t.typeName = "moodsmith_ltp";
    t.keywords = "tube ltp splitter power";
    t.categories = "Tube stages";
    t.description = "Long Tail Pair phase splitter of Moodsmith (with feedback)";
    t.date = "140618";
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R7", 10000, "", 0 },
        { "R8", 1000000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "R11", 100000, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "R1", 82000, "", 0 },
        { "C2", 1e-7, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C3", 1e-7, "", 0 },
        { "R10", 27000, "", 0 },
        { "R2", 1, "", 0 },
        { "META_OUTZ_RInA", 1, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVgrid1-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_PRESENCE", 0.5, "", 0 },
        { "RPOT_PRESENCE", 4700, "", 4 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.parameterPins = { { "POSITION_RPOT_PRESENCE", "InB" } };
    return t;
}();

// Its supply is a fixed default of the stage, so it does not sag.
const netliststagetable nv7000_tube1 = [] {
    netliststagetable t;
    t.typeName = "nv7000_tube1";
    t.keywords = "nv7000";
    t.categories = "Tube stages";
    t.description = "Gain stage";
    t.date = "150203";
    t.rows = {
        { "R3", 1500, "", 0 },
        { "R4", 100000, "", 0 },
        { "R1", 100000, "", 0 },
        { "R2", 30000, "", 0 },
        { "C21", 4.7e-5, "", 0 },
        { "R6", 3300, "", 0 },
        { "C1", 2.2e-7, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "fVPPdefault", 235, "", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();
} // namespace qv::stages
