#include "circuits/tonestacks/tonestacks7410.h"

namespace qv::stages
{
namespace
{
constexpr const char* stackCategory = "Tonestacks";
constexpr const char* stackDate = "140618";

void setOneInOneOut(netliststagetable& t)
{
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
}
} // namespace

// Both volume pots stay in every switch position, so the one not selected
// still loads the treble wiper; at 2 and 3 the two wipers are joined.
const netliststagetable tonestack_7410 = [] {
    netliststagetable t;
    t.typeName = "tonestack_7410";
    t.keywords = "passive ts tone stack 7410 7490";
    t.categories = stackCategory;
    t.description = "A 7410 / 7490 style passive tone stack with two volume knobs.";
    t.date = stackDate;
    t.rows = {
        { "C1", 5.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 47000, nullptr, 0 },
        { "R11", 47000, nullptr, 0 },
        { "RLEAD", 1, nullptr, 0 },
        { "RCRUNCH", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 33000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 50000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_LEAD", 1000000, nullptr, 1 },
        { "POSITION_RPOT_LEAD", 0.5, nullptr, 0 },
        { "RPOT_CRUNCH", 1000000, nullptr, 1 },
        { "POSITION_RPOT_CRUNCH", 0.5, nullptr, 0 },
    };
    setOneInOneOut(t);
    t.switches = {
        { "SWITCH_K2B", { "RLEAD", "RCRUNCH", "", "" }, 1 },
    };
    return t;
}();

const netliststagetable tonestack_7410plus_rythm = [] {
    netliststagetable t;
    t.typeName = "tonestack_7410plus_rythm";
    t.keywords = "passive ts tone stack 7410+";
    t.categories = stackCategory;
    t.description = "A 7410+ style passive tone stack with volume knob.";
    t.date = stackDate;
    t.rows = {
        { "C1", 5.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 47000, nullptr, 0 },
        { "R11", 47000, nullptr, 0 },
        { "R2", 1000000, nullptr, 0 },
        { "META_OUTZ_RInA", 33000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 50000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 1 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
    };
    setOneInOneOut(t);
    return t;
}();

// The input network in front of the core: the bright switch removes the
// treble-cut shunt, the crunch switch adds a second load on the stack input.
const netliststagetable tonestack_7410plus_clean = [] {
    netliststagetable t;
    t.typeName = "tonestack_7410plus_clean";
    t.keywords = "active volume tonestack";
    t.categories = stackCategory;
    t.description = "7410+ Clean Tonestack";
    t.date = stackDate;
    t.rows = {
        { "C1", 5.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 47000, nullptr, 0 },
        { "R4", 100000, nullptr, 0 },
        { "C4", 3.3e-05, nullptr, 0 },
        { "R5", 22000, nullptr, 0 },
        { "R6", 18000, nullptr, 0 },
        { "C5", 3.3e-09, nullptr, 0 },
        { "R7", 10000, nullptr, 0 },
        { "R2", 82000, nullptr, 0 },
        { "R8", 33000, nullptr, 0 },
        { "C6", 3.3e-08, nullptr, 0 },
        { "META_OUTZ_RInA", 33000, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 250000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 50000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
        { "RPOT_VOLUME", 1000000, nullptr, 1 },
        { "POSITION_RPOT_VOLUME", 0.5, nullptr, 0 },
    };
    setOneInOneOut(t);
    t.switches = {
        { "SWITCH_BRIGHT", { "", "r5 c5", "", "" }, 0 },
        { "SWITCH_CRUNCH", { "r2 c6 r8", "", "", "" }, 0 },
    };
    return t;
}();
} // namespace qv::stages
