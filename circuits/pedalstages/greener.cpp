/*
 * Describes the stages of the green overdrive as constant tables and registers them together. Each
 * stage is a type of its own, and nothing here connects one to the next. Three of them name their
 * pot plainly RPOT, which works because a name counts only within its table: it is 500000 ohms at
 * position 1 in ts_clipping, 20000 at 0.1 in ts_filter and 100000 at 1 in ts_output. The line
 * break inside a category text separates two categories, so ts_input belongs to both Transistors
 * and Buffers.
 */
#include "circuits/pedalstages/greener.h"

namespace qv::stages
{
// NPN emitter follower biased from the 4.5 V rail.
extern const netliststagetable ts_input {
    "ts_input", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C2", 2e-8, nullptr, 0 },
        { "R1", 10000, nullptr, 0 },
        { "R2", 10000, nullptr, 0 },
        { "R3", 510000, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "transistor tube screamer pedal", "Transistors\nBuffers", "The input stage of a Greener pedal.", "140618",
    stagefillorder::switchesBeforePins
};

// The op-amp clipper: the diodes and the drive pot sit in the feedback path.
extern const netliststagetable ts_clipping {
    "ts_clipping", 3, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C3", 1e-6, nullptr, 0 },
        { "R7", 10000, nullptr, 0 },
        { "C6", 4.7e-8, nullptr, 0 },
        { "R8", 4700, nullptr, 0 },
        { "R9", 51000, nullptr, 0 },
        { "C5", 5.1e-11, nullptr, 0 },
        { "RPOT", 500000, nullptr, 15 },
        { "POSITION_RPOT", 1, nullptr, 0 },
        { "D1", 0, "1N914", 0 },
        { "D2", 0, "1N914", 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp op-amp tube screamer", "Opamps\nDistortion", "The clipping circuit of the Greener.", "140618",
    stagefillorder::switchesBeforePins
};

// The tone pot blends the low-pass at the op-amp input into its feedback leg.
extern const netliststagetable ts_filter {
    "ts_filter", 5, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "R11", 1000, nullptr, 0 },
        { "C7", 2.2e-7, nullptr, 0 },
        { "R12", 10000, nullptr, 0 },
        { "R13", 1000, nullptr, 0 },
        { "R14", 220, nullptr, 0 },
        { "C8", 2.2e-7, nullptr, 0 },
        { "RPOT", 20000, nullptr, 16 },
        { "POSITION_RPOT", 0.1, nullptr, 0 },
        { "U1", 0, "ideal_opamp", 0 },
    },
    {}, {}, {}, nullptr,
    "opamp op-amp filter tube screamer", "Opamps\nFilters", "The tone section of the Greener.", "140618",
    stagefillorder::switchesBeforePins
};

// NPN emitter follower behind the level pot.
extern const netliststagetable ts_output {
    "ts_output", 1, stageflag::InA | stageflag::OutA, "InA", "OutA",
    {
        { "C9", 1e-6, nullptr, 0 },
        { "R15", 1000, nullptr, 0 },
        { "C10", 1e-7, nullptr, 0 },
        { "R17", 510000, nullptr, 0 },
        { "R18", 510000, nullptr, 0 },
        { "R19", 10000, nullptr, 0 },
        { "C11", 1e-5, nullptr, 0 },
        { "R20", 470, nullptr, 0 },
        { "R21", 100000, nullptr, 0 },
        { "RPOT", 100000, nullptr, 15 },
        { "POSITION_RPOT", 1, nullptr, 0 },
    },
    {}, {}, {}, nullptr,
    "transistor tube screamer", "Transistors\nBuffers", "The output buffer stage of the Greener.", "140618",
    stagefillorder::switchesBeforePins
};
} // namespace qv::stages

// Takes the four stages as one group, so a caller cannot register the clipper without its input,
// filter and output stages.
void registerGreenerCircuits()
{
    // Listed from the input stage to the output stage. Each name needs its declaration from the
    // header, because the tables in qv::stages are not visible by their short names here.
    qv::registerNetlistStages<ts_input, ts_clipping, ts_filter, ts_output>();
}
