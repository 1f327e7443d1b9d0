#include "circuits/tubes/standardstages.h"

namespace qv::stages
{
// A plain common-cathode triode with a bypassed cathode resistor.
const netliststagetable tubecircuit_standard_01 = [] {
    netliststagetable t;
    t.typeName = "tubecircuit_standard_01";
    t.keywords = "tube input simple cathode follower";
    t.categories = "Tube stages";
    t.description = "Standard tube circuit 01";
    t.date = "140618";
    t.rows = {
        { "VHT", 300, "", 0 },
        { "R3", 1000, "", 0 },
        { "R4", 110000, "", 0 },
        { "R1", 1000000, "", 0 },
        { "R2", 10000, "", 0 },
        { "C21", 6.8e-7, "", 0 },
        { "META_OUTZ_RInA", 1000, "", 0 },
        { "<gm.v1a>", 0, "{-fabs(dIR4/(dVdcinput-dVcathode))}", 0 },
        { "<VPPInZ>", 0, "{VVPP/IR4}", 0 },
        { "V1a", 0, "12AX7A_KR", 0 },
    };
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 2;
    t.outputPins = "OutA";
    t.inputPins = "InA VPP";
    return t;
}();
} // namespace qv::stages
