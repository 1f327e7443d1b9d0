#include "circuits/tubes/stagestessel30.h"

namespace qv::stages
{
namespace
{
// What every stage of the amplifier shares in its registry entry.
netliststagetable tessel30Stage(const char* type, const char* description)
{
    netliststagetable t;
    t.typeName = type;
    t.keywords = "tessel 30 tube";
    t.categories = "Tube stages";
    t.description = description;
    t.date = "140618";
    return t;
}
} // namespace

// Input stage: a series resistor and a small shunt cap ahead of the coupling
// cap tame radio pick-up; bypassed cathode.
const netliststagetable t30_a = [] {
    auto t = tessel30Stage("t30_a", "1st stage of the Tessel 30");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 150000, "", 0 },
        { "R3", 1500, "", 0 },
        { "C5", 2.2e-5, "", 0 },
        { "R1", 470000, "", 0 },
        { "C1", 1e-7, "", 0 },
        { "C6", 3.9e-11, "", 0 },
        { "R8", 47000, "", 0 },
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

// Passive splitter into two level pots: a treble-only feed to A, a bridged
// full-range feed to B.
const netliststagetable t30_b = [] {
    auto t = tessel30Stage("t30_b", "2nd stage of the Tessel 30");
    t.rows = {
        { "C1", 4.7e-8, "", 0 },
        { "R1", 680000, "", 0 },
        { "C2", 1e-9, "", 0 },
        { "C3", 4.7e-10, "", 0 },
        { "R2", 2200000, "", 0 },
        { "C4", 4.7e-10, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "RPOT_A", 1000000, "", 7 },
        { "RPOT_B", 250000, "", 7 },
        { "POSITION_RPOT_A", 0.5, "", 0 },
        { "POSITION_RPOT_B", 0.5, "", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutB;
    t.kind = 1;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA";
    return t;
}();

// Driven straight from the previous stage; its supply is a fixed default
// that does not sag.
const netliststagetable t30_c = [] {
    auto t = tessel30Stage("t30_c", "3rd stage of the Tessel 30");
    t.rows = {
        { "R4", 150000, "", 0 },
        { "R3", 1500, "", 0 },
        { "C5", 4.7e-7, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "fVPPdefault", 300, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// A small coupling cap and a bridged series resistor into the grid leak make
// a bright, mid-scooped feed.
const netliststagetable t30_d = [] {
    auto t = tessel30Stage("t30_d", "4th stage of the Tessel 30");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 100000, "", 0 },
        { "R3", 1000, "", 0 },
        { "C5", 2.2e-5, "", 0 },
        { "C2", 1e-9, "", 0 },
        { "C3", 4.7e-10, "", 0 },
        { "R6", 470000, "", 0 },
        { "R8", 470000, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();

// Passive gain network: a large series resistor into the gain pot, its top
// loaded by a series RC.
const netliststagetable t30_e = [] {
    auto t = tessel30Stage("t30_e", "5th stage of the Tessel 30");
    t.rows = {
        { "R4", 1000000, "", 0 },
        { "C5", 2.2e-8, "", 0 },
        { "R5", 10000, "", 0 },
        { "C6", 1.5e-8, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "RPOT_GAIN", 10000, "", 7 },
        { "POSITION_RPOT_GAIN", 0.5, "", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}();

// Two-input mixer: both inputs meet at the grid, and the coupled output
// feeds back to it, so the stage works as a virtual-earth summer. Only InB
// carries the stimulus in the text's own AC source.
const netliststagetable t30_f = [] {
    auto t = tessel30Stage("t30_f", "6th stage of the Tessel 30");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 100000, "", 0 },
        { "R2", 1500, "", 0 },
        { "C1", 4.7e-8, "", 0 },
        { "R7", 150000, "", 0 },
        { "R9", 2200000, "", 0 },
        { "C4", 1.5e-9, "", 0 },
        { "C6", 2.2e-5, "", 0 },
        { "R10", 220000, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "META_OUTZ_RInB", 65000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA | stageflag::OutC;
    t.kind = 2;
    t.outputPins = "OutC";
    t.inputPins = "InA InB VPP";
    return t;
}();

// The tone stack. The boost link joins a full-range feed to the treble pot's
// top; without it only the treble cap reaches there.
const netliststagetable t30_g = [] {
    auto t = tessel30Stage("t30_g", "7th stage of the Tessel 30");
    t.categories = "Tube stages\nTonestacks";
    t.rows = {
        { "C1", 4.7e-8, "", 0 },
        { "C2", 2.7e-10, "", 0 },
        { "C3", 2.2e-8, "", 0 },
        { "C4", 2.2e-8, "", 0 },
        { "R1", 68000, "", 0 },
        { "R2", 220000, "", 0 },
        { "R6", 1, "", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "RPOT_TREBLE", 250000, "", 7 },
        { "POSITION_RPOT_TREBLE", 0.5, "", 0 },
        { "RPOT_BASS", 1000000, "", 7 },
        { "POSITION_RPOT_BASS", 0.5, "", 0 },
        { "RPOT_MID", 20000, "", 7 },
        { "POSITION_RPOT_MID", 0.5, "", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    t.switches = { { "SWITCH_BOOST", { "R6", "", "", "" }, 1 } };
    return t;
}();

// Grid driven from InA; InB reaches the cathode through the bypass cap, so a
// signal there works against the grid's.
const netliststagetable t30_h = [] {
    auto t = tessel30Stage("t30_h", "8th stage of the Tessel 30");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 100000, "", 0 },
        { "C2", 1e-7, "", 0 },
        { "R6", 1000000, "", 0 },
        { "C3", 2.2e-5, "", 0 },
        { "C5", 2e-7, "", 0 },
        { "R8", 10000, "", 0 },
        { "R11", 100000, "", 0 },
        { "R12", 220000, "", 0 },
        { "C7", 4.7e-9, "", 0 },
        { "R13", 1500, "", 0 },
        { "C8", 1e-7, "", 0 },
        { "R14", 1000000, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "META_OUTZ_RInB", 65000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA InB VPP";
    return t;
}();

// Split-load phase inverter: equal plate and cathode loads give two outputs
// of equal size and opposite phase; the grid is biased from the cathode load.
const netliststagetable t30_i = [] {
    auto t = tessel30Stage("t30_i", "9th stage of the Tessel 30");
    t.rows = {
        { "VHT2", 300, "", 0 },
        { "R4", 68000, "", 0 },
        { "R2", 1500, "", 0 },
        { "R7", 68000, "", 0 },
        { "R9", 1000000, "", 0 },
        { "C1", 1e-7, "", 0 },
        { "<gm.v1>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "META_OUTZ_RInA", 65000, "", 0 },
        { "V1", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA | stageflag::OutB;
    t.kind = 2;
    t.outputPins = "OutA OutB";
    t.inputPins = "InA VPP";
    return t;
}();
} // namespace qv::stages
