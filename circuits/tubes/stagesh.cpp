#include "circuits/tubes/stagesh.h"

namespace qv::stages
{
namespace
{
// The four gain stages are entered under one descriptor.
constexpr const char* kGainStageKeywords = "demon diezel herbert";
constexpr const char* kGainStageDescription = "Gain stage";
constexpr const char* kCategory = "Tube stages";
constexpr const char* kDate = "140618";

void describeGainStage(netliststagetable& t)
{
    t.keywords = kGainStageKeywords;
    t.categories = kCategory;
    t.description = kGainStageDescription;
    t.date = kDate;
}

// The splitter's presence and deep networks sit on the feedback side, its
// volume pots on the signal side; a move of one re-analyses that input only.
const spicenamepairs kSplitterParameterPins = {
    { "POSITION_RPOT_DEEP", "InB" },
    { "POSITION_RPOT_PRESENCE", "InB" },
    { "POSITION_RPOT_VOLUME1", "InA" },
    { "POSITION_RPOT_VOLUME2", "InA" },
};

// Position 0 keeps VOLUME1, position 1 keeps VOLUME2.
const stageswitch kVolumeSelect = { "SWITCH_VOLUMESELECT", { "xu5", "xu8", "", "" }, 0 };
} // namespace

// Common-cathode input stage with a bypassed cathode and an output capacitor.
const netliststagetable amp_h1 = [] {
    netliststagetable t;
    t.typeName = "amp_h1";
    t.keywords = "demon diezel herbert";
    t.categories = kCategory;
    t.description = "Input stage";
    t.date = kDate;
    t.rows = {
        { "VHT", 410, "", 0 },
        { "R2", 1200, "", 0 },
        { "C1", 2.2e-8, "", 0 },
        { "R3", 1000000, "", 0 },
        { "C2", 1e-10, "", 0 },
        { "R4", 680, "", 0 },
        { "C3", 4.7e-5, "", 0 },
        { "R5", 122000, "", 0 },
        { "C4", 4.7e-8, "", 0 },
        { "R6", 220000, "", 0 },
        { "META_OUTZ_RInA", 10000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR5/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR5}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutC;
    t.kind = 2;
    t.outputPins = "OutC";
    t.inputPins = "InA VPP";
    return t;
}();

// The clean channel's passive filter: no valve, no supply.
const netliststagetable amp_h2 = [] {
    netliststagetable t;
    t.typeName = "amp_h2";
    t.keywords = "demon diezel herbert clean filter";
    t.categories = kCategory;
    t.description = "Clean stage";
    t.date = kDate;
    t.rows = {
        { "C4", 2.2e-10, "", 0 },
        { "R2", 470000, "", 0 },
        { "C5", 2.2e-11, "", 0 },
        { "R4", 470000, "", 0 },
        { "R5", 470000, "", 0 },
        { "C6", 2.2e-10, "", 0 },
        { "C7", 2.2e-10, "", 0 },
        { "R6", 470000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
        { "RPOT_GAIN", 220000, "", 1 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}();

// Gain stage with two alternative input networks.
const netliststagetable amp_h3 = [] {
    netliststagetable t;
    t.typeName = "amp_h3";
    describeGainStage(t);
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "R2", 1000000, "", 0 },
        { "C2", 2.2e-9, "", 0 },
        { "R3", 220000, "", 0 },
        { "R4", 220000, "", 0 },
        { "R5", 220000, "", 0 },
        { "C3", 1e-9, "", 0 },
        { "C4", 2.2e-9, "", 0 },
        { "C13", 6.8e-11, "", 0 },
        { "R6", 2200000, "", 0 },
        { "R13", 220000, "", 0 },
        { "R14", 220000, "", 0 },
        { "R16", 122000, "", 0 },
        { "R17", 680, "", 0 },
        { "C14", 1e-6, "", 0 },
        { "C16", 4.7e-9, "", 0 },
        { "R7", 1000000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "RPOT_GAIN", 220000, "", 7 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR16/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR16}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutC;
    t.kind = 2;
    t.outputPins = "OutC";
    t.inputPins = "InA VPP";
    // Position 0 keeps the first input network, position 1 the second.
    t.switches = {
        { "SWITCH_PLUSMINUS", { "c4 c13 r6 r13", "r2 c2 r3 c3 r4 r5", "", "" }, 1 },
    };
    return t;
}();

// Gain stage with an unbypassed cathode, output at the plate.
const netliststagetable amp_h4 = [] {
    netliststagetable t;
    t.typeName = "amp_h4";
    describeGainStage(t);
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "R8", 470000, "", 0 },
        { "C1", 2.2e-9, "", 0 },
        { "R9", 220000, "", 0 },
        { "R10", 220000, "", 0 },
        { "R11", 220000, "", 0 },
        { "R12", 122000, "", 0 },
        { "R15", 3300, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "RPOT_GAIN", 220000, "", 7 },
        { "POSITION_RPOT_GAIN", 1, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR12/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR12}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Gain stage with an unbypassed cathode and an output capacitor.
const netliststagetable amp_h5 = [] {
    netliststagetable t;
    t.typeName = "amp_h5";
    describeGainStage(t);
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "C2", 1e-9, "", 0 },
        { "R2", 150000, "", 0 },
        { "R3", 475000, "", 0 },
        { "R4", 122000, "", 0 },
        { "R5", 680, "", 0 },
        { "C3", 4.7e-9, "", 0 },
        { "R6", 1000000, "", 0 },
        { "META_OUTZ_RInA", 38000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutC;
    t.kind = 2;
    t.outputPins = "OutC";
    t.inputPins = "InA VPP";
    return t;
}();

// Mid cut: a gyrator-tuned shunt on the grid, reached through the intensity
// pot; position 1 of the switch also brings in the level pot.
const netliststagetable amp_h6 = [] {
    netliststagetable t;
    t.typeName = "amp_h6";
    t.keywords = "demon diezel herbert";
    t.categories = kCategory;
    t.description = "Mid Cut";
    t.date = kDate;
    t.rows = {
        { "VHT2", 410, "", 0 },
        { "C1", 2.2e-7, "", 0 },
        { "R7", 1000000, "", 0 },
        { "R8", 22000, "", 0 },
        { "R9", 68000, "", 0 },
        { "C4", 2.2e-9, "", 0 },
        { "R10", 10000, "", 0 },
        { "R11", 22000, "", 0 },
        { "R12", 10000, "", 0 },
        { "R13", 48, "", 0 },
        { "C5", 1e-7, "", 0 },
        { "C6", 3.3e-7, "", 0 },
        { "R14", 1200, "", 0 },
        { "R15", 68000, "", 0 },
        { "R16", 120000, "", 0 },
        { "R17", 680, "", 0 },
        { "R18", 47000, "", 0 },
        { "R2", 1, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "<gm.u1>", 0, "{-fabs(dIR16/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR16}", 0 },
        { "RPOT_MIDCUT_LEVEL", 47000, "", 13 },
        { "POSITION_RPOT_MIDCUT_LEVEL", 1, "", 0 },
        { "RPOT_MIDCUT_INTENSITY", 22000, "", 13 },
        { "POSITION_RPOT_MIDCUT_INTENSITY", 0.5, "", 0 },
        { "U1", 0, "12AX7A_KR", 0 },
        { "U5", 0, "ideal_opamp", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    t.switches = {
        { "SWITCH_MIDCUT", { "xu3 r2", "r9 r11", "", "" }, 0 },
    };
    return t;
}();

// Gain stage driven straight into the grid; it has no capacitor.
const netliststagetable amp_h7 = [] {
    netliststagetable t;
    t.typeName = "amp_h7";
    describeGainStage(t);
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 150000, "", 0 },
        { "R3", 1500, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Long-tailed pair; feedback enters the tail from InB, where the presence
// network and the op-amp deep network hang as well.
const netliststagetable amp_h_ltp = [] {
    netliststagetable t;
    t.typeName = "amp_h_ltp";
    t.keywords = "demon diezel herbert ltp splitter power";
    t.categories = kCategory;
    t.description = "Long Tail Pair phase splitter with opamp presence and deep function";
    t.date = kDate;
    t.rows = {
        { "VHT", 335, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C6", 2.2e-8, "", 0 },
        { "R10", 220000, "", 0 },
        { "R12", 1000000, "", 0 },
        { "C7", 2.2e-8, "", 0 },
        { "R13", 100000, "", 0 },
        { "R14", 1000000, "", 0 },
        { "R15", 680, "", 0 },
        { "R16", 120000, "", 0 },
        { "R17", 1000000, "", 0 },
        { "C9", 1e-7, "", 0 },
        { "R18", 10000, "", 0 },
        { "R19", 4700, "", 0 },
        { "C8", 1e-6, "", 0 },
        { "C10", 2.2e-6, "", 0 },
        { "R21", 680, "", 0 },
        { "R22", 47, "", 0 },
        { "C11", 4.7e-7, "", 0 },
        { "R23", 56000, "", 0 },
        { "Cb1", 4.7e-8, "", 0 },
        { "Rb1", 100000, "", 0 },
        { "Rb2", 22000, "", 0 },
        { "<gm.u6>", 0, "{-fabs(dIR13/(dVdcinput-dVcathode))}", 0 },
        { "<gm.u7>", 0, "{-fabs(dIR16/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR13+IR16)}", 0 },
        { "POSITION_RPOT_PRESENCE", 1, "", 0 },
        { "RPOT_PRESENCE", 25000, "", 1 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "POSITION_RPOT_VOLUME1", 1, "", 0 },
        { "RPOT_VOLUME1", 100000, "", 1 },
        { "POSITION_RPOT_VOLUME2", 1, "", 0 },
        { "RPOT_VOLUME2", 100000, "", 1 },
        { "POSITION_RPOT_DEEP", 1, "", 0 },
        { "RPOT_DEEP", 25000, "", 1 },
        { "U6", 0, "12AX7A_KR", 0 },
        { "U7", 0, "12AX7A_KR", 0 },
        { "U9", 0, "ideal_opamp", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.switches = { kVolumeSelect };
    t.parameterPins = kSplitterParameterPins;
    return t;
}();

// The later splitter: the deep pot and its capacitor sit in the feedback
// path itself, no op-amp.
const netliststagetable amp_h_ltp_v2 = [] {
    netliststagetable t;
    t.typeName = "amp_h_ltp_v2";
    t.keywords = "demon diezel herbert ltp splitter power";
    t.categories = kCategory;
    t.description = "Long Tail Pair phase splitter with presence and resonance function";
    t.date = "140817";
    t.rows = {
        { "VHT", 335, "", 0 },
        { "RGRIDSHORT", 1000000000, "", 0 },
        { "C6", 2.2e-8, "", 0 },
        { "R10", 220000, "", 0 },
        { "R12", 1000000, "", 0 },
        { "C7", 2.2e-8, "", 0 },
        { "R13", 100000, "", 0 },
        { "R14", 1000000, "", 0 },
        { "R15", 680, "", 0 },
        { "R16", 120000, "", 0 },
        { "R17", 1000000, "", 0 },
        { "C9", 1e-7, "", 0 },
        { "R18", 10000, "", 0 },
        { "R19", 4700, "", 0 },
        { "C8", 1e-6, "", 0 },
        { "C10", 1.68e-8, "", 0 },
        { "R21", 680, "", 0 },
        { "Cb1", 4.7e-8, "", 0 },
        { "Rb1", 100000, "", 0 },
        { "Rb2", 22000, "", 0 },
        { "<gm.u6>", 0, "{-fabs(dIR13/(dVdcinput-dVcathode))}", 0 },
        { "<gm.u7>", 0, "{-fabs(dIR16/(dVgrid2-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/(IR13+IR16)}", 0 },
        { "POSITION_RPOT_PRESENCE", 1, "", 0 },
        { "RPOT_PRESENCE", 25000, "", 1 },
        { "META_OUTZ_RInA", 100000, "", 0 },
        { "POSITION_RPOT_VOLUME1", 1, "", 0 },
        { "RPOT_VOLUME1", 100000, "", 1 },
        { "POSITION_RPOT_VOLUME2", 1, "", 0 },
        { "RPOT_VOLUME2", 100000, "", 1 },
        { "POSITION_RPOT_DEEP", 1, "", 0 },
        { "RPOT_DEEP", 1000000, "", 1 },
        { "U6", 0, "12AX7A_KR", 0 },
        { "U7", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA InB VPP";
    t.switches = { kVolumeSelect };
    t.parameterPins = kSplitterParameterPins;
    return t;
}();
} // namespace qv::stages
