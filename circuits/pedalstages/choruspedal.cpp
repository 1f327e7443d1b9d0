/*
 * Describes ten pedal circuits as constant tables and hands them to the stage registry. Each table
 * gives a stage its name, its input and output nodes, its component rows with default values, any
 * switches, and the texts that label it. Values are in plain ohms and farads, and parts such as
 * diodes and op-amps carry a model name with the value 0. No signal is computed here: the tables
 * stay inert until registerChorusPedalCircuits passes them on. They are declared extern because a
 * const object at namespace scope would otherwise be private to this source.
 */
#include "circuits/pedalstages/choruspedal.h"

namespace qv::stages
{
// Same transistor buffer as the Greener's input, other rows.
extern const netliststagetable ce2_input {
    "ce2_input", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C2", 4.7e-8, nullptr, 0 },
        { "R1", 1000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R3", 470000, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "transistor chorus boss ce2 input", "Transistors", "Input stage of the chorus.", "140618",
    stagefillorder::switchesBeforePins
};

// Sums the dry path (InA) and the wet path (InB).
extern const netliststagetable ce2_postmerge {
    "ce2_postmerge", 5, stageflag::InA | stageflag::InB | stageflag::OutA, "InA InB", "OutA",
    {
        { "R1", 47000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "C1", 6.8e-9, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "C3", 3.3e-8, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "R4", 47000, nullptr, 0 },
        { "R5", 47000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp chorus boss ce2 output", "Opamps", "Output stage of the chorus.", "140618",
    stagefillorder::switchesBeforePins
};

// Op-amp filter in front of the delay line.
extern const netliststagetable ce2_preshape {
    "ce2_preshape", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 4.7e-7, nullptr, 0 },
        { "C2", 6.8e-9, nullptr, 0 },
        { "C3", 1e-10, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "R2", 47000, nullptr, 0 },
        { "R3", 47000, nullptr, 0 },
        { "R4", 10000, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp chorus boss ce2 pre shape", "Opamps", "Shape stage of the chorus.", "140618",
    stagefillorder::switchesBeforePins
};

// Three-section RC low-pass around an emitter follower, input loaded by R1.
extern const netliststagetable ce2_wetpost {
    "ce2_wetpost", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R1", 56000, nullptr, 0 },
        { "C1", 3.3e-8, nullptr, 0 },
        { "C2", 3.3e-9, nullptr, 0 },
        { "C3", 8.2e-9, nullptr, 0 },
        { "C4", 4.7e-10, nullptr, 0 },
        { "R2", 330000, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "R4", 10000, nullptr, 0 },
        { "R5", 10000, nullptr, 0 },
        { "R6", 10000, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "opamp chorus boss ce2 wet", "Transistors", "Wet post stage of the chorus.", "140618",
    stagefillorder::switchesBeforePins
};

// Three-section RC low-pass around an emitter follower.
extern const netliststagetable ce2_wetpre {
    "ce2_wetpre", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C1", 3.3e-8, nullptr, 0 },
        { "C2", 3.3e-9, nullptr, 0 },
        { "C3", 8.2e-9, nullptr, 0 },
        { "C4", 4.7e-10, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R3", 10000, nullptr, 0 },
        { "R4", 100000, nullptr, 0 },
        { "R5", 10000, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "opamp chorus boss ce2 wet", "Transistors", "Wet pre stage of the chorus.", "140618",
    stagefillorder::switchesBeforePins
};

// The Greener's clipper topology with a 470 k pot of taper 7.
extern const netliststagetable mg_softclip {
    "mg_softclip", 3, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C3", 1e-6, nullptr, 0 },
        { "R7", 10000, nullptr, 0 },
        { "C6", 4.7e-7, nullptr, 0 },
        { "R8", 30000, nullptr, 0 },
        { "R9", 1000, nullptr, 0 },
        { "C5", 1e-9, nullptr, 0 },
        { "RPOT", 470000, nullptr, 7 },
        { "POSITION_RPOT", 0.5, nullptr, 0 },
        { "D1", 0, "1N914", 0 },
        { "D2", 0, "1N914", 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp soft clip distortion", "Opamps\nDistortion", "Soft clipping.", "140618",
    stagefillorder::switchesBeforePins
};

// The feedback node reaches ground through C6, the pot and R8; R9 alone links
// OutA to it.
extern const netliststagetable mg_softclip2 {
    "mg_softclip2", 3, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C3", 1e-6, nullptr, 0 },
        { "R7", 10000, nullptr, 0 },
        { "C6", 1.7e-8, nullptr, 0 },
        { "R8", 2000, nullptr, 0 },
        { "R9", 200000, nullptr, 0 },
        { "C5", 1e-10, nullptr, 0 },
        { "RPOT", 200000, nullptr, 25 },
        { "POSITION_RPOT", 1, nullptr, 0 },
        { "D1", 0, "1N914", 0 },
        { "D2", 0, "1N914", 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp soft clip distortion distortion", "Opamps\nDistortion", "Soft clipping.", "140618",
    stagefillorder::switchesBeforePins
};

// v3 is the node of the stage's own 9 V source; only InA is analysed.
extern const netliststagetable charma_input {
    "charma_input", 1, stageflag::InA | stageflag::OutA, "InA v3", "OutA",
    {
        { "C1", 1e-7, nullptr, 0 },
        { "R1", 2200000, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "R2", 47000, nullptr, 0 },
        { "R3", 100000, nullptr, 0 },
        { "R4", 2200000, nullptr, 0 },
        { "C3", 1e-5, nullptr, 0 },
        { "R5", 25000, nullptr, 0 },
        { "R6", 25000, nullptr, 0 },
        { "R7", 20000, nullptr, 0 },
        { "RPOT_LEVEL", 1000000, nullptr, 16 },
        { "POSITION_RPOT_LEVEL", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp gain level high end", "Opamps", "Gain stage with high end reduction.", "141201",
    stagefillorder::switchesBeforePins
};

// R8 shorts the vibrato pot until SWITCH_VIBRATO 1 takes it out and lets the pot
// set the level of the InB path.
extern const netliststagetable charma_output {
    "charma_output", 1, stageflag::InA | stageflag::InB | stageflag::OutA, "InA InB", "OutA",
    {
        { "R1", 100000, nullptr, 0 },
        { "R2", 22000, nullptr, 0 },
        { "C1", 1.2e-9, nullptr, 0 },
        { "R3", 47000, nullptr, 0 },
        { "R4", 47000, nullptr, 0 },
        { "C2", 1.2e-9, nullptr, 0 },
        { "C3", 3.3e-9, nullptr, 0 },
        { "C4", 4.7e-7, nullptr, 0 },
        { "R5", 3300, nullptr, 0 },
        { "R6", 10000, nullptr, 0 },
        { "C5", 1e-6, nullptr, 0 },
        { "R7", 22000, nullptr, 0 },
        { "R8", 1, nullptr, 0 },
        { "RPOT_VIBRATO", 10000, nullptr, 16 },
        { "POSITION_RPOT_VIBRATO", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {
        { "SWITCH_VIBRATO", { "", "r8", "", "" }, 0 },
    },
    {}, {}, nullptr,
    "opamp gain level high end mix", "Opamps", "Mix stage with high end reduction.", "141201",
    stagefillorder::switchesBeforePins
};

// The summing stage with a level pot in series with R4 in the dry path.
extern const netliststagetable ce2b_postmerge {
    "ce2b_postmerge", 5, stageflag::InA | stageflag::InB | stageflag::OutA, "InA InB", "OutA",
    {
        { "R1", 47000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "C1", 6.8e-9, nullptr, 0 },
        { "C2", 1e-10, nullptr, 0 },
        { "C3", 3.3e-8, nullptr, 0 },
        { "R3", 1000000, nullptr, 0 },
        { "R4", 47000, nullptr, 0 },
        { "R5", 47000, nullptr, 0 },
        { "RPOT_LEVEL", 250000, nullptr, 7 },
        { "POSITION_RPOT_LEVEL", 0.5, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp bass chorus boss ce2 output", "Opamps", "Output stage of bass chorus.", "150220",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

// Component names in the tables are more than labels, so renaming a row takes care. A pot is a
// pair of rows tied by name: in mg_softclip "RPOT" holds 470000 ohm and taper 7, and
// "POSITION_RPOT" holds the setting 0.5. The expression scope drops the nine characters of
// "POSITION_" to find the pot, so both rows must be renamed together. Switch entries refer to rows
// by name as well, ignoring case: position 1 of SWITCH_VIBRATO lists "r8" and so takes out R8.
void registerChorusPedalCircuits()
{
    // The tables are passed as template arguments, so a misspelt or undeclared name stops the
    // build instead of failing at run time. The list is written by hand and names each of the ten
    // tables once; a table added above is not picked up by this call until its name is added here
    // too. The stage's name string, such as "ce2_input", is a separate piece of data inside the
    // table, and the compiler does not check that it matches the variable's name.
    qv::registerNetlistStages<ce2_input, ce2_postmerge, ce2_preshape, ce2_wetpost, ce2_wetpre, mg_softclip,
                              mg_softclip2, charma_input, charma_output, ce2b_postmerge>();
}
