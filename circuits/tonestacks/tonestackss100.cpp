#include "circuits/tonestacks/tonestackss100.h"

namespace qv::stages
{
namespace
{
// What the five stacks share: one input through the source impedance of the
// stage before, one output, a passive network.
netliststagetable passiveStack(const char* typeName, const char* keywords, const char* description)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = "Tonestacks";
    t.description = description;
    t.date = "140618";
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}
} // namespace

// The default source impedance row is called META_OUTZ_RIn here, while the
// deck reads META_OUTZ_RInA from the pin; the row only seeds the parameter.
const netliststagetable tonestack_passive_s100_bass = [] {
    netliststagetable t = passiveStack("tonestack_passive_s100_bass",
                                       "passive ts tone stack fender californian bassman basstaple staple",
                                       "The bass channel tonestack of the Staple 100");
    t.rows = {
        { "C1", 5e-10, nullptr, 0 },
        { "C2", 1e-07, nullptr, 0 },
        { "C3", 4.7e-08, nullptr, 0 },
        { "R1", 100000, nullptr, 0 },
        { "C4", 4.7e-09, nullptr, 0 },
        { "R2", 8200, nullptr, 0 },
        { "C5", 4.7e-08, nullptr, 0 },
        { "META_OUTZ_RIn", 38000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 10 },
        { "RPOT_BASS", 250000, nullptr, 10 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 10 },
    };
    t.switches = {
        { "SWITCH_DEEP", { "C5", "", "", "" }, 1 },
    };
    return t;
}();

const netliststagetable tonestack_passive_s100_guitar = [] {
    netliststagetable t = passiveStack("tonestack_passive_s100_guitar",
                                       "passive ts tone stack fender californian bassman basstaple staple",
                                       "The guitar channel tonestack of the Staple 100");
    t.rows = {
        { "R1", 100000, nullptr, 0 },
        { "C4", 4.7e-08, nullptr, 0 },
        { "C5", 1.2e-10, nullptr, 0 },
        { "META_OUTZ_RIn", 38000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 10 },
        { "RPOT_BASS", 250000, nullptr, 10 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 10000, nullptr, 10 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 10 },
        { "c1_val", 2.5e-10, nullptr, 0 },
        { "c2_val", 1e-07, nullptr, 0 },
        { "c3_val", 4.7e-08, nullptr, 0 },
        { "CPOT_TREBLE", 0, nullptr, 0 },
        { "CPOT_BASS", 0, nullptr, 0 },
        { "CPOT_MID", 0, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_BRIGHT", { "C5", "", "", "" }, 1 },
    };
    return t;
}();

const netliststagetable tonestack_passive_nv7000 = [] {
    netliststagetable t = passiveStack("tonestack_passive_nv7000", "passive dual volume tonestack", "NV7000 Tonestack");
    t.date = "150203";
    t.rows = {
        { "R1", 100000, nullptr, 0 },
        { "C5", 1.2e-10, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 10 },
        { "RPOT_BASS", 250000, nullptr, 10 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 10000, nullptr, 10 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 10 },
        { "C1", 2.5e-10, nullptr, 0 },
        { "C2", 1e-07, nullptr, 0 },
        { "C3", 4.7e-08, nullptr, 0 },
        { "CPOT_TREBLE", 0, nullptr, 0 },
        { "CPOT_BASS", 0, nullptr, 0 },
        { "CPOT_MID", 0, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_BRIGHT", { "C5", "", "", "" }, 1 },
    };
    return t;
}();

// The lead gain starts near the top of its travel; the stage loads in the
// lead channel with N009 grounded through 1 ohm.
const netliststagetable tonestack_passive_bkrg_1st = [] {
    netliststagetable t = passiveStack("tonestack_passive_bkrg_1st", "passive ts tone stack brackenrig",
                                       "Brackenrig clean channel tonestack & lLead channel gain");
    t.rows = {
        { "C5", 4.7e-08, nullptr, 0 },
        { "R4", 220000, nullptr, 0 },
        { "C6", 2.7e-10, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R6", 100000, nullptr, 0 },
        { "C8", 2.7e-10, nullptr, 0 },
        { "C9", 3.3e-08, nullptr, 0 },
        { "C10", 2.2e-09, nullptr, 0 },
        { "R13", 220000, nullptr, 0 },
        { "R14", 220000, nullptr, 0 },
        { "R16", 2200000, nullptr, 0 },
        { "C11", 4.7e-10, nullptr, 0 },
        { "R1", 1, nullptr, 0 },
        { "R2", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 38000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 7 },
        { "RPOT_BASS", 1000000, nullptr, 7 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 20000, nullptr, 3 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_CLEAN_VOLUME", 1000000, nullptr, 3 },
        { "POSITION_RPOT_CLEAN_VOLUME", 0.5, nullptr, 0 },
        { "RPOT_LEAD_GAIN", 1000000, nullptr, 3 },
        { "POSITION_RPOT_LEAD_GAIN", 0.95, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_BRIGHT", { "C8", "", "", "" }, 1 },
        { "SWITCH_LEAD_CHANNEL", { "r14 r13 c10", "r2", "", "" }, 1 },
        { "SWITCH_RESISTOR_SHORT", { "r1", "r16", "", "" }, 1 },
    };
    return t;
}();

// The only switch of these stacks that defaults to 0: no load on OutA.
const netliststagetable tonestack_passive_bkrg_w_volume = [] {
    netliststagetable t = passiveStack("tonestack_passive_bkrg_w_volume", "passive ts volume bkrg brackenrig tone",
                                       "Brackenrig tonestack");
    t.rows = {
        { "C1", 2.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 56000, nullptr, 0 },
        { "C4", 1e-07, nullptr, 0 },
        { "C5", 1e-09, nullptr, 0 },
        { "R2", 3900000, nullptr, 0 },
        { "R4", 3900000, nullptr, 0 },
        { "R5", 150000, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 20000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 1 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
    };
    t.switches = {
        { "SWITCH_USE_RESISTOR", { "r5", "", "", "" }, 0 },
    };
    return t;
}();
} // namespace qv::stages
