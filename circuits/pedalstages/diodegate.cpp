#include "circuits/pedalstages/diodegate.h"

namespace qv::stages
{
// The engine analyses the gate with its diodes open (position 0: neither
// diodes nor shunt) and closed (1: the 1 ohm shunt in their place), and
// sweeps its DC transfer with the diodes in (2).
extern const netliststagetable diodenoisegate_a {
    "diodenoisegate_a", 10, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C19", 2.2e-8, nullptr, 0 },
        { "R28", 470000, nullptr, 0 },
        { "C20", 1e-9, nullptr, 0 },
        { "R30", 680000, nullptr, 0 },
        { "R31", 1000000, nullptr, 0 },
        { "R32", 1000000, nullptr, 0 },
        { "Rdiodeshunt", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 33000, nullptr, 0 },
        { "D1", 0, "1N4148", 0 },
        { "D2", 0, "1N4148", 0 },
    },
    {
        { "SWITCH_DIODE_OPENED_CLOSED", { "d1 d2 rdiodeshunt", "d1 d2", "rdiodeshunt", "" }, 1 },
        { "SWITCH_USE_PRE_DIODE_RESISTOR", { "R28", "", "", "" }, 1 },
    },
    {}, {}, nullptr,
    "diode noise gate", "Misc", "Diode based noise gate", "140618",
    stagefillorder::switchesBeforePins
};

// As diodenoisegate_a, with the amount pot in place of the fixed bridge R32.
extern const netliststagetable diodenoisegate_b {
    "diodenoisegate_b", 10, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C19", 2.2e-8, nullptr, 0 },
        { "R28", 470000, nullptr, 0 },
        { "C20", 1e-9, nullptr, 0 },
        { "R30", 680000, nullptr, 0 },
        { "R31", 1000000, nullptr, 0 },
        { "Rdiodeshunt", 1, nullptr, 0 },
        { "META_OUTZ_RInA", 33000, nullptr, 0 },
        { "D1", 0, "1N4148", 0 },
        { "D2", 0, "1N4148", 0 },
        { "POSITION_RPOT_AMOUNT", 0.5, nullptr, 0 },
        { "RPOT_AMOUNT", 1000000, nullptr, 7 },
    },
    {
        { "SWITCH_DIODE_OPENED_CLOSED", { "d1 d2 rdiodeshunt", "d1 d2", "rdiodeshunt", "" }, 1 },
        { "SWITCH_USE_PRE_DIODE_RESISTOR", { "R28", "", "", "" }, 1 },
    },
    {}, {}, nullptr,
    "diode noise gate", "Misc", "Adjustable diode based noise gate", "140618",
    stagefillorder::switchesBeforePins
};

// One all-pass section on its 3 V reference; the engine steps
// RALLPASSVARIABLE over its travel and declares the sweep parameters itself.
extern const netliststagetable phaseshift {
    "phaseshift", 11, stageflag::InA | stageflag::OutA, "InA v3", "OutA",
    {
        { "R1", 10000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "C1", 5e-8, nullptr, 0 },
        { "RALLPASSVARIABLE", 200000, nullptr, 0 },
        { "R3", 24000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "phaseshift", "Misc", "Phase shift", "140618",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

void registerDiodeGateCircuits()
{
    qv::registerNetlistStages<diodenoisegate_a, diodenoisegate_b, phaseshift>();
}
