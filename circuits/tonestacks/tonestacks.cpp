#include "circuits/tonestacks/tonestacks.h"

namespace qv::stages
{
const netliststagetable tonestack_passive_british = [] {
    netliststagetable t;
    t.typeName = "tonestack_passive_british";
    t.keywords = "passive ts tone stack british marshall";
    t.categories = "Tonestacks";
    t.description = "A british style passive tone stack.";
    t.date = "140618";
    t.rows = {
        { "C1", 4.7e-10, nullptr, 0 },
        { "C2", 2.2e-08, nullptr, 0 },
        { "C3", 2.2e-08, nullptr, 0 },
        { "R1", 33000, nullptr, 0 },
        { "R2", 517000, nullptr, 0 },
        { "META_OUTZ_RInA", 1300, nullptr, 0 },
        { "POSITION_RPOT_TREBLE", 0.5, nullptr, 0 },
        { "RPOT_TREBLE", 220000, nullptr, 1 },
        { "RPOT_BASS", 1000000, nullptr, 9 },
        { "POSITION_RPOT_BASS", 0.5, nullptr, 0 },
        { "RPOT_MID", 25000, nullptr, 1 },
        { "POSITION_RPOT_MID", 0.5, nullptr, 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 1;
    t.outputPins = "OutA";
    t.inputPins = "InA";
    return t;
}();
} // namespace qv::stages

void registerTonestackCircuits()
{
    qv::registerNetlistStages<tonestack_passive_british>();
}
