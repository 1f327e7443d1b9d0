#include "circuits/tonestacks/powerstages.h"

namespace qv::stages
{
namespace
{
// What every power stage shares: both halves of the push-pull pair run from
// InA (and again from InA_neg), with the supply rails as further inputs.
netliststagetable powerStage(const char* typeName, const char* keywords, const char* description)
{
    netliststagetable t;
    t.typeName = typeName;
    t.keywords = keywords;
    t.categories = "Tetrode & Pentode stages";
    t.description = description;
    t.date = "140618";
    t.flags = stageflag::InA | stageflag::OutA;
    t.kind = 8;
    t.outputPins = "OutA Feedback";
    t.inputPins = "InA HT HT2 InA_neg";
    return t;
}
} // namespace

const netliststagetable standard_powerstage_01 = [] {
    netliststagetable t = powerStage("standard_powerstage_01", "tube power pentode tetrode orange",
                                     "Standard poweramp 01");
    t.rows = {
        { "R42", 1500, nullptr, 0 },
        { "R49", 1500, nullptr, 0 },
        { "C7", 1e-07, nullptr, 0 },
        { "R29", 220, nullptr, 0 },
        { "R32", 220, nullptr, 0 },
        { "R33", 100000, nullptr, 0 },
        { "VHT", 335, nullptr, 0 },
        { "R3", 150, nullptr, 0 },
        { "C1", 0.0001, nullptr, 0 },
        { "R5", 1, nullptr, 0 },
        { "R6", 1, nullptr, 0 },
        { "VHT2", 325, nullptr, 0 },
        { "META_OUTZ_RInA", 100000, nullptr, 0 },
        { "<gm1.u1>", 0, "{-fabs(dIR5/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u1>", 0, "{-fabs(dIR32/(dVgridu1-dVcathode))}", 0 },
        { "<gm1.u2>", 0, "{-fabs(dIR6/(dVgridu1-dVcathode))}", 0 },
        { "<gm3.u2>", 0, "{-fabs(dIR29/(dVgridu2-dVcathode))}", 0 },
        { "<HTInZ>", 0, "{0.5*VHT/IRTRANNYHALF}", 0 },
        { "<HT2InZ>", 0, "{0.5*VHT2/(fabs(IR29)+fabs(IR32))}", 0 },
        { "<HTinZmin>", 0, "{0.5*(TRANNY_IMPEDANCE_OHM*0.5)+R3}", 0 },
        { "<TransformerGain>", 0, "{-1/(2*sqrt((TRANNY_IMPEDANCE_OHM*0.5)/8))}", 0 },
        { "<idleCurrent>", 0, "{-fabs(IR5)}", 0 },
        { "<idleHT>", 0, "{fabs(VHT)}", 0 },
        { "<idleBias>", 0, "{Vgridu1-Vcathode}", 0 },
        { "TRANNY_IMPEDANCE_OHM", 4000, nullptr, 0 },
        { "U1", 0, "el84_vl", 0 },
        { "U2", 0, "el84_vl", 0 },
    };
    return t;
}();
} // namespace qv::stages

void registerPowerStageCircuits()
{
    qv::registerNetlistStages<standard_powerstage_01>();
}
