#include "circuits/tonestacks/tonestacksdual.h"

namespace qv::stages
{
// The engine analyses InA and InB separately (the other input grounded) and
// the kernel adds the two paths; each path is loaded by the other through
// its 220 kOhm summing resistor.
const netliststagetable tonestack_passive_f_dual_input = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_f_dual_input";
    t.keywords = "passive ts volume vox fox tremolo tone";
    t.categories = "Tonestacks";
    t.description = "Fox dual input with tone and volume respectively.";
    t.date = "140618";
    t.rows = {
        { "C1", 4.7e-11, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 100000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R4", 220000, nullptr, 0 },
        { "R5", 220000, nullptr, 0 },
        { "C4", 4.7e-08, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 1000000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 470000, nullptr, 1 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "META_OUTZ_RInB", 1300, nullptr, 0 },
    };
    t.flags = stageflag::InA | stageflag::InB | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA InB";
    return t;
}();

// SWITCH_USE_RED keeps one channel (1, the default: Red); the Orange
// elements that the other two switches name are in its Red list too, so
// those switches only act while the Orange channel plays.
const netliststagetable tonestack_passive_flathill_dual = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_flathill_dual";
    t.keywords = "passive ts tone stack mesa recto dual flathill";
    t.categories = "Tonestacks";
    t.description = "Flathill passive dual tonestack.";
    t.date = "140618";
    t.rows = {
        { "R5", 47000, nullptr, 0 },
        { "C4", 5e-10, nullptr, 0 },
        { "C5", 2e-08, nullptr, 0 },
        { "C6", 2e-08, nullptr, 0 },
        { "R11", 47000, nullptr, 0 },
        { "C7", 6.8e-10, nullptr, 0 },
        { "C8", 2e-08, nullptr, 0 },
        { "C9", 2e-08, nullptr, 0 },
        { "R18", 22000, nullptr, 0 },
        { "C10", 3e-09, nullptr, 0 },
        { "R22", 22000, nullptr, 0 },
        { "R23", 100000, nullptr, 0 },
        { "R26", 82000, nullptr, 0 },
        { "C11", 8.2e-11, nullptr, 0 },
        { "C12", 3e-09, nullptr, 0 },
        { "R27", 1, nullptr, 0 },
        { "R1", 1, nullptr, 0 },
        { "C1", 1e-07, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_ORANGE_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_ORANGE_TREBLE", 220000, nullptr, 1 },
        { "RPOT_ORANGE_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_ORANGE_BASS", 0.5, nullptr, 0 },
        { "RPOT_ORANGE_MID", 25000, nullptr, 1 },
        { "POSITION_RPOT_ORANGE_MID", 0.5, nullptr, 0 },
        { "POSITION_RPOT_ORANGE_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_ORANGE_VOLUME", 1000000, nullptr, 1 },
        { "POSITION_RPOT_RED_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_RED_TREBLE", 220000, nullptr, 1 },
        { "RPOT_RED_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_RED_BASS", 0.5, nullptr, 0 },
        { "RPOT_RED_MID", 25000, nullptr, 1 },
        { "POSITION_RPOT_RED_MID", 0.5, nullptr, 0 },
        { "RPOT_RED_PRESENCE", 1000000, nullptr, 1 },
        { "POSITION_RPOT_RED_PRESENCE", 0.5, nullptr, 0 },
        { "POSITION_RPOT_RED_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_RED_VOLUME", 1000000, nullptr, 1 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    t.switches = {
        { "SWITCH_TREBLE_ROLLOFF", { "r1", "R23", "", "" }, 1 },
        { "SWITCH_LOUDER", { "r27", "", "", "" }, 1 },
        { "SWITCH_USE_RED",
          { "r11 c7 c8 c9 u3 u1 u2 r18 c10 u9 u4", "c4 c5 c6 r5 u8 u6 u7 c11 r26 r27 r22 c12 r23 r1 u5", "", "" },
          1 },
    };
    return t;
}();
} // namespace qv::stages
