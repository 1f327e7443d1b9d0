#include "circuits/tubes/stagesostrel.h"

namespace qv::stages
{
namespace
{
const char* const kOstrelKeywordsGain = "tube gain high";
const char* const kOstrelKeywordsDriver = "tube gain tonestack driver";
} // namespace

const netliststagetable amp_ostrel_tk18_v1 = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_tk18_v1";
    t.keywords = kOstrelKeywordsGain;
    t.categories = "Tube stages";
    t.description = "V1 stage in Ostrel TK18";
    t.date = "140618";
    t.rows = {
        { "C1", 1e-9, "", 0 },
        { "R1", 220000, "", 0 },
        { "R2", 100000, "", 0 },
        { "R3", 1000000, "", 0 },
        { "R4", 10000, "", 0 },
        { "C3", 2.2e-10, "", 0 },
        { "R5", 1500, "", 0 },
        { "R6", 220000, "", 0 },
        { "C4", 6.8e-7, "", 0 },
        { "VHT", 300, "", 0 },
        { "C2", 3.3e-9, "", 0 },
        { "R7", 560000, "", 0 },
        { "META_OUTZ_RInA", 138000, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR6}", 0 },
        { "<gm.u4>", 0, "{-fabs(dIR6/(dVdcinput-dVcathode))}", 0 },
        { "RPOT_GAIN", 500000, "", 10 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "U4", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Drive (InA) and rhythm (InB) share one grid; the channel switch keeps one
// path, and the rhythm path's bright capacitor has its own switch.
const netliststagetable amp_ostrel_tk18_v2 = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_tk18_v2";
    t.keywords = kOstrelKeywordsGain;
    t.categories = "Tube stages";
    t.description = "V2 stage in Ostrel TK18";
    t.date = "140618";
    t.rows = {
        { "R1", 820, "", 0 },
        { "C1", 6.8e-7, "", 0 },
        { "R2", 100000, "", 0 },
        { "C3", 4.7e-9, "", 0 },
        { "R3", 1000000, "", 0 },
        { "C5", 1e-8, "", 0 },
        { "C6", 2.2e-10, "", 0 },
        { "R5", 1000000, "", 0 },
        { "VHT1", 300, "", 0 },
        { "C2", 1e-10, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR2}", 0 },
        { "<gm.v2>", 0, "{-fabs(dIR2/(dVdcinput-dVcathode))}", 0 },
        { "META_OUTZ_RInA", 64000, "", 0 },
        { "META_OUTZ_RInB", 1000, "", 0 },
        { "RPOT_RYTHM", 1000000, "", 13 },
        { "POSITION_RPOT_RYTHM", 0.5, "", 0 },
        { "RPOT_DRIVE", 220000, "", 10 },
        { "POSITION_RPOT_DRIVE", 1, "", 0 },
        { "V2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA InB VPP";
    t.switches = {
        { "SWITCH_BRITE", { "c6", "", "", "" }, 1 },
        { "SWITCH_CHANNEL_IS_DRIVE", { "r4 c3 r3 xu3", "r7 c5 c6 c2 r5 xu1", "", "" }, 1 },
    };
    return t;
}();

// A DC-coupled cathode follower; its output is the cathode itself.
const netliststagetable amp_ostrel_k20_driver = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_k20_driver";
    t.keywords = kOstrelKeywordsDriver;
    t.categories = "Tube stages";
    t.description = "Tonestack driver of Ostrel K20";
    t.date = "140618";
    t.rows = {
        { "VHT", 300, "", 0 },
        { "C5", 4.7e-10, "", 0 },
        { "R7", 100000, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR7}", 0 },
        { "<gm.u4>", 0, "{-fabs(dIR7/(dVdcinput-dVcathode))}", 0 },
        { "U4", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 7;
    t.outputPins = "OutA";
    t.inputPins = "InA N001 VPP";
    t.nodePairs = { { "OutA", "cathode" } };
    return t;
}();

const netliststagetable amp_ostrel_k20_driver_2 = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_k20_driver_2";
    t.keywords = kOstrelKeywordsDriver;
    t.categories = "Tube stages";
    t.description = "Tonestack driver of Ostrel K20 version 2";
    t.date = "140618";
    t.rows = {
        { "VHT", 300, "", 0 },
        { "R7", 100000, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR7}", 0 },
        { "<gm.u4>", 0, "{-fabs(dIR7/(dVdcinput-dVcathode))}", 0 },
        { "U4", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 7;
    t.outputPins = "OutA";
    t.inputPins = "InA N001 VPP";
    t.nodePairs = { { "OutA", "cathode" } };
    return t;
}();

// The resonance and presence rows name no element of the texts; they are
// parameters all the same, and their positions re-run only the feedback path.
const netliststagetable amp_ostrel_k20_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_k20_ltp";
    t.keywords = "tube ltp splitter power";
    t.categories = "Tube stages";
    t.description = "Long Tail Pair phase splitter of Ostrel K20 (with feedback)";
    t.date = "140618";
    t.rows = {
        { "VPP", 335, "", 0 },
        { "R6", 470, "", 0 },
        { "R11", 27000, "", 0 },
        { "R1", 100000, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "C2", 2.2e-8, "", 0 },
        { "R2", 470000, "", 0 },
        { "R3", 270000, "", 0 },
        { "R7", 10000, "", 0 },
        { "R8", 220000, "", 0 },
        { "META_OUTZ_RInA", 82000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR1/(dVdcinput-dVcathode))}", 0 },
        { "<gm.u2>", 0, "{-fabs(dIR11/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR1+IR11)}", 0 },
        { "POSITION_RPOT_RESONANCE", 1, "", 0 },
        { "RPOT_RESONANCE", 1000000, "", 1 },
        { "POSITION_RPOT_PRESENCE", 1, "", 0 },
        { "RPOT_PRESENCE", 10000, "", 1 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB | stageflag::OutC
              | stageflag::OutD;
    t.kind = 2;
    t.outputPins = "OutC OutD";
    t.inputPins = "InA InB VPP";
    t.parameterPins = { { "POSITION_RPOT_RESONANCE", "InB" }, { "POSITION_RPOT_PRESENCE", "InB" } };
    return t;
}();

const netliststagetable amp_ostrel_k20_v1 = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_k20_v1";
    t.keywords = kOstrelKeywordsGain;
    t.categories = "Tube stages";
    t.description = "V1 stage in Ostrel K20";
    t.date = "140618";
    t.rows = {
        { "C1", 1e-9, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 100000, "", 0 },
        { "R3", 1000000, "", 0 },
        { "R4", 10000, "", 0 },
        { "C3", 2.2e-10, "", 0 },
        { "R5", 4700, "", 0 },
        { "R6", 220000, "", 0 },
        { "C4", 6.8e-7, "", 0 },
        { "VHT", 300, "", 0 },
        { "C2", 2.2e-9, "", 0 },
        { "RHUGE", 1000000000, "", 0 },
        { "META_OUTZ_RInA", 138000, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR6}", 0 },
        { "<gm.u4>", 0, "{-fabs(dIR6/(dVdcinput-dVcathode))}", 0 },
        { "RPOT_GAIN", 500000, "", 10 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "U4", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// As the TK18's second stage, without the bleed capacitor across the rhythm
// path's mixing resistor.
const netliststagetable amp_ostrel_k20_v2 = [] {
    netliststagetable t;
    t.typeName = "amp_ostrel_k20_v2";
    t.keywords = "tube gain high dual drive rythm";
    t.categories = "Tube stages";
    t.description = "V2 stage in Ostrel K20";
    t.date = "140618";
    t.rows = {
        { "R1", 820, "", 0 },
        { "C1", 6.8e-7, "", 0 },
        { "R2", 100000, "", 0 },
        { "C3", 1e-8, "", 0 },
        { "R3", 1000000, "", 0 },
        { "C5", 1e-8, "", 0 },
        { "C6", 1e-10, "", 0 },
        { "R5", 2700000, "", 0 },
        { "VHT1", 300, "", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR2}", 0 },
        { "<gm.v2>", 0, "{-fabs(dIR2/(dVdcinput-dVcathode))}", 0 },
        { "META_OUTZ_RInA", 64000, "", 0 },
        { "META_OUTZ_RInB", 1000, "", 0 },
        { "RPOT_RYTHM", 1000000, "", 13 },
        { "POSITION_RPOT_RYTHM", 0.5, "", 0 },
        { "RPOT_DRIVE", 510000, "", 10 },
        { "POSITION_RPOT_DRIVE", 1, "", 0 },
        { "V2", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA InB VPP";
    t.switches = {
        { "SWITCH_BRITE", { "c6", "", "", "" }, 1 },
        { "SWITCH_CHANNEL_IS_DRIVE", { "r4 c3 r3 xu3", "r7 c5 c6 r5 xu1", "", "" }, 1 },
    };
    return t;
}();
} // namespace qv::stages
